#include "app_pages.h"

#include "core/navigation/app_router.h"
#include "features/auth/login_screen.h"
#include "features/auth/staff_switch_screen.h"

#include <QPointer>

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
} // namespace

void installPages(AppRouter &router)
{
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
}

} // namespace mirevo
