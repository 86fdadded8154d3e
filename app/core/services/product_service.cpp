#include "core/services/product_service.h"

#include "core/services/api_call.h"
#include "core/services/api_service.h"
#include "core/utils/money.h"

#include <QUrl>

namespace mirevo {

namespace {
// The largest answer each catalogue call accepts, from what its answer holds.
// The whole product list: the catalogue's own limit, a million products of about a
// kilobyte; the sync reads it as it arrives rather than as one piece.
constexpr qint64 kAllProductsMaxBytes = ApiService::kCatalogueMaxResponseBytes;
// The categories: names, a picture address and an order for each, a few hundred bytes; a
// shop has dozens, and 16 MiB leaves room for tens of thousands.
constexpr qint64 kCategoriesMaxBytes = 16LL * 1024 * 1024;
// One category's products, built into one tree for the grid: a quarter of a million
// products of about a kilobyte, far past any category a till shows.
constexpr qint64 kCategoryProductsMaxBytes = 256LL * 1024 * 1024;
// Search hits: the backend answers one page of them; the client's general limit.
constexpr qint64 kSearchMaxBytes = kDefaultMaxResponseBytes;

QCoro::Task<ApiResponse> getOr(QString path, QString failurePrefix, qint64 maxResponseBytes = 0)
{
    return api_call::guarded(api_call::Failure::withMessage(std::move(failurePrefix), QStringLiteral("unknown error")),
                             [path = std::move(path), maxResponseBytes]() { return ApiService::get(path, maxResponseBytes); });
}
} // namespace

QCoro::Task<ApiResponse> ProductService::getAllProducts()
{
    return getOr(QStringLiteral("/lt/partner-staff/products"), QStringLiteral("Failed to get all products: "),
                 kAllProductsMaxBytes);
}

QCoro::Task<ApiResponse> ProductService::getAllProductsInto(std::shared_ptr<BodyStream> sink)
{
    return api_call::guarded(api_call::Failure::withMessage(QStringLiteral("Failed to get all products: "), QStringLiteral("unknown error")),
                             [sink = std::move(sink)]() {
                                 return ApiService::getInto(QStringLiteral("/lt/partner-staff/products"), sink, kAllProductsMaxBytes);
                             });
}

QCoro::Task<ApiResponse> ProductService::getCategories()
{
    return getOr(QStringLiteral("/lt/partner-staff/products/categories"), QStringLiteral("Failed to get categories: "),
                 kCategoriesMaxBytes);
}

QCoro::Task<ApiResponse> ProductService::getProductsByCategory(qint64 categoryId)
{
    return getOr(QStringLiteral("/lt/partner-staff/products/category/%1").arg(categoryId), QStringLiteral("Failed to get products: "),
                 kCategoryProductsMaxBytes);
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
    co_return co_await getOr(QStringLiteral("/lt/partner-staff/products/search?q=") + encoded, QStringLiteral("Failed to search products: "),
                             kSearchMaxBytes);
}

QString ProductService::formatPrice(double amount)
{
    return money::grouped(amount) + QStringLiteral(" €");
}

} // namespace mirevo
