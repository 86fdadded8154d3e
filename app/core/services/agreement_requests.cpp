// The partner-agreement requests: document, status, one-time code and signing.
#include "core/services/agreement_service.h"

#include "core/constants/app_version.h"
#include "core/services/api_call.h"
#include "core/services/api_service.h"

namespace mirevo {

namespace {
// Any error the API client does not turn into a result itself still comes back as one:
// the agreement page reads every outcome from the result.
QCoro::Task<ApiResponse> send(bool post, QString path, Json body = Json::object())
{
    // The empty prefix means a thrown exception's own message is the whole failure text, and
    // "Unknown error occurred" is used when it has none; this covers a call made before ApiService
    // is initialised.
    return api_call::guarded(api_call::Failure::withMessage(QString(), QStringLiteral("Unknown error occurred")),
                             [post, path = std::move(path), body = std::move(body)]() {
                                 // A GET ignores the body; only a POST sends it.
                                 return post ? ApiService::post(path, body) : ApiService::get(path);
                             });
}
} // namespace

QCoro::Task<ApiResponse> AgreementService::document() { return send(false, QStringLiteral("agreement")); }

QCoro::Task<ApiResponse> AgreementService::refreshStatus()
{
    ApiResponse result = co_await send(false, QStringLiteral("agreement/status"));
    // The status is replaced only on a success whose "data" is an object; otherwise the last known
    // status stays, and the result is returned either way.
    if (result.success)
        if (auto s = unwrap(result))
            setStatus(std::move(*s));
    co_return result;
}

QCoro::Task<ApiResponse> AgreementService::sendOtp(QString channel)
{
    Json body = Json::object();
    body["channel"] = channel.toStdString();
    return send(true, QStringLiteral("agreement/otp"), std::move(body));
}

QCoro::Task<ApiResponse> AgreementService::confirmOtp(QString code)
{
    Json body = Json::object();
    body["otp"] = code.toStdString();
    return send(true, QStringLiteral("agreement/otp/verify"), std::move(body));
}

QCoro::Task<ApiResponse> AgreementService::sign(std::optional<QString> documentHash, QString code, QString signaturePng,
                                                QString signerName)
{
    Json body = Json::object();
    body["otp"] = code.toStdString();
    body["signer_name"] = signerName.toStdString();
    body["signature_png"] = signaturePng.toStdString();
    body["accept"] = true;
    // Without a hash the key is still sent, as JSON null.
    body["document_sha256"] = documentHash ? Json(documentHash->toStdString()) : Json();
    // The device label is the fixed text followed by the app version.
    body["device"] = (QStringLiteral("windows · Mirevo POS ") + appVersion()).toStdString();
    return send(true, QStringLiteral("agreement/sign"), std::move(body));
}

std::optional<Json> AgreementService::unwrap(const ApiResponse &result)
{
    if (!result.data)
        return std::nullopt;
    // The payload sits under the body's "data"; a missing key or a value that is not an object
    // gives none.
    const Json &inner = jsonAt(*result.data, "data");
    if (!inner.is_object())
        return std::nullopt;
    return inner;
}

std::optional<QString> AgreementService::reason(const ApiResponse &result)
{
    if (!result.data)
        return std::nullopt;
    const Json &r = jsonAt(*result.data, "reason");
    // A JSON null "reason" gives none; any other value is turned into text by jsonText, so a
    // number also becomes text.
    if (r.is_null())
        return std::nullopt;
    return jsonText(r);
}

} // namespace mirevo
