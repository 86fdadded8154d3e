#include "core/services/offline_service.h"

#include "core/constants/build_config.h"
#include "core/database/database_provider.h"
#include "core/services/product_service.h"
#include "core/services/sync_service.h"
#include "core/utils/log.h"

#include <QFuture>
#include <QFutureInterface>
#include <QHash>
#include <QHostInfo>
#include <QThreadPool>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <stdexcept>

namespace mirevo {

namespace {

Json textOrNull(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); }
Json numberOrNull(const std::optional<double> &v) { return v ? Json(*v) : Json(nullptr); }
Json intOrNull(const std::optional<std::int64_t> &v) { return v ? Json(*v) : Json(nullptr); }

// A stored variants text as JSON. Read once per text and kept: a till's typed search reads
// the same rows keystroke after keystroke, and a catalogue repeats a few variant lists
// (sizes, volumes) over thousands of products. Bounded, so a catalogue of distinct lists
// cannot grow it without end; a text that does not parse is not kept.
const Json &parsedVariants(const QString &text)
{
    static constexpr int kKept = 4096;
    thread_local QHash<QString, Json> kept;
    if (const auto it = kept.constFind(text); it != kept.constEnd())
        return *it;
    auto variants = parseJson(text);
    // A broken or absurdly nested text fails the read, as any unreadable row does.
    if (!variants)
        throw std::runtime_error("the stored variants of a product are not readable JSON");
    if (kept.size() >= kKept)
        kept.clear();
    return *kept.insert(text, std::move(*variants));
}

enum class Read { categories, byCategory, search };

const char *keyOf(Read r) { return r == Read::categories ? "categories" : "products"; }

QString offlineText(Read r)
{
    return r == Read::search ? QStringLiteral("No internet connection and no local data found")
                             : QStringLiteral("No internet connection and no local data available");
}

QString failurePrefix(Read r)
{
    switch (r) {
    case Read::categories:
        return QStringLiteral("Error loading categories: ");
    case Read::byCategory:
        return QStringLiteral("Error loading products: ");
    case Read::search:
        break;
    }
    return QStringLiteral("Error searching products: ");
}

Json wrapped(Read r, Json list)
{
    Json inner = Json::object();
    inner[keyOf(r)] = std::move(list);
    Json out = Json::object();
    out["data"] = std::move(inner);
    return out;
}

ApiResponse localAnswer(Read r, Json list)
{
    ApiResponse out;
    out.success = true;
    out.data = wrapped(r, std::move(list));
    return out;
}

ApiResponse failure(std::optional<QString> message, std::optional<Json> data)
{
    ApiResponse out;
    out.success = false;
    out.message = std::move(message);
    out.data = std::move(data);
    return out;
}

template <typename Row>
Json formatted(const std::vector<Row> &rows)
{
    Json list = Json::array();
    for (const auto &r : rows) {
        if constexpr (std::is_same_v<Row, Category>)
            list.push_back(OfflineService::categoryToApiFormat(r));
        else
            list.push_back(OfflineService::_productToApiFormat(r));
    }
    return list;
}

// A long list of rows becomes maps on a worker thread (and is freed there): the till keeps
// drawing while a large category is read. The maps come back whole, not copied.
constexpr size_t kFormatAsideRows = 1000;

// The worker's answer: the maps, or what stopped them. The thread pool would hand a thrown
// exception back as a bare "std::exception", so the cause travels as itself.
struct AsideOutcome
{
    std::shared_ptr<Json> list;
    std::exception_ptr failure;
};

template <typename Row>
QCoro::Task<Json> formattedAside(std::vector<Row> rows)
{
    if (rows.size() < kFormatAsideRows)
        co_return formatted(rows);
    QFuture<AsideOutcome> work = QtConcurrent::run(&OfflineService::listWorker(), [rows = std::move(rows)]() mutable {
        AsideOutcome out;
        try {
            out.list = std::make_shared<Json>(formatted(rows));
        } catch (...) {
            out.failure = std::current_exception();
        }
        rows = {};
        return out;
    });
    const AsideOutcome out = co_await work;
    if (out.failure)
        std::rethrow_exception(out.failure);
    co_return std::move(*out.list);
}

using LocalRead = std::function<QCoro::Task<Json>()>;
using RemoteRead = std::function<QCoro::Task<ApiResponse>()>;

QCoro::Task<void> quietQuickSync()
{
    try {
        auto task = SyncService::instance().quickSync();
        co_await std::move(task);
    } catch (...) {
        logCaught(lcDatabase, "background catalogue sync failed");
    }
}

} // namespace

// ---- connectivity -----------------------------------------------------------------------

QCoro::Task<QList<QHostAddress>> SystemHostResolver::resolve(QString host)
{
    struct State
    {
        QHostInfo info;
    };
    auto state = std::make_shared<State>();
    QFutureInterface<void> promise;
    promise.reportStarted();
    QFuture<void> done = promise.future();
    QHostInfo::lookupHost(host, [state, promise](const QHostInfo &info) mutable {
        state->info = info;
        promise.reportFinished();
    });
    co_await done;
    if (state->info.error() != QHostInfo::NoError)
        throw HostResolver::SocketFailure(state->info.errorString().toStdString());
    co_return state->info.addresses();
}

OfflineService &OfflineService::instance()
{
    static OfflineService s;
    return s;
}

void OfflineService::setResolverForTesting(std::shared_ptr<HostResolver> resolver) { _resolver = std::move(resolver); }

QCoro::Task<bool> OfflineService::isOnline()
{
    if (!_resolver)
        _resolver = std::make_shared<SystemHostResolver>();
    auto resolver = _resolver; // kept alive across the wait
    QList<QHostAddress> addresses;
    try {
        auto task = resolver->resolve(config::onlineCheckHost());
        addresses = co_await std::move(task);
    } catch (const HostResolver::SocketFailure &) {
        // No name lookup means no connection: that is the answer.
        co_return false;
    }
    co_return !addresses.isEmpty() && !addresses.first().isNull();
}

void OfflineService::_backgroundSync()
{
    // Not awaited: the task finishes on its own and its outcome is of no interest here.
    auto detached = quietQuickSync(); // finishes on its own after this handle goes
}

// ---- JSON shapes ------------------------------------------------------------------------

Json OfflineService::categoryToApiFormat(const Category &c)
{
    Json j = Json::object();
    j["id"] = c.id;
    j["name"] = c.name.toStdString();
    j["description"] = textOrNull(c.description);
    j["products_count"] = c.productsCount;
    j["image_url"] = textOrNull(c.imageUrl);
    j["is_active"] = c.isActive;
    return j;
}

QThreadPool &OfflineService::listWorker()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives as long as the process: work may still be queued at exit
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

Json OfflineService::_productToApiFormat(const Product &p)
{
    Json j = Json::object();
    j["id"] = p.id;
    j["name"] = p.name.toStdString();
    j["description"] = textOrNull(p.description);
    j["sku"] = textOrNull(p.sku);
    j["barcode"] = textOrNull(p.barcode);
    j["type"] = p.type.toStdString();
    j["duration_minutes"] = intOrNull(p.durationMinutes);
    if (p.variants) {
        j["variants"] = parsedVariants(*p.variants);
    } else {
        j["variants"] = nullptr;
    }
    j["price"] = p.price;
    j["currency"] = p.currency.toStdString();
    j["category_id"] = intOrNull(p.categoryId);
    j["image_url"] = textOrNull(p.imageUrl);
    j["image"] = j["image_url"];
    j["is_active"] = p.isActive;
    j["regular_price"] = numberOrNull(p.regularPrice);
    j["discounted_price"] = numberOrNull(p.discountedPrice);
    j["discount_percentage"] = p.discountPercentage;
    return j;
}

// ---- the reads --------------------------------------------------------------------------

namespace {

QCoro::Task<ApiResponse> localFirst(OfflineService *service, Read kind, LocalRead local, RemoteRead remote, void (*startSync)(OfflineService *))
{
    QString error;
    try {
        auto first = local();
        Json rows = co_await std::move(first);
        if (!rows.empty())
            co_return localAnswer(kind, std::move(rows));
        auto test = service->isOnline();
        const bool online = co_await std::move(test);
        if (online) {
            auto call = remote();
            ApiResponse r = co_await std::move(call);
            if (r.success) {
                startSync(service);
                if (!r.data || !r.data->is_object())
                    throw std::runtime_error("The backend's answer is not a JSON object");
                ApiResponse out;
                out.success = r.success;
                out.data = std::move(r.data);
                out.message = std::move(r.message);
                co_return out;
            }
            // The store may have been filled meanwhile (a sync running alongside).
            auto again = local();
            rows = co_await std::move(again);
            if (!rows.empty())
                co_return localAnswer(kind, std::move(rows));
            co_return failure(std::move(r.message), std::move(r.data));
        }
        switch (kind) {
        case Read::categories: {
            Json data = Json::object();
            data["data"] = Json::array();
            co_return failure(offlineText(kind), std::move(data));
        }
        case Read::byCategory:
            co_return failure(offlineText(kind), wrapped(kind, Json::array()));
        case Read::search: {
            auto again = local();
            rows = co_await std::move(again);
            if (!rows.empty())
                co_return localAnswer(kind, std::move(rows));
            co_return failure(offlineText(kind), wrapped(kind, Json::array()));
        }
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    co_return failure(failurePrefix(kind) + error, wrapped(kind, Json::array()));
}

void startBackgroundSync(OfflineService *) { auto detached = quietQuickSync(); }

} // namespace

QCoro::Task<ApiResponse> OfflineService::getCategories()
{
    LocalRead local = []() -> QCoro::Task<Json> {
        auto task = DatabaseProvider::instance().categoriesDao().getAllCategories();
        const auto rows = co_await std::move(task);
        co_return formatted(rows);
    };
    RemoteRead remote = []() { return ProductService::getCategories(); };
    auto task = localFirst(this, Read::categories, std::move(local), std::move(remote), startBackgroundSync);
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> OfflineService::getProductsByCategory(std::int64_t categoryId)
{
    LocalRead local = [categoryId]() -> QCoro::Task<Json> {
        auto task = DatabaseProvider::instance().productsDao().getProductsByCategory(categoryId);
        auto rows = co_await std::move(task);
        auto maps = formattedAside(std::move(rows));
        co_return co_await std::move(maps);
    };
    RemoteRead remote = [categoryId]() { return ProductService::getProductsByCategory(categoryId); };
    auto task = localFirst(this, Read::byCategory, std::move(local), std::move(remote), startBackgroundSync);
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> OfflineService::searchProducts(QString query)
{
    LocalRead local = [query]() -> QCoro::Task<Json> {
        auto &dao = DatabaseProvider::instance().productsDao();
        auto task = query.isEmpty() ? dao.getAllProducts() : dao.searchProducts(query);
        auto rows = co_await std::move(task);
        auto maps = formattedAside(std::move(rows));
        co_return co_await std::move(maps);
    };
    RemoteRead remote = [query]() { return ProductService::searchProducts(query); };
    auto task = localFirst(this, Read::search, std::move(local), std::move(remote), startBackgroundSync);
    co_return co_await std::move(task);
}

QCoro::Task<OfflineService::ProductsPage> OfflineService::localProductsPage(QString query, std::optional<CatalogueKey> after,
                                                                            int limit)
{
    const ReadSeries::Ticket ticket = after ? m_pageReads.current() : m_pageReads.fresh();
    auto task = DatabaseProvider::instance().productsDao().cataloguePage(std::move(query), std::move(after), limit,
                                                                         ProductsDao::kScanLimit, ProductsDao::kFewHits,
                                                                         ProductsDao::kManyHits, ticket);
    const CataloguePage page = co_await std::move(task);
    ProductsPage out;
    out.rows = formatted(page.rows);
    out.next = page.next;
    co_return out;
}

QCoro::Task<ApiResponse> OfflineService::productsByBarcode(QString code)
{
    // By the barcode index first. Without an exact hit, the answer is the one a search for
    // the code gave: the local store's when any of its products holds the code (none of
    // them is that barcode, then), else the backend's search when online.
    auto &dao = DatabaseProvider::instance().productsDao();
    try {
        auto exact = dao.productsByBarcode(code);
        const auto rows = co_await std::move(exact);
        if (!rows.empty())
            co_return localAnswer(Read::search, formatted(rows));
        // While the catalogue is pulled, the store holds only part of it, and its search would
        // wait for the pull's writes on the worker: the backend's search is asked at once (with
        // the client's time limits), so a product the shop sells is not taken for a card.
        if (!SyncService::instance().pullsCatalogue()) {
            auto held = dao.searchFindsAny(code);
            if (co_await std::move(held))
                co_return localAnswer(Read::search, Json::array());
        }
    } catch (...) {
        logCaught(lcDatabase, "looking up a barcode in the local catalogue failed");
    }
    LocalRead local = [code]() -> QCoro::Task<Json> {
        auto task = DatabaseProvider::instance().productsDao().productsByBarcode(code);
        const auto rows = co_await std::move(task);
        co_return formatted(rows);
    };
    RemoteRead remote = [code]() { return ProductService::searchProducts(code); };
    auto task = localFirst(this, Read::search, std::move(local), std::move(remote), startBackgroundSync);
    co_return co_await std::move(task);
}

} // namespace mirevo
