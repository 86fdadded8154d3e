#include "core/services/sync_service.h"

#include "core/database/daos.h"
#include "core/database/database_error.h"
#include "core/database/database_provider.h"
#include "core/database/records.h"
#include "core/services/body_stream.h"
#include "core/services/product_service.h"
#include "core/utils/batch_pipe.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>

#include <array>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mirevo {

namespace {

[[noreturn]] void bad(const std::string &what) { throw std::runtime_error(what); }

// The parsed product list of a full sync takes hundreds of MiB, and glibc keeps the freed
// pages in the process unless asked to give them back.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

QString utf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A text as it is, an integer as its digits (numeric barcodes); anything else as its JSON text.
std::optional<QString> textForm(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return utf8(it->get_ref<const std::string &>());
    return utf8(it->dump());
}

std::optional<double> number(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        bad(std::string("\"") + key + "\" is not a number");
    const double d = it->get<double>();
    // A number too large for a double arrives as infinity: as unreadable as a wrong kind.
    if (!std::isfinite(d))
        bad(std::string("\"") + key + "\" is out of range");
    return d;
}

// A number with its fraction dropped; one outside the 64-bit range is unreadable.
std::optional<std::int64_t> wholeNumber(const Json &o, const char *key)
{
    const auto d = number(o, key);
    if (!d)
        return std::nullopt;
    if (const auto i = jsonInt(o.at(key)))
        return i;
    const auto whole = truncatedInt(*d);
    if (!whole)
        bad(std::string("\"") + key + "\" is out of range");
    return whole;
}

std::optional<std::int64_t> integer(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        bad(std::string("\"") + key + "\" is not an integer");
    // An unsigned value above the signed range would wrap to a negative id.
    const auto value = jsonInt(*it);
    if (!value)
        bad(std::string("\"") + key + "\" is out of range");
    return value;
}

std::int64_t requiredId(const Json &o)
{
    const auto id = integer(o, "id");
    if (!id)
        bad("\"id\" is missing");
    return *id;
}

bool activeFlag(const Json &o)
{
    const auto it = o.find("is_active");
    if (it == o.end() || it->is_null())
        return true;
    if (!it->is_boolean())
        bad("\"is_active\" is not a boolean");
    return it->get<bool>();
}

// The entry under key as a list; missing or null count as empty, another kind fails.
const Json &listAt(const Json &o, const char *key)
{
    static const Json empty = Json::array();
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return empty;
    if (!it->is_array())
        bad(std::string("\"") + key + "\" is not a list");
    return *it;
}

const Json &objectAt(const Json &o, const char *key)
{
    static const Json empty = Json::object();
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return empty;
    if (!it->is_object())
        bad(std::string("\"") + key + "\" is not an object");
    return *it;
}

const Json &asObject(const Json &entry)
{
    if (!entry.is_object())
        bad("an entry of the list is not an object");
    return entry;
}

// The ids of a product's "categories" entries that are objects with an integer "id"; none
// when the product lists no categories, so that it keeps the links it has.
std::optional<std::vector<std::int64_t>> linksOf(const Json &product)
{
    const auto categories = product.find("categories");
    if (categories == product.end() || !categories->is_array() || categories->empty())
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const Json &c : *categories) {
        if (!c.is_object())
            continue;
        if (const auto id = c.find("id"); id != c.end()) {
            if (const auto value = jsonInt(*id))
                ids.push_back(*value);
        }
    }
    return ids;
}

struct ParsedProduct
{
    ProductsCompanion record;
    std::optional<std::vector<std::int64_t>> links;
};

// Reads the products of a {"data": {"products": [...]}} body one at a time, as the body
// arrives: each product object goes to onProduct as soon as it is complete and is dropped
// right after, so neither the answer nor the list is ever held whole (a 100,000-product
// answer took hundreds of MiB as one tree). Answers the rest of the body, its product list
// emptied of the objects handed out; the caller checks it as it would the whole answer
// (any entry left there is not an object).
Json streamProducts(std::istream &body, const std::function<void(const Json &)> &onProduct)
{
    enum class Kind : char { other, object, array };
    std::array<Kind, 3> kinds{};         // what was opened at depth 0 (the body), 1 and 2
    std::array<std::string, 3> keys{};   // the last key read at depth 1 (the body's) and 2
    const auto inList = [&] {
        return kinds[0] == Kind::object && keys[1] == "data" && kinds[1] == Kind::object && keys[2] == "products"
               && kinds[2] == Kind::array;
    };
    const Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            if (depth >= kMaxJsonDepth)
                bad("the answer nests too deep");
            if (depth < 3) {
                kinds[size_t(depth)] = event == Json::parse_event_t::object_start ? Kind::object : Kind::array;
                for (size_t d = size_t(depth) + 1; d < keys.size(); ++d)
                    keys[d].clear();
            }
            return true;
        case Json::parse_event_t::key:
            if (depth < 3 && parsed.is_string())
                keys[size_t(depth)] = parsed.get_ref<const std::string &>();
            return true;
        case Json::parse_event_t::object_end:
            if (depth == 3 && inList()) {
                onProduct(parsed);
                return false; // dropped from the list
            }
            return true;
        default:
            return true;
        }
    };
    return Json::parse(body, callback);
}

QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

struct ApiFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

bool isDiskFull(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const DatabaseError &x) {
        return x.diskFull();
    } catch (...) {
    }
    return false;
}

// Set by a pull whose writes met a full disk: the pull itself only answers false.
bool &diskFullMet()
{
    static bool met = false;
    return met;
}

// The frame of one pull: fetch, write, and one row in the sync log either way. `write`
// answers how many entries the answer held; anything it throws fails the pull.
template <typename Response>
QCoro::Task<bool> pull(QString entity, std::function<QCoro::Task<Response>()> fetch,
                       std::function<QCoro::Task<std::int64_t>(const Response &)> write)
{
    // The database is looked up at each step: it may be replaced while the answer is read.
    const auto db = [] () -> AppDatabase & { return DatabaseProvider::instance().database(); };
    std::exception_ptr failure;
    try {
        auto request = fetch();
        const Response response = co_await std::move(request);
        if (!response.success)
            throw ApiFailure(("API Error: " + response.message.value_or(QString())).toStdString());
        auto writing = write(response);
        const std::int64_t count = co_await std::move(writing);
        auto record = db().syncDao().recordSuccessfulSync(entity, count);
        co_await std::move(record);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isDiskFull(failure))
        diskFullMet() = true;
    // A failure of this record itself reaches syncAll.
    auto record = db().syncDao().recordFailedSync(entity, errorText(failure));
    co_await std::move(record);
    co_return false;
}

} // namespace

SyncService &SyncService::instance()
{
    static SyncService *s = [] {
        auto *service = new SyncService; // lives for the whole run
        DatabaseProvider::setRebuiltHandler([service] { service->refillAfterRebuild(); });
        return service;
    }();
    return *s;
}

void SyncService::refillAfterRebuild()
{
    if (_status == SyncStatus::syncing) {
        _refillPending = true;
        return;
    }
    auto task = syncAll();
    Q_UNUSED(task); // runs on its own; its outcome is the status
}

void SyncService::resetForTesting()
{
    _status = SyncStatus::idle;
    _lastSyncTime.reset();
    _refillPending = false;
    _diskFull = false;
}

void SyncService::setStatus(SyncStatus s)
{
    _status = s;
    emit statusChanged(s);
    if (s != SyncStatus::syncing && _refillPending) {
        _refillPending = false;
        refillAfterRebuild();
    }
}

CategoriesCompanion SyncService::categoryFromJson(const Json &j, const QDateTime &now)
{
    auto c = CategoriesCompanion::insert(textForm(j, "name").value_or(QStringLiteral("Unknown")));
    c.id = requiredId(j);
    c.description = textForm(j, "description");
    c.productsCount = integer(j, "products_count").value_or(0);
    c.imageUrl = textForm(j, "image_url");
    c.isActive = activeFlag(j);
    c.lastSyncedAt = std::optional<QDateTime>(now);
    return c;
}

ProductsCompanion SyncService::productFromJson(const Json &j, const QDateTime &now)
{
    auto p = ProductsCompanion::insert(textForm(j, "name").value_or(QStringLiteral("Unknown Product")),
                                       number(j, "price").value_or(0.0));
    p.id = requiredId(j);
    p.description = textForm(j, "description");
    p.sku = textForm(j, "sku");
    p.barcode = textForm(j, "barcode");
    p.type = textForm(j, "type").value_or(QStringLiteral("product"));
    p.durationMinutes = wholeNumber(j, "duration_minutes");
    const auto variants = j.find("variants");
    p.variants = variants != j.end() && variants->is_array() && !variants->empty() ? std::optional<QString>(utf8(variants->dump()))
                                                                                   : std::nullopt;
    p.regularPrice = number(j, "regular_price");
    p.discountedPrice = number(j, "discounted_price");
    p.discountPercentage = number(j, "discount_percentage").value_or(0.0);
    p.currency = textForm(j, "currency").value_or(QStringLiteral("EUR"));
    std::optional<std::int64_t> categoryId;
    const Json &categories = listAt(j, "categories");
    if (!categories.empty()) {
        const Json &first = categories.front();
        if (!first.is_object() && !first.is_null())
            bad("an entry of \"categories\" is not an object");
        if (first.is_object())
            categoryId = integer(first, "id");
    }
    if (!categoryId)
        categoryId = integer(j, "category_id");
    p.categoryId = categoryId;
    auto image = textForm(j, "image_url");
    p.imageUrl = image ? image : textForm(j, "image");
    p.isActive = activeFlag(j);
    p.lastSyncedAt = std::optional<QDateTime>(now);
    return p;
}

QCoro::Task<bool> SyncService::syncAll()
{
    auto task = run(true);
    co_return co_await std::move(task);
}

QCoro::Task<bool> SyncService::quickSync()
{
    auto task = run(false);
    co_return co_await std::move(task);
}

QCoro::Task<bool> SyncService::forceSync()
{
    while (_status == SyncStatus::syncing) {
        const bool joinsFull = m_runningFull;
        SyncStatus end = SyncStatus::syncing;
        // The end is read from the signal itself: a refill may start the next sync from
        // inside the same notification.
        while (end == SyncStatus::syncing)
            end = co_await qCoro(this, &SyncService::statusChanged);
        if (joinsFull)
            co_return end == SyncStatus::success;
    }
    auto task = run(true);
    co_return co_await std::move(task);
}

QCoro::Task<bool> SyncService::run(bool full)
{
    // Test and change before the first wait: a second sync started meanwhile answers false.
    if (_status == SyncStatus::syncing)
        co_return false;
    m_runningFull = full;
    setStatus(SyncStatus::syncing);
    diskFullMet() = false;
    try {
        if (full) {
            auto categories = _pullCategories();
            if (!co_await std::move(categories))
                throw std::runtime_error("Categories sync failed");
            auto products = _pullProducts();
            if (!co_await std::move(products))
                throw std::runtime_error("Products sync failed");
        }
        auto push = _pushPendingOrders();
        co_await std::move(push);
        if (full) {
            auto warm = prepareSearch();
            co_await std::move(warm);
            returnFreedMemory();
        }
        _lastSyncTime = Clock::instance().now();
        _diskFull = false;
        setStatus(SyncStatus::success);
        co_return true;
    } catch (...) {
        logCaught(lcDatabase, "catalogue sync failed");
        _diskFull = diskFullMet() || isDiskFull(std::current_exception());
        if (full)
            returnFreedMemory();
        setStatus(SyncStatus::error);
        co_return false;
    }
}

QCoro::Task<void> SyncService::prepareSearch()
{
    // Only saves the till's first search the work; a failure here is that search's to meet.
    try {
        auto task = DatabaseProvider::instance().database().productsDao().prepareSearch();
        co_await std::move(task);
    } catch (...) {
        logCaught(lcDatabase, "search warm-up failed");
    }
}

QCoro::Task<bool> SyncService::needsSync()
{
    if (!_lastSyncTime)
        co_return true;
    co_return _lastSyncTime->secsTo(Clock::instance().now()) >= 3600;
}

QCoro::Task<bool> SyncService::_pullCategories()
{
    auto task = pull<ApiResponse>(QStringLiteral("categories"), &ProductService::getCategories,
                     [](const ApiResponse &response) -> QCoro::Task<std::int64_t> {
                         const Json body = response.data.value_or(Json::object());
                         if (!body.is_object())
                             bad("the answer is not an object");
                         const Json &list = listAt(objectAt(body, "data"), "categories");
                         std::vector<CategoriesCompanion> records;
                         records.reserve(list.size());
                         const QDateTime now = Clock::instance().now();
                         for (const Json &entry : list)
                             records.push_back(categoryFromJson(asObject(entry), now));
                         if (!records.empty()) {
                             auto write = DatabaseProvider::instance().database().categoriesDao().insertOrReplaceCategories(
                                 std::move(records));
                             co_await std::move(write);
                         }
                         co_return std::int64_t(list.size());
                     });
    co_return co_await std::move(task);
}

QCoro::Task<bool> SyncService::_pullProducts()
{
    // The answer is parsed as it arrives: the request runs on while its body is written,
    // and only the status is awaited before the writes start (an answer refused by its
    // status is never read as products).
    struct Answer
    {
        std::shared_ptr<BodyStream> body = std::make_shared<BodyStream>();
        std::optional<QCoro::Task<ApiResponse>> request;
        std::optional<ApiResponse> result;

        // The request's result, once it has ended.
        QCoro::Task<ApiResponse> ended()
        {
            if (!result) {
                auto running = std::move(*request);
                request.reset();
                result = co_await std::move(running);
            }
            co_return *result;
        }
    };
    auto answer = std::make_shared<Answer>();
    auto fetch = [answer]() -> QCoro::Task<ApiResponse> {
        answer->request.emplace(ProductService::getAllProductsInto(answer->body));
        auto accepted = answer->body->accepted();
        if (co_await std::move(accepted))
            co_return ApiResponse::ok();
        auto end = answer->ended();
        co_return co_await std::move(end);
    };
    auto write = [answer](const ApiResponse &) -> QCoro::Task<std::int64_t> {
        // Written on the worker, product by product, in one unit: a wrong value, a failed
        // write or an answer that breaks off anywhere leaves the products and links as they
        // were. Only links the table refuses are one product's own: its old links stay,
        // every product is written, and the pull then fails with that cause. The body is
        // parsed and converted on a helper thread meanwhile, a few products ahead of the
        // writes, and only a few pieces of it wait in between.
        // In UTC: a local time goes through the time zone files each time it is turned into
        // seconds, once for every product.
        const QDateTime now = Clock::instance().now().toUTC();
        auto linkFailure = std::make_shared<std::optional<QString>>();
        auto ran = std::make_shared<bool>(false);
        std::shared_ptr<BodyStream> body = answer->body;
        auto produce = [body, now, linkFailure, ran](ProductPullWriter &writer) {
            // A damaged file is rebuilt and the job run again, but the answer was read once;
            // the sync that follows the rebuild brings the catalogue.
            if (std::exchange(*ran, true))
                bad("the products answer was already read when the database was rebuilt");
            std::int64_t count = 0;
            Json rest;
            try {
                BatchPipe<ParsedProduct>::run(
                    [&](const std::function<bool(ParsedProduct &&)> &put) {
                        BodyStreamReader in(*body);
                        rest = streamProducts(in, [&](const Json &entry) {
                            if (!put(ParsedProduct{productFromJson(entry, now), linksOf(entry)}))
                                throw std::runtime_error("the writes stopped"); // theirs is the failure told
                        });
                    },
                    [&](ParsedProduct &product) {
                        try {
                            writer.upsert(product.record);
                            if (product.links)
                                writer.setLinks(product.record.id.value(), *product.links);
                        } catch (...) {
                            body->stop(); // wakes the parser if it waits for the network
                            throw;
                        }
                        ++count;
                    });
            } catch (...) {
                body->stop();
                throw;
            }
            if (!rest.is_object())
                bad("the answer is not an object");
            if (!listAt(objectAt(rest, "data"), "products").empty())
                bad("an entry of the list is not an object");
            *linkFailure = writer.linkFailure();
            return count;
        };
        std::exception_ptr failure;
        std::int64_t count = 0;
        try {
            auto &db = DatabaseProvider::instance().database();
            // A database closed meanwhile must not wait for the rest of the answer.
            const auto closing = db.connection().onClosing([body] { body->stop("the database closed during the sync"); });
            auto writing = db.productsDao().writePull(std::move(produce));
            count = co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        // A write that failed before it read the whole answer ends the request.
        answer->body->stop();
        auto ending = answer->ended();
        const ApiResponse end = co_await std::move(ending);
        // The answer's own failure (it broke off, timed out, grew past its limit) is the one
        // told, as when it was read whole before it was parsed; a request that ended
        // because the writes stopped it is no failure of its own.
        if (!end.success && !answer->body->stoppedByReader())
            throw ApiFailure(("API Error: " + end.message.value_or(QString())).toStdString());
        if (failure)
            std::rethrow_exception(failure);
        if (*linkFailure)
            bad(linkFailure->value().toStdString());
        co_return count;
    };
    auto task = pull<ApiResponse>(QStringLiteral("products"), std::move(fetch), std::move(write));
    co_return co_await std::move(task);
}

QCoro::Task<bool> SyncService::_pushPendingOrders()
{
    // Nothing writes the queue yet and no backend call exists for it: the upload is a
    // stand-in that only moves rows through their states.
    try {
        auto &orders = DatabaseProvider::instance().ordersDao();
        auto read = orders.getPendingOrders();
        const auto rows = co_await std::move(read);
        if (rows.empty())
            co_return true;
        int failed = 0;
        for (const auto &row : rows) {
            std::exception_ptr failure;
            try {
                auto syncing = orders.markOrderSyncing(row.id);
                co_await std::move(syncing);
                if (_orderPauseMs > 0) {
                    auto pause = QCoro::sleepFor(std::chrono::milliseconds(_orderPauseMs));
                    co_await std::move(pause);
                }
                const QString serverId = QStringLiteral("ORDER_") + QString::number(Clock::instance().now().toMSecsSinceEpoch());
                auto synced = orders.markOrderSynced(row.id, serverId);
                co_await std::move(synced);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                ++failed;
                auto mark = orders.markOrderFailed(row.id, errorText(failure));
                co_await std::move(mark);
            }
        }
        auto cleanUp = orders.cleanUpOldOrders();
        co_await std::move(cleanUp);
        co_return failed == 0;
    } catch (...) {
        logCaught(lcDatabase, "pending orders could not be sent");
        co_return false;
    }
}

} // namespace mirevo
