/*
 * Tests the start-up sequence and the application shell on top of it. TestStartup runs runStartup
 * with its steps replaced by recorders that log a begin and an end around one event-loop turn, so
 * the log shows whether steps overlapped, whether a throwing step stopped the rest, and how the
 * onboarding answer becomes the result. TestApplicationObject builds a window and the app together
 * through Shell and checks routing, overlay stacking, recovery banners, theme switching with drawn
 * contrast, and the onboarding pages. The notification, update, suspension and theme singletons
 * are shared by all tests, so cleanup resets them after each one.
 */
#include "async_test.h"
#include "fake_backend.h"
#include "sample_data.h"
#include "test_registry.h"
#include "till_session.h"

#include "features/auth/login_screen.h"

#include "app.h"
#include "core/constants/app_version.h"
#include "core/navigation/app_router.h"
#include "core/navigation/app_window.h"
#include "core/navigation/placeholder_page.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/app_update_service.h"
#include "core/services/preferences.h"
#include "core/models/remembered_staff.h"
#include "core/services/realtime_service.h"
#include "core/services/recovery_notices.h"
#include "core/services/suspension_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/colour_pairs.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/localization.h"
#include "fake_window_service.h"
#include "screenshot.h"
#include "shared/widgets/device_code.h"
#include "shared/widgets/phone_number_field.h"
#include "shared/widgets/theme_fade.h"
#include "shared/widgets/unified_app_bar.h"
#include "shared/widgets/notification_toast.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/update_card.h"
#include "temp_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QHostAddress>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QSignalSpy>
#include "features/onboarding/onboarding_screen.h"

#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <stdexcept>

using namespace mirevo;

namespace {

// The contrast of a text as it is drawn on its face: the face's colour at `facePoint` (in
// `face`) against the colour inside `text` that stands out most from it, the strokes' cores.
double drawnContrast(QWidget *face, QPoint facePoint, QWidget *text)
{
    // The ground colour is read from one pixel, so facePoint must land on the face's plain
    // background and not on text, a border or a shadow.
    const QImage image = face->grab().toImage();
    const QColor ground = image.pixelColor(facePoint);
    // The text's rectangle in face coordinates, clipped to the image so every pixelColor call
    // stays in bounds; mapTo needs face to be text or one of its ancestors.
    const QRect area = QRect(text->mapTo(face, QPoint(0, 0)), text->size()).intersected(image.rect());
    // Starting at 1 means an area with no pixels returns 1, which fails any 4.5 check rather than
    // passing by accident.
    double most = 1;
    // Every pixel is scanned and the highest ratio kept, because anti-aliased stroke edges blend
    // into the ground and only the stroke cores show the true text colour.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, contrastRatio(image.pixelColor(x, y), ground));
    return most;
}

// A page in the theme's page colour, read when it paints.
class ThemedPage : public QWidget
{
protected:
    // The colour is read on each paint and never cached, so a repaint after a theme change shows
    // the new page colour.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::screenBg());
    }
};

// One turn of the event loop: enough for a step that has not finished to let the next
// one start, if the sequence did not wait for it.
QCoro::Task<void> yieldOnce()
{
    // A zero-timeout single-shot timer fires on the next pass of the event loop, and co_await
    // suspends the coroutine until then.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// If runStartup began a step without awaiting the one before, the other step's "begin" would land
// between this step's "begin" and "end". The throw comes after "end", so a failing step still logs
// completely and the test can check that later steps ran.
StartupSteps::Step recorder(QStringList *log, const QString &name, bool fail = false)
{
    return [log, name, fail]() -> QCoro::Task<void> {
        log->append(name + QStringLiteral(" begin"));
        co_await yieldOnce();
        log->append(name + QStringLiteral(" end"));
        if (fail)
            throw std::runtime_error("step failed");
    };
}

// For {"a", "b"} this gives "a begin", "a end", "b begin", "b end": the log of strictly serial
// steps.
QStringList expectedLog(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << n + QStringLiteral(" begin") << n + QStringLiteral(" end");
    return out;
}

// The remembered-staff list of this till: one member, or empty.
QCoro::Task<void> rememberStaff(bool one)
{
    // With one false the array stays empty, so the write clears any remembered staff.
    Json list = Json::array();
    if (one)
        list.push_back(RememberedStaff{7, QStringLiteral("Ona Petraite"), QStringLiteral("qt-1")}.toJson());
    // Awaited so the stored list is in place before the caller starts the app or refreshes.
    co_await AppStorage::write(QString::fromLatin1(storage_keys::quickLoginStaff), toQString(list));
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // One row with no failure, one failing early (window), one failing late (realtime), and one
    // where onboarding is still pending.
    void stepsRunStrictlyInOrder_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("onboardingDone");
        QTest::newRow("all succeed") << QString() << true;
        QTest::newRow("window fails") << "window" << true;
        QTest::newRow("realtime fails") << "realtime" << true;
        QTest::newRow("onboarding pending") << QString() << false;
    }

    void stepsRunStrictlyInOrder()
    {
        QFETCH(QString, failing);
        QFETCH(bool, onboardingDone);
        QStringList log;
        StartupSteps steps;
        // Listed in the order runStartup must run them; names[6] is only used for the log, because
        // the onboarding step returns a bool and is built by hand below.
        const QStringList names = {QStringLiteral("version"),  QStringLiteral("window"),   QStringLiteral("localization"),
                                   QStringLiteral("language"), QStringLiteral("api"),      QStringLiteral("realtime"),
                                   QStringLiteral("onboarding"), QStringLiteral("chrome")};
        steps.readVersion = recorder(&log, names[0], failing == names[0]);
        steps._initializeDesktop = recorder(&log, names[1], failing == names[1]);
        steps.localization = recorder(&log, names[2], failing == names[2]);
        steps.languageService = recorder(&log, names[3], failing == names[3]);
        steps.apiClient = recorder(&log, names[4], failing == names[4]);
        steps.realtimeClient = recorder(&log, names[5], failing == names[5]);
        // Logs like a recorder but returns the flag that runStartup turns into its result.
        steps.onboardingCompleted = [&log, onboardingDone]() -> QCoro::Task<bool> {
            log << QStringLiteral("onboarding begin");
            co_await yieldOnce();
            log << QStringLiteral("onboarding end");
            co_return onboardingDone;
        };
        steps.systemChrome = recorder(&log, names[7]);

        // Runs the whole sequence to completion and takes its bool result.
        const bool showOnboarding = mirevo::test::awaitTask(runStartup(steps));
        // Every step began only after the previous one had ended, and a failing step
        // did not stop the ones after it.
        QCOMPARE(log, expectedLog(names));
        // The app should show onboarding exactly when the onboarding step reported it not done.
        QCOMPARE(showOnboarding, !onboardingDone);
    }

    void defaultStepsCompleteWhenRealtimeNeverConfirms()
    {
        test::TempEnv env;
        // Set before startup so the default window step reads it; window->fullScreen checks it
        // below.
        Preferences::setBool(QStringLiteral("desktop_fullscreen"), true);
        auto window = std::make_shared<test::FakeWindowService>();
        DesktopUtils::setWindowService(window);

        // A realtime service that takes the connection and never confirms it.
        QWebSocketServer server(QStringLiteral("silent"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QWebSocket *> held;
        // Connections are accepted and kept open but nothing is ever sent, so the realtime client
        // waits for a confirmation that never comes; the sockets are deleted at the end.
        connect(&server, &QWebSocketServer::newConnection, this, [&] { held << server.nextPendingConnection(); });
        RealtimeService::setHost(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), false);
        // Keeps the wait short; the 10'000 ms value is restored after the run.
        RealtimeService::setConfirmationTimeoutMs(200);

        const bool showOnboarding = mirevo::test::awaitTask(runStartup(StartupSteps::defaults()));

        // Global realtime and window settings are restored before any check, so a failing QVERIFY,
        // which returns early, cannot leave them set for later tests.
        RealtimeService::getInstance()->disconnect();
        RealtimeService::setConfirmationTimeoutMs(10'000);
        RealtimeService::setHost(QString(), false);
        DesktopUtils::setWindowService(nullptr);

        QVERIFY(!showOnboarding);
        QVERIFY(!RealtimeService::getInstance()->isConnected());
        // A connection did arrive, so the lack of connection comes from the missing confirmation,
        // not a refused socket.
        QVERIFY(!held.isEmpty()); // it did try
        QCOMPARE(window->title, QStringLiteral("Mirevo Staff valdymo pultas"));
        QCOMPARE(window->minimumSize, QSize(1024, 768));
        QCOMPARE(window->size, QSize(1280, 800));
        QVERIFY(window->fullScreen);
        qDeleteAll(held);
    }

    void savedLanguageAtStart_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("expected");
        // A region variant such as "en_GB" reduces to "en"; an unsupported or unreadable value and
        // a missing one all fall back to "lt".
        QTest::newRow("en") << "en" << "en";
        QTest::newRow("lt") << "lt" << "lt";
        QTest::newRow("en_GB") << "en_GB" << "en";
        QTest::newRow("unsupported") << "de" << "lt";
        QTest::newRow("garbage") << "\x01??" << "lt";
        QTest::newRow("nothing") << QString() << "lt";
    }

    void savedLanguageAtStart()
    {
        QFETCH(QString, saved);
        QFETCH(QString, expected);
        test::TempEnv env;
        // A null string writes nothing, so the "nothing" row tests a preference that was never
        // saved.
        if (!saved.isNull())
            Preferences::setString(QStringLiteral("locale"), saved);
        StartupSteps steps;
        // Only the localization step is taken from the defaults, so the saved locale is read by
        // the real code.
        steps.localization = StartupSteps::defaults().localization;
        mirevo::test::awaitTask(runStartup(steps));
        QCOMPARE(Localization::instance().language(), expected);
        Localization::instance().initialize(); // back to the default for other tests
    }

    void versionComesFromTheApplication()
    {
        const QString before = QCoreApplication::applicationVersion();
        // "2.4.1+57" must come out as "2.4.1": the part from '+' on is dropped.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1+57"));
        StartupSteps steps;
        steps.readVersion = StartupSteps::defaults().readVersion;
        mirevo::test::awaitTask(runStartup(steps));
        QCOMPARE(appVersion(), QStringLiteral("2.4.1"));
        QCoreApplication::setApplicationVersion(before);
    }
};

class TestApplicationObject : public QObject
{
    Q_OBJECT
private:
    // Members are built in declaration order, so the environment exists before the window and the
    // window before the app that takes its address. The destructor drops the app first, then lifts
    // the forced system scheme.
    struct Shell
    {
        test::TempEnv env;
        AppWindow window{&AppUpdateService::state(), [] {}, [] {}, &NotificationProvider::instance()};
        std::unique_ptr<MirevoPartnerStaffApp> app;
        explicit Shell(bool onboarding = false)
        {
            // A light system scheme is forced so every Shell starts in the light theme whatever
            // the machine prefers.
            ThemeProvider::setSystemPrefersDarkForTesting(false);
            app = std::make_unique<MirevoPartnerStaffApp>(onboarding, &window);
            // Without the update service, the update state changes only through setValue in the
            // tests.
            app->setStartsUpdateService(false);
            window.resize(1280, 800);
            app->show();
            (void)QTest::qWaitForWindowExposed(&window);
        }
        ~Shell()
        {
            app.reset();
            ThemeProvider::setSystemPrefersDarkForTesting(std::nullopt);
        }
    };

private slots:
    // Runs after each test function, resetting singletons that outlive any one Shell.
    void cleanup()
    {
        NotificationProvider::instance().hideNotification();
        AppUpdateService::state().setValue({});
        SuspensionService::clear();
        mirevo::test::awaitTask(ThemeProvider::instance().setThemeMode(ThemeMode::system));
    }

    void startsOnTheSignInPageWithLayersAbove()
    {
        Shell s;
        // Constructing the app makes it the process-wide instance.
        QCOMPARE(MirevoPartnerStaffApp::instance(), s.app.get());
        QCOMPARE(s.app->router()->location(), QStringLiteral("/login"));
        QCOMPARE(s.window.shownPage(), s.app->router()->currentPage());
        QVERIFY(qobject_cast<LoginScreen *>(s.window.shownPage()));

        // The update card and the toast lie above the page, the toast above the card.
        UpdateInfo info;
        info.version = QStringLiteral("9.9.9");
        UpdateState offer;
        offer.info = info;
        // An update state carrying info is what makes the window show the update card.
        AppUpdateService::state().setValue(offer);
        NotificationProvider::instance().showSuccess(QStringLiteral("Saved"));
        // Lets the window react to the new update state and the notification before the layers are
        // read.
        QCoreApplication::processEvents();
        OverlayHost *host = s.window.host();
        QVERIFY(s.window.updateCard());
        QVERIFY(s.window.toastLayer()->card());
        const int page = host->stackIndex(s.window.pageLayer());
        const int card = host->stackIndex(s.window.updateCard());
        const int toast = host->stackIndex(s.window.toastLayer()->card());
        // page >= 0 shows the page layer was found; a higher stack index lies above.
        QVERIFY(page >= 0 && page < card && card < toast);
        // For the picture: the toast at rest after its entrance.
        QTRY_COMPARE(s.window.toastLayer()->card()->y(), ToastCard::kEdge - ToastCard::kShadow);
        test::saveShot(&s.window, QStringLiteral("startup_layers"));
    }

    // What the services could not help reaches staff on the window: each notice once, as an
    // amber banner with its own text (a folder, a file, a reason), also one reported while
    // the window is up.
    void recoveryNoticesShowOnTheWindow()
    {
        // Takes any notices left by earlier tests, so only the ones reported here can appear.
        RecoveryNotices::take();
        const QString full = t(QStringLiteral("recovery.disk_full"),
                               {{QStringLiteral("folder"), QStringLiteral("/home/kasa/.local/share/Mirevo/Mirevo Staff")}});
        // Reported before the window exists, so it must be shown when the window comes up; the
        // text is given as a function, built when needed.
        RecoveryNotices::report(RecoveryNotice::diskFull, [full] { return full; });
        Shell s;
        // Collects the messages of the banners in the banner layer, in the host's order.
        const auto shown = [&s] {
            QStringList out;
            for (QWidget *w : s.window.host()->widgetsIn(OverlayHost::Layer::banner))
                if (auto *banner = qobject_cast<TopBanner *>(w))
                    out << banner->message();
            return out;
        };
        QTRY_COMPARE(shown(), QStringList{full});
        QCOMPARE(qobject_cast<TopBanner *>(s.window.host()->widgetsIn(OverlayHost::Layer::banner).front())->color(),
                 QColor(0xF59E0B));
        test::saveShot(&s.window, QStringLiteral("startup_disk_full"));
        // This one is reported while the window is already up and must appear as a second banner.
        RecoveryNotices::report(RecoveryNotice::preferencesUnreadable, [] { return QStringLiteral("The settings cannot be read."); });
        QTRY_COMPARE(shown().size(), 2);
        QCOMPARE(shown().last(), QStringLiteral("The settings cannot be read."));
        // Each notice is consumed when shown, so nothing stays pending to be shown twice.
        QVERIFY(RecoveryNotices::pending().empty());
    }

    void sessionStartMovesToTheStaffSwitch()
    {
        // Staff remembered on this till: once the session holder is initialised, the
        // refresh takes the till from the sign-in page to the staff switch.
        test::TempEnv env;
        mirevo::test::awaitTask(rememberStaff(true));
        AppWindow window{&AppUpdateService::state(), [] {}, [] {}, &NotificationProvider::instance()};
        MirevoPartnerStaffApp app(false, &window);
        app.setStartsUpdateService(false);
        app.show();
        // Initialisation of the session holder is what lets the route move off /login.
        QTRY_VERIFY(AuthProvider::instance().isInitialized());
        QTRY_COMPARE(app.router()->location(), QStringLiteral("/switch"));
        QCOMPARE(window.shownPage(), app.router()->currentPage());
        // Clearing the list and refreshing must send the till back to /login; no waiting is
        // needed, since the refresh task has completed.
        mirevo::test::awaitTask(rememberStaff(false));
        mirevo::test::awaitTask(AuthProvider::instance().refreshRememberedStaff());
        QCOMPARE(app.router()->location(), QStringLiteral("/login"));
    }

    void oneRouterForTheRun()
    {
        Shell s;
        AppRouter *router = s.app->router();
        QWidget *page = router->currentPage();
        // Theme and language changes rebuild nothing.
        mirevo::test::awaitTask(ThemeProvider::instance().setThemeMode(ThemeMode::dark));
        // A language change and its reverse, to show neither rebuilds the router or the page.
        Localization::instance().setLanguage(QStringLiteral("en"));
        Localization::instance().setLanguage(QStringLiteral("lt"));
        QCOMPARE(s.app->router(), router);
        QCOMPARE(router->currentPage(), page);
        QCOMPARE(s.window.shownPage(), page);
    }

    void suspensionRefreshesTheRouter()
    {
        Shell s;
        // Not yet initialised session: the rules leave the page alone whatever the status.
        SuspensionService::markSuspended(Json::object(), QStringLiteral("Suspended"));
        QCOMPARE(s.app->router()->location(), QStringLiteral("/login"));
        // The router state records the suspension even though the location stays put, and clear
        // removes it.
        QVERIFY(s.app->routerState().suspended);
        SuspensionService::clear();
        QVERIFY(!s.app->routerState().suspended);
    }

    void themeFollowsTheHolder()
    {
        Shell s;
        // Light because the Shell forces a light system scheme and cleanup leaves the mode on
        // system.
        QCOMPARE(AppColors::brightness, Brightness::light);
        test::saveShot(&s.window, QStringLiteral("startup_light"));
        mirevo::test::awaitTask(ThemeProvider::instance().setThemeMode(ThemeMode::dark));
        QCOMPARE(AppColors::brightness, Brightness::dark);
        // QColor lightness runs 0 to 255, so under 100 means a dark window background.
        QVERIFY(s.window.palette().color(QPalette::Window).lightness() < 100);
        // The old look fades out linearly over 200 ms on top of the new one.
        QPointer<ThemeFade> fade = s.window.findChild<ThemeFade *>();
        QVERIFY(fade);
        QCOMPARE(fade->animation().duration(), 200);
        QCOMPARE(fade->animation().easingCurve().type(), QEasingCurve::Linear);
        QCOMPARE(fade->geometry(), s.window.rect());
        // Linear from 1 to 0 over 200 ms: at 50 ms the opacity is 1 − 50/200 = 0.75.
        fade->animation().setCurrentTime(50);
        QCOMPARE(fade->opacity(), 0.75);
        fade->animation().setCurrentTime(200);
        // The QPointer turns null once the fade deletes itself after finishing.
        QTRY_VERIFY(!fade);
        // Repaints so the screenshot shows the dark look with no fade over it.
        s.window.repaint();
        test::saveShot(&s.window, QStringLiteral("startup_dark"));
        mirevo::test::awaitTask(ThemeProvider::instance().setThemeMode(ThemeMode::light));
        QCOMPARE(AppColors::brightness, Brightness::light);
    }

    // Every element that sets its own colours follows a change of the theme holder, made
    // from the theme picker or by the system's own scheme: each one's text still reads on
    // its face (4.5:1 at least) with the element on screen through the change and back.
    void ownColoursFollowTheTheme_data()
    {
        QTest::addColumn<bool>("system");
        QTest::newRow("theme picker") << false;
        QTest::newRow("system scheme") << true;
    }
    void ownColoursFollowTheTheme()
    {
        QFETCH(bool, system);
        Shell s;
        UpdateInfo info;
        info.version = QStringLiteral("9.9.9");
        UpdateState offer;
        offer.info = info;
        AppUpdateService::state().setValue(offer);
        UpdateCard *card = s.window.updateCard();
        // Ends the card's transition so its colours are sampled in their final place.
        card->finishTransition();
        auto *signIn = qobject_cast<LoginScreen *>(s.window.shownPage());
        QVERIFY(signIn);
        auto *infoBar = signIn->findChild<QWidget *>(QStringLiteral("loginInfoBar"));
        QVERIFY(infoBar);

        // The other elements on a page of their own beside the window.
        ThemedPage page;
        auto *column = new QVBoxLayout(&page);
        auto *bar = new UnifiedAppBar(QStringLiteral("Nustatymai"));
        column->addWidget(bar);
        auto *phone = new PhoneNumberController(QStringLiteral("61234567"), &page);
        auto *field = new PhoneNumberField(phone);
        column->addWidget(field);
        auto *code = new DeviceCode(&page);
        code->setDeviceLabel(QStringLiteral("K7Q-2MX (Kasa 1)"));
        code->move(16, 360);
        column->addStretch(1);
        // With the device code moved to (16, 360), the point (597, 397) at the page's bottom-right
        // corner is plain page background.
        page.resize(600, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        auto *box = field->findChild<QWidget *>(QStringLiteral("phoneFieldBox"));
        // A widget whose background lies behind the text, a point showing only that background,
        // and the widget whose drawn text is measured.
        struct Element
        {
            const char *name;
            QWidget *face;
            QPoint facePoint;
            QWidget *text;
        };
        const QList<Element> elements{
            {"update card", card, card->cardRect().bottomLeft() + QPoint(4, -4), card->findChild<QLabel *>(QStringLiteral("updateTitle"))},
            {"app bar title", bar, QPoint(bar->width() - 3, 28), bar->titleLabel()},
            {"device code", &page, QPoint(page.width() - 3, page.height() - 3), code},
            {"info bar line", signIn, infoBar->mapTo(signIn, QPoint(1, infoBar->height() / 2)),
             infoBar->findChild<QLabel *>(QStringLiteral("loginInfoText"))},
            {"phone field", field, box->mapTo(field, QPoint(box->width() / 2, 3)),
             field->findChild<QWidget *>(QStringLiteral("phoneFieldEdit"))},
        };
        // Dark first and then light, so each run switches away from the light start and back
        // again.
        for (const bool dark : {true, false}) {
            if (system) {
                // Overrides the system preference and sends ThemeChange to the window's handle as
                // the platform would; the theme mode is still system from cleanup.
                ThemeProvider::setSystemPrefersDarkForTesting(dark);
                QEvent change(QEvent::ThemeChange);
                QCoreApplication::sendEvent(s.window.windowHandle(), &change);
            } else {
                mirevo::test::awaitTask(ThemeProvider::instance().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            }
            // The holder must have switched before anything is sampled.
            QCOMPARE(AppColors::isDark(), dark);
            // The pictures without the fade that shows the old look going.
            if (QPointer<ThemeFade> fade = s.window.findChild<ThemeFade *>()) {
                // Jumps the fade to its end so screenshots and contrast samples are not blended
                // with the old look.
                fade->animation().setCurrentTime(ThemeFade::kDurationMs);
                QTRY_VERIFY(!fade);
            }
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            const QString how = system ? QStringLiteral("system") : QStringLiteral("picker");
            test::saveShot(&s.window, QStringLiteral("theme_switch_%1_%2_sign_in").arg(how, theme));
            test::saveShot(&page, QStringLiteral("theme_switch_%1_%2_elements").arg(how, theme));
            for (const Element &e : elements) {
                // A lookup that found no text widget fails here with the element's name.
                QVERIFY2(e.text, e.name);
                const double contrast = drawnContrast(e.face, e.facePoint, e.text);
                // The message gives element, theme and ratio, for example "phone field in the dark
                // theme: 3.20:1".
                QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 in the %2 theme: %3:1")
                                                         .arg(QString::fromLatin1(e.name), dark ? "dark" : "light")
                                                         .arg(contrast, 0, 'f', 2)));
            }
        }
        phone->dispose();
    }

    // The introduction pages, opened from the sign-in page's gear, close onto a sign-in page
    // that listens: the next staff card scanned signs in.
    void signInPageListensAgainAfterTheIntroductionPages()
    {
        test::TempEnv env;
        test::FakeBackend backend;
        // The fake backend answers the contract routes from sample data, and aimTillAt points the
        // till at it.
        backend.installContractRoutes();
        QVERIFY(test::loadSampleData(backend));
        QVERIFY(backend.start());
        test::aimTillAt(backend);
        AppWindow window{&AppUpdateService::state(), [] {}, [] {}, &NotificationProvider::instance()};
        MirevoPartnerStaffApp app(false, &window);
        app.setStartsUpdateService(false);
        window.resize(1280, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(AuthProvider::instance().isInitialized());
        QTRY_COMPARE(app.router()->location(), QStringLiteral("/login"));
        QWidget *signIn = app.router()->currentPage();

        // The gear button opens the introduction pages in place of the sign-in page.
        QTest::mouseClick(signIn->findChild<QAbstractButton *>(QStringLiteral("settingsButton")), Qt::LeftButton);
        OnboardingScreen *pages = nullptr;
        QTRY_VERIFY((pages = qobject_cast<OnboardingScreen *>(window.shownPage())));
        // Skip moves to the last page, index 5, where the primary button finishes.
        QTest::mouseClick(pages->findChild<QAbstractButton *>(QStringLiteral("onboardingSkip")), Qt::LeftButton);
        QTRY_COMPARE(pages->state()->currentPage(), 5);
        QTest::mouseClick(pages->findChild<QAbstractButton *>(QStringLiteral("onboardingPrimary")), Qt::LeftButton);
        // The very same sign-in page object must come back, not a new one.
        QTRY_COMPARE(window.shownPage(), signIn);

        // Keystrokes go to the focused widget, so focus inside the sign-in page is what lets the
        // typed code and Return act as a card scan.
        QTRY_VERIFY(QApplication::focusWidget() && signIn->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("20260001"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        // Exactly one barcode sign-in request reached the backend.
        QCOMPARE(backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode")), 1);
        // Signs out so the shared session holder is unauthenticated for later tests.
        mirevo::test::awaitTask(AuthProvider::instance().logout());
    }

    void onboardingPagesReplaceTheRoutedPagesUntilDone()
    {
        // With onboarding pending, the window shows the onboarding page instead of the routed
        // page.
        Shell s(true);
        auto *page = qobject_cast<OnboardingScreen *>(s.window.shownPage());
        QVERIFY(page);
        // Completing onboarding hands the window back to the router's current page.
        s.app->_onOnboardingComplete();
        QCOMPARE(s.window.shownPage(), s.app->router()->currentPage());
    }
};

MIREVO_TEST(TestStartup)
MIREVO_TEST(TestApplicationObject)
#include "tst_startup.moc"
