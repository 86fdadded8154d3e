#pragma once
// A desktop window without a window: records the state the calls leave it in, the order of
// the calls, and can be told to fail one operation.
#include "core/utils/window_service.h"

#include <QStringList>

#include <functional>

namespace mirevo::test {

class FakeWindowService : public WindowService
{
public:
    QString title;
    QSize minimumSize;
    QSize size;
    bool centered = false;
    bool maximized = false;
    bool fullScreen = false;
    bool closed = false;
    QStringList calls;
    QString failOn; // name of the operation that fails ("setTitle", "close", ...)

    bool ensureInitialized() override { return step(QStringLiteral("ensureInitialized")); }
    bool setTitle(const QString &t) override { return step(QStringLiteral("setTitle"), [&] { title = t; }); }
    bool setMinimumSize(QSize s) override { return step(QStringLiteral("setMinimumSize"), [&] { minimumSize = s; }); }
    bool setSize(QSize s) override { return step(QStringLiteral("setSize"), [&] { size = s; }); }
    bool center() override { return step(QStringLiteral("center"), [&] { centered = true; }); }
    bool maximize() override
    {
        // As on the desktop: maximising leaves full screen.
        return step(QStringLiteral("maximize"), [&] {
            maximized = true;
            fullScreen = false;
        });
    }
    bool setFullScreen(bool on) override
    {
        return step(on ? QStringLiteral("setFullScreen(true)") : QStringLiteral("setFullScreen(false)"), [&] { fullScreen = on; });
    }
    bool close() override { return step(QStringLiteral("close"), [&] { closed = true; }); }

private:
    bool step(const QString &name, const std::function<void()> &apply = {})
    {
        calls << name;
        if (!failOn.isEmpty() && name.startsWith(failOn))
            return false;
        if (apply)
            apply();
        return true;
    }
};

} // namespace mirevo::test
