#pragma once
// The till's catalogue reads: answered from the local database whenever it holds rows for
// the request, in the backend's JSON shape; otherwise from the backend when reachable.
// The reads never throw: every failure is a result with success false.
#include "core/database/daos.h"
#include "core/database/records.h"
#include "core/models/api_response.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>

#include <memory>
#include <stdexcept>

class QThreadPool;

namespace mirevo {

// Name resolution behind the connectivity test, replaceable so tests need no network.
class HostResolver
{
public:
    // The resolver could not answer (no network, unknown name): the test reads it as offline.
    struct SocketFailure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    virtual ~HostResolver() = default;
    virtual QCoro::Task<QList<QHostAddress>> resolve(QString host) = 0;
};

// The system's resolver, without a time limit of its own.
class SystemHostResolver final : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString host) override;
};

class OfflineService
{
public:
    static OfflineService &instance();

    QCoro::Task<ApiResponse> getCategories();
    QCoro::Task<ApiResponse> getProductsByCategory(std::int64_t categoryId);
    // An empty query lists every active product.
    QCoro::Task<ApiResponse> searchProducts(QString query);
    // One page of the local store's active products by name, in the shape above: all, or
    // those whose name, description, SKU or barcode holds the query in any letter case. Only
    // the local store (an empty store gives an empty first page: ask searchProducts then).
    // Throws on a database failure. The till's product search is its one caller: a first
    // page (no `after`) supersedes the reads asked for before it, which, not yet run or
    // still walking, answer nothing at once (their asker has moved on).
    struct ProductsPage
    {
        Json rows = Json::array();
        std::optional<CatalogueKey> next; // none at the end
    };
    QCoro::Task<ProductsPage> localProductsPage(QString query, std::optional<CatalogueKey> after, int limit);
    // A scanned code's products, in the shape of searchProducts: the local store's active
    // products with exactly that barcode (by its index); else what searchProducts would
    // answer for the code, without reading its rows when the store holds any (then none).
    // The backend's answer is a search: its products may only hold the code. While a full
    // sync pulls the catalogue, a code the store lacks goes to the backend's search (online)
    // without the local search.
    QCoro::Task<ApiResponse> productsByBarcode(QString code);
    // Resolves the build's connectivity host (config::onlineCheckHost: a well-known public
    // host in a release build, one that answers on the development machine otherwise);
    // false when the resolver fails for want of network.
    QCoro::Task<bool> isOnline();

    // Tests: the resolver to use (nullptr: the system's).
    void setResolverForTesting(std::shared_ptr<HostResolver> resolver);

    // The one thread that long lists of products are turned into maps (and search copies)
    // on, off the UI thread. One thread, so the memory a list leaves is used again by the
    // next rather than kept aside by a pool thread that may not run again.
    static QThreadPool &listWorker();

    static Json categoryToApiFormat(const Category &c);
    // Throws when the stored variants text is not valid JSON.
    static Json _productToApiFormat(const Product &p);

private:
    OfflineService() = default;
    void _backgroundSync();

    std::shared_ptr<HostResolver> _resolver;
    ReadSeries m_pageReads;
};

} // namespace mirevo
