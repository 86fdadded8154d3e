#include "shared/utils/qt_window_service.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace mirevo {

namespace {

// Keeps the window's minimum size inside its screen's work area less the window's frame: a
// minimum larger than that would push a maximised window's bottom edge (the till's keypad,
// its pay buttons) below the screen. Applied again when the window is shown (its frame is
// known then), moves to another screen, or the screen's work area changes.
class MinimumSizeKeeper : public QObject
{
public:
    explicit MinimumSizeKeeper(QWidget *window)
        : QObject(window)
        , m_window(window)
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
        if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal))
            apply();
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
        const QMargins frame = m_window->windowHandle() ? m_window->windowHandle()->frameMargins() : QMargins();
        m_window->setMinimumSize(QtWindowService::minimumSizeWithin(m_wanted, screen->availableGeometry(), frame));
    }

    QWidget *m_window;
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
        keeper = new MinimumSizeKeeper(m_window);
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
