// The customer's coupons in the till and the reservations of coupon lines in the cart.
#include "features/pos/pos_screen_state.h"

#include "core/services/coupon_service.h"
#include "features/pos/cart_line.h"

namespace mirevo {

QCoro::Task<void> PosScreenState::_loadCustomerCoupons()
{
    // The till shows no coupons of its own yet.
    co_return;
}

void PosScreenState::_openScannedCoupon()
{
}

void PosScreenState::_cancelCouponReservations()
{
    for (const Json &line : _cart) {
        const bool couponLine = isCouponLine(line);
        const Json &couponId = jsonAt(line, "coupon_id");
        if (!couponLine || couponId.is_null())
            continue;
        const std::optional<std::int64_t> id = jsonInt(couponId);
        if (!id)
            return; // an id the backend cannot have given: stop releasing here
        // Not awaited: the reservation lapses on the backend even when this fails.
        CouponService::cancelPending(*id, shopId);
    }
}

} // namespace mirevo
