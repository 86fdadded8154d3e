#include "shared/widgets/no_keyboard_wrapper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>

namespace mirevo {

NoKeyboardWrapper::NoKeyboardWrapper(QWidget *window, std::function<void()> hideKeyboard)
    : QObject(window)
    , m_window(window)
    , m_hideKeyboard(std::move(hideKeyboard))
{
    if (!m_hideKeyboard)
        m_hideKeyboard = [] {
            if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                gui->inputMethod()->hide();
        };
    // Application-wide: a scroll reaches the widget under the pointer, wherever it lies.
    QCoreApplication::instance()->installEventFilter(this);
}

bool NoKeyboardWrapper::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel or trackpad turn, or a touch scroll (QScroller); the event goes on unchanged.
    if (event->type() == QEvent::Wheel || event->type() == QEvent::Scroll) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && m_window && widget->window() == m_window)
            m_hideKeyboard();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mirevo
