#pragma once
// Keeps a keyboard-wedge scanner's burst away from a widget that acts on single printable
// keys (a list chosen by its number, a sheet whose 1 and 2 pick a method, a PIN typed on the
// keyboard): there a held key is the sound form. (A text field never holds a person's key
// back: FieldScanGuard takes a scan back out of it instead.) Every printable key that reaches the widget is held back for
// the burst gap; the next one arriving sooner makes both part of a burst and both are
// dropped, so not even a code's first character lands. The Enter that closes a burst is
// swallowed too: it is the scanner's, not a confirmation. Who reads the code is someone
// else's business (the till's collector sees every key before any widget does); a page
// without one gets the collected code through `onBurst`.
//
// The gap is measured between the keys' own stamps (KeyTime); the held key is handed on
// when the gap has passed on the Clock, so tests move a fake clock instead of waiting.
#include "core/utils/key_time.h"

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mirevo {

class KeyBurstGuard : public QObject
{
    Q_OBJECT
public:
    // Keys closer than this belong to a burst (the scanner guard's gap of the keypads).
    static constexpr std::int64_t kGapMs = kScannerBurstGapMs;
    // A collected code is handed to onBurst this long after its last key when no Enter comes.
    static constexpr std::int64_t kFlushMs = 500;
    using OnBurst = std::function<void(const QString &code)>;

    // Guards `widget` and everything inside it but the text fields of its own (they keep
    // their typing). Owned by the widget. `onBurst` gets every
    // dropped burst, however short, when its Enter comes or kFlushMs after its last key.
    static KeyBurstGuard *install(QWidget *widget, OnBurst onBurst = {});
    static KeyBurstGuard *of(const QWidget *widget);

    // A held key is being handed on: the window's key handlers have seen it already.
    static bool replaying();
    // The Enter that closes a burst at a guarded widget, which the guard will swallow: a
    // control that presses itself on Enter before the guard sees the key leaves it alone.
    static bool isBurstEnter(const QWidget *receiver, const QKeyEvent *event);

    bool hasPending() const { return m_pending != nullptr; }
    bool inBurst() const { return m_inBurst; }

    // Hands the held key on now.
    void deliverPending();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyBurstGuard(QWidget *root, OnBurst onBurst);
    void watch(QObject *object);
    bool watches(const QObject *object) const;
    bool closesBurst(const QKeyEvent *event) const;
    void finishBurst();
    void scheduleFlush();

    QPointer<QWidget> m_root;
    OnBurst m_onBurst;
    std::optional<KeyTime> m_lastCharacterAt;
    std::unique_ptr<QKeyEvent> m_pending;
    QPointer<QObject> m_pendingReceiver;
    std::uint64_t m_holdGeneration = 0;
    std::uint64_t m_flushGeneration = 0;
    bool m_inBurst = false;
    QString m_burstText;
    // The last character, when the clock handed it on as typed: a key that follows it
    // closer than the gap shows it was a scanner's after all.
    QString m_handedOnByClock;
};

} // namespace mirevo
