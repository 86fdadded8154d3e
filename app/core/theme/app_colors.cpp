/*
 * Bodies of the palette helpers that are more than one colour: style-sheet text, signal colours,
 * the banner text choice and the four status palettes, each read from the getters at call time.
 */
#include "core/theme/app_colors.h"

#include "core/theme/colour_pairs.h"

namespace mirevo {

QString AppColors::css(const QColor &c)
{
    // Opaque colours become upper-case #RRGGBB; any other alpha stays on the 0–255 scale, so
    // knobOutline() gives rgba(0, 0, 0, 30).
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor AppColors::signal(int level)
{
    switch (level) {
    case 4: return QColor(0x22C55E);
    case 3: return QColor(0x84CC16);
    case 2: return QColor(0xEAB308);
    case 1: return QColor(0xF97316);
    case 0: return error();
    default: return inactive();
    }
}

QColor AppColors::onBanner(const QColor &fill)
{
    const QColor white(0xFFFFFF);
    const QColor brown(0x451A03);
    // White wins whenever it reaches 4.5:1; otherwise brown is taken when it contrasts at least as
    // well as white, so a tie goes to brown.
    if (contrastRatio(white, fill) >= 4.5)
        return white;
    return contrastRatio(brown, fill) >= contrastRatio(white, fill) ? brown : white;
}

AppColors::StatusPalette AppColors::successPalette()
{
    // Fields in StatusPalette order: background, border, text, icon, iconTile, progress, track.
    return {QColor(0xF4FAF1), successBorderSoft(), QColor(0x2F5827), successIcon(), successTile(), primaryFixed(), successBorderSoft()};
}

AppColors::StatusPalette AppColors::errorPalette()
{
    return {QColor(0xFEF2F2), QColor(0xFECACA), QColor(0x991B1B), QColor(0xDC2626), errorTile(), error(), QColor(0xFECACA)};
}

AppColors::StatusPalette AppColors::warningPalette()
{
    return {QColor(0xFFFBEB), warningBorderSoft(), QColor(0x92400E), warningStrong(), warningTile(), warning(), warningBorderSoft()};
}

AppColors::StatusPalette AppColors::infoPalette()
{
    return {QColor(0xF6F9F7), successBorderSoft(), QColor(0x35602A), secondary(), successTile(), primaryFixed(), successBorderSoft()};
}

} // namespace mirevo
