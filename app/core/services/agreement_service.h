#pragma once
// What the till knows of the partner agreement: loaded by the status refresh and set to
// blocked by the API client when the backend refuses for a missing agreement.
#include "core/models/api_response.h"
#include "core/services/status_notifier.h"

#include <QCoroTask>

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

    // Requests of the agreement page (agreement_requests.cpp). Each answers the API
    // client's result untouched and never throws; the caller reads it with unwrap/reason.
    static QCoro::Task<ApiResponse> document();
    // Loads the status; a failed or empty answer keeps the last known one.
    static QCoro::Task<ApiResponse> refreshStatus();
    static QCoro::Task<ApiResponse> sendOtp(QString channel); // "sms" or "email"
    static QCoro::Task<ApiResponse> confirmOtp(QString code);
    static QCoro::Task<ApiResponse> sign(std::optional<QString> documentHash, QString code, QString signaturePng,
                                         QString signerName);
    // The answer's "data" object, or none.
    static std::optional<Json> unwrap(const ApiResponse &result);
    // The answer's "reason" as text, or none.
    static std::optional<QString> reason(const ApiResponse &result);
};

} // namespace mirevo
