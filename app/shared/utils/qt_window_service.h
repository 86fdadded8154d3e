#pragma once
// The desktop window service over the application's top-level widget.
#include "core/utils/window_service.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace mirevo {

class QtWindowService : public WindowService
{
public:
    // The frame (title bar, borders) the window manager put around a window; empty until
    // it has framed the window.
    using FrameReader = std::function<QMargins(const QWidget &window)>;

    explicit QtWindowService(QWidget *window = nullptr) : m_window(window) {}

    void setWindow(QWidget *window) { m_window = window; }
    QWidget *window() const { return m_window; }

    bool ensureInitialized() override;
    bool setTitle(const QString &title) override;
    bool setMinimumSize(QSize size) override;
    bool setSize(QSize size) override;
    bool center() override;
    bool maximize() override;
    bool setFullScreen(bool on) override;
    bool close() override;

    // Tests hand in frames of their own: the offscreen platform has none.
    void setFrameReader(FrameReader reader) { m_frameReader = std::move(reader); }

    // The minimum size a window may keep on a screen whose work area is `available`, with a
    // frame (title bar, borders) of `frame` around it: never more than the area leaves.
    static QSize minimumSizeWithin(QSize wanted, QRect available, QMargins frame);

private:
    QPointer<QWidget> m_window;
    QPointer<QObject> m_minimumKeeper; // lives on the window, which it keeps within its screen
    FrameReader m_frameReader;
};

} // namespace mirevo
