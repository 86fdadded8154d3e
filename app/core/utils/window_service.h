#pragma once
// The desktop window as the start-up sequence and the settings screen need it. The real
// implementation drives the top-level QWidget (shared/utils/qt_window_service); tests use a
// fake. Every operation reports whether it worked; callers decide what a failure means.
#include <QSize>
#include <QString>

namespace mirevo {

class WindowService
{
public:
    virtual ~WindowService() = default;

    // Makes sure there is a window to work on.
    virtual bool ensureInitialized() = 0;
    virtual bool setTitle(const QString &title) = 0;
    // Sizes in logical pixels (the toolkit scales them by the screen's pixel ratio).
    virtual bool setMinimumSize(QSize size) = 0;
    virtual bool setSize(QSize size) = 0;
    virtual bool center() = 0;
    virtual bool maximize() = 0;
    virtual bool setFullScreen(bool on) = 0;
    virtual bool close() = 0;
};

} // namespace mirevo
