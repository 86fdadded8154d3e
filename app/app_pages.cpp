#include "app_pages.h"

#include "core/database/database_provider.h"
#include "core/navigation/app_router.h"
#include "core/providers/auth_provider.h"
#include "core/providers/environment_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/sync_service.h"
#include "features/agreement/agreement_screen.h"
#include "features/agreement/suspended_screen.h"
#include "features/auth/auth_widgets.h"
#include "features/auth/kept_sale_wait_screen.h"
#include "features/auth/login_screen.h"
#include "features/auth/pin_setup_dialog.h"
#include "features/auth/staff_switch_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/main/main_navigation.h"
#include "features/main/screens/shop_selection_screen.h"
#include "features/onboarding/onboarding_screen.h"
#include "features/pos/screens/pos_screen.h"
#include "features/settings/screens/printer_settings_screen.h"
#include "core/services/pure_bitmap_printer.h"
#include "features/profile/screens/edit_profile_screen.h"
#include "features/settings/screens/language_screen.h"
#include "features/settings/screens/settings_screen.h"
#include "core/navigation/app_window.h"
#include "shared/widgets/login_info_bar.h"
#include "shared/widgets/staging_banner.h"

#include <QPointer>

#include <functional>

namespace mirevo {

namespace {
// Screens navigate through the router of the run; a router gone (shutdown) ignores it.
Navigate navigatorFor(AppRouter &router)
{
    QPointer<AppRouter> guard(&router);
    return [guard](const QString &location) {
        if (guard)
            guard->go(location);
    };
}

// A pushed page's back arrow: shown while the router can pop, pops when pressed.
struct BackNavigation
{
    std::function<bool()> canGoBack;
    std::function<void()> goBack;
};

BackNavigation backFor(AppRouter &router)
{
    QPointer<AppRouter> guard(&router);
    return {[guard] { return guard && guard->canPop(); },
            [guard] {
                if (guard && guard->canPop())
                    guard->pop();
            }};
}

QWidget *settingsScreen(AppRouter &router)
{
    SettingsOptions options;
    options.navigate = navigatorFor(router);
    QPointer<AppRouter> guard(&router);
    options.openPage = [guard](QWidget *page) {
        if (guard)
            guard->pushPage(page);
        else
            delete page;
    };
    return new SettingsScreen(options);
}

// Logout from a page that the router leaves once the session is gone.
void startLogout()
{
    [](AuthProvider *auth) -> QCoro::Task<void> { co_await auth->logout(); }(&AuthProvider::instance());
}

QCoro::Task<void> initializeDatabase()
{
    auto task = DatabaseProvider::instance().initialize();
    co_await std::move(task);
}
// "Force sync" runs the real full catalogue sync (or joins the one running) and reports
// its real outcome, a full disk as its own failure.
QCoro::Task<bool> forceSync()
{
    auto task = SyncService::instance().forceSync();
    const bool ok = co_await std::move(task);
    if (!ok && SyncService::instance().lastFailureWasDiskFull())
        throw SyncDiskFullError("the disk is full");
    co_return ok;
}
// The till page of the shell and of the "/pos" route.
QWidget *buildTill(QVariantMap scanData, QString shopId, bool autoOpenCoupon, ResetCallback onReset)
{
    return POSScreen::create(scanData, std::move(shopId), autoOpenCoupon, std::move(onReset));
}
} // namespace

void installPages(AppRouter &router)
{
    // The sign-in screens show the till's information bar and the staging strip.
    AuthScreenParts::infoBar = [] { return new LoginInfoBar; };
    AuthScreenParts::stagingBanner = [] { return new StagingBanner; };
    // The sign-in screen's gear opens the introduction pages over the routed page; they
    // close again when finished.
    AuthScreenParts::showOnboarding = [](QWidget *context) {
        auto *window = context ? qobject_cast<AppWindow *>(context->window()) : nullptr;
        if (!window)
            return;
        QPointer<AppWindow> guard(window);
        window->setStandalonePage(new OnboardingScreen([guard] {
            if (guard)
                guard->setStandalonePage(nullptr);
        }));
    };

    router.setWaitingPageFactory([] { return new KeptSaleWaitScreen(&startLogout); });
    router.setPageFactory(QStringLiteral("/login"), [&router](const RouteMatch &) -> QWidget * {
        auto *screen = new LoginScreen;
        screen->setNavigate(navigatorFor(router));
        return screen;
    });
    router.setPageFactory(QStringLiteral("/switch"), [&router](const RouteMatch &) -> QWidget * {
        auto *screen = new StaffSwitchScreen;
        screen->setNavigate(navigatorFor(router));
        return screen;
    });
    router.setPageFactory(QStringLiteral("/shop-selection"), [](const RouteMatch &match) -> QWidget * {
        ShopSelectionOptions options;
        options.force = match.query.queryItemValue(QStringLiteral("force")) == u"true";
        options.auth = &AuthProvider::instance();
        options.notifications = &NotificationProvider::instance();
        options.environment = EnvironmentProvider::current();
        options.initializeDatabase = &initializeDatabase;
        return new ShopSelectionScreen(options);
    });
    router.setPageFactory(QStringLiteral("/dashboard"), [&router](const RouteMatch &) -> QWidget * {
        MainNavigation::Options options;
        options.pinSetup = &PinSetupDialog::showDialog;
        options.pos.forceSync = &forceSync;
        options.dashboardPage = [] { return new DashboardScreen; };
        options.settingsPage = [&router] { return settingsScreen(router); };
        options.pos.tillFactory = &buildTill;
        return new MainNavigation(AuthProvider::instance(), options);
    });
    router.setPageFactory(QStringLiteral("/settings"), [&router](const RouteMatch &) -> QWidget * {
        return settingsScreen(router);
    });
    router.setPageFactory(QStringLiteral("/settings/language"), [&router](const RouteMatch &) -> QWidget * {
        LanguageScreenOptions options;
        options.navigate = navigatorFor(router);
        // Built while the page it goes over (push) or replaces (go) is still the top one.
        options.previousLocation = router.location();
        auto [canGoBack, goBack] = backFor(router);
        options.canGoBack = std::move(canGoBack);
        options.goBack = std::move(goBack);
        return new LanguageScreen(options);
    });
    router.setPageFactory(QStringLiteral("/settings/edit-profile"), [&router](const RouteMatch &) -> QWidget * {
        EditProfileOptions options;
        options.navigate = navigatorFor(router);
        auto [canGoBack, goBack] = backFor(router);
        options.canGoBack = std::move(canGoBack);
        options.goBack = std::move(goBack);
        return new EditProfileScreen(options);
    });
    router.setPageFactory(QStringLiteral("/suspended"), [&router](const RouteMatch &) -> QWidget * {
        SuspendedScreenOptions options;
        options.navigate = navigatorFor(router);
        options.logout = &startLogout;
        return new SuspendedScreen(options);
    });
    router.setPageFactory(QStringLiteral("/agreement"), [&router](const RouteMatch &) -> QWidget * {
        AgreementScreenOptions options;
        options.navigate = navigatorFor(router);
        auto [canGoBack, goBack] = backFor(router);
        options.canGoBack = std::move(canGoBack);
        options.goBack = std::move(goBack);
        options.logout = &startLogout;
        return new AgreementScreen(options);
    });
    router.setPageFactory(QStringLiteral("/pos"), [](const RouteMatch &match) -> QWidget * {
        const PosRouteArgs args = PosRouteArgs::fromExtra(match.extra);
        return buildTill(args.scanData, args.shopId, args.autoOpenCoupon, nullptr);
    });
    // The printers have no route: the settings screen puts their page on the router's
    // stack, and its back arrow uncovers the settings again.
    SettingsScreen::printerSettingsPage = [&router] {
        return new PrinterSettingsScreen(PureBitmapPrinter::instance(), backFor(router).goBack);
    };
}

} // namespace mirevo
