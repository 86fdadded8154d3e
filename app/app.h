#pragma once
// Application entry: the start-up sequence and the top-level application object.
// The Windows host calls appMain with its arguments (which are not read).
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace mirevo {

class AppRouter;
class AppWindow;
class AuthProvider;
class EnvironmentProvider;
class NotificationProvider;
class PureBitmapPrinter;
class ThemeProvider;
struct RouterState;

// The steps of the start-up sequence in the order they run. Each is awaited before the
// next begins and none of them can stop the start: a step that throws is passed over.
struct StartupSteps
{
    using Step = std::function<QCoro::Task<void>()>;
    Step readVersion;        // the installed version into appVersion
    Step _initializeDesktop; // title, sizes, centred, full screen or maximised
    Step localization;       // interface language from the saved "locale", else lt
    Step languageService;    // reads "user_language"
    Step apiClient;          // base URL and language segment from the secure store
    Step realtimeClient;     // connects; bounded wait for the service's confirmation
    std::function<QCoro::Task<bool>()> onboardingCompleted;
    Step systemChrome;       // soft keyboard hidden (nothing visible on the desktop)

    static StartupSteps defaults();
};

// Runs the steps strictly one after the other; answers whether the onboarding pages are
// to be shown instead of the routed pages.
QCoro::Task<bool> runStartup(StartupSteps steps);

// The root of the user interface: the app-wide holders (environment, notifications,
// session, printers, theme), the router of the run and the window with its layers.
class MirevoPartnerStaffApp : public QObject
{
    Q_OBJECT
public:
    // Takes over the window the start-up sequence has sized (shown by show()).
    MirevoPartnerStaffApp(bool showOnboarding, AppWindow *window, QObject *parent = nullptr);
    ~MirevoPartnerStaffApp() override;

    // The application object of the run; nullptr before it is created.
    static MirevoPartnerStaffApp *instance();

    bool showOnboarding() const { return _showOnboarding; }
    EnvironmentProvider &environmentProvider() { return *m_environment; }
    NotificationProvider &notificationProvider() { return *m_notifications; }
    AuthProvider &authProvider() { return *m_auth; }
    PureBitmapPrinter &printerService() { return *m_printer; }
    ThemeProvider &themeProvider() { return *m_theme; }
    AppRouter *router() const { return m_router; }
    AppWindow *window() const { return m_window; }

    // What the redirect reads of the holders right now.
    RouterState routerState() const;

    // Starts the router on its first page and shows the window.
    void show();
    // Puts the theme in force that the theme holder names.
    void applyTheme();
    // The onboarding pages are done: the routed pages take over for good.
    void _onOnboardingComplete();

    // After the first frame: the kiosk check, and the update service two seconds later
    // (tests turn that off so no update check leaves the process).
    void setStartsUpdateService(bool on) { m_startsUpdates = on; }

    // Repairs the services made on their own (a damaged store set aside), each told once
    // as a banner while the window is shown; kept until then.
    void showRecoveryNotices();

private:
    void onFirstFrame();

    bool _showOnboarding = false;
    bool m_startsUpdates = true;
    EnvironmentProvider *m_environment = nullptr;
    NotificationProvider *m_notifications = nullptr;
    AuthProvider *m_auth = nullptr;
    PureBitmapPrinter *m_printer = nullptr;
    ThemeProvider *m_theme = nullptr;
    AppRouter *m_router = nullptr;
    AppWindow *m_window = nullptr; // not owned: it outlives the application object
};

int appMain(int argc, char **argv);

} // namespace mirevo
