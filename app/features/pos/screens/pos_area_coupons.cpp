/*
 * Supplies the coupons tab as a CouponsTab built on the shared till state.
 */
#include "features/pos/screens/pos_areas.h"

#include "features/pos/widgets/coupon_cards.h"

namespace mirevo::pos_areas {

QWidget *_buildCouponsMainContent(PosScreenState &state, QWidget *parent)
{
    return new CouponsTab(state, parent);
}

} // namespace mirevo::pos_areas
