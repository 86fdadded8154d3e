/*
 * Measures elapsed time against the app's Clock and emits ticked about every 16 ms while running.
 * position() adds the time since forward() to the standing offset and clamps it to the duration;
 * frame() pins the offset at the end and stops the timer, and reset() returns it to 0.
 */
#include "features/games/animation_clock.h"

#include "core/utils/clock.h"

#include <algorithm>

namespace mirevo {

AnimationClock::AnimationClock(std::int64_t durationMs, QObject *parent)
    : QObject(parent)
    , m_duration(std::max<std::int64_t>(1, durationMs))
{
    // About sixty frames a second; the value itself comes from the Clock.
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, &AnimationClock::frame);
}

void AnimationClock::reset()
{
    m_running = false;
    m_fromMs = 0;
    m_frames.stop();
    emit ticked();
}

void AnimationClock::forward()
{
    if (m_running || m_fromMs >= m_duration)
        return;
    m_running = true;
    m_startedAt = Clock::instance().monotonicMs();
    m_frames.start();
    emit ticked();
}

std::int64_t AnimationClock::position() const
{
    if (!m_running)
        return m_fromMs;
    return std::clamp<std::int64_t>(m_fromMs + Clock::instance().monotonicMs() - m_startedAt, 0, m_duration);
}

double AnimationClock::value() const { return double(position()) / double(m_duration); }

std::int64_t AnimationClock::remainingMs() const { return m_duration - position(); }

void AnimationClock::frame()
{
    emit ticked();
    if (position() >= m_duration) {
        m_fromMs = m_duration;
        m_running = false;
        m_frames.stop();
    }
}

} // namespace mirevo
