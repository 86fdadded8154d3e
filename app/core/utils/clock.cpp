/*
 * Serves the installed clock or a built-in system clock, and runs delayed callbacks through Qt
 * precise single-shot timers, skipping them when their context object is gone.
 */
#include "core/utils/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace mirevo {

namespace {
Clock *g_override = nullptr;
}

Clock &Clock::instance()
{
    static SystemClock system;
    return g_override ? *g_override : system;
}

void Clock::setInstance(Clock *clock) { g_override = clock; }

void Clock::callAfter(std::int64_t ms, const QObject *context, std::function<void()> fn)
{
    // QTimer takes an int: a negative delay becomes 0, and anything past INT_MAX is capped there.
    const int wait = int(std::clamp<std::int64_t>(ms, 0, INT_MAX));
    if (!context) {
        QTimer::singleShot(wait, Qt::PreciseTimer, [fn = std::move(fn)] { fn(); });
        return;
    }
    QPointer<const QObject> guard(context);
    QTimer::singleShot(wait, Qt::PreciseTimer, [guard, fn = std::move(fn)] {
        if (guard)
            fn();
    });
}

std::int64_t SystemClock::monotonicMs() const
{
    // Started on its first use, so readings count from then, not from program start.
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

} // namespace mirevo
