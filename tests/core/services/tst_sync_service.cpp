#include "async_test.h"
#include "test_registry.h"
#include "catalogue_fixture.h"
#include "fake_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include "small_catalogue_disk.h"
#endif

using namespace mirevo;
using namespace mirevo::test;

namespace {

QCoro::Task<std::pair<bool, bool>> twoSyncs(bool secondIsQuick)
{
    auto first = SyncService::instance().syncAll();
    auto second = secondIsQuick ? SyncService::instance().quickSync() : SyncService::instance().syncAll();
    const bool b = co_await std::move(second);
    const bool a = co_await std::move(first);
    co_return std::pair{a, b};
}

Product productById(AppDatabase &db, std::int64_t id)
{
    for (const auto &p : mirevo::test::awaitTask(db.allProducts()))
        if (p.id == id)
            return p;
    return Product{};
}

std::vector<std::int64_t> linksOf(CatalogueFixture &f, std::int64_t productId)
{
    std::vector<std::int64_t> out;
    for (const auto &r : mirevo::test::awaitTask(f.db().connection().select(
             QStringLiteral("SELECT category_id FROM product_categories WHERE product_id = ? ORDER BY rowid"), {sql::value(productId)})))
        out.push_back(sql::toInt(r.value(QStringLiteral("category_id")), QStringLiteral("category_id")));
    return out;
}

// A sync already running when staff force one; answers (running's, forced's).
QCoro::Task<std::pair<bool, bool>> forcedDuring(QString running)
{
    auto &sync = SyncService::instance();
    std::optional<QCoro::Task<bool>> first;
    if (running == u"full")
        first.emplace(sync.syncAll());
    else if (running == u"quick")
        first.emplace(sync.quickSync());
    auto forced = sync.forceSync();
    const bool b = co_await std::move(forced);
    bool a = true;
    if (first)
        a = co_await std::move(*first);
    co_return std::pair{a, b};
}

QByteArray productsBody(const Json &list) { return toBytes(Json{{"data", {{"products", list}}}}); }

Json generatedProducts(int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(Json{{"id", i}, {"name", "Prekė " + std::to_string(i)}, {"price", 1.25},
                            {"barcode", std::to_string(4770000000000LL + i)}, {"categories", Json::array({Json{{"id", 1 + i % 3}}})}});
    return list;
}

// The store's indexes as their statements, by name: a first sync leaves the store with those
// of a new one.
QStringList indexesOf(CatalogueFixture &f)
{
    QStringList out;
    for (const auto &r : mirevo::test::awaitTask(f.db().connection().select(
             QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"))))
        out << sql::toText(r.value(QStringLiteral("sql")));
    return out;
}

QString lastFailure(CatalogueFixture &f)
{
    const auto rows = mirevo::test::awaitTask(f.db().connection().select(
        QStringLiteral("SELECT entity_table, error_message FROM sync_status WHERE is_success = 0 ORDER BY id DESC LIMIT 1")));
    if (rows.empty())
        return {};
    return sql::toText(rows[0].value(QStringLiteral("entity_table"))) + QStringLiteral(": ") + sql::toText(rows[0].value(QStringLiteral("error_message")));
}

// The stored catalogue renamed, then `extra` new products (ids from 5000), trickled to the
// till in pieces the test sends by hand (FakeBackend::trickle).
FakeReply stalledAnswer(Json list, int extra)
{
    for (Json &p : list)
        p["name"] = "Pakeista";
    for (int i = 0; i < extra; ++i)
        list.push_back(Json{{"id", 5000 + i}, {"name", "Nauja " + std::to_string(i)}, {"price", 2.0}});
    return FakeReply::trickle(FakeReply::text(200, productsBody(list), "application/json"), 256);
}

// Sends pieces of the trickled answer until `products` of its new products are in the
// store. Every look is itself a read that the database worker runs between two batches.
bool trickleUntilWritten(CatalogueFixture &f, int products)
{
    return QTest::qWaitFor([&] {
        f.backend.trickle();
        return f.count(QStringLiteral("products WHERE id >= 5000")) >= products;
    });
}

// Holds a job of the pull on the database worker at its start, the `held`th (from 1) that
// passes the gate, until released (or gone); the others pass. `set` installs the gate.
class PullJobHeld
{
public:
    PullJobHeld(std::function<void(std::function<void()>)> set, int held)
        : m_set(std::move(set))
    {
        m_open->held = held;
        m_set([open = m_open, held] {
            std::unique_lock lock(open->mutex);
            if (++open->passes != held)
                return;
            open->changed.notify_all();
            open->changed.wait(lock, [&] { return open->released; });
        });
    }
    ~PullJobHeld()
    {
        release();
        m_set({});
    }
    PullJobHeld(const PullJobHeld &) = delete;
    PullJobHeld &operator=(const PullJobHeld &) = delete;

    // True once the held job waits at the gate.
    bool reached()
    {
        return QTest::qWaitFor(
            [open = m_open] {
                std::lock_guard lock(open->mutex);
                return open->passes >= open->held;
            },
            30000);
    }
    // Jobs that passed the gate so far.
    int passes()
    {
        std::lock_guard lock(m_open->mutex);
        return m_open->passes;
    }
    void release()
    {
        {
            std::lock_guard lock(m_open->mutex);
            m_open->released = true;
        }
        m_open->changed.notify_all();
    }

private:
    struct Open
    {
        std::mutex mutex;
        std::condition_variable changed;
        int passes = 0;
        int held = 0;
        bool released = false;
    };
    std::function<void(std::function<void()>)> m_set;
    std::shared_ptr<Open> m_open = std::make_shared<Open>();
};

// The first build of an index a first sync left out, held at its start.
struct IndexBuildHeld : PullJobHeld
{
    IndexBuildHeld()
        : PullJobHeld(
            [](std::function<void()> gate) {
                ProductPullWrites::setIndexBuildGateForTesting(
                    gate ? std::function<void(const QString &)>([gate](const QString &) { gate(); }) : nullptr);
            },
            1)
    {}
};

// The `held`th batch a pull writes, held at its start.
struct WriteHeld : PullJobHeld
{
    explicit WriteHeld(int held)
        : PullJobHeld([](std::function<void()> gate) { ProductPullWrites::setWriteGateForTesting(std::move(gate)); },
                      held)
    {}
};

// SQLite's own page cache (2 000 KiB), which a pull's transactions grow and give back.
constexpr std::int64_t kSqliteDefaultCache = -2000;

// Products of a few words, codes and descriptions; every seventh inactive.
Json wordedProducts(int count)
{
    static const char *const words[] = {"Kava", "Arbata", "Sūris", "Duona", "Pienas", "Obuolys"};
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(Json{{"id", i}, {"name", std::string(words[(i * 5) % 6]) + " " + std::to_string(i)}, {"price", 1.25},
                            {"sku", "SK-" + std::to_string(i)}, {"barcode", std::to_string(4770000000000LL + i)},
                            {"description", i % 4 == 0 ? Json("su pienu") : Json()}, {"is_active", i % 7 != 0},
                            {"categories", Json::array({Json{{"id", 1 + i % 3}}})}});
    return list;
}

// The ids of every page of the till's search and of the coupon's product choice for the
// query, each read to its end a few rows at a time, as their screens read them.
std::pair<QList<std::int64_t>, QList<std::int64_t>> pagedIds(const QString &query)
{
    QList<std::int64_t> till;
    std::optional<CatalogueKey> after;
    for (int reads = 0; reads < 200; ++reads) {
        const auto page = mirevo::test::awaitTask(OfflineService::instance().localProductsPage(query, after, 4));
        for (const Json &row : page.rows)
            till << row["id"].get<std::int64_t>();
        after = page.next;
        if (!after)
            break;
    }
    QList<std::int64_t> choice;
    std::optional<std::int64_t> from;
    for (int reads = 0; reads < 200; ++reads) {
        const SelectionPage page = mirevo::test::awaitTask(
            DatabaseProvider::instance().productsDao().selectionPage(query, from, 4, ProductsDao::kSelectionScanLimit));
        for (const Product &p : page.rows)
            choice << p.id;
        from = page.next;
        if (!from)
            break;
    }
    return {till, choice};
}

} // namespace

class TestSyncService : public QObject
{
    Q_OBJECT
private slots:
    void fullSyncStoresTheCatalogue()
    {
        CatalogueFixture f;
        // Escaped, not raw: moc would take the "//" of a URL inside a raw string for a comment.
        f.catalogue()["products"] = Json::parse("[ {\"id\": 1, \"name\": \"Kava\", \"categories\": [{\"id\": 3}, {\"id\": 5}], \"price\": 2.5, \"barcode\": 4770001, \"variants\": [{\"id\": 1, \"label\": \"Mažas\"}], \"image\": \"https://x/k.png\", \"duration_minutes\": 30.7}, {\"id\": 2, \"categories\": [], \"category_id\": 7, \"variants\": []}, {\"id\": 3, \"name\": \"Be kategorijų\", \"categories\": [{\"id\": 9}, \"x\", {\"id\": \"bad\"}], \"price\": 1} ]");
        f.catalogue()["categories"] = Json::parse(R"([{"id": 3, "name": "Gėrimai"}, {"id": 5}])");
        QSignalSpy spy(&SyncService::instance(), &SyncService::statusChanged);
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().needsSync()));
        // An earlier link of product 2 must survive its empty "categories".
        mirevo::test::awaitTask(f.db().productCategoriesDao().setProductCategories(2, {4}));

        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(SyncService::instance().status(), SyncStatus::success);
        QVERIFY(SyncService::instance().lastSyncTime().has_value());
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().needsSync()));

        const Product kava = productById(f.db(), 1);
        QCOMPARE(kava.categoryId, std::optional<std::int64_t>(3));
        QCOMPARE(kava.barcode, std::optional<QString>(QStringLiteral("4770001"))); // digits of a number
        QCOMPARE(kava.imageUrl, std::optional<QString>(QStringLiteral("https://x/k.png")));
        QCOMPARE(kava.durationMinutes, std::optional<std::int64_t>(30));
        QVERIFY(Json::parse(kava.variants->toStdString())[0]["label"] == Json("Mažas"));
        QCOMPARE(linksOf(f, 1), (std::vector<std::int64_t>{3, 5}));

        const Product bare = productById(f.db(), 2);
        QCOMPARE(bare.name, QStringLiteral("Unknown Product"));
        QCOMPARE(bare.price, 0.0);
        QCOMPARE(bare.currency, QStringLiteral("EUR"));
        QCOMPARE(bare.type, QStringLiteral("product"));
        QCOMPARE(bare.categoryId, std::optional<std::int64_t>(7));
        QVERIFY(!bare.variants);
        QCOMPARE(linksOf(f, 2), (std::vector<std::int64_t>{4}));
        QCOMPARE(linksOf(f, 3), (std::vector<std::int64_t>{9})); // odd entries skipped

        const auto cats = mirevo::test::awaitTask(f.db().allCategories());
        QCOMPARE(cats.size(), size_t(2));
        QCOMPARE(cats[1].name, QStringLiteral("Unknown"));
        QCOMPARE(f.count(QStringLiteral("sync_status WHERE is_success = 1")), 2);
    }

    void secondSyncWhileOneRunsAnswersFalse_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::newRow("full then full") << false;
        QTest::newRow("full then quick") << true;
    }
    void secondSyncWhileOneRunsAnswersFalse()
    {
        QFETCH(bool, quick);
        CatalogueFixture f;
        QSignalSpy spy(&SyncService::instance(), &SyncService::statusChanged);
        const auto [first, second] = mirevo::test::awaitTask(twoSyncs(quick));
        QVERIFY(first);
        QVERIFY(!second);
        QCOMPARE(spy.count(), 2); // syncing, success: the refused one notified nobody
        QCOMPARE(f.productRequests(), 1);
    }

    // "Force sync" while a sync runs: it answers that sync's outcome instead of a refusal;
    // a queue push alone is followed by the full sync staff asked for.
    void forceSyncJoinsTheRunningSync_data()
    {
        QTest::addColumn<QString>("running"); // "none", "full", "quick"
        QTest::addColumn<bool>("productsFail");
        QTest::addColumn<bool>("outcome");
        QTest::addColumn<int>("productRequests");
        QTest::newRow("nothing running") << "none" << false << true << 1;
        QTest::newRow("a full sync running ends well") << "full" << false << true << 1;
        QTest::newRow("a full sync running fails") << "full" << true << false << 1;
        QTest::newRow("a queue push running") << "quick" << false << true << 1;
    }
    void forceSyncJoinsTheRunningSync()
    {
        QFETCH(QString, running);
        QFETCH(bool, productsFail);
        QFETCH(bool, outcome);
        QFETCH(int, productRequests);
        CatalogueFixture f;
        if (productsFail)
            f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products"), 500, Json{{"message", "Serverio klaida"}});
        const auto [first, forced] = mirevo::test::awaitTask(forcedDuring(running));
        QCOMPARE(forced, outcome);
        QCOMPARE(first, outcome);
        QCOMPARE(f.productRequests(), productRequests);
        QCOMPARE(SyncService::instance().status(), outcome ? SyncStatus::success : SyncStatus::error);
    }

#ifndef _WIN32
    // A real small disk under the catalogue: a sync whose writes find no room says that it
    // failed for a full disk (the till then names the disk, not the connection); a failure
    // of the backend does not.
    void fullDiskIsToldApart()
    {
        CatalogueFixture f;
        const SmallCatalogueDisk disk;
        if (!disk.mounted())
            QSKIP("a small filesystem cannot be mounted here (needs root and mount rights)");
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));

        f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products/categories"), 500, Json{{"message", "down"}});
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QVERIFY(!SyncService::instance().lastFailureWasDiskFull());
        // The categories answer again (removing the failing route would leave none), so that
        // it is the products' writes that meet the full disk.
        f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products/categories"), 200,
                         Json{{"data", {{"categories", f.catalogue()["categories"]}}}});

        QVERIFY(disk.fill()); // whatever room is left goes to a filler file
        Json products = Json::array();
        for (int i = 1; i <= 300; ++i)
            products.push_back(Json{{"id", i}, {"name", std::string(300, 'a' + i % 26)}, {"price", 1.5}});
        f.catalogue()["products"] = products;
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QVERIFY(SyncService::instance().lastFailureWasDiskFull());
    }
#endif

    void failedPullKeepsThePreviousCatalogue_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<int>("productRequests");
        QTest::newRow("categories request fails") << "categories" << 0;
        QTest::newRow("products request fails") << "products" << 1;
        // A number no double can hold makes the answer itself unreadable at that point; it
        // lies in the first batch, so nothing of it was written.
        QTest::newRow("price beyond a double") << "price" << 1;
    }
    void failedPullKeepsThePreviousCatalogue()
    {
        QFETCH(QString, broken);
        QFETCH(int, productRequests);
        CatalogueFixture f;
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        const auto before = SyncService::instance().lastSyncTime();
        const int stored = f.count(QStringLiteral("products"));
        QVERIFY(stored > 0);
        f.backend.clearRequests();

        Json &products = f.catalogue()["products"];
        const Json firstId = products[0]["id"];
        const QString oldName = productById(f.db(), firstId.get<std::int64_t>()).name;
        const auto oldLinks = linksOf(f, firstId.get<std::int64_t>());
        products[0]["name"] = "Pakeista";
        products[0]["categories"] = Json::parse(R"([{"id": 901}, {"id": 902}])");
        if (broken == u"categories")
            f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products/categories"), 500, Json{{"message", "Serverio klaida"}});
        if (broken == u"products")
            f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products"), 500, Json{{"message", "Serverio klaida"}});
        if (broken == u"price") { // a literal no double holds: sent as text, read as infinity
            Json list = products;
            list[1]["price"] = "PRICE";
            QByteArray body = toBytes(Json{{"data", {{"products", list}}}});
            body.replace("\"PRICE\"", "1e400");
            f.backend.on("GET", QStringLiteral("/*/partner-staff/products"),
                         [body](const RecordedRequest &) { return FakeReply::text(200, body, "application/json"); });
        }

        FakeClock clock; // the last sync time must not move
        clock.advanceMs(10000);
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(SyncService::instance().status(), SyncStatus::error);
        QCOMPARE(SyncService::instance().lastSyncTime(), before);
        QCOMPARE(f.productRequests(), productRequests);
        QCOMPARE(f.count(QStringLiteral("products")), stored);
        QCOMPARE(productById(f.db(), firstId.get<std::int64_t>()).name, oldName);
        QCOMPARE(linksOf(f, firstId.get<std::int64_t>()), oldLinks);
        QCOMPARE(f.count(QStringLiteral("product_categories WHERE category_id > 900")), 0);
        const auto failed = mirevo::test::awaitTask(f.db().connection().select(
            QStringLiteral("SELECT entity_table, error_message FROM sync_status WHERE is_success = 0")));
        QCOMPARE(failed.size(), size_t(1));
        const QString entity = sql::toText(failed[0].value(QStringLiteral("entity_table")));
        QCOMPARE(entity, broken == u"categories" ? QStringLiteral("categories") : QStringLiteral("products"));
        const QString message = sql::toText(failed[0].value(QStringLiteral("error_message")));
        if (broken == u"categories")
            QCOMPARE(message, QStringLiteral("API Error: Serverio klaida"));
        // Reads still answer from the earlier catalogue.
        const auto r = mirevo::test::awaitTask(OfflineService::instance().searchProducts(QString()));
        QVERIFY(r.success);
        QCOMPARE((*r.data)["data"]["products"].size(), size_t(stored));
    }

    // One product that cannot be written costs only its own update: every other product of
    // the pull, before and after it, is written, and the pull still counts as failed with
    // that product's reason. Links the table refuses (an id named twice) keep the product's
    // old links (its row is written); a value of the wrong kind, a number no integer or
    // double holds, or an entry that is no object leaves the product as it was.
    void badProductCostsOnlyItself_data()
    {
        QTest::addColumn<int>("extraProducts");
        QTest::addColumn<int>("badAt"); // index into the list; -1 is the last product
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message"); // what the recorded failure holds
        QTest::newRow("the last product's links are refused") << 0 << -1 << "links" << "named twice";
        QTest::newRow("an early product's links in a long list") << 20000 << 1 << "links" << "named twice";
        QTest::newRow("is_active is a number") << 0 << 1 << "is_active" << "\"is_active\" is not a boolean";
        QTest::newRow("categories is a text") << 0 << 1 << "categories-kind" << "\"categories\" is not a list";
        QTest::newRow("duration_minutes 1e300") << 0 << 1 << "duration" << "\"duration_minutes\" is out of range";
        QTest::newRow("id above the signed range") << 0 << 1 << "unsigned-id" << "A product was not written: \"id\" is out of range";
        QTest::newRow("an entry is not an object") << 0 << 1 << "entry" << "A product was not written: an entry of the list is not an object";
        // Many batches before it were written already, and many follow.
        QTest::newRow("a wrong value late in a long list") << 20000 << 15000 << "price-text" << "\"price\" is not a number";
    }
    void badProductCostsOnlyItself()
    {
        QFETCH(int, extraProducts);
        QFETCH(int, badAt);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        CatalogueFixture f;
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        const auto before = SyncService::instance().lastSyncTime();
        const int stored = f.count(QStringLiteral("products"));

        Json products = f.catalogue()["products"];
        for (int i = 0; i < extraProducts; ++i)
            products.push_back(Json{{"id", 100000 + i}, {"name", "Prekė " + std::to_string(i)}, {"price", 1.5}});
        const size_t bad = badAt < 0 ? products.size() - 1 : size_t(badAt);
        QVERIFY(bad > 0 && bad + 1 < products.size() + (fault == u"links" ? 1 : 0));
        const std::int64_t firstId = products[0]["id"].get<std::int64_t>();
        const std::int64_t badId = products[bad]["id"].get<std::int64_t>();
        const std::int64_t lastId = products.back()["id"].get<std::int64_t>();
        const bool badExisted = bad < size_t(stored);
        const Product badOld = productById(f.db(), badId);
        const auto badOldLinks = linksOf(f, badId);
        products[0]["name"] = "Pakeista";
        products[0]["categories"] = Json::parse(R"([{"id": 901}, {"id": 902}])");
        products[bad]["price"] = 99.5;
        products[bad]["categories"] = Json::parse(R"([{"id": 903}, {"id": 903}])");
        products.back()["name"] = "Paskutinė";
        if (fault == u"is_active")
            products[bad]["is_active"] = 1;
        if (fault == u"categories-kind")
            products[bad]["categories"] = "3";
        if (fault == u"duration")
            products[bad]["duration_minutes"] = 1e300;
        if (fault == u"unsigned-id")
            products[bad]["id"] = std::uint64_t(18446744073709551615ULL);
        if (fault == u"entry")
            products[bad] = 7;
        if (fault == u"price-text")
            products[bad]["price"] = "brangu";
        // Served as is: the fake's own routes read some of these values their own way.
        f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products"), 200, Json{{"data", {{"products", products}}}});

        FakeClock clock;
        clock.advanceMs(10000);
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(SyncService::instance().status(), SyncStatus::error);
        QCOMPARE(SyncService::instance().lastSyncTime(), before);
        const bool rowWritten = fault == u"links";
        // Only a new product left out is missing from the rows.
        QCOMPARE(f.count(QStringLiteral("products")), stored + extraProducts - (rowWritten || badExisted ? 0 : 1));
        QCOMPARE(productById(f.db(), firstId).name, QStringLiteral("Pakeista"));
        QCOMPARE(linksOf(f, firstId), (std::vector<std::int64_t>{901, 902}));
        QCOMPARE(productById(f.db(), badId).price, rowWritten ? 99.5 : badOld.price);
        QCOMPARE(productById(f.db(), badId).name, rowWritten ? QString::fromStdString(products[bad]["name"].get<std::string>()) : badOld.name);
        QCOMPARE(linksOf(f, badId), badOldLinks);
        QCOMPARE(productById(f.db(), lastId).name, QStringLiteral("Paskutinė"));
        const auto failed = mirevo::test::awaitTask(f.db().connection().select(
            QStringLiteral("SELECT entity_table, error_message FROM sync_status WHERE is_success = 0")));
        QCOMPARE(failed.size(), size_t(1));
        QCOMPARE(sql::toText(failed[0].value(QStringLiteral("entity_table"))), QStringLiteral("products"));
        const QString recorded = sql::toText(failed[0].value(QStringLiteral("error_message")));
        QVERIFY2(recorded.contains(message), qPrintable(recorded));
        if (fault != u"unsigned-id" && fault != u"entry") // the product is named when its id can be read
            QVERIFY2(recorded.contains(QString::number(badId)), qPrintable(recorded));
        // The till's search finds the products written after the bad one.
        const auto r = mirevo::test::awaitTask(OfflineService::instance().searchProducts(QStringLiteral("Paskutinė")));
        QVERIFY(r.success);
        QCOMPARE((*r.data)["data"]["products"].size(), size_t(1));
    }

    // A re-sync writes only what changed, yet every product still carries the time of the
    // last sync, and a change of any column or link is written as before.
    void resyncStampsUnchangedRowsAndWritesChangedOnes()
    {
        CatalogueFixture f;
        FakeClock clock;
        f.catalogue()["products"] = Json::parse(R"([{"id": 1, "name": "Kava", "price": 2.5, "barcode": "4770001", "categories": [{"id": 3}, {"id": 5}]},
                                                    {"id": 2, "name": "Arbata", "price": 1.5, "categories": [{"id": 4}]}])");
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        clock.advanceMs(3600 * 1000);
        Json &products = f.catalogue()["products"];
        products[1]["price"] = 1.75;
        products[1]["categories"] = Json::parse(R"([{"id": 4}, {"id": 6}])");
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        const auto stamps = mirevo::test::awaitTask(f.db().connection().select(
            QStringLiteral("SELECT count(DISTINCT last_synced_at) AS n, max(last_synced_at) AS at FROM products")));
        QCOMPARE(sql::toInt(stamps[0].value(QStringLiteral("n")), QStringLiteral("n")), 1);
        QCOMPARE(sql::toInt(stamps[0].value(QStringLiteral("at")), QStringLiteral("at")), clock.now().toSecsSinceEpoch());
        QCOMPARE(productById(f.db(), 1).price, 2.5);
        QCOMPARE(productById(f.db(), 2).price, 1.75);
        QCOMPARE(linksOf(f, 1), (std::vector<std::int64_t>{3, 5}));
        QCOMPARE(linksOf(f, 2), (std::vector<std::int64_t>{4, 6}));
        // The same links in another order are another list.
        products[0]["categories"] = Json::parse(R"([{"id": 5}, {"id": 3}])");
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(linksOf(f, 1), (std::vector<std::int64_t>{5, 3}));
        QCOMPARE(productById(f.db(), 1).categoryId, std::optional<std::int64_t>(5));
    }

    // A first sync into an empty store writes the search table along with the products,
    // batch by batch: whatever part of a failed answer was written, the till's search and
    // scan find it, and a later sync completes both.
    void failedFirstSyncKeepsTheSearchInStep_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("an entry that is no object") << false;
        QTest::newRow("the answer broken off part-way") << true;
    }
    void failedFirstSyncKeepsTheSearchInStep()
    {
        QFETCH(bool, cut);
        CatalogueFixture f;
        const QStringList indexes = indexesOf(f);
        SyncService::instance().setPullBatchForTesting(10);
        Json list = generatedProducts(300);
        if (!cut)
            list.push_back(7);
        const QByteArray body = productsBody(list);
        FakeReply reply = FakeReply::text(200, body, "application/json");
        if (cut)
            reply = FakeReply::cut(reply, body.size() / 2);
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().syncAll()));
        const int written = f.count(QStringLiteral("products"));
        QVERIFY2(cut ? written > 0 && written < 300 && written % 10 == 0 : written == 300, qPrintable(QString::number(written)));
        QCOMPARE(f.count(QStringLiteral("product_search")), written);
        QCOMPARE(indexesOf(f), indexes);
        QCOMPARE(f.workerCache(), kSqliteDefaultCache); // what its transactions took is given back
        const auto scanned = mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(QString::number(4770000000000LL + written)));
        QVERIFY(scanned.success);
        QVERIFY2(names(scanned) == Json::array({"Prekė " + std::to_string(written)}), names(scanned).dump().c_str());

        f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products"), 200, Json{{"data", {{"products", generatedProducts(300)}}}});
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(f.count(QStringLiteral("products")), 300);
        QCOMPARE(f.count(QStringLiteral("product_search")), 300);
    }

    // A pull of many batches in several transactions keeps every product with its links in
    // their order and its search row, whatever order the ids come in and however their link
    // lists change: the store then holds what a product-by-product write of the list gives.
    void everyProductAndLinkKept()
    {
        CatalogueFixture f;
        const QStringList indexes = indexesOf(f);
        SyncService::instance().setPullBatchForTesting(7);
        const auto listOf = [](int round) {
            Json list = Json::array();
            for (int k = 0; k < 400; ++k) {
                const int id = 1 + (k * 37) % 400; // every id once, not in order
                Json links = Json::array();
                for (int c = 0; c < (id + round) % 4; ++c)
                    links.push_back(Json{{"id", 1 + (id + c * 3 + round) % 9}}); // never one twice
                if (id % 11 == 0)
                    links.push_back(Json{{"id", 20 + id % 3}, {"name", "pavadinimas"}});
                list.push_back(Json{{"id", id}, {"name", "Prekė " + std::to_string(id) + " r" + std::to_string(round)},
                                    {"price", 1.25}, {"categories", links}});
            }
            return list;
        };
        for (int round = 0; round < 2; ++round) {
            const Json list = listOf(round);
            f.catalogue()["products"] = list;
            QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
            QCOMPARE(f.count(QStringLiteral("products")), 400);
            QCOMPARE(f.count(QStringLiteral("product_search")), 400);
            QCOMPARE(indexesOf(f), indexes);
            QCOMPARE(f.workerCache(), kSqliteDefaultCache);
            for (const Json &p : list) {
                const std::int64_t id = p["id"].get<std::int64_t>();
                std::vector<std::int64_t> expected;
                for (const Json &c : p["categories"])
                    expected.push_back(c["id"].get<std::int64_t>());
                const std::vector<std::int64_t> links = linksOf(f, id);
                // No categories listed: the links from before stay.
                if (!expected.empty() || round == 0)
                    QVERIFY2(links == expected, qPrintable(QStringLiteral("product %1, round %2").arg(id).arg(round)));
                QCOMPARE(productById(f.db(), id).name, QString::fromStdString(p["name"].get<std::string>()));
            }
            const auto found = mirevo::test::awaitTask(
                DatabaseProvider::instance().productsDao().searchProducts(QStringLiteral("prekė 37 r%1").arg(round)));
            QCOMPARE(found.size(), size_t(1));
        }
    }

    void productsTheBackendDropsStay()
    {
        CatalogueFixture f;
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        const int stored = f.count(QStringLiteral("products"));
        f.catalogue()["products"] = Json::array();
        f.catalogue()["categories"] = Json::array();
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(f.count(QStringLiteral("products")), stored);
        QCOMPARE(f.count(QStringLiteral("sync_status WHERE is_success = 1 AND records_count = 0")), 2);
    }

    // A categories answer with no body, or a body of null, is an empty list (as a missing
    // list is): the sync goes on with the products.
    void emptyCategoriesAnswerIsAnEmptyList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no body") << QByteArray();
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("null data") << QByteArray(R"({"data": null})");
    }
    void emptyCategoriesAnswerIsAnEmptyList()
    {
        QFETCH(QByteArray, body);
        CatalogueFixture f;
        f.catalogue()["products"] = Json::parse(R"([{"id": 1, "name": "Kava", "price": 2.5}])");
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products/categories"),
                     [body](const RecordedRequest &) { return FakeReply::text(200, body, "application/json"); });
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(SyncService::instance().status(), SyncStatus::success);
        QCOMPARE(f.count(QStringLiteral("sync_status WHERE entity_table = 'categories' AND is_success = 1 AND records_count = 0")), 1);
        QCOMPARE(f.count(QStringLiteral("products")), 1);
    }

    // The product list is read as it arrives: an answer in many small pieces, or one many
    // times the pieces held between the network and the parser, is written whole.
    void productsArriveInPieces_data()
    {
        QTest::addColumn<int>("products");
        QTest::addColumn<int>("pieceBytes"); // 0: as fast as the connection takes it
        QTest::newRow("pieces of 13 bytes") << 300 << 13;
        QTest::newRow("an answer far larger than the pieces held") << 60000 << 0;
    }
    void productsArriveInPieces()
    {
        QFETCH(int, products);
        QFETCH(int, pieceBytes);
        CatalogueFixture f;
        const QByteArray body = productsBody(generatedProducts(products));
        QVERIFY(body.size() > 3 * 1024 * 1024 || pieceBytes > 0);
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [body, pieceBytes](const RecordedRequest &) {
            const FakeReply whole = FakeReply::text(200, body, "application/json");
            return pieceBytes > 0 ? FakeReply::trickle(whole, pieceBytes) : whole;
        });
        QTimer pieces; // one more piece at every turn of the event loop
        QObject::connect(&pieces, &QTimer::timeout, [&f] { f.backend.trickle(); });
        pieces.start(0);
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(f.count(QStringLiteral("products")), products);
        QCOMPARE(productById(f.db(), products).name, QStringLiteral("Prekė %1").arg(products));
        QCOMPARE(productById(f.db(), products).barcode, std::optional<QString>(QString::number(4770000000000LL + products)));
        QCOMPARE(linksOf(f, products), (std::vector<std::int64_t>{1 + products % 3}));
    }

    // An answer refused by its status, or one that holds no product list, writes nothing:
    // the status is read before any product. One broken off or unreadable part-way keeps
    // the whole batches read before the break and nothing after it. The failure's text is
    // the one a whole answer gave.
    void brokenAnswerLeavesTheStore_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("message"); // empty: the parser's own text, worked out below
        QTest::addColumn<bool>("keepsBatches");
        QTest::newRow("connection lost part-way through the body") << "cut" << "API Error: Connection error" << true;
        QTest::newRow("an invalid byte in the middle") << "byte" << "" << true;
        QTest::newRow("an error status whose body lists products") << "status" << "API Error: Serverio klaida" << false;
        QTest::newRow("an error status without a message") << "status-bare" << "API Error: Server error: 503" << false;
        QTest::newRow("the answer is a list") << "list" << "the answer is not an object" << false;
    }
    void brokenAnswerLeavesTheStore()
    {
        QFETCH(QString, broken);
        QFETCH(QString, message);
        QFETCH(bool, keepsBatches);
        CatalogueFixture f;
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        constexpr int batch = 100;
        SyncService::instance().setPullBatchForTesting(batch);
        const int stored = f.count(QStringLiteral("products"));
        const std::int64_t firstId = f.catalogue()["products"][0]["id"].get<std::int64_t>();
        const QString oldName = productById(f.db(), firstId).name;

        Json list = f.catalogue()["products"];
        for (Json &p : list)
            p["name"] = "Pakeista";
        for (int i = 0; i < 2000; ++i)
            list.push_back(Json{{"id", 5000 + i}, {"name", "Nauja " + std::to_string(i)}, {"price", 2.0}});
        QByteArray body = productsBody(list);
        FakeReply reply = FakeReply::text(200, body, "application/json");
        if (broken == u"cut")
            reply = FakeReply::cut(reply, body.size() / 2);
        if (broken == u"byte") {
            body[body.size() / 2] = '\x01';
            reply.body = body;
            try {
                (void)Json::parse(body.constBegin(), body.constEnd());
            } catch (const Json::parse_error &e) {
                message = QString::fromUtf8(e.what());
            }
            QVERIFY(message.contains(QStringLiteral("column %1").arg(body.size() / 2 + 1)));
        }
        if (broken == u"status")
            reply = FakeReply::json(500, Json{{"message", "Serverio klaida"}, {"data", {{"products", list}}}});
        if (broken == u"status-bare")
            reply = FakeReply::json(503, Json{{"data", {{"products", list}}}});
        if (broken == u"list")
            reply.body = toBytes(list);
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });

        FakeClock clock; // no time-out ends an answer here: only its own end, or the parser's stop
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(SyncService::instance().status(), SyncStatus::error);
        QCOMPARE(lastFailure(f), QStringLiteral("products: ") + message);
        const int added = f.count(QStringLiteral("products WHERE id >= 5000"));
        QCOMPARE(f.count(QStringLiteral("products")), stored + added);
        if (keepsBatches) {
            // The stored products lead the list: they went with the first batch.
            QVERIFY2(added > 0 && added < 2000 && (stored + added) % batch == 0, qPrintable(QString::number(added)));
            QCOMPARE(productById(f.db(), firstId).name, QStringLiteral("Pakeista"));
        } else {
            QCOMPARE(added, 0);
            QCOMPARE(productById(f.db(), firstId).name, oldName);
        }
    }

    // On a slow link the till's reads run between the batches of a pull: with the answer
    // stalled part-way through its products, a scanned code and the product search are
    // answered from the store before any more of the answer comes, the products written so
    // far included (a scan reads what is committed, and the pull commits as it waits). A
    // wrong value early in the answer costs that product alone; the rest is written once it
    // arrives.
    //
    // A first sync builds the barcode index only after its last rows: a scan meanwhile still
    // finds a product by its whole code alone, and an inactive one not at all.
    void readsRunWhileTheAnswerStalls_data()
    {
        QTest::addColumn<bool>("first");
        QTest::newRow("a sync of a stocked store") << false;
        QTest::newRow("a first sync") << true;
    }
    void readsRunWhileTheAnswerStalls()
    {
        QFETCH(bool, first);
        CatalogueFixture f;
        FakeClock clock; // no time-out ends the stalled answer
        const QStringList indexes = indexesOf(f);
        if (!first)
            QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        Json list = f.catalogue()["products"];
        const int stored = int(list.size());
        QString code;
        for (const Json &p : list)
            if (p.contains("barcode") && p["barcode"].is_string() && code.isEmpty())
                code = QString::fromStdString(p["barcode"].get<std::string>());
        QVERIFY(!code.isEmpty());
        SyncService::instance().setPullBatchForTesting(10);
        FakeReply reply = stalledAnswer(list, 300);
        Json answer = Json::parse(reply.body.constData());
        answer["data"]["products"][size_t(stored) + 1]["is_active"] = 1; // product 5001
        answer["data"]["products"][1]["is_active"] = false;
        const QString inactiveCode = QString::fromStdString(answer["data"]["products"][1]["barcode"].get<std::string>());
        reply.body = productsBody(answer["data"]["products"]);
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });

        auto running = SyncService::instance().syncAll();
        QVERIFY(trickleUntilWritten(f, 20));
        // The answer stalls here: nothing more is sent until the reads below are answered.
        QVERIFY(f.count(QStringLiteral("products WHERE id >= 5000")) < 299);
        // The commit follows the last batch the pull has: nothing more of the answer is sent.
        QTRY_VERIFY(names(mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(code)))
                    == Json::array({"Pakeista"}));
        QCOMPARE(f.count(QStringLiteral("sqlite_master WHERE name = 'idx_products_barcode'")), first ? 0 : 1);
        auto &dao = DatabaseProvider::instance().productsDao();
        for (const QString &notACode : {code.left(code.size() - 1), code.mid(1), inactiveCode, code + QLatin1Char('0')})
            QVERIFY2(mirevo::test::awaitTask(dao.productsByBarcode(notACode)).empty(), qPrintable(notACode));
        const auto page = mirevo::test::awaitTask(OfflineService::instance().localProductsPage(QStringLiteral("Pakeista"), std::nullopt, 50));
        QCOMPARE(page.rows.size(), size_t(stored - 1));
        QCOMPARE(SyncService::instance().status(), SyncStatus::syncing);

        while (f.backend.trickle() > 0) {
        }
        QVERIFY(!mirevo::test::awaitTask(std::move(running)));
        QCOMPARE(lastFailure(f), QStringLiteral("products: Product 5001 was not written: \"is_active\" is not a boolean"));
        QCOMPARE(f.count(QStringLiteral("products WHERE id >= 5000")), 299);
        QCOMPARE(f.count(QStringLiteral("products")), stored + 299);
        QCOMPARE(indexesOf(f), indexes);
        QVERIFY(names(mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(code))) == Json::array({"Pakeista"}));
    }

    // Closing the catalogue database while the products answer still arrives ends the pull
    // at once: the close does not wait for the answer, no more of the answer is written,
    // neither to the closed store nor to the one opened after it, and the failure is logged
    // in the store in use at the pull's end.
    //
    // A first sync closed so builds the indexes it left out when its store opens again.
    void closingTheStoreMidAnswerEndsThePull_data()
    {
        QTest::addColumn<bool>("first");
        QTest::newRow("a sync of a stocked store") << false;
        QTest::newRow("a first sync") << true;
    }
    void closingTheStoreMidAnswerEndsThePull()
    {
        QFETCH(bool, first);
        QTemporaryDir other; // outlives the fixture, which closes the store opened in it
        CatalogueFixture f;
        FakeClock clock;
        const QStringList indexes = indexesOf(f);
        if (!first)
            QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        SyncService::instance().setPullBatchForTesting(10);
        const FakeReply reply = stalledAnswer(f.catalogue()["products"], 300);
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });

        auto running = SyncService::instance().syncAll();
        QVERIFY(trickleUntilWritten(f, 20));
        // A scan reads what is committed: the first batches are, the store's first fill begun.
        const QString code = QString::fromStdString(f.catalogue()["products"][0]["barcode"].get<std::string>());
        QTRY_COMPARE(mirevo::test::awaitTask(f.db().productsDao().productsByBarcode(code)).size(), size_t(1));
        DatabaseProvider::setDocumentsFolderForTesting(other.path()); // closes the store mid-body
        while (f.backend.trickle() > 0) {
        }
        QVERIFY(!mirevo::test::awaitTask(std::move(running)));
        QCOMPARE(SyncService::instance().status(), SyncStatus::error);
        QCOMPARE(lastFailure(f), QStringLiteral("products: the database closed during the sync"));
        QCOMPARE(f.count(QStringLiteral("products")), 0);

        DatabaseProvider::setDocumentsFolderForTesting(f.docs.path());
        QVERIFY(f.count(QStringLiteral("products WHERE name = 'Pakeista'")) > 0);
        QCOMPARE(indexesOf(f), indexes);
    }

    // A first sync builds the code indexes it left out on the database worker after its last
    // rows, each for a second or so in a large catalogue: the till's search and the coupon's
    // product choice answer meanwhile, every page as after the build.
    void searchesAnswerWhileLeftOutIndexesAreBuilt_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("tillHits"); // after the sync
        QTest::newRow("every product") << QString() << 103;
        QTest::newRow("one letter") << QStringLiteral("A") << 69;
        QTest::newRow("two letters") << QStringLiteral("ūr") << 17;
        QTest::newRow("a word") << QStringLiteral("pien") << 34;
        QTest::newRow("a code") << QStringLiteral("4770000000017") << 1;
        QTest::newRow("a code's first digits") << QStringLiteral("477000000001") << 9;
        QTest::newRow("held by none") << QStringLiteral("qzx") << 0;
    }
    void searchesAnswerWhileLeftOutIndexesAreBuilt()
    {
        QFETCH(QString, query);
        QFETCH(int, tillHits);
        CatalogueFixture f;
        const QStringList indexes = indexesOf(f);
        f.catalogue()["products"] = wordedProducts(120);
        IndexBuildHeld held;
        auto running = SyncService::instance().syncAll();
        QVERIFY(held.reached());
        std::pair<QList<std::int64_t>, QList<std::int64_t>> during;
        try {
            during = pagedIds(query);
        } catch (const mirevo::test::AwaitTimeout &) {
            QFAIL("the search waited for the index build");
        }
        QCOMPARE(SyncService::instance().status(), SyncStatus::syncing);

        held.release();
        QVERIFY(mirevo::test::awaitTask(std::move(running)));
        QCOMPARE(indexesOf(f), indexes);
        const auto after = pagedIds(query);
        // Each left out index was built once: the jobs queued at the pull's end (run before
        // these reads) found nothing left to build.
        QCOMPARE(held.passes(), int(AppDatabase::indexesBuiltAfterFirstFill().size()));
        QCOMPARE(after.first.size(), tillHits);
        QCOMPARE(during.first, after.first);
        QCOMPARE(during.second, after.second);
    }

    // During a first sync the worker is taken by the sync's batches and commits: the till's
    // search and the coupon's product choice read beside it what the sync last committed,
    // every page as after the sync but for the products not committed yet.
    void searchesDuringAFirstSyncReadTheLastCommit_data()
    {
        searchesAnswerWhileLeftOutIndexesAreBuilt_data();
    }
    void searchesDuringAFirstSyncReadTheLastCommit()
    {
        QFETCH(QString, query);
        QFETCH(int, tillHits);
        CatalogueFixture f;
        f.catalogue()["products"] = wordedProducts(120);
        SyncService::instance().setPullBatchForTesting(10);
        // The last batch: one commit at least came before it (due after ten batches).
        WriteHeld held(12);
        auto running = SyncService::instance().syncAll();
        QVERIFY(held.reached());
        // What the last commit holds, read on a connection of the test's own.
        const auto side = DatabaseConnection::beside(f.db().connection());
        QSet<std::int64_t> committed;
        for (const auto &r : mirevo::test::awaitTask(side->select(QStringLiteral("SELECT id FROM products"))))
            committed.insert(sql::toInt(r.value(QStringLiteral("id")), QStringLiteral("id")));
        QVERIFY(!committed.isEmpty());
        QVERIFY(committed.size() < 120);
        std::pair<QList<std::int64_t>, QList<std::int64_t>> during;
        try {
            during = pagedIds(query);
        } catch (const mirevo::test::AwaitTimeout &) {
            QFAIL("the search waited for the sync's batch");
        }

        held.release();
        QVERIFY(mirevo::test::awaitTask(std::move(running)));
        const auto after = pagedIds(query);
        QCOMPARE(after.first.size(), tillHits);
        const auto committedOnly = [&](QList<std::int64_t> ids) {
            ids.removeIf([&](std::int64_t id) { return !committed.contains(id); });
            return ids;
        };
        QCOMPARE(during.first, committedOnly(after.first));
        QCOMPARE(during.second, committedOnly(after.second));
    }

    // A first sync keeps its products' letters as it writes them: a short text is looked for
    // only in the stretches of the catalogue that hold its letters, beside the worker while
    // the sync writes and on it after, until the letters index is built (its build held
    // here). A text no product holds ends at once, where a walk of the names would stop at
    // its scan limit; every text's pages hold what they hold once the index is in place, the
    // products sent in id order or not, their hits put in name order at once or looked for
    // along the names.
    void shortTextsDuringAndAfterAFirstSyncReadItsLetters_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<bool>("alongTheNames");
        QTest::addColumn<bool>("lettersBehind");
        QTest::newRow("in id order, hits read at once") << false << false << false;
        QTest::newRow("in id order, along the names") << false << true << false;
        QTest::newRow("in another order, hits read at once") << true << false << false;
        QTest::newRow("in another order, along the names") << true << true << false;
        // The letters are kept on a thread of their own: each commit tells them all the same.
        QTest::newRow("letters kept slower than the batches are written") << false << false << true;
    }
    void shortTextsDuringAndAfterAFirstSyncReadItsLetters()
    {
        QFETCH(bool, shuffled);
        QFETCH(bool, alongTheNames);
        QFETCH(bool, lettersBehind);
        if (lettersBehind)
            ProductGramIndex::setFillGateForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
        const auto fillAtOnce = qScopeGuard([] { ProductGramIndex::setFillGateForTesting({}); });
        CatalogueFixture f;
        Json list = wordedProducts(300);
        if (shuffled)
            for (size_t i = 0; i < list.size(); ++i)
                std::swap(list[i], list[(i * 7919) % list.size()]);
        f.catalogue()["products"] = list;
        ProductGramIndex::Filled::setReadAllRowsForTesting(alongTheNames ? 1 : 0);
        std::promise<void> lettersGo;
        std::shared_future<void> lettersHeld = lettersGo.get_future().share();
        ProductGramIndex::setBuildGateForTesting([lettersHeld](bool) { lettersHeld.wait(); });
        bool lettersReleased = false;
        const auto releaseLetters = [&] {
            if (!std::exchange(lettersReleased, true))
                lettersGo.set_value();
        };
        const auto restore = qScopeGuard([&] {
            releaseLetters();
            ProductGramIndex::setBuildGateForTesting({});
            ProductGramIndex::Filled::setReadAllRowsForTesting(0);
        });
        auto &dao = DatabaseProvider::instance().productsDao();
        const QStringList texts{QStringLiteral("a"), QStringLiteral("ū"), QStringLiteral("ūr"), QStringLiteral("Pi"),
                                QStringLiteral("5"), QStringLiteral("s 1"), QStringLiteral("su"), QStringLiteral("qz")};
        const auto readAll = [&] {
            QList<std::pair<QList<std::int64_t>, QList<std::int64_t>>> out;
            for (const QString &text : texts)
                out << pagedIds(text);
            return out;
        };
        const auto endsAtOnce = [&](const char *when) {
            const CataloguePage till = mirevo::test::awaitTask(dao.cataloguePage(QStringLiteral("ww"), std::nullopt, 1, 10));
            const SelectionPage choice = mirevo::test::awaitTask(dao.selectionPage(QStringLiteral("ww"), std::nullopt, 1, 10));
            QVERIFY2(till.rows.empty() && !till.next, when);
            QVERIFY2(choice.rows.empty() && !choice.next, when);
        };

        SyncService::instance().setPullBatchForTesting(20);
        WriteHeld held(12); // ten batches committed before it
        auto running = SyncService::instance().syncAll();
        QVERIFY(held.reached());
        const auto side = DatabaseConnection::beside(f.db().connection());
        QSet<std::int64_t> committed;
        for (const auto &r : mirevo::test::awaitTask(side->select(QStringLiteral("SELECT id FROM products"))))
            committed.insert(sql::toInt(r.value(QStringLiteral("id")), QStringLiteral("id")));
        QCOMPARE(committed.size(), 200);
        QList<std::pair<QList<std::int64_t>, QList<std::int64_t>>> during;
        try {
            endsAtOnce("during the sync");
            during = readAll();
        } catch (const mirevo::test::AwaitTimeout &) {
            QFAIL("a search waited for the sync's batch");
        }
        if (QTest::currentTestFailed())
            return;
        held.release();
        QVERIFY(mirevo::test::awaitTask(std::move(running)));
        QVERIFY(!mirevo::test::awaitTask(dao.lettersIndexReady()));
        endsAtOnce("after the sync");
        if (QTest::currentTestFailed())
            return;
        const auto beforeTheIndex = readAll();
        releaseLetters();
        QVERIFY(QTest::qWaitFor([&] { return mirevo::test::awaitTask(dao.lettersIndexReady()); }));
        const auto after = readAll();
        const auto committedOnly = [&](QList<std::int64_t> ids) {
            ids.removeIf([&](std::int64_t id) { return !committed.contains(id); });
            return ids;
        };
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QVERIFY2(!after[i].second.isEmpty() || texts[i] == QLatin1String("qz"), qPrintable(texts[i]));
            QVERIFY2(beforeTheIndex[i] == after[i], qPrintable(texts[i]));
            QVERIFY2(during[i].first == committedOnly(after[i].first), qPrintable(texts[i]));
            QVERIFY2(during[i].second == committedOnly(after[i].second), qPrintable(texts[i]));
        }
    }

    // While a re-sync writes (after a first sync that succeeded, or failed), a scan and a
    // search of the same moment read one catalogue: what the sync last committed, beside the
    // worker, which a batch holds meanwhile. A product new in a batch not yet committed is
    // not found by its name, and its code, not in the store, goes to the backend's search,
    // which knows it; the renamed ones are found under the names the last commit holds, by
    // the search table and by the letters (with the products renamed in the commits so far
    // beside them); once committed, both find the new one.
    void scansAndSearchesDuringAResyncReadTheLastCommit_data()
    {
        QTest::addColumn<bool>("firstFailed");
        QTest::addColumn<int>("heldBatch");
        QTest::newRow("after a first sync, nothing committed yet") << false << 3;
        QTest::newRow("after a first sync, ten batches committed") << false << 12;
        QTest::newRow("after a first sync that failed") << true << 3;
    }
    void scansAndSearchesDuringAResyncReadTheLastCommit()
    {
        QFETCH(bool, firstFailed);
        QFETCH(int, heldBatch);
        CatalogueFixture f;
        Json list = wordedProducts(120);
        if (firstFailed)
            list[100]["is_active"] = 1; // that product is not written, and the sync fails
        const auto answer = [&](const Json &products) {
            f.backend.on("GET", QStringLiteral("/*/partner-staff/products"),
                         [body = productsBody(products)](const RecordedRequest &) {
                             return FakeReply::text(200, body, "application/json");
                         });
        };
        answer(list);
        QCOMPARE(mirevo::test::awaitTask(SyncService::instance().syncAll()), !firstFailed);
        QCOMPARE(f.count(QStringLiteral("products")), firstFailed ? 119 : 120);
        const QString newCode = QStringLiteral("4779999999999");

        list = wordedProducts(120);
        for (Json &p : list)
            p["name"] = "Pakeista";
        // In the batch before the held one: written, not committed.
        list.insert(list.begin() + (heldBatch - 2) * 10 + 5,
                    Json{{"id", 5000}, {"name", "Naujiena"}, {"price", 2.0}, {"barcode", newCode.toStdString()}});
        answer(list);
        f.catalogue()["products"] = list; // what the backend's search finds
        SyncService::instance().setPullBatchForTesting(10);
        WriteHeld held(heldBatch); // a commit is due after ten batches
        auto running = SyncService::instance().syncAll();
        QVERIFY(held.reached());
        // What the last commit holds, read on a connection of the test's own.
        const auto side = DatabaseConnection::beside(f.db().connection());
        QMap<std::int64_t, QString> committed;
        for (const auto &r : mirevo::test::awaitTask(side->select(QStringLiteral("SELECT id, name FROM products"))))
            committed.insert(sql::toInt(r.value(QStringLiteral("id")), QStringLiteral("id")), sql::toText(r.value(QStringLiteral("name"))));
        QVERIFY(!committed.contains(5000));
        QCOMPARE(committed.value(100) == QStringLiteral("Pakeista"), heldBatch > 10);
        const int searchedBefore = f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products/search"));
        const QStringList texts{QStringLiteral("Naujiena"), QStringLiteral("Pakeista"), QStringLiteral("ak"), QStringLiteral("Kava"),
                                QStringLiteral("pi"), QStringLiteral("s")};
        QList<std::pair<QList<std::int64_t>, QList<std::int64_t>>> during;
        try {
            QVERIFY(names(mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(newCode))) == Json::array({"Naujiena"}));
            const QString code = QStringLiteral("4770000000005"); // renamed in the first batch
            QVERIFY(names(mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(code)))
                    == Json::array({committed.value(5).toStdString()}));
            for (const QString &text : texts)
                during << pagedIds(text);
        } catch (const mirevo::test::AwaitTimeout &) {
            QFAIL("a scan or a search waited for the sync's batch");
        }
        QCOMPARE(f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products/search")), searchedBefore + 1);

        held.release();
        QVERIFY(mirevo::test::awaitTask(std::move(running)));
        QVERIFY(names(mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(newCode))) == Json::array({"Naujiena"}));
        QCOMPARE(pagedIds(QStringLiteral("Naujiena")).first, QList<std::int64_t>{5000});
        // Every text as the rows of the last commit say, in each list's order (the product
        // choice also by the name of a product's category).
        const auto rows = mirevo::test::awaitTask(
            side->select(QStringLiteral("SELECT p.id, p.sku, p.barcode, p.description, p.is_active, c.name AS category"
                                        " FROM products p LEFT JOIN categories c ON c.id = p.category_id ORDER BY p.id")));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString folded = texts[i].toLower();
            QList<std::int64_t> choice;
            std::vector<std::pair<QByteArray, std::int64_t>> till;
            for (const auto &r : rows) {
                const std::int64_t id = sql::toInt(r.value(QStringLiteral("id")), QStringLiteral("id"));
                if (!committed.contains(id))
                    continue;
                const QString name = committed.value(id);
                const QString description = sql::toText(r.value(QStringLiteral("description")));
                if (name.toLower().contains(folded) || description.toLower().contains(folded)
                    || sql::toText(r.value(QStringLiteral("category"))).toLower().contains(folded))
                    choice << id;
                bool hit = name.toLower().contains(folded) || description.toLower().contains(folded);
                for (const char *c : {"sku", "barcode"})
                    hit = hit || sql::toText(r.value(QString::fromLatin1(c))).toLower().contains(folded);
                if (hit && sql::toInt(r.value(QStringLiteral("is_active")), QStringLiteral("is_active")) != 0)
                    till.emplace_back(name.toUtf8(), id);
            }
            std::sort(till.begin(), till.end());
            QList<std::int64_t> tillIds;
            for (const auto &[name, id] : till)
                tillIds << id;
            QVERIFY2(during[i].first == tillIds, qPrintable(texts[i]));
            QVERIFY2(during[i].second == choice, qPrintable(texts[i]));
        }
    }

    // A scan while a first sync waits for its answer's first products: the store holds none
    // yet, and the code goes to the backend's search at once (no local search waits for the
    // pull's writes), which finds the product while the catalogue is still on its way.
    void scanBeforeAFirstSyncsFirstBatchGoesOn()
    {
        CatalogueFixture f;
        FakeClock clock; // no time-out ends the stalled answer
        f.catalogue()["products"] = wordedProducts(40);
        FakeReply reply = FakeReply::trickle(FakeReply::text(200, productsBody(wordedProducts(40)), "application/json"), 64);
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });
        auto running = SyncService::instance().syncAll();
        QVERIFY(QTest::qWaitFor([&] { return f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products")) == 1; }));
        const ApiResponse scanned = mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(QStringLiteral("4770000000005")));
        QVERIFY(scanned.success);
        QVERIFY(names(scanned) == Json::array({"Arbata 5"}));
        QCOMPARE(f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products/search")), 1);
        while (f.backend.trickle() > 0) {
        }
        QVERIFY(mirevo::test::awaitTask(std::move(running)));
        QVERIFY(names(mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(QStringLiteral("4770000000005"))))
                == Json::array({"Arbata 5"}));
    }

    // An answer that stops arriving part-way: the time-out, or the app quitting, ends the
    // request, and the parser and the database worker waiting on it end with it.
    void answerThatStopsArrivingEndsTheSync_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QString>("message");
        QTest::newRow("receive time-out") << false << "API Error: Receive timeout";
        QTest::newRow("the app quits") << true << "API Error: Request cancelled";
    }
    void answerThatStopsArrivingEndsTheSync()
    {
        QFETCH(bool, quit);
        QFETCH(QString, message);
        CatalogueFixture f;
        FakeClock clock;
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        const int stored = f.count(QStringLiteral("products"));
        Json list = f.catalogue()["products"];
        list.push_back(Json{{"id", 5000}, {"name", "Nauja"}});
        // The first piece holds whole products; the rest never comes.
        const FakeReply reply = FakeReply::trickle(FakeReply::text(200, productsBody(list), "application/json"), 200);
        f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });
        f.backend.clearRequests();

        auto running = SyncService::instance().syncAll();
        QVERIFY(QTest::qWaitFor([&] { return f.productRequests() == 1; }));
        if (quit)
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        else // no answer for the time-out's length
            QVERIFY(QTest::qWaitFor([&] {
                clock.advanceMs(1000);
                return SyncService::instance().status() != SyncStatus::syncing;
            }));
        QVERIFY(!mirevo::test::awaitTask(std::move(running)));
        QCOMPARE(lastFailure(f), QStringLiteral("products: ") + message);
        QCOMPARE(f.count(QStringLiteral("products")), stored);
        // The worker is free, and a later answer that arrives whole is written.
        f.backend.onJson("GET", QStringLiteral("/*/partner-staff/products"), 200, Json{{"data", {{"products", list}}}});
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(f.count(QStringLiteral("products")), stored + 1);
    }

    // A first sync copies its log into the file without waiting for the disk (its store can
    // be fetched again). A run killed part-way leaves its files as they were written (here
    // copied as the kill would leave them, the sync held after several such copies): the next
    // start opens them whole, with the products of the last commit, their search rows, and the
    // indexes the sync left out; the next sync brings the rest.
    void firstSyncKilledPartWayLeavesAStoreThatOpens()
    {
        QTemporaryDir killed; // outlives the fixture, which closes the store opened in it
        CatalogueFixture f;
        const QStringList indexes = indexesOf(f);
        f.catalogue()["products"] = wordedProducts(400);
        SyncService::instance().setPullBatchForTesting(10);
        ProductPullWrites::setCopyProductsForTesting(50);
        const auto restore = qScopeGuard([] { ProductPullWrites::setCopyProductsForTesting(0); });
        WriteHeld held(30);
        auto running = SyncService::instance().syncAll();
        QVERIFY(held.reached());
        const auto side = DatabaseConnection::beside(f.db().connection());
        const auto committed = [&](DatabaseConnection &on) {
            QList<std::int64_t> ids;
            for (const auto &r : mirevo::test::awaitTask(on.select(QStringLiteral("SELECT id FROM products ORDER BY id"))))
                ids << sql::toInt(r.value(QStringLiteral("id")), QStringLiteral("id"));
            return ids;
        };
        const QList<std::int64_t> before = committed(*side);
        QVERIFY(before.size() >= 100 && before.size() < 300);
        const QString file = QStringLiteral("partner_staff_db.sqlite");
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(QFile::copy(QDir(f.docs.path()).filePath(file + suffix), QDir(killed.path()).filePath(file + suffix)));
        held.release();
        QVERIFY(mirevo::test::awaitTask(std::move(running)));

        DatabaseProvider::setDocumentsFolderForTesting(killed.path());
        const auto check = mirevo::test::awaitTask(f.db().connection().select(QStringLiteral("PRAGMA integrity_check")));
        QCOMPARE(sql::toText(check.front().begin().value()), QStringLiteral("ok"));
        QCOMPARE(committed(f.db().connection()), before);
        QCOMPARE(f.count(QStringLiteral("product_search")), int(before.size()));
        QCOMPARE(indexesOf(f), indexes);
        const auto kava = pagedIds(QStringLiteral("Kava"));
        QVERIFY(!kava.first.isEmpty());
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(f.count(QStringLiteral("products")), 400);
        QCOMPARE(f.count(QStringLiteral("product_search")), 400);
        QVERIFY(pagedIds(QStringLiteral("Kava")).first.size() > kava.first.size());
    }

    // A first sync's log starts anew every few commits, so it never holds all the sync wrote:
    // the count of its starts is in its header (its fourth word), and the file keeps the
    // length of the longest stretch between two starts. (Each commit writes the index pages
    // its products touched again: in a store this small the log outgrows the file within a
    // few commits, and grows to over ten times it without the starts.)
    void firstSyncLogStartsAnewAsItGoes()
    {
        CatalogueFixture f;
        f.catalogue()["products"] = wordedProducts(3000);
        SyncService::instance().setPullBatchForTesting(10);
        ProductPullWrites::setCopyProductsForTesting(200);
        const auto restore = qScopeGuard([] { ProductPullWrites::setCopyProductsForTesting(0); });
        const QString store = QDir(f.docs.path()).filePath(QStringLiteral("partner_staff_db.sqlite"));
        const auto starts = [&] {
            QFile log(store + QStringLiteral("-wal"));
            if (!log.open(QIODevice::ReadOnly))
                return quint32(0);
            const QByteArray header = log.read(32);
            return header.size() == 32 ? qFromBigEndian<quint32>(header.constData() + 12) : quint32(0);
        };
        const quint32 before = starts();
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        QCOMPARE(f.count(QStringLiteral("products")), 3000);
        const quint32 during = starts() - before;
        const qint64 log = QFileInfo(store + QStringLiteral("-wal")).size();
        const qint64 file = QFileInfo(store).size();
        QVERIFY2(during >= 3, qPrintable(QString::number(during)));
        QVERIFY2(log < 3 * file, qPrintable(QStringLiteral("%1 of %2").arg(log).arg(file)));
    }

    void quickSyncWorksOffTheQueue()
    {
        CatalogueFixture f;
        FakeClock clock;
        for (const char *status : {"pending", "pending", "failed"})
            mirevo::test::awaitTask(f.db().connection().execute(
                QStringLiteral("INSERT INTO pending_orders (order_data, total_amount, status) VALUES ('{}', 10, ?)"), {sql::value(QString::fromLatin1(status))}));
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().quickSync()));
        QCOMPARE(f.productRequests(), 0);
        QCOMPARE(f.count(QStringLiteral("pending_orders WHERE status = 'synced' AND order_id LIKE 'ORDER_%'")), 2);
        QCOMPARE(f.count(QStringLiteral("pending_orders WHERE status = 'failed'")), 1);
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().needsSync()));
        clock.advanceMs(3599000);
        QVERIFY(!mirevo::test::awaitTask(SyncService::instance().needsSync()));
        clock.advanceMs(1000);
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().needsSync()));
    }
};

MIREVO_TEST(TestSyncService)
#include "tst_sync_service.moc"
