/*
 * Fills the till's coupons area with an empty-state region, its icon and the localized no-coupons
 * text.
 */
#include "features/pos/areas/pos_areas.h"

#include "core/utils/localization.h"
#include "features/pos/pos_screen_state.h"

namespace mirevo::pos_areas {

QWidget *couponsContent(PosScreenState &state, QWidget *parent)
{
    Q_UNUSED(state);
    return emptyRegion(QStringLiteral("local_offer"), t(QStringLiteral("pos.no_coupons")), parent);
}

} // namespace mirevo::pos_areas
