#pragma once
// Process-wide slot for the open till's "park the sale before we leave" callback.
// Lock and update installation run it first when set, wait for it and ignore its failure.
#include <QCoroTask>

#include <functional>
#include <optional>

namespace mirevo {

using BeforeLeaveCallback = std::function<QCoro::Task<void>()>;

std::optional<BeforeLeaveCallback> &beforeLeaveHook();

// Runs the hook when one is set; failures are swallowed.
QCoro::Task<void> runBeforeLeaveHook();

} // namespace mirevo
