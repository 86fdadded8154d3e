// The catalogue of a "full" till.
#include "features/pos/pos_screen_state.h"

namespace mirevo {

QCoro::Task<void> PosScreenState::_loadCategories()
{
    // The catalogue is not shown in the till yet.
    co_return;
}

} // namespace mirevo
