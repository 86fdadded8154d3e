// Every POST goes out at most once. Qt's HTTP stack sends a request again by itself when
// its connection drops before the answer; the till must never let that happen, and must
// report a request that went out without a readable answer as its own outcome, with its
// cause: the backend may have recorded it.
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

QString causeName(std::optional<UnknownCause> cause)
{
    if (!cause)
        return QStringLiteral("none");
    switch (*cause) {
    case UnknownCause::connectionLost: return QStringLiteral("connection lost");
    case UnknownCause::timedOut: return QStringLiteral("timed out");
    case UnknownCause::gateway: return QStringLiteral("gateway");
    case UnknownCause::unreadable: return QStringLiteral("unreadable");
    }
    return QString();
}

// "unknown (<cause>)", "ok", or "failed: <message>" for any of the calls below.
QString outcomeOf(const ApiResponse &r)
{
    if (r.outcomeUnknown())
        return QStringLiteral("unknown (%1)").arg(causeName(r.unknownCause));
    return r.success ? QStringLiteral("ok") : QStringLiteral("failed: ") + r.message.value_or(QString());
}

QString runCall(const QString &call)
{
    try {
        if (call == u"sale")
            return outcomeOf(waitOrThrow(ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"),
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
        return e.outcomeUnknown() ? QStringLiteral("unknown (%1)").arg(causeName(e.unknownCause))
                                  : QStringLiteral("failed: ") + e.message.value_or(QString());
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
        QCOMPARE(runCall(call), QStringLiteral("unknown (connection lost)"));
        QCOMPARE(f.backend.countOf("POST", path), 1);
        // The next call of the same kind goes out on a connection of its own and works.
        f.backend.removeRoutes("POST", path);
        f.backend.on("POST", path, [](const RecordedRequest &) { return FakeReply::json(Json{{"data", {{"id", 1}}}}); });
        QCOMPARE(runCall(call), QStringLiteral("ok"));
        QCOMPARE(f.backend.countOf("POST", path), 2);
    }

    // What a POST's answers come to: whatever may have reached the backend without a
    // readable answer is unknown, with its cause, the client's text for what happened and a
    // gateway's status and body; what the backend refused, or what never left the till, is
    // an ordinary failure.
    void outcomes_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("arrived");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status"); // 0: none
        QTest::newRow("answered") << "json" << "ok" << 1 << "Request successful" << 0;
        QTest::newRow("empty 204") << "empty" << "ok" << 1 << "Request successful" << 0;
        QTest::newRow("200 that is not JSON") << "text" << "unknown (unreadable)" << 1 << "Unknown error occurred" << 200;
        QTest::newRow("200 nested too deep") << "deep" << "unknown (unreadable)" << 1 << "Unknown error occurred" << 200;
        QTest::newRow("gateway time-out 504") << "504" << "unknown (gateway)" << 1 << "Server error: 504" << 504;
        QTest::newRow("bad gateway 502 with a message") << "502 message" << "unknown (gateway)" << 1 << "Upstream down" << 502;
        QTest::newRow("refused with 422") << "422" << "failed: Nope" << 1 << "Nope" << 422;
        QTest::newRow("server error 500") << "500" << "failed: Server error: 500" << 1 << "Server error: 500" << 500;
        QTest::newRow("connection refused") << "refused" << "failed: No internet connection" << 0 << "No internet connection" << 0;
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
            if (server == u"502 message")
                return FakeReply::json(502, Json{{"message", "Upstream down"}});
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
        QFETCH(QString, message);
        QFETCH(int, status);
        const ApiResponse r = mirevo::test::awaitTask(ApiService::post(QStringLiteral("x"), Json{{"a", 1}}));
        QCOMPARE(outcomeOf(r), outcome);
        QCOMPARE(f.backend.countOf("POST", QStringLiteral("/lt/partner-staff/x")), arrived);
        QCOMPARE(r.message, std::optional<QString>(message));
        QCOMPARE(r.statusCode, status ? std::optional<int>(status) : std::nullopt);
        if (server == u"502 message")
            QCOMPARE(dump(*r.data), QStringLiteral(R"({"message":"Upstream down"})"));
        if (server == u"text")
            QCOMPARE(dump(*r.data), QStringLiteral(R"("OK")"));
    }

    // The 30 s receive time-out runs on the app's clock and counts from the moment the
    // request went out: an answer that never comes, or one that trickles in a byte at a
    // time, is an unknown outcome told as a time-out once 30 s have passed.
    void receiveTimeOutIsUnknown_data()
    {
        QTest::addColumn<bool>("trickles");
        QTest::newRow("no answer") << false;
        QTest::newRow("a byte every 10 s") << true;
    }
    void receiveTimeOutIsUnknown()
    {
        QFETCH(bool, trickles);
        ApiFixture f;
        FakeClock clock;
        f.backend.on("POST", QStringLiteral("/lt/partner-staff/x"), [trickles](const RecordedRequest &) {
            return trickles ? FakeReply::trickle(FakeReply::json(Json{{"data", {{"id", 1}}}})) : FakeReply::stall();
        });
        auto sending = ApiService::post(QStringLiteral("x"), Json{{"a", 1}});
        QTRY_COMPARE(f.backend.countOf("POST", QStringLiteral("/lt/partner-staff/x")), 1);
        QTest::qWait(50); // the request is out and the first byte in
        for (int i = 0; i < 2; ++i) {
            clock.advanceMs(10'000);
            f.backend.trickle();
            QTest::qWait(20);
        }
        clock.advanceMs(9'000);
        QTest::qWait(0);
        clock.advanceMs(1'000);
        const ApiResponse r = mirevo::test::awaitTask(std::move(sending));
        QCOMPARE(outcomeOf(r), QStringLiteral("unknown (timed out)"));
        QCOMPARE(r.message, std::optional<QString>("Receive timeout"));
        QCOMPARE(f.backend.countOf("POST", QStringLiteral("/lt/partner-staff/x")), 1);
    }
};

MIREVO_TEST(TestSendOnce)
#include "tst_send_once.moc"
