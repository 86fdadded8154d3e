/*
 * Fills the till's catalogue area with an empty-state region, its icon and the localized
 * no-products text.
 */
#include "features/pos/areas/pos_areas.h"

#include "core/utils/localization.h"
#include "features/pos/pos_screen_state.h"

namespace mirevo::pos_areas {

QWidget *catalogueContent(PosScreenState &state, QWidget *parent)
{
    Q_UNUSED(state);
    return emptyRegion(QStringLiteral("inventory_2"), t(QStringLiteral("pos.no_products")), parent);
}

} // namespace mirevo::pos_areas
