// Every request of the app ends within its time bound, however its answer trickles in: one
// rule in the HTTP client. A GET's answer must be whole 30 s after the request went out (the
// till's settings, the shops, the catalogue's categories); the update feed's whole request
// 15 s. The streamed product list is the one answer that may take longer, while it keeps a
// useful rate; below that rate it is cut as if it had stopped. All on the fake clock, with
// answers that arrive a piece at a time.
#include "test_registry.h"
#include "async_test.h"
#include "catalogue_fixture.h"
#include "fake_clock.h"

#include "core/constants/app_version.h"
#include "core/services/api_service.h"
#include "core/services/app_update_service.h"
#include "core/services/http_client.h"
#include "core/services/sync_service.h"

#include <QTest>

#include <functional>
#include <optional>

using namespace mirevo;
using namespace mirevo::test;

namespace {

constexpr qint64 kStepMs = 2000;

// Sends a piece of every trickling answer at each step of the fake clock until `done`; the
// fake time that took, from the moment the request went out. A request is cut inside the
// clock's step that reaches its bound (`cutAt`, when the test expects a cut); what follows
// (the failure handled, a sync ended) needs no more fake time, so from there the wait for
// `done` is one of real time alone: on a busy machine it may be long, and stepping the
// clock on meanwhile would count that wait as the request's time.
qint64 trickleUntil(FakeBackend &backend, FakeClock &clock, const std::function<bool()> &done,
                    std::optional<qint64> cutAt = std::nullopt)
{
    const qint64 start = clock.monotonicMs();
    QTest::qWait(50); // the head and the first piece are in
    while (!done() && clock.monotonicMs() - start < 600'000) {
        clock.advanceMs(kStepMs);
        backend.trickle();
        const bool pastTheCut = cutAt && clock.monotonicMs() - start >= *cutAt;
        (void)QTest::qWaitFor(done, pastTheCut ? 60'000 : 50);
    }
    return clock.monotonicMs() - start;
}

// An answer of about `bytes`, a piece at each trickle.
FakeReply trickled(qint64 bytes, qint64 piece = 1)
{
    const Json body = Json{{"data", {{"text", std::string(size_t(bytes), 'x')}}}};
    return FakeReply::trickle(FakeReply::json(body), piece);
}

QByteArray productsOf(int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(Json{{"id", i}, {"name", "Prekė " + std::to_string(i)}, {"price", 1.25},
                            {"description", std::string(480, 'd')}});
    return toBytes(Json{{"data", {{"products", list}}}});
}

} // namespace

class TestTimeBounds : public QObject
{
    Q_OBJECT
private slots:
    // The GETs the till and the sign-in make, their answers a byte every 2 s (a 45-byte
    // answer would take 90 s): each fails with the receive time-out 30 s after it went out.
    void getsEndThirtySecondsAfterTheyWentOut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("the till's settings") << "settings" << "Receive timeout";
        QTest::newRow("the shops of a sign-in") << "shops" << "Failed to fetch shops: Receive timeout";
    }
    void getsEndThirtySecondsAfterTheyWentOut()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        ApiFixture f;
        FakeClock clock;
        const QString path = kind == u"settings" ? QStringLiteral("/lt/partner-staff/shops/1/pos-settings")
                                                 : QStringLiteral("/lt/partner-staff/shops");
        f.backend.on("GET", path, [](const RecordedRequest &) { return trickled(45); });
        auto asking = kind == u"settings" ? ApiService::get(QStringLiteral("/shops/1/pos-settings")) : ApiService::getShops(3);
        QTRY_COMPARE(f.backend.countOf("GET", path), 1);
        const qint64 took = trickleUntil(f.backend, clock, [&asking] { return asking.isReady(); }, 30'000);
        const ApiResponse r = mirevo::test::awaitTask(std::move(asking));
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>(message));
        QVERIFY2(took >= 30'000 && took <= 30'000 + 2 * kStepMs, qPrintable(QString::number(took)));
        QCOMPARE(f.backend.countOf("GET", path), 1);
    }

    // The catalogue: its categories are a plain GET; its product list streams, and goes on
    // past 30 s only while it arrives at a useful rate.
    void catalogue_data()
    {
        QTest::addColumn<QString>("trickling");
        QTest::addColumn<qint64>("piece"); // bytes a step (2 s)
        QTest::addColumn<bool>("synced");
        QTest::newRow("categories, a byte at a time") << "categories" << qint64(1) << false;
        QTest::newRow("products, a byte at a time") << "products" << qint64(1) << false;
        QTest::newRow("products, below the floor") << "products" << qint64(kStreamFloorBytes / 16) << false;
        QTest::newRow("products at a useful rate, past 30 s") << "products" << qint64(kStreamFloorBytes / 8) << true;
    }
    void catalogue()
    {
        QFETCH(QString, trickling);
        QFETCH(qint64, piece);
        QFETCH(bool, synced);
        CatalogueFixture f;
        FakeClock clock;
        if (trickling == u"categories") {
            const FakeReply reply = trickled(200);
            f.backend.on("GET", QStringLiteral("/*/partner-staff/products/categories"), [reply](const RecordedRequest &) { return reply; });
        } else {
            const FakeReply reply = FakeReply::trickle(FakeReply::text(200, productsOf(600), "application/json"), piece);
            f.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });
        }
        auto running = SyncService::instance().syncAll();
        QVERIFY(QTest::qWaitFor([&] {
            return trickling == u"categories" ? f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/products/categories")) == 1
                                              : f.productRequests() == 1;
        }));
        const qint64 took = trickleUntil(f.backend, clock, [&running] { return running.isReady(); },
                                         synced ? std::nullopt : std::optional<qint64>(30'000));
        QCOMPARE(mirevo::test::awaitTask(std::move(running)), synced);
        if (synced) {
            QVERIFY2(took > 30'000, qPrintable(QString::number(took)));
            QCOMPARE(f.count(QStringLiteral("products")), 600);
        } else {
            QVERIFY2(took >= 30'000 && took <= 30'000 + 2 * kStepMs, qPrintable(QString::number(took)));
            QCOMPARE(SyncService::instance().status(), SyncStatus::error);
        }
    }

    // The update feed: 15 s in all, however its answer trickles in; the offer it would have
    // made never comes, and the check leaves the state as it was.
    void updateFeedEndsWithinFifteenSeconds()
    {
        ApiFixture f;
        FakeClock clock;
        AppUpdateService::resetForTesting();
        setAppVersion(QStringLiteral("1.6.18"));
        const Json offer = Json{{"version", "1.7.0"},
                                {"platforms", {{"windows", {{"x86_64", {{"url", "https://x/s.exe"}, {"signature", "c2ln"}}}}}}}};
        f.backend.on("GET", QStringLiteral("/lt/partner-staff/updates/latest"),
                     [offer](const RecordedRequest &) { return FakeReply::trickle(FakeReply::json(offer)); });
        auto checking = AppUpdateService::check();
        QTRY_COMPARE(f.backend.countOf("GET", QStringLiteral("/lt/partner-staff/updates/latest")), 1);
        const qint64 took = trickleUntil(f.backend, clock, [&checking] { return checking.isReady(); }, 15'000);
        mirevo::test::awaitTask(std::move(checking));
        QVERIFY2(took >= 15'000 && took <= 15'000 + 2 * kStepMs, qPrintable(QString::number(took)));
        QVERIFY(!AppUpdateService::state().value().info);
        AppUpdateService::resetForTesting();
    }
};

MIREVO_TEST(TestTimeBounds)
#include "tst_time_bounds.moc"
