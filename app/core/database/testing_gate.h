#pragma once

#include <functional>
#include <mutex>

namespace mirevo {

// A hook a test sets to hold a database worker at a known step; passing it does nothing
// while none is set. Set from the test's thread, passed on the worker's.
template <typename... Args>
class TestingGate
{
public:
    void set(std::function<void(Args...)> gate)
    {
        std::lock_guard lock(m_mutex);
        m_gate = std::move(gate);
    }
    void pass(Args... args)
    {
        std::function<void(Args...)> gate;
        {
            std::lock_guard lock(m_mutex); // not held while the gate runs: it may wait long
            gate = m_gate;
        }
        if (gate)
            gate(args...);
    }

private:
    std::mutex m_mutex;
    std::function<void(Args...)> m_gate;
};

} // namespace mirevo
