#include "core/services/product_service.h"

#include "core/services/api_call.h"
#include "core/services/api_service.h"
#include "core/utils/money.h"

#include <QUrl>

namespace mirevo {

namespace {
QCoro::Task<ApiResponse> getOr(QString path, QString failurePrefix, qint64 maxResponseBytes = 0)
{
    return api_call::guarded(api_call::Failure::withMessage(std::move(failurePrefix), QStringLiteral("unknown error")),
                             [path = std::move(path), maxResponseBytes]() { return ApiService::get(path, maxResponseBytes); });
}
} // namespace

QCoro::Task<ApiResponse> ProductService::getAllProducts()
{
    return getOr(QStringLiteral("/lt/partner-staff/products"), QStringLiteral("Failed to get all products: "),
                 ApiService::kCatalogueMaxResponseBytes);
}

QCoro::Task<ApiResponseT<QByteArray>> ProductService::getAllProductsBody()
{
    return api_call::guarded<ApiResponseT<QByteArray>>(
        api_call::Failure::withMessage(QStringLiteral("Failed to get all products: "), QStringLiteral("unknown error")), [] {
            return ApiService::getBytes(QStringLiteral("/lt/partner-staff/products"), ApiService::kCatalogueMaxResponseBytes);
        });
}

QCoro::Task<ApiResponse> ProductService::getCategories()
{
    return getOr(QStringLiteral("/lt/partner-staff/products/categories"), QStringLiteral("Failed to get categories: "),
                 ApiService::kCatalogueMaxResponseBytes);
}

QCoro::Task<ApiResponse> ProductService::getProductsByCategory(qint64 categoryId)
{
    // One category may hold most of the catalogue.
    return getOr(QStringLiteral("/lt/partner-staff/products/category/%1").arg(categoryId), QStringLiteral("Failed to get products: "),
                 ApiService::kCatalogueMaxResponseBytes);
}

QCoro::Task<ApiResponse> ProductService::searchProducts(QString query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.size() < 2) {
        Json empty = Json::object();
        empty["products"] = Json::array();
        empty["total_count"] = 0;
        co_return ApiResponse::ok(std::move(empty), QStringLiteral("Search query too short"));
    }
    // Encoded as a URI component: everything but letters, digits and -_.!~*'() is escaped.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(trimmed, QByteArrayLiteral("!~*'()")));
    co_return co_await getOr(QStringLiteral("/lt/partner-staff/products/search?q=") + encoded, QStringLiteral("Failed to search products: "));
}

QString ProductService::formatPrice(double amount)
{
    return QString::number(money::round(amount), 'f', 2) + QStringLiteral(" €");
}

} // namespace mirevo
