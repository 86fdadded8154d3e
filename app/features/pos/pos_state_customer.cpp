// The customer held by the till.
#include "features/pos/pos_screen_state.h"

#include "core/providers/auth_provider.h"

namespace mirevo {

AuthProvider &PosScreenState::auth() const
{
    // The auth provider set in the till's config wins; without one the app-wide instance is used.
    return m_config.auth ? *m_config.auth : AuthProvider::instance();
}

QCoro::Task<void> PosScreenState::_reloadCustomerData()
{
    // Without scanned customer data nothing loads; otherwise coupons finish loading before games
    // start.
    if (_currentScanData.empty())
        co_return;
    co_await _loadCustomerCoupons();
    co_await _loadCustomerGames();
}

} // namespace mirevo
