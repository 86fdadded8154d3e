/*
 * Holds the partner-agreement status in one StatusNotifier for the run. setStatus turns a value
 * that is not an object into none, the readers pick keys out of it, and markBlocked publishes a
 * copy with both flags set.
 */
#include "agreement_service.h"

#include "core/utils/date_utils.h"

namespace mirevo {

StatusNotifier &AgreementService::status()
{
    static StatusNotifier notifier;
    return notifier;
}

void AgreementService::setStatus(std::optional<Json> value)
{
    if (value && !value->is_object())
        value = std::nullopt;
    status().setValue(std::move(value));
}

bool AgreementService::isBlocked()
{
    const auto &s = status().value();
    // No status, or a "blocked" that is not a boolean, counts as not blocked.
    return s && jsonBool(jsonAt(*s, "blocked")).value_or(false);
}

bool AgreementService::needsReminder()
{
    const auto &s = status().value();
    return s && jsonBool(jsonAt(*s, "required")).value_or(false) && !isBlocked();
}

std::optional<QDateTime> AgreementService::graceUntil()
{
    const auto &s = status().value();
    if (!s)
        return std::nullopt;
    const Json &v = jsonAt(*s, "grace_until");
    if (v.is_null())
        return std::nullopt;
    return dates::parseIso(jsonText(v));
}

void AgreementService::markBlocked()
{
    Json next = Json::object();
    // Starts from the current object, so keys such as "grace_until" are kept.
    if (const auto &s = status().value(); s && s->is_object())
        next = *s;
    next["required"] = true;
    next["blocked"] = true;
    status().setValue(std::move(next));
}

} // namespace mirevo
