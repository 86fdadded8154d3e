#pragma once
// Where the till puts its regions for a window width and layout profile. Pure values, no
// widgets: the screen asks again on every build, so a resize or a preference change
// switches the layout without touching the sale.
#include "core/utils/json.h"
#include "features/pos/sale/pos_profile.h"

#include <QList>
#include <QString>

namespace mirevo {

enum class PosLayoutKind { phone, twoColumn, wide };

struct PosLayout
{
    static constexpr int kWideFrom = 1100;
    static constexpr int kDeskPanel = 400;
    static constexpr int kTouchPanel = 360;

    PosLayoutKind kind = PosLayoutKind::phone;
    int sidePanelWidth = 0;    // 0 in the phone layout (the side opens as a page)
    int amountColumnWidth = 0; // wide layout: the amount entry beside the quick-keys panel

    // The profile's mode already says whether "phone" was chosen or forced by a narrow window.
    static PosLayout forWidth(double width, const PosProfile &profile);

    bool operator==(const PosLayout &) const = default;
};

// One main tab of the till.
struct PosTab
{
    int index = 0;
    QString labelKey;
    QString icon;
};

// The tabs in order; a games till has no amount/products tab.
QList<PosTab> _posTabs(const QString &posType);

enum class PosTabContent { amount, catalogue, games, coupons };
PosTabContent posTabContent(int tabIndex, const QString &posType);

// The quick keys get their own panel beside the amount entry (instead of a row above it).
bool quickKeysInPanel(const PosLayout &layout, int tabIndex, const QString &posType);

// The Alt+n hint of quick-key tile `index`: desk tills, first nine keys.
bool quickKeyShowsAltHint(PosMode mode, int index);

// A count of the statistics row: an integer as it is, a fraction cut to its whole part,
// anything else 0.
long long statWholeNumber(const Json &value);

} // namespace mirevo
