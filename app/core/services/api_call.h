#pragma once
// One way for a client to run a backend call: whatever the call throws comes back as an
// unsuccessful result with the client's own failure text, so no screen ever sees an
// exception from a backend call.
#include "core/models/api_response.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <utility>

namespace mirevo::api_call {

// The text an unsuccessful result carries when the call threw.
struct Failure
{
    QString text;            // the whole text, or the text before the reason
    bool withReason = false; // append the message of what was thrown
    QString unknownReason;   // appended when what was thrown has no message of its own

    // Always the same text, whatever was thrown.
    static Failure fixed(QString text) { return {std::move(text), false, {}}; }
    // `prefix` followed by the message of what was thrown.
    static Failure withMessage(QString prefix, QString unknownReason) { return {std::move(prefix), true, std::move(unknownReason)}; }

    QString textFor(std::exception_ptr error) const;
};

// Runs `call` (a callable returning a task of Result) and awaits it; anything thrown,
// before or while it runs, becomes Result::fail(failure's text).
template <typename Result = ApiResponse, typename Call>
QCoro::Task<Result> guarded(Failure failure, Call call)
{
    std::exception_ptr error;
    try {
        co_return co_await call();
    } catch (...) {
        error = std::current_exception();
    }
    co_return Result::fail(failure.textFor(error));
}

} // namespace mirevo::api_call
