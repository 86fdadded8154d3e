#pragma once
#include "core/utils/clock.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace mirevo::test {

// A clock that moves only when told; installs itself for its lifetime. What is scheduled on
// it (callAfter, clockDelay) runs inside advanceMs, in the order it falls due, each at its
// own time, so a test sees every step of a timed sequence.
class FakeClock final : public Clock
{
public:
    static QDateTime defaultStart() { return QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime); }

    explicit FakeClock(QDateTime start = defaultStart())
        : m_wall(std::move(start))
    {
        Clock::setInstance(this);
    }
    ~FakeClock() override { Clock::setInstance(nullptr); }

    std::int64_t monotonicMs() const override { return m_mono; }
    QDateTime now() const override { return m_wall; }

    void callAfter(std::int64_t ms, const QObject *context, std::function<void()> fn) override
    {
        m_due.push_back({m_mono + std::max<std::int64_t>(ms, 0), m_seq++, context != nullptr, context, std::move(fn)});
    }

    void advanceMs(std::int64_t ms)
    {
        const std::int64_t target = m_mono + ms;
        for (;;) {
            auto next = m_due.end();
            for (auto it = m_due.begin(); it != m_due.end(); ++it)
                if (it->at <= target && (next == m_due.end() || it->at < next->at || (it->at == next->at && it->seq < next->seq)))
                    next = it;
            if (next == m_due.end())
                break;
            Due due = std::move(*next);
            m_due.erase(next);
            moveTo(due.at);
            if (!due.guarded || due.context)
                due.fn();
        }
        moveTo(target);
    }
    // How many scheduled steps have not run yet. A step whose context is gone never runs, so
    // it is not counted (the HTTP client's deadlines end with their reply).
    int pending() const
    {
        return int(std::count_if(m_due.begin(), m_due.end(), [](const Due &d) { return !d.guarded || d.context; }));
    }
    // How many awaited pauses (clockDelay) have not ended yet: what an animation or a
    // sequence waits for, without the deadlines of requests in flight.
    int pendingDelays() const
    {
        return int(std::count_if(m_due.begin(), m_due.end(), [](const Due &d) { return !d.guarded; }));
    }
    // Moves the wall clock alone (a user or NTP changing the time).
    void setWall(const QDateTime &wall) { m_wall = wall; }

private:
    struct Due
    {
        std::int64_t at;
        std::int64_t seq;
        bool guarded;
        QPointer<const QObject> context;
        std::function<void()> fn;
    };
    void moveTo(std::int64_t at)
    {
        if (at <= m_mono)
            return;
        m_wall = m_wall.addMSecs(at - m_mono);
        m_mono = at;
    }

    std::int64_t m_mono = 1'000'000;
    QDateTime m_wall;
    std::vector<Due> m_due;
    std::int64_t m_seq = 0;
};

} // namespace mirevo::test
