#include "core/utils/desktop_utils.h"

#include "core/services/device_preferences.h"
#include "core/services/preferences.h"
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
} // namespace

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
    co_return;
}

} // namespace mirevo
