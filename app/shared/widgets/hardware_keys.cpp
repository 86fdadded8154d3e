#include "shared/widgets/hardware_keys.h"

#include "core/utils/clock.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace mirevo {

HardwareKeys::HardwareKeys(QWidget *child, Config config, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("HardwareKeys"));
    // Keys reach it by a click or from code, not by Tab: it is no control of its own, and a Tab
    // stop on it would show no mark. The keys inside it are the stops.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child) {
        layout->addWidget(m_child);
        watch(m_child);
    }
    m_deliveryTimer.setSingleShot(true);
    m_deliveryTimer.setInterval(kGuardMs);
    connect(&m_deliveryTimer, &QTimer::timeout, this, &HardwareKeys::deliverPending);
}

void HardwareKeys::watch(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *c : object->children())
        if (c->isWidgetType())
            watch(c);
}

bool HardwareKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        auto *ce = static_cast<QChildEvent *>(event);
        if (ce->child()->isWidgetType())
            watch(ce->child());
    } else if (event->type() == QEvent::MouseButtonPress && m_config.autofocus && !hasFocusInside()) {
        // Buttons of the keypad would otherwise keep the focus and the keys would stop working.
        setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

void HardwareKeys::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_config.autofocus && m_config.focusWhenShown && !m_autofocusDone) {
        m_autofocusDone = true;
        setFocus(Qt::OtherFocusReason);
    }
}

bool HardwareKeys::hasFocusInside() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void HardwareKeys::keyPressEvent(QKeyEvent *event)
{
    if (handle(event) == Result::handled)
        event->accept();
    else
        event->ignore();
}

void HardwareKeys::keyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
}

HardwareKeys::Result HardwareKeys::handle(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return Result::ignored;
    const bool repeat = event->isAutoRepeat();
    const int key = event->key();
    const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (isEnter && m_config.scannerGuard && m_inBurst) {
        m_inBurst = false;
        return Result::ignored;
    }

    const std::function<void()> *action = nullptr;
    if (key == Qt::Key_Backspace)
        action = &m_config.onBackspace;
    else if (key == Qt::Key_Delete)
        action = &m_config.onClear;
    else if (isEnter && !repeat)
        action = &m_config.onEnter;

    if (action && *action) {
        _flushPending();
        (*action)();
        return Result::handled;
    }

    if (!m_config.onCharacter)
        return Result::ignored;
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() < 32)
        return Result::ignored;
    const bool allowed = m_config.allowed.match(text).hasMatch();
    if (!m_config.scannerGuard) {
        if (!allowed)
            return Result::ignored;
        m_config.onCharacter(text);
        return Result::handled;
    }
    // Every printable key is timed, taken or not: the letters of a code are part of its burst.
    const bool burst = burstKey(event);
    if (!allowed)
        return Result::ignored;
    if (!burst) {
        pendingCharacter = text;
        m_deliveryTimer.start();
    }
    return Result::handled;
}

bool HardwareKeys::burstKey(const QKeyEvent *event)
{
    const KeyTime now = KeyTime::of(event);
    const bool burst = keysCloserThan(lastCharacterAt, now, kGuardMs);
    lastCharacterAt = now;
    m_deliveryTimer.stop();
    if (burst) {
        m_inBurst = true;
        pendingCharacter.reset();
        return true;
    }
    m_inBurst = false;
    // A character still held came at least 60 ms before this one, so a person typed it; it
    // is only still held because both keys waited in the queue together.
    deliverPending();
    return false;
}

void HardwareKeys::deliverPending()
{
    m_deliveryTimer.stop();
    if (!pendingCharacter)
        return;
    const QString text = *pendingCharacter;
    pendingCharacter.reset();
    if (m_config.onCharacter)
        m_config.onCharacter(text);
}

void HardwareKeys::_flushPending()
{
    deliverPending();
}

} // namespace mirevo
