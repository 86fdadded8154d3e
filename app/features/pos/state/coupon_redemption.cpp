/*
 * Goes through the sale's lines in order and redeems the coupon of each line that carries a coupon
 * reservation with an id. It returns the lines whose redemption came back unsuccessful.
 */
#include "features/pos/state/coupon_redemption.h"

#include "core/services/coupon_service.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_ids.h"

namespace mirevo {

QCoro::Task<QList<Json>> redeemReservedCoupons(QList<Json> lines, std::int64_t shopId)
{
    QList<Json> failed;
    for (const Json &line : lines) {
        const std::optional<CouponReservation> reservation = couponReservation(line);
        // A line without a reservation or coupon id is skipped, and it is not reported as failed.
        if (!reservation || !reservation->couponId)
            continue;
        const std::optional<std::int64_t> product = productIdOf(jsonAt(line, "selected_product_id"));
        // Each call is awaited before the next, so redemptions go out one at a time, in line
        // order.
        const ApiResponse r = co_await CouponService::redeemCoupon(*reservation->couponId, product, shopId);
        if (!r.success)
            failed << line;
    }
    co_return failed;
}

} // namespace mirevo
