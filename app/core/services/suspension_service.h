#pragma once
// Whether the partner is suspended, with the details of the backend's refusal. Set only
// by the API client's 403 handling; cleared by logout and the suspended page.
#include "core/services/status_notifier.h"

#include <QString>

#include <optional>

namespace mirevo {

class SuspensionService
{
public:
    // None at start and after clear; else the refusal's "data" keys plus "message".
    static StatusNotifier &status();

    static bool isSuspended(); // the status holds an object, even an empty one

    static void markSuspended(std::optional<Json> details, std::optional<QString> message);
    static void clear();
};

} // namespace mirevo
