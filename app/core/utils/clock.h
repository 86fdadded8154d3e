#pragma once
#include <QDateTime>
#include <QPointer>

#include <coroutine>
#include <cstdint>
#include <functional>

namespace mirevo {

// Time source: monotonic for durations, wall for dates. Tests install a fake.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::int64_t monotonicMs() const = 0;
    virtual QDateTime now() const = 0;
    // Runs `fn` once `ms` have passed on this clock. With a context, nothing runs when the
    // context is gone by then. The system clock uses a timer; a fake runs it when moved on.
    virtual void callAfter(std::int64_t ms, const QObject *context, std::function<void()> fn);

    static Clock &instance();
    // Installs a clock for the run (tests); nullptr restores the system clock. Not owned.
    static void setInstance(Clock *clock);
};

class SystemClock final : public Clock
{
public:
    std::int64_t monotonicMs() const override;
    QDateTime now() const override;
};

// `co_await clockDelay(600)` resumes after 600 ms on the installed clock. It always resumes,
// so the coroutine can end cleanly; a screen checks its QPointer guard after it as after
// every await.
struct ClockDelay
{
    std::int64_t ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        Clock::instance().callAfter(ms, nullptr, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline ClockDelay clockDelay(std::int64_t ms) { return ClockDelay{ms}; }

} // namespace mirevo
