/*
 * Checks OfflineService's catalogue reads through CatalogueFixture. The fixture supplies a fake
 * backend, a catalogue that backend serves, a local database and a host resolver whose online flag
 * and call count the tests set and read. Once SyncService::syncAll has filled the store, reads
 * come from it without any network use. With an empty store, a read goes to the backend while
 * online and fails with a fixed text while offline. The tests also cover the stored product shape,
 * case-folding search over Lithuanian letters, the scanned-barcode path and the host the online
 * check looks up.
 */
#include "async_test.h"
#include "no_network.h"
#include "test_registry.h"
#include "catalogue_fixture.h"

#include "core/constants/build_config.h"

#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Selects which of the three reads `read` performs; the data rows store it as an int column.
enum Op { categories, byCategory, search };

// Only search uses the query; the category read always asks for category 1.
ApiResponse read(int op, const QString &query = QString())
{
    auto &s = OfflineService::instance();
    if (op == categories)
        return mirevo::test::awaitTask(s.getCategories());
    if (op == byCategory)
        return mirevo::test::awaitTask(s.getProductsByCategory(1));
    return mirevo::test::awaitTask(s.searchProducts(query));
}

// Names the list found inside a read's "data" object: "categories" for the category read and
// "products" for the other two.
const char *keyOf(int op) { return op == categories ? "categories" : "products"; }

} // namespace

class TestOfflineService : public QObject
{
    Q_OBJECT
private slots:
    void readsFromTheStoreOnceItHoldsRows_data()
    {
        QTest::addColumn<int>("op");
        QTest::newRow("categories") << int(categories);
        QTest::newRow("products of a category") << int(byCategory);
        QTest::newRow("all products") << int(search);
    }
    void readsFromTheStoreOnceItHoldsRows()
    {
        QFETCH(int, op);
        CatalogueFixture f;
        // Empty store: the backend answers, wrapper and all, and a quick sync starts.
        ApiResponse r = read(op);
        QVERIFY2(r.success, qPrintable(r.toString()));
        // One host look-up decided that the till is online.
        QCOMPARE(f.resolver->calls, 1);
        // The quick sync runs in the background, so this waits for it to finish.
        QTRY_COMPARE(SyncService::instance().status(), SyncStatus::success);
        QCOMPARE(f.productRequests(), 0); // quick: nothing pulled

        // A full sync fills the store, so the next read can be served locally.
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        // The request log is cleared here, so the check below that it is empty covers only the
        // store read.
        f.backend.clearRequests();
        f.resolver->online = false;
        r = read(op);
        QVERIFY2(r.success, qPrintable(r.toString()));
        QVERIFY(!r.message.has_value());
        QVERIFY(f.backend.requests().empty());
        // The call count is still 1, so a read from a filled store does not look up the host at
        // all.
        QCOMPARE(f.resolver->calls, 1);
        QVERIFY(!(*r.data)["data"][keyOf(op)].empty());
    }

    void productShape()
    {
        CatalogueFixture f;
        // Escaped, not raw: moc would take the "//" of a URL inside a raw string for a comment.
        f.catalogue()["products"] = Json::parse("[ {\"id\": 7, \"name\": \"Kava\", \"sku\": \"K-1\", \"barcode\": \"477\", \"price\": 2.5, \"image\": \"https://x/k.png\", \"variants\": [{\"id\": 1, \"label\": \"Didelis\", \"price\": 3.0}], \"regular_price\": 3, \"categories\": [{\"id\": 1}]}, {\"id\": 8, \"name\": \"Arbata\", \"price\": 1} ]");
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        const auto r = read(search);
        const Json &list = (*r.data)["data"]["products"];
        // The list is ordered by name, so "Arbata" (id 8) comes first and "Kava" (id 7) is at
        // index 1.
        QCOMPARE(QString::fromStdString(list[1].dump()),
                 QString::fromUtf8(R"({"id":7,"name":"Kava","description":null,"sku":"K-1","barcode":"477","type":"product",)"
                                   R"("duration_minutes":null,"variants":[{"id":1,"label":"Didelis","price":3.0}],"price":2.5,)"
                                   "\"currency\":\"EUR\",\"category_id\":1,\"image_url\":\"https://x/k.png\",\"image\":\"https://x/k.png\","
                                   R"("is_active":true,"regular_price":3.0,"discounted_price":null,"discount_percentage":0.0})"));
        // A product stored without variants or image reads back with null for both, not with an
        // empty list or an empty string.
        QVERIFY(list[0]["variants"].is_null());
        QVERIFY(list[0]["image"].is_null());
    }

    void emptyStoreOffline_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("data");
        // Offline with an empty store, a read fails but still carries an empty result: a bare list
        // for categories, and an object holding "products" for product reads.
        QTest::newRow("categories") << int(categories) << "No internet connection and no local data available" << R"({"data":[]})";
        QTest::newRow("products of a category") << int(byCategory) << "No internet connection and no local data available"
                                                << R"({"data":{"products":[]}})";
        // Search uses "found" in its text where the other two reads use "available".
        QTest::newRow("search") << int(search) << "No internet connection and no local data found" << R"({"data":{"products":[]}})";
    }
    void emptyStoreOffline()
    {
        QFETCH(int, op);
        QFETCH(QString, message);
        QFETCH(QString, data);
        CatalogueFixture f;
        f.resolver->online = false;
        const auto r = read(op, QStringLiteral("kava"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>(message));
        QCOMPARE(dump(*r.data), data);
        // When offline, no request at all reaches the backend.
        QVERIFY(f.backend.requests().empty());
    }

    void emptyStoreBackendFailing_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("path");
        QTest::newRow("categories") << int(categories) << "/*/partner-staff/products/categories";
        QTest::newRow("products of a category") << int(byCategory) << "/*/partner-staff/products/category/*";
        QTest::newRow("search") << int(search) << "/*/partner-staff/products/search";
    }
    void emptyStoreBackendFailing()
    {
        QFETCH(int, op);
        QFETCH(QString, path);
        CatalogueFixture f;
        // The same route in every language answers 503 with a message.
        f.backend.onJson("GET", path, 503, Json{{"message", "Laikinai nepasiekiama"}});
        const auto r = read(op, QStringLiteral("kava"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>(QStringLiteral("Laikinai nepasiekiama")));
        QVERIFY(!r.data); // the client's failure passed on as it came: a failed read has no data
        // A failed read starts no sync, so the status stays idle.
        QCOMPARE(SyncService::instance().status(), SyncStatus::idle); // no sync after a failure
    }

    // Long lists are turned into maps on a worker thread: its failure keeps its own text.
    void brokenStoredVariantsBecomeAFailureText_data()
    {
        QTest::addColumn<int>("extraProducts");
        QTest::newRow("a short list") << 0;
        // 1200 extra products make the list long enough for the worker-thread path, so both paths
        // must give the same text.
        QTest::newRow("a list long enough for the worker") << 1200;
    }
    void brokenStoredVariantsBecomeAFailureText()
    {
        QFETCH(int, extraProducts);
        CatalogueFixture f;
        for (int i = 0; i < extraProducts; ++i)
            f.catalogue()["products"].push_back(Json{{"id", 50000 + i}, {"name", "Prekė " + std::to_string(i)}, {"price", 1.0}});
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        // Corrupts the variants of every stored row after the sync, so decoding them fails during
        // the search.
        mirevo::test::awaitTask(f.db().connection().execute(QStringLiteral("UPDATE products SET variants = '[oops'")));
        const auto r = read(search);
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>(QStringLiteral(
                                "Error searching products: the stored variants of a product are not readable JSON")));
        // Even on this failure the data keeps the empty products shape.
        QCOMPARE(dump(*r.data), QString::fromUtf8(R"({"data":{"products":[]}})"));
    }

    // The scanned-code path of the till: the barcode index, then a search of the store,
    // then the backend.
    void productsByBarcode_data()
    {
        QTest::addColumn<QString>("store");  // "filled" or "empty"
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("backendSearches");
        QTest::addColumn<QString>("message"); // empty when the answer is a success
        QTest::addColumn<QString>("names");
        // Offline, an exact barcode is still found through the local barcode index.
        QTest::newRow("exact barcode in the store") << "filled" << false << "4770001000042" << 0 << "" << R"(["Juoda kava"])";
        // The store search finds product 1 by its sku, so the backend is not asked, yet no product
        // is listed because none has this code as its barcode.
        QTest::newRow("code held in another product's text") << "filled" << true << "KAV-001" << 0 << "" << "[]";
        // With no local match while online, exactly one backend search is made, and it returns an
        // empty list as a success.
        QTest::newRow("no local match, online: the backend answers") << "filled" << true << "9999999999" << 1 << "" << "[]";
        QTest::newRow("no local match, offline") << "filled" << false << "9999999999" << 0
                                                 << "No internet connection and no local data found" << "[]";
        // With an empty store the code goes straight to the backend search.
        QTest::newRow("empty store, online: the backend answers") << "empty" << true << "4770001000042" << 1 << "" << R"(["Juoda kava"])";
        QTest::newRow("empty store, offline") << "empty" << false << "4770001000042" << 0
                                              << "No internet connection and no local data found" << "[]";
    }
    void productsByBarcode()
    {
        QFETCH(QString, store);
        QFETCH(bool, online);
        QFETCH(QString, code);
        QFETCH(int, backendSearches);
        QFETCH(QString, message);
        QFETCH(QString, names);
        CatalogueFixture f;
        f.catalogue()["products"] = Json::parse(R"([ {"id": 1, "name": "Kava su pienu", "sku": "KAV-001", "price": 3.2}, {"id": 3, "name": "Juoda kava", "barcode": "4770001000042", "price": 2.2} ])");
        if (store == u"filled")
            QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        f.backend.clearRequests();
        f.resolver->online = online;
        const auto r = mirevo::test::awaitTask(OfflineService::instance().productsByBarcode(code));
        // Counts only searches under the "lt" segment, the locale left by the fixture.
        QCOMPARE(f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products/search")), backendSearches);
        if (!message.isEmpty()) {
            QVERIFY(!r.success);
            QCOMPARE(r.message, std::optional<QString>(message));
            return;
        }
        QVERIFY2(r.success, qPrintable(r.toString()));
        QCOMPARE(dump(mirevo::test::names(r)), names);
    }

    void searchWithLithuanianLetters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        // Matching ignores case and position within the name; "Kava neaktyvi" is left out because
        // is_active is false.
        QTest::newRow("ASCII any case, middle of the name") << "KAV" << R"(["Juoda kava","Kava su pienu","kavos pupelės"])";
        // Lithuanian letters match in any case, stored or typed.
        QTest::newRow("lower-case Lithuanian letter") << "ž" << R"(["Rūgštus žalias obuolys","Žalioji arbata"])";
        QTest::newRow("upper-case Lithuanian letter") << "Ū" << R"(["Rūgštus žalias obuolys","ŪKIO SŪRIS"])";
        QTest::newRow("stored capitals, typed capitals") << "ŪKIO" << R"(["ŪKIO SŪRIS"])";
        QTest::newRow("stored capitals, typed lower-case") << "ūkio s" << R"(["ŪKIO SŪRIS"])";
        // No local match while offline is a failure, not an empty success.
        QTest::newRow("nothing locally") << "ŪKIS" << "";
        // A lower-case query matches the upper-case sku "ARB-001".
        QTest::newRow("sku") << "arb-0" << R"(["Žalioji arbata"])";
        QTest::newRow("barcode") << "4770001000042" << R"(["Juoda kava"])";
        // Descriptions are searched too: "puodelis" appears only in the description of product 1.
        QTest::newRow("description") << "puodelis" << R"(["Kava su pienu"])";
    }
    void searchWithLithuanianLetters()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        CatalogueFixture f;
        f.catalogue()["products"] = Json::parse(R"([ {"id": 1, "name": "Kava su pienu", "description": "Didelis puodelis", "sku": "KAV-001", "price": 3.2}, {"id": 2, "name": "Žalioji arbata", "sku": "ARB-001", "price": 2.5}, {"id": 3, "name": "Juoda kava", "barcode": "4770001000042", "price": 2.2}, {"id": 4, "name": "kavos pupelės", "price": 9.9}, {"id": 5, "name": "Rūgštus žalias obuolys", "price": 0.5}, {"id": 6, "name": "ŪKIO SŪRIS", "price": 4.0}, {"id": 7, "name": "Kava neaktyvi", "price": 1.0, "is_active": false} ])");
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        f.resolver->online = false;
        const auto r = read(search, query);
        if (expected.isEmpty()) {
            QVERIFY(!r.success);
            QCOMPARE(r.message, std::optional<QString>(QStringLiteral("No internet connection and no local data found")));
            return;
        }
        QVERIFY2(r.success, qPrintable(r.toString()));
        // For example, "Kava su pienu" sorts before "kavos pupelės" because 'K' (0x4B) is below
        // 'k' (0x6B).
        QCOMPARE(dump(names(r)), expected); // by name, by UTF-16 code units
    }

    void noLocalMatchAsksTheBackend()
    {
        CatalogueFixture f;
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        f.backend.clearRequests();
        const auto r = read(search, QStringLiteral("Kava"));
        QVERIFY(r.success);
        // "Kava" matches locally, so the backend is not asked.
        QCOMPARE(f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products/search")), 0); // found locally
        const auto miss = read(search, QStringLiteral("9999999999"));
        QVERIFY(miss.success);
        // A miss while online asks the backend once and returns its empty list as a success.
        QCOMPARE(f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products/search")), 1);
        QCOMPARE((*miss.data)["data"]["products"].size(), size_t(0));
    }

    void shortQueryPassesTheClientsOwnAnswer()
    {
        CatalogueFixture f;
        // An empty query is answered by the client itself: a success whose data has no "data"
        // wrapper, and no request is sent.
        const auto r = read(search, QString());
        QVERIFY(r.success);
        QCOMPARE(r.message, std::optional<QString>(QStringLiteral("Search query too short")));
        QCOMPARE(dump(*r.data), QString::fromUtf8(R"({"products":[],"total_count":0})"));
        QVERIFY(f.backend.requests().empty());
    }

    void systemResolverSaysNoForAnUnknownName()
    {
        SystemHostResolver resolver;
        auto failed = [](SystemHostResolver &res) -> QCoro::Task<bool> {
            try {
                // A name under ".invalid" never resolves, so the real resolver must fail when the
                // task is awaited.
                auto task = res.resolve(QStringLiteral("no-such-host.invalid"));
                co_await std::move(task);
            } catch (const HostResolver::SocketFailure &) {
                // Returns true only when the failure arrives as HostResolver::SocketFailure; a
                // result without an exception gives false.
                co_return true;
            }
            co_return false;
        };
        QVERIFY(mirevo::test::awaitTask(failed(resolver)));
    }

    // The connectivity check looks up the build's host: on the development build one that
    // answers on any machine, also without name look-up, so the till is online and syncs.
    void onlineCheckLooksUpTheBuildsHost()
    {
        // Records each host it is asked about and answers with the loopback address, so isOnline
        // is true without any real look-up.
        struct Recording : HostResolver
        {
            QStringList asked;
            QCoro::Task<QList<QHostAddress>> resolve(QString host) override
            {
                asked << host;
                co_return QList<QHostAddress>{QHostAddress::LocalHost};
            }
        };
        auto recording = std::make_shared<Recording>();
        OfflineService::instance().setResolverForTesting(recording);
        QVERIFY(mirevo::test::awaitTask(OfflineService::instance().isOnline()));
        // Exactly one look-up is made, and it is of the build's configured host.
        QCOMPARE(recording->asked, QStringList{config::onlineCheckHost()});
        // The system's own look-up of the development build's host.
        OfflineService::instance().setResolverForTesting(nullptr);
        const bool online = mirevo::test::awaitTask(OfflineService::instance().isOnline());
        leaveNoNetwork();
        // Online is asserted only when the build's host is "localhost", since only that name
        // resolves on any machine.
        if (config::onlineCheckHost() == u"localhost")
            QVERIFY(online);
    }
};

MIREVO_TEST(TestOfflineService)
#include "tst_offline_service.moc"
