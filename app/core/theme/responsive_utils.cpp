/*
 * Classifies a window by its width into size classes and maps each class to layout values:
 * columns, spacing, padding, card aspect ratio and maximum content width. Each value derives from
 * getDeviceSize of the same size, so they all change together at the same width thresholds.
 * getResponsiveInfo gathers them in a single call.
 */
#include "core/theme/responsive_utils.h"

#include <QWidget>

namespace mirevo {

QString toText(DeviceSize size)
{
    switch (size) {
    case DeviceSize::small:
        return QStringLiteral("DeviceSize.small");
    case DeviceSize::mobile:
        return QStringLiteral("DeviceSize.mobile");
    case DeviceSize::tablet:
        return QStringLiteral("DeviceSize.tablet");
    case DeviceSize::desktop:
        return QStringLiteral("DeviceSize.desktop");
    case DeviceSize::largeDesktop:
        return QStringLiteral("DeviceSize.largeDesktop");
    }
    // Reached only for a value outside the enumerators; gives an empty string.
    return {};
}

QSizeF ResponsiveUtils::windowSize(const QWidget *context)
{
    // Without a widget the size is 0×0, which getDeviceSize classifies as small.
    if (!context)
        return QSizeF(0, 0);
    return QSizeF(context->window()->size());
}

DeviceSize ResponsiveUtils::getDeviceSize(QSizeF s)
{
    // By width only: a wide, low window is desktop even when it is not a tablet.
    const double w = s.width();
    // Thresholds are half-open: 479.9 is small, 480 is mobile, 768 up to below 1024 is tablet, and
    // 1024 up to below 1440 is desktop.
    if (w < 480)
        return DeviceSize::small;
    if (w < 768)
        return DeviceSize::mobile;
    if (w < desktopWidth)
        return DeviceSize::tablet;
    if (w < 1440)
        return DeviceSize::desktop;
    return DeviceSize::largeDesktop;
}

int ResponsiveUtils::getGridColumns(QSizeF s)
{
    switch (getDeviceSize(s)) {
    case DeviceSize::small:
        return 1;
    case DeviceSize::mobile:
        // Orientation adds a column: a 700×400 window is mobile landscape and gets two columns,
        // while 700×900 gets one.
        return isLandscape(s) ? 2 : 1;
    case DeviceSize::tablet:
        return isLandscape(s) ? 3 : 2;
    case DeviceSize::desktop:
        return 3;
    case DeviceSize::largeDesktop:
        return 4;
    }
    return 1;
}

double ResponsiveUtils::getCardAspectRatio(QSizeF s)
{
    switch (getDeviceSize(s)) {
    case DeviceSize::small:
        return 3.5;
    case DeviceSize::mobile:
        return 3.0;
    default:
        return 2.5;
    }
}

double ResponsiveUtils::getResponsiveSpacing(QSizeF s)
{
    switch (getDeviceSize(s)) {
    case DeviceSize::small:
        return 12;
    case DeviceSize::mobile:
        return 16;
    case DeviceSize::tablet:
        return 20;
    case DeviceSize::desktop:
        return 24;
    case DeviceSize::largeDesktop:
        return 32;
    }
    return 12;
}

QMargins ResponsiveUtils::getResponsivePadding(QSizeF s)
{
    // Truncates the spacing toward zero; every class's spacing is a whole number.
    const int inset = int(getResponsiveSpacing(s)); // the inset equals the spacing in every class
    return QMargins(inset, inset, inset, inset);
}

double ResponsiveUtils::getMaxContentWidth(QSizeF s)
{
    switch (getDeviceSize(s)) {
    case DeviceSize::tablet:
        return 800;
    case DeviceSize::desktop:
        return 1200;
    case DeviceSize::largeDesktop:
        return 1400;
    default:
        // Small and mobile have no cap: infinity.
        return unlimited;
    }
}

ResponsiveInfo ResponsiveUtils::getResponsiveInfo(QSizeF s)
{
    // Arguments follow the declaration order of ResponsiveInfo's fields.
    return ResponsiveInfo{isPortrait(s), getDeviceSize(s), getGridColumns(s), getResponsivePadding(s),
                          getResponsiveSpacing(s), getMaxContentWidth(s)};
}

} // namespace mirevo
