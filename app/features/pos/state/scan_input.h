#pragma once
// The till's keyboard path without widgets: every key-down of the application passes
// here first. Shortcuts run, fast bursts of characters (a keyboard-wedge scanner) are
// collected into codes for the scan handler, and everything else is offered to the
// amount entry. The burst gap is measured between the keys' own stamps (KeyTime), so keys
// that waited in the queue while the till was busy keep the rhythm they were typed in; the
// flush waits on the Clock, so tests drive it with the fake clock.
#include "core/utils/key_time.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

namespace mirevo {

class ScanInput : public QObject
{
    Q_OBJECT
public:
    // A key-down closer than this to the previous one belongs to a scanner burst.
    static constexpr std::int64_t kBurstGapMs = kScannerBurstGapMs;
    // A buffer counts as a code only when it holds more characters than this.
    static constexpr int kBurstLength = 5;
    // A burst without its Enter is handed over this long after its last character.
    static constexpr int kFlushMs = 500;

    struct Hooks
    {
        std::function<bool()> keysBlocked;                   // a sheet that owns the keyboard is open
        std::function<bool()> typingInTextField;             // a focused text field takes the keys
        std::function<bool(QKeyEvent *)> shortcut;           // true when a shortcut took the key
        std::function<bool(QKeyEvent *)> forwardToAmountKeys; // true when the amount entry took it
        std::function<void(const QString &)> scanned;        // starts the scan handler, not awaited
    };

    // Where the collector keeps its state. The till keeps these among its own fields;
    // left empty, the collector keeps them itself.
    struct Fields
    {
        QString *scanBuffer;
        std::optional<std::int64_t> *lastKeyTime;
        std::optional<QString> *lastScanText;
        std::optional<std::int64_t> *lastScanTime;
        QPointer<QTimer> *scanFlushTimer; // made on first use; whoever deletes it cancels the flush
    };

    explicit ScanInput(Hooks hooks, QObject *parent = nullptr);
    ScanInput(Hooks hooks, Fields fields, QObject *parent = nullptr);
    ~ScanInput() override;

    // Answers whether the key is consumed (no other handler and no focused widget sees it).
    bool handleKeyEvent(QKeyEvent *event);

    // The scan handler's first steps: the cleaned text, or none when it is a repeat of the
    // last text within a second, shorter than three characters, or `refused` (asked only
    // for a text that would be taken) says the till takes no scan now. A text that is too
    // short still counts as the last text; a refused one does not, so the same code scanned
    // again once the till takes scans is not dropped as a repeat.
    std::optional<QString> admitScan(const QString &raw, const std::function<bool()> &refused = {});

    // The till ends: no flush may fire afterwards.
    void cancel();

    const QString &scanBuffer() const { return *_scanBuffer; }
    // A flush is due: the timer exists and runs.
    bool flushPending() const { return *_scanFlushTimer && (*_scanFlushTimer)->isActive(); }
    std::optional<std::int64_t> lastKeyTime() const { return *_lastKeyTime; }
    std::optional<QString> lastScanText() const { return *_lastScanText; }

public slots:
    // The flush timer's slot. It hands the burst over only once 500 ms have passed on the
    // clock since the last character, so tests call it after moving the fake clock.
    void flushDue();

private:
    // A slow key ends the burst before it: a complete code goes to the scan handler now
    // (it would have been handed over by the flush anyway), a shorter one is dropped.
    void endBurst();

    Hooks m_hooks;
    struct Own
    {
        QString scanBuffer;
        std::optional<std::int64_t> lastKeyTime;
        std::optional<QString> lastScanText;
        std::optional<std::int64_t> lastScanTime;
        QPointer<QTimer> scanFlushTimer;
    } m_own;
    QString *_scanBuffer;
    std::optional<std::int64_t> *_lastKeyTime;
    std::optional<QString> *_lastScanText;
    std::optional<std::int64_t> *_lastScanTime;
    QPointer<QTimer> *_scanFlushTimer;
    std::int64_t m_lastCharacterAt = 0; // on the Clock: the flush counts from when the key was handled
    bool m_lastKeyStamped = false;      // whether _lastKeyTime is an event stamp or a Clock time

    void startFlushTimer(int ms);
    void stopFlushTimer();
};

} // namespace mirevo
