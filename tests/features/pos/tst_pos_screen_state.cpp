/*
 * Tests the till screen state (PosScreenState) through a Till fixture that starts a fake backend,
 * fake clock, scripted dialogs and an offline host resolver, signs in, stores shop 1's settings
 * and then builds and starts the state. Tests drive the state the way the screen does: keypad
 * presses through type(), Enter through enter() and settings loads through reload(). They then
 * read its underscored members and the banners collected from topBanner. Settings and customer
 * JSON must be in place before start(), so a test that changes preferences or config first builds
 * the Till with startNow false. Global services such as sync, the documents folder and the
 * before-leave hook are reset by each Till's constructor and destructor.
 */
#include "test_registry.h"
#include "no_network.h"

#include "async_test.h"
#include "fake_auth.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/theme/app_colors.h"
#include "core/services/device_preferences.h"
#include "core/services/offline_service.h"
#include "core/services/preferences.h"
#include "core/services/sync_service.h"
#include "core/utils/localization.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/sale/sale_discount.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/sale_discount_steps.h"

#include <QSignalSpy>
#include <QTest>

#ifndef _WIN32
#include "small_catalogue_disk.h"
#endif

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Concrete request paths used with countOf and requestsTo on the fake backend; the onJson
// overrides below match the same settings path through wildcards.
const char *kSettingsPath = "/lt/partner-staff/shops/1/pos-settings";
const char *kCancelPending = "/lt/partner-staff/coupons/cancel-pending";

// Connectivity without the network; offline unless a test says otherwise, so no catalogue
// sync starts behind a test's back.
class Resolver : public HostResolver
{
public:
    // Read on every resolve call, so a test can flip it mid-run and the next _checkOnlineStatus
    // sees the change.
    bool online = false;
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        // Offline is signalled by throwing a socket failure, not by returning an empty address
        // list.
        if (!online)
            throw SocketFailure("Host not found");
        co_return QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.1"))};
    }
};

// Builds one purchase part as the settings endpoint sends it, with the same text under both
// languages so a lookup in either finds a name.
Json part(int id, const char *code, const char *lt, bool isDefault = false)
{
    return Json{{"id", id}, {"code", code}, {"name", {{"lt", lt}, {"en", lt}}}, {"is_default", isDefault}};
}

// Tests rely on this order and these ids: goods is id 1 at index 0, services is id 2 at index 1
// and is the default, and excluded is id 3 at index 2.
Json threeParts()
{
    Json excluded = part(3, "excluded", "Kita");
    // A zero multiplier and no redemption are what the chooser shows as "No discount · No points ·
    // Points cannot pay" in enterBooksLinesToParts.
    excluded["points_multiplier"] = 0;
    excluded["redeemable"] = false;
    return Json::array({part(1, "goods", "Prekės"), part(2, "services", "Paslaugos", true), excluded});
}

// A signed-in till of shop 1 against the fake backend, on a fake clock, started with the
// given settings and customer.
struct Till
{
    // Declared first, so its temporary folder is destroyed last, after every member below that
    // uses it.
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    ScriptedPosDialogs dialogs;
    // Shared with OfflineService, so setting online here changes what the service sees on its next
    // check.
    std::shared_ptr<Resolver> resolver = std::make_shared<Resolver>();
    // Held by pointer so a test can destroy and rebuild the state against the same backend and
    // sign-in, as tillTypeIsTheSignedInShops does.
    std::unique_ptr<PosScreenState> state;
    // Each topBanner message with its colour, in emission order; the third signal argument is
    // dropped.
    QList<std::pair<QString, QColor>> banners;

    // Filled by the constructor; with startNow false a test can change it, for example
    // onRegisterReset, before calling start().
    PosScreenState::Config config;

    explicit Till(const Json &settings = Json::object(), const Json &customer = Json::object(), bool startNow = true)
    {
        // The backend is routed and running, and the till points at it, before login and the state
        // make their first requests.
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        // Sync state and the resolver are reset so nothing left by an earlier test leaks into this
        // one.
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(resolver);
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        // Stored as shop 1's settings on the fake backend, which the state fetches during
        // initState.
        backend.state()["pos_settings"]["1"] = settings;
        // The customer JSON becomes the scan data the state starts with.
        config.scanData = customer;
        config.dialogs = &dialogs;
        config.auth = &auth;
        if (startNow)
            start();
    }
    void start()
    {
        // Any previous state is destroyed only after the new one has been built, because the
        // assignment happens after construction.
        state = std::make_unique<PosScreenState>(config);
        // Connected before initState, so banners raised while the settings load are captured too.
        QObject::connect(state.get(), &PosScreenState::topBanner, state.get(),
                         [this](const QString &m, const QColor &c, int) { banners << std::pair{m, c}; });
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        // Waits up to five seconds for settingsLoaded. A timeout is not treated as a failure here;
        // tests check the loaded values themselves.
        state->initState();
        (void)loaded.wait(5000);
    }
    ~Till()
    {
        // The state is destroyed first, while the backend, resolver and database folder it uses
        // are still in place.
        state.reset();
        leaveNoNetwork();
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        // Clears any hook left behind, so the next test starts with none set.
        beforeLeaveHook().reset();
    }

    // Answers the next settings request with `settings` (a failure when null) and loads.
    bool reload(const Json &settings)
    {
        // A null argument stands for a failed request: the settings route then answers 500 instead
        // of serving the stored settings.
        if (settings.is_null())
            backend.onJson("GET", QStringLiteral("/*/partner-staff/shops/*/pos-settings"), 500, Json{{"message", "down"}});
        else
            backend.state()["pos_settings"]["1"] = settings;
        // The spy is made before the call, because the load may emit synchronously.
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        state->_loadQuickKeys();
        // Counts a signal already emitted during _loadQuickKeys before waiting, so a synchronous
        // load returns true without waiting five seconds.
        return loaded.count() > 0 || loaded.wait(5000);
    }
    // Feeds keypad presses in order: "BS" is Backspace, "C" is Clear, and anything else, such as a
    // digit or "00", goes in as a number key.
    void type(const QStringList &keys)
    {
        for (const QString &k : keys) {
            if (k == u"BS")
                state->_onBackspacePressed();
            else if (k == u"C")
                state->_onClearPressed();
            else
                state->_onNumberPressed(k);
        }
    }
    // Enter is a coroutine; awaiting it runs any part chooser and booking to the end before the
    // test reads the state.
    void enter() { mirevo::test::awaitTask(state->_onEnterPressed()); }
    PosScreenState &s() { return *state; }
};

// Rule names in the state's own order, so whole rule lists can be compared in one line.
QStringList ruleNames(const PosScreenState &s)
{
    QStringList names;
    for (const SaleDiscount &r : s._discountRules)
        names << r.name;
    return names;
}

} // namespace

class TestPosScreenState : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TempEnv env;
        // Fixes the language to English so the banner and subtitle texts asserted below match.
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // ---- start and end ----

    void sessionIdAtStart_data()
    {
        QTest::addColumn<QByteArray>("customer");
        QTest::addColumn<QString>("suffix"); // after "session_<ms>", or the whole id when it has no "_"
        QTest::newRow("no customer") << QByteArray("{}") << "_unknown";
        QTest::newRow("card with id") << QByteArray(R"({"card": {"id": 42}})") << "_42";
        QTest::newRow("card without id") << QByteArray(R"({"card": {"card_number": "MRV-1"}})") << "_unknown";
        // A session id in the scan data is used as it is, with no timestamp and no card id.
        QTest::newRow("session id carried") << QByteArray(R"({"sessionId": "s-77", "card": {"id": 42}})") << "s-77";
    }
    void sessionIdAtStart()
    {
        QFETCH(QByteArray, customer);
        QFETCH(QString, suffix);
        Till till(Json::object(), *parseJson(customer));
        // A suffix that does not start with an underscore is the whole expected id.
        if (!suffix.startsWith(u'_')) {
            QCOMPARE(till.s()._sessionId, suffix);
            return;
        }
        // Other ids join the fake clock's time in milliseconds with the card id or "unknown"; for
        // example, 1000 ms and card 42 give "session_1000_42".
        const qint64 ms = till.clock.now().toMSecsSinceEpoch();
        QCOMPARE(till.s()._sessionId, QStringLiteral("session_%1%2").arg(ms).arg(suffix));
    }

    // Every sign-in opens the till with the type of its own shop: the staff member's default
    // shop too, whatever shop someone chose in the chooser before.
    void tillTypeIsTheSignedInShops()
    {
        // Not started yet, so each check can build its own state after signing in.
        Till till(Json::object(), Json::object(), false); // Ona, whose own shop 1 is a simple till
        auto signInAgain = [&] {
            (void)mirevo::test::awaitTask(till.auth.logout());
            QVERIFY(mirevo::test::awaitTask(till.auth.login(UserCredentials{QStringLiteral("STAFF-0001")})).success);
        };
        // Rebuilds the state and waits until the till type is resolved, since the type loads after
        // start.
        auto tillType = [&] {
            till.state.reset();
            till.start();
            // QTRY_VERIFY returns from the enclosing function when it fails. Wrapping it in a void
            // lambda lets the outer lambda still return the type.
            [&] { QTRY_VERIFY(till.s()._posTypeLoaded); }();
            return till.s()._posType;
        };
        QCOMPARE(tillType(), QStringLiteral("simple"));

        // Someone chose the catalogue shop 2 in the chooser, which wrote its type.
        Preferences::setString(QString::fromLatin1(AuthProvider::kShopPosTypeKey), QStringLiteral("full"));
        // The state is dropped before signing in again, so the next tillType() builds a fresh one.
        till.state.reset();
        signInAgain();
        QCOMPARE(till.auth.currentShopId(), std::optional<std::int64_t>(1));
        QCOMPARE(tillType(), QStringLiteral("simple"));

        // Ona's own shop becomes the catalogue shop.
        (*fakeauth::staffById(till.backend, 101))["default_shop_id"] = 2;
        till.state.reset();
        signInAgain();
        QCOMPARE(till.auth.currentShopId(), std::optional<std::int64_t>(2));
        QCOMPARE(tillType(), QStringLiteral("full"));
    }

    void startReadsPreferencesTypeAndRegistersReset_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::addColumn<int>("tab");
        QTest::newRow("simple") << "simple" << 0;
        QTest::newRow("full") << "full" << 0;
        // Only the games type starts on the second tab, index 1.
        QTest::newRow("games starts on tab 1") << "games" << 1;
    }
    void startReadsPreferencesTypeAndRegistersReset()
    {
        QFETCH(QString, posType);
        QFETCH(int, tab);
        Till till(Json::object(), Json::object(), false);
        // Preferences are written after the Till is built but before start(), so the state reads
        // them at start.
        Preferences::setString(QStringLiteral("selected_shop_pos_type"), posType);
        Preferences::setBool(QStringLiteral("pos_ask_payment_method"), true);
        Preferences::setString(QStringLiteral("pos_keypad"), QStringLiteral("hide"));
        int registered = 0;
        std::function<void()> reset;
        // The state hands its reset callback to the host. The test keeps that callback to call
        // later and counts how often it is registered.
        till.config.onRegisterReset = [&](std::function<void()> r) {
            ++registered;
            reset = std::move(r);
        };
        till.start();
        PosScreenState &state = till.s();
        QVERIFY(state._askPaymentMethod);
        QCOMPARE(state._keypadPref, QStringLiteral("hide"));
        // A keypad hidden by preference means the layout profile shows no keypad.
        QVERIFY(!state._profile().showKeypad);
        QTRY_VERIFY(state._posTypeLoaded);
        QCOMPARE(state._posType, posType);
        QCOMPARE(state._tabIndex, tab);
        QCOMPARE(registered, 1);
        // After the tab is moved, the registered reset must return it to the starting tab for this
        // till type.
        state._tabIndex = 2;
        reset();
        QCOMPARE(state._tabIndex, tab);

        // A later change of a layout preference is read again at once.
        DevicePreferences::setPosMode(QStringLiteral("phone"));
        QCOMPARE(state._posModePref, QStringLiteral("phone"));
        QCOMPARE(state._profile().mode, PosMode::phone);
    }

    void beforeLeaveHookLivesWithTheTill()
    {
        // No Till exists yet, so no hook is set.
        QVERIFY(!beforeLeaveHook());
        {
            Till till;
            QVERIFY(beforeLeaveHook().has_value());
            till.type({"5", "0"});
            QVERIFY(till.s()._hasOpenSale());
            mirevo::test::awaitTask(runBeforeLeaveHook()); // parking is not there yet; the hook must still finish
            // Disposing removes the hook at once, before the state is destroyed.
            till.s().dispose();
            QVERIFY(!beforeLeaveHook());
            // Gone: the till's listeners no longer change it.
            DevicePreferences::posChanges().bump();
            QVERIFY(!till.s().mounted());
        }
        QVERIFY(!beforeLeaveHook());
    }

    // A till opened while the one before still stands (a new main screen's till is built
    // before the old page goes): the old till's end leaves the new till's hook in place,
    // and that hook parks the new till's sale.
    void hookStaysWithItsTillWhenAnOlderTillGoes()
    {
        Till till;
        // A second state built from the same config while the first still stands, as when a new
        // main screen is built.
        auto newer = std::make_unique<PosScreenState>(till.config);
        newer->initState();
        newer->_onNumberPressed(QStringLiteral("7"));
        QVERIFY(newer->_hasOpenSale());
        // The older till ends and is destroyed; this must not remove the hook that the newer till
        // set.
        till.s().dispose();
        till.state.reset();
        QVERIFY(beforeLeaveHook().has_value());
        const int parked = newer->_parkedCount;
        // Running the hook parks the newer till's open sale: the sale is no longer open and the
        // parked count grows by one.
        QVERIFY(mirevo::test::awaitTask(runBeforeLeaveHook()));
        QVERIFY(!newer->_hasOpenSale());
        // QTRY polls, since the parked count may update after the hook returns.
        QTRY_COMPARE(newer->_parkedCount, parked + 1);
        newer->dispose();
        QVERIFY(!beforeLeaveHook());
    }

    void connectivityCheckSyncsOnlyOnTheChangeToOnline()
    {
        Till till;
        QVERIFY(!till.s()._isOnline); // the resolver says offline at start
        // Connectivity is polled every 30 seconds while the till stands.
        QCOMPARE(till.s()._onlineTimer.interval(), 30000);
        QVERIFY(till.s()._onlineTimer.isActive());
        int syncs = 0;
        // Counts only moves into syncing. The connection is tied to the state object, so it goes
        // when the state goes.
        QObject::connect(&SyncService::instance(), &SyncService::statusChanged, till.state.get(), [&](SyncStatus st) {
            if (st == SyncStatus::syncing)
                ++syncs;
        });
        till.resolver->online = true;
        mirevo::test::awaitTask(till.s()._checkOnlineStatus());
        QVERIFY(till.s()._isOnline);
        QTRY_VERIFY(SyncService::instance().status() != SyncStatus::syncing);
        // One sync on the change from offline to online; the QTRY above waits for that sync to
        // finish first.
        QCOMPARE(syncs, 1);
        mirevo::test::awaitTask(till.s()._checkOnlineStatus()); // still online: no second sync
        QCOMPARE(syncs, 1);
        till.resolver->online = false;
        // Going offline changes the flag but starts no sync.
        mirevo::test::awaitTask(till.s()._checkOnlineStatus());
        QVERIFY(!till.s()._isOnline);
        QCOMPARE(syncs, 1);
    }

#ifndef _WIN32
    // The till's own first sync meets a full disk part-way through the catalogue (a real
    // small disk under it): it says so as a forced sync does, instead of tiles with the
    // backend's counts over what it could not keep. A backend that fails is not said so.
    void firstSyncOnAFullDiskSaysSo_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("the disk fills") << true;
        QTest::newRow("the backend fails") << false;
    }
    void firstSyncOnAFullDiskSaysSo()
    {
        QFETCH(bool, diskFull);
        Till till;
        // Mounting needs privileges; where it fails, the test is skipped instead of failed.
        const SmallCatalogueDisk disk;
        if (!disk.mounted())
            QSKIP("a small filesystem cannot be mounted here (needs root and mount rights)");
        // The store made, then whatever room is left goes to a filler file.
        QVERIFY(mirevo::test::awaitTask(SyncService::instance().syncAll()));
        // Reset after the first full sync, so the state's own sync on going online is judged on
        // its own.
        SyncService::instance().resetForTesting();
        QVERIFY(disk.fill());
        if (diskFull) {
            Json products = Json::array();
            // 300 products with 300-character names give the sync more to write than the filled
            // disk has room for.
            for (int i = 1; i <= 300; ++i)
                products.push_back(Json{{"id", i}, {"name", std::string(300, char('a' + i % 26))}, {"price", 1.5}});
            till.backend.state()["catalogue"]["products"] = products;
        } else {
            // The other row fails the categories request instead, with nothing large to write.
            till.backend.onJson("GET", QStringLiteral("/*/partner-staff/products/categories"), 500, Json{{"message", "down"}});
        }
        // Banners from start-up are dropped, so only the sync's banner is judged.
        till.banners.clear();
        till.resolver->online = true;
        mirevo::test::awaitTask(till.s()._checkOnlineStatus());
        // Both rows end in a sync error; only the disk row reports that the disk was full.
        QTRY_COMPARE(SyncService::instance().status(), SyncStatus::error);
        QCOMPARE(SyncService::instance().lastFailureWasDiskFull(), diskFull);
        const auto told = std::pair{QStringLiteral("Sync failed: the device's disk is full. Free up disk space and try again."),
                                    AppColors::bannerError()};
        if (diskFull)
            QTRY_VERIFY(till.banners.contains(told));
        // A few event-loop turns, so a late banner in the backend-failure row would show up before
        // the final check.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(till.banners.contains(told), diskFull);
    }
#endif

    // ---- till settings ----

    void settingsTable()
    {
        // Quick keys mix one valid amount key with zero, a missing amount, a product key and a
        // non-object. The legacy discounts mix valid, out-of-range and non-number values.
        Till till(Json{{"quick_keys", Json::array({Json{{"type", "amount"}, {"amount", 5}, {"label", "5"}},
                                                   Json{{"type", "amount"}, {"amount", 0}},
                                                   Json{{"type", "amount"}},
                                                   Json{{"type", "product"}, {"amount", 3}},
                                                   "x"})},
                       {"purchase_parts", threeParts()},
                       {"discount_rules", Json::array()},
                       {"discounts", Json::array({5, 0, 150, 12.7, "x"})}});
        PosScreenState &s = till.s();
        // Only amount keys above 0 are kept, as they came.
        QCOMPARE(jd(s._quickKeys), jd(Json::array({Json{{"type", "amount"}, {"amount", 5}, {"label", "5"}}})));
        QCOMPARE(s._purchaseParts.size(), size_t(3));
        // An empty rule list falls back to the older percentages between 1 and 99.
        QCOMPARE(ruleNames(s), (QStringList{QStringLiteral("−5 %"), QStringLiteral("−12 %")}));
        // 12.7 becomes a 12 % rule, while 0, 150 and "x" are dropped; legacy rules carry id 0.
        QCOMPARE(s._discountRules[1].value, std::optional<double>(12));
        QCOMPARE(s._discountRules[1].id, std::int64_t(0));
        // A legacy rule earns points, stacks with the tier discount and is not automatic.
        QVERIFY(s._discountRules[1].earns_points && s._discountRules[1].with_tier_discount && !s._discountRules[1].automatic);

        // Rules given: they win over the old list.
        QVERIFY(till.reload(Json{{"discount_rules", Json::array({Json{{"id", 9}, {"name", "Staff"}, {"value", 10}}, "junk"})},
                                 {"discounts", Json::array({5})}}));
        // The non-object rule entry is skipped, and the legacy list is ignored once rules are
        // given.
        QCOMPARE(ruleNames(s), QStringList{QStringLiteral("Staff")});
        // Missing lists keep what the till had.
        QCOMPARE(s._quickKeys.size(), size_t(1));
        QCOMPARE(s._purchaseParts.size(), size_t(3));

        // A failed request empties the rules only.
        QVERIFY(till.reload(Json()));
        QVERIFY(s._discountRules.empty());
        QCOMPARE(s._quickKeys.size(), size_t(1));
        QCOMPARE(s._purchaseParts.size(), size_t(3));
    }

    void settingsUnderDataOrAtTopLevel()
    {
        Till till;
        // The fake answers {"data": settings}; a backend may also send the object bare.
        till.backend.onJson("GET", QStringLiteral("/*/partner-staff/shops/*/pos-settings"), 200,
                            Json{{"purchase_parts", Json::array({part(1, "goods", "Prekės")})}});
        QSignalSpy loaded(till.state.get(), &PosScreenState::settingsLoaded);
        till.s()._loadQuickKeys();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(till.s()._purchaseParts.size(), size_t(1));
        // Two settings requests: one at start and one from this load.
        QCOMPARE(till.backend.countOf("GET", QString::fromLatin1(kSettingsPath)), 2);
    }

    // ---- reset ----

    void resetClearsTheSaleAndKeepsTheTill()
    {
        Till till(Json{{"purchase_parts", Json::array({part(1, "goods", "Prekės")})}},
                  Json{{"card", {{"id", 5}}}, {"points_rules", {{"points_enabled", true}}}});
        PosScreenState &s = till.s();
        QTRY_VERIFY(s._posTypeLoaded);
        till.type({"1", "2", "0", "0"});
        till.enter();
        QCOMPARE(s._lines().size(), 1);
        // The payment method is seeded on its own to check that it survives the reset.
        s._seedSale({.paymentMethod = QStringLiteral("card")});
        // A cart line holding a pending redemption of coupon 7, whose reservation the reset must
        // release.
        s._seedSale({.cart = Json::array({Json{{"product_id", 1}, {"price", 4.5}, {"quantity", 1}, {"coupon_id", 7}, {"pending_coupon_redemption", true}},
                               Json{{"product_id", 2}, {"price", 1}, {"quantity", 1}}})});
        s._coupons.push_back(Json{{"id", 7}});
        s._searchQuery = QStringLiteral("kava");
        s._categoryPage = 3;
        s._tabIndex = 2;
        // Counted before the reset, so the settings reload it triggers shows as one more.
        const int settingsBefore = till.backend.countOf("GET", QString::fromLatin1(kSettingsPath));

        s._resetFullPOS();

        QVERIFY(s._currentScanData().empty());
        QVERIFY(s._lines().isEmpty() && s._cart().empty() && s._coupons.empty() && s._games.empty());
        QCOMPARE(s._saleAmount(), 0.0);
        QVERIFY(s._amountController().text.isEmpty());
        QVERIFY(!s._amountConfirmed() && !s._typingNewLine() && !s._grossAmount() && !s._saleDiscount());
        QCOMPARE(s._calculatedPoints(), 0.0);
        QCOMPARE(s._tabIndex, 0);
        QVERIFY(s._searchQuery.isEmpty());
        QCOMPARE(s._categoryPage, 0);
        // The reset gives a fresh session id ending in "_reset".
        QVERIFY(s._sessionId.endsWith(QStringLiteral("_reset")));
        // Payment method and purchase parts are kept across the reset, while the sale itself is
        // cleared.
        QCOMPARE(s._paymentMethod(), std::optional<QString>(QStringLiteral("card")));
        QCOMPARE(s._purchaseParts.size(), size_t(1));
        // The coupon reservation is released and the settings are asked for again.
        QTRY_COMPARE(till.backend.countOf("POST", QString::fromLatin1(kCancelPending)), 1);
        QCOMPARE(jd(till.backend.requestsTo("POST", QString::fromLatin1(kCancelPending)).front().json()["coupon_id"]), jd(Json(7)));
        QTRY_COMPARE(till.backend.countOf("GET", QString::fromLatin1(kSettingsPath)), settingsBefore + 1);
    }

    void refreshShowsTheGreenBannerAndEndsLoading()
    {
        Till till;
        // Loading flags are set by hand, to check that a refresh clears both.
        till.s()._couponsLoading = true;
        till.s()._gamesLoading = true;
        mirevo::test::awaitTask(till.s()._refreshPOSData());
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, t(QStringLiteral("pos.data_refreshed")));
        QCOMPARE(till.banners[0].second, PosScreenState::kSuccessColor);
        QVERIFY(!till.s()._couponsLoading && !till.s()._gamesLoading);
    }

    void endReleasesCouponLinesOnly()
    {
        Till till;
        // A cart with no coupon line.
        till.s()._seedSale({.cart = Json::array({Json{{"price", 2}, {"quantity", 1}}})});
        till.s().dispose();
        QCOMPARE(till.s()._cart().size(), size_t(1)); // no coupon line: the cart is left alone

        // A second Till for the coupon case, with its own backend, so its request count starts at
        // zero.
        Till other;
        other.s()._seedSale({.cart = Json::array({Json{{"price", 0}, {"quantity", 1}, {"coupon_id", 3}, {"is_coupon_product", true}}})});
        other.s().dispose();
        // A coupon product line is removed on dispose, and its reservation is released with one
        // cancel request.
        QVERIFY(other.s()._cart().empty());
        QTRY_COMPARE(other.backend.countOf("POST", QString::fromLatin1(kCancelPending)), 1);
    }

    // ---- amount entry ----

    void digits_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("shown");
        // Each digit shifts the amount one cent place left: 1 gives 0.01, then 12 gives 0.12, 123
        // gives 1.23 and 1234 gives 12.34.
        QTest::newRow("cents from the right") << QStringList{"1", "2", "3", "4"} << "12.34";
        QTest::newRow("backspace") << QStringList{"1", "2", "3", "4", "BS"} << "1.23";
        QTest::newRow("backspace to zero") << QStringList{"5", "BS", "BS"} << "0.00";
        QTest::newRow("leading zeros") << QStringList{"0", "0", "7"} << "0.07";
        QTest::newRow("double zero key") << QStringList{"1", "00"} << "1.00";
        // The amount stops at 999999.99, and further digits are ignored.
        QTest::newRow("cap holds") << QStringList{"9", "9", "9", "9", "9", "9", "9", "9", "9"} << "999999.99";
        QTest::newRow("0 under the cap") << QStringList{"9", "9", "9", "9", "9", "9", "9", "0"} << "999999.90";
        // Seven nines show 99999.99. Two more zeros would give 9999999.00, over the cap, so "00"
        // is refused whole instead of adding one zero.
        QTest::newRow("00 dropped whole") << QStringList{"9", "9", "9", "9", "9", "9", "9", "00"} << "99999.99";
        QTest::newRow("clear") << QStringList{"4", "2", "C"} << "0.00";
    }
    void digits()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, shown);
        Till till;
        till.type(keys);
        QCOMPARE(till.s()._amountController().text, shown);
        // The sale amount follows the shown text exactly.
        QCOMPARE(till.s()._saleAmount(), shown.toDouble());
    }

    void digitsRightAfterAQuickKeyAreIgnored_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("shown");
        // Digits within 150 ms of a quick key are ignored; at exactly 150 ms the digit counts.
        QTest::newRow("149 ms") << 149 << "0.00";
        QTest::newRow("150 ms") << 150 << "0.05";
    }
    void digitsRightAfterAQuickKeyAreIgnored()
    {
        QFETCH(int, afterMs);
        QFETCH(QString, shown);
        Till till;
        // The quick key is stamped on the fake monotonic clock and the clock is then advanced, so
        // the gap is exact.
        till.s()._lastQuickKeyTime = till.clock.monotonicMs();
        till.clock.advanceMs(afterMs);
        till.type({"5"});
        // An empty text counts as 0.00.
        QCOMPARE(till.s()._amountController().text.isEmpty() ? QStringLiteral("0.00") : till.s()._amountController().text, shown);
    }

    void enterWithoutPartsConfirmsAndTakesTheAutomaticRuleOnce()
    {
        // One automatic 10 % rule and no purchase parts, so Enter confirms without a chooser.
        Till till(Json{{"discount_rules", Json::array({Json{{"id", 4}, {"name", "Happy"}, {"value", 10}, {"automatic", true}}})}});
        PosScreenState &s = till.s();
        till.type({"2", "0", "0", "0"});
        till.enter();
        QVERIFY(s._amountConfirmed());
        // 20.00 typed with 10 % taken gives a gross of 20.00 and a sale of 18.00.
        QCOMPARE(s._grossAmount(), std::optional<double>(20.0));
        QCOMPARE(s._saleAmount(), 18.0);
        till.enter();
        QCOMPARE(s._saleAmount(), 18.0); // no second discount
        QCOMPARE(s._grossAmount(), std::optional<double>(20.0));
        // Clear lets automatic rules apply again and forgets the confirmation.
        s._seedSale({.discountChosenByStaff = true});
        till.type({"C"});
        QVERIFY(!s._amountConfirmed() && !s._saleDiscount() && !s._discountChosenByStaff());
    }

    // A part's figures in the chooser: whole numbers without decimals, others in the
    // shortest decimal form that reads back as the same number, never in exponent form.
    void chooserWritesAPartsFiguresShortest_data()
    {
        QTest::addColumn<QByteArray>("figures"); // the part's discount and multiplier, as the backend sends them
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("whole") << QByteArray(R"({"discount_percent": 10, "points_multiplier": 2})")
                               << "10 % discount · Points ×2";
        QTest::newRow("one decimal") << QByteArray(R"({"discount_percent": 7.5, "points_multiplier": 1.25})")
                                     << "7.5 % discount · Points ×1.25";
        // This double reads back exactly only with all 17 significant digits. A multiplier of
        // exactly 1 is written as "Earns points" instead of a factor.
        QTest::newRow("a third, as a double holds it")
            << QByteArray(R"({"discount_percent": 33.333333333333336, "points_multiplier": 1})")
            << "33.333333333333336 % discount · Earns points";
        // Small figures stay in plain decimal form, not exponent form.
        QTest::newRow("small") << QByteArray(R"({"discount_percent": 0.00001, "points_multiplier": 0.000025})")
                               << "0.00001 % discount · Points ×0.000025";
    }
    void chooserWritesAPartsFiguresShortest()
    {
        QFETCH(QByteArray, figures);
        QFETCH(QString, subtitle);
        Json goods = part(1, "goods", "Prekės", true);
        // The row's figures are merged into the default goods part; a second part makes the
        // chooser appear.
        goods.update(Json::parse(figures.toStdString()));
        Till till(Json{{"purchase_parts", Json::array({goods, part(2, "services", "Paslaugos")})}});
        till.type({"1", "0", "0", "0"});
        till.enter();
        QCOMPARE(till.dialogs.partRequests.size(), 1);
        QCOMPARE(till.dialogs.partRequests.first().rows[0].subtitle, subtitle);
    }

    void enterBooksLinesToParts()
    {
        Till till(Json{{"purchase_parts", threeParts()}});
        PosScreenState &s = till.s();
        // The scripted chooser answers with row index 1, the services part.
        till.dialogs.partAnswers = {1}; // key 2
        till.type({"1", "0", "0", "0"});
        QVERIFY(s._typingNewLine());
        till.enter();
        QCOMPARE(till.dialogs.partRequests.size(), 1);
        const PartChoiceRequest &asked = till.dialogs.partRequests.first();
        QCOMPARE(asked.amount, 10.0);
        QCOMPARE(asked.rows.size(), 3);
        // The preselected row is the default part, services at index 1.
        QCOMPARE(asked.selected, 1); // the default part
        QVERIFY(asked.desk);
        // The excluded part's zero multiplier and lack of redemption give this subtitle.
        QCOMPARE(asked.rows[2].subtitle, QStringLiteral("No discount · No points · Points cannot pay"));
        QCOMPARE(s._lines().size(), 1);
        QCOMPARE(s._lines()[0].part.code, QStringLiteral("services"));
        QCOMPARE(s._saleAmount(), 10.0);
        QVERIFY(s._amountConfirmed() && !s._typingNewLine());

        // A digit after the lines starts a new line; Clear drops it and shows the sum again.
        till.type({"5"});
        QCOMPARE(s._amountController().text, QStringLiteral("0.05"));
        QVERIFY(s._typingNewLine());
        till.type({"C"});
        // Clear on a new line brings back the confirmed sum, 10.00, instead of zero.
        QCOMPARE(s._amountController().text, QStringLiteral("10.00"));
        QCOMPARE(s._lines().size(), 1);

        // Enter over the shown sum does nothing; Backspace neither.
        till.enter();
        till.type({"BS"});
        QCOMPARE(till.dialogs.partRequests.size(), 1);
        QCOMPARE(s._saleAmount(), 10.0);

        // A dismissed chooser leaves the typed amount as it was.
        till.type({"2", "5", "0"});
        till.enter();
        QCOMPARE(s._lines().size(), 1);
        QVERIFY(s._typingNewLine());
        QCOMPARE(s._amountController().text, QStringLiteral("2.50"));

        // Goods and excluded sums follow the lines; removing recomputes them.
        till.dialogs.partAnswers = {0};
        till.enter();
        QCOMPARE(s._lines().size(), 2);
        QCOMPARE(s._goodsAmount(), 2.5);
        QCOMPARE(s._saleAmount(), 12.5);
        // The line is selected first, to show that removing it also clears the selection.
        s._seedSale({.selectedLine = 1});
        s._removeAmountLine(1);
        QVERIFY(!s._selectedLine());
        QCOMPARE(s._goodsAmount(), 0.0);
        QCOMPARE(s._saleAmount(), 10.0);
    }

    void onePartBooksWithoutAsking()
    {
        // With one part there is no chooser, and 7.50 is booked to it directly.
        Till till(Json{{"purchase_parts", Json::array({part(1, "goods", "Prekės")})}});
        till.type({"7", "5", "0"});
        till.enter();
        QVERIFY(till.dialogs.partRequests.isEmpty());
        QCOMPARE(till.s()._lines().size(), 1);
        QCOMPARE(till.s()._goodsAmount(), 7.5);
    }

    void customerPartsWinOverTheShopsAndGoodsOnlyGivesLegacyParts()
    {
        // The customer's own part list in points_rules replaces the shop's three parts, leaving
        // only part 8.
        Till till(Json{{"purchase_parts", threeParts()}},
                  Json{{"tier", {{"id", 1}, {"discount_percent", "5"}}},
                       {"points_rules", {{"purchase_parts", Json::array({part(8, "goods", "Own")})}}}});
        QCOMPARE(till.s()._parts().size(), 1);
        QCOMPARE(*till.s()._parts().first().id, std::int64_t(8));

        // No parts from the shop or the customer, but discounts for goods only: three built-in
        // parts are made, with goods carrying the tier's 5 % and the second part as the default.
        Till legacy(Json::object(), Json{{"tier", {{"id", 1}, {"discount_percent", 5}}},
                                         {"points_rules", {{"discounts_goods_only", true}}}});
        const QList<PurchasePart> parts = legacy.s()._parts();
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].label(QStringLiteral("en")), QStringLiteral("Goods"));
        QCOMPARE(parts[0].discount_percent, 5.0);
        QVERIFY(parts[1].is_default);
    }

    void pendingDiscountThatDoesNotFitThePartIsDropped()
    {
        Till till(Json{{"purchase_parts", threeParts()}});
        PosScreenState &s = till.s();
        // A 10 % rule limited to part 1, goods, is pending before any line is booked.
        SaleDiscount rule;
        rule.id = 3;
        rule.name = QStringLiteral("Goods only");
        rule.value = 10;
        rule.purchase_part_ids = {1};
        s._seedSale({.saleDiscount = GivenDiscount{rule, std::nullopt, QString(), QString()}});
        till.type({"2", "0", "0", "0"});
        QCOMPARE(s._grossAmount(), std::optional<double>(20.0));
        // 20.00 less 10 % shows 18.00 while the amount is typed.
        QCOMPARE(s._saleAmount(), 18.0);

        // Booking to services, at index 1, where the rule does not apply.
        till.dialogs.partAnswers = {1};
        till.enter();
        const PartChoiceRequest &asked = till.dialogs.partRequests.first();
        QCOMPARE(asked.pendingDiscount, QStringLiteral("Goods only −10 %"));
        // Row 0, goods, previews the discounted sum together with the rule's name.
        QVERIFY(asked.rows[0].subtitle.startsWith(QStringLiteral("€18.00 (Goods only −10 %)")));
        QCOMPARE(s._lines().size(), 1);
        // The line books at the full 20.00 without the rule, the pending discount is cleared, and
        // a warning banner names the rule.
        QVERIFY(!s._lines()[0].discount);
        QCOMPARE(s._lines()[0].amount, 20.0);
        QVERIFY(!s._saleDiscount());
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].second, PosScreenState::kWarningColor);
        QVERIFY(till.banners[0].first.contains(QStringLiteral("Goods only")));
    }

    // A fixed discount given with a typed value is named by that value on its pill and in
    // the part chooser, also where the amount is smaller and it takes less; the items list
    // beside the amounts names what it takes.
    void aTypedFixedDiscountIsNamedByItsValue_data()
    {
        QTest::addColumn<double>("typed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("itemDetail");
        // 5 typed on 15.00: the label and the amount taken are both 5.00, leaving 10.00.
        QTest::newRow("less than the amount") << 5.0 << "Free −€5.00" << "€10.00 (Free −€5.00)"
                                              << "Free −€5.00  (€15.00)";
        // 20 typed on 15.00: the label keeps 20.00, but only 15.00 is taken, leaving 0.00 and
        // naming −€15.00 in the item list.
        QTest::newRow("more than the amount") << 20.0 << "Free −€20.00" << "€0.00 (Free −€20.00)"
                                              << "Free −€15.00  (€15.00)";
    }
    void aTypedFixedDiscountIsNamedByItsValue()
    {
        QFETCH(double, typed);
        QFETCH(QString, label);
        QFETCH(QString, subtitle);
        QFETCH(QString, itemDetail);
        Till till(Json{{"purchase_parts", threeParts()}});
        PosScreenState &s = till.s();
        SaleDiscount rule;
        rule.id = 4;
        rule.name = QStringLiteral("Free");
        rule.type = DiscountType::fixed;
        // The rule is installed directly, so the pill row has it to show as selected.
        s._discountRules = {rule};
        s._seedSale({.saleDiscount = GivenDiscount{rule, typed, QString(), QString()}});
        till.type({"1", "5", "0", "0"});
        // The sale amount is 15.00 less the typed value, capped at 15.00.
        QCOMPARE(s._saleAmount(), 15.0 - std::min(typed, 15.0));

        const SaleDiscountPillRow row = s._saleDiscountPills();
        QCOMPARE(row.pills.size(), 1);
        QVERIFY(row.pills[0].selected);
        QCOMPARE(row.pills[0].label, label);

        till.dialogs.partAnswers = {0};
        till.enter();
        QCOMPARE(till.dialogs.partRequests.size(), 1);
        const PartChoiceRequest &asked = till.dialogs.partRequests.first();
        QCOMPARE(asked.pendingDiscount, label);
        QVERIFY2(asked.rows[0].subtitle.startsWith(subtitle), qPrintable(asked.rows[0].subtitle));

        // Given to a booked line of 15.00: the same on the pill, what it takes in the list.
        Till booked(Json{{"purchase_parts", threeParts()}});
        PosScreenState &b = booked.s();
        b._discountRules = {rule};
        const GivenDiscount given{rule, typed, QString(), QString()};
        // _lineFor builds a 15.00 line for the first part with the discount, and
        // SaleSeed::withLine puts it among the current lines.
        b._seedSale({.lines = SaleSeed::withLine(b._lines(), b._lineFor(b._parts().front(), given, 15.0))});
        // The lines are seeded directly, then synced so the pill row and item rows are read from
        // them.
        b._syncAmountLines();
        const SaleDiscountPillRow onLine = b._saleDiscountPills();
        QVERIFY(onLine.pills[0].selected);
        QCOMPARE(onLine.pills[0].label, label);
        QCOMPARE(b._saleItemRows().first().detail, itemDetail);
    }

    void cartTotal_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::addColumn<QByteArray>("cart");
        QTest::addColumn<double>("amount");
        // The cart comes on top of the amount typed (0.42) on either till kind.
        QTest::newRow("full till") << "full" << QByteArray(R"([{"price": 5.0, "quantity": 2}, {"price": "3.00", "quantity": 1}])") << 13.42;
        QTest::newRow("full, empty") << "full" << QByteArray("[]") << 0.42;
        // 0.1 + 0.2 is rounded to cents: 0.30 plus the typed 0.42 gives exactly 0.72.
        QTest::newRow("full, rounded to cents") << "full" << QByteArray(R"([{"price": 0.1, "quantity": 1}, {"price": 0.2, "quantity": 1}])") << 0.72;
        // 1.5 at quantity 2.9 counts as 3.00, so the quantity is taken as 2. With "abc" counted as
        // 0, the total is 0.42 + 3.00 = 3.42.
        QTest::newRow("unreadable price counts 0") << "full" << QByteArray(R"([{"price": "abc", "quantity": 2}, {"price": 1.5, "quantity": 2.9}])") << 3.42;
        QTest::newRow("simple till") << "simple" << QByteArray(R"([{"price": 5.0, "quantity": 2}])") << 10.42;
    }
    void cartTotal()
    {
        QFETCH(QString, posType);
        QFETCH(QByteArray, cart);
        QFETCH(double, amount);
        Till till;
        till.type({"4", "2"});
        // The till type is set directly after typing; both types add the cart to the typed amount.
        till.s()._posType = posType;
        till.s()._seedSale({.cart = *parseJson(cart)});
        till.s()._calculateCartTotal();
        QCOMPARE(till.s()._saleAmount(), 0.42); // the amount typed stays as typed
        QCOMPARE(till.s()._saleTotal(), amount);
        QVERIFY(till.s()._saleTotal() == amount); // exactly: it goes out as text
    }

    void cartGroupedPerPart()
    {
        Json parts = threeParts();
        // Product 11 maps to part 1 and product 12 to an unknown part 99; products 13 and 14 have
        // no mapping.
        Till till(Json{{"purchase_parts", parts}},
                  Json{{"tier", {{"id", 1}, {"discount_percent", 10}}}, {"points_rules", {{"product_parts", {{"11", 1}, {"12", 99}}}}}});
        PosScreenState &s = till.s();
        s._seedSale({.cart = Json::array({Json{{"product_id", 11}, {"price", 2.5}, {"quantity", 2}},
                               Json{{"product_id", 12}, {"price", 1}, {"quantity", 1}},
                               Json{{"product_id", 13}, {"price", "0.5"}, {"quantity", 1}},
                               Json{{"product_id", 14}, {"price", 0}, {"quantity", 1}}})});
        QList<PurchaseLine> lines = s._cartLines();
        // Goods gets 2.5 × 2 = 5.00. Products 12 and 13 fall to the default part, giving 1.00 +
        // 0.50 = 1.50, and the zero-price product adds no line.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].part.code, QStringLiteral("goods"));
        QCOMPARE(lines[0].amount, 5.0);
        QCOMPARE(lines[1].part.code, QStringLiteral("services")); // the default part
        QCOMPARE(lines[1].amount, 1.5);
        QCOMPARE(s._purchaseLines().size(), 2);

        // Without a default part the fallback carries the tier percent.
        parts[1]["is_default"] = false;
        QVERIFY(till.reload(Json{{"purchase_parts", parts}}));
        lines = s._cartLines();
        // The fallback part has no code and takes the tier's 10 %.
        QCOMPARE(lines[1].part.code, QString());
        QCOMPARE(lines[1].part.discount_percent, 10.0);
    }

    void pointsFollowTheAmount()
    {
        // One point per euro, a balance of 500 points, and at most half of the sale payable with
        // points.
        Till till(Json::object(), Json{{"card", {{"id", 1}, {"points_balance", 500}}},
                                       {"points_rules", {{"points_enabled", true}, {"points_per_currency", 1}, {"currency_amount", 1},
                                                         {"points_redemption_enabled", true}, {"max_redemption_percent", 50}}}});
        PosScreenState &s = till.s();
        till.type({"2", "0", "0", "0"});
        QCOMPARE(s._calculatedPoints(), 20.0);
        // Half of 20.00 is 10.00.
        QCOMPARE(s._redemptionLimitFor(s._saleAmount()), 10.0);
        s._seedSale({.pointsToRedeem = 100}); // 10.00 at 10 points per euro
        till.type({"BS"});       // 2.00: the points no longer fit
        QCOMPARE(s._pointsToRedeem(), 0.0);
        // At 2.00 the limit is half, 1.00, which is 10 points at 10 points per euro, so 80 points
        // asked are cut to 10.
        QCOMPARE(s._allowedPoints(80), 10);
    }
};

MIREVO_TEST(TestPosScreenState)
#include "tst_pos_screen_state.moc"
