/*
 * Turns a TextStyle's family, weight, optional size and height, and colour into a QFont, a line
 * height, a style sheet fragment or a widget's font and palette. The named styles are built in two
 * steps: a base style fixes family, weight and the current ink colour, with no size or height, and
 * each role copies a base through the with* setters to set size, weight, height or colour. Every
 * getter reads AppColors when it is called, so a style taken before a brightness change keeps the
 * old colours.
 */
#include "core/theme/app_text_styles.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"

#include <QFontMetricsF>
#include <QWidget>

#include <cmath>

namespace mirevo {

// A style with no size falls back to AppFonts::defaultPixelSize, so font(), lineHeightPx() and
// css() all work from the same size.
double TextStyle::pixelSize() const { return size.value_or(AppFonts::defaultPixelSize); }

QFont TextStyle::font() const
{
    QFont f(family);
    f.setWeight(QFont::Weight(weight));
    // QFont takes whole pixels, so a fractional size is rounded half away from zero: 15.5 becomes
    // 16 and 15.4 becomes 15. css() rounds the same way.
    f.setPixelSize(int(std::lround(pixelSize())));
    return f;
}

double TextStyle::lineHeightPx() const
{
    // A set height multiplies the unrounded size: button() at 16 with height 1.25 gives 20 px.
    if (height)
        return *height * pixelSize();
    return QFontMetricsF(font()).lineSpacing();
}

QString TextStyle::css() const
{
    // The size is the same rounded pixel count as in font(), and the weight is written as its bare
    // number. The family is single-quoted so a name with spaces stays one value.
    return QStringLiteral("font-family: '%1'; font-size: %2px; font-weight: %3; color: %4;")
        .arg(family)
        .arg(int(std::lround(pixelSize())))
        .arg(weight)
        .arg(AppColors::css(color));
}

void TextStyle::applyTo(QWidget *widget) const
{
    if (!widget)
        return;
    widget->setFont(font());
    // The widget's own palette is copied and only three roles are changed, so its other roles keep
    // their values. setColor without a group sets the colour in every group, Disabled included.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

namespace {
// Size and height stay empty so that each role sets them. The colour is whatever AppColors::ink()
// returns at this call.
TextStyle base(const QString &family, int weight) { return TextStyle{family, weight, std::nullopt, std::nullopt, AppColors::ink()}; }
} // namespace

TextStyle AppTextStyles::displayRegular() { return base(AppFonts::displayFamily(), 400); }
TextStyle AppTextStyles::displayMedium() { return base(AppFonts::displayFamily(), 500); }
TextStyle AppTextStyles::displaySemibold() { return base(AppFonts::displayFamily(), 600); }
TextStyle AppTextStyles::displayBold() { return base(AppFonts::displayFamily(), 700); }
TextStyle AppTextStyles::regular() { return base(AppFonts::bodyFamily(), 400); }
TextStyle AppTextStyles::medium() { return base(AppFonts::bodyFamily(), 500); }

// The headings step down in size and weight: bold 32, semibold 28, medium 24 and regular 20 on the
// display family, then medium 18 and 16 on the body family.
TextStyle AppTextStyles::heading1() { return displayBold().withSize(32); }
TextStyle AppTextStyles::heading2() { return displaySemibold().withSize(28); }
TextStyle AppTextStyles::heading3() { return displayMedium().withSize(24); }
TextStyle AppTextStyles::heading4() { return displayRegular().withSize(20); }
TextStyle AppTextStyles::heading5() { return medium().withSize(18); }
TextStyle AppTextStyles::heading6() { return medium().withSize(16); }
TextStyle AppTextStyles::body1() { return regular().withSize(16); }
TextStyle AppTextStyles::body2() { return regular().withSize(14); }
TextStyle AppTextStyles::body3() { return regular().withSize(12); }
TextStyle AppTextStyles::caption() { return regular().withSize(12).withColor(AppColors::grayText()); }
TextStyle AppTextStyles::button() { return medium().withSize(16).withHeight(1.25); }
TextStyle AppTextStyles::buttonSmall() { return medium().withSize(14).withHeight(1.25); }
TextStyle AppTextStyles::appBarTitle() { return displaySemibold().withSize(18); }
TextStyle AppTextStyles::input() { return regular().withSize(16); }
TextStyle AppTextStyles::inputPlaceholder() { return regular().withSize(16).withColor(AppColors::grayText()); }
TextStyle AppTextStyles::tabLabel() { return medium().withSize(12).withColor(AppColors::grayText()); }
TextStyle AppTextStyles::tabLabelActive() { return medium().withSize(12).withColor(AppColors::primary()); }

// These roles start from the body family's regular style and raise the weight with withWeight, so
// screenTitle is the body family at 700 rather than a display face.
TextStyle AppTextStyles::screenTitle() { return regular().withWeight(700).withSize(22); }
TextStyle AppTextStyles::pageTitle() { return regular().withWeight(600).withSize(24); }
TextStyle AppTextStyles::dialogTitle() { return heading4(); }
TextStyle AppTextStyles::sectionTitle() { return regular().withWeight(600).withSize(18); }
TextStyle AppTextStyles::dialogText() { return regular().withSize(15); }
TextStyle AppTextStyles::label() { return medium().withSize(15); }
TextStyle AppTextStyles::labelStrong() { return regular().withWeight(600).withSize(15); }
TextStyle AppTextStyles::hint() { return regular().withSize(13).withColor(AppColors::grayText()); }
TextStyle AppTextStyles::inputLarge() { return medium().withSize(17); }
TextStyle AppTextStyles::keypadDigit() { return regular().withWeight(600).withSize(22); }
TextStyle AppTextStyles::tabLabelCompact() { return medium().withSize(11).withColor(AppColors::grayText()); }
TextStyle AppTextStyles::badge() { return regular().withWeight(700).withSize(9).withColor(AppColors::white()); }
TextStyle AppTextStyles::rowTitle() { return medium().withSize(14); }
TextStyle AppTextStyles::labelSmall() { return medium().withSize(13); }
TextStyle AppTextStyles::fine() { return regular().withSize(10); }
TextStyle AppTextStyles::blockTitle() { return displaySemibold().withSize(18); }
TextStyle AppTextStyles::statValue() { return displaySemibold().withSize(17); }
// payLabel keeps button's 1.25 height, so at 17 px its line is 21.25 px.
TextStyle AppTextStyles::payLabel() { return button().withSize(17); }
TextStyle AppTextStyles::payAmount() { return displayBold().withSize(21); }
TextStyle AppTextStyles::displayTitle() { return displayBold().withSize(26); }
TextStyle AppTextStyles::codeDisplay() { return displayBold().withSize(30); }
TextStyle AppTextStyles::figure() { return displayBold().withSize(36); }
TextStyle AppTextStyles::figureLarge() { return displayBold().withSize(44); }

} // namespace mirevo
