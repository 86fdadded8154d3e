#pragma once
#include "core/utils/clock.h"

namespace mirevo::test {

// A clock that moves only when told; installs itself for its lifetime.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime))
        : m_wall(std::move(start))
    {
        Clock::setInstance(this);
    }
    ~FakeClock() override { Clock::setInstance(nullptr); }

    std::int64_t monotonicMs() const override { return m_mono; }
    QDateTime now() const override { return m_wall; }

    void advanceMs(std::int64_t ms)
    {
        m_mono += ms;
        m_wall = m_wall.addMSecs(ms);
    }
    // Moves the wall clock alone (a user or NTP changing the time).
    void setWall(const QDateTime &wall) { m_wall = wall; }

private:
    std::int64_t m_mono = 1'000'000;
    QDateTime m_wall;
};

} // namespace mirevo::test
