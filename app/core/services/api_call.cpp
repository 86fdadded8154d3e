#include "core/services/api_call.h"

#include "core/utils/log.h"

namespace mirevo::api_call {

QString Failure::textFor(std::exception_ptr error) const
{
    QString reason;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = unknownReason;
    }
    // Only the exception's own message: requests and answers are never logged.
    qCWarning(lcApi, "backend call failed: %s", qPrintable(reason.isEmpty() ? QStringLiteral("unknown error") : reason));
    return withReason ? text + reason : text;
}

} // namespace mirevo::api_call
