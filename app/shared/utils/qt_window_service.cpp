#include "shared/utils/qt_window_service.h"

#include <QGuiApplication>
#include <QScreen>

namespace mirevo {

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
    m_window->setMinimumSize(size);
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
