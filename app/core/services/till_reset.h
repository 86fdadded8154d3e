#pragma once
// What the till's full reset did with the sale on it. The shell's cancel action hands the
// reset on and says "cancelled" only when a sale was cleared; otherwise the till's own banner
// says what became of it.
#include <functional>

namespace mirevo {

enum class TillReset {
    cleared, // the sale and its customer are gone: the till is empty for the next customer
    ended,   // the sale was recorded already: its reset ended it, nothing was cancelled
    parked,  // the sale may already be recorded: parked whole, with its mark, and the till cleared
    kept,    // still on the till (its payment is being sent, or its park could not be written)
};

// The till's full reset, as the till hands it to the shell.
using TillResetFn = std::function<TillReset()>;

} // namespace mirevo
