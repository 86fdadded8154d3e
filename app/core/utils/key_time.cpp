/*
 * Times key events by their window-system stamp, or by the app clock when the stamp is 0, and
 * compares two such times.
 */
#include "core/utils/key_time.h"

#include "core/utils/clock.h"

#include <QInputEvent>

namespace mirevo {

KeyTime KeyTime::of(const QInputEvent *event)
{
    const quint64 stamp = event ? event->timestamp() : 0;
    if (stamp != 0)
        return KeyTime{std::int64_t(stamp), true};
    return KeyTime{Clock::instance().monotonicMs(), false};
}

bool keysCloserThan(const std::optional<KeyTime> &previous, const KeyTime &now, std::int64_t gapMs)
{
    if (!previous || previous->stamped != now.stamped)
        return false;
    const std::int64_t gap = now.ms - previous->ms;
    // A negative gap, as when the stamp counter wrapped, counts as far apart.
    return gap >= 0 && gap < gapMs;
}

} // namespace mirevo
