#pragma once
// What the till knows of the partner agreement: loaded by the status refresh and set to
// blocked by the API client when the backend refuses for a missing agreement.
#include "core/services/status_notifier.h"

#include <QDateTime>

#include <optional>

namespace mirevo {

class AgreementService
{
public:
    // None at start; a JSON object with "required", "blocked", "grace_until" and any
    // other keys of the backend's status object.
    static StatusNotifier &status();
    static void setStatus(std::optional<Json> status);

    static bool isBlocked();     // "blocked" is the boolean true
    static bool needsReminder(); // "required" is the boolean true and not blocked
    static std::optional<QDateTime> graceUntil(); // local time; none when missing or not a date

    // Keeps every key of the current status and sets "required" and "blocked" to true.
    static void markBlocked();
};

} // namespace mirevo
