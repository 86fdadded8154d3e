#include "core/utils/desktop_utils.h"

#include "core/providers/notification_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/device_preferences.h"
#include "core/services/preferences.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"

#include <QCoreApplication>

namespace mirevo {

namespace {
std::shared_ptr<WindowService> &serviceSlot()
{
    static std::shared_ptr<WindowService> s;
    return s;
}

std::function<void()> &quitSlot()
{
    static std::function<void()> f;
    return f;
}

bool s_leaving = false; // the till is asked whether the program may end
bool s_closing = false; // the till let it go: the window closes
} // namespace

bool DesktopUtils::closingAfterLeave() { return s_closing; }

void DesktopUtils::setWindowService(std::shared_ptr<WindowService> service) { serviceSlot() = std::move(service); }

WindowService *DesktopUtils::windowService() { return serviceSlot().get(); }

void DesktopUtils::setQuitHandler(std::function<void()> handler) { quitSlot() = std::move(handler); }

void DesktopUtils::_initializeWindowManager()
{
    WindowService *w = windowService();
    if (!w || !w->ensureInitialized())
        return;
    if (!w->setTitle(windowTitle()) || !w->setMinimumSize(minimumSize) || !w->setSize(initialSize) || !w->center())
        return;
    if (DevicePreferences::desktopFullscreen())
        w->setFullScreen(true);
    else
        w->maximize();
}

QCoro::Task<void> DesktopUtils::initializeDesktop()
{
    try {
        _initializeWindowManager();
    } catch (...) {
        // The program starts with whatever window state was reached.
    }
    co_return;
}

QCoro::Task<void> DesktopUtils::setFullScreen(bool on)
{
    try {
        DevicePreferences::setDesktopFullscreen(on);
    } catch (const PreferencesWriteError &) {
        // The window still follows now; only the next start will not remember it.
        logCaught(lcStorage, "the full-screen choice could not be saved");
    }
    try {
        if (WindowService *w = windowService()) {
            w->setFullScreen(on);
            if (!on)
                w->maximize();
        }
    } catch (...) {
        // The stored preference stays; the next start applies it.
    }
    co_return;
}

QCoro::Task<void> DesktopUtils::exitApplication()
{
    // A second request while the till is asked (the close button pressed again) adds nothing.
    if (s_leaving)
        co_return;
    s_leaving = true;
    auto asked = tillRefusalToLeave(); // never throws: a failing hook is a refusal
    const std::optional<QString> refusal = co_await std::move(asked);
    s_leaving = false;
    if (refusal) {
        // The sale stays open in the till, and so does the program; the till said why in its
        // own banner, which may lie under another page: said app-wide as well.
        NotificationProvider::instance().showError(refusal->isEmpty() ? t(QStringLiteral("settings.sale_kept"))
                                                                      : *refusal);
        co_return;
    }
    s_closing = true;
    bool closed = false;
    try {
        if (WindowService *w = windowService())
            closed = w->close();
    } catch (...) {
        logCaught(lcApp, "the window could not be closed");
        closed = false;
    }
    if (!closed) {
        if (quitSlot())
            quitSlot()();
        else
            QCoreApplication::quit();
    }
    s_closing = false;
    co_return;
}

} // namespace mirevo
