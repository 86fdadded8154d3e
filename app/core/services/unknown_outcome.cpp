/*
 * Builds the text staff read when a request got no readable answer: a translated sentence on the
 * cause, one space, then the translated text of `meaningKey`. The ApiResponse overload takes its
 * cause and status code from the response and hands them to the first.
 */
#include "core/services/unknown_outcome.h"

#include "core/utils/localization.h"

namespace mirevo {

QString unknownOutcomeText(UnknownCause cause, std::optional<int> status, const QString &meaningKey)
{
    QString why;
    switch (cause) {
    case UnknownCause::timedOut: why = t(QStringLiteral("api.unknown.timed_out")); break;
    case UnknownCause::connectionLost: why = t(QStringLiteral("api.unknown.connection_lost")); break;
    case UnknownCause::gateway:
        // A gateway cause with no status code shows 502 in the text.
        why = t(QStringLiteral("api.unknown.gateway"), {{QStringLiteral("status"), QString::number(status.value_or(502))}});
        break;
    case UnknownCause::unreadable: why = t(QStringLiteral("api.unknown.unreadable")); break;
    }
    return why + QLatin1Char(' ') + t(meaningKey);
}

QString unknownOutcomeText(const ApiResponse &result, const QString &meaningKey)
{
    return unknownOutcomeText(result.unknownCause.value_or(UnknownCause::connectionLost), result.statusCode, meaningKey);
}

} // namespace mirevo
