/*
 * Defines the per-area logging categories and turns a thrown exception into a one-line message for
 * the log.
 */
#include "core/utils/log.h"

#include <QString>

namespace mirevo {

Q_LOGGING_CATEGORY(lcApp, "mirevo.app")
Q_LOGGING_CATEGORY(lcApi, "mirevo.api")
Q_LOGGING_CATEGORY(lcAuth, "mirevo.auth")
Q_LOGGING_CATEGORY(lcStorage, "mirevo.storage")
Q_LOGGING_CATEGORY(lcRealtime, "mirevo.realtime")
Q_LOGGING_CATEGORY(lcDatabase, "mirevo.database")
Q_LOGGING_CATEGORY(lcUpdate, "mirevo.update")
Q_LOGGING_CATEGORY(lcUi, "mirevo.ui")
Q_LOGGING_CATEGORY(lcPos, "mirevo.pos")
Q_LOGGING_CATEGORY(lcScanner, "mirevo.pos.scanner")
Q_LOGGING_CATEGORY(lcParking, "mirevo.pos.parking")

QString describeError(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("no error");
    // Rethrowing is the only way to reach what an exception_ptr holds; the catch clauses then read
    // its message.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logCaught(const QLoggingCategory &(*category)(), const char *what)
{
    // Outside a catch block std::current_exception() is null, which describeError reports as "no
    // error".
    qCWarning(category, "%s: %s", what, qPrintable(describeError(std::current_exception())));
}

} // namespace mirevo
