/*
 * Tests how the till's sale state talks to the customer's app over the realtime service. They
 * cover which events it publishes and on which channels, which incoming updates it applies, and
 * how sessions begin, change and end. Each test builds a Till, which starts a fake backend and a
 * loopback realtime fake, signs a staff member in on a fake clock, and routes the till's pauses
 * through a Gate. It then waits until the new PosScreenState listens on its session channel. Tests
 * read what the till published from the fake's recorded frames through sent and clientEvents, and
 * play the app's side with fromApp and applyFromApp.
 */
#include "test_registry.h"

#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "no_network.h"
#include "fake_realtime.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/offline_service.h"
#include "core/services/realtime_client.h"
#include "core/services/realtime_service.h"
#include "core/services/sync_service.h"
#include "core/utils/date_utils.h"
#include "core/utils/localization.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/till_pause.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Holds the till's pauses until the test opens them, so the order on the wire shows.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Length in milliseconds of each pause the till asked for, in the order asked.
    QList<int> asked;
    // Number of pauses currently held on opened; it only grows while Till::holdPauses is set.
    int waiting = 0;
signals:
    // Emitted by a test to let the held pauses finish.
    void opened();
};

// A customer whose rules let points pay half of a sale at 10 points a euro, with no tier.
Json customer(std::int64_t balance = 1520)
{
    // %1 is replaced by the balance, so customer(90) gives a card holding 90 points. Earning is 2
    // points a euro, and redemption is 10 points a euro, from 50 points, up to 50 % of the sale. A
    // €40 sale therefore lets at most €20, that is 200 points, be redeemed.
    return Json::parse(QStringLiteral(R"({
        "owner": {"id": 504, "name": "Aistė Vaitkutė"},
        "card": {"id": 9004, "card_number": "100200300", "user_id": 504, "points_balance": %1},
        "points_rules": {"points_enabled": true, "points_per_currency": 2, "currency_amount": 1.0,
                         "points_redemption_enabled": true, "points_per_currency_redemption": 10,
                         "currency_amount_redemption": 1.0, "min_points_for_redemption": 50,
                         "max_redemption_percent": 50}
    })").arg(balance).toStdString());
}

// A signed-in till of shop 1 on a fake clock, with the realtime service on loopback.
struct Till
{
    // Temporary folder that becomes the documents folder, so each test gets its own database
    // files.
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    FakeRealtime rt;
    AuthProvider auth;
    ScriptedPosDialogs dialogs;
    Gate gate;
    // When true, every till pause waits for Gate::opened instead of returning at once.
    bool holdPauses = false;
    // Held by pointer so the destructor can detach its realtime service before destroying it.
    std::unique_ptr<PosScreenState> state;

    explicit Till(const Json &scanData = Json::object())
    {
        backend.installContractRoutes();
        backend.start();
        rt.start();
        aimTillAt(backend);
        // These are static settings of the realtime service, so every Till sets them again for its
        // own fakes.
        RealtimeService::setHost(rt.hostAndPort(), false);
        RealtimeService::setProductionBaseUrl(backend.baseUrl());
        // Because each Till sets this again, the 50 ms timeout that aDeadServiceNeverStopsTheSale
        // sets does not carry over to later tests.
        RealtimeService::setConfirmationTimeoutMs(10'000);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        // Each pause the till requests is recorded in gate.asked. While holdPauses is set, it is
        // also counted in gate.waiting and held until the test emits opened.
        setTillPauseForTesting([this](int ms) -> QCoro::Task<void> {
            Gate *g = &gate;
            g->asked << ms;
            if (holdPauses) {
                ++g->waiting;
                co_await qCoro(g, &Gate::opened);
            }
        });

        // No purchase parts: the sale is the typed amount unless a test adds lines.
        backend.state()["pos_settings"]["1"] = Json::object();

        PosScreenState::Config config;
        config.scanData = scanData;
        config.dialogs = &dialogs;
        config.auth = &auth;
        state = std::make_unique<PosScreenState>(config);
        // The spy is made before initState so a settingsLoaded emitted during it is not missed.
        // The wait's result is ignored, and the listening check below decides whether the fixture
        // is ready.
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        state->initState();
        (void)loaded.wait(5000);
        // Connected and listening on the session's channel.
        QTRY_VERIFY_WITH_TIMEOUT(state->_realtime && listening(state->_sessionId), 10'000);
    }
    ~Till()
    {
        // A closing till ends its session; here that must not reach the next test's service.
        state->_realtime = nullptr;
        // The state goes first, while the realtime client it used still exists. The process-wide
        // hooks, resolver and documents folder are then put back for the next test.
        state.reset();
        RealtimeClient::close();
        setTillPauseForTesting({});
        leaveNoNetwork();
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        beforeLeaveHook().reset();
    }

    PosScreenState &s() { return *state; }

    bool listening(const QString &sessionId) const
    {
        // True while at least one subscriber is on that session's private channel.
        return !rt.subscribersOf(QStringLiteral("private-shopping-session.") + sessionId).isEmpty();
    }
    // What the till published under this event, in order: {"channel", "data"}.
    std::vector<Json> sent(const QString &event) const
    {
        // Only frames whose event is the client- prefixed name are kept, reduced to their channel
        // and data. For example, sent("session_ended") reads the "client-session_ended" frames.
        std::vector<Json> out;
        for (const auto &f : rt.framesWithEvent(QStringLiteral("client-") + event))
            out.push_back(Json{{"channel", f.json["channel"]}, {"data", f.json["data"]}});
        return out;
    }
    int clientEvents() const
    {
        int n = 0;
        // Counts client- frames on every channel. The bool adds 1 or 0, and a frame without an
        // event reads as an empty name, so it counts 0.
        for (const auto &f : rt.frames())
            n += jsonString(jsonAt(f.json, "event")).value_or(QString()).startsWith(QLatin1String("client-"));
        return n;
    }
    // The customer's app publishing on a session's channel (relayed as the service does).
    void fromApp(const QString &sessionId, const Json &data, const QString &event = QStringLiteral("client-session_update"))
    {
        // Goes through the fake as if relayed, so it reaches every subscriber of that session's
        // channel, the till included.
        rt.broadcast(QStringLiteral("private-shopping-session.") + sessionId, event, data);
    }
    // Applies an app update through the channel and waits until it has been taken in.
    void applyFromApp(Json data)
    {
        // Works on a copy, so the caller's object is left unchanged.
        data["lastUpdatedBy"] = "customer";
        data["description"] = "seen"; // marks the update as taken in
        // The description is emptied first so the wait below can only pass once this very update
        // has been applied.
        s()._seedSale({.description = QString()});
        fromApp(s()._sessionId, data);
        QTRY_COMPARE(s()._description(), QStringLiteral("seen"));
    }
    void type(const QString &digits)
    {
        // One key press per character: "1250" presses 1, 2, 5 and 0, which the tests read as
        // €12.50 once Enter is pressed.
        for (const QChar c : digits)
            s()._onNumberPressed(QString(c));
    }
};

QStringList keysOf(const Json &object)
{
    QStringList keys;
    // Keys come in the order the Json type iterates them; the tests compare against ordered lists,
    // so that order matters.
    for (const auto &[k, v] : object.items())
        keys << QString::fromStdString(k);
    return keys;
}

SaleDiscount tenPercent()
{
    // A 10 % percent discount rule with id 7.
    SaleDiscount rule;
    rule.id = 7;
    rule.name = QStringLiteral("Ten");
    rule.type = DiscountType::percent;
    rule.value = 10;
    return rule;
}

} // namespace

class TestTillSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // ---- start ----

    void startTellsTheAppOnlyWithACustomer_data()
    {
        QTest::addColumn<QByteArray>("scanData");
        QTest::addColumn<bool>("announced");
        // The rows cover scan data with no customer id and with one from the owner or from the
        // card's user_id. Only the last two expect a start message.
        QTest::newRow("no customer") << QByteArray("{}") << false;
        QTest::newRow("card without owner or user") << QByteArray(R"({"card": {"id": 9}})") << false;
        QTest::newRow("owner id") << QByteArray(R"({"owner": {"id": 504}, "card": {"id": 9}})") << true;
        QTest::newRow("card user id") << QByteArray(R"({"card": {"id": 9, "user_id": 504}})") << true;
    }
    void startTellsTheAppOnlyWithACustomer()
    {
        QFETCH(QByteArray, scanData);
        QFETCH(bool, announced);
        // parseJson's result is dereferenced, so each row's text must be valid JSON.
        Till till(*parseJson(scanData));
        const QString channel = QStringLiteral("private-shopping-session.") + till.s()._sessionId;
        if (announced) {
            // With a customer, exactly one session_update is published at start, before anything
            // is typed.
            QTRY_COMPARE(int(till.sent(QStringLiteral("session_update")).size()), 1);
            const Json start = till.sent(QStringLiteral("session_update"))[0];
            QCOMPARE(jsonText(start["channel"]), channel);
            // Exactly the emptied inputs: no session id, no totals.
            QCOMPARE(keysOf(start["data"]), (QStringList{"pointsToRedeem", "customerPointsInput", "lastUpdatedBy", "timestamp"}));
            // At start, the points to redeem go out as an empty string.
            QCOMPARE(jd(start["data"]["pointsToRedeem"]), QByteArray(R"("")"));
            // The timestamp comes from the fake clock, in local ISO form with milliseconds.
            QCOMPARE(jsonText(start["data"]["timestamp"]), QStringLiteral("2026-01-15T10:00:00.000"));
            return;
        }
        // Typing without a customer still mirrors the sale, on the "_unknown" session.
        QCOMPARE(till.s()._sessionId.endsWith(QStringLiteral("_unknown")), !scanData.contains("card"));
        // Typing 1250 and pressing Enter makes a €12.50 sale, mirrored below as purchaseAmount
        // "12.5".
        till.type(QStringLiteral("1250"));
        mirevo::test::awaitTask(till.s()._onEnterPressed());
        QTRY_COMPARE(int(till.sent(QStringLiteral("session_update")).size()), 1);
        QCOMPARE(till.clientEvents(), 1); // nothing was published at start
        const Json update = till.sent(QStringLiteral("session_update"))[0];
        QCOMPARE(jsonText(update["channel"]), channel);
        const Json &d = update["data"];
        // Fifteen keys in this order: the session's own fields, then the same nine figures
        // _sessionTotals gives in totalsOfACustomerSale.
        QCOMPARE(keysOf(d), (QStringList{"sessionId", "lastUpdatedBy", "timestamp", "purchaseAmount", "calculatedPoints",
                                         "status", "goodsOnly", "goodsAmount", "excludedAmount", "tierDiscountAmount",
                                         "tierDiscountPercent", "payableAmount", "redemptionLimit",
                                         "minPointsForRedemption", "pointsToEarn"}));
        QCOMPARE(jsonText(d["sessionId"]), till.s()._sessionId);
        // purchaseAmount is a JSON string while payableAmount is a number. Without a customer no
        // points are earned and the minimum is 0.
        QCOMPARE(jd(d["purchaseAmount"]), QByteArray(R"("12.5")"));
        QCOMPARE(jd(d["status"]), QByteArray(R"("editing")"));
        QCOMPARE(jd(d["payableAmount"]), QByteArray("12.5"));
        QCOMPARE(jd(d["pointsToEarn"]), QByteArray("0"));
        QCOMPARE(jd(d["minPointsForRedemption"]), QByteArray("0"));
    }

    // The staff member's and the shop's channels are heard from the start (their events
    // change nothing at the till).
    void staffAndShopChannelsAreSubscribed()
    {
        Till till;
        const User &user = *till.auth.user();
        // The staff channel carries the user's id, and the shop channel carries the partner id and
        // shop 1.
        QTRY_VERIFY(!till.rt.subscribersOf(QStringLiteral("private-partner-staff.%1").arg(user.id)).isEmpty());
        QTRY_VERIFY(!till.rt.subscribersOf(QStringLiteral("private-partner.%1.shop.1").arg(user.staffDetails.partnerId)).isEmpty());
        // The till keeps a callback to drop these subscriptions again.
        QVERIFY(till.s()._unsubscribeRealtime);
    }

    // The session totals follow the customer's rules and tier; the goods are the lines
    // booked to "goods".
    void totalsOfACustomerSale()
    {
        Json c = customer();
        c["tier"] = Json{{"id", 2}, {"discount_percent", 10}};
        // A fractional minimum of 50.9 comes out as 50 in the totals.
        c["points_rules"]["min_points_for_redemption"] = 50.9;
        // The rules of customer() plus a 10 % tier.
        Till till(c);
        PurchasePart goods;
        goods.code = QStringLiteral("goods");
        goods.discount_percent = 10;
        till.s().setState([&] {
            // One goods line of 40 and 100 points, which at 10 points a euro pay €10.
            till.s()._seedSale({.lines = QList<PurchaseLine>{PurchaseLine::of(goods, 40)}, .pointsToRedeem = 100}); // €10.00
            till.s()._syncAmountLines();
        });
        // Traced: goods are 40 and the tier takes 10 %, which is 4. Points may cover 50 % of 40,
        // which is 20, and the 100 points use 10 of it. Payable is 40 − 4 − 10 = 26, and earning 2
        // a euro on 26 gives 52.
        const Json t = till.s()._sessionTotals();
        QCOMPARE(jd(t), QByteArray(R"({"goodsOnly":false,"goodsAmount":40.0,"excludedAmount":0.0,)"
                                   R"("tierDiscountAmount":4.0,"tierDiscountPercent":10.0,"payableAmount":26.0,)"
                                   R"("redemptionLimit":20.0,"minPointsForRedemption":50,"pointsToEarn":52})"));
    }

    // ---- the customer's updates ----

    void appAmount_data()
    {
        QTest::addColumn<QByteArray>("amount");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("keepsDiscount");
        QTest::addColumn<double>("points"); // 2 a euro, recomputed at once
        QTest::newRow("same amount as text") << QByteArray(R"("12.50")") << 12.5 << true << 25.0;
        QTest::newRow("same amount as number") << QByteArray("12.5") << 12.5 << true << 25.0;
        // Any other amount, even one cent more, drops the discount and the gross amount.
        QTest::newRow("a cent more") << QByteArray(R"("12.51")") << 12.51 << false << 25.0;
        QTest::newRow("not a number") << QByteArray(R"("abc")") << 0.0 << false << 0.0;
        QTest::newRow("negative") << QByteArray(R"("-5")") << 0.0 << false << 0.0;
        // 1e9 is capped at 999999.99, which earns 1999999 points: 1999999.98 rounded down.
        QTest::newRow("above the largest amount") << QByteArray(R"("1e9")") << 999999.99 << false << 1999999.0;
    }
    void appAmount()
    {
        QFETCH(QByteArray, amount);
        QFETCH(double, expected);
        QFETCH(bool, keepsDiscount);
        QFETCH(double, points);
        Till till(customer());
        till.s().setState([&] {
            // A 10 % sale discount applied to a typed gross amount.
            till.s()._seedSale({.saleDiscount = GivenDiscount{tenPercent(), std::nullopt, {}, {}}});
            till.s()._setTypedAmount(13.89); // less 10 %: 12.50
        });
        // 13.89 less 10 % is 12.501, which the sale holds as 12.5.
        QCOMPARE(till.s()._saleAmount(), 12.5);
        QVERIFY(till.s()._grossAmount());

        till.applyFromApp(Json{{"purchaseAmount", *parseJson(amount)}});
        QCOMPARE(till.s()._saleAmount(), expected);
        // The amount field shows the result to two decimals, e.g. "12.51", or "0.00" when the
        // value was rejected.
        QCOMPARE(till.s()._amountController().text, QString::number(expected, 'f', 2));
        // An amount equal to the discounted one, sent as text or as a number, keeps the discount.
        // Anything else leaves a plain amount with no discount and no gross.
        QCOMPARE(bool(till.s()._saleDiscount()), keepsDiscount);
        QCOMPARE(bool(till.s()._grossAmount()), keepsDiscount);
        QCOMPARE(till.s()._calculatedPoints(), points);
    }

    // The lines are the sale: an amount from the app never replaces them. On a catalogue
    // till the sale is what staff put in the cart: the app's amount is no money of its own.
    void appAmountNeverReplacesLines_data()
    {
        QTest::addColumn<bool>("cartLine");
        QTest::addColumn<bool>("catalogue");
        QTest::newRow("purchase line") << false << false;
        QTest::newRow("cart line") << true << false;
        QTest::newRow("catalogue till, nothing in the sale yet") << false << true;
    }
    void appAmountNeverReplacesLines()
    {
        QFETCH(bool, cartLine);
        QFETCH(bool, catalogue);
        Till till(customer());
        if (catalogue) {
            // With the "full" till type and nothing in the sale, the app's amount still leaves the
            // sale at 0.
            till.s().setState([&] { till.s()._posType = QStringLiteral("full"); });
            till.applyFromApp(Json{{"purchaseAmount", "1.00"}, {"paymentMethod", "app_payment"}});
            QCOMPARE(till.s()._saleAmount(), 0.0);
            QCOMPARE(till.s()._saleFigures().amount, 0.0);
            QCOMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("app_payment"))); // the rest applies
            return;
        }
        till.s().setState([&] {
            if (cartLine)
                till.s()._seedSale({.cart = SaleSeed::withLine(till.s()._cart(), Json{{"product_id", 1}, {"name", "Kava"}, {"price", 3.5}, {"quantity", 2}})});
            else
                till.s()._seedSale({.lines = SaleSeed::withLine(till.s()._lines(), PurchaseLine{})});
            till.s()._seedSale({.saleAmount = 7});
        });
        till.applyFromApp(Json{{"purchaseAmount", "1.00"}, {"paymentMethod", "app_payment"}});
        // The line keeps the sale at 7 even though the app sent 1.00.
        QCOMPARE(till.s()._saleAmount(), 7.0);
        QCOMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("app_payment"))); // the rest applies
    }

    void appPoints_data()
    {
        QTest::addColumn<QByteArray>("update");
        QTest::addColumn<int>("balance");
        QTest::addColumn<double>("expected");
        // A €40 sale: points may pay €20, which is 200 points.
        QTest::newRow("both keys over the limit") << QByteArray(R"({"pointsToRedeem": "500", "customerPointsInput": "500"})") << 1520 << 200.0;
        // A numeric value is read like a string one, and is capped the same way.
        QTest::newRow("points alone over the limit") << QByteArray(R"({"pointsToRedeem": 500})") << 1520 << 200.0;
        // When both keys are present, customerPointsInput is taken, so the result is 150 rather
        // than 100.
        QTest::newRow("input wins over points") << QByteArray(R"({"pointsToRedeem": "100", "customerPointsInput": "150"})") << 1520 << 150.0;
        QTest::newRow("within the limit") << QByteArray(R"({"customerPointsInput": "120"})") << 1520 << 120.0;
        // The balance of 90 caps the 180 asked for.
        QTest::newRow("more than the balance") << QByteArray(R"({"customerPointsInput": "180"})") << 90 << 90.0;
        // 30 is under the 50-point minimum, so nothing is redeemed.
        QTest::newRow("below the minimum") << QByteArray(R"({"customerPointsInput": "30"})") << 1520 << 0.0;
        QTest::newRow("not a number") << QByteArray(R"({"pointsToRedeem": "many"})") << 1520 << 0.0;
    }
    void appPoints()
    {
        QFETCH(QByteArray, update);
        QFETCH(int, balance);
        QFETCH(double, expected);
        Till till(customer(balance));
        // A €40 sale, on which at most 200 points may be redeemed.
        till.s().setState([&] { till.s()._setTypedAmount(40); });
        // The start message is waited for first, so the later count only measures replies to the
        // update.
        QTRY_COMPARE(till.clientEvents(), 1); // the start message
        till.applyFromApp(*parseJson(update));
        QCOMPARE(till.s()._pointsToRedeem(), expected);
        QCoreApplication::processEvents();
        QCOMPARE(till.clientEvents(), 1); // nothing is sent back
    }

    // A refresh of the card (after a refund, say) that leaves it fewer points than the sale
    // redeems drops them, and the customer's app hears it at once, with the points the sale
    // earns without them; a card that still holds them changes nothing.
    void aRefreshThatDropsPointsTellsTheApp_data()
    {
        QTest::addColumn<int>("balance");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("the card still holds them") << 1520 << false;
        QTest::newRow("the card holds fewer now") << 60 << true;
    }
    void aRefreshThatDropsPointsTellsTheApp()
    {
        QFETCH(int, balance);
        QFETCH(bool, dropped);
        Till till(customer());
        // The record the refresh reads: the same rules, no tier, the row's balance.
        for (Json &c : till.backend.state()["customers"]["list"]) {
            if (jsonAt(jsonAt(c, "card"), "id") == Json(9004)) {
                c["points_rules"] = customer()["points_rules"];
                c["card"]["points_balance"] = balance;
                c.erase("tier");
            }
        }
        till.s().setState([&] { till.s()._setTypedAmount(40); });
        // 100 points, worth €10, are redeemed before the refresh.
        till.applyFromApp(Json{{"customerPointsInput", "100"}});
        QCOMPARE(till.s()._pointsToRedeem(), 100.0);
        const auto updates = [&till] { return int(till.sent(QStringLiteral("session_update")).size()); };
        // Only the start message so far; the app's own update was not echoed back.
        QTRY_COMPARE(updates(), 1); // the start message
        mirevo::test::awaitTask(till.s()._refreshCustomerStatistics());
        // With 60 points on the card, the 100 redeemed no longer fit and are dropped; with 1520
        // they stay.
        QCOMPARE(till.s()._pointsToRedeem(), dropped ? 0.0 : 100.0);
        if (!dropped) {
            QCoreApplication::processEvents();
            // Nothing is published when the points stay.
            QCOMPARE(updates(), 1);
            return;
        }
        QTRY_COMPARE(updates(), 2);
        const Json d = till.sent(QStringLiteral("session_update")).back()["data"];
        QCOMPARE(jd(jsonAt(d, "pointsToRedeem")), QByteArray(R"("0")"));
        QCOMPARE(jd(jsonAt(d, "calculatedPoints")), QByteArray("80")); // €40 at 2 a euro, nothing redeemed
    }

    // The till's own updates come back on the channel; only the customer's apply, under the
    // client event and the plain one alike.
    void onlyTheCustomersUpdatesApply()
    {
        Till till(customer());
        const QString sid = till.s()._sessionId;
        // Marked as the till's own update, so it is ignored.
        till.fromApp(sid, Json{{"lastUpdatedBy", "staff"}, {"description", "staff"}});
        // Without lastUpdatedBy the update is ignored.
        till.fromApp(sid, Json{{"description", "nobody"}});
        // A payload that is not an object is ignored.
        till.fromApp(sid, Json("text"));
        // Under the plain event name, a customer's update is applied too.
        till.fromApp(sid, Json{{"lastUpdatedBy", "customer"}, {"paymentMethod", "card"}}, QStringLiteral("session_update"));
        till.fromApp(sid, Json{{"lastUpdatedBy", "customer"}, {"description", "Gift"}});
        // The check on the payment method below relies on updates being applied in the order they
        // were sent.
        QTRY_COMPARE(till.s()._description(), QStringLiteral("Gift"));
        QCOMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("card")));
    }

    // ---- the session's channel follows its id ----

    void updatesAreHeardOnTheCurrentSessionOnly()
    {
        Till till;
        const QString old = till.s()._sessionId;
        // The clock moves on five seconds, so the new session id, built from the clock's
        // milliseconds, differs from the one at start.
        till.clock.advanceMs(5000);
        mirevo::test::awaitTask(till.s()._handleCardScan(QStringLiteral("100200300")));
        const QString now = till.s()._sessionId;
        // A scan gives "session_<ms since epoch>_<card id>", here with card 9004.
        QCOMPARE(now, QStringLiteral("session_%1_9004").arg(till.clock.now().toMSecsSinceEpoch()));
        QTRY_VERIFY(till.listening(now));

        // Sent on the old channel, so it is ignored and the description stays empty.
        till.fromApp(old, Json{{"lastUpdatedBy", "customer"}, {"description", "old"}});
        till.fromApp(now, Json{{"lastUpdatedBy", "customer"}, {"paymentMethod", "cash"}});
        QTRY_COMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("cash")));
        QCOMPARE(till.s()._description(), QString());

        // Cleared: the app's updates of the finished session no longer reach the till.
        mirevo::test::awaitTask(till.s()._clearSelectedClient());
        QVERIFY(till.s()._sessionId.endsWith(QStringLiteral("_cleared")));
        // The cancellation names the session that ended, not the new one.
        const auto cancellation = [&till] {
            for (const Json &u : till.sent(QStringLiteral("session_update")))
                if (jsonAt(u["data"], "status") == Json("cancelled"))
                    return u;
            return Json();
        };
        QTRY_VERIFY(!cancellation().is_null());
        QCOMPARE(jsonText(cancellation()["channel"]), QStringLiteral("private-shopping-session.") + now);
        QCOMPARE(jsonText(cancellation()["data"]["sessionId"]), now);
        // The cleared session listens on its own channel, and updates sent to the ended one are
        // dropped.
        QTRY_VERIFY(till.listening(till.s()._sessionId));
        till.fromApp(now, Json{{"lastUpdatedBy", "customer"}, {"description", "after clear"}});
        till.fromApp(till.s()._sessionId, Json{{"lastUpdatedBy", "customer"}, {"paymentMethod", "card"}});
        QTRY_COMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("card")));
        QCOMPARE(till.s()._description(), QString());
    }

    // A scanned customer is announced on their own channel with the new session id.
    void scanAnnouncesTheSession()
    {
        Till till;
        till.type(QStringLiteral("990"));
        mirevo::test::awaitTask(till.s()._handleCardScan(QStringLiteral("100200300")));
        // The scan publishes one session_created on the user channel of owner 504.
        QTRY_COMPARE(int(till.sent(QStringLiteral("session_created")).size()), 1);
        const Json created = till.sent(QStringLiteral("session_created"))[0];
        QCOMPARE(jsonText(created["channel"]), QStringLiteral("private-user.504"));
        const Json &d = created["data"];
        QCOMPARE(jsonText(d["sessionId"]), till.s()._sessionId);
        QCOMPARE(jsonText(till.s()._currentScanData()["sessionId"]), till.s()._sessionId);
        QCOMPARE(jd(d["cardId"]), QByteArray("9004"));
        QCOMPARE(jd(d["customerId"]), QByteArray("504"));
        // shopId goes out as a string, while cardId and customerId are numbers.
        QCOMPARE(jd(d["shopId"]), QByteArray(R"("1")"));
        // The typed 990 is sent as 9.9 even though Enter was never pressed.
        QCOMPARE(jd(d["purchaseAmount"]), QByteArray(R"("9.9")"));
        QCOMPARE(jsonText(d["customerInfo"]["name"]), QStringLiteral("Aistė Vaitkutė"));
        QCOMPARE(jsonText(d["shopInfo"]["name"]), till.auth.currentShopName().value_or(QString()));
        // Only checks that an address is present.
        QVERIFY(!jsonText(d["shopInfo"]["address"]).isEmpty());
        QCOMPARE(jd(d["staffId"]), QByteArray(std::to_string(till.auth.user()->id).c_str()));
    }

    // Taking a customer over and clearing one publish only their own events: the sale's
    // figures are not mirrored once more on the way (the app would show them before the
    // session, and an untouched sale as 0.0).
    void aChangeOfCustomerPublishesOnlyItsOwnEvents_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("take-over of an untouched till") << false << QString() << QStringList{QStringLiteral("session_created")};
        QTest::newRow("take-over of a typed sale") << false << QStringLiteral("990") << QStringList{QStringLiteral("session_created")};
        QTest::newRow("clear") << true << QString() << QStringList{QStringLiteral("session_update")};
        QTest::newRow("clear of a typed sale") << true << QStringLiteral("990") << QStringList{QStringLiteral("session_update")};
    }
    void aChangeOfCustomerPublishesOnlyItsOwnEvents()
    {
        QFETCH(bool, clear);
        QFETCH(QString, typed);
        QFETCH(QStringList, events);
        // Clearing needs a customer at start, while a take-over starts from an empty till.
        Till till(clear ? customer() : Json::object());
        if (!typed.isEmpty()) {
            till.type(typed);
            mirevo::test::awaitTask(till.s()._onEnterPressed());
        }
        // Everything published so far has arrived: a marker sent now comes after it.
        const auto markAndWait = [&till](const char *marker) {
            mirevo::test::awaitTask(till.s()._sendSessionUpdate(Json{{"description", marker}}));
            QTRY_VERIFY(std::any_of(till.rt.frames().begin(), till.rt.frames().end(), [marker](const auto &f) {
                return jsonAt(jsonAt(f.json, "data"), "description") == Json(marker);
            }));
        };
        markAndWait("before");
        // Frames from here on are those caused by the change, followed by the later marker.
        const size_t from = till.rt.frames().size();
        if (clear)
            mirevo::test::awaitTask(till.s()._clearSelectedClient());
        else
            mirevo::test::awaitTask(till.s()._handleCardScan(QStringLiteral("100200300")));
        if (clear)
            QTRY_VERIFY(std::any_of(till.rt.frames().begin(), till.rt.frames().end(), [](const auto &f) {
                return jsonAt(jsonAt(f.json, "data"), "status") == Json("cancelled");
            }));
        else
            QTRY_COMPARE(int(till.sent(QStringLiteral("session_created")).size()), 1);
        markAndWait("after");
        QStringList seen;
        std::vector<Json> updates;
        // Collects the client events after the first marker, skipping the second marker. mid(7)
        // strips "client-", so "client-session_created" is listed as "session_created".
        for (size_t i = from; i < till.rt.frames().size(); ++i) {
            const Json &f = till.rt.frames()[i].json;
            const QString event = jsonString(jsonAt(f, "event")).value_or(QString());
            if (!event.startsWith(QLatin1String("client-")) || jsonAt(jsonAt(f, "data"), "description") == Json("after"))
                continue;
            seen << event.mid(7);
            if (event == u"client-session_update")
                updates.push_back(jsonAt(f, "data"));
        }
        QCOMPARE(seen, events);
        // Each update seen is the cancellation, and none of them carries the sale's amount.
        for (const Json &u : updates) {
            QCOMPARE(jsonText(u["status"]), QStringLiteral("cancelled"));
            QVERIFY(!u.contains("purchaseAmount"));
        }
    }

    // A take-over re-binds the sale's purchase lines and tells the customer's app the lines'
    // amount on the new session's channel, after the session's announcement: the app would
    // otherwise keep the amount it was announced.
    void aTakeOverOfLinesTellsTheAppTheirAmount()
    {
        Till till;
        // Two goods lines, 12.5 and 2, which sum to 14.5.
        const PurchasePart goods = PurchasePart::fromJson(Json{{"id", 1}, {"code", "goods"}, {"name", "Prekės"}});
        till.s()._seedSale({.lines = QList<PurchaseLine>{PurchaseLine::of(goods, 12.5), PurchaseLine::of(goods, 2)}});
        mirevo::test::awaitTask(till.s()._handleCardScan(QStringLiteral("100200300")));
        QTRY_COMPARE(int(till.sent(QStringLiteral("session_created")).size()), 1);
        const QString channel = QStringLiteral("private-shopping-session.") + till.s()._sessionId;
        const auto told = [&] {
            const std::vector<Json> updates = till.sent(QStringLiteral("session_update"));
            return std::any_of(updates.begin(), updates.end(), [&](const Json &u) {
                // Matches only an editing update carrying 14.5 on the new session's channel.
                return jsonText(u["channel"]) == channel && jsonAt(u["data"], "purchaseAmount") == Json("14.5")
                       && jsonAt(u["data"], "status") == Json("editing");
            });
        };
        QTRY_VERIFY(told());
        QCOMPARE(till.s()._saleAmount(), 14.5);
    }

    // A customer who leaves the till without a reset (a parked sale resumed over them, or a
    // record without owner or card id taken over) gets their session's end, and the sale on
    // the till now goes on a session of its own: the first customer's app reaches nothing.
    void aCustomerWhoLeavesWithoutAResetGetsTheirSessionsEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a parked sale resumed over them") << "resume";
        QTest::newRow("a record without owner or card id taken over") << "take-over";
    }
    void aCustomerWhoLeavesWithoutAResetGetsTheirSessionsEnd()
    {
        QFETCH(QString, how);
        Till till;
        QString parkedId;
        if (how == u"resume") {
            // Rūta's sale of 9.90 parked.
            mirevo::test::awaitTask(till.s()._handleCardScan(QStringLiteral("MRV-100001")));
            till.type(QStringLiteral("990"));
            mirevo::test::awaitTask(till.s()._onEnterPressed());
            // Parking must succeed; the first of shop 1's parked sales is taken as that sale.
            QVERIFY(mirevo::test::awaitTask(till.s()._parkSale()));
            parkedId = ParkedSales(1).all().front().id;
        }
        // Aistė comes to the till, nothing rung up for her.
        mirevo::test::awaitTask(till.s()._handleCardScan(QStringLiteral("100200300")));
        const QString hers = till.s()._sessionId;
        QTRY_VERIFY(till.listening(hers));
        // Counted before the change, so exactly one more session_ended can be asserted.
        const size_t endsBefore = till.sent(QStringLiteral("session_ended")).size();

        if (how == u"resume")
            mirevo::test::awaitTask(till.s()._resumeSale(parkedId));
        else
            mirevo::test::awaitTask(till.s()._applyScanResult(Json{{"card", {{"card_number", "X-1"}}}, {"owner", {{"name", "Be kortelės"}}}}, 1));
        QVERIFY(till.s()._sessionId != hers);
        // Owner 504 is no longer the till's customer.
        QVERIFY(jsonAt(jsonAt(till.s()._currentScanData(), "owner"), "id") != Json(504));
        QTRY_COMPARE(till.sent(QStringLiteral("session_ended")).size(), endsBefore + 1);
        const Json end = till.sent(QStringLiteral("session_ended")).back();
        QCOMPARE(jsonText(end["channel"]), QStringLiteral("private-user.504"));
        QCOMPARE(jsonText(end["data"]["sessionId"]), hers);
        QTRY_VERIFY(till.listening(till.s()._sessionId));

        // Recorded so the stale update can be shown to leave the amount unchanged.
        const double amount = till.s()._saleAmount();
        // Each of these keys would change the sale if applied; none may, because this channel
        // belongs to the session that ended.
        till.fromApp(hers, Json{{"lastUpdatedBy", "customer"}, {"purchaseAmount", "1.00"}, {"pointsToRedeem", "50"},
                                {"paymentMethod", "app_payment"}, {"description", "hers"}});
        // Once this marker's description arrives, the checks below run against the state after
        // both updates were sent.
        till.fromApp(till.s()._sessionId, Json{{"lastUpdatedBy", "customer"}, {"description", "now"}});
        QTRY_COMPARE(till.s()._description(), QStringLiteral("now"));
        QCOMPARE(till.s()._saleAmount(), amount);
        QCOMPARE(till.s()._pointsToRedeem(), 0.0);
        QVERIFY(till.s()._paymentMethod() != std::optional<QString>(QStringLiteral("app_payment")));
        if (how != u"resume")
            return;
        // The resumed sale is mirrored on its own session, never on hers.
        const auto toldOn = [&till](const QString &sessionId) {
            const std::vector<Json> updates = till.sent(QStringLiteral("session_update"));
            return std::any_of(updates.begin(), updates.end(), [&](const Json &u) {
                return jsonText(u["channel"]) == QStringLiteral("private-shopping-session.") + sessionId
                       && jsonAt(u["data"], "purchaseAmount") == Json("9.9");
            });
        };
        // The resumed 9.90 sale is mirrored on the till's current session.
        QTRY_VERIFY(toldOn(till.s()._sessionId));
        QVERIFY(!toldOn(hers));
    }

    void aRecordWithoutOwnerOrCardIdIsNotAnnounced()
    {
        Till till;
        const QString before = till.s()._sessionId;
        Json record = Json{{"card", {{"id", 77}}}};
        // Card 77 has no user_id and there is no owner, so there is no customer to announce to.
        mirevo::test::awaitTask(till.s()._sendSessionCreated(record, 1, *till.auth.user()));
        // No sessionId is written into the record, and nothing is published.
        QVERIFY(!record.contains("sessionId"));
        QCOMPARE(till.s()._sessionId, before);
        QCOMPARE(till.clientEvents(), 0);
    }

    // ---- the end of a sale ----

    void transactionSummary_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("summary");
        // With no data object, the summary uses the till's own amount and final amount, EUR and a
        // null transaction id. The 60.7 points are reported as 60.
        QTest::newRow("no data") << QByteArray(R"({"success": true})")
                                 << QByteArray(R"({"transaction_id":null,"amount":"12.5","currency":"EUR","points_awarded":0,)"
                                               R"("points_redeemed":60,"points_discount_amount":0.0,"final_amount":"12.5"})");
        // With a data object, its transaction id, currency, points and final amount are passed on,
        // while amount stays the till's 12.5 as a string.
        QTest::newRow("the backend's figures")
            << QByteArray(R"({"data": {"transaction_id": 88, "original_amount": 12.5, "currency": "USD", "points_awarded": 27,)"
                          R"("points_redeemed": 60, "points_discount_amount": 6.0, "final_amount": "6.50"}})")
            << QByteArray(R"({"transaction_id":88,"amount":"12.5","currency":"USD","points_awarded":27,)"
                          R"("points_redeemed":60,"points_discount_amount":6.0,"final_amount":"6.50"})");
    }
    void transactionSummary()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, summary);
        Till till(customer());
        till.s().setState([&] {
            till.s()._setTypedAmount(12.5);
            till.s()._seedSale({.pointsToRedeem = 60.7});
        });
        mirevo::test::awaitTask(till.s()._sendTransactionCompletedEvent(*parseJson(answer), till.s()._currentScanData()));
        QTRY_COMPARE(int(till.sent(QStringLiteral("transaction_completed")).size()), 1);
        const Json sent = till.sent(QStringLiteral("transaction_completed"))[0];
        QCOMPARE(jsonText(sent["channel"]), QStringLiteral("private-user.504"));
        QCOMPARE(jd(sent["data"]), summary);
    }

    // The reset ends the finished sale's session: "session_ended", then after 200 ms the
    // card of that sale, both on the customer's channel.
    void resetEndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("scanData");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("cardScanned");
        QTest::newRow("card and owner") << QByteArray(customer().dump().c_str()) << true << true;
        QTest::newRow("owner without card") << QByteArray(R"({"owner": {"id": 504, "name": "Aistė"}})") << true << false;
        QTest::newRow("no customer") << QByteArray("{}") << false << false;
    }
    void resetEndsTheSession()
    {
        QFETCH(QByteArray, scanData);
        QFETCH(bool, ended);
        QFETCH(bool, cardScanned);
        Till till(*parseJson(scanData));
        const QString finished = till.s()._sessionId;
        // There is one start message only when the scan data has an owner.
        QTRY_COMPARE(till.clientEvents(), ended ? 1 : 0); // the start message
        // The 200 ms pause before card_scanned is held, so the order of the two events can be
        // checked.
        till.holdPauses = true;
        till.s()._resetFullPOS();
        QVERIFY(till.s()._sessionId.endsWith(QStringLiteral("_reset")));
        if (!ended) {
            QCoreApplication::processEvents();
            // With no customer, no pause is asked for and nothing is published.
            QCOMPARE(till.gate.waiting, 0);
            QCOMPARE(till.clientEvents(), 0);
            return;
        }
        QTRY_COMPARE(int(till.sent(QStringLiteral("session_ended")).size()), 1);
        const Json end = till.sent(QStringLiteral("session_ended"))[0];
        QCOMPARE(jsonText(end["channel"]), QStringLiteral("private-user.504"));
        QCOMPARE(jsonText(end["data"]["sessionId"]), finished);
        QCOMPARE(jd(end["data"]["session_ended"]), QByteArray("true"));
        if (!cardScanned) {
            // For an owner without a card, the session ends but no card is sent and no pause is
            // asked for.
            QCOMPARE(till.gate.waiting, 0);
            QCOMPARE(till.sent(QStringLiteral("card_scanned")).size(), size_t(0));
            return;
        }
        QTRY_COMPARE(till.gate.waiting, 1);
        // The pause asked for is 200 ms, and card_scanned waits behind it.
        QCOMPARE(till.gate.asked.back(), 200);
        QCOMPARE(till.sent(QStringLiteral("card_scanned")).size(), size_t(0));
        till.clock.advanceMs(1000); // the card is told of when it is sent
        emit till.gate.opened();
        QTRY_COMPARE(int(till.sent(QStringLiteral("card_scanned")).size()), 1);
        const Json scanned = till.sent(QStringLiteral("card_scanned"))[0];
        QCOMPARE(jsonText(scanned["channel"]), QStringLiteral("private-user.504"));
        QCOMPARE(jd(scanned["data"]["card_id"]), QByteArray("9004"));
        QCOMPARE(jd(scanned["data"]["card_number"]), QByteArray(R"("100200300")"));
        QCOMPARE(jsonText(scanned["data"]["owner_name"]), QStringLiteral("Aistė Vaitkutė"));
        QCOMPARE(jd(scanned["data"]["shop_id"]), QByteArray("1"));
        // scanned_at is the clock after the 1000 ms advance, so it differs from session_ended's
        // timestamp.
        QCOMPARE(jsonText(scanned["data"]["scanned_at"]), dates::isoLocal(till.clock.now()));
        QVERIFY(jsonText(scanned["data"]["scanned_at"]) != jsonText(end["data"]["timestamp"]));
    }

    // Closing the till ends the session like a reset, and its listeners go with it.
    void closingTheTillEndsTheSession()
    {
        Till till(customer());
        const QString sid = till.s()._sessionId;
        QTRY_COMPARE(till.clientEvents(), 1);
        // holdPauses is false here, so the 200 ms pause returns at once and card_scanned follows
        // session_ended.
        till.s().dispose();
        QTRY_COMPARE(int(till.sent(QStringLiteral("card_scanned")).size()), 1);
        QCOMPARE(till.sent(QStringLiteral("session_ended")).size(), size_t(1));
        QCOMPARE(jsonText(till.sent(QStringLiteral("session_ended"))[0]["data"]["sessionId"]), sid);
        // The connection stays with the realtime client; the closed till no longer listens.
        QVERIFY(RealtimeService::getInstance()->isConnected());
        // A late update on the old session no longer reaches the closed till.
        till.fromApp(sid, Json{{"lastUpdatedBy", "customer"}, {"description", "late"}});
        QCoreApplication::processEvents();
        QCOMPARE(till.s()._description(), QString());
    }

    // Until the connection attempt at start has finished nothing is mirrored, and a failed
    // realtime service never stops the sale.
    // Clearing the customer lets the customer go only once the "cancelled" update has gone
    // to the customer's app; meanwhile a second press sends nothing more, and a customer
    // taken over meanwhile stays.
    void clearingWaitsForTheCancellation_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "";
        QTest::newRow("a second clear") << "clear";
        QTest::newRow("another customer scanned") << "scan";
    }
    void clearingWaitsForTheCancellation()
    {
        QFETCH(QString, meanwhile);
        Till till;
        mirevo::test::awaitTask(till.s()._handleCardScan(QStringLiteral("100200300")));
        const QString session = till.s()._sessionId;
        QTRY_VERIFY(till.listening(session));
        const auto cancellations = [&till] {
            std::vector<Json> out;
            for (const Json &u : till.sent(QStringLiteral("session_update")))
                if (jsonAt(u["data"], "status") == Json("cancelled"))
                    out.push_back(u);
            return out;
        };
        // The scanned card's id as JSON text, e.g. "9004".
        const auto cardId = [&till] { return QString::fromStdString(jsonAt(jsonAt(till.s()._currentScanData(), "card"), "id").dump()); };

        // The connection drops; the next one waits until the service confirms it.
        till.rt.setConfirmConnections(false);
        till.rt.dropAll();
        QTRY_VERIFY(!till.s()._realtime->isConnected());
        // Clearing starts while the new connection is unconfirmed, so it stays pending after the
        // fake sees one open connection.
        auto clearing = till.s()._clearSelectedClient();
        QTRY_COMPARE(till.rt.openConnections(), 1);
        QVERIFY(!clearing.isReady());
        // Until the cancellation has gone out, the customer stays on the till.
        QCOMPARE(cardId(), QStringLiteral("9004"));
        if (meanwhile == u"clear") {
            auto again = till.s()._clearSelectedClient();
            // A second clear during the first returns at once and changes nothing.
            QVERIFY(again.isReady());
            QCOMPARE(cardId(), QStringLiteral("9004"));
        } else if (meanwhile == u"scan") {
            // A scan of another card takes over while the clear waits: card 9001 replaces 9004.
            auto scan = till.s()._handleCardScan(QStringLiteral("MRV-100001"));
            QTRY_COMPARE(cardId(), QStringLiteral("9001"));
            QVERIFY(!clearing.isReady());
            // Confirms the waiting connection so the scan can finish.
            till.rt.confirmWaiting();
            mirevo::test::awaitTask(std::move(scan));
        }
        // No cancellation has gone out before the connection was confirmed.
        QVERIFY(cancellations().empty());

        // Confirming lets the clear finish; its single cancellation still names the first session.
        till.rt.confirmWaiting();
        mirevo::test::awaitTask(std::move(clearing));
        QTRY_COMPARE(int(cancellations().size()), 1);
        QCOMPARE(jsonText(cancellations()[0]["data"]["sessionId"]), session);
        if (meanwhile == u"scan") {
            // The customer taken over meanwhile is kept, and the session is not a cleared one.
            QCOMPARE(cardId(), QStringLiteral("9001"));
            QVERIFY(!till.s()._sessionId.endsWith(QStringLiteral("_cleared")));
        } else {
            QVERIFY(!till.s()._hasCustomerData());
            QVERIFY(till.s()._sessionId.endsWith(QStringLiteral("_cleared")));
        }
    }

    void aDeadServiceNeverStopsTheSale()
    {
        Till till(customer());
        // The connection drops, reconnections are never confirmed, and the wait for confirmation
        // is cut to 50 ms.
        till.rt.dropAll();
        till.rt.setConfirmConnections(false);
        RealtimeService::setConfirmationTimeoutMs(50);
        // Each step below has to return without a confirmation: the sale is entered, completed and
        // reset.
        till.type(QStringLiteral("500"));
        mirevo::test::awaitTask(till.s()._onEnterPressed());
        mirevo::test::awaitTask(till.s()._sendTransactionCompletedEvent(Json::object(), till.s()._currentScanData()));
        till.s()._resetFullPOS();
        // The reset still empties the sale and moves to a _reset session.
        QCOMPARE(till.s()._saleAmount(), 0.0);
        QVERIFY(till.s()._sessionId.endsWith(QStringLiteral("_reset")));
    }
};

MIREVO_TEST(TestTillSession)
#include "tst_till_session.moc"
