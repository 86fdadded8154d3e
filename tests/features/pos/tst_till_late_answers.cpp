#include "test_registry.h"

#include "coupon_till.h"

#include "core/database/database_provider.h"
#include "core/utils/localization.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_seed.h"

#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace mirevo;
using namespace mirevo::test;

// Answers the till asked for one customer arrive after another customer (or none) took the
// till over: each is held at the fake backend until the change is done and the new
// customer's sale has settled, then released. Nothing of the new sale may move, and what
// was reserved for the customer who left goes back.

namespace {

const QString kScan = QStringLiteral("/lt/partner-staff/mirevo-cards/scan");
const QString kStartSession = QStringLiteral("/lt/partner-staff/games/start-session");
const QString kRuta = QStringLiteral("MRV-100001");   // card 9001: coupons and games of every kind
const QString kAiste = QStringLiteral("100200300");   // card 9004: two stamp cards and one coupon
constexpr std::int64_t kRutaCard = 9001;
constexpr std::int64_t kAisteCard = 9004;
constexpr std::int64_t kBreakfastCard = 42; // Rūta's available stamp card
constexpr std::int64_t kBunCoupon = 3012;   // Rūta's coupon for one named product

// Finishes a started task and notes that it ended.
template <typename T>
QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

QCoro::Task<void> redeem(CouponDetailRequest request, std::shared_ptr<std::optional<bool>> taken,
                         std::shared_ptr<bool> done)
{
    *taken = co_await ScriptedPosDialogs::redeemAsTheSheetDoes(std::move(request));
    *done = true;
}

// Holds the database worker in a job of its own until released (or gone).
class WorkerHeld
{
public:
    ~WorkerHeld() { release(); }
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_holding = true;
        m_changed.wait(lock, [&] { return m_released; });
    }
    bool holding()
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
};

struct LateTill : CouponTill
{
    LateTill()
    {
        backend.state()["coupons"]["list"].push_back(
            Json{{"id", 3200}, {"code", "AISTES"}, {"user_id", 504}, {"card_id", kAisteCard}, {"status", "active"}});
    }

    void scan(const QString &code)
    {
        awaitTask(state->_handleCardScan(code));
        settle();
    }
    // The customer's loads and the till's short steps are over.
    void settle()
    {
        QTRY_VERIFY(!state->_couponsLoading && !state->_gamesLoading && !state->_scanInProgress);
        QCoreApplication::processEvents();
    }
    // Aistė's sale of 12.50 waits parked, for a resume.
    bool parkAistesSale()
    {
        scan(kAiste);
        type(QStringLiteral("1250"));
        const bool parked = awaitTask(state->_parkSale());
        settle();
        return parked;
    }
    // The newest parked sale of the customer with that card.
    QString parkedOf(std::int64_t cardId)
    {
        const QList<ParkedSale> all = state->_parkedSalesStore().all();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (jsonAt(jsonAt(jsonAt(it->state, "scan_data"), "card"), "id") == Json(cardId))
                return it->id;
        return {};
    }
    void resume(std::int64_t cardId)
    {
        dialogs.parkedAnswers.push_back(ParkedSaleChoice{parkedOf(cardId), false});
        awaitTask(state->_showParkedSales());
        settle();
    }
    // Everything of the sale and its customer that a late answer could touch.
    QByteArray snapshot() const
    {
        Json lines = Json::array();
        for (const PurchaseLine &l : state->_lines())
            lines.push_back(Json{{"amount", l.amount}, {"gross", l.gross}});
        return jd(Json{{"customer", state->_currentScanData()}, {"cart", state->_cart()}, {"lines", lines},
                       {"sale", state->_saleAmount()}, {"points", state->_pointsToRedeem()},
                       {"discount", state->_saleDiscount().has_value()},
                       {"coupons", state->_coupons}, {"games", state->_games},
                       {"gameSheets", dialogs.gameRequests.size()}, {"couponSheets", dialogs.couponRequests.size()}});
    }
    int cancelsOf(std::int64_t couponId) const
    {
        int n = 0;
        for (const RecordedRequest &r : backend.requestsTo("POST", kCancelPendingPath))
            n += jsonAt(r.json(), "coupon_id") == Json(couponId);
        return n;
    }
    QString backendStatusOf(std::int64_t couponId)
    {
        for (const Json &c : backend.state()["coupons"]["list"])
            if (jsonAt(c, "id") == Json(couponId))
                return jsonText(jsonAt(c, "status"));
        return {};
    }
};

} // namespace

class TestTillLateAnswers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    void anAnswerForTheCustomerWhoLeftChangesNothing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("change");
        const char *calls[] = {"refresh", "coupon load", "game load", "game start", "coupon reservation",
                               "scanned coupon", "refresh after resume"};
        // A resume over an open sale parks it first (the reset); over none it does not.
        const char *changes[] = {"scan", "clear", "resume", "resume over a sale"};
        for (const char *call : calls)
            for (const char *change : changes)
                QTest::addRow("%s, then %s", call, change) << QString::fromLatin1(call) << QString::fromLatin1(change);
    }
    void anAnswerForTheCustomerWhoLeftChangesNothing()
    {
        QFETCH(QString, call);
        QFETCH(QString, change);
        LateTill till;
        PosScreenState &s = till.s();

        // Aistė's sale waits parked, for the resume.
        QVERIFY(till.parkAistesSale());

        // Rūta takes the till, with a sale of her own; the call is asked for her.
        if (call == u"scanned coupon") {
            awaitTask(s._handleScannedInput(QStringLiteral("KBANDELE-501")));
            QCOMPARE(jd(s._currentScanData()["type"]), QByteArray(R"("coupon")"));
            QTRY_COMPARE(till.dialogs.couponRequests.size(), 1); // her coupon opened on its own
            till.settle();
        } else {
            till.scan(kRuta);
            QCOMPARE(jd(s._currentScanData()["card"]["id"]), jd(Json(kRutaCard)));
        }
        if (change != u"resume" || call == u"refresh after resume")
            till.type(QStringLiteral("500"));

        auto done = std::make_shared<bool>(false);
        auto taken = std::make_shared<std::optional<bool>>();
        if (call == u"refresh") {
            till.backend.hold("POST", kScan);
            track(s._refreshPOSData(), done);
        } else if (call == u"coupon load") {
            till.backend.hold("POST", kCardCouponsPath);
            track(s._loadCoupons(), done);
        } else if (call == u"game load") {
            till.backend.hold("POST", QStringLiteral("/lt/partner-staff/games/get-card-games"));
            track(s._loadGames(), done);
        } else if (call == u"game start") {
            Json game;
            for (const Json &g : s._games)
                if (jsonAt(g, "id") == Json(kBreakfastCard))
                    game = g;
            QCOMPARE(jd(game["status"]), QByteArray(R"("available")"));
            till.backend.hold("POST", kStartSession);
            track(s._handleGameSelected(game), done);
        } else if (call == u"coupon reservation") {
            s._handleCouponSelected(till.coupon("KBANDELE-501"));
            QCOMPARE(till.dialogs.couponRequests.size(), 1);
            till.backend.hold("POST", kSetPendingPath);
            redeem(till.dialogs.couponRequests[0], taken, done);
        } else if (call == u"scanned coupon") {
            // The opening's look-up in her list (the step the coupon scan runs).
            till.backend.hold("POST", kCardCouponsPath);
            track(s._autoOpenCouponDetails(), done);
        } else if (call == u"refresh after resume") {
            // Rūta's sale is parked and resumed; the resume re-reads her card.
            QVERIFY(awaitTask(s._parkSale()));
            till.settle();
            till.backend.hold("POST", kScan);
            till.dialogs.parkedAnswers.push_back(ParkedSaleChoice{till.parkedOf(kRutaCard), false});
            track(s._showParkedSales(), done);
            QTRY_COMPARE(jd(s._currentScanData()["card"]["id"]), jd(Json(kRutaCard)));
        }
        QTRY_VERIFY(till.backend.heldCount() > 0);
        const int couponSheetsBefore = till.dialogs.couponRequests.size();

        // Another customer takes the till, or none; the new sale settles.
        if (change == u"scan") {
            till.scan(kAiste);
            QCOMPARE(jd(s._currentScanData()["card"]["id"]), jd(Json(kAisteCard)));
        } else if (change == u"clear") {
            awaitTask(s._clearSelectedClient());
            till.settle();
            QVERIFY(s._currentScanData().empty());
        } else {
            till.resume(kAisteCard);
            QCOMPARE(jd(s._currentScanData()["card"]["id"]), jd(Json(kAisteCard)));
            QCOMPARE(s._saleAmount(), 12.5);
        }
        // Nothing of Rūta's shows for the one held now.
        for (const Json &c : s._coupons)
            QCOMPARE(jd(c["card_id"]), jd(Json(kAisteCard)));
        for (const Json &g : s._games)
            QVERIFY(jsonAt(g, "id") == Json(48) || jsonAt(g, "id") == Json(49));
        QCOMPARE(till.dialogs.couponRequests.size(), couponSheetsBefore);
        const QByteArray before = till.snapshot();
        const int cancelsBefore = till.cancelsOf(kBunCoupon);
        till.banners.clear();

        // Rūta's answers arrive.
        while (till.backend.heldCount() > 0)
            QVERIFY(till.backend.releaseHeld());
        QTRY_VERIFY(*done);
        till.settle();
        QCOMPARE(till.snapshot(), before);
        QVERIFY(till.dialogs.gameRequests.isEmpty());

        if (call == u"coupon reservation") {
            // Reserved for Rūta: not in this sale, and given back at the backend.
            QCOMPARE(*taken, std::optional<bool>(false));
            QTRY_COMPARE(till.cancelsOf(kBunCoupon), cancelsBefore + 1);
            QTRY_COMPARE(till.backendStatusOf(kBunCoupon), QStringLiteral("active"));
            QCOMPARE(till.banners.size(), 1);
            QCOMPARE(till.banners[0].first, t(QStringLiteral("pos.coupon_customer_changed")));
            QCOMPARE(till.banners[0].second, PosScreenState::kWarningColor);
        } else {
            QCOMPARE(till.cancelsOf(kBunCoupon), cancelsBefore);
        }
    }

    // An answer that identifies or changes the customer, asked for the sale on the till,
    // comes after the till changed sale (the customer cleared, a parked sale resumed, the
    // reset): it takes nothing over, opens no registration, closes no sheet, and says why.
    void anAnswerForTheSaleThatLeftTakesNothingOver_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("change");
        const char *answers[] = {"card",         "unregistered card", "typed unregistered card", "coupon code",
                                 "card scanned, the catalogue asked first", "coupon scanned, the catalogue asked first",
                                 "phone look-up", "phone of a new customer", "registration", "points", "discount",
                                 "part choice"};
        for (const char *answer : answers)
            for (const char *change : {"clear", "resume", "reset"})
                QTest::addRow("%s, then %s", answer, change) << QString::fromLatin1(answer) << QString::fromLatin1(change);
    }
    void anAnswerForTheSaleThatLeftTakesNothingOver()
    {
        QFETCH(QString, answer);
        QFETCH(QString, change);
        LateTill till;
        PosScreenState &s = till.s();
        QVERIFY(till.parkAistesSale());
        till.scan(kRuta);
        if (answer == u"part choice") // the shop's two parts: the amount waits for one
            s._purchaseParts = Json::array({Json{{"id", 1}, {"code", "goods"}, {"name", {{"en", "Goods"}}}},
                                            Json{{"id", 2}, {"code", "services"}, {"name", {{"en", "Services"}}}}});
        till.type(QStringLiteral("500"));

        const auto changeSale = [&] {
            if (change == u"clear") {
                awaitTask(s._clearSelectedClient());
            } else if (change == u"resume") {
                till.dialogs.parkedAnswers.push_back(ParkedSaleChoice{till.parkedOf(kAisteCard), false});
                awaitTask(s._showParkedSales());
            } else {
                s._resetFullPOS();
            }
            QTRY_VERIFY(!s._couponsLoading && !s._gamesLoading);
        };
        const Json aiste{{"card", {{"id", kAisteCard}, {"card_number", "100200300"}}}, {"owner", {{"id", 504}, {"name", "Aistė"}}}};
        auto done = std::make_shared<bool>(false);
        std::function<void()> release; // the answer arrives
        std::shared_ptr<WorkerHeld> worker;
        const auto freeWorker = qScopeGuard([&] {
            if (worker)
                worker->release(); // also when a check failed before the answer arrived
        });
        const auto holdOn = [&](const QString &path, std::function<QCoro::Task<void>()> ask) {
            till.backend.hold("POST", path);
            track(ask(), done);
            QTRY_VERIFY(till.backend.heldCount() > 0);
            release = [&] { QVERIFY(till.backend.releaseHeld()); };
        };
        QString refusal = QStringLiteral("scan.answer_customer_changed");
        if (answer == u"card") {
            holdOn(kScan, [&] { return s._handleCardScan(kAiste); });
            refusal = QStringLiteral("scan.customer_changed");
        } else if (answer == u"unregistered card") {
            holdOn(kScan, [&] { return s._handleCardScan(QStringLiteral("MRV-900001")); });
            refusal = QStringLiteral("scan.customer_changed");
        } else if (answer == u"typed unregistered card") {
            till.dialogs.routesAbove = 1; // the manual entry sheet, and the card typed in it
            holdOn(kScan, [&] { return s._handleCardScan(QStringLiteral("MRV-900001"), QStringLiteral("manual")); });
            refusal = QStringLiteral("scan.customer_changed");
        } else if (answer == u"coupon code") {
            holdOn(QStringLiteral("/lt/partner-staff/coupons/verify"), [&] { return s._handleScannedInput(QStringLiteral("KBANDELE-501")); });
        } else if (answer.endsWith(u"the catalogue asked first")) {
            // A full till asks its store first whether a product has the code. The database
            // worker is busy meanwhile (a sync's batch, say) and the till changes sale before
            // the store answers: the card or coupon is then not read at all.
            s._posType = QStringLiteral("full");
            worker = std::make_shared<WorkerHeld>();
            DatabaseProvider::instance().database().connection().runDetached([worker](SqliteSession &) { worker->hold(); });
            QTRY_VERIFY(worker->holding());
            const QString code = answer.startsWith(u"card") ? QString(kAiste) : QStringLiteral("KBANDELE-501");
            track(s._handleScannedInput(code), done); // read now; its look-up waits for the worker
            release = [worker] { worker->release(); };
            if (answer.startsWith(u"card"))
                refusal = QStringLiteral("scan.customer_changed");
        } else if (answer == u"phone look-up" || answer == u"phone of a new customer") {
            // The sheet asks when staff submit the number; the till changes sale before the answer.
            awaitTask(s._showManualInputBottomSheet(QStringLiteral("+37060000004")));
            const ManualInputRequest sheet = till.dialogs.manualRequests.last();
            sheet.onAsking();
            if (answer == u"phone look-up")
                release = [&, sheet] { track(sheet.onResult(aiste, QStringLiteral("Customer found")), done); };
            else
                release = [&, sheet] { track(sheet.onRegister(QStringLiteral("+37060000004"), CustomerState{}), done); };
        } else if (answer == u"registration") {
            awaitTask(s._showRegisterCustomerSheet(QStringLiteral("MRV-900001")));
            const RegisterCustomerRequest sheet = till.dialogs.registrations.last();
            sheet.onAsking();
            refusal = QStringLiteral("registerCustomer.customer_changed");
            release = [&, sheet] { track(sheet.onRegistered(aiste), done); };
        } else if (answer == u"points" || answer == u"discount" || answer == u"part choice") {
            // The panel, the discount sheet or the part chooser is open while the till changes sale.
            refusal = QStringLiteral("pos.sheet_customer_changed");
            release = [] {};
        }
        const QStringList eventsBefore = till.dialogs.events;
        const int registrationsBefore = till.dialogs.registrations.size();

        QByteArray before;
        const auto changeAndLook = [&] {
            changeSale();
            before = till.snapshot();
            till.banners.clear();
        };
        if (answer == u"points") {
            till.dialogs.pointsAnswers.push_back(50);
            till.dialogs.duringPoints = changeAndLook;
            track(s._showPointsRedemptionDialog(), done);
        } else if (answer == u"discount") {
            till.dialogs.giveAnswers.push_back(
                GivenDiscount{SaleDiscount::fromJson(Json{{"id", 1}, {"name", "Staff"}, {"type", "percent"}, {"value", 10}}),
                              std::nullopt, QString(), QString()});
            till.dialogs.duringGive = changeAndLook;
            track(s._toggleDiscount(SaleDiscount::fromJson(Json{{"id", 1}, {"name", "Staff"}, {"type", "percent"}, {"value", 10}})),
                  done);
        } else if (answer == u"part choice") {
            // Rūta's 5.00 waits for its part.
            till.dialogs.partAnswers.push_back(1);
            till.dialogs.duringPart = changeAndLook;
            track(s._addAmountLine(), done);
        } else {
            changeAndLook();
            release();
        }
        QTRY_VERIFY(*done);
        till.settle();
        QVERIFY(!before.isEmpty());
        QCOMPARE(till.snapshot(), before);
        QCOMPARE(till.dialogs.events, eventsBefore); // no sheet closed, no registration opened
        QCOMPARE(till.dialogs.registrations.size(), registrationsBefore);
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, t(refusal));
        QCOMPARE(till.banners[0].second, PosScreenState::kWarningColor);
    }

    // The same reservation while the customer stays: the line goes in, nothing is released.
    void aReservationForTheHeldCustomerGoesIn()
    {
        LateTill till;
        till.scan(kRuta);
        till.s()._handleCouponSelected(till.coupon("KBANDELE-501"));
        QCOMPARE(till.dialogs.couponRequests.size(), 1);
        const std::optional<bool> taken = awaitTask(ScriptedPosDialogs::redeemAsTheSheetDoes(till.dialogs.couponRequests[0]));
        QCOMPARE(taken, std::optional<bool>(true));
        QCOMPARE(till.s()._cart().size(), std::size_t(1));
        QCOMPARE(jd(till.s()._cart()[0]["coupon_id"]), jd(Json(kBunCoupon)));
        QCOMPARE(till.cancelsOf(kBunCoupon), 0);
        QCOMPARE(till.backendStatusOf(kBunCoupon), QStringLiteral("pending"));
    }

    // A refresh writes the card's balance into the held card; the card itself stays.
    void aRefreshChangesOnlyTheBalanceOfTheCard_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("balance");    // of the held card afterwards
        QTest::addColumn<QString>("counts"); // coupons_count, games_count afterwards
        QTest::newRow("a new balance") << R"({"card": {"id": 77, "points_balance": 300}, "coupons_count": 2, "games_count": 1,
                                              "tier": {"id": 3}, "points_rules": {"points_per_euro": 2}})"
                                       << 300 << "2,1";
        QTest::newRow("no balance") << R"({"card": {"id": 77}, "coupons_count": 0, "games_count": 4, "tier": {"id": 3},
                                           "points_rules": {"points_per_euro": 2}})"
                                    << 240 << "0,4";
    }
    void aRefreshChangesOnlyTheBalanceOfTheCard()
    {
        QFETCH(QString, answer);
        QFETCH(int, balance);
        QFETCH(QString, counts);
        LateTill till;
        till.scan(kRuta);
        PosScreenState &s = till.s();
        Json held = s._currentScanData();
        held["coupons_count"] = 5;
        held["games_count"] = 7;
        s._seedSale({.customer = held});
        const Json owner = s._currentScanData()["owner"];
        Json card = s._currentScanData()["card"];
        card["points_balance"] = balance;
        const Json answerData = Json::parse(answer.toStdString());
        till.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/scan"),
                        [answerData](const RecordedRequest &) { return FakeReply::json(Json{{"data", answerData}}); });
        awaitTask(s._refreshPOSData());
        QCOMPARE(jd(s._currentScanData()["card"]), jd(card));
        QCOMPARE(QStringLiteral("%1,%2").arg(jsonText(s._currentScanData()["coupons_count"]), jsonText(s._currentScanData()["games_count"])),
                 counts);
        QCOMPARE(jd(s._currentScanData()["tier"]), QByteArray(R"({"id":3})"));
        QCOMPARE(jd(s._currentScanData()["points_rules"]), QByteArray(R"({"points_per_euro":2})"));
        QCOMPARE(jd(s._currentScanData()["owner"]), jd(owner));
    }

    // Two taps on an available card while its session start runs: one start, one sheet.
    void aSecondTapWhileTheGameStartsIsIgnored()
    {
        LateTill till;
        till.scan(kRuta);
        PosScreenState &s = till.s();
        Json game;
        for (const Json &g : s._games)
            if (jsonAt(g, "id") == Json(kBreakfastCard))
                game = g;
        till.backend.hold("POST", kStartSession);
        auto first = std::make_shared<bool>(false);
        track(s._handleGameSelected(game), first);
        QTRY_COMPARE(till.backend.heldCount(), 1);
        awaitTask(s._handleGameSelected(game)); // the second tap ends at once
        QVERIFY(till.backend.releaseHeld());
        QTRY_VERIFY(*first);
        till.settle();
        QCOMPARE(till.backend.countOf("POST", kStartSession), 1);
        QCOMPARE(till.dialogs.gameRequests.size(), 1);
        QCOMPARE(jd(till.dialogs.gameRequests[0].card["id"]), jd(Json(kRutaCard)));

        // Once a start is over, taps work again: after a refused start too.
        till.backend.onJson("POST", "/*/partner-staff/games/start-session", 422, Json{{"message", "Ne"}});
        awaitTask(s._handleGameSelected(game)); // the card as it was, still "available"
        QCOMPARE(till.backend.countOf("POST", kStartSession), 2);
        QCOMPARE(till.banners.back().first, t(QStringLiteral("pos.game_session_start_error")));
        // The sheet's close refreshed the list: the card is active now.
        Json started;
        QTRY_VERIFY([&] {
            for (const Json &g : s._games)
                if (jsonAt(g, "id") == Json(kBreakfastCard))
                    started = g;
            return jsonAt(started, "status") == "active";
        }());
        awaitTask(s._handleGameSelected(started)); // opens without a start
        QCOMPARE(till.backend.countOf("POST", kStartSession), 2);
        QCOMPARE(till.dialogs.gameRequests.size(), 2);
    }
};

MIREVO_TEST(TestTillLateAnswers)
#include "tst_till_late_answers.moc"
