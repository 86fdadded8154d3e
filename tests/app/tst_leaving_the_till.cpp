// Every way out of the main screen with a sale open on the till, in the application as it
// runs: the router, its pages and the till against the fake backend. The sale is parked
// before the page goes, or the page stays; nothing vanishes unparked.
#include "async_test.h"
#include "test_registry.h"

#include "fake_backend.h"
#include "fake_realtime.h"
#include "file_size_limit.h"
#include "injected_faults.h"
#include "screenshot.h"
#include "temp_env.h"
#include "till_session.h"

#include "app.h"
#include "core/models/remembered_staff.h"
#include "core/navigation/app_router.h"
#include "core/navigation/app_window.h"
#include "core/providers/auth_provider.h"
#include "core/providers/environment_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/agreement_service.h"
#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/app_update_service.h"
#include "core/services/before_leave_hook.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/services/realtime_service.h"
#include "core/services/suspension_service.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/localization.h"
#include "features/agreement/agreement_screen.h"
#include "features/agreement/suspended_screen.h"
#include "features/auth/kept_sale_wait_screen.h"
#include "features/auth/staff_switch_screen.h"
#include "features/main/main_navigation.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/screens/pos_screen.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/settings/screens/language_screen.h"
#include "features/settings/screens/printer_settings_screen.h"
#include "features/settings/widgets/settings_parts.h"
#include "shared/utils/qt_window_service.h"
#include "shared/widgets/notification_toast.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QPropertyAnimation>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const char *kCreate = "/*/partner-staff/mirevo-cards/create-transaction";

Json customer()
{
    return Json{{"owner", {{"id", 501}, {"name", "Rūta Petraitienė"}}},
                {"card", {{"id", 9001}, {"card_number", "MRV-100001"}, {"points_balance", 240}}}};
}

// The application signed in as STAFF-0001 of shop 1, on its main screen, in a shown window.
// Every write of the preferences in a test meets a full disk (a real one would refuse the
// secure store's writes of a sign-in as well).
QString preferencesDiskFull() { return QStringLiteral("write:noSpace ").repeated(100); }

struct RunningApp
{
    TempEnv env;
    FakeBackend backend;
    AppWindow window{&AppUpdateService::state(), [] {}, [] {}, &NotificationProvider::instance()};
    std::unique_ptr<MirevoPartnerStaffApp> app;

    RunningApp()
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        // The toast of an earlier test outlives its window in the app-wide holder.
        NotificationProvider::instance().hideNotification();
        ThemeProvider::setSystemPrefersDarkForTesting(false);
        app = std::make_unique<MirevoPartnerStaffApp>(false, &window);
        app->setStartsUpdateService(false);
        window.resize(1280, 800);
        app->show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ~RunningApp()
    {
        app.reset();
        SuspensionService::clear();
        AgreementService::setStatus(std::nullopt);
        mirevo::test::awaitTask(AuthProvider::instance().logout());
        beforeLeaveHook().reset();
        ThemeProvider::setSystemPrefersDarkForTesting(std::nullopt);
    }
    bool signIn()
    {
        if (!QTest::qWaitFor([] { return AuthProvider::instance().isInitialized(); }))
            return false;
        const LoginResult r = mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{QStringLiteral("STAFF-0001")}));
        return r.success && QTest::qWaitFor([this] { return location() == u"/dashboard" && till(); });
    }
    QString location() const { return app->router()->location(); }
    POSScreen *till() const { return window.findChild<POSScreen *>(); }
    PosScreenState &state() const { return till()->state(); }
    void openSale()
    {
        state()._seedSale({.customer = customer()});
        for (const QChar c : QStringLiteral("1250"))
            state()._onNumberPressed(QString(c));
    }
    // Pay pressed in the payment sheet; the backend holds create-transaction's answer.
    bool payWithTheAnswerHeld()
    {
        backend.hold("POST", QString::fromLatin1(kCreate));
        state()._showPaymentModal();
        PaymentModal *sheet = nullptr;
        if (!QTest::qWaitFor([&] { return (sheet = window.findChild<PaymentModal *>()) != nullptr; }))
            return false;
        QTest::mouseClick(sheet->payButton(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return backend.heldCount() == 1; });
    }
    QList<ParkedSale> parked(std::int64_t shop = 1) const { return ParkedSales(shop).all(); }
    // Lukas (STAFF-0006) manages shops 2 and 3 of the partner, none of them the shop this till
    // remembers: whenever he signs in here he must choose a shop.
    void addShopChooser()
    {
        backend.state()["shops"].push_back(Json{{"id", 3}, {"partner_id", 1}, {"name", "Pušis Užupis"}, {"address", "Užupio g. 2"},
                                                {"city", "Vilnius"}, {"description", nullptr}, {"logo_url", nullptr},
                                                {"is_active", true}, {"pos_type", "simple"}, {"metadata", nullptr}});
        backend.state()["staff"].push_back(Json{{"id", 106}, {"staff_id", 16}, {"name", "Lukas Vadybininkas"}, {"email", "lukas@example.lt"},
                                                {"role", "manager"}, {"permissions", Json::array({"pos.use"})}, {"barcode", "STAFF-0006"},
                                                {"partner_id", 1}, {"shops_ids", Json::array({2, 3})}, {"default_shop_id", nullptr},
                                                {"requires_shop_selection", true}, {"quick_login_available", true}});
    }
    // Three staff members remembered on this till, each with a PIN, in this order on the
    // staff list: Marta of shop 1 (STAFF-0003, 2468), Petras of shop 2, his default shop
    // (STAFF-0007, 1122), and Lukas (STAFF-0006, 3344), who must choose a shop.
    void rememberThree()
    {
        addShopChooser();
        backend.state()["staff"].push_back(Json{{"id", 103}, {"staff_id", 13}, {"name", "Marta Kasininkė"}, {"email", "marta@example.lt"},
                                                {"role", "staff"}, {"permissions", Json::array({"pos.use"})}, {"barcode", "STAFF-0003"},
                                                {"partner_id", 1}, {"shops_ids", Json::array({1})}, {"default_shop_id", 1},
                                                {"requires_shop_selection", false}, {"quick_login_available", true}});
        backend.state()["staff"].push_back(Json{{"id", 107}, {"staff_id", 17}, {"name", "Petras Žirmūnietis"}, {"email", "petras@example.lt"},
                                                {"role", "staff"}, {"permissions", Json::array({"pos.use"})}, {"barcode", "STAFF-0007"},
                                                {"partner_id", 1}, {"shops_ids", Json::array({2})}, {"default_shop_id", 2},
                                                {"requires_shop_selection", false}, {"quick_login_available", true}});
        const std::string device = mirevo::test::awaitTask(QuickLoginService::deviceId()).toStdString();
        // A till that remembers staff is known to the backend.
        backend.state()["devices"]["known"][device] = Json{{"code", "DEV-001"}, {"partner_id", 1}, {"shop_id", 1}, {"name", "Kasa 1"}};
        backend.state()["quick_login"][device]["103"] = Json{{"quick_token", "qt-marta"}, {"pin", "2468"}};
        backend.state()["quick_login"][device]["107"] = Json{{"quick_token", "qt-petras"}, {"pin", "1122"}};
        backend.state()["quick_login"][device]["106"] = Json{{"quick_token", "qt-lukas"}, {"pin", "3344"}};
        Json list = Json::array({RememberedStaff{13, QStringLiteral("Marta Kasininkė"), QStringLiteral("qt-marta")}.toJson(),
                                 RememberedStaff{17, QStringLiteral("Petras Žirmūnietis"), QStringLiteral("qt-petras")}.toJson(),
                                 RememberedStaff{16, QStringLiteral("Lukas Vadybininkas"), QStringLiteral("qt-lukas")}.toJson()});
        mirevo::test::awaitTask(AppStorage::write(QString::fromLatin1(storage_keys::quickLoginStaff), toQString(list)));
        mirevo::test::awaitTask(AuthProvider::instance().refreshRememberedStaff());
    }
    // A key as the keyboard sends it, to the widget with the focus, stamped `gapMs` after the
    // previous one (a scanner types its keys a few ms apart).
    qint64 stamp = 1'000'000;
    // Keys carry the stamps above, not the real time: during a scan no real timer may run
    // between them, or a busy machine lets a key guard's hold run out mid-burst.
    QEventLoop::ProcessEventsFlags keyEventFlags = QEventLoop::AllEvents;
    void key(int k, const QString &text = {}, int gapMs = 200)
    {
        stamp += gapMs;
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, text);
        down.setTimestamp(ulong(stamp));
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, text);
        up.setTimestamp(ulong(stamp));
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window, &up);
        QCoreApplication::processEvents(keyEventFlags);
    }
    static int keyOf(QChar c) { return c.isDigit() ? Qt::Key_0 + c.digitValue() : c == u'-' ? Qt::Key_Minus : c.toUpper().unicode(); }
    void typeSlowly(const QString &text)
    {
        for (const QChar c : text)
            key(keyOf(c), QString(c));
    }
    void scan(const QString &code)
    {
        keyEventFlags = QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers;
        for (const QChar c : code)
            key(keyOf(c), QString(c), 10);
        key(Qt::Key_Return, QStringLiteral("\r"), 10);
        keyEventFlags = QEventLoop::AllEvents;
    }
    // A lock (F2) while the sale's payment is being sent: the till is kept under the staff list.
    bool lockWhileThePaymentIsSent()
    {
        rememberThree();
        openSale();
        if (!payWithTheAnswerHeld())
            return false;
        QSignalSpy signedOut(&AuthProvider::instance(), &AuthProvider::signOutFinished);
        key(Qt::Key_F2);
        return QTest::qWaitFor([&] {
            auto *list = find<StaffSwitchScreen>("staffSwitchScreen");
            return location() == u"/switch" && list && list->staff().size() == 3 && !list->isLoading()
                && list->hasFocus() && !signedOut.isEmpty();
        });
    }
    // Petras of shop 2 picks himself on the staff list and types his PIN.
    void petrasSignsIn()
    {
        key(Qt::Key_2, QStringLiteral("2"));
        typeSlowly(QStringLiteral("1122"));
    }
    KeptSaleWaitScreen *waitingPage() const
    {
        auto *page = find<KeptSaleWaitScreen>("keptSaleWaitScreen");
        return page && page->isVisible() ? page : nullptr;
    }
    // The notice staff are left with: the toast on screen, and whether it stays.
    QString noticeOnScreen() const
    {
        const auto &n = NotificationProvider::instance().current();
        return n ? n->message + (n->held ? QStringLiteral(" [stays]") : QString()) : QString();
    }
    QAbstractButton *shopCard(std::int64_t shop) const
    {
        for (QAbstractButton *card : window.findChildren<QAbstractButton *>(QStringLiteral("shopCard")))
            if (card->property("shopId").toLongLong() == shop && card->isVisible())
                return card;
        return nullptr;
    }
    // Every app-wide notice shown from now on.
    QStringList notices;
    void collectNotices()
    {
        QObject::connect(&NotificationProvider::instance(), &NotificationProvider::changed, &window, [this] {
            if (const auto &n = NotificationProvider::instance().current())
                notices << n->message;
        });
    }
    template <typename T = QWidget>
    T *find(const char *name) const { return window.findChild<T *>(QString::fromLatin1(name)); }
    QStringList banners() const
    {
        QStringList out;
        for (TopBanner *b : window.findChildren<TopBanner *>())
            out << b->message();
        return out;
    }
};

// The ways out, each as staff or the backend take it.
enum class Way { changeShop, suspended, logout, agreementContinue };

void takeWayOut(RunningApp &a, Way way)
{
    switch (way) {
    case Way::changeShop:
        a.find<SettingsRow>("changeShopRow")->tap();
        break;
    case Way::suspended:
        // What a 403 with the suspension code does to the session's holders.
        SuspensionService::markSuspended(Json::object(), QStringLiteral("Suspended"));
        break;
    case Way::logout: {
        a.find<SettingsRow>("logoutRow")->tap();
        QAbstractButton *confirm = nullptr;
        QTRY_VERIFY((confirm = a.find<QAbstractButton>("logoutConfirm")));
        confirm->click();
        break;
    }
    case Way::agreementContinue: {
        // The reminder strip opens the agreement over the main screen.
        a.app->router()->push(QStringLiteral("/agreement"));
        QAbstractButton *next = nullptr;
        QTRY_VERIFY((next = a.find<QAbstractButton>("agreementContinue")));
        next->click();
        break;
    }
    }
}

} // namespace

class TestLeavingTheTill : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    void openSaleIsParkedBeforeThePageGoes_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("lands");
        QTest::addColumn<bool>("parks");
        QTest::newRow("settings: change shop") << int(Way::changeShop) << "/shop-selection?force=true" << true;
        QTest::newRow("403: suspended") << int(Way::suspended) << "/suspended" << true;
        QTest::newRow("settings: logout") << int(Way::logout) << "/login" << true;
        // On to the main screen in place of the pages, as the agreement page always leaves.
        QTest::newRow("agreement: continue") << int(Way::agreementContinue) << "/dashboard" << true;
    }
    void openSaleIsParkedBeforeThePageGoes()
    {
        QFETCH(int, way);
        QFETCH(QString, lands);
        QFETCH(bool, parks);
        RunningApp a;
        QVERIFY(a.signIn());
        a.openSale();
        QCOMPARE(a.state()._saleAmount(), 12.5);
        QPointer<POSScreen> before(a.till());

        takeWayOut(a, Way(way));
        QTRY_COMPARE(a.location(), lands);
        if (parks) {
            QTRY_VERIFY(!before);
            const QList<ParkedSale> sales = a.parked();
            QCOMPARE(sales.size(), 1);
            QCOMPARE(sales.first().amount, 12.5);
            QCOMPARE(sales.first().customer, QStringLiteral("Rūta Petraitienė"));
            QVERIFY(a.banners().contains(QStringLiteral("Sale parked")));
        } else {
            QVERIFY(before);
            QCOMPARE(a.till(), before.data());
            QCOMPARE(a.state()._saleAmount(), 12.5);
            QVERIFY(a.parked().isEmpty());
        }
    }

    // The printers page has no route of its own: it goes over the main screen on the
    // router's stack, and its back arrow uncovers the main screen with the sale as it was.
    void printersPageGoesOverTheMainScreenAndBack()
    {
        RunningApp a;
        QVERIFY(a.signIn());
        a.openSale();
        QPointer<POSScreen> till(a.till());
        a.find<SettingsRow>("printersRow")->tap();
        QTRY_COMPARE(a.app->router()->depth(), 2);
        QCOMPARE(a.location(), QStringLiteral("/dashboard"));
        auto *page = qobject_cast<PrinterSettingsScreen *>(a.app->router()->currentPage());
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        auto *back = page->findChild<QAbstractButton *>(QStringLiteral("appBarBack"));
        QVERIFY(back && back->isVisible());
        back->click();
        QTRY_COMPARE(a.app->router()->depth(), 1);
        QCOMPARE(a.till(), till.data());
        QCOMPARE(a.state()._saleAmount(), 12.5);
        QVERIFY(a.parked().isEmpty());
        // No location leads to it.
        a.app->router()->push(QStringLiteral("/settings/printers"));
        QTRY_VERIFY(a.app->router()->isErrorPage());
    }

    // The language page's back arrow returns to the page before it: over the main screen
    // (pushed) it uncovers the main screen with its sale as it was; in place of it (gone to)
    // it goes back to the main screen's location, where the sale put aside waits.
    void languagePageBackReturnsToThePageBefore_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::newRow("pushed") << true;
        QTest::newRow("gone to") << false;
    }
    void languagePageBackReturnsToThePageBefore()
    {
        QFETCH(bool, pushed);
        RunningApp a;
        QVERIFY(a.signIn());
        a.openSale();
        QPointer<POSScreen> till(a.till());
        AppRouter *router = a.app->router();
        if (pushed)
            router->push(QStringLiteral("/settings/language"));
        else
            router->go(QStringLiteral("/settings/language"));
        QTRY_COMPARE(a.location(), QStringLiteral("/settings/language"));
        QCOMPARE(router->depth(), pushed ? 2 : 1);
        auto *page = qobject_cast<LanguageScreen *>(router->currentPage());
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        auto *back = page->findChild<QAbstractButton *>(QStringLiteral("appBarBack"));
        QVERIFY(back && back->isVisible());
        page->fadeAnimation()->setCurrentTime(LanguageScreen::kFadeMs);
        saveShot(&a.window, QStringLiteral("language_page_over_%1").arg(pushed ? "pushed" : "gone"));
        back->click();
        QTRY_COMPARE(a.location(), QStringLiteral("/dashboard"));
        QCOMPARE(router->depth(), 1);
        QTRY_VERIFY(a.till());
        if (pushed) {
            QCOMPARE(a.till(), till.data());
            QCOMPARE(a.state()._saleAmount(), 12.5);
            QVERIFY(a.parked().isEmpty());
        } else {
            QCOMPARE(a.parked().size(), 1);
        }
    }

    // A change of shop from the settings: the router goes back to the main screen as soon
    // as the session holds the choice, and the choice is still confirmed to staff.
    void changeOfShopIsConfirmedAfterThePageWent_data()
    {
        QTest::addColumn<qint64>("shop");
        QTest::newRow("another shop") << qint64(2);
        QTest::newRow("the current shop") << qint64(1);
    }
    void changeOfShopIsConfirmedAfterThePageWent()
    {
        QFETCH(qint64, shop);
        RunningApp a;
        QVERIFY(a.signIn());
        takeWayOut(a, Way::changeShop);
        QTRY_COMPARE(a.location(), QStringLiteral("/shop-selection?force=true"));
        QAbstractButton *card = nullptr;
        QTRY_VERIFY([&] {
            for (QAbstractButton *c : a.window.findChildren<QAbstractButton *>(QStringLiteral("shopCard")))
                if (c->property("shopId").toLongLong() == shop && c->isVisible())
                    card = c;
            return card != nullptr;
        }());
        QStringList toasts;
        auto &notes = NotificationProvider::instance();
        QObject watch;
        QObject::connect(&notes, &NotificationProvider::changed, &watch, [&] {
            if (notes.current())
                toasts << notes.current()->message;
        });
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_COMPARE(a.location(), QStringLiteral("/dashboard"));
        QCOMPARE(AuthProvider::instance().currentShopId(), std::optional<std::int64_t>(shop));
        QTRY_COMPARE(toasts, QStringList{t(QStringLiteral("shopSelection.shopSelected"))});
    }

    // Parked means on disk. On a full disk the Park button and the ways out of the Settings
    // page (change shop, logout) leave the sale open on the main screen with the error, said
    // on the page staff look at, never the green "parked" banner; with room again the same button parks it, once.
    void parkOnAFullDiskKeepsTheSaleOpen()
    {
        RunningApp a;
        QVERIFY(a.signIn());
        a.openSale();
        QPointer<POSScreen> till(a.till());
        auto *park = a.find<QAbstractButton>("paymentBlockPark");
        QVERIFY(park);
        QTRY_VERIFY(park->isEnabled());
        const QString failed = QStringLiteral("The sale could not be parked: the device's disk is full. The sale stays open in "
                                              "the till; free up disk space and try again.");
        QSignalSpy shown(&a.state(), &PosScreenState::topBanner);
        a.collectNotices();
        {
            FileSizeLimit full(QFileInfo(Preferences::filePath()).size() + 16);
            QTest::mouseClick(park, Qt::LeftButton);
            QTRY_COMPARE(shown.count(), 1);
            // From the Settings page the till's banner is out of sight: the page says it too.
            takeWayOut(a, Way::changeShop);
            QTRY_COMPARE(shown.count(), 2);
            QTRY_COMPARE(a.notices.count(failed), 1);
            takeWayOut(a, Way::logout);
            QTRY_COMPARE(shown.count(), 3);
            QTRY_COMPARE(a.notices.count(failed), 2);
        }
        for (const QList<QVariant> &banner : shown)
            QCOMPARE(banner.at(0).toString(), failed);
        QVERIFY(a.banners().contains(failed));
        QVERIFY(AuthProvider::instance().isAuthenticated());
        QCOMPARE(a.location(), QStringLiteral("/dashboard"));
        QCOMPARE(a.till(), till.data());
        QCOMPARE(a.state()._saleAmount(), 12.5);
        QCOMPARE(a.state()._parkedCount, 0);
        QVERIFY(!a.banners().contains(QStringLiteral("Sale parked")));
        test::saveShot(&a.window, QStringLiteral("park_on_full_disk"));
        Preferences::setFilePath(Preferences::filePath()); // read from disk, as after a restart
        QVERIFY(a.parked().isEmpty());

        QTest::mouseClick(park, Qt::LeftButton);
        QTRY_COMPARE(a.parked().size(), 1);
        QCOMPARE(a.parked().first().amount, 12.5);
        QVERIFY(!a.state()._hasOpenSale());
        QTRY_VERIFY(a.banners().contains(QStringLiteral("Sale parked")));
    }

    // Closing the program is a way out of the till like the others: settings' exit, the
    // sign-in page's exit and the window's close button park the open sale first and then
    // close the window; when the sale cannot be parked (its payment being sent, or a full
    // disk) the window stays open and says why.
    void closingTheProgramParksTheSaleFirst_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("keeps"); // what keeps the sale from being parked; "" nothing
        for (const char *way : {"settings' exit", "sign-in page's exit", "close button"}) {
            QTest::addRow("%s", way) << QString::fromLatin1(way) << QString();
            QTest::addRow("%s, disk full", way) << QString::fromLatin1(way) << QStringLiteral("disk full");
        }
        QTest::newRow("close button, payment sent") << "close button" << "payment sent";
    }
    void closingTheProgramParksTheSaleFirst()
    {
        QFETCH(QString, way);
        QFETCH(QString, keeps);
        RunningApp a;
        DesktopUtils::setWindowService(std::make_shared<QtWindowService>(&a.window));
        int quits = 0;
        DesktopUtils::setQuitHandler([&quits] { ++quits; });
        QGuiApplication::setQuitOnLastWindowClosed(false); // this test program goes on
        const auto restore = qScopeGuard([] {
            DesktopUtils::setWindowService(nullptr);
            DesktopUtils::setQuitHandler({});
            QGuiApplication::setQuitOnLastWindowClosed(true);
        });
        QVERIFY(a.signIn());
        a.openSale();
        a.collectNotices();
        std::optional<FileSizeLimit> full;
        if (keeps == u"disk full")
            full.emplace(QFileInfo(Preferences::filePath()).size() + 16);
        else if (keeps == u"payment sent")
            QVERIFY(a.payWithTheAnswerHeld());
        if (way == u"sign-in page's exit") {
            // A lock that could not park leaves the sale behind the sign-in page; this one has room.
            {
                FileSizeLimit lockedFull(QFileInfo(Preferences::filePath()).size() + 16);
                mirevo::test::awaitTask(AuthProvider::instance().lock());
            }
            QTRY_COMPARE(a.location(), QStringLiteral("/login"));
            QVERIFY(a.state()._hasOpenSale());
        }

        if (way == u"close button") {
            a.window.close();
        } else {
            const auto shown = [&a](const char *name) -> QAbstractButton * {
                for (QAbstractButton *b : a.window.findChildren<QAbstractButton *>(QString::fromLatin1(name)))
                    if (b->isVisible())
                        return b;
                return nullptr;
            };
            if (way == u"settings' exit")
                a.find<SettingsRow>("exitRow")->tap();
            else
                QTest::mouseClick(shown("exitButton"), Qt::LeftButton);
            QAbstractButton *exit = nullptr;
            QTRY_VERIFY((exit = shown("messageDialogAction1")));
            QTest::mouseClick(exit, Qt::LeftButton);
        }
        if (keeps.isEmpty()) {
            QTRY_VERIFY(!a.window.isVisible());
            QCOMPARE(a.parked().size(), 1);
            QCOMPARE(a.parked().first().amount, 12.5);
            QCOMPARE(quits, 0);
            return;
        }
        const QString why = keeps == u"disk full" ? QStringLiteral("The sale could not be parked: the device's disk is full. The sale "
                                                                   "stays open in the till; free up disk space and try again.")
                                                  : QStringLiteral("A payment is being sent; wait for its answer");
        QTRY_VERIFY(a.notices.contains(why));
        QVERIFY(a.window.isVisible());
        QVERIFY(a.state()._hasOpenSale());
        QVERIFY(a.parked().isEmpty());
        QCOMPARE(quits, 0);
        if (keeps == u"payment sent") {
            QVERIFY(a.backend.releaseHeld());
            QTRY_COMPARE(a.state()._salePayment(), PosScreenState::SalePayment::accepted);
        }
    }

    // A sale being sent can be neither parked nor dropped: every way out waits for its answer.
    void noWayOutWhileThePaymentIsSent()
    {
        RunningApp a;
        QVERIFY(a.signIn());
        a.openSale();
        QVERIFY(a.payWithTheAnswerHeld());

        QPointer<POSScreen> till(a.till());
        takeWayOut(a, Way::changeShop);
        takeWayOut(a, Way::suspended);
        QCoreApplication::processEvents();
        QCOMPARE(a.location(), QStringLiteral("/dashboard"));
        QVERIFY(till);
        QVERIFY(a.parked().isEmpty());
        QVERIFY(a.banners().contains(QStringLiteral("A payment is being sent; wait for its answer")));
        test::saveShot(&a.window, QStringLiteral("leaving_refused_while_sending"));

        // The answer ends the sale; the next way out has nothing to park.
        QVERIFY(a.backend.releaseHeld());
        QTRY_COMPARE(a.state()._salePayment(), PosScreenState::SalePayment::accepted);
        SuspensionService::clear();
        takeWayOut(a, Way::changeShop);
        QTRY_COMPARE(a.location(), QStringLiteral("/shop-selection?force=true"));
        QVERIFY(a.parked().isEmpty());
        QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction")), 1);
    }

    // A lock right after a sign-in, while the sign-in's work still waits behind it (the
    // realtime channel's confirmation, or the till's registration with the backend): the
    // staff list covers the till at once, and the wait goes on behind it. A sign-in whose
    // session the lock ended does nothing more for it: no registration with its revoked
    // token, no shop list.
    void lockRightAfterASignInCoversTheTillAtOnce_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("the realtime confirmation") << "realtime";
        QTest::newRow("the registration") << "registration";
    }
    void lockRightAfterASignInCoversTheTillAtOnce()
    {
        QFETCH(QString, held);
        RunningApp a;
        FakeRealtime realtime;
        QVERIFY(QTest::qWaitFor([] { return AuthProvider::instance().isInitialized(); }));
        a.rememberThree();
        QTRY_COMPARE(a.location(), QStringLiteral("/switch"));
        if (held == u"realtime") {
            QVERIFY(realtime.start());
            realtime.setConfirmConnections(false);
            RealtimeService::setHost(realtime.hostAndPort(), false);
            RealtimeService::setConfirmationTimeoutMs(60'000);
        } else {
            a.backend.holdUnhandled("POST", QStringLiteral("/*/partner-staff/auth/device"));
        }
        const int registrations = a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/device"));
        bool signedIn = false;
        auto signIn = [&]() -> QCoro::Task<void> {
            const UserCredentials card{QStringLiteral("STAFF-0001")};
            co_await AuthProvider::instance().login(card);
            signedIn = true;
        };
        auto signing = signIn();
        QTRY_VERIFY(a.till() && a.till()->isVisible());
        if (held == u"realtime")
            QTRY_COMPARE(realtime.connectionCount(), 1);
        else
            QTRY_COMPARE(a.backend.heldCount(), 1);
        QPointer<POSScreen> till(a.till());

        a.key(Qt::Key_F2);
        QTRY_COMPARE(a.location(), QStringLiteral("/switch"));
        QTRY_VERIFY(!till); // covered at once: no key reaches it
        if (held == u"registration") {
            // The sign-out waits behind the staff list until the registration has gone out.
            QCOMPARE(a.backend.heldCount(), 1);
            QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout")), 0);
            QVERIFY(a.backend.releaseHeld());
        }
        QTRY_COMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout")), 1);
        QTRY_VERIFY(signedIn);
        QTRY_COMPARE(AuthProvider::backgroundWork(), 0);
        if (held == u"realtime")
            QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/device")), registrations);
        QVERIFY(!AuthProvider::instance().isAuthenticated());
        QCOMPARE(a.location(), QStringLiteral("/switch"));
        RealtimeService::setHost(QStringLiteral("127.0.0.1:9"), false);
        RealtimeService::setConfirmationTimeoutMs(200);
        mirevo::test::awaitTask(std::move(signing));
    }

    // A lock always locks. When the sale cannot be put aside (here: it is being sent), the
    // sign-in page goes over the main screen, and signing in again uncovers the same till.
    void lockKeepsAnUnparkableSaleBehindIt()
    {
        RunningApp a;
        QVERIFY(a.signIn());
        a.openSale();
        QVERIFY(a.payWithTheAnswerHeld());
        QPointer<POSScreen> till(a.till());

        mirevo::test::awaitTask(AuthProvider::instance().lock());
        QTRY_COMPARE(a.location(), QStringLiteral("/login"));
        QCOMPARE(a.app->router()->depth(), 2);
        QVERIFY(till);

        // The answer still ends the right sale behind the lock.
        QVERIFY(a.backend.releaseHeld());
        QTRY_COMPARE(till->state()._salePayment(), PosScreenState::SalePayment::accepted);
        const LoginResult again =
            mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{QStringLiteral("STAFF-0001")}));
        QVERIFY(again.success);
        QTRY_COMPARE(a.location(), QStringLiteral("/dashboard"));
        QCOMPARE(a.app->router()->depth(), 1);
        QCOMPARE(a.till(), till.data());
        QVERIFY(a.parked().isEmpty());
    }

    // A lock that cannot put the sale aside (its payment being sent, or a full disk) keeps the
    // main screen under the sign-in pages. Whoever signs in next, through the screens (a card
    // on the sign-in page, a PIN or a scanned card on the staff list), lands on a page they
    // can use: the shop's own till for staff of its shop, the shop choice, or a page that says
    // they wait; the reason stays on screen, not covered by "signed in" or "shop chosen", and
    // the page answers the keyboard. When the reason goes, they are taken on by themselves:
    // the sale sent once or parked with its shop, and a main screen of their own.
    void signingInOverAKeptSale_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("how");
        for (bool diskFull : {false, true})
            for (const char *who : {"same shop", "other shop", "chooses a shop"})
                for (const char *how : {"card on /login", "PIN on /switch", "card on /switch"})
                    QTest::addRow("%s, %s, %s", diskFull ? "disk full" : "payment sending", who, how)
                        << diskFull << QString::fromLatin1(who) << QString::fromLatin1(how);
        // The environment switched on the staff list: the same shop id there is another
        // backend's shop, and the kept sale is not shown under its session.
        QTest::newRow("disk full, same shop in the other environment, card on /switch")
            << true << "same shop, other environment"
            << "card on /switch";
    }
    void signingInOverAKeptSale()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, who);
        QFETCH(QString, how);
        RunningApp a;
        QVERIFY(a.signIn());
        a.rememberThree();
        a.openSale();
        if (!diskFull)
            QVERIFY(a.payWithTheAnswerHeld());
        QPointer<POSScreen> kept(a.till());
        const QString why = diskFull ? t(QStringLiteral("pos.park_failed_disk_full"))
                                     : QStringLiteral("A payment is being sent; wait for its answer");
        std::unique_ptr<InjectedFaults> full;
        if (diskFull)
            full = std::make_unique<InjectedFaults>(preferencesDiskFull(), QStringLiteral("preferences.ini"));

        a.key(Qt::Key_F2); // the lock
        QTRY_COMPARE(a.location(), QStringLiteral("/switch"));
        QVERIFY(kept);
        auto *list = a.find<StaffSwitchScreen>("staffSwitchScreen");
        QTRY_VERIFY(list && list->staff().size() == 3 && !list->isLoading());
        const bool otherEnvironment = who == u"same shop, other environment";
        FakeBackend staging;
        if (otherEnvironment) {
            // The staging backend knows the same partner, shops and staff.
            staging.installContractRoutes();
            staging.state() = a.backend.state();
            QVERIFY(staging.start());
            ApiService::setEnvironmentBaseUrls(a.backend.baseUrl(), staging.baseUrl());
            // As the sign-in pages' environment chooser switches.
            mirevo::test::awaitTask(a.app->environmentProvider().setEnvironment(QStringLiteral("staging")));
            QuickLoginService::device().setValue(std::nullopt);
            mirevo::test::awaitTask(AuthProvider::instance().start());
            QTRY_VERIFY((list = a.find<StaffSwitchScreen>("staffSwitchScreen")) && list->staff().size() == 3 && !list->isLoading());
        }
        const int row = who == u"same shop" || otherEnvironment ? 1 : who == u"other shop" ? 2 : 3;
        const QString card = row == 1 ? "STAFF-0003" : row == 2 ? "STAFF-0007" : "STAFF-0006";
        if (how == u"card on /login") {
            a.find<QAbstractButton>("otherStaff")->click();
            QTRY_COMPARE(a.location(), QStringLiteral("/login?code=1"));
            QLineEdit *field = nullptr;
            QTRY_VERIFY((field = a.find<QLineEdit>("barcodeField")) && field->hasFocus());
            a.typeSlowly(card);
            a.key(Qt::Key_Return, QStringLiteral("\r"));
        } else if (how == u"PIN on /switch") {
            QTRY_VERIFY(list->hasFocus());
            a.key(Qt::Key_0 + row, QString::number(row));
            a.typeSlowly(row == 1 ? "2468" : row == 2 ? "1122" : "3344");
        } else {
            QTRY_VERIFY(list->hasFocus());
            a.scan(card);
        }
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());

        // Where they land, told why; no toast of success lies over it.
        if (who == u"same shop") {
            QTRY_COMPARE(a.location(), QStringLiteral("/dashboard"));
            QCOMPARE(a.till(), kept.data());
            // The notice stays while they work: it lies in a band of its own above the main
            // screen, whose title bar (tabs, till menu, staff switch) still answers the pointer.
            QTRY_VERIFY(NotificationProvider::instance().held());
            ToastCard *card = a.window.toastLayer()->card();
            QVERIFY(card);
            card->skipEntrance();
            QVERIFY(a.window.pageLayer()->geometry().top() > card->cardRect().translated(card->pos()).bottom());
            QWidget *tab = a.find<QWidget>("pillTab0");
            QVERIFY(tab && tab->isVisible());
            if (diskFull) // (a payment being sent keeps its sheet, and the sheet's scrim, open)
                QCOMPARE(a.window.childAt(a.window.mapFromGlobal(tab->mapToGlobal(tab->rect().center()))), tab);
        } else if (who == u"other shop" || otherEnvironment) {
            QTRY_VERIFY(a.find<KeptSaleWaitScreen>("keptSaleWaitScreen"));
            QTRY_VERIFY(a.find<KeptSaleWaitScreen>("keptSaleWaitScreen")->isVisible());
            QVERIFY(!kept->isVisible());
        } else {
            QTRY_COMPARE(a.location(), QStringLiteral("/shop-selection"));
            QTRY_VERIFY(a.shopCard(2));
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.noticeOnScreen(), why + " [stays]", 1000);
        QVERIFY(kept);
        QCOMPARE(kept->state()._saleAmount(), 12.5);
        test::saveShot(&a.window, QStringLiteral("kept_sale_%1_%2").arg(diskFull ? "disk" : "sending", QString(who).replace(u' ', u'_')));

        // The page answers the keyboard: Tab reaches a control of its own.
        a.key(Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && focus->isVisible() && a.app->router()->currentPage()->isAncestorOf(focus));
        if (who == u"chooses a shop" && !diskFull) {
            // His choice waits too, and says so; "shop chosen" does not cover it. (On a full
            // disk the choice itself cannot be saved.)
            a.shopCard(2)->click();
            QTRY_VERIFY(AuthProvider::instance().currentShopId() == std::optional<std::int64_t>(2));
            QCoreApplication::processEvents();
            QCOMPARE(a.location(), QStringLiteral("/shop-selection"));
            QCOMPARE(a.noticeOnScreen(), why + " [stays]");
        }

        // The reason goes: the way out is taken by itself.
        if (diskFull)
            full.reset();
        else
            QVERIFY(a.backend.releaseHeld());
        if (diskFull && who == u"same shop") {
            // On the shop's own till the person works with the sale in sight: they park it, and
            // the till, with no sale left open, lets them on.
            QCOMPARE(a.till(), kept.data());
            auto *park = a.find<QAbstractButton>("paymentBlockPark");
            QTRY_VERIFY(park && park->isEnabled());
            QTest::mouseClick(park, Qt::LeftButton);
        } else if (diskFull && who == u"chooses a shop")
            a.shopCard(2)->click();
        else if (diskFull)
            a.app->router()->waitingRecheck().setInterval(0); // the recheck, without its pause
        QTRY_VERIFY(!kept);
        QTRY_VERIFY(a.till());
        QTRY_COMPARE(a.location(), QStringLiteral("/dashboard"));
        QVERIFY(!a.state()._hasOpenSale());
        QCOMPARE(a.parked(1).size(), diskFull ? 1 : 0);
        QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction")), diskFull ? 0 : 1);
        QCOMPARE(AuthProvider::instance().currentShopId(), std::optional<std::int64_t>(row == 1 ? 1 : 2));
        QVERIFY(!NotificationProvider::instance().held());
        QVERIFY(!a.app->router()->isWaiting());
    }

    // The pages kept for the person who locked are never a page to go back to. A person of
    // another shop sent over them to the agreement or the suspended page leaves that page for
    // the page that says they wait (never onto the kept till, which would take their keys);
    // back does not reach the kept pages at all. Once the kept sale is answered they reach a
    // main screen of their own.
    void leavingAPageOverAKeptSale_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("how");
        QTest::newRow("agreement: continue after signing") << "agreement"
                                                           << "continue";
        QTest::newRow("agreement: back") << "agreement"
                                         << "back";
        QTest::newRow("agreement: not required") << "agreement"
                                                 << "not required";
        QTest::newRow("agreement: already signed") << "agreement"
                                                   << "already signed";
        QTest::newRow("suspended: retry") << "suspended"
                                          << "retry";
        QTest::newRow("suspended: lifted meanwhile") << "suspended"
                                                     << "lifted";
    }
    void leavingAPageOverAKeptSale()
    {
        QFETCH(QString, page);
        QFETCH(QString, how);
        RunningApp a;
        QVERIFY(a.signIn());
        QVERIFY(a.lockWhileThePaymentIsSent());
        QPointer<POSScreen> kept(a.till());
        QVERIFY(kept);
        const QString why = QStringLiteral("A payment is being sent; wait for its answer");
        Json &status = a.backend.state()["agreement"]["status"];
        if (page == u"agreement") {
            // A refusal of the backend has marked the agreement blocking; what the backend
            // says when the page asks depends on the row.
            status = how == u"not required" ? Json{{"required", false}, {"blocked", false}}
                : how == u"back"            ? Json{{"required", true}, {"blocked", false}}
                                            : Json{{"required", true}, {"blocked", true}};
            AgreementService::setStatus(Json{{"required", true}, {"blocked", true}});
        } else {
            SuspensionService::markSuspended(Json::object(), QStringLiteral("Suspended"));
        }
        a.petrasSignsIn();
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());

        if (page == u"agreement") {
            AgreementScreen *screen = nullptr;
            if (how != u"not required") {
                QTRY_VERIFY((screen = a.find<AgreementScreen>("agreementScreen")) && screen->isVisible());
                QTRY_VERIFY(!screen->state()->loading());
            }
            if (how == u"continue" || how == u"already signed") {
                if (how == u"already signed") {
                    // Signed on another till meanwhile.
                    FakeBackend *backend = &a.backend;
                    a.backend.on(
                        "POST", QStringLiteral("/*/partner-staff/agreement/sign"), [backend](const RecordedRequest &) {
                            backend->state()["agreement"]["status"] =
                                Json{{"required", false}, {"blocked", false}, {"signed", true}};
                            return FakeReply::json(
                                409, Json{{"message", "Sutartis jau pasirašyta"}, {"reason", "already_signed"}});
                        });
                }
                AgreementScreenState *s = screen->state();
                s->setStep(AgreementStep::identity);
                mirevo::test::awaitTask(s->_sendCode());
                for (const QChar d : QStringLiteral("123456"))
                    s->appendDigit(QString(d));
                s->setAccepted(true);
                mirevo::test::awaitTask(s->_confirmCode());
                QCOMPARE(s->step(), AgreementStep::signature);
                s->signature()->setSize({400, 150});
                s->signature()->_start({20, 100});
                s->signature()->_extend({80, 40});
                s->signature()->_extend({160, 110});
                mirevo::test::awaitTask(s->_sign());
                if (how == u"continue") {
                    QCOMPARE(s->step(), AgreementStep::done);
                    QTRY_VERIFY(!AgreementService::isBlocked());
                    a.find<QAbstractButton>("agreementContinue")->click();
                }
            } else if (how == u"back") {
                QVERIFY(!screen->state()->held());
                auto *back = screen->findChild<QAbstractButton *>(QStringLiteral("appBarBack"));
                QVERIFY(!back || !back->isVisible());
                QVERIFY(!screen->requestBack());
                QCoreApplication::processEvents();
                QCOMPARE(a.app->router()->currentPage(), static_cast<QWidget *>(screen));
                QCOMPARE(a.location(), QStringLiteral("/agreement"));
            }
        } else {
            SuspendedScreen *screen = nullptr;
            QTRY_VERIFY((screen = a.find<SuspendedScreen>("suspendedScreen")) && screen->isVisible());
            if (how == u"retry") {
                a.find<QAbstractButton>("suspendedRetry")->click();
            } else {
                SuspensionService::clear(); // lifted, as a logout elsewhere would have it
                a.app->router()->waitingRecheck().setInterval(0);
            }
        }

        if (how != u"back")
            QTRY_VERIFY(a.waitingPage());
        QVERIFY(kept);
        QVERIFY(a.app->router()->currentPage() != a.find<MainNavigation>("mainNavigation"));
        QTRY_COMPARE(a.noticeOnScreen(), why + " [stays]");
        test::saveShot(&a.window, QStringLiteral("over_kept_sale_%1_%2").arg(page, QString(how).replace(u' ', u'_')));
        if (how == u"back")
            return;

        QVERIFY(a.backend.releaseHeld());
        QTRY_VERIFY(!kept);
        QTRY_COMPARE(a.location(), QStringLiteral("/dashboard"));
        QTRY_VERIFY(a.till());
        QCOMPARE(AuthProvider::instance().currentShopId(), std::optional<std::int64_t>(2));
        QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction")), 1);
        QVERIFY(!NotificationProvider::instance().held());
    }

    // The page that says someone waits answers the keyboard: Tab marks its button, Escape signs
    // them out, back to the staff list over the kept sale, and the notice goes with them.
    void waitingPersonSignsOutWithEscape()
    {
        RunningApp a;
        QVERIFY(a.signIn());
        a.rememberThree();
        a.openSale();
        QVERIFY(a.payWithTheAnswerHeld());
        QPointer<POSScreen> kept(a.till());
        a.key(Qt::Key_F2);
        QTRY_COMPARE(a.location(), QStringLiteral("/switch"));
        auto *list = a.find<StaffSwitchScreen>("staffSwitchScreen");
        QTRY_VERIFY(list && list->staff().size() == 3 && list->hasFocus());
        a.key(Qt::Key_2, QStringLiteral("2"));
        a.typeSlowly(QStringLiteral("1122"));
        KeptSaleWaitScreen *wait = nullptr;
        QTRY_VERIFY((wait = a.find<KeptSaleWaitScreen>("keptSaleWaitScreen")) && wait->hasFocus());
        a.key(Qt::Key_Tab);
        auto *signOut = a.find<QWidget>("keptSaleSignOut");
        QCOMPARE(QApplication::focusWidget(), signOut);
        QVERIFY(wt::showsFocusRing(signOut));
        test::saveShot(&a.window, QStringLiteral("kept_sale_waiting_page"));
        a.key(Qt::Key_Escape);
        QTRY_VERIFY(!AuthProvider::instance().isAuthenticated());
        QTRY_COMPARE(a.location(), QStringLiteral("/switch"));
        QCOMPARE(a.app->router()->depth(), 2);
        QVERIFY(kept);
        QVERIFY(!NotificationProvider::instance().held());
    }

    // A shell and till kept under the sign-in pages do nothing: F2 on the staff list locks
    // nothing more, no idle tick runs, and a card scanned there is the staff list's (read as a
    // staff card), never sent as a customer's card. Uncovered, the shell keeps time again.
    void aKeptShellAndTillDoNothing()
    {
        RunningApp a;
        QVERIFY(a.signIn());
        a.rememberThree();
        a.openSale();
        QVERIFY(a.payWithTheAnswerHeld());
        QPointer<MainNavigation> shell(a.find<MainNavigation>("mainNavigation"));
        QVERIFY(shell && !shell->isAsleep() && shell->idleTimer().isActive());
        // The lock's own sign-out and device check, which go on behind the staff list, and the
        // staff list's device check as it opens.
        const int logouts = a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout")) + 1;
        const int deviceChecks = a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/device/state")) + 2;
        a.key(Qt::Key_F2);
        QTRY_COMPARE(a.location(), QStringLiteral("/switch"));
        QVERIFY(shell && shell->isAsleep());
        QVERIFY(!shell->idleTimer().isActive());
        auto *list = a.find<StaffSwitchScreen>("staffSwitchScreen");
        QTRY_VERIFY(list && list->staff().size() == 3 && !list->isLoading() && list->hasFocus());
        QTRY_COMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout")), logouts);
        QTRY_COMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/device/state")), deviceChecks);

        a.key(Qt::Key_F2);
        shell->_checkIdle(); // as if its tick had come
        a.scan(QStringLiteral("MRV-100001"));
        QTRY_COMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode")), 2);
        QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan")), 0);
        QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout")), logouts);
        QCOMPARE(a.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/device/state")), deviceChecks);
        QCOMPARE(a.location(), QStringLiteral("/switch"));

        QVERIFY(mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{QStringLiteral("STAFF-0001")})).success);
        QTRY_COMPARE(a.app->router()->currentPage(), static_cast<QWidget *>(shell.data()));
        QVERIFY(!shell->isAsleep());
        QVERIFY(shell->idleTimer().isActive());
    }

    // The suspended page's own buttons go where they say, with no stop on the way: its
    // sign-out builds no main screen and asks the backend nothing but the sign-out (a shop
    // choice that was pending asks nothing either, nor says it failed); its retry builds one
    // main screen.
    void suspendedPageButtonsGoStraightOn_data()
    {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("shells");
        QTest::addColumn<QString>("landsOn");
        QTest::newRow("logout") << "STAFF-0001" << "suspendedLogout" << 0 << "/login";
        QTest::newRow("logout, shop choice pending") << "STAFF-0006" << "suspendedLogout" << 0 << "/login";
        QTest::newRow("retry") << "STAFF-0001" << "suspendedRetry" << 1 << "/dashboard";
    }
    void suspendedPageButtonsGoStraightOn()
    {
        QFETCH(QString, staff);
        QFETCH(QString, button);
        QFETCH(int, shells);
        QFETCH(QString, landsOn);
        RunningApp a;
        a.addShopChooser();
        QTRY_VERIFY(AuthProvider::instance().isInitialized());
        QVERIFY(mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{staff})).success);
        QTRY_VERIFY(a.till() || a.shopCard(2));
        SuspensionService::markSuspended(Json::object(), QStringLiteral("Suspended"));
        SuspendedScreen *page = nullptr;
        QTRY_VERIFY((page = a.find<SuspendedScreen>("suspendedScreen")) && page->isVisible());
        QTRY_VERIFY(!a.find<MainNavigation>("mainNavigation"));
        QTRY_COMPARE(AuthProvider::backgroundWork(), 0);

        int built = 0;
        QObject::connect(a.app->router(), &AppRouter::pageChanged, &a.window, [&built](QWidget *p) {
            if (qobject_cast<MainNavigation *>(p))
                ++built;
        });
        a.collectNotices();
        QSignalSpy signedOut(&AuthProvider::instance(), &AuthProvider::signOutFinished);
        const std::size_t before = a.backend.requests().size();
        QTest::mouseClick(a.find<QAbstractButton>(qPrintable(button)), Qt::LeftButton);
        QTRY_COMPARE(a.location(), landsOn);
        if (landsOn == u"/login") {
            QTRY_VERIFY(!signedOut.isEmpty());
            QTest::qWait(100); // what a page built on the way would still send
            QStringList asked;
            for (std::size_t i = before; i < a.backend.requests().size(); ++i) {
                const RecordedRequest &r = a.backend.requests()[i];
                if (r.path != u"/health") // the sign-in page's own probe
                    asked << QString::fromLatin1(r.method) + u' ' + r.path;
            }
            QCOMPARE(asked, QStringList{QStringLiteral("POST /lt/partner-staff/auth/logout")});
            QVERIFY(!a.notices.contains(t(QStringLiteral("settings.failedToFetchShops"))));
        } else {
            QTRY_VERIFY(a.till());
        }
        QCOMPARE(built, shells);
    }

    // A banner is its page's word: the till's answer heard while the dashboard tab is in front
    // shows at once; heard while the till is kept under the sign-in page, it waits and shows
    // when the till is back in front, not over the sign-in page.
    void tillBannersFollowTheirPage()
    {
        RunningApp a;
        QVERIFY(a.signIn());
        a.openSale();
        QVERIFY(a.payWithTheAnswerHeld());
        auto *shell = a.find<MainNavigation>("mainNavigation");
        QSignalSpy said(&a.state(), &PosScreenState::topBanner);
        shell->_onTabChanged(0);
        QTRY_VERIFY(!a.till()->isVisible());
        QVERIFY(a.backend.releaseHeld());
        QTRY_VERIFY(!said.isEmpty());
        const QString accepted = said.first().at(0).toString();
        QTRY_VERIFY(a.banners().contains(accepted));
        test::saveShot(&a.window, QStringLiteral("till_banner_over_the_dashboard"));

        shell->_onTabChanged(1);
        QTRY_VERIFY(!a.state()._hasOpenSale());
        a.openSale();
        QVERIFY(a.payWithTheAnswerHeld());
        said.clear();
        mirevo::test::awaitTask(AuthProvider::instance().lock());
        QTRY_COMPARE(a.location(), QStringLiteral("/login"));
        // The lock asks the till once, and what the till said as it was covered (its refusal,
        // the answer still on screen) waits with it: none of it lies over the sign-in page.
        QCOMPARE(said.count(), 1);
        const QString refusal = said.first().at(0).toString();
        QCOMPARE(refusal, QStringLiteral("A payment is being sent; wait for its answer"));
        QCoreApplication::processEvents();
        QVERIFY(a.banners().isEmpty());
        test::saveShot(&a.window, QStringLiteral("sign_in_over_a_kept_till"));
        said.clear();
        QVERIFY(a.backend.releaseHeld());
        QTRY_VERIFY(!said.isEmpty());
        const QString answer = said.first().at(0).toString();
        QCoreApplication::processEvents();
        QVERIFY(a.banners().isEmpty());
        QVERIFY(mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{QStringLiteral("STAFF-0001")})).success);
        QTRY_COMPARE(a.location(), QStringLiteral("/dashboard"));
        QTRY_VERIFY(a.banners().contains(answer));
        QVERIFY(a.banners().contains(refusal));
    }
};

MIREVO_TEST(TestLeavingTheTill)
#include "tst_leaving_the_till.moc"
