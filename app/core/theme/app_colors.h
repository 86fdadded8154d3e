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
    // Text and icons on a filled primary surface: white on the dark theme's lighter green
    // measures 2.3:1, so there it is the dark page colour (8.1:1).
    static QColor onPrimary() { return pick(0xFFFFFF, 0x0E1512); }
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
    // The resting edge of a filled text field. None on the light theme, whose fields read by
    // their fill; the dark theme's field fill is the page colour itself (1:1 on the page,
    // 1.1:1 on a card), so a line shows it: 3.4:1 on the page, 3.1:1 on a card.
    static QColor fieldEdge() { return _dark() ? QColor(0x5E6E68) : transparent(); }
    static QColor lineStrong() { return pick(0xE9E9E4, 0x263230); }
    static QColor shadowColor() { return pick(0x19352D, 0x000000); }
    static QColor buttonBackgroundDisable() { return pick(0xD3E8C7, 0x1B2622); }
    // A secondary button's face: the field colour in the light theme; in the dark theme a
    // lifted tone, since there the field colour is the page's own and 1.1:1 on a card: this
    // one stands 3.1:1 on a card and 3.4:1 on the page, its label 4.9:1 on it.
    static QColor secondaryButton() { return pick(0xF7F7F5, 0x5E6E68); }

    // Fixed colours, the same in both brightnesses.
    static QColor secondary() { return QColor(0x589740); }
    static QColor error() { return QColor(0xEF4444); }
    // Idle or switched-off states: a printer that is not connected, "Cancel" actions, a
    // check still running.
    static QColor inactive() { return QColor(0x9CA3AF); }
    static QColor white() { return QColor(0xFFFFFF); }
    // Behind and around a camera picture (scanner views), in both brightnesses.
    static QColor cameraBackdrop() { return QColor(0x1F2937); }
    // Hairline around a switch knob, readable on both tracks.
    static QColor knobOutline() { return QColor(0, 0, 0, 30); }
    // A mid grey at 12 %: the hover wash of a flat text button, seen on both themes.
    static QColor flatHover() { return QColor(127, 127, 127, 31); }
    // The language tiles' borders take a tone of each flag.
    static QColor flagBorderLt() { return QColor(0xB8860B); }
    static QColor flagBorderEn() { return QColor(0x1E3A8A); }
    // Text on the pale green notice fill, which stays pale in both themes.
    static QColor onPaleGreen() { return QColor(0x1F3A14); }
    // Outlined and text buttons and the selected list-row text keep the light green in
    // the dark theme too (primary buttons brighten).
    static QColor primaryFixed() { return QColor(0x65A949); }
    // Green words on a card or a muted panel: the brand green is too light for small text
    // there (2.6:1), this one keeps 4.5:1 in both themes.
    static QColor greenText() { return pick(0x3E7433, 0x7BBC63); }

    // Status colours, the same in both brightnesses: amber for staging and warnings, the
    // green family for production and success, red for failures, blue for information.
    static QColor warning() { return QColor(0xF59E0B); }
    static QColor warningStrong() { return QColor(0xD97706); }   // amber icon on a light tile
    static QColor warningText() { return QColor(0xB45309); }     // dark amber text
    // A line of amber words on a card or sheet: the amber itself measures 2.1:1 on white, so
    // the light theme takes the dark amber (5.0:1); on the dark theme the amber reads (7.8:1).
    static QColor warningNote() { return pick(0xB45309, 0xF59E0B); }
    static QColor warningTile() { return QColor(0xFEF3C7); }
    static QColor warningBorder() { return QColor(0xFCD34D); }
    static QColor warningBorderSoft() { return QColor(0xFDE68A); }
    static QColor successText() { return QColor(0x3E7433); }
    static QColor successIcon() { return QColor(0x4D903F); }
    static QColor successTile() { return QColor(0xE8F3E1); }
    static QColor successBorder() { return QColor(0xA8D391); }
    static QColor successBorderSoft() { return QColor(0xD3E8C7); }
    static QColor errorTile() { return QColor(0xFEE2E2); }
    static QColor errorText() { return QColor(0xB91C1C); }
    static QColor info() { return QColor(0x2196F3); }
    // Top banners, the same in both brightnesses. White words on the plain status colours
    // measure under 4.5:1 (green 2.9, red 3.8, blue 3.1), so those banners take deeper tones
    // of their own colour: the till's pay green (5.6), the toast's red icon (4.8), a deeper
    // blue (4.6). Amber keeps its tone, and its words and icon are a dark brown (7.0).
    static QColor bannerSuccess() { return QColor(0x3E7433); }
    static QColor bannerError() { return QColor(0xDC2626); }
    static QColor bannerWarning() { return warning(); }
    static QColor bannerInfo() { return QColor(0x1976D2); }
    // Words and icon on a banner of `fill`: white where white reads (4.5:1), else the dark
    // brown of the amber banner when that reads better.
    static QColor onBanner(const QColor &fill);
    static QColor signatureInk() { return QColor(0x111827); } // on the pad's white in both themes
    // Signal strength 0 (none) to 4 (excellent); inactive for anything else.
    static QColor signal(int level);

    // The wheel and the scratch card, drawn as the customer sees them in both themes: the
    // wheel's sweep from pale to deep green, the scratch card's grey cover.
    static QColor wheelPale() { return QColor(0xD3E8C7); }
    static QColor wheelLight() { return QColor(0x8DC078); }
    static QColor wheelMid() { return QColor(0x589740); }
    static QColor wheelDeep() { return QColor(0x35602A); }
    static QColor scratchCoverLight() { return QColor(0xE5E7EB); }
    static QColor scratchCoverDark() { return QColor(0xD1D5DB); }

    // The stamp card's slots and done panel: the partner's card looks the same in both
    // themes, as the customer sees it in the app.
    static QColor stampFilledFill() { return QColor(0xE8F3E1); }
    static QColor stampFilledBorder() { return QColor(0xB4D6A2); }
    static QColor stampEmptyBorder() { return QColor(0xF3F4F6); }
    static QColor stampEmptyGlyph() { return QColor(0xE5E7EB); }
    static QColor stampRewardGreen() { return QColor(76, 175, 80); } // the done panel's wash, at 10 %

    // The memory and quiz games. The four memory buttons keep their colours in both themes
    // (players learn them); the panels around them follow the theme.
    static QColor memoryPad(int index)
    {
        static const QRgb pads[] = {0xEF5350, 0x42A5F5, 0x66BB6A, 0xFFEE58}; // red, blue, green, yellow
        return QColor(index >= 0 && index < 4 ? pads[index] : 0x9CA3AF);
    }
    static QColor memoryNumeral() { return _dark() ? white(179) : black(138); }
    static QColor gamePanel() { return pick(0xE8F3E1, 0x1E3225); }
    static QColor gamePanelBorder() { return pick(0xD3E8C7, 0x2F4A36); }
    static QColor gameTrack() { return pick(0xF3F4F6, 0x263230); }
    static QColor gameText() { return pick(0x3E7433, 0xA7D98F); }
    static QColor gameChoiceBorder() { return pick(0xB4D6A2, 0x4D7A3F); }
    // The quiz's unchosen answer rows and its "incorrect" panel: faint lines, the same in
    // both themes.
    static QColor gameRowBorder() { return QColor(0xF9FAFB); }
    static QColor gameWrongBorder() { return QColor(0xF3F4F6); }
    static QColor gameWrongText() { return pick(0xB91C1C, 0xFCA5A5); }
    static QColor gameNoticeFill() { return pick(0xFEF3C7, 0x3A2E12); }
    static QColor gameNoticeBorder() { return pick(0xFCD34D, 0x7C5A12); }
    static QColor gameNoticeText() { return pick(0xB45309, 0xFCD34D); }

    // Loading placeholders: the same pale bars and sweep in both themes.
    static QColor skeletonBar() { return QColor(0xF9FAFB); }
    static QColor skeletonSweep() { return QColor(0xFFFFFF); }
    static QColor skeletonCardBorder() { return QColor(0xF3F4F6); }
    // The update card's icon tile and progress track, and its download arrow: pale green and
    // green in both themes (the arrow on the tile measures 3.1:1).
    static QColor updateTint() { return QColor(0xE8F3E1); }
    static QColor updateArrow() { return QColor(0x589740); }
    // The rule under a row of recent activity, in both themes: it parts the rows and marks
    // no control.
    static QColor activityRule() { return QColor(0xF9FAFB); }
    // The signature pad is white in both themes, and so is the pale line around it.
    static QColor signatureBorder() { return QColor(0xF3F4F6); }
    // The profile page's notice: pale green with a green border in both themes.
    static QColor noticeBorder() { return QColor(0xB4D6A2); }
    // A printer card that is not the active one, in both themes.
    static QColor printerCardBorder() { return QColor(0xF3F4F6); }
    // Second lines on the language and environment sheets' panel: the grey text measures
    // 4.1:1 on the dark theme's slate panel, so there it is the lighter body grey (6.5:1).
    static QColor sheetPanelMutedText() { return pick(0x6B7280, 0xC7CFCB); }

    // Neutral fills and lines of the light theme's grey family; the dark theme uses its own
    // surfaces.
    static QColor neutralFill() { return pick(0xF3F4F6, 0x0E1512); }
    static QColor neutralFillSoft() { return pick(0xF9FAFB, 0x0E1512); }
    static QColor neutralLine() { return pick(0xE5E7EB, 0x263230); }
    static QColor neutralLineStrong() { return pick(0xD1D5DB, 0x263230); }
    // The knob of a switch-like control, and the panel of the language and environment
    // sheets (a lighter slate than the surfaces in the dark theme).
    static QColor knob() { return pick(0xFFFFFF, 0x374151); }
    static QColor sheetPanel() { return pick(0xFFFFFF, 0x374151); }
    // A highlighted row of a list (the keyboard's current choice).
    static QColor highlightRow() { return pick(0xEAF6E4, 0x1E3225); }
    // Cards that a pointer rests on.
    static QColor surfaceHover() { return pick(0xFAFBF9, 0x1B2622); }

    // The till's own controls and tiles, each pair chosen for text at 4.5:1 and a control's
    // edge at 3:1 on its ground in both themes, a disabled label at most half as distinct as
    // the enabled one (colour_pairs.h lists them).
    static QColor payFill() { return pick(0x3E7433, 0x7BBC63); }
    static QColor onPay() { return pick(0xFFFFFF, 0x0E1512); }
    static QColor payFillDisabled() { return pick(0xD3E8C7, 0x1B2622); }
    static QColor onPayDisabled() { return pick(0x7A9A6C, 0x5A6962); }
    // The outlined buttons under the pay button (park, parked, points): label and edge.
    static QColor tillAction() { return pick(0x3E7433, 0x7BBC63); }
    static QColor tillActionDisabled() { return pick(0x9CA3AF, 0x5C6964); }
    // The band naming the open category above the products.
    static QColor catalogueBand() { return lightPrimary(); }
    static QColor onCatalogueBand() { return pick(0x1F3A14, 0xA7D98F); }
    // Coupon tiles: active, reserved, used; the dark theme keeps them dark.
    static QColor couponActiveFill() { return pick(0xE8F3E1, 0x1E3225); }
    static QColor couponActiveBorder() { return pick(0xA8D391, 0x4D7A3F); }
    static QColor couponActiveInk() { return pick(0x3E7433, 0xA7D98F); }
    static QColor couponPendingFill() { return pick(0xFEF3C7, 0x3A2E12); }
    static QColor couponPendingBorder() { return pick(0xFCD34D, 0x7C5A12); }
    static QColor couponPendingInk() { return pick(0x4B5563, 0xE5E7EB); }
    static QColor couponCountdown() { return pick(0xB45309, 0xFCD34D); }
    static QColor couponUsedInk() { return pick(0x9CA3AF, 0x56625D); }

    // Black and white at an opacity, for scrims, shadows and washes over any colour.
    static QColor black(int alpha = 255) { return QColor(0, 0, 0, alpha); }
    static QColor white(int alpha) { return QColor(255, 255, 255, alpha); }
    static QColor transparent() { return QColor(0, 0, 0, 0); }
    // The wash under a pointer on a flat control, legible on either theme.
    static QColor hoverWash(double alpha = 0.14) { return withAlpha(QColor(0x7F7F7F), alpha); }
    // The soft shadow under a raised control: grey in the light theme (a grey shadow would
    // glow on the dark background, so it darkens there instead).
    static QColor dropShadow(double lightAlpha, double darkAlpha)
    {
        return _dark() ? withAlpha(black(), darkAlpha) : withAlpha(QColor(0x6B7280), lightAlpha);
    }
    // Behind every modal sheet and dialog.
    static QColor scrim() { return black(0x8A); }
    // `c` at an opacity from 0 to 1.
    static QColor withAlpha(QColor c, double alpha)
    {
        c.setAlphaF(alpha);
        return c;
    }

    // The colour set of one kind of message box (toasts, hint boxes).
    struct StatusPalette
    {
        QColor background, border, text, icon, iconTile, progress, track;
    };
    static StatusPalette successPalette();
    static StatusPalette errorPalette();
    static StatusPalette warningPalette();
    static StatusPalette infoPalette();

    // "#RRGGBB", or "rgba(r, g, b, a)" when not opaque: for style sheets.
    static QString css(const QColor &c);

private:
    static bool _dark() { return brightness == Brightness::dark; }
    static QColor pick(QRgb light, QRgb dark) { return QColor(_dark() ? dark : light); }
};

} // namespace mirevo
