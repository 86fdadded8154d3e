#pragma once
// What the till's full reset did with the sale on it. The shell's cancel action hands the
// reset on and says "cancelled" only when a sale was cleared; otherwise the till's own banner
// says what became of it.
#include <functional>
#include <type_traits>
#include <utility>

namespace mirevo {

enum class TillReset {
    cleared, // the sale and its customer are gone: the till is empty for the next customer
    ended,   // the sale was recorded already: its reset ended it, nothing was cancelled
    parked,  // the sale may already be recorded: parked whole, with its mark, and the till cleared
    kept,    // still on the till (its payment is being sent, or its park could not be written)
};

// The till's full reset, as the till hands it to the shell, with what the shell asks before
// running it: whether the reset would park the sale rather than clear it (the sale may
// already be recorded), so that its question says what will happen.
struct TillResetFn
{
    std::function<TillReset()> run;
    std::function<bool()> wouldPark;

    TillResetFn() = default;
    template<typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TillResetFn> && std::is_invocable_r_v<TillReset, F &>)
    TillResetFn(F reset, std::function<bool()> parks = {}) // implicit: a plain reset function converts
        : run(std::move(reset))
        , wouldPark(std::move(parks))
    {
    }

    TillReset operator()() const { return run(); }
    explicit operator bool() const { return bool(run); }
    bool parks() const { return wouldPark && wouldPark(); }
};

} // namespace mirevo
