#pragma once
// When a key was pressed. The window system stamps each key event with the time it was
// typed; the gap between two stamps tells a person's typing from a scanner's burst even
// when the events waited in the queue while the app was busy (a sheet closing, a stall),
// which the time they are handled cannot. An event the app makes itself carries no stamp
// (0) and is timed by the clock when it is handled.
#include <cstdint>
#include <optional>

class QInputEvent;

namespace mirevo {

// Keys closer together than this came from a keyboard-wedge scanner, not a person's hand:
// the one rule of the till's collector, its keypads and its text fields.
inline constexpr std::int64_t kScannerBurstGapMs = 60;

struct KeyTime
{
    std::int64_t ms = 0;
    bool stamped = false; // from the event's own stamp, not the clock

    static KeyTime of(const QInputEvent *event);
};

// Whether `now` came less than `gapMs` after `previous`. Times from different sources are
// never close, and neither is a stamp older than the previous one (the window system's
// counter wrapped).
bool keysCloserThan(const std::optional<KeyTime> &previous, const KeyTime &now, std::int64_t gapMs);

} // namespace mirevo
