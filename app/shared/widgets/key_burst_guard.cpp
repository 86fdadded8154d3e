#include "shared/widgets/key_burst_guard.h"

#include "core/utils/clock.h"
#include "core/utils/key_kinds.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QChildEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

namespace mirevo {

using key_kinds::isModifierKey;
using key_kinds::isPrintable;

namespace {

int g_replaying = 0;

bool isTextField(const QObject *o)
{
    return qobject_cast<const QLineEdit *>(o) || qobject_cast<const QTextEdit *>(o)
           || qobject_cast<const QPlainTextEdit *>(o) || qobject_cast<const QAbstractSpinBox *>(o);
}

} // namespace

KeyBurstGuard::KeyBurstGuard(QWidget *root, OnBurst onBurst)
    : QObject(root)
    , m_root(root)
    , m_onBurst(std::move(onBurst))
{
    setObjectName(QStringLiteral("KeyBurstGuard"));
    watch(root);
}

KeyBurstGuard *KeyBurstGuard::install(QWidget *widget, OnBurst onBurst)
{
    if (!widget)
        return nullptr;
    if (KeyBurstGuard *existing = of(widget)) {
        if (onBurst)
            existing->m_onBurst = std::move(onBurst);
        return existing;
    }
    return new KeyBurstGuard(widget, std::move(onBurst));
}

KeyBurstGuard *KeyBurstGuard::of(const QWidget *widget)
{
    return widget ? widget->findChild<KeyBurstGuard *>(QStringLiteral("KeyBurstGuard"), Qt::FindDirectChildrenOnly) : nullptr;
}

bool KeyBurstGuard::replaying()
{
    return g_replaying > 0;
}

bool KeyBurstGuard::isBurstEnter(const QWidget *receiver, const QKeyEvent *event)
{
    for (const QWidget *w = receiver; w; w = w->parentWidget()) {
        if (KeyBurstGuard *guard = of(w))
            return guard->watches(receiver) && guard->closesBurst(event);
        if (w->isWindow())
            break;
    }
    return false;
}

bool KeyBurstGuard::closesBurst(const QKeyEvent *event) const
{
    const int key = event->key();
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && m_inBurst
           && keysCloserThan(m_lastCharacterAt, KeyTime::of(event), kFlushMs);
}

void KeyBurstGuard::watch(QObject *object)
{
    if (object != m_root && isTextField(object))
        return; // a field inside keeps its own typing
    object->installEventFilter(this);
    for (QObject *c : object->children())
        if (c->isWidgetType())
            watch(c);
}

bool KeyBurstGuard::watches(const QObject *object) const
{
    for (const QObject *o = object; o; o = o->parent()) {
        if (o == m_root)
            return true;
        if (isTextField(o))
            return false;
    }
    return false;
}

bool KeyBurstGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        auto *ce = static_cast<QChildEvent *>(event);
        if (ce->child()->isWidgetType())
            watch(ce->child());
        return false;
    }
    if (event->type() != QEvent::KeyPress || replaying())
        return false;
    auto *e = static_cast<QKeyEvent *>(event);
    const int key = e->key();
    if (isModifierKey(key))
        return false; // the Shift a scanner presses for a capital is part of its code

    if (isPrintable(e)) {
        // A key the app made itself carries no stamp: no scanner typed it.
        if (e->timestamp() == 0) {
            m_handedOnByClock.clear();
            deliverPending();
            return false;
        }
        if (e->isAutoRepeat())
            return true; // a held key types once
        const KeyTime now = KeyTime::of(e);
        const bool fast = keysCloserThan(m_lastCharacterAt, now, kGapMs);
        m_lastCharacterAt = now;
        const QString handedOn = std::exchange(m_handedOnByClock, QString());
        if (fast) {
            // Both this key and the one still held are the scanner's. A till that stalled
            // after the first key has handed it on already: the code still starts with it.
            if (m_pending)
                m_burstText += m_pending->text();
            else if (!m_inBurst)
                m_burstText += handedOn;
            m_pending.reset();
            ++m_holdGeneration;
            m_inBurst = true;
            m_burstText += e->text();
            scheduleFlush();
            return true;
        }
        if (m_inBurst)
            finishBurst();
        // A key still held came at least the gap before this one: a person typed it.
        deliverPending();
        // Space presses a focused button on its release, which a held key would not get;
        // it is timed as part of a burst but never held.
        if (key == Qt::Key_Space)
            return false;
        m_pending = std::make_unique<QKeyEvent>(e->type(), key, e->modifiers(), e->text(), false, e->count());
        m_pending->setTimestamp(e->timestamp());
        m_pendingReceiver = watched;
        const std::uint64_t generation = ++m_holdGeneration;
        Clock::instance().callAfter(kGapMs, this, [this, generation] {
            if (generation != m_holdGeneration || !m_pending)
                return;
            const QString text = m_pending->text();
            deliverPending();
            m_handedOnByClock = text;
        });
        return true;
    }

    m_handedOnByClock.clear();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The scanner's Enter follows its code at once; a person's Enter after a scan the
        // till already read comes later and is theirs.
        if (closesBurst(e)) {
            finishBurst();
            return true;
        }
        if (m_inBurst)
            finishBurst();
    }
    // Any other key comes after a held one: the held key first, as it was typed.
    deliverPending();
    return false;
}

void KeyBurstGuard::scheduleFlush()
{
    if (!m_onBurst)
        return;
    const std::uint64_t generation = ++m_flushGeneration;
    Clock::instance().callAfter(kFlushMs, this, [this, generation] {
        if (generation == m_flushGeneration && m_inBurst)
            finishBurst();
    });
}

void KeyBurstGuard::finishBurst()
{
    const QString code = m_burstText;
    m_inBurst = false;
    m_burstText.clear();
    ++m_flushGeneration;
    if (m_onBurst && !code.isEmpty())
        m_onBurst(code);
}

void KeyBurstGuard::deliverPending()
{
    if (!m_pending)
        return;
    std::unique_ptr<QKeyEvent> event = std::move(m_pending);
    QPointer<QObject> receiver = m_pendingReceiver;
    m_pendingReceiver.clear();
    ++m_holdGeneration;
    if (!receiver)
        return;
    ++g_replaying;
    QCoreApplication::sendEvent(receiver, event.get());
    --g_replaying;
}

} // namespace mirevo
