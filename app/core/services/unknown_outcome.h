#pragma once
// What staff read about a request that went out without a readable answer: first why (no
// answer in time, the connection broke, a gateway's error, an answer that could not be
// read), then what it means for this request and what the till does next.
#include "core/models/api_response.h"

#include <QString>

#include <optional>

namespace mirevo {

// The text of the cause, then the text of `meaningKey`, both in the staff's language.
QString unknownOutcomeText(UnknownCause cause, std::optional<int> status, const QString &meaningKey);
// The same for a result whose outcome is unknown; the cause taken as a lost connection
// when the result does not name one.
QString unknownOutcomeText(const ApiResponse &result, const QString &meaningKey);

} // namespace mirevo
