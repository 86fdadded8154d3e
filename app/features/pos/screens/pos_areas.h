#pragma once
// The regions of the till screen that belong to one concern each (games, coupons, the
// catalogue, the sale-discount pills, the tier panel). The screen asks for them here, so the
// layout and each region change apart. Every region reads the state, repaints on its
// changed() signal and keeps no sale data of its own; the screen may build a region again
// whenever the layout changes.
#include "core/utils/json.h"

class QWidget;

namespace mirevo {

class PosScreenState;

namespace pos_areas {

// Tab 1, and the whole content of a games till: the heading over the games' cards.
QWidget *_buildGamesMainContent(PosScreenState &state, QWidget *parent);
// Tab 2.
QWidget *_buildCouponsMainContent(PosScreenState &state, QWidget *parent);
// Tab 0 of a full till: categories, products and search.
QWidget *_buildProductSelectionContent(PosScreenState &state, QWidget *parent);
// The sale-discount pills under the amount display; hides itself while no rule is visible.
QWidget *_buildSaleDiscounts(PosScreenState &state, QWidget *parent);
// The side panel's payment block: the pay button with its amount, park and parked sales.
QWidget *_buildCompactPaymentMethods(PosScreenState &state, QWidget *parent);
// The held customer's tier panel in the side panel, under the customer header.
QWidget *tierPanel(PosScreenState &state, QWidget *parent);

// A region's "nothing here yet" face: an icon over one line of text.
QWidget *emptyRegion(const QString &icon, const QString &text, QWidget *parent);

} // namespace pos_areas
} // namespace mirevo
