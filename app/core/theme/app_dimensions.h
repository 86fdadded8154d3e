#pragma once
// Corner radii (applied to all four corners) and the spacing steps of layouts.
#include <QtGlobal>

#include <algorithm>

namespace mirevo {

class AppDimensions
{
public:
    static qreal borderRadiusXsAll() { return 4; }
    static qreal borderRadiusSmAll() { return 8; }
    static qreal borderRadiusMdAll() { return 12; }
    static qreal borderRadiusLgAll() { return 16; }
    static qreal borderRadiusXlAll() { return 20; }
    // A pill: larger than any control.
    static qreal borderRadiusRoundAll() { return 9999; }

    // Spacing steps of layouts, and the inner margins of a dialog card (left, top, right, bottom).
    static int spacingXs() { return 4; }
    static int spacingSm() { return 8; }
    static int spacingMd() { return 12; }
    static int spacingLg() { return 16; }
    static int spacingXl() { return 24; }
    static constexpr int dialogPadding[4] = {24, 24, 24, 16};

    // The radius a painter or style sheet can actually use for a rect of this height: Qt
    // draws nothing sensible for radii beyond half the shorter side, so a pill is clamped.
    static qreal effectiveRadius(qreal radius, qreal width, qreal height) { return std::min(radius, std::min(width, height) / 2); }
};

} // namespace mirevo
