#pragma once
// The app's palette: every named colour has a light and a dark value, picked by the
// process-wide current brightness at the moment the getter is called. Screens read
// these when they build, so a theme switch shows on their next build.
#include <QColor>

namespace mirevo {

enum class Brightness { light, dark };

class AppColors
{
public:
    // Current brightness; light at start. Set by the application object's page frame to
    // the theme in force, and by AppTheme for the duration of building one theme.
    static inline Brightness brightness = Brightness::light;

    static bool isDark() { return _dark(); }

    static QColor primary() { return pick(0x65A949, 0x7BBC63); }
    static QColor lightPrimary() { return pick(0xE8F3E1, 0x1E3225); }
    static QColor ink() { return pick(0x0A0A0A, 0xF2F5F3); }
    static QColor inkInverted() { return pick(0xFFFFFF, 0x0E1512); }
    static QColor textBody() { return pick(0x374151, 0xC7CFCB); }
    static QColor grayText() { return pick(0x6B7280, 0x9BA5A0); }
    static QColor interactive() { return pick(0x161616, 0xF2F5F3); }
    static QColor surface() { return pick(0xFFFFFF, 0x16201C); }
    static QColor surfaceMuted() { return pick(0xFAFAFA, 0x1B2622); }
    static QColor appBg() { return pick(0xF7F7F5, 0x0E1512); }
    static QColor screenBg() { return pick(0xFCFCFB, 0x0E1512); }
    static QColor cardBorder() { return pick(0xEEEEEB, 0x263230); }
    static QColor lineStrong() { return pick(0xE9E9E4, 0x263230); }
    static QColor shadowColor() { return pick(0x19352D, 0x000000); }
    static QColor buttonBackgroundDisable() { return pick(0xD3E8C7, 0x1B2622); }

    // Fixed colours, the same in both brightnesses.
    static QColor secondary() { return QColor(0x589740); }
    static QColor error() { return QColor(0xEF4444); }
    static QColor warning() { return QColor(0xF59E0B); }
    // Idle or switched-off states (a printer that is not connected).
    static QColor inactive() { return QColor(0x9CA3AF); }
    static QColor white() { return QColor(0xFFFFFF); }
    // Hairline around a switch knob, readable on both tracks.
    static QColor knobOutline() { return QColor(0, 0, 0, 30); }
    // The language tiles' borders take a tone of each flag.
    static QColor flagBorderLt() { return QColor(0xB8860B); }
    static QColor flagBorderEn() { return QColor(0x1E3A8A); }
    // Text on the pale green notice fill, which stays pale in both themes.
    static QColor onPaleGreen() { return QColor(0x1F3A14); }
    // Outlined and text buttons and the selected list-row text keep the light green in
    // the dark theme too (primary buttons brighten).
    static QColor primaryFixed() { return QColor(0x65A949); }

    // "#RRGGBB", or "rgba(r, g, b, a)" when not opaque: for style sheets.
    static QString css(const QColor &c);

private:
    static bool _dark() { return brightness == Brightness::dark; }
    static QColor pick(QRgb light, QRgb dark) { return QColor(_dark() ? dark : light); }
};

} // namespace mirevo
