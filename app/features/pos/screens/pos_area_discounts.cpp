/*
 * Supplies the sale-discount region as SaleDiscountPills on the shared till state.
 */
#include "features/pos/screens/pos_areas.h"

#include "features/pos/widgets/sale_discount_pills.h"

namespace mirevo::pos_areas {

QWidget *_buildSaleDiscounts(PosScreenState &state, QWidget *parent) { return new SaleDiscountPills(state, parent); }

} // namespace mirevo::pos_areas
