/*
 * Fetches a shop's statistics through a guarded API call and turns the answer into a typed result:
 * the figures under the body's "data" object on success, otherwise a failure with the backend's
 * message or a fixed text, plus the status code.
 */
#include "core/services/statistics_service.h"

#include "core/services/api_call.h"
#include "core/services/api_service.h"
#include "core/utils/log.h"

namespace mirevo {

QCoro::Task<ApiResponseT<ShopStatistics>> StatisticsService::getShopStatistics(qint64 shopId)
{
    using Result = ApiResponseT<ShopStatistics>;
    auto fetch = [shopId]() { return ApiService::get(QStringLiteral("statistics/shop/%1").arg(shopId)); };
    const ApiResponse result = co_await api_call::guarded(
        api_call::Failure::withMessage(QStringLiteral("Failed to fetch shop statistics: "), QStringLiteral("unknown error")),
        fetch);
    // Without a body, inner is a null Json, which the object check below treats as no figures.
    const Json &inner = result.data ? jsonAt(*result.data, "data") : Json();
    if (result.success && inner.is_object()) {
        try {
            Result ok;
            ok.success = true;
            ok.data = ShopStatistics::fromJson(inner);
            co_return ok;
        } catch (const std::exception &e) {
            logCaught(lcApi, "shop statistics could not be read");
            co_return Result::fail(QStringLiteral("Failed to read shop statistics: ") + QString::fromUtf8(e.what()));
        }
    }
    // A 2xx answer without figures is a failure too; it must not carry "Request successful".
    if (result.success)
        co_return Result::fail(QStringLiteral("Failed to fetch shop statistics"), result.statusCode);
    co_return Result::fail(result.messageOr(QStringLiteral("Failed to fetch shop statistics")), result.statusCode);
}

} // namespace mirevo
