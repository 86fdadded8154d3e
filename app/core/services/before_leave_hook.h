#pragma once
// Process-wide slot for the open till's "park the sale before we leave" callback.
// Lock, logout, a change of shop and update installation run it first when set and wait
// for it. The callback throws when the open sale could not be put aside (ParkFailedError
// when the device did not take it); the caller then decides whether it may still leave.
#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace mirevo {

using BeforeLeaveCallback = std::function<QCoro::Task<void>()>;

// The open sale could not be parked: it is still open in the till, which has said so.
class ParkFailedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::optional<BeforeLeaveCallback> &beforeLeaveHook();

// Runs the hook when one is set. True when nothing is left unsaved (no hook, or the hook
// finished); false when the hook failed, so the open sale was not put aside.
QCoro::Task<bool> runBeforeLeaveHook();

} // namespace mirevo
