#pragma once
#include <QDateTime>

#include <cstdint>

namespace mirevo {

// Time source: monotonic for durations, wall for dates. Tests install a fake.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::int64_t monotonicMs() const = 0;
    virtual QDateTime now() const = 0;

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

} // namespace mirevo
