/*
 * Builds a JSON object for each coupon endpoint and posts it through one guarded helper, so every
 * method yields an ApiResponse for the caller to inspect rather than an exception. The shop id
 * goes with every request except the product list, which names only the coupon.
 */
#include "core/services/coupon_service.h"

#include "core/services/api_call.h"
#include "core/services/api_service.h"

namespace mirevo {

namespace {
// The API client turns transport failures into results itself; anything else that
// escapes becomes the same generic text the till shows for a lost connection.
QCoro::Task<ApiResponse> postOrNetworkError(QString path, Json body)
{
    // The lambda owns moved copies of the path and body, so the post can still run after the
    // caller's arguments are gone. guarded invokes it and maps anything thrown to a failure
    // carrying this fixed text.
    return api_call::guarded(api_call::Failure::fixed(QStringLiteral("Network error occurred")),
                             [path = std::move(path), body = std::move(body)]() { return ApiService::post(path, body); });
}
// Holding a coupon for a sale and redeeming it name the same things.
Json pendingBody(qint64 couponId, std::optional<qint64> selectedProductId, qint64 shopId)
{
    Json body = Json::object();
    body["coupon_id"] = couponId;
    body["shop_id"] = shopId;
    // The key is left out entirely when no product was chosen, rather than sent as null.
    if (selectedProductId)
        body["selected_product_id"] = *selectedProductId;
    return body;
}

} // namespace

QCoro::Task<ApiResponse> CouponService::verifyCoupon(QString couponCode, qint64 shopId)
{
    Json body = Json::object();
    // toStdString gives UTF-8, so the JSON carries the code as UTF-8 text.
    body["coupon_code"] = couponCode.toStdString();
    body["shop_id"] = shopId;
    return postOrNetworkError(QStringLiteral("/lt/partner-staff/coupons/verify"), std::move(body));
}

QCoro::Task<ApiResponse> CouponService::getCardCoupons(std::optional<qint64> cardId, qint64 shopId, std::optional<qint64> userId)
{
    Json body = Json::object();
    body["shop_id"] = shopId;
    // Card and user are each optional and omitted when absent; with neither, only the shop id is
    // sent.
    if (cardId)
        body["card_id"] = *cardId;
    if (userId)
        body["user_id"] = *userId;
    return postOrNetworkError(QStringLiteral("/lt/partner-staff/coupons/get-card-coupons"), std::move(body));
}

QCoro::Task<ApiResponse> CouponService::setPending(qint64 couponId, std::optional<qint64> selectedProductId, qint64 shopId)
{
    return postOrNetworkError(QStringLiteral("/lt/partner-staff/coupons/set-pending"), pendingBody(couponId, selectedProductId, shopId));
}

QCoro::Task<ApiResponse> CouponService::redeemCoupon(qint64 couponId, std::optional<qint64> selectedProductId, qint64 shopId)
{
    // Redeeming builds the same body as setPending: the coupon, the shop and, when given, the
    // chosen product.
    return postOrNetworkError(QStringLiteral("/lt/partner-staff/coupons/redeem"), pendingBody(couponId, selectedProductId, shopId));
}

QCoro::Task<ApiResponse> CouponService::cancelPending(qint64 couponId, qint64 shopId)
{
    Json body = Json::object();
    body["coupon_id"] = couponId;
    body["shop_id"] = shopId;
    return postOrNetworkError(QStringLiteral("/lt/partner-staff/coupons/cancel-pending"), std::move(body));
}

QCoro::Task<ApiResponse> CouponService::getCouponProducts(qint64 couponId)
{
    Json body = Json::object();
    body["coupon_id"] = couponId;
    return postOrNetworkError(QStringLiteral("/lt/partner-staff/coupons/get-products"), std::move(body));
}

} // namespace mirevo
