// The customer's games in the till.
#include "features/pos/pos_screen_state.h"

namespace mirevo {

QCoro::Task<void> PosScreenState::_loadCustomerGames()
{
    // The till shows no games of its own yet.
    co_return;
}

} // namespace mirevo
