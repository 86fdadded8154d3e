// Requests that change money or records go out at most once. Qt's HTTP stack sends a
// request again by itself when its connection drops before the answer; for these requests
// the till must never let that happen, and must report a connection lost after sending as
// its own outcome: the backend may have recorded it.
#include "test_registry.h"
#include "api_fixture.h"
#include "fake_clock.h"

#include "core/services/coupon_service.h"
#include "core/services/game_service.h"
#include "core/services/mirevo_card_api.h"

#include <QTcpServer>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// "unknown", "ok", or "failed: <message>" for any of the calls below.
QString outcomeOf(const ApiResponse &r)
{
    if (r.outcomeUnknown())
        return QStringLiteral("unknown");
    return r.success ? QStringLiteral("ok") : QStringLiteral("failed: ") + r.message.value_or(QString());
}

QString runCall(const QString &call)
{
    try {
        if (call == u"sale")
            return outcomeOf(waitOrThrow(ApiService::postOnce(QStringLiteral("/mirevo-cards/create-transaction"),
                                                              Json{{"card_id", "7"}, {"amount", "1.0"}})));
        if (call == u"coupon reservation")
            return outcomeOf(waitOrThrow(CouponService::setPending(5, std::nullopt, 1)));
        if (call == u"coupon redemption")
            return outcomeOf(waitOrThrow(CouponService::redeemCoupon(5, 12, 1)));
        if (call == u"stamps")
            return outcomeOf(waitOrThrow(GameService::addStamps(3, 7, 1, 2)));
        if (call == u"refund") {
            waitOrThrow(MirevoCardApi::refundTransaction(8001, 2.5));
            return QStringLiteral("ok");
        }
        if (call == u"registration") {
            CustomerRegistration reg;
            reg.phone = QStringLiteral("+37060099999");
            reg.shopId = 1;
            waitOrThrow(MirevoCardApi::registerCustomer(reg));
            return QStringLiteral("ok");
        }
    } catch (const ApiFailure &e) {
        return e.outcomeUnknown ? QStringLiteral("unknown") : QStringLiteral("failed: ") + e.message.value_or(QString());
    }
    return QStringLiteral("no such call");
}

QByteArray deepArrays(int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); }

} // namespace

class TestSendOnce : public QObject
{
    Q_OBJECT
private slots:
    void init() { ApiService::setTimeoutsForTesting(HttpTimeouts{}); }
    void cleanup() { ApiService::setTimeoutsForTesting(HttpTimeouts{}); }

    // The backend reads the whole request and closes the connection without a word:
    // exactly one request arrives, and the caller hears "unknown", never a plain failure.
    void droppedAfterSendingArrivesOnce_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("path");
        QTest::newRow("sale") << "sale" << "/lt/partner-staff/mirevo-cards/create-transaction";
        QTest::newRow("refund") << "refund" << "/lt/partner-staff/mirevo-cards/transactions/8001/refund";
        QTest::newRow("coupon reservation") << "coupon reservation" << "/lt/partner-staff/coupons/set-pending";
        QTest::newRow("coupon redemption") << "coupon redemption" << "/lt/partner-staff/coupons/redeem";
        QTest::newRow("registration") << "registration" << "/lt/partner-staff/mirevo-cards/register";
        QTest::newRow("stamps") << "stamps" << "/lt/partner-staff/games/add-stamps";
    }
    void droppedAfterSendingArrivesOnce()
    {
        QFETCH(QString, call);
        QFETCH(QString, path);
        ApiFixture f;
        f.backend.on("POST", path, [](const RecordedRequest &) { return FakeReply::drop(); });
        QCOMPARE(runCall(call), QStringLiteral("unknown"));
        QCOMPARE(f.backend.countOf("POST", path), 1);
        // The next call of the same kind goes out on a connection of its own and works.
        f.backend.removeRoutes("POST", path);
        f.backend.on("POST", path, [](const RecordedRequest &) { return FakeReply::json(Json{{"data", {{"id", 1}}}}); });
        QCOMPARE(runCall(call), QStringLiteral("ok"));
        QCOMPARE(f.backend.countOf("POST", path), 2);
    }

    // What a send-once request's answers come to: whatever may have reached the backend
    // without a readable answer is unknown; what the backend refused, or what never left
    // the till, is an ordinary failure.
    void outcomes_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("arrived");
        QTest::newRow("answered") << "json" << "ok" << 1;
        QTest::newRow("empty 204") << "empty" << "ok" << 1;
        QTest::newRow("200 that is not JSON") << "text" << "unknown" << 1;
        QTest::newRow("200 nested too deep") << "deep" << "unknown" << 1;
        QTest::newRow("gateway time-out 504") << "504" << "unknown" << 1;
        QTest::newRow("bad gateway 502") << "502" << "unknown" << 1;
        QTest::newRow("refused with 422") << "422" << "failed: Nope" << 1;
        QTest::newRow("server error 500") << "500" << "failed: Server error: 500" << 1;
        QTest::newRow("connection refused") << "refused" << "failed: No internet connection" << 0;
    }
    void outcomes()
    {
        QFETCH(QString, server);
        QFETCH(QString, outcome);
        QFETCH(int, arrived);
        ApiFixture f;
        f.backend.on("POST", QStringLiteral("/lt/partner-staff/x"), [server](const RecordedRequest &) {
            if (server == u"json")
                return FakeReply::json(Json{{"data", {{"id", 1}}}});
            if (server == u"empty")
                return FakeReply::text(204, QByteArray());
            if (server == u"text")
                return FakeReply::text(200, "OK");
            if (server == u"deep")
                return FakeReply::text(200, deepArrays(5000), "application/json");
            if (server == u"422")
                return FakeReply::json(422, Json{{"message", "Nope"}});
            return FakeReply::text(server.toInt(), QByteArray());
        });
        if (server == u"refused") {
            QTcpServer s;
            s.listen(QHostAddress::LocalHost);
            const QString url = QStringLiteral("http://127.0.0.1:%1").arg(s.serverPort());
            s.close();
            ApiService::setEnvironmentBaseUrls(url, url);
            mirevo::test::awaitTask(ApiService::updateBaseUrl());
        }
        const ApiResponse r = mirevo::test::awaitTask(ApiService::postOnce(QStringLiteral("x"), Json{{"a", 1}}));
        QCOMPARE(outcomeOf(r), outcome);
        QCOMPARE(f.backend.countOf("POST", QStringLiteral("/lt/partner-staff/x")), arrived);
        if (outcome == u"unknown")
            QCOMPARE(r.message, std::optional<QString>("Connection lost after sending; the backend may have recorded it"));
        if (server == u"422")
            QCOMPARE(r.statusCode, std::optional<int>(422));
    }

    // The 30 s receive time-out runs on the app's clock: an answer that never comes is an
    // unknown outcome once 30 s have passed.
    void receiveTimeOutIsUnknown()
    {
        ApiFixture f;
        FakeClock clock;
        f.backend.on("POST", QStringLiteral("/lt/partner-staff/x"), [](const RecordedRequest &) { return FakeReply::stall(); });
        auto sending = ApiService::postOnce(QStringLiteral("x"), Json{{"a", 1}});
        QTRY_COMPARE(f.backend.countOf("POST", QStringLiteral("/lt/partner-staff/x")), 1);
        clock.advanceMs(29'000);
        QTest::qWait(0);
        clock.advanceMs(1'000);
        const ApiResponse r = mirevo::test::awaitTask(std::move(sending));
        QCOMPARE(outcomeOf(r), QStringLiteral("unknown"));
        QCOMPARE(f.backend.countOf("POST", QStringLiteral("/lt/partner-staff/x")), 1);
    }
};

MIREVO_TEST(TestSendOnce)
#include "tst_send_once.moc"
