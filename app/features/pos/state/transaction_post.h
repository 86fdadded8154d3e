#pragma once
// One create-transaction request and what became of it: recorded (with the backend's answer),
// refused (with the backend's word on a rule the sale broke, when it gave one), or unknown (it
// went out and no readable answer came: the backend may have recorded it). Sending a new sale
// and sending again a sale of unknown outcome read the answer the same way.
#include "core/models/api_response.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace mirevo {

struct PostedTransaction
{
    enum class Outcome { recorded, refused, unknown };
    Outcome outcome = Outcome::refused;
    Json answer;                             // the body of a recorded sale's answer
    std::optional<QString> refusal;          // a 422's message
    std::optional<UnknownCause> unknownCause; // none with unknown: a 2xx answer the till cannot read
    std::optional<int> status;
};

// `onSent` runs once the request has gone out whole, before its answer.
QCoro::Task<PostedTransaction> postTransaction(Json body, std::function<void()> onSent = {});

} // namespace mirevo
