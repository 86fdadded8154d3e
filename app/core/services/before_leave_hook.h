#pragma once
// Process-wide slot for the open till's "park the sale before we leave" callback. It fails
// when the sale could not be put aside (a failed write, a payment being sent); the sale then
// stays open. Lock and update installation run it first when set, wait for it and go on
// whatever it says; every other way out of the till asks mayLeaveTill and stays on refusal.
#include <QCoroTask>

#include <functional>
#include <optional>

namespace mirevo {

using BeforeLeaveCallback = std::function<QCoro::Task<void>()>;

std::optional<BeforeLeaveCallback> &beforeLeaveHook();

// Runs the hook when one is set; failures are swallowed.
QCoro::Task<void> runBeforeLeaveHook();

// Runs the hook when one is set: true when the way out may be taken (no till, nothing open,
// or the sale was parked), false when the hook failed and the sale stays open.
QCoro::Task<bool> mayLeaveTill();

} // namespace mirevo
