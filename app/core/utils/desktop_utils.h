#pragma once
// Window set-up at start, full screen on request and closing the program, over the
// desktop window service.
#include "core/utils/window_service.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace mirevo {

class DesktopUtils
{
public:
    static QString windowTitle() { return QStringLiteral("Mirevo Staff valdymo pultas"); }
    static constexpr QSize minimumSize{1024, 768};
    static constexpr QSize initialSize{1280, 800};

    // The window the operations act on; the application sets it before start-up.
    static void setWindowService(std::shared_ptr<WindowService> service);
    static WindowService *windowService();

    // Title, minimum size, size, centred, then full screen when "desktop_fullscreen" is
    // true, else maximised. The first step that fails ends the set-up; nothing is reported.
    static QCoro::Task<void> initializeDesktop();
    // Stores "desktop_fullscreen" first (so the next start applies it even when the window
    // refuses), then switches; turning it off leaves the window maximised.
    static QCoro::Task<void> setFullScreen(bool on);
    // Ends the program as every way out of the till is taken: the till's open sale is parked
    // first; when it cannot be, the program stays open and staff are told why. Then closes
    // the window, which ends the program; when that fails, quits the application. Settings'
    // exit, the sign-in page's exit and the window's close button all come here.
    static QCoro::Task<void> exitApplication();
    // True while exitApplication closes the window after the till let it go: the window lets
    // that close through and sends any other (its close button) here first.
    static bool closingAfterLeave();

    // What exitApplication does when the window cannot be closed (tests replace it).
    static void setQuitHandler(std::function<void()> handler);

private:
    static void _initializeWindowManager();
};

} // namespace mirevo
