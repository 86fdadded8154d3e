/*
 * Builds and holds the one HttpClient for the backend and turns each request into an ApiResponse.
 * initialize reads the language and the base URL from AppStorage, then builds a client whose
 * interceptors rewrite paths under the language and "partner-staff", add the bearer token, set
 * Accept-Language and pass everything on unlogged. On a 401 or 403 answer the auth interceptor
 * clears the session or marks the agreement or suspension. get and post report HTTP failures as
 * results; the endpoint helper also turns any other exception into a fixed text. A request made
 * before initialize throws from requireClient.
 */
#include "api_service.h"

#include "core/constants/build_config.h"
#include "core/services/agreement_service.h"
#include "core/services/api_call.h"
#include "core/services/app_storage.h"
#include "core/services/body_stream.h"
#include "core/services/suspension_service.h"
#include "core/utils/clock.h"
#include "core/utils/url_rules.h"
#include "core/utils/log.h"

#include <QScopeGuard>
#include <QtDebug>

#include <stdexcept>

namespace mirevo {

// Language segment of rewritten paths: "lt" until _initializeLocale finds a stored "lt" or "en".
QString ApiService::currentLocale = QStringLiteral("lt");

namespace {

// Empty until initialize or updateBaseUrl builds it; requireClient hands out a copy of the shared
// pointer, so replacing it does not end a client a request is still using.
std::shared_ptr<HttpClient> &client()
{
    static std::shared_ptr<HttpClient> c;
    return c;
}

struct EnvironmentUrls
{
    // Read from the build configuration on first use, with the trailing slash removed so that
    // "/health" can be appended and stored URLs compare exactly.
    QString production = url_rules::withoutTrailingSlash(config::productionApiBaseUrl());
    QString staging = url_rules::withoutTrailingSlash(config::stagingApiBaseUrl());
};

EnvironmentUrls &environmentUrls()
{
    static EnvironmentUrls urls;
    return urls;
}

HttpTimeouts &timeouts()
{
    static HttpTimeouts t;
    return t;
}

// Only these two count as a language, both for stored settings and for the first path segment.
bool isLanguageSegment(const QString &s) { return s == u"lt" || s == u"en"; }

// Places a relative path under the language segment and "partner-staff".
QString rewritePath(const QString &path, const QString &lang)
{
    // Absolute URLs go out unchanged.
    if (url_rules::isAbsolute(path))
        return path;
    // The query part is carried along untouched.
    QString rest = path;
    QString query;
    // e.g. "orders?page=2" splits into rest "orders" and query "?page=2".
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q);
        rest.truncate(q);
    }
    const QString s = rest.startsWith(u'/') ? rest.mid(1) : rest;
    const QString scoped = lang + QStringLiteral("/partner-staff/");
    // Already scoped to the chosen language: the path is returned as given, with or without its
    // leading slash.
    if (s.contains(scoped))
        return rest + query;
    // e.g. "/auth/login" with lang "lt" becomes "/lt/partner-staff/auth/login".
    if (s.startsWith(QLatin1String("auth/")))
        return QStringLiteral("/") + lang + QStringLiteral("/partner-staff/auth/") + s.mid(5) + query;
    if (s.contains(QLatin1String("partner-staff/"))) {
        const qsizetype slash = s.indexOf(u'/');
        const QString first = slash > 0 ? s.left(slash) : QString();
        // e.g. "en/partner-staff/shops" with lang "lt" becomes "/lt/partner-staff/shops".
        if (isLanguageSegment(first)) {
            // Already under the other language: follow the chosen one, never add a second.
            return QStringLiteral("/") + lang + s.mid(slash) + query;
        }
        // A first segment that is not a language gets the language put in front, e.g.
        // "partner-staff/x" becomes "/lt/partner-staff/x".
        return QStringLiteral("/") + lang + QStringLiteral("/") + s + query;
    }
    // Paths under "api/" stay outside the language scope and only get a leading slash.
    if (s.startsWith(QLatin1String("api/")))
        return QStringLiteral("/") + s + query;
    // e.g. "shops?partner_id=3" becomes "/lt/partner-staff/shops?partner_id=3".
    return QStringLiteral("/") + lang + QStringLiteral("/partner-staff/") + s + query;
}

class UrlTransformInterceptor : public HttpInterceptor
{
public:
    QCoro::Task<void> onRequest(HttpRequest &request) override
    {
        try {
            // currentLocale is read on each request, so a language change applies to the next
            // request without rebuilding the client.
            request.path = rewritePath(request.path, ApiService::currentLocale);
        } catch (...) {
            // The request goes on as the caller gave it.
        }
        co_return;
    }
};

// Removed, one after the other, when the backend says the token is no longer valid.
QStringList sessionKeys()
{
    // Both authToken and token can hold the bearer token, which is why storedToken reads them in
    // turn.
    return {QString::fromLatin1(storage_keys::authToken), QString::fromLatin1(storage_keys::token),
            QString::fromLatin1(storage_keys::user), QString::fromLatin1(storage_keys::currentShopId)};
}

class AuthInterceptor : public HttpInterceptor
{
public:
    explicit AuthInterceptor(QString baseUrl) : m_base(QUrl(baseUrl)) {}

    QCoro::Task<void> onRequest(HttpRequest &request) override
    {
        const QString &p = request.path;
        // Login, register and forgot-password requests go out without a token.
        if (p.contains(QLatin1String("/auth/login")) || p.contains(QLatin1String("/auth/register"))
            || p.contains(QLatin1String("/auth/forgot-password")))
            co_return;
        // The token only ever goes to the API host itself, never to another origin named
        // by an absolute URL.
        if (url_rules::isAbsolute(p) && !sameOrigin(QUrl(p)))
            co_return;
        const std::optional<QString> token = co_await storedToken();
        // The stored texts "undefined" and "null" count as no token, so no header is sent.
        if (token && *token != u"undefined" && *token != u"null")
            request.setHeader("Authorization", "Bearer " + token->toUtf8());
    }

    QCoro::Task<void> onError(const HttpRequest &request, HttpFailure &failure) override
    {
        // Failures without a response, such as timeouts and connection errors, leave the session
        // and the statuses as they are.
        if (!failure.response)
            co_return;
        const int status = failure.response->status;
        const Json &body = failure.response->data;
        if (status == 401) {
            // A late refusal of a request from an earlier session must not end the session
            // that followed it: only the token this request carried is taken away.
            const QByteArray sent = request.header("Authorization");
            std::optional<QString> stored;
            try {
                stored = co_await storedToken();
            } catch (const std::exception &e) {
                qCWarning(lcApi, "ApiService: the stored token could not be read after 401: %s", e.what());
                co_return;
            }
            // Nothing is removed when no token is stored or the request carried a different one,
            // e.g. a token replaced by a newer login.
            if (!stored || sent != "Bearer " + stored->toUtf8())
                co_return;
            // Each key is removed on its own, so one failed removal does not keep the rest.
            for (const QString &key : sessionKeys()) {
                try {
                    co_await AppStorage::remove(key);
                } catch (const std::exception &e) {
                    qCWarning(lcApi, "ApiService: could not remove a session key after 401: %s", e.what());
                }
            }
        } else if (status == 403 && body.is_object()) {
            const auto reason = jsonString(jsonAt(body, "reason"));
            // Only these two reason texts change anything; other 403 answers are left to the
            // caller's result.
            if (reason == QStringLiteral("agreement_required")) {
                AgreementService::markBlocked();
            } else if (reason == QStringLiteral("partner_suspended")) {
                const Json &data = jsonAt(body, "data");
                std::optional<Json> details;
                // A "data" that is not an object passes as none, and so does a JSON null
                // "message".
                if (data.is_object())
                    details = data;
                std::optional<QString> message;
                const Json &m = jsonAt(body, "message");
                if (!m.is_null())
                    message = jsonText(m);
                SuspensionService::markSuspended(std::move(details), std::move(message));
            }
        }
    }

private:
    static QCoro::Task<std::optional<QString>> storedToken()
    {
        // authToken first; the token key is read only when authToken has no value.
        std::optional<QString> token = co_await AppStorage::read(QString::fromLatin1(storage_keys::authToken));
        if (!token)
            token = co_await AppStorage::read(QString::fromLatin1(storage_keys::token));
        co_return token;
    }

    bool sameOrigin(const QUrl &url) const
    {
        return url.scheme().compare(m_base.scheme(), Qt::CaseInsensitive) == 0
            && url.host().compare(m_base.host(), Qt::CaseInsensitive) == 0
            && url.port(defaultPort(url)) == m_base.port(defaultPort(m_base));
    }
    static int defaultPort(const QUrl &u) { return u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80; }

    QUrl m_base;
};

class LocalizationInterceptor : public HttpInterceptor
{
public:
    QCoro::Task<void> onRequest(HttpRequest &request) override
    {
        // The backend's texts stay Lithuanian whatever the path language.
        request.setHeader("Accept-Language", "lt");
        co_return;
    }
};

// Hands everything on; requests and answers are not logged because they carry tokens,
// PINs and customer data.
class LoggingInterceptor : public HttpInterceptor
{
};

std::shared_ptr<HttpClient> buildClient(const QString &baseUrl)
{
    HttpClient::Options o;
    o.baseUrl = baseUrl;
    o.defaultHeaders = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // Timeouts are copied when the client is built, so setTimeoutsForTesting only affects clients
    // built afterwards.
    o.timeouts = timeouts();
    // Each client gets its own AuthInterceptor bound to this base URL, so the token is sent only
    // to the base in force when the client was built.
    o.interceptors = {std::make_shared<UrlTransformInterceptor>(), std::make_shared<AuthInterceptor>(baseUrl),
                      std::make_shared<LocalizationInterceptor>(), std::make_shared<LoggingInterceptor>()};
    return HttpClient::create(std::move(o));
}

std::shared_ptr<HttpClient> requireClient()
{
    auto c = client();
    // Throws std::logic_error before initialize; plainRequest lets it escape to the awaiting
    // caller, while endpoint turns it into its fixed failure text.
    if (!c)
        throw std::logic_error("ApiService used before initialize");
    return c;
}

HttpRequest makeRequest(QByteArray method, QString path, std::optional<Json> body, qint64 maxResponseBytes = 0)
{
    HttpRequest r;
    r.maxResponseBytes = maxResponseBytes;
    r.method = std::move(method);
    r.path = std::move(path);
    // Without a body nothing is sent; a given body is turned into bytes by toBytes.
    if (body)
        r.body = toBytes(*body);
    return r;
}

// The failure's body and status, for the operations that report them.
std::optional<Json> failureBody(const HttpFailure &f)
{
    if (f.response)
        return f.response->data;
    return std::nullopt;
}

std::optional<int> failureStatus(const HttpFailure &f)
{
    if (f.response)
        return f.response->status;
    return std::nullopt;
}

// Message of a failed quick-login request: the body's text "message", else the failure text.
QString quickMessage(const HttpFailure &f)
{
    if (f.response && f.response->data.is_object()) {
        if (auto m = jsonString(jsonAt(f.response->data, "message")))
            return *m;
    }
    return ApiService::_getErrorMessage(f);
}

Json dataOrBody(Json &&body)
{
    if (body.is_object()) {
        // e.g. {"data":{"id":1}} gives {"id":1}; a body without "data", or one that is not an
        // object, is returned whole.
        if (auto it = body.find("data"); it != body.end())
            return std::move(*it);
    }
    return std::move(body);
}

// The failed result of a request that went out and got no readable answer: the client's
// text for what happened, its cause, and the status and body of a gateway's answer.
ApiResponse unknownOutcome(const HttpFailure &f)
{
    ApiResponse r = ApiResponse::fail(ApiService::_getErrorMessage(f), failureStatus(f), std::nullopt, failureBody(f));
    // The failure's unknown cause travels with the result alongside the text, status and body.
    r.unknownCause = f.unknown;
    return r;
}

QCoro::Task<ApiResponse> plainRequest(QByteArray method, QString path, std::optional<Json> body, bool reportBody,
                                      qint64 maxResponseBytes = 0, std::function<void()> onSent = {})
{
    auto c = requireClient();
    HttpRequest request = makeRequest(std::move(method), std::move(path), std::move(body), maxResponseBytes);
    request.onSent = std::move(onSent);
    try {
        HttpResponse r = co_await c->send(std::move(request));
        // The answer's body is handed on whole, without the dataOrBody unwrapping the login calls
        // use.
        co_return ApiResponse::ok(std::move(r.data), QStringLiteral("Request successful"));
    } catch (const HttpClientError &e) {
        // An unknown outcome always carries status and body, whatever reportBody says.
        if (e.failure().unknown)
            co_return unknownOutcome(e.failure());
        // get passes reportBody false and post true, so only a refused post reports its status and
        // body.
        if (!reportBody)
            co_return ApiResponse::fail(ApiService::_getErrorMessage(e.failure()));
        co_return ApiResponse::fail(ApiService::_getErrorMessage(e.failure()), failureStatus(e.failure()), std::nullopt,
                                    failureBody(e.failure()));
    }
}

// Every endpoint's two failure rules: an HTTP failure becomes `onHttpFailure`'s result (by
// default the failure's English text), and anything else thrown (a call before initialize)
// becomes `failure`.
ApiResponse plainHttpFailure(const HttpFailure &f) { return ApiResponse::fail(ApiService::_getErrorMessage(f)); }

// The fixed text covers exceptions other than HttpClientError, such as requireClient's
// logic_error.
api_call::Failure unexpectedError() { return api_call::Failure::fixed(QStringLiteral("Unexpected error occurred")); }

template <typename Send, typename OnHttpFailure = decltype(&plainHttpFailure)>
QCoro::Task<ApiResponse> endpoint(api_call::Failure failure, Send send, OnHttpFailure onHttpFailure = &plainHttpFailure)
{
    // Two layers: the inner catch maps an HttpClientError through onHttpFailure, and guarded maps
    // anything else to the failure's text.
    return api_call::guarded(std::move(failure),
                             [send = std::move(send), onHttpFailure = std::move(onHttpFailure)]() -> QCoro::Task<ApiResponse> {
                                 try {
                                     co_return co_await send();
                                 } catch (const HttpClientError &e) {
                                     co_return onHttpFailure(e.failure());
                                 }
                             });
}

} // namespace

QString ApiService::_getErrorMessage(const HttpFailure &failure)
{
    switch (failure.kind) {
    case HttpFailureKind::ConnectionTimeout: return QStringLiteral("Connection timeout");
    case HttpFailureKind::SendTimeout: return QStringLiteral("Send timeout");
    case HttpFailureKind::ReceiveTimeout: return QStringLiteral("Receive timeout");
    case HttpFailureKind::BadCertificate: return QStringLiteral("Network error occurred");
    // The body's "message" wins; without it, e.g. a 500 gives "Server error: 500", and a failure
    // without a response gives "Server error: 0".
    case HttpFailureKind::BadResponse: {
        const int status = failure.response ? failure.response->status : 0;
        if (failure.response && failure.response->data.is_object()) {
            const Json &m = jsonAt(failure.response->data, "message");
            if (!m.is_null())
                return jsonText(m);
        }
        return QStringLiteral("Server error: %1").arg(status);
    }
    case HttpFailureKind::Cancelled: return QStringLiteral("Request cancelled");
    case HttpFailureKind::ConnectionError: return QStringLiteral("Connection error");
    // An answer past its size limit or nested beyond any real answer is an "other
    // failure" of the client's list; the log says which.
    case HttpFailureKind::TooLarge:
    case HttpFailureKind::Unreadable: return QStringLiteral("Unknown error occurred");
    case HttpFailureKind::Other: break;
    }
    // An Other failure reads "No internet connection" only when a socket problem caused it.
    return failure.socketCause ? QStringLiteral("No internet connection") : QStringLiteral("Unknown error occurred");
}

QCoro::Task<void> ApiService::initialize()
{
    // The locale is set before the client exists, so the first rewritten path already uses it.
    co_await _initializeLocale();
    const QString base = co_await _getApiBaseUrl();
    client() = buildClient(base);
}

QCoro::Task<void> ApiService::updateBaseUrl()
{
    const QString base = co_await _getApiBaseUrl();
    // Builds a new client with a fresh AuthInterceptor for the newly read base; the locale is not
    // read again.
    client() = buildClient(base);
}

QString ApiService::baseUrl() { return requireClient()->baseUrl(); }

QCoro::Task<void> ApiService::_initializeLocale()
{
    QString lang = QStringLiteral("lt");
    try {
        const auto stored = co_await AppStorage::read(QString::fromLatin1(storage_keys::userLanguage));
        // A stored value other than "lt" or "en" keeps "lt".
        if (stored && isLanguageSegment(*stored))
            lang = *stored;
    } catch (const std::exception &) {
        // Lithuanian when the store cannot be read.
    }
    currentLocale = lang;
}

QCoro::Task<QString> ApiService::_getApiBaseUrl()
{
    const QString production = productionBaseUrl();
    const QString staging = stagingBaseUrl();
    const QString envKey = QString::fromLatin1(storage_keys::selectedEnvironment);
    const QString urlKey = QString::fromLatin1(storage_keys::apiBaseUrl);
    std::optional<QString> chosen;
    try {
        const auto env = co_await AppStorage::read(envKey);
        // A stored environment name wins over the stored URL.
        if (env == QStringLiteral("staging"))
            co_return staging;
        if (env == QStringLiteral("production"))
            co_return production;
        const auto url = co_await AppStorage::read(urlKey);
        // The stored URL counts only when it equals one of the two known bases exactly; its
        // environment name is then written back so the next start reads the name.
        if (url && (*url == staging || *url == production))
            chosen = *url;
    } catch (const std::exception &) {
        logCaught(lcStorage, "the chosen environment could not be read");
        chosen.reset();
    }
    if (chosen) {
        try {
            co_await AppStorage::write(envKey, *chosen == staging ? QStringLiteral("staging") : QStringLiteral("production"));
        } catch (const std::exception &) {
            logCaught(lcStorage, "the environment could not be stored");
        }
        co_return *chosen;
    }
    // Missing or unrecognised: repair to production.
    try {
        // Both keys are repaired; each failed write is logged on its own, and production is used
        // anyway.
        co_await AppStorage::write(envKey, QStringLiteral("production"));
    } catch (const std::exception &) {
        logCaught(lcStorage, "the environment could not be stored");
    }
    try {
        co_await AppStorage::write(urlKey, production);
    } catch (const std::exception &) {
        logCaught(lcStorage, "the API base URL could not be stored");
    }
    co_return production;
}

QCoro::Task<ApiResponse> ApiService::get(QString path, qint64 maxResponseBytes)
{
    co_return co_await plainRequest("GET", std::move(path), std::nullopt, false, maxResponseBytes);
}

QCoro::Task<ApiResponse> ApiService::getInto(QString path, std::shared_ptr<BodyStream> sink, qint64 maxResponseBytes)
{
    // However this ends (a call before initialize included), the sink's reader is told.
    const auto ending = qScopeGuard([sink] { sink->fail(); });
    auto c = requireClient();
    HttpRequest request = makeRequest("GET", std::move(path), std::nullopt, maxResponseBytes);
    request.bodySink = sink;
    try {
        co_await c->send(std::move(request));
        // No data comes back in the result; the body went to the sink.
        co_return ApiResponse::ok(std::nullopt, QStringLiteral("Request successful"));
    } catch (const HttpClientError &e) {
        co_return ApiResponse::fail(ApiService::_getErrorMessage(e.failure()));
    }
}

QCoro::Task<ApiResponse> ApiService::post(QString path, Json body, std::function<void()> onSent)
{
    co_return co_await plainRequest("POST", std::move(path), std::move(body), true, 0, std::move(onSent));
}

QCoro::Task<ApiResponse> ApiService::checkHealth()
{
    // Taken before the base URL is read, so responseTime includes the storage reads; a monotonic
    // clock is not moved by changes of the wall clock.
    const std::int64_t started = Clock::instance().monotonicMs();
    return endpoint(api_call::Failure::fixed(QStringLiteral("Health check failed")), [started]() -> QCoro::Task<ApiResponse> {
        const QString base = co_await _getApiBaseUrl();
        HttpClient::Options o;
        o.timeouts = timeouts();
        // A separate client with no interceptors and no base URL, so the health request gets no
        // path rewrite or token and does not need initialize.
        auto probe = HttpClient::create(std::move(o));
        HttpRequest r;
        // The full URL is the chosen base plus "/health".
        r.path = base + QStringLiteral("/health");
        HttpResponse answer = co_await probe->send(std::move(r));
        Json data = Json::object();
        data["responseTime"] = Clock::instance().monotonicMs() - started;
        data["status"] = std::move(answer.data);
        co_return ApiResponse::ok(std::move(data), QStringLiteral("Health check successful"));
    });
}

QCoro::Task<ApiResponse> ApiService::login(UserCredentials credentials)
{
    // Only barcode credentials are sent; anything else fails without a request.
    if (credentials.barcode)
        co_return co_await loginWithBarcode(*credentials.barcode);
    co_return ApiResponse::fail(QStringLiteral("Invalid login credentials. Please use barcode or NFC."));
}

QCoro::Task<ApiResponse> ApiService::loginWithBarcode(QString barcode)
{
    return endpoint(unexpectedError(), [barcode]() -> QCoro::Task<ApiResponse> {
        auto c = requireClient();
        Json body = Json::object();
        body["barcode"] = barcode.toStdString();
        HttpResponse r = co_await c->send(makeRequest("POST", QStringLiteral("auth/login-barcode"), std::move(body)));
        // A non-200 answer the client did not throw for becomes "Login failed with status: N",
        // e.g. "Login failed with status: 204".
        if (r.status == 200)
            co_return ApiResponse::ok(dataOrBody(std::move(r.data)), QStringLiteral("Login successful"));
        co_return ApiResponse::fail(QStringLiteral("Login failed with status: %1").arg(r.status));
    });
}

QCoro::Task<ApiResponse> ApiService::logout()
{
    return endpoint(unexpectedError(), []() -> QCoro::Task<ApiResponse> {
        auto c = requireClient();
        HttpResponse r = co_await c->send(makeRequest("POST", QStringLiteral("auth/logout"), std::nullopt));
        if (r.status == 200)
            co_return ApiResponse::ok(std::nullopt, QStringLiteral("Logout successful"));
        co_return ApiResponse::fail(QStringLiteral("Logout failed with status: %1").arg(r.status));
    });
}

QCoro::Task<ApiResponse> ApiService::getShops(qint64 partnerId)
{
    const QString failed = QStringLiteral("Failed to fetch shops: ");
    return endpoint(
        api_call::Failure::withMessage(failed, QStringLiteral("unknown error")),
        [partnerId]() -> QCoro::Task<ApiResponse> {
            auto c = requireClient();
            HttpRequest req = makeRequest("GET", QStringLiteral("shops"), std::nullopt);
            // The partner id travels as a query item, e.g. 42 gives "?partner_id=42".
            req.query.addQueryItem(QStringLiteral("partner_id"), QString::number(partnerId));
            HttpResponse r = co_await c->send(std::move(req));
            if (r.status == 200)
                co_return ApiResponse::ok(std::move(r.data), QStringLiteral("Shops fetched successfully"));
            co_return ApiResponse::fail(QStringLiteral("Failed to fetch shops"));
        },
        [failed](const HttpFailure &f) { return ApiResponse::fail(failed + _getErrorMessage(f)); });
}

QCoro::Task<ApiResponse> ApiService::quickLogin(QString deviceId, QString pin, QString quickToken, qint64 staffId)
{
    return endpoint(
        unexpectedError(),
        [deviceId, pin, quickToken, staffId]() -> QCoro::Task<ApiResponse> {
            auto c = requireClient();
            Json body = Json::object();
            body["device_id"] = deviceId.toStdString();
            body["staff_id"] = staffId;
            body["quick_token"] = quickToken.toStdString();
            body["pin"] = pin.toStdString();
            HttpResponse r = co_await c->send(makeRequest("POST", QStringLiteral("auth/quick-login"), std::move(body)));
            // Any answer the client did not throw for counts as a successful login here.
            co_return ApiResponse::ok(dataOrBody(std::move(r.data)), QStringLiteral("Login successful"));
        },
        [](const HttpFailure &f) {
            if (f.unknown)
                return unknownOutcome(f);
            std::optional<QString> code;
            if (f.response && f.response->data.is_object()) {
                const Json &errors = jsonAt(f.response->data, "errors");
                // The machine-readable code comes from "errors.reason", while the shown text comes
                // from "message" through quickMessage.
                if (errors.is_object() && errors.contains("reason"))
                    code = jsonText(errors["reason"]);
            }
            return ApiResponse::fail(quickMessage(f), failureStatus(f), code);
        });
}

QCoro::Task<ApiResponse> ApiService::quickLoginEnroll(QString deviceId, std::optional<QString> pin)
{
    return endpoint(
        unexpectedError(),
        [deviceId, pin]() -> QCoro::Task<ApiResponse> {
            auto c = requireClient();
            Json body = Json::object();
            body["device_id"] = deviceId.toStdString();
            if (pin)
                body["pin"] = pin->toStdString();
            HttpResponse r = co_await c->send(makeRequest("POST", QStringLiteral("auth/quick-login/enroll"), std::move(body)));
            // The success carries the data but no message.
            ApiResponse ok;
            ok.success = true;
            ok.data = dataOrBody(std::move(r.data));
            co_return ok;
        },
        [](const HttpFailure &f) {
            if (f.unknown)
                return unknownOutcome(f);
            return ApiResponse::fail(quickMessage(f), failureStatus(f));
        });
}

QCoro::Task<void> ApiService::quickLoginForget(QString deviceId)
{
    // Every exception is swallowed, including the one from a call before initialize.
    try {
        auto c = requireClient();
        Json body = Json::object();
        body["device_id"] = deviceId.toStdString();
        co_await c->send(makeRequest("DELETE", QStringLiteral("auth/quick-login/device"), std::move(body)));
    } catch (...) {
        // Forgetting is best effort: the till drops its own record either way.
    }
}

QString ApiService::productionBaseUrl() { return environmentUrls().production; }
QString ApiService::stagingBaseUrl() { return environmentUrls().staging; }

void ApiService::setEnvironmentBaseUrls(QString production, QString staging)
{
    // Trailing slashes are removed so a stored URL compares exactly with these in _getApiBaseUrl.
    environmentUrls().production = url_rules::withoutTrailingSlash(std::move(production));
    environmentUrls().staging = url_rules::withoutTrailingSlash(std::move(staging));
}

void ApiService::setTimeoutsForTesting(HttpTimeouts t) { timeouts() = t; }

QString ApiService::rewritePathForTesting(QString path) { return rewritePath(path, currentLocale); }

void ApiService::resetForTesting()
{
    // Without a client, later calls fail as they do before initialize.
    client().reset();
    currentLocale = QStringLiteral("lt");
}

} // namespace mirevo
