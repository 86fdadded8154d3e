#include "shared/utils/qt_window_service.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace mirevo {

namespace {

QMargins systemFrame(const QWidget &window)
{
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

// Keeps the window's minimum size inside its screen's work area less the window's frame: a
// minimum larger than that would push a maximised window's bottom edge (the till's keypad,
// its pay buttons) below the screen. Applied again when the window is shown, moves or is
// resized (a window manager frames a window after it is shown, and moves or resizes it
// when it does: only then is the title bar's height known), changes state, moves to
// another screen, or the screen's work area changes.
class MinimumSizeKeeper : public QObject
{
public:
    MinimumSizeKeeper(QWidget *window, QtWindowService::FrameReader frame)
        : QObject(window)
        , m_window(window)
        , m_frame(std::move(frame))
    {
        window->installEventFilter(this);
    }

    void setWanted(QSize size)
    {
        m_wanted = size;
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::ScreenChangeInternal:
            apply();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void apply()
    {
        QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen != m_screen) {
            disconnect(m_screenConnection);
            m_screen = screen;
            if (screen)
                m_screenConnection = connect(screen, &QScreen::availableGeometryChanged, this, [this] { apply(); });
        }
        if (!screen) {
            m_window->setMinimumSize(m_wanted);
            return;
        }
        const QMargins frame = m_frame ? m_frame(*m_window) : systemFrame(*m_window);
        const QSize fitted = QtWindowService::minimumSizeWithin(m_wanted, screen->availableGeometry(), frame);
        if (fitted != m_window->minimumSize())
            m_window->setMinimumSize(fitted);
    }

    QWidget *m_window;
    QtWindowService::FrameReader m_frame;
    QSize m_wanted;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_screenConnection;
};

} // namespace

QSize QtWindowService::minimumSizeWithin(QSize wanted, QRect available, QMargins frame)
{
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

bool QtWindowService::ensureInitialized() { return m_window && m_window->isWindow(); }

bool QtWindowService::setTitle(const QString &title)
{
    if (!m_window)
        return false;
    m_window->setWindowTitle(title);
    return true;
}

bool QtWindowService::setMinimumSize(QSize size)
{
    if (!m_window)
        return false;
    auto *keeper = static_cast<MinimumSizeKeeper *>(m_minimumKeeper.data());
    if (!keeper || keeper->parent() != m_window) {
        keeper = new MinimumSizeKeeper(m_window, m_frameReader);
        m_minimumKeeper = keeper;
    }
    keeper->setWanted(size);
    return true;
}

bool QtWindowService::setSize(QSize size)
{
    if (!m_window)
        return false;
    m_window->resize(size);
    return true;
}

bool QtWindowService::center()
{
    if (!m_window)
        return false;
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    QRect frame = m_window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
    return true;
}

bool QtWindowService::maximize()
{
    if (!m_window)
        return false;
    // Leaves full screen too: turning full screen off ends maximised, not at the last
    // restored size.
    m_window->setWindowState((m_window->windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
    return true;
}

bool QtWindowService::setFullScreen(bool on)
{
    if (!m_window)
        return false;
    const Qt::WindowStates s = m_window->windowState();
    m_window->setWindowState(on ? (s | Qt::WindowFullScreen) : (s & ~Qt::WindowFullScreen));
    return true;
}

bool QtWindowService::close()
{
    if (!m_window)
        return false;
    return m_window->close();
}

} // namespace mirevo
