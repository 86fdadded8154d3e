#pragma once
// Size classes of the window and the layout values that go with them. Every operation
// reads the window's logical size at the moment of the call (from a widget of that
// window, or a size given directly), so callers ask again on each build or resize.
#include <QMargins>
#include <QSizeF>
#include <QString>

#include <cmath>
#include <limits>

class QWidget;

namespace mirevo {

// Declared order matters: code compares size classes.
enum class DeviceSize { small, mobile, tablet, desktop, largeDesktop };

// "DeviceSize.small" and so on. (Not toString: QtTest would pick that up for messages.)
QString toText(DeviceSize size);

struct ResponsiveInfo
{
    bool isPortrait = true;
    DeviceSize deviceSize = DeviceSize::small;
    int gridColumns = 1;
    QMargins padding;
    double spacing = 0;
    double maxContentWidth = std::numeric_limits<double>::infinity(); // unlimited below tablet

    bool operator==(const ResponsiveInfo &) const = default;
};

class ResponsiveUtils
{
public:
    static constexpr double unlimited = std::numeric_limits<double>::infinity();
    // From this width on a window is a desktop: the till shows its side panel beside the
    // keypad, the shell its rail, and sheets open as centred dialogs.
    static constexpr double desktopWidth = 1024;

    // Size of the window holding `context` (its own size when it is the window); an
    // empty size without a widget.
    static QSizeF windowSize(const QWidget *context);

    static double getScreenWidth(const QWidget *context) { return windowSize(context).width(); }
    static double getScreenHeight(const QWidget *context) { return windowSize(context).height(); }

    // The width from which the till takes its desk layout and sheets open as centred
    // dialogs; a width that is not a number counts as desk.
    static constexpr double deskWidth = 600;
    static bool isDeskWidth(double width) { return std::isnan(width) || width >= deskWidth; }

    static bool isPortrait(QSizeF s) { return s.width() <= s.height(); }
    static bool isLandscape(QSizeF s) { return s.width() > s.height(); }
    static bool isTablet(QSizeF s) { return std::min(s.width(), s.height()) >= 600; }
    static bool isLargeScreen(QSizeF s) { return s.width() > 768; }
    static bool shouldUseCompactLayout(QSizeF s) { return !isTablet(s) && isPortrait(s); }
    static double getFontScale(QSizeF s) { return isTablet(s) ? 1.1 : 1.0; }
    static DeviceSize getDeviceSize(QSizeF s);
    static int getGridColumns(QSizeF s);
    static double getCardAspectRatio(QSizeF s);
    static QMargins getResponsivePadding(QSizeF s);
    static double getResponsiveSpacing(QSizeF s);
    static double getMaxContentWidth(QSizeF s);
    static ResponsiveInfo getResponsiveInfo(QSizeF s);

    static bool isPortrait(const QWidget *c) { return isPortrait(windowSize(c)); }
    static bool isLandscape(const QWidget *c) { return isLandscape(windowSize(c)); }
    static bool isTablet(const QWidget *c) { return isTablet(windowSize(c)); }
    static bool isLargeScreen(const QWidget *c) { return isLargeScreen(windowSize(c)); }
    static bool shouldUseCompactLayout(const QWidget *c) { return shouldUseCompactLayout(windowSize(c)); }
    static double getFontScale(const QWidget *c) { return getFontScale(windowSize(c)); }
    static DeviceSize getDeviceSize(const QWidget *c) { return getDeviceSize(windowSize(c)); }
    static int getGridColumns(const QWidget *c) { return getGridColumns(windowSize(c)); }
    static double getCardAspectRatio(const QWidget *c) { return getCardAspectRatio(windowSize(c)); }
    static QMargins getResponsivePadding(const QWidget *c) { return getResponsivePadding(windowSize(c)); }
    static double getResponsiveSpacing(const QWidget *c) { return getResponsiveSpacing(windowSize(c)); }
    static double getMaxContentWidth(const QWidget *c) { return getMaxContentWidth(windowSize(c)); }
    static ResponsiveInfo getResponsiveInfo(const QWidget *c) { return getResponsiveInfo(windowSize(c)); }
};

} // namespace mirevo
