#include "test_registry.h"

#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "no_network.h"
#include "temp_env.h"
#include "scripted_pos_dialogs.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/mirevo_card_api.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "core/utils/localization.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/till_pause.h"
#include "features/pos/widgets/customer_header.h"
#include "shared/widgets/hardware_keys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <utility>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const QString kScanPath = QStringLiteral("/lt/partner-staff/mirevo-cards/scan");

// A signed-in till of shop 1 on a fake clock, its amount keys wired as the view wires them.
struct Till
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    ScriptedPosDialogs view;
    std::unique_ptr<HardwareKeys> amountKeys;
    std::unique_ptr<PosScreenState> state;
    std::int64_t pendingAt = 0;

    Till()
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
        NotificationProvider::instance().hideNotification();

        PosScreenState::Config config;
        config.dialogs = &view;
        config.auth = &auth;
        state = std::make_unique<PosScreenState>(config);
        HardwareKeys::Config keys;
        keys.onCharacter = [this](const QString &c) { state->_onNumberPressed(c); };
        keys.onBackspace = [this] { state->_onBackspacePressed(); };
        keys.onClear = [this] { state->_onClearPressed(); };
        keys.onEnter = [this] { state->_onEnterPressed(); };
        keys.allowed = QRegularExpression(QStringLiteral("[0-9.,]"));
        keys.scannerGuard = true;
        amountKeys = std::make_unique<HardwareKeys>(new QWidget, keys);
        view.amountKeys = amountKeys.get();
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        state->initState();
        (void)loaded.wait(5000);
        QCoreApplication::processEvents();
    }
    ~Till()
    {
        state.reset();
        setTillPauseForTesting({});
        leaveNoNetwork();
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        beforeLeaveHook().reset();
    }

    bool press(Qt::Key key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        const bool consumed = state->_handleKeyEvent(&e);
        if (amountKeys->hasPending())
            pendingAt = clock.monotonicMs();
        return consumed;
    }
    void elapse(int ms)
    {
        clock.advanceMs(ms);
        if (amountKeys->deliveryTimer().isActive() && clock.monotonicMs() - pendingAt >= HardwareKeys::kGuardMs)
            amountKeys->deliverPending();
        // The flush timer's owner is the key handler's collector; its slot checks the clock.
        if (state->_scanFlushTimer && state->_scanFlushTimer->isActive())
            QMetaObject::invokeMethod(state->_scanFlushTimer->parent(), "flushDue");
    }
    void typeBurst(const QString &text, int gapMs)
    {
        for (int i = 0; i < text.size(); ++i) {
            if (i)
                elapse(gapMs);
            press(Qt::Key(Qt::Key_0 + text[i].digitValue()), QString(text[i]));
        }
    }
    int scans() const { return backend.countOf("POST", kScanPath); }
    QString customerName() const { return state->_customerName(); }
    QString toast() const
    {
        const auto &c = NotificationProvider::instance().current();
        return c ? c->message : QString();
    }
};

} // namespace

class TestTillIdentification : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // A wedge scanner's burst finds the customer and never reaches the amount; typed keys do.
    void burstIsAScanTypingIsAnAmount()
    {
        Till till;
        till.typeBurst(QStringLiteral("100200300"), 10);
        till.elapse(10);
        QVERIFY(till.press(Qt::Key_Return, QStringLiteral("\r")));
        QTRY_COMPARE(till.customerName(), QStringLiteral("Aistė Vaitkutė"));
        QCOMPARE(till.state->_saleAmount(), 0.0);
        QCOMPARE(till.toast(), t(QStringLiteral("scan.cardScannedSuccessfully")));
        QCOMPARE(jd(till.backend.requestsTo("POST", kScanPath).back().json()["source"]), QByteArray(R"("scanner")"));

        till.elapse(200);
        till.press(Qt::Key_1, QStringLiteral("1"));
        till.elapse(200);
        till.press(Qt::Key_2, QStringLiteral("2"));
        till.elapse(200);
        QCOMPARE(till.state->_saleAmount(), 0.12);
        QCOMPARE(till.scans(), 1);
    }

    // The key handler stands aside while the registration sheet is open, but a sheet over
    // the till or another tab does not stop a scan.
    void whereScansWork_data()
    {
        QTest::addColumn<bool>("registrationOpen");
        QTest::addColumn<int>("routesAbove");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("scans");
        QTest::newRow("registration sheet open") << true << 1 << true << 0;
        QTest::newRow("payment sheet over the till") << false << 1 << true << 1;
        QTest::newRow("another tab shown") << false << 0 << false << 1;
    }
    void whereScansWork()
    {
        QFETCH(bool, registrationOpen);
        QFETCH(int, routesAbove);
        QFETCH(bool, shown);
        QFETCH(int, scans);
        Till till;
        till.state->_registrationOpen = registrationOpen;
        till.view.routesAbove = routesAbove;
        till.view.shown = shown;
        till.typeBurst(QStringLiteral("100200300"), 10);
        till.elapse(10);
        QCOMPARE(till.press(Qt::Key_Return, QStringLiteral("\r")), scans == 1);
        QTRY_COMPARE(till.scans(), scans);
        till.elapse(600);
        QCOMPARE(till.scans(), scans);
    }

    void shortcuts()
    {
        Till till;
        till.state->_quickKeys = Json::parse(R"([{"type": "amount", "amount": 5}, {"type": "amount", "amount": 10}])");
        // Alt+3 with two quick keys: consumed, nothing pressed, and the digit types nothing.
        QVERIFY(till.press(Qt::Key_3, QStringLiteral("3"), Qt::AltModifier));
        QVERIFY(!till.state->_lastQuickKeyTime);
        till.elapse(200);
        QCOMPARE(till.state->_saleAmount(), 0.0);
        // F12 with nothing to pay: consumed, no payment.
        QVERIFY(till.press(Qt::Key_F12));
        // Shortcuts need the till's route and tab.
        till.view.shown = false;
        QVERIFY(!till.press(Qt::Key_F3));
        QCOMPARE(till.view.manualOpened, 0);
        till.view.shown = true;
        QVERIFY(till.press(Qt::Key_F3));
        QCOMPARE(till.view.manualOpened, 1);
    }

    // The arrows walk the sale's lines: with none selected, Up takes the last and Down the
    // first; the ends hold; while a new line is typed the arrows are not the till's.
    void arrowsSelectLines_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("typingNewLine");
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<bool>("lastConsumed");
        QTest::newRow("none selected, Up selects the third") << QList<int>{Qt::Key_Up} << false << 2 << true;
        QTest::newRow("none selected, Down selects the first") << QList<int>{Qt::Key_Down} << false << 0 << true;
        QTest::newRow("Down on the third stays") << QList<int>{Qt::Key_Up, Qt::Key_Down} << false << 2 << true;
        QTest::newRow("Up on the first stays") << QList<int>{Qt::Key_Down, Qt::Key_Up} << false << 0 << true;
        QTest::newRow("typing a new line") << QList<int>{Qt::Key_Down} << true << -1 << false;
    }
    void arrowsSelectLines()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, typingNewLine);
        QFETCH(int, selected);
        QFETCH(bool, lastConsumed);
        Till till;
        const PurchasePart goods = PurchasePart::fromJson(Json{{"id", 1}, {"code", "goods"}, {"name", "Prekės"}});
        till.state->_seedSale({.lines = QList<PurchaseLine>{PurchaseLine::of(goods, 1), PurchaseLine::of(goods, 2), PurchaseLine::of(goods, 3)}});
        till.state->_seedSale({.typingNewLine = typingNewLine});
        bool consumed = false;
        for (int key : keys) {
            till.elapse(200);
            consumed = till.press(Qt::Key(key));
        }
        QCOMPARE(consumed, lastConsumed);
        QCOMPARE(till.state->_selectedLine().value_or(-1), selected);
    }

    // Delete takes the selected line out; with none selected it is no shortcut and reaches
    // the amount entry as Clear, which empties the lines and the amount.
    void deleteRemovesTheLineOrClears_data()
    {
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<QList<double>>("left");
        QTest::newRow("the second selected") << 1 << QList<double>{1, 3};
        QTest::newRow("none selected") << -1 << QList<double>{};
    }
    void deleteRemovesTheLineOrClears()
    {
        QFETCH(int, selected);
        QFETCH(QList<double>, left);
        Till till;
        const PurchasePart goods = PurchasePart::fromJson(Json{{"id", 1}, {"code", "goods"}, {"name", "Prekės"}});
        till.state->_seedSale({.lines = QList<PurchaseLine>{PurchaseLine::of(goods, 1), PurchaseLine::of(goods, 2), PurchaseLine::of(goods, 3)}});
        if (selected >= 0)
            till.state->_seedSale({.selectedLine = selected});
        till.elapse(200);
        QVERIFY(till.press(Qt::Key_Delete));
        QList<double> amounts;
        for (const PurchaseLine &line : till.state->_lines())
            amounts << line.amount;
        QCOMPARE(amounts, left);
        QVERIFY(!till.state->_selectedLine());
        if (left.isEmpty())
            QCOMPARE(till.state->_saleAmount(), 0.0);
    }

    // Ctrl+V opens the manual entry in phone mode with a phone number from the clipboard;
    // other text, or a text field with the focus (which pastes itself), leave it alone.
    void ctrlVPastesAPhone_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("openedWith"); // "" = not opened
        QTest::newRow("a phone number") << "+37060012345" << false << true << "+37060012345";
        QTest::newRow("not a phone") << "Labas" << false << true << "";
        QTest::newRow("in a text field") << "+37060012345" << true << false << "";
    }
    void ctrlVPastesAPhone()
    {
        QFETCH(QString, clipboard);
        QFETCH(bool, typing);
        QFETCH(bool, consumed);
        QFETCH(QString, openedWith);
        Till till;
        QGuiApplication::clipboard()->setText(clipboard);
        till.view.typing = typing;
        till.elapse(200);
        QCOMPARE(till.press(Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier), consumed);
        QCoreApplication::processEvents();
        QCOMPARE(till.view.manualOpened, openedWith.isEmpty() ? 0 : 1);
        if (!openedWith.isEmpty()) {
            QCOMPARE(till.view.manualRequests[0].phone.value_or(QString()), openedWith);
            QVERIFY(till.view.manualRequests[0].phoneMode);
        }
    }

    // Enter after a burst too short to be a code: the amount entry leaves it, and when the
    // focus fell on a control outside the till (the staff switch in the header) the till
    // keeps it, so it presses nothing there.
    void enterAfterAnIncompleteBurst_data()
    {
        QTest::addColumn<bool>("strayFocus");
        QTest::addColumn<bool>("consumed");
        QTest::newRow("focus on a header button") << true << true;
        QTest::newRow("focus in the till") << false << false;
    }
    void enterAfterAnIncompleteBurst()
    {
        QFETCH(bool, strayFocus);
        QFETCH(bool, consumed);
        Till till;
        till.view.strayFocus = strayFocus;
        till.elapse(200);
        till.typeBurst(QStringLiteral("1234"), 10);
        till.elapse(10);
        QCOMPARE(till.press(Qt::Key_Return, QStringLiteral("\r")), consumed);
        till.elapse(600);
        QCOMPARE(till.scans(), 0);
        QCOMPARE(till.state->_saleAmount(), 0.0);
    }

    void cardScanOutcomes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("routesAbove");
        QTest::addColumn<QString>("toastKey");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("registeredCard");
        QTest::newRow("customer") << "100200300" << "scanner" << 0 << "scan.cardScannedSuccessfully" << QStringList{} << "";
        QTest::newRow("unknown card") << "555000111" << "scanner" << 0 << "scan.cardNotFound" << QStringList{} << "";
        QTest::newRow("scanned card nobody owns") << "900000001" << "scanner" << 1 << "registerCustomer.cardNotRegistered"
                                                  << QStringList{"register"} << "900000001";
        QTest::newRow("typed card nobody owns") << "900-000-001" << "manual" << 1 << "registerCustomer.cardNotRegistered"
                                                << QStringList{"close", "register"} << "900000001";
        QTest::newRow("server failure") << "500" << "scanner" << 0 << "scan.scanFailed" << QStringList{} << "";
    }
    void cardScanOutcomes()
    {
        QFETCH(QString, code);
        QFETCH(QString, source);
        QFETCH(int, routesAbove);
        QFETCH(QString, toastKey);
        QFETCH(QStringList, events);
        QFETCH(QString, registeredCard);
        Till till;
        if (code == QStringLiteral("500"))
            till.backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/scan"), 500, Json{{"message", "down"}});
        till.view.routesAbove = routesAbove;
        mirevo::test::awaitTask(till.state->_handleCardScan(code, source));
        QCOMPARE(till.toast(), t(toastKey));
        QCOMPARE(till.view.events, events);
        QCOMPARE(till.view.registrations.isEmpty() ? QString() : *till.view.registrations[0].cardNumber, registeredCard);
        QVERIFY(!till.state->_scanInProgress);
        QVERIFY(!till.state->_registrationOpen);
    }

    // The registration went through but the till cannot take the customer over: the staff
    // member signed out meanwhile, or another customer came in the moment before the take-over.
    // The till says the customer is registered (never "try again", which would register them
    // twice); a sign-out also tells the sheet the record was not handed over.
    void aRegisteredCustomerTheTillCannotTakeOver_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("signed out") << "sign-out";
        QTest::newRow("another customer in the 100 ms before the take-over") << "another customer";
    }
    void aRegisteredCustomerTheTillCannotTakeOver()
    {
        QFETCH(QString, meanwhile);
        Till till;
        till.view.routesAbove = 1;
        mirevo::test::awaitTask(till.state->_handleCardScan(QStringLiteral("900000001"), QStringLiteral("scanner")));
        QCOMPARE(till.view.registrations.size(), 1);
        const auto onRegistered = till.view.registrations[0].onRegistered;
        QSignalSpy banners(till.state.get(), &PosScreenState::topBanner);
        const bool signOut = meanwhile == u"sign-out";
        static PosScreenState *arriving = nullptr;
        if (signOut) {
            mirevo::test::awaitTask(till.auth.logout());
        } else {
            // Aistė is scanned while the take-over waits its moment.
            arriving = till.state.get();
            setTillPauseForTesting([](int ms) -> QCoro::Task<void> {
                if (PosScreenState *st = std::exchange(arriving, nullptr); st && ms == 100)
                    st->_updatePOSWithScanData(Json::parse(R"({"owner": {"id": 504, "name": "Aistė"}, "card": {"id": 9004}})"), false);
                co_return;
            });
        }
        const Json record = Json::parse(R"({"owner": {"id": 601, "name": "Ona"}, "card": {"id": 9101, "card_number": "900000001"}})");
        QCOMPARE(bool(failureOf(onRegistered(record))), signOut);
        setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
        QCOMPARE(banners.size(), 1);
        QCOMPARE(banners[0][0].toString(), t(QStringLiteral("pos.registered_not_taken_over")));
        QCOMPARE(banners[0][1].value<QColor>(), signOut ? PosScreenState::kErrorColor : PosScreenState::kWarningColor);
        QCOMPARE(cardIdOf(till.state->_currentScanData()), signOut ? std::nullopt : std::optional<std::int64_t>(9004));
    }

    void twoScansTenMillisecondsApart()
    {
        Till till;
        till.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/scan"), [&](const RecordedRequest &r) {
            FakeReply reply = FakeReply::json(Json{{"data", {{"card", {{"id", 1}, {"card_number", jsonText(r.json()["qr_code"]).toStdString()}}},
                                                             {"owner", {{"id", 2}, {"name", "Pirmas"}}}}}});
            reply.delayMs = 50;
            return reply;
        });
        auto first = till.state->_handleCardScan(QStringLiteral("111111111"));
        till.clock.advanceMs(10);
        auto second = till.state->_handleCardScan(QStringLiteral("222222222"));
        mirevo::test::awaitTask(std::move(second));
        mirevo::test::awaitTask(std::move(first));
        QCOMPARE(till.scans(), 1);
        QCOMPARE(jd(till.state->_currentScanData()["card"]["card_number"]), QByteArray(R"("111111111")"));
    }

    // A take-over on a wide till closes everything over it; on a narrow one only the top
    // route, and then the next one to make room for the customer panel, which is a route
    // over the till itself.
    void routesClosedByWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("panels");
        QTest::newRow("1200 closes all") << 1200.0 << true << 0 << 0;
        QTest::newRow("800 with an owner closes one, then the panel") << 800.0 << true << 2 << 1;
        QTest::newRow("800 without an owner closes all") << 800.0 << false << 0 << 0;
    }
    void routesClosedByWidth()
    {
        QFETCH(double, width);
        QFETCH(bool, owner);
        QFETCH(int, left);
        QFETCH(int, panels);
        Till till;
        till.state->setWindowWidth(width);
        till.view.routesAbove = 3;
        Json record = Json::parse(R"({"card": {"id": 9, "card_number": "100200300"}})");
        if (owner)
            record["owner"] = Json{{"id", 4}, {"name", "Ona"}};
        mirevo::test::awaitTask(till.state->_applyScanResult(record, 1, QStringLiteral("Rasta")));
        QCOMPARE(till.view.routesAbove, left);
        QCOMPARE(till.view.customerPanels, panels);
        QCOMPARE(till.toast(), QStringLiteral("Rasta"));
        QCOMPARE(jd(till.state->_currentScanData()["card"]["id"]), QByteArray("9"));
    }

    // A narrow till waits 100 ms after a take-over to make room for the customer panel.
    // When by then nothing can be closed (the sheet went by itself), the new customer's
    // coupons and games are loaded all the same; the previous customer's lists are gone
    // from the moment of the take-over, so nothing of theirs is tapped for the new card.
    void narrowTakeOverWithNothingLeftToClose()
    {
        Till till;
        till.backend.state()["coupons"]["list"].push_back(
            Json{{"id", 3100}, {"code", "KAISTE504"}, {"user_id", 504}, {"card_id", 9004}, {"status", "active"}});
        mirevo::test::awaitTask(till.state->_handleCardScan(QStringLiteral("100200300")));
        QTRY_VERIFY(!till.state->_couponsLoading && !till.state->_coupons.empty());
        const std::optional<Json> ruta = mirevo::test::awaitTask(MirevoCardApi::scanCard(QStringLiteral("MRV-100001"), 1));
        QVERIFY(ruta);
        till.state->setWindowWidth(800);
        till.view.routesAbove = 1;
        static ScriptedPosDialogs *view = nullptr;
        view = &till.view;
        // The sheet over the till goes by itself while the take-over waits.
        setTillPauseForTesting([](int) -> QCoro::Task<void> {
            view->routesAbove = 0;
            co_return;
        });
        till.state->_updatePOSWithScanData(*ruta, false);
        QVERIFY2(till.state->_coupons.empty() && till.state->_games.empty(), "the previous customer's lists are still shown");
        QTRY_VERIFY(!till.state->_couponsLoading && !till.state->_gamesLoading);
        QVERIFY(!till.state->_coupons.empty());
        for (const Json &c : till.state->_coupons)
            QVERIFY(jsonAt(c, "card_id") == Json(9001));
        QCOMPARE(till.view.customerPanels, 0);
        setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
    }

    // A refresh answer is applied only to the customer it asked about.
    void refreshRace()
    {
        Till till;
        mirevo::test::awaitTask(till.state->_handleCardScan(QStringLiteral("100200300")));
        QCOMPARE(till.customerName(), QStringLiteral("Aistė Vaitkutė"));
        till.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/scan"), [](const RecordedRequest &) {
            FakeReply reply = FakeReply::json(Json::parse(R"({"data": {"card": {"id": 9004, "points_balance": 999},
                "owner": {"id": 504}, "points_rules": {"x": 1}, "tier": {"id": 7}, "games_count": 3, "coupons_count": 2}})"));
            reply.delayMs = 80;
            return reply;
        });
        auto refresh = till.state->_refreshCustomerStatistics();
        till.state->_updatePOSWithScanData(Json::parse(R"({"owner": {"id": 1, "name": "Kitas"}, "card": {"id": 1, "points_balance": 5}})"), false);
        mirevo::test::awaitTask(std::move(refresh));
        QCOMPARE(jd(till.state->_currentScanData()["card"]), QByteArray(R"({"id":1,"points_balance":5})"));
        QVERIFY(!till.state->_currentScanData().contains("tier"));

        // The same customer still held: counts, balance, rules and tier come in.
        Json held = till.state->_currentScanData();
        held["coupons_count"] = 4;
        held["card"]["qr_code"] = "MRVQR-X";
        till.state->_seedSale({.customer = held});
        mirevo::test::awaitTask(till.state->_refreshCustomerStatistics());
        QCOMPARE(jd(till.state->_currentScanData()["card"]["points_balance"]), QByteArray("999"));
        QCOMPARE(jd(till.state->_currentScanData()["coupons_count"]), QByteArray("2"));
        QCOMPARE(jd(till.state->_currentScanData()["games_count"]), QByteArray("3"));
        QCOMPARE(jd(till.state->_currentScanData()["tier"]), QByteArray(R"({"id":7})"));
        QCOMPARE(jd(till.state->_currentScanData()["owner"]["name"]), QByteArray(R"("Kitas")"));
    }

    void couponScans()
    {
        Till till;
        const QString verify = QStringLiteral("/lt/partner-staff/coupons/verify");
        till.backend.state()["coupons"]["list"].push_back(
            Json{{"id", 3100}, {"code", "KAISTE504"}, {"user_id", 504}, {"card_id", 9004}, {"status", "active"}});
        // A coupon whose owner is known becomes the customer, with the coupon on the map.
        mirevo::test::awaitTask(till.state->_handleScannedInput(QStringLiteral("KAISTE504")));
        QCOMPARE(jd(till.state->_currentScanData()["type"]), QByteArray(R"("coupon")"));
        QCOMPARE(till.customerName(), QStringLiteral("Aistė Vaitkutė"));
        QCOMPARE(till.backend.countOf("POST", verify), 1);
        QCOMPARE(till.scans(), 0);
        // A grouped card number is tried as a coupon first, then as the card.
        mirevo::test::awaitTask(till.state->_clearSelectedClient());
        mirevo::test::awaitTask(till.state->_handleScannedInput(QStringLiteral("100-200-300")));
        QCOMPARE(till.customerName(), QStringLiteral("Aistė Vaitkutė"));
        QCOMPARE(till.backend.countOf("POST", verify), 2);
        QCOMPARE(till.scans(), 1);
        // A UUID skips the coupon verification and goes to the card.
        mirevo::test::awaitTask(till.state->_clearSelectedClient());
        mirevo::test::awaitTask(till.state->_handleScannedInput(QStringLiteral("0b7e6f7a-3c1d-4a8e-9f00-100200300000")));
        QCOMPARE(till.customerName(), QStringLiteral("Aistė Vaitkutė"));
        QCOMPARE(till.backend.countOf("POST", verify), 2);
        QCOMPARE(till.scans(), 2);
    }

    void clearKeepsTheSale()
    {
        Till till;
        mirevo::test::awaitTask(till.state->_handleCardScan(QStringLiteral("100200300")));
        till.state->_seedSale({.pointsToRedeem = 50});
        mirevo::test::awaitTask(till.state->_clearSelectedClient());
        QVERIFY(till.state->_currentScanData().empty());
        QCOMPARE(till.state->_pointsToRedeem(), 0.0);
        QVERIFY(till.state->_sessionId.endsWith(QStringLiteral("_cleared")));
    }

    void customerHeader_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("card");
        QTest::newRow("lower-case name") << R"({"owner": {"name": "laura"}, "card": {"card_number": "100200302"}})" << "L" << "laura" << "100200302";
        QTest::newRow("no name, no number") << R"({"owner": {"name": ""}, "card": {}})" << "K" << "pos.unregistered_customer" << "pos.no_card_number";
    }
    void customerHeader()
    {
        QFETCH(QString, record);
        QFETCH(QString, letter);
        QFETCH(QString, name);
        QFETCH(QString, card);
        Till till;
        CompactClientHeader header(*till.state);
        till.state->_updatePOSWithScanData(Json::parse(record.toStdString()), false);
        QCOMPARE(header.avatarText(), letter);
        QCOMPARE(header.nameText(), name.startsWith(QStringLiteral("pos.")) ? t(name) : name);
        QCOMPARE(header.cardText(), card.startsWith(QStringLiteral("pos.")) ? t(card) : card);
        till.state->_couponsLoading = true;
        till.state->setState();
        QVERIFY(!header.refreshButton()->isEnabled());
        // The progress ring takes the icon's place.
        QVERIFY(!static_cast<OutlinedIconButton *>(header.refreshButton())->iconShown());
        till.state->_couponsLoading = false;
        till.state->setState();
        QVERIFY(static_cast<OutlinedIconButton *>(header.refreshButton())->iconShown());
    }

    void purchaseHistoryOpener()
    {
        Till till;
        mirevo::test::awaitTask(till.state->_openPurchasesHistory());
        QVERIFY(till.view.histories.isEmpty());
        mirevo::test::awaitTask(till.state->_handleCardScan(QStringLiteral("100200300")));
        mirevo::test::awaitTask(till.state->_openPurchasesHistory());
        QCOMPARE(till.view.histories.size(), 1);
        QCOMPARE(till.view.histories[0].first, 9004);

        // A refund in the history moved her points at the backend: the till reads her card
        // again, and shows the balance the backend has now.
        const auto card = [&](const char *key) {
            return QString::fromStdString(jsonAt(jsonAt(till.state->_currentScanData(), "card"), key).dump());
        };
        QCOMPARE(card("points_balance"), QStringLiteral("1520"));
        for (Json &c : till.backend.state()["customers"]["list"])
            if (jsonAt(jsonAt(c, "card"), "id") == Json(9004))
                c["card"]["points_balance"] = 1400;
        QVERIFY(till.view.historyRefunded);
        till.view.historyRefunded();
        QTRY_COMPARE(card("points_balance"), QStringLiteral("1400"));

        // Called once another customer is held, it reads nobody's card.
        mirevo::test::awaitTask(till.state->_handleCardScan(QStringLiteral("MRV-100001")));
        const int scans = till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan"));
        till.view.historyRefunded();
        QCoreApplication::processEvents();
        QCOMPARE(till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan")), scans);
        QCOMPARE(card("id"), QStringLiteral("9001"));
    }
};

MIREVO_TEST(TestTillIdentification)
#include "tst_till_identification.moc"
