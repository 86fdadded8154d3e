#include "core/utils/clock.h"

#include <QElapsedTimer>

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

std::int64_t SystemClock::monotonicMs() const
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

} // namespace mirevo
