#pragma once
// Named text styles on the two bundled families, coloured from the palette. Every getter
// builds a fresh style from the current AppColors::brightness; nothing is cached.
#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QWidget;

namespace mirevo {

struct TextStyle
{
    QString family;
    int weight = 400;               // 100..900
    std::optional<double> size;     // logical pixels; none = the application default
    std::optional<double> height;   // line height as a multiple of the size; none = the font's own
    QColor color;

    double pixelSize() const;
    // Line height in logical pixels (the font's natural line spacing when none is set).
    double lineHeightPx() const;
    QFont font() const;
    // "font-family: ...; font-size: ...px; font-weight: ...; color: ...;" for a style sheet rule.
    QString css() const;
    // Sets the font and the text colour (palette) of a widget.
    void applyTo(QWidget *widget) const;

    TextStyle withColor(const QColor &c) const { auto s = *this; s.color = c; return s; }
    TextStyle withWeight(int w) const { auto s = *this; s.weight = w; return s; }
    TextStyle withSize(double px) const { auto s = *this; s.size = px; return s; }
    TextStyle withHeight(double h) const { auto s = *this; s.height = h; return s; }

    bool operator==(const TextStyle &) const = default;
};

class AppTextStyles
{
public:
    // Base styles.
    static TextStyle displayRegular();
    static TextStyle displayMedium();
    static TextStyle displaySemibold();
    static TextStyle displayBold();
    static TextStyle regular();
    static TextStyle medium();

    static TextStyle heading1();
    static TextStyle heading2();
    static TextStyle heading3();
    static TextStyle heading4();
    static TextStyle heading5();
    static TextStyle heading6();
    static TextStyle body1();
    static TextStyle body2();
    static TextStyle body3();
    static TextStyle caption();
    static TextStyle button();
    static TextStyle buttonSmall();
    static TextStyle appBarTitle();
    static TextStyle input();
    static TextStyle inputPlaceholder();
    static TextStyle tabLabel();
    static TextStyle tabLabelActive();

    // Roles of the app's own screens, on the text family.
    static TextStyle screenTitle();     // 22 bold: the title of a sign-in or set-up page
    static TextStyle pageTitle();       // 24 semibold: a list page's heading
    static TextStyle dialogTitle();     // a dialog's title: heading4 (display type at 20)
    static TextStyle sectionTitle();    // 18 semibold: a block's heading, a compact dialog
    static TextStyle dialogText();      // 15: running text of a dialog or a page
    static TextStyle label();           // 15 medium: a row's or field's label
    static TextStyle labelStrong();     // 15 semibold: actions and emphasised labels
    static TextStyle hint();            // 13, grey: a second line, a hint
    static TextStyle inputLarge();      // 17 medium: the one big field of a page
    static TextStyle keypadDigit();     // 22 semibold: keys of a PIN pad
    static TextStyle tabLabelCompact(); // 11 medium: tab labels under their icons
    static TextStyle badge();           // 9 bold, white: the word on a thin strip
    static TextStyle rowTitle();        // 14 medium: a list row's title, a short label
    static TextStyle labelSmall();      // 13 medium: a small label beside a value or an icon
    static TextStyle fine();            // 10: chart axes and fine print
    static TextStyle blockTitle();      // 18 semibold display: a settings block's heading
    static TextStyle statValue();       // 17 semibold display: a figure in a row of small statistics
    static TextStyle payLabel();        // 17 button: the pay button's word
    static TextStyle payAmount();       // 21 bold display: the pay button's amount
    static TextStyle displayTitle();    // 26 bold display: a welcome page's title
    static TextStyle codeDisplay();     // 30 bold display: a short code read out to a customer
    static TextStyle figure();          // 36 bold display: the one big amount of a sheet
    static TextStyle figureLarge();     // 44 bold display: the amount being typed
};

} // namespace mirevo
