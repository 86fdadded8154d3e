#pragma once
// Coupon endpoints of the till and its sheets: verify a code, list a customer's coupons,
// reserve one for the open sale, redeem it, release it, and list its product choices.
// Every outcome comes back as an ApiResponse; nothing throws.
#include "core/models/api_response.h"

#include <QCoroTask>

#include <optional>

namespace mirevo {

class CouponService
{
public:
    static QCoro::Task<ApiResponse> verifyCoupon(QString couponCode, qint64 shopId);
    static QCoro::Task<ApiResponse> getCardCoupons(std::optional<qint64> cardId, qint64 shopId,
                                                   std::optional<qint64> userId = std::nullopt);
    static QCoro::Task<ApiResponse> setPending(qint64 couponId, std::optional<qint64> selectedProductId, qint64 shopId);
    static QCoro::Task<ApiResponse> redeemCoupon(qint64 couponId, std::optional<qint64> selectedProductId, qint64 shopId);
    static QCoro::Task<ApiResponse> cancelPending(qint64 couponId, qint64 shopId);
    static QCoro::Task<ApiResponse> getCouponProducts(qint64 couponId);
};

} // namespace mirevo
