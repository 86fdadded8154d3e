#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace mirevo {

// A series of reads of which only the newest matters (a search read again at every key): a
// read whose ticket was superseded before the worker came to it, or while a long walk of it
// runs, ends at once and answers nothing. The one who asked drops such answers anyway.
class ReadSeries
{
public:
    struct Ticket
    {
        std::shared_ptr<const std::atomic<std::uint64_t>> newest;
        std::uint64_t number = 0;
        // True once a newer read of its series was asked for; never without a series.
        bool superseded() const { return newest && newest->load(std::memory_order_relaxed) != number; }
    };
    // A read that supersedes every earlier read of the series.
    Ticket fresh() { return Ticket{m_newest, ++*m_newest}; }
    // A read that goes on with the newest one (its next page).
    Ticket current() const { return Ticket{m_newest, m_newest->load()}; }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> m_newest = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace mirevo
