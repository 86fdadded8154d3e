/*
 * Holds the suspension state in one process-wide StatusNotifier: marking builds an object from
 * details and message, clearing sets none.
 */
#include "suspension_service.h"

namespace mirevo {

StatusNotifier &SuspensionService::status()
{
    static StatusNotifier notifier;
    return notifier;
}

bool SuspensionService::isSuspended() { return status().value().has_value(); }

void SuspensionService::markSuspended(std::optional<Json> details, std::optional<QString> message)
{
    // Details that are not an object are dropped, so a suspension is always an object, possibly
    // empty.
    Json next = Json::object();
    if (details && details->is_object())
        next = *details;
    if (message)
        next["message"] = message->toStdString();
    status().setValue(std::move(next));
}

void SuspensionService::clear() { status().setValue(std::nullopt); }

} // namespace mirevo
