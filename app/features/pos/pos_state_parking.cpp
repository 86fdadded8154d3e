// Parked sales of the shop.
#include "features/pos/pos_screen_state.h"

namespace mirevo {

QCoro::Task<void> PosScreenState::_parkSale()
{
    // No parked-sale store yet: leaving the till keeps nothing.
    co_return;
}

void PosScreenState::_countParkedSales()
{
}

} // namespace mirevo
