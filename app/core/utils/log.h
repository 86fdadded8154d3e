#pragma once
// One logging category per area of the app, so a person can turn one area up with
// QT_LOGGING_RULES (e.g. "mirevo.api.debug=true"). Nothing logged here may carry a token,
// a PIN, a card number or a customer's details.
#include <QLoggingCategory>

#include <exception>

class QString;

namespace mirevo {

Q_DECLARE_LOGGING_CATEGORY(lcApp)       // start-up, the window, the router
Q_DECLARE_LOGGING_CATEGORY(lcApi)       // backend calls and their clients
Q_DECLARE_LOGGING_CATEGORY(lcAuth)      // sign-in, session, quick login
Q_DECLARE_LOGGING_CATEGORY(lcStorage)   // secure storage and preferences
Q_DECLARE_LOGGING_CATEGORY(lcRealtime)  // the realtime channel
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)  // the local database and catalogue sync
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)    // self-update
Q_DECLARE_LOGGING_CATEGORY(lcUi)        // screens and shared widgets
Q_DECLARE_LOGGING_CATEGORY(lcPos)       // the till
Q_DECLARE_LOGGING_CATEGORY(lcScanner)   // the till's scanner and key path
Q_DECLARE_LOGGING_CATEGORY(lcParking)   // parked sales and their store

// The message of what was thrown, for a log line; "unknown error" for anything that is not
// a std::exception. Callers only log messages of their own exceptions, never request data.
QString describeError(std::exception_ptr error);

// Logs the exception being handled (call it inside a catch block) as a warning in the
// category: "<what>: <message>".
void logCaught(const QLoggingCategory &(*category)(), const char *what);

} // namespace mirevo
