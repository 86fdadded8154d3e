/*
 * Builds the light and the dark ThemeData and puts one of them in force. _buildTheme switches
 * AppColors::brightness for the length of the build, so every colour getter answers for the
 * requested brightness. _themeFor then fills the component values and the type scale, and last
 * derives the application palette and style sheet from those fields and from further AppColors
 * calls, so both derivations have to run inside that switch. apply installs the custom style once,
 * hands it the theme, sets the global brightness, font, palette and style sheet, and then signals
 * ThemeChanges so that widgets which colour themselves can read the new state.
 */
#include "core/theme/app_theme.h"

#include "core/theme/app_dimensions.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_style.h"

#include <QApplication>
#include <QPointer>

#include <cmath>

namespace mirevo {

ThemeData AppTheme::lightTheme() { return _buildTheme(Brightness::light); }
ThemeData AppTheme::darkTheme() { return _buildTheme(Brightness::dark); }

ThemeData AppTheme::_buildTheme(Brightness brightness)
{
    // t is built between the two assignments, so everything that reads colours in that window,
    // paletteFor and styleSheetFor included, sees the requested brightness. The restore keeps the
    // build from changing which colours the rest of the app reads.
    const Brightness saved = AppColors::brightness;
    AppColors::brightness = brightness;
    ThemeData t = _themeFor(brightness);
    AppColors::brightness = saved;
    return t;
}

// Expects AppColors::brightness to equal brightness already, as _buildTheme arranges. The argument
// is only recorded in t and used for the app bar's status-icon flag; every colour comes from the
// getters.
ThemeData AppTheme::_themeFor(Brightness brightness)
{
    using C = AppColors;
    using S = AppTextStyles;
    ThemeData t;
    t.brightness = brightness;
    t.scaffoldBackground = C::screenBg();

    auto &cs = t.colorScheme;
    cs.brightness = brightness;
    cs.primary = C::primary();
    cs.onPrimary = C::onPrimary();
    cs.secondary = C::secondary();
    cs.onSecondary = C::white();
    cs.error = C::error();
    cs.onError = C::white();
    cs.surface = C::surface();
    cs.onSurface = C::ink();
    cs.surfaceContainerHighest = C::surfaceMuted();
    cs.outline = C::cardBorder();
    cs.outlineVariant = C::lineStrong();

    // Values follow each nested struct's field order. Here the title is centred, and light status
    // icons are used only on the dark theme.
    t.appBar = {C::surface(), C::ink(), S::appBarTitle(), true, brightness == Brightness::dark};
    // A disabled filled button takes the disabled background with grey text. The 44 is the minimum
    // height that styleSheetFor halves into the pill radius.
    t.filledButton = {C::primary(), C::onPrimary(), C::buttonBackgroundDisable(), C::grayText(), S::button(), 44};
    t.outlinedButton = {C::primaryFixed(), C::primaryFixed(), 1, S::button().withColor(C::primaryFixed()), 44};
    t.textButton = {C::primaryFixed(), S::button().withColor(C::primaryFixed()), 44};
    // Padding 16 and border width 2 are used together: styleSheetFor subtracts the border from the
    // padding.
    t.input = {C::appBg(), 16, AppDimensions::borderRadiusLgAll(), C::primary(), C::error(), 2, S::input(), S::inputPlaceholder()};
    // The style sheet uses only the card's colour, border and radius; the shadow colour and its
    // 0.03 opacity are left in t for controls that read them.
    t.card = {C::surface(), C::cardBorder(), C::shadowColor(), 0.03, AppDimensions::borderRadiusXlAll()};
    // The QTabBar rule in styleSheetFor uses only the selected and unselected colours here; it
    // writes its own font values instead of these label styles.
    t.bottomTabBar = {C::surface(), C::primary(), C::grayText(), 8, S::tabLabel(), S::tabLabelActive()};
    t.drawer = {C::surface(), 280};
    t.listRow = {AppDimensions::borderRadiusSmAll(), C::primaryFixed(), C::ink(), C::lightPrimary(), 16, 8};
    t.switchTheme = {C::primary(), C::cardBorder(), C::buttonBackgroundDisable(), C::surfaceMuted()};
    t.checkbox = {C::primary(), Qt::transparent, C::onPrimary(), C::grayText(), AppDimensions::borderRadiusXsAll()};
    t.dialog = {C::surface(), AppDimensions::borderRadiusLgAll(), S::heading4(), S::body1()};
    t.snackBar = {C::ink(), S::body2().withColor(C::white()), AppDimensions::borderRadiusSmAll(), true};
    t.icons = {24, C::ink(), C::primary()};
    t.divider = {C::cardBorder(), 1, 1};
    t.scrollbar = {AppDimensions::borderRadiusXsAll(), C::grayText(), C::surfaceMuted()};

    // Some slots share a style: titleMedium and labelLarge are both button, and titleSmall and
    // labelMedium are both buttonSmall.
    auto &tt = t.textTheme;
    tt.displayLarge = S::heading1();
    tt.displayMedium = S::heading2();
    tt.displaySmall = S::heading3();
    tt.headlineMedium = S::heading4();
    tt.headlineSmall = S::heading5();
    tt.titleLarge = S::heading6();
    tt.titleMedium = S::button();
    tt.titleSmall = S::buttonSmall();
    tt.bodyLarge = S::body1();
    tt.bodyMedium = S::body2();
    tt.bodySmall = S::body3();
    tt.labelLarge = S::button();
    tt.labelMedium = S::buttonSmall();
    tt.labelSmall = S::caption();

    // The palette and the style sheet come last because they read fields filled above: the
    // background, buttons, input, card, divider, scrollbar and list row.
    t.palette = paletteFor(t);
    t.styleSheet = styleSheetFor(t);
    return t;
}

QPalette AppTheme::paletteFor(const ThemeData &t)
{
    using C = AppColors; // called inside _buildTheme, so these answer for t.brightness
    QPalette p;
    // Sets a role in the Active, Inactive and Disabled groups alike, so a window that loses focus
    // keeps the same colours.
    auto all = [&p](QPalette::ColorRole role, const QColor &c) { p.setColor(QPalette::All, role, c); };
    all(QPalette::Window, t.scaffoldBackground);
    all(QPalette::WindowText, C::ink());
    all(QPalette::Base, C::surface());
    all(QPalette::AlternateBase, C::surfaceMuted());
    all(QPalette::ToolTipBase, C::ink());
    all(QPalette::ToolTipText, C::inkInverted());
    all(QPalette::PlaceholderText, C::grayText());
    all(QPalette::Text, C::ink());
    all(QPalette::Button, C::surface());
    all(QPalette::ButtonText, C::ink());
    all(QPalette::BrightText, C::white());
    all(QPalette::Light, C::surface());
    all(QPalette::Midlight, C::lineStrong());
    all(QPalette::Mid, C::cardBorder());
    all(QPalette::Dark, C::grayText());
    all(QPalette::Shadow, C::shadowColor());
    all(QPalette::Highlight, C::primary());
    all(QPalette::HighlightedText, C::onPrimary());
    all(QPalette::Link, C::primary());
    all(QPalette::LinkVisited, C::secondary());
    // These run after the all() calls so the grey text and the muted highlight replace the enabled
    // values only in the Disabled group.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, C::grayText());
    p.setColor(QPalette::Disabled, QPalette::Highlight, C::buttonBackgroundDisable());
    return p;
}

namespace {
// Rounds to a whole pixel, half away from zero: 22.5 gives "23px".
QString px(qreal v) { return QString::number(int(std::lround(v))) + QStringLiteral("px"); }
QString c(const QColor &col) { return AppColors::css(col); }
// The colour is taken by value, so the caller's colour keeps its alpha; a is a 0..1 fraction.
QColor alpha(QColor col, qreal a)
{
    col.setAlphaF(float(a));
    return col;
}
} // namespace

// Each stock control gets one or more rules filled in with QString::arg. Several values come
// straight from AppColors rather than from t, so they match t only while _buildTheme has
// brightness switched.
QString AppTheme::styleSheetFor(const ThemeData &t)
{
    using C = AppColors;
    const auto &fb = t.filledButton;
    const auto &ob = t.outlinedButton;
    const auto &in = t.input;
    // A 44-high button with a radius of half its height is a pill; Qt cannot clamp a
    // larger radius itself.
    const QString pill = px(fb.minHeight / 2.0);
    // The border is always 2 px wide, so 16 - 2 = 14 px of padding puts the text 16 px from the
    // field's outer edge.
    const QString inputPad = px(in.contentPadding - in.focusedBorderWidth);
    QString s;
    s += QStringLiteral(
             "QPushButton { background-color: %1; color: %2; border: none; border-radius: %3;"
             " min-height: %4; padding: 0px 24px; %5 }\n")
             .arg(c(fb.background), c(fb.foreground), pill, px(fb.minHeight), fb.text.withColor(fb.foreground).css());
    // QColor::darker divides the value by factor/100: 108 takes about 7% off for hover, and 118
    // about 15% for pressed.
    s += QStringLiteral("QPushButton:hover { background-color: %1; }\n").arg(c(fb.background.darker(108)));
    s += QStringLiteral("QPushButton:pressed { background-color: %1; }\n").arg(c(fb.background.darker(118)));
    // The variant rules below have the same specificity as these and come later, so each of them
    // restates its own :disabled colours.
    s += QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }\n").arg(c(fb.disabledBackground), c(fb.disabledForeground));
    // Chosen with the dynamic property variant="outline". Hover and pressed tint the background
    // with the foreground at 8% and 16% alpha, since the button has no fill to darken.
    s += QStringLiteral(
             "QPushButton[variant=\"outline\"] { background-color: transparent; color: %1; border: %2 solid %3; }\n"
             "QPushButton[variant=\"outline\"]:hover { background-color: %4; }\n"
             "QPushButton[variant=\"outline\"]:pressed { background-color: %5; }\n"
             "QPushButton[variant=\"outline\"]:disabled { color: %6; border-color: %7; background-color: transparent; }\n")
             .arg(c(ob.foreground), px(ob.borderWidth), c(ob.border), c(alpha(ob.foreground, 0.08)), c(alpha(ob.foreground, 0.16)),
                  c(fb.disabledForeground), c(C::cardBorder()));
    s += QStringLiteral(
             "QPushButton[variant=\"text\"] { background-color: transparent; color: %1; border: none; padding: 0px 12px; }\n"
             "QPushButton[variant=\"text\"]:hover { background-color: %2; }\n"
             "QPushButton[variant=\"text\"]:pressed { background-color: %3; }\n"
             "QPushButton[variant=\"text\"]:disabled { color: %4; background-color: transparent; }\n")
             .arg(c(t.textButton.foreground), c(alpha(t.textButton.foreground, 0.08)), c(alpha(t.textButton.foreground, 0.16)),
                  c(fb.disabledForeground));

    // Filled fields; the 2-px border is always there (the resting edge colour, transparent on
    // the light theme) so focusing a field does not shift its text.
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1; color: %2; border: %3 solid %10;"
             " border-radius: %4; padding: %5; selection-background-color: %6; selection-color: %7; %8 }\n"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: %9; }\n")
             .arg(c(in.fill), c(C::ink()), px(in.focusedBorderWidth), px(in.radius), inputPad, c(C::primary()), c(C::onPrimary()),
                  in.label.css(), c(in.focusedBorder))
             .arg(c(C::fieldEdge()));
    // A one-line field centres its line in whatever height its screen gives it; a vertical
    // inset would be taken out of that height and clip the descenders of a 48-high field.
    s += QStringLiteral("QLineEdit { padding-top: 0px; padding-bottom: 0px; }\n");
    // These rules come after :focus and have equal specificity, so a field in error keeps the
    // error border while focused. Qt matches property selectors at polish time, so a widget that
    // changes its error property later needs re-polishing.
    s += QStringLiteral(
             "QLineEdit[error=\"true\"], QPlainTextEdit[error=\"true\"], QTextEdit[error=\"true\"] { border-color: %1; }\n"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %2; }\n")
             .arg(c(in.errorBorder), c(C::grayText()));

    // The transparent 2 px bottom border reserves the space the selected underline takes, so
    // selecting a tab does not move its label. The 12 px weight 500 matches tabLabel.
    s += QStringLiteral(
             "QTabBar::tab { background: transparent; color: %1; border: none; border-bottom: 2px solid transparent;"
             " padding: 10px 16px; font-family: '%3'; font-size: 12px; font-weight: 500; }\n"
             "QTabBar::tab:selected { color: %2; border-bottom-color: %2; }\n")
             .arg(c(t.bottomTabBar.unselected), c(t.bottomTabBar.selected), AppFonts::bodyFamily());

    const auto &sb = t.scrollbar;
    // The bars are 8 px wide with zero-sized arrow buttons, and the pages have no background so
    // the track colour shows. The handle never shrinks below 32 px.
    s += QStringLiteral(
             "QScrollBar:vertical { background: %1; width: 8px; margin: 0px; border: none; border-radius: %3; }\n"
             "QScrollBar:horizontal { background: %1; height: 8px; margin: 0px; border: none; border-radius: %3; }\n"
             "QScrollBar::handle { background: %2; border-radius: %3; }\n"
             "QScrollBar::handle:vertical { min-height: 32px; }\n"
             "QScrollBar::handle:horizontal { min-width: 32px; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(c(sb.track), c(sb.thumb), px(sb.radius));

    const auto &lr = t.listRow;
    // Item padding is paddingV then paddingH, "8px 16px" by default. The hover tint skips selected
    // items so the selection colour stays.
    s += QStringLiteral(
             "QListView, QListWidget, QTreeView, QTableView { background-color: %1; color: %2; border: none; outline: none; }\n"
             "QListView::item, QListWidget::item { padding: %3 %4; border-radius: %5; color: %2; }\n"
             "QListView::item:hover:!selected, QListWidget::item:hover:!selected { background-color: %6; }\n"
             "QListView::item:selected, QListWidget::item:selected { background-color: %7; color: %8; }\n")
             .arg(c(C::surface()), c(lr.iconAndText), px(lr.paddingV), px(lr.paddingH), px(lr.radius), c(C::surfaceMuted()),
                  c(lr.selectedBackground), c(lr.selectedText));

    // The menu border and separators share the card-border colour through the one %3.
    s += QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: %4; padding: 4px; }\n"
             "QMenu::item { padding: 8px 16px; border-radius: 4px; }\n"
             "QMenu::item:selected { background-color: %5; }\n"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }\n")
             .arg(c(C::surface()), c(C::ink()), c(C::cardBorder()), px(AppDimensions::borderRadiusSmAll()), c(C::lightPrimary()));
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 6px 8px; }\n")
             .arg(c(C::ink()), c(C::inkInverted()));

    // Cards and dividers for plain frames: setProperty("card", true) / a horizontal line.
    s += QStringLiteral(
             "QFrame[card=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: %3; }\n"
             "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { border: none; background-color: %4; }\n"
             "QFrame[frameShape=\"4\"] { min-height: %5; max-height: %5; }\n"
             "QFrame[frameShape=\"5\"] { min-width: %5; max-width: %5; }\n")
             .arg(c(t.card.color), c(t.card.border), px(t.card.radius), c(t.divider.color), px(t.divider.thickness));

    // arg fills placeholders by number, not by where they appear, so %3 takes ink and %2 takes
    // primary.
    s += QStringLiteral(
             "QProgressBar { background-color: %1; border: none; border-radius: 4px; text-align: center; color: %3; }\n"
             "QProgressBar::chunk { background-color: %2; border-radius: 4px; }\n")
             .arg(c(C::surfaceMuted()), c(C::primary()), c(C::ink()));
    s += QStringLiteral("QCheckBox, QRadioButton { color: %1; }\n").arg(c(C::ink()));
    return s;
}

// A null app leaves everything as it was, and no fonts are registered.
void AppTheme::apply(QApplication *app, const ThemeData &theme)
{
    if (!app)
        return;
    // Runs on every apply, before QApplication::setFont, so the bundled body family is known when
    // the font is built.
    AppFonts::registerBundledFonts();
    // One style serves the whole run. If the application deletes it, for instance when another
    // style is set, the QPointer becomes null and the next apply installs a fresh one.
    static QPointer<AppStyle> style;
    if (!style) {
        style = new AppStyle; // the application takes ownership
        QApplication::setStyle(style);
    }
    style->setTheme(theme);
    // Set before the font, palette and signal so that regular() and every listener read the new
    // theme's colours. Unlike in _buildTheme, this change lasts.
    AppColors::brightness = theme.brightness;
    QApplication::setFont(AppTextStyles::regular().font());
    QApplication::setPalette(theme.palette);
    app->setStyleSheet(theme.styleSheet);
    // Emitted last, once the palette, style sheet and brightness are all in force, so a slot that
    // re-reads colours gets the new ones.
    emit ThemeChanges::instance().applied();
}

ThemeChanges &ThemeChanges::instance()
{
    // As a function-local static it is created once on the first call and never deleted, so
    // connections to it stay valid until the process ends.
    static auto *changes = new ThemeChanges; // kept for the run
    return *changes;
}

} // namespace mirevo
