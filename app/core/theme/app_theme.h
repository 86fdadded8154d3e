#pragma once
// The light and the dark theme of the widget toolkit, built from AppColors, AppTextStyles
// and AppDimensions: an application palette, an application style sheet for the stock
// controls, and the component values that custom-painted controls read.
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"

#include <QObject>
#include <QPalette>
#include <QString>

class QApplication;

namespace mirevo {

struct ColorScheme
{
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor surfaceContainerHighest;
    QColor outline, outlineVariant;
};

struct TypeScale
{
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

struct ThemeData
{
    Brightness brightness = Brightness::light;
    QColor scaffoldBackground;
    ColorScheme colorScheme;
    TypeScale textTheme;

    struct AppBar { QColor background, foreground; TextStyle title; bool centerTitle = true; bool lightStatusIcons = false; } appBar;
    struct FilledButton { QColor background, foreground, disabledBackground, disabledForeground; TextStyle text; int minHeight = 44; } filledButton;
    struct OutlinedButton { QColor foreground, border; int borderWidth = 1; TextStyle text; int minHeight = 44; } outlinedButton;
    struct TextButton { QColor foreground; TextStyle text; int minHeight = 44; } textButton;
    struct Input { QColor fill; int contentPadding = 16; qreal radius = 16; QColor focusedBorder, errorBorder; int focusedBorderWidth = 2; TextStyle label, hint; } input;
    struct Card { QColor color, border, shadow; qreal shadowOpacity = 0.03; qreal radius = 20; } card;
    struct BottomTabBar { QColor background, selected, unselected; int elevation = 8; TextStyle label, labelActive; } bottomTabBar;
    struct Drawer { QColor background; int width = 280; } drawer;
    struct ListRow { qreal radius = 8; QColor selectedText, iconAndText, selectedBackground; int paddingH = 16, paddingV = 8; } listRow;
    struct Switch { QColor thumbOn, thumbOff, trackOn, trackOff; } switchTheme;
    struct Checkbox { QColor fillOn, fillOff, check, borderOff; qreal radius = 4; } checkbox;
    struct Dialog { QColor background; qreal radius = 16; TextStyle title, content; } dialog;
    struct SnackBar { QColor background; TextStyle content; qreal radius = 8; bool floating = true; } snackBar;
    struct Icons { int size = 24; QColor color, primaryColor; } icons;
    struct Divider { QColor color; int thickness = 1; int space = 1; } divider;
    struct Scrollbar { qreal radius = 4; QColor thumb, track; } scrollbar;

    QPalette palette;
    QString styleSheet;
};

class AppTheme
{
public:
    static ThemeData lightTheme();
    static ThemeData darkTheme();

    // Builds the theme of one brightness. The palette getters answer for that brightness
    // while it runs; AppColors::brightness is what it was before once it returns.
    static ThemeData _buildTheme(Brightness brightness);

    // Puts a theme in force: Fusion style (so the palette is honoured everywhere), the
    // palette, the style sheet and the body font; and AppColors::brightness to match.
    // Also registers the bundled fonts on first use.
    static void apply(QApplication *app, const ThemeData &theme);

private:
    static ThemeData _themeFor(Brightness brightness);
    static QPalette paletteFor(const ThemeData &t);
    static QString styleSheetFor(const ThemeData &t);
};

// Told each time a theme has been put in force (AppTheme::apply: palette, style sheet and
// AppColors::brightness all of the new theme). Every widget that sets its own colours sets
// them again then (wt::followTheme), whatever changed the theme: the theme picker or the
// system's own scheme.
class ThemeChanges : public QObject
{
    Q_OBJECT
public:
    static ThemeChanges &instance();

signals:
    void applied();
};

} // namespace mirevo
