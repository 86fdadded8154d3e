#pragma once
// The till's layout profile, resolved from the window width and the till preferences.
#include <QString>

namespace mirevo {

enum class PosMode { phone, touch, desk };

struct PosProfile
{
    PosMode mode = PosMode::desk;
    bool largeButtons = false;
    bool cartOnLeft = false;
    bool showKeypad = true;

    // Named options, e.g. resolve(width, {.keypad = "hide"}).
    struct Options
    {
        bool cartOnLeft = false;
        QString keypad = QStringLiteral("auto");
        bool largeButtons = false;
        QString mode = QStringLiteral("auto");
    };

    // "phone", "touch" and "desk" fix the mode; anything else gives desk from a width of
    // 600 (or a width that is not a number) and phone below. The keypad shows unless it is
    // "hide". Never fails.
    static PosProfile resolve(double width, const Options &options);
    static PosProfile resolve(double width);

    bool operator==(const PosProfile &) const = default;
};

} // namespace mirevo
