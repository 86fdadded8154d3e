#pragma once
#include "core/utils/json.h"

#include <QString>

#include <optional>
#include <utility>

namespace mirevo {

// Why a request that went out has no known outcome (no readable answer came: the backend
// may have done what it asked, ApiService::post); callers tell staff which it was.
enum class UnknownCause {
    connectionLost, // the connection ended before a whole answer came
    timedOut,       // no whole answer within the time-outs
    gateway,        // 502 or 504: a gateway lost its way to the backend
    unreadable,     // a 2xx answer that could not be read
};

// Result of every backend call and of the local catalogue reads. Data is the decoded
// body (JSON map, list or text) unless the caller builds a typed value.
template <typename T = Json>
struct ApiResponseT
{
    bool success = false;
    std::optional<T> data;
    std::optional<QString> message;
    std::optional<QString> code; // the server's reason code (a failed quick login)
    std::optional<int> statusCode;
    // Set when the request went out and its outcome is not known.
    std::optional<UnknownCause> unknownCause;

    static ApiResponseT ok(std::optional<T> data = std::nullopt,
                           QString message = QStringLiteral("Request successful"))
    {
        ApiResponseT r;
        r.success = true;
        r.data = std::move(data);
        r.message = std::move(message);
        return r;
    }

    static ApiResponseT fail(QString message, std::optional<int> statusCode = std::nullopt,
                             std::optional<QString> code = std::nullopt,
                             std::optional<T> data = std::nullopt)
    {
        ApiResponseT r;
        r.success = false;
        r.message = std::move(message);
        r.statusCode = statusCode;
        r.code = std::move(code);
        r.data = std::move(data);
        return r;
    }

    // "success" always; "data", "message" and "code" only when set; statusCode never.
    Json toJson() const
    {
        Json j = Json::object();
        j["success"] = success;
        if (data)
            j["data"] = toJsonValue(*data);
        if (message)
            j["message"] = message->toStdString();
        if (code)
            j["code"] = code->toStdString();
        return j;
    }

    QString toString() const
    {
        return QStringLiteral("ApiResponse(success: %1, message: %2, data: %3)")
            .arg(success ? QStringLiteral("true") : QStringLiteral("false"),
                 message ? *message : QStringLiteral("null"),
                 data ? jsonText(toJsonValue(*data)) : QStringLiteral("null"));
    }

    // The request went out and its outcome is not known (see UnknownCause).
    bool outcomeUnknown() const { return !success && unknownCause.has_value(); }

    QString messageOr(const QString &fallback) const { return message && !message->isEmpty() ? *message : fallback; }

private:
    static Json toJsonValue(const Json &j) { return j; }
    template <typename U>
    static Json toJsonValue(const U &u)
    {
        if constexpr (requires { u.toJson(); })
            return u.toJson();
        else
            return Json(u);
    }
};

using ApiResponse = ApiResponseT<Json>;

} // namespace mirevo
