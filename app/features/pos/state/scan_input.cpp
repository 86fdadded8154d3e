/*
 * Routes each application key-down: after the blocking and shortcut checks, it times the key
 * against the previous one, gathers fast printable characters into a buffer, and hands a buffer
 * longer than kBurstLength to the scanned hook on Enter, on the next slow key, or when the flush
 * timer fires. All of this state is reached through pointers that lead either into the till's own
 * fields or into m_own, so every method reads and writes through them. admitScan is a separate
 * gate that the scan handler calls with the text it was handed.
 */
#include "features/pos/state/scan_input.h"

#include "core/utils/clock.h"
#include "core/utils/key_kinds.h"
#include "core/utils/key_time.h"
#include "features/pos/sale/scan_codes.h"

#include <QKeyEvent>

#include "moc_scan_input.cpp"

namespace mirevo {

ScanInput::ScanInput(Hooks hooks, QObject *parent)
    : ScanInput(std::move(hooks), Fields{nullptr, nullptr, nullptr, nullptr, nullptr}, parent)
{
}

// Each null pointer in fields falls back to the matching member of m_own. After construction every
// pointer is non-null, so the methods dereference them without checking.
ScanInput::ScanInput(Hooks hooks, Fields fields, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , _scanBuffer(fields.scanBuffer ? fields.scanBuffer : &m_own.scanBuffer)
    , _lastKeyTime(fields.lastKeyTime ? fields.lastKeyTime : &m_own.lastKeyTime)
    , _lastScanText(fields.lastScanText ? fields.lastScanText : &m_own.lastScanText)
    , _lastScanTime(fields.lastScanTime ? fields.lastScanTime : &m_own.lastScanTime)
    , _scanFlushTimer(fields.scanFlushTimer ? fields.scanFlushTimer : &m_own.scanFlushTimer)
{
}

// The timer is made on first use and parented to this. A QPointer that has gone null, because the
// timer was deleted elsewhere, gets a fresh timer. Starting an active single-shot timer again
// moves its deadline.
void ScanInput::startFlushTimer(int ms)
{
    if (!*_scanFlushTimer) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &ScanInput::flushDue);
        *_scanFlushTimer = timer;
    }
    (*_scanFlushTimer)->start(ms);
}

void ScanInput::stopFlushTimer()
{
    if (*_scanFlushTimer)
        (*_scanFlushTimer)->stop();
}

ScanInput::~ScanInput() = default;

bool ScanInput::handleKeyEvent(QKeyEvent *event)
{
    // Releases and auto-repeats never count, so a held key cannot build a burst.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    if (m_hooks.keysBlocked && m_hooks.keysBlocked())
        return false;
    if (m_hooks.shortcut && m_hooks.shortcut(event))
        return true;

    // previous pairs the stored time with m_lastKeyStamped, so the gap check knows which kind of
    // time it holds. With no earlier key, previous stays empty.
    const KeyTime now = KeyTime::of(event);
    std::optional<KeyTime> previous;
    if (*_lastKeyTime)
        previous = KeyTime{**_lastKeyTime, m_lastKeyStamped};
    const bool fast = keysCloserThan(previous, now, kBurstGapMs);
    *_lastKeyTime = now.ms;
    m_lastKeyStamped = now.stamped;
    // Every slow key starts afresh, a modifier too: the Shift a scanner presses for its first
    // capital must not leave a digit typed before it at the front of the code.
    if (!fast)
        endBurst();

    auto forward = [&] { return m_hooks.forwardToAmountKeys && m_hooks.forwardToAmountKeys(event); };

    // What a focused text field takes is typing there, however fast: it is never also a scan.
    if (m_hooks.typingInTextField && m_hooks.typingInTextField()) {
        _scanBuffer->clear();
        stopFlushTimer();
        return forward();
    }

    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A slow Enter has already had the buffer handed over or dropped by endBurst above.
        // Example with kBurstLength 5: after six fast characters, Enter hands them to scanned and
        // is consumed. After five, the characters are dropped and Enter goes to the amount entry.
        const bool scan = fast && _scanBuffer->size() > kBurstLength;
        // The text is copied before clearing, so the hook sees an empty buffer if it looks at the
        // collector while it runs.
        const QString code = *_scanBuffer;
        _scanBuffer->clear();
        stopFlushTimer();
        if (scan) {
            if (m_hooks.scanned)
                m_hooks.scanned(code);
            return true;
        }
        return forward();
    }

    if (key_kinds::isPrintable(event)) {
        *_scanBuffer += event->text();
        // The flush counts from the Clock time at which the key was handled, which is what
        // flushDue compares against, not from the event's stamp.
        m_lastCharacterAt = Clock::instance().monotonicMs();
        // Each character pushes the flush back by a full kFlushMs.
        startFlushTimer(kFlushMs);
        // The character is offered to the amount too; its scanner guard drops bursts.
        return forward();
    }
    return forward();
}

void ScanInput::endBurst()
{
    stopFlushTimer();
    // Five characters or fewer count as a person's typing and are thrown away. Six or more go to
    // the scan handler.
    if (_scanBuffer->size() <= kBurstLength) {
        _scanBuffer->clear();
        return;
    }
    const QString code = *_scanBuffer;
    _scanBuffer->clear();
    if (m_hooks.scanned)
        m_hooks.scanned(code);
}

void ScanInput::flushDue()
{
    // The timer alone does not decide. If less than kFlushMs has passed on the Clock, it is
    // started again for the rest: 200 ms waited restarts it for 300 ms.
    const std::int64_t waited = Clock::instance().monotonicMs() - m_lastCharacterAt;
    if (waited < kFlushMs) {
        startFlushTimer(int(kFlushMs - waited));
        return;
    }
    stopFlushTimer();
    // A buffer of kBurstLength characters or fewer is left as it is; the next slow key, Enter or
    // focused text field clears it.
    if (_scanBuffer->size() <= kBurstLength)
        return;
    const QString code = *_scanBuffer;
    _scanBuffer->clear();
    if (m_hooks.scanned)
        m_hooks.scanned(code);
}

std::optional<QString> ScanInput::admitScan(const QString &raw, const std::function<bool()> &refused)
{
    const QString text = scan_codes::clean(raw);
    const std::int64_t now = Clock::instance().monotonicMs();
    // The same cleaned text within kRepeatWindowMs of the last stored one returns none without
    // renewing the stored time, so the window counts from the first of the repeats.
    if (*_lastScanText && **_lastScanText == text && *_lastScanTime && now - **_lastScanTime < scan_codes::kRepeatWindowMs)
        return std::nullopt;
    // refused is asked only for texts long enough to be taken. A refused text returns before the
    // last text and time are stored.
    const bool tooShort = text.size() < scan_codes::kShortestCode;
    if (!tooShort && refused && refused())
        return std::nullopt;
    *_lastScanText = text;
    *_lastScanTime = now;
    if (tooShort)
        return std::nullopt;
    return text;
}

// Stops any pending flush and drops a partial burst. The timer object itself stays.
void ScanInput::cancel()
{
    stopFlushTimer();
    _scanBuffer->clear();
}

} // namespace mirevo
