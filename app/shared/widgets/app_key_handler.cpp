#include "shared/widgets/app_key_handler.h"

#include "shared/widgets/key_burst_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

namespace mirevo {

namespace {

QList<AppKeyHandler *> &liveHandlers()
{
    static QList<AppKeyHandler *> handlers;
    return handlers;
}

// The widget the key now being handled goes to.
QPointer<QWidget> &keyReceiver()
{
    static QPointer<QWidget> receiver;
    return receiver;
}

} // namespace

AppKeyHandler::AppKeyHandler(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    if (qApp) {
        qApp->installEventFilter(this);
        m_installed = true;
    }
    liveHandlers().append(this);
}

AppKeyHandler::~AppKeyHandler()
{
    remove();
}

void AppKeyHandler::remove()
{
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
    m_installed = false;
    m_handler = nullptr;
    m_claim = nullptr;
    liveHandlers().removeAll(this);
}

void AppKeyHandler::setClaim(Claim claim)
{
    m_claim = m_installed ? std::move(claim) : Claim();
}

bool AppKeyHandler::claimedByAny(const QKeyEvent *event)
{
    if (!event)
        return false;
    const QList<AppKeyHandler *> handlers = liveHandlers();
    for (AppKeyHandler *h : handlers)
        if (h->m_claim && h->m_claim(event))
            return true;
    return false;
}

bool AppKeyHandler::eventFilter(QObject *watched, QEvent *event)
{
    // Widgets only: the window object passes the same key on to its focus widget.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_handler)
        return false;
    // A key a burst guard held back and hands on now was seen here when it was typed.
    if (KeyBurstGuard::replaying())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const bool travellingUp = event == m_lastEvent && m_lastReceiver && widget != m_lastReceiver
                              && widget->isAncestorOf(m_lastReceiver);
    m_lastEvent = event;
    m_lastReceiver = widget;
    if (travellingUp)
        return false;
    const QPointer<QWidget> outer = std::exchange(keyReceiver(), widget);
    const bool taken = m_handler(static_cast<QKeyEvent *>(event));
    keyReceiver() = outer;
    return taken;
}

bool focusIsInTextField()
{
    // Without an active window (an X session without a window manager has none) keys still
    // reach the focus widget of the window they are typed into: the key being handled says
    // where that is.
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        focus = keyReceiver();
    for (const QWidget *w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace mirevo
