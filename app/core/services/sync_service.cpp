#include "core/services/sync_service.h"

#include "core/database/daos.h"
#include "core/database/database_error.h"
#include "core/database/database_provider.h"
#include "core/database/records.h"
#include "core/services/body_stream.h"
#include "core/services/product_service.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QFuture>
#include <QFutureInterface>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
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

// What a product read from the answer takes in memory, roughly: the batches are bounded
// by it as well as by their count, so a catalogue of long texts holds no more.
qint64 footprint(const ParsedProduct &p)
{
    const auto text = [](const auto &v) -> qint64 {
        if constexpr (std::is_same_v<std::decay_t<decltype(v.value())>, QString>)
            return v.present() ? v.value().size() * 2 : 0;
        else
            return v.present() && v.value() ? v.value()->size() * 2 : 0;
    };
    const auto &r = p.record;
    return qint64(sizeof(ParsedProduct)) + text(r.name) + text(r.description) + text(r.sku) + text(r.barcode)
        + text(r.type) + text(r.variants) + text(r.currency) + text(r.imageUrl)
        + (p.links ? qint64(p.links->size() * 8) : 0);
}

// Batches of products read on the parser's thread, handed to the UI loop, which writes each
// one as a job of its own on the database worker. At most a few wait: the parser then waits
// for room, and the network for the parser.
class BatchQueue
{
public:
    using Batch = std::vector<ParsedProduct>;
    static constexpr size_t kDepth = 2;

    // Parser's side. False once the loop stopped taking batches.
    bool push(Batch &&batch)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_waiting.size() < kDepth || m_closed; });
        if (m_closed)
            return false;
        m_waiting.push_back(std::move(batch));
        wake();
        return true;
    }
    // The parser ended; with its failure when it did not read the answer to its end.
    void finish(std::exception_ptr failure)
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_failure = failure;
        wake();
    }

    // Loop's side. Finished once a batch waits or the parser ended.
    QFuture<void> ready()
    {
        std::lock_guard lock(m_mutex);
        QFutureInterface<void> signal;
        signal.reportStarted();
        if (!m_waiting.empty() || m_finished)
            signal.reportFinished();
        else
            m_wake = signal;
        return signal.future();
    }
    // After ready(): the next batch; none at the end; the parser's failure rethrown.
    std::optional<Batch> take()
    {
        std::lock_guard lock(m_mutex);
        if (!m_waiting.empty()) {
            Batch batch = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_room.notify_one();
            return batch;
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        return std::nullopt;
    }
    // The loop takes no more: a parser waiting for room ends.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_waiting.clear();
        m_room.notify_all();
    }

private:
    void wake()
    {
        if (m_wake) {
            m_wake->reportFinished();
            m_wake.reset();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<Batch> m_waiting;
    std::optional<QFutureInterface<void>> m_wake;
    bool m_finished = false;
    bool m_closed = false;
    std::exception_ptr m_failure;
};

constexpr const char *kDatabaseClosed = "the database closed during the sync";

// One products pull as it runs: the body, the parser's thread reading it into batches, and
// what the parser met that cost single products their update.
struct ProductPull
{
    ProductPull(std::shared_ptr<BodyStream> b, QDateTime at, size_t products, qint64 bytes)
        : body(std::move(b))
        , now(std::move(at))
        , batchProducts(products)
        , batchBytes(bytes)
    {}
    ~ProductPull() { end(); }
    ProductPull(const ProductPull &) = delete;
    ProductPull &operator=(const ProductPull &) = delete;

    void start()
    {
        parser = std::thread([this] { read(); });
    }
    // Ends the parser, wherever it waits (for bytes or for room), and waits for its thread.
    void end()
    {
        body->stop(); // after the body's end there is nothing to stop
        queue.close();
        if (parser.joinable())
            parser.join();
    }

    const std::shared_ptr<BodyStream> body;
    const QDateTime now;
    const size_t batchProducts;
    const qint64 batchBytes;
    BatchQueue queue;
    bool closed = false; // the database closed under the pull (UI loop)
    // The parser's, read after end().
    std::optional<QString> firstSkipped;
    int skipped = 0;

private:
    void skip(const Json &entry, const char *why)
    {
        if (skipped++ > 0)
            return;
        std::optional<std::int64_t> id;
        if (entry.is_object())
            if (const auto it = entry.find("id"); it != entry.end())
                id = jsonInt(*it);
        firstSkipped = id ? QStringLiteral("Product %1 was not written: %2").arg(*id).arg(QString::fromUtf8(why))
                          : QStringLiteral("A product was not written: %1").arg(QString::fromUtf8(why));
    }

    // On the parser's thread. A product whose values cannot be read is left out and told at
    // the end; an answer that cannot be read on ends the read.
    void read()
    {
        std::exception_ptr failure;
        try {
            BatchQueue::Batch batch;
            qint64 bytes = 0;
            const auto hand = [&] {
                if (!queue.push(std::move(batch)))
                    throw std::runtime_error("the writes stopped"); // theirs is the failure told
                batch = {};
                bytes = 0;
            };
            BodyStreamReader in(*body);
            const Json rest = streamProducts(in, [&](const Json &entry) {
                try {
                    batch.push_back(ParsedProduct{SyncService::productFromJson(entry, now), linksOf(entry)});
                } catch (const std::bad_alloc &) {
                    throw;
                } catch (const std::exception &e) {
                    skip(entry, e.what());
                    return;
                }
                bytes += footprint(batch.back());
                if (batch.size() >= batchProducts || bytes >= batchBytes)
                    hand();
            });
            if (!rest.is_object())
                bad("the answer is not an object");
            // Entries that are not objects stayed in the list: each is a product left out.
            for (const Json &entry : listAt(objectAt(rest, "data"), "products"))
                skip(entry, "an entry of the list is not an object");
            if (!batch.empty())
                hand();
        } catch (...) {
            failure = std::current_exception();
        }
        queue.finish(failure);
    }

    std::thread parser;
};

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
    m_pullBatchProducts = kPullBatchProducts;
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
                         // An empty or null answer is an empty catalogue, as a missing one is.
                         const Json body = response.data && !response.data->is_null() ? *response.data : Json::object();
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
    auto write = [answer, batchProducts = m_pullBatchProducts](const ApiResponse &) -> QCoro::Task<std::int64_t> {
        // The body is parsed on a helper thread as it arrives and handed over in small
        // batches, each written as one job on the database worker, several batches to a
        // transaction (ProductPullWrites): the worker never waits for the network, the
        // till's reads wait for one batch at most, and the commits stay few. A product whose
        // values cannot be read, or whose links the table refuses, costs only its own
        // update: the others are written, and the pull then fails with that cause. An answer
        // that breaks off keeps the batches written before; the next sync brings the rest.
        // A failed write, or a damaged file rebuilt meanwhile, undoes what was written since
        // the last commit; the sync that follows a rebuild brings it all.
        // In UTC: a local time goes through the time zone files each time it is turned into
        // seconds, once for every product.
        constexpr qint64 kBatchBytes = 512 * 1024;
        auto pull = std::make_shared<ProductPull>(answer->body, Clock::instance().now().toUTC(), size_t(batchProducts),
                                                  kBatchBytes);
        auto linkFailure = std::make_shared<std::optional<QString>>();
        std::exception_ptr failure;
        bool writeFailed = false;
        std::int64_t count = 0;
        const auto writes = DatabaseProvider::instance().productsDao().pullWrites();
        try {
            // A database closed meanwhile gets no more of the answer, and neither does the
            // one opened after it.
            const auto closing = DatabaseProvider::instance().database().connection().onClosing([pull] {
                pull->closed = true;
                pull->body->stop(kDatabaseClosed);
            });
            pull->start();
            for (;;) {
                auto ready = pull->queue.ready();
                // Waiting for the answer, the pull holds no transaction open: the scans,
                // which read the last commit, then see every product written so far.
                if (!ready.isFinished() && writes->uncommitted() > 0) {
                    auto committing = writes->commit();
                    co_await std::move(committing);
                }
                co_await std::move(ready);
                if (pull->closed)
                    throw BodyBrokenError(kDatabaseClosed);
                auto batch = pull->queue.take();
                if (!batch)
                    break;
                auto products = std::make_shared<const BatchQueue::Batch>(std::move(*batch));
                auto produce = [products, linkFailure](ProductPullWriter &writer) {
                    for (const auto &product : *products) {
                        writer.upsert(product.record);
                        if (product.links)
                            writer.setLinks(product.record.id.value(), *product.links);
                    }
                    writer.finish();
                    if (!*linkFailure)
                        *linkFailure = writer.linkFailure();
                    return std::int64_t(products->size());
                };
                writeFailed = true;
                auto writing = writes->write(std::move(produce));
                count += co_await std::move(writing);
                if (writes->commitDue(std::int64_t(batchProducts) * kPullBatchesPerCommit)) {
                    auto committing = writes->commit();
                    co_await std::move(committing);
                }
                writeFailed = false;
            }
        } catch (...) {
            // A store closed meanwhile is the cause, whichever step of the pull met it first.
            failure = pull->closed ? std::make_exception_ptr(BodyBrokenError(kDatabaseClosed)) : std::current_exception();
        }
        // What was written stays, unless the writes themselves failed (and were undone).
        if (!writeFailed && !pull->closed) {
            try {
                auto committing = writes->commit(true);
                co_await std::move(committing);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        // A write that failed before the whole answer was read ends the request.
        pull->end();
        auto ending = answer->ended();
        const ApiResponse end = co_await std::move(ending);
        // The answer's own failure (it broke off, timed out, grew past its limit) is the one
        // told, as when it was read whole before it was parsed; a request that ended
        // because the writes stopped it is no failure of its own.
        if (!end.success && !answer->body->stoppedByReader())
            throw ApiFailure(("API Error: " + end.message.value_or(QString())).toStdString());
        if (failure)
            std::rethrow_exception(failure);
        if (pull->firstSkipped) {
            QString text = *pull->firstSkipped;
            if (pull->skipped > 1)
                text += QStringLiteral(" (%1 products were not written)").arg(pull->skipped);
            bad(text.toStdString());
        }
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
