#include "app.h"
#include "app_pages.h"

#include "build_settings.h"
#include "core/constants/app_version.h"
#include "core/navigation/app_router.h"
#include "core/navigation/app_window.h"
#include "core/navigation/placeholder_page.h"
#include "core/providers/auth_provider.h"
#include "core/providers/shop_choices.h"
#include "core/providers/environment_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/agreement_service.h"
#include "core/services/api_service.h"
#include "core/services/app_update_service.h"
#include "core/services/before_leave_hook.h"
#include "core/services/i18n_service.h"
#include "core/services/pure_bitmap_printer.h"
#include "core/services/realtime_client.h"
#include "core/services/recovery_notices.h"
#include "core/services/suspension_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "features/onboarding/onboarding_screen.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/localization.h"
#include "core/utils/resources.h"
#include "core/utils/single_instance.h"
#include "shared/widgets/theme_fade.h"
#include "shared/utils/qt_window_service.h"
#include "core/utils/log.h"
#include "shared/utils/system_print_service.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QInputMethod>
#include <QTimer>

#include <exception>

namespace mirevo {

namespace {

MirevoPartnerStaffApp *&instanceSlot()
{
    static MirevoPartnerStaffApp *app = nullptr;
    return app;
}

// A failed step is reported and passed over: nothing in the sequence may stop the start.
QCoro::Task<void> runStep(const char *name, StartupSteps::Step step)
{
    if (!step)
        co_return;
    try {
        co_await step();
    } catch (const std::exception &e) {
        qCWarning(lcApp, "start-up step %s failed: %s", name, e.what());
    } catch (...) {
        qCWarning(lcApp, "start-up step %s failed", name);
    }
}

QCoro::Task<void> readVersionStep()
{
    const QString version = QCoreApplication::applicationVersion();
    // The version alone: a build number after "+" is not part of it.
    if (!version.isEmpty())
        setAppVersion(version.section(u'+', 0, 0));
    co_return;
}

QCoro::Task<void> localizationStep()
{
    Localization::instance().initialize();
    co_return;
}

// A till that cannot write its data folder opens all the same and says so, once the window
// shows: what it saves now (sign-ins, PINs, settings, parked sales) would not be kept.
void reportUnwritableDataFolder(const SingleInstance &instance)
{
    const auto &problem = instance.unwritable();
    if (!problem)
        return;
    const QString folder = QDir::toNativeSeparators(instance.lockDir());
    if (problem->diskFull) {
        RecoveryNotices::report(RecoveryNotice::diskFull, [folder] {
            return t(QStringLiteral("recovery.disk_full"), {{QStringLiteral("folder"), folder}});
        });
        return;
    }
    const QString why = problem->why;
    RecoveryNotices::report(RecoveryNotice::dataFolderNotWritable, [folder, why] {
        return t(QStringLiteral("recovery.data_folder_not_writable"), {{QStringLiteral("folder"), folder}, {QStringLiteral("why"), why}});
    });
}

QCoro::Task<void> systemChromeStep()
{
    // The desktop has no soft keyboard; hiding it is harmless and keeps touch tills calm.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        gui->inputMethod()->hide();
    co_return;
}

} // namespace

StartupSteps StartupSteps::defaults()
{
    StartupSteps s;
    s.readVersion = readVersionStep;
    s._initializeDesktop = &DesktopUtils::initializeDesktop;
    s.localization = localizationStep;
    s.languageService = &I18nService::initialize;
    s.apiClient = &ApiService::initialize;
    s.realtimeClient = &RealtimeClient::initialize;
    // The onboarding pages are not shown at start: the check answers yes every time.
    s.onboardingCompleted = &OnboardingScreen::isOnboardingCompleted;
    s.systemChrome = systemChromeStep;
    return s;
}

QCoro::Task<bool> runStartup(StartupSteps steps)
{
    co_await runStep("version", steps.readVersion);
    co_await runStep("window", steps._initializeDesktop);
    co_await runStep("localization", steps.localization);
    co_await runStep("language service", steps.languageService);
    co_await runStep("API client", steps.apiClient);
    co_await runStep("realtime client", steps.realtimeClient);
    bool completed = true;
    if (steps.onboardingCompleted) {
        try {
            completed = co_await steps.onboardingCompleted();
        } catch (...) {
            logCaught(lcApp, "the onboarding state could not be read");
            completed = true;
        }
    }
    co_await runStep("system chrome", steps.systemChrome);
    co_return !completed;
}

MirevoPartnerStaffApp::MirevoPartnerStaffApp(bool showOnboarding, AppWindow *window, QObject *parent)
    : QObject(parent)
    , _showOnboarding(showOnboarding)
    , m_window(window)
{
    instanceSlot() = this;

    // The holders, in their order. Each lives for the run; the start operations run on
    // their own and report through the holders' notifications.
    m_environment = new EnvironmentProvider(this);
    m_environment->initialize();
    m_notifications = &NotificationProvider::instance();
    m_auth = &AuthProvider::instance();
    m_printer = &PureBitmapPrinter::instance();
    m_printer->setSystemPrint(&SystemPrintService::print);
    m_theme = &ThemeProvider::instance();
    connect(m_theme, &ThemeProvider::changed, this, &MirevoPartnerStaffApp::applyTheme);
    m_theme->initialize();
    applyTheme();

    // One router for the whole run: a change of theme, language, environment or session
    // never rebuilds it, so the page in front (an open sale) stays as it is.
    m_router = new AppRouter([this] { return routerState(); }, this);
    installPages(*m_router);
    m_router->refreshOn(m_auth, &AuthProvider::changed);
    m_router->refreshOn(&AgreementService::status(), &StatusNotifier::changed);
    m_router->refreshOn(&SuspensionService::status(), &StatusNotifier::changed);
    // Every way out that replaces the pages (a shop change, a redirect, the end of the
    // session) parks the till's open sale first, and stays when it cannot.
    m_router->setLeaveGuard(&mayLeaveTill);
    // A refusal with the till out of sight (someone signed in over a kept sale) is said
    // app-wide and stays said while they wait; once the till's payment has its answer, the
    // way out is asked again (and every few seconds while they wait on a page of their own).
    NotificationProvider *notifications = m_notifications;
    m_router->setWaitingNotice([notifications](bool waiting) {
        if (!waiting) {
            notifications->release();
            return;
        }
        const QString why = lastLeaveRefusal();
        notifications->hold(why.isEmpty() ? t(QStringLiteral("pos.park_failed")) : why);
    });
    m_router->refreshOn(&leaveAnswers(), &LeaveAnswerNotifier::changed);

    // Started once the router listens, so it sees the holder become initialised.
    m_auth->start();

    if (m_window) {
        m_window->setRouter(m_router);
        connect(m_window, &AppWindow::firstFrameShown, this, &MirevoPartnerStaffApp::onFirstFrame);
    }
    connect(&RecoveryNotices::instance(), &RecoveryNotices::reported, this, &MirevoPartnerStaffApp::showRecoveryNotices);
}

MirevoPartnerStaffApp::~MirevoPartnerStaffApp()
{
    // The notice of someone waiting goes with the pages it spoke for.
    m_notifications->release();
    if (instanceSlot() == this)
        instanceSlot() = nullptr;
}

MirevoPartnerStaffApp *MirevoPartnerStaffApp::instance()
{
    return instanceSlot();
}

RouterState MirevoPartnerStaffApp::routerState() const
{
    RouterState s;
    s.initialized = m_auth->isInitialized();
    s.authenticated = m_auth->isAuthenticated();
    s.rememberedStaff = m_auth->hasRememberedStaff();
    s.requiresShopSelection = m_auth->requiresShopSelection();
    s.shopId = m_auth->currentShopId();
    if (const auto &user = m_auth->user(); user && s.authenticated)
        s.staffId = user->id;
    s.shopChoices = completedShopChoices();
    s.suspended = SuspensionService::isSuspended();
    s.blocked = AgreementService::isBlocked();
    s.environment = m_environment->environment();
    return s;
}

void MirevoPartnerStaffApp::applyTheme()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    const bool dark = m_theme->isDark();
    ThemeFade::run(m_window, [app, dark] { AppTheme::apply(app, dark ? AppTheme::darkTheme() : AppTheme::lightTheme()); });
}

void MirevoPartnerStaffApp::show()
{
    if (!m_router->currentPage())
        m_router->start();
    if (!m_window)
        return;
    if (_showOnboarding) {
        QPointer<MirevoPartnerStaffApp> self(this);
        m_window->setStandalonePage(new OnboardingScreen([self] {
            if (self)
                self->_onOnboardingComplete();
        }));
    }
    m_window->show();
}

void MirevoPartnerStaffApp::_onOnboardingComplete()
{
    if (!_showOnboarding)
        return;
    _showOnboarding = false;
    if (m_window)
        m_window->setStandalonePage(nullptr);
}

void MirevoPartnerStaffApp::showRecoveryNotices()
{
    if (!m_window || !m_window->isVisible() || !m_window->host())
        return;
    // Long enough to be read at a busy till.
    constexpr int kShownMs = 15000;
    for (const RecoveryNotice notice : RecoveryNotices::take())
        TopNotification::show(m_window->host(), RecoveryNotices::text(notice), AppColors::bannerWarning(), kShownMs, QStringLiteral("warning"));
}

void MirevoPartnerStaffApp::onFirstFrame()
{
    // bench/startup_time.sh measures how long a start takes to the first window.
    if (qEnvironmentVariableIsSet("MIREVO_EXIT_AFTER_FIRST_FRAME")) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    showRecoveryNotices();
    KioskService::ensureKioskOnLaunch(); // does nothing here; not awaited
    if (m_startsUpdates)
        AppUpdateService::startAfterFirstFrame(this);
}

int appMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Mirevo"));
    QCoreApplication::setApplicationName(QStringLiteral("Mirevo Staff"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(build::kAppVersion));
    mirevoInitResources();

    // The window exists before the sequence (hidden, as the host leaves it) so the window
    // step has something to size; nobody sees it before the sequence has ended.
    auto *window = new AppWindow(&AppUpdateService::state(), [] { AppUpdateService::later(); },
                                 [] { AppUpdateService::install(); }, &NotificationProvider::instance());
    window->setWindowTitle(QStringLiteral("Mirevo Staff"));
    window->resize(1280, 720);
    DesktopUtils::setWindowService(std::make_shared<QtWindowService>(window));

    MirevoPartnerStaffApp *root = nullptr;
    auto *instance = new SingleInstance(SingleInstance::keyForUser(), SingleInstance::defaultLockDir(), &app);
    QObject::connect(instance, &SingleInstance::activationRequested, window, [window] {
        // A second start asked for the till: bring it forward as it is (full screen stays).
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    });
    auto start = [window, instance, &root]() -> QCoro::Task<void> {
        // Before anything reads or writes the secure store.
        if (!co_await instance->claim()) {
            // Queued: the claim may end before the event loop has started.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            co_return;
        }
        reportUnwritableDataFolder(*instance);
        const bool showOnboarding = co_await runStartup(StartupSteps::defaults());
        root = new MirevoPartnerStaffApp(showOnboarding, window);
        root->show();
    };
    start();
    const int code = app.exec();
    delete root;
    delete window;
    return code;
}

} // namespace mirevo
