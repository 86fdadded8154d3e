/*
 * Pure functions that turn the window width, the layout profile and the till type into layout
 * values: region widths, the tab list, each tab's content and where the quick keys go.
 */
#include "features/pos/state/pos_layout.h"

#include "core/utils/localization.h"
#include "features/pos/sale/sale_ids.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

PosLayout PosLayout::forWidth(double width, const PosProfile &profile)
{
    PosLayout l;
    // Phone mode keeps the default phone layout, with both widths at 0.
    if (profile.mode == PosMode::phone)
        return l;
    // A NaN width falls through to the two-column layout.
    if (!std::isnan(width) && width >= kWideFrom) {
        l.kind = PosLayoutKind::wide;
        // Example: width 1400 gives a 420 side panel and a 364 amount column; width 1100 clamps
        // them up to 380 and 340.
        l.sidePanelWidth = int(std::lround(std::clamp(0.3 * width, 380.0, 520.0)));
        l.amountColumnWidth = int(std::lround(std::clamp(0.26 * width, 340.0, 440.0)));
        return l;
    }
    l.kind = PosLayoutKind::twoColumn;
    l.sidePanelWidth = profile.mode == PosMode::touch ? kTouchPanel : kDeskPanel;
    return l;
}

QList<PosTab> _posTabs(const QString &posType)
{
    QList<PosTab> tabs;
    // Tab indices stay fixed: a games till simply lacks tab 0, so games is still 1 and coupons
    // still 2.
    if (posType != u"games") {
        if (posType == u"simple")
            tabs.append({0, QString::fromLatin1(L10nKey("pos.amount")), QStringLiteral("euro")});
        else
            tabs.append({0, QString::fromLatin1(L10nKey("pos.products")), QStringLiteral("inventory_2")});
    }
    tabs.append({1, QString::fromLatin1(L10nKey("pos.games")), QStringLiteral("sports_esports")});
    tabs.append({2, QString::fromLatin1(L10nKey("pos.coupons")), QStringLiteral("local_offer")});
    return tabs;
}

PosTabContent posTabContent(int tabIndex, const QString &posType)
{
    if (tabIndex == 1)
        return PosTabContent::games;
    if (tabIndex == 2)
        return PosTabContent::coupons;
    // Tab 0 depends on the till type: any type other than "games" or "full" shows the amount
    // entry.
    if (posType == u"games")
        return PosTabContent::games;
    if (posType == u"full")
        return PosTabContent::catalogue;
    return PosTabContent::amount;
}

bool quickKeysInPanel(const PosLayout &layout, int tabIndex, const QString &posType)
{
    return layout.kind == PosLayoutKind::wide && tabIndex == 0 && posType == u"simple";
}

bool quickKeyShowsAltHint(PosMode mode, int index)
{
    return mode == PosMode::desk && index >= 0 && index < 9;
}

long long statWholeNumber(const Json &value)
{
    // A non-number, or a number cutToWhole gives nothing for, counts as 0.
    return value.is_number() ? cutToWhole(value).value_or(0) : 0;
}

} // namespace mirevo
