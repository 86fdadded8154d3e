#pragma once
// The one gateway to the programme's backend. Static operations around one HTTP client
// with four interceptors in order: path rewrite, bearer token (with the 401/403 rules),
// the fixed "Accept-Language: lt" header, and a pass-through.
// Transport and HTTP failures never throw: they come back as ApiResponse with an English
// message. Other errors (a request before initialize, a storage failure while reading the
// token) propagate to the caller.
#include "core/models/api_response.h"
#include "core/services/http_client.h"
#include "core/models/user_credentials.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mirevo {

class ApiService
{
public:
    // Language segment placed before "partner-staff": "lt" or "en".
    static QString currentLocale;

    static QCoro::Task<void> initialize();
    // Re-reads the environment's base URL and replaces the client (language not re-read).
    static QCoro::Task<void> updateBaseUrl();
    static QString baseUrl();

    // maxResponseBytes: the largest answer accepted (0: the client's general limit).
    static QCoro::Task<ApiResponse> get(QString path, qint64 maxResponseBytes = 0);
    // GET whose successful answer's body goes to `sink` as it arrives (the catalogue's
    // product list is parsed while it is written, never held whole); the result then has
    // no data. A failure is reported as get reports it. The sink ends when this call does.
    static QCoro::Task<ApiResponse> getInto(QString path, std::shared_ptr<BodyStream> sink, qint64 maxResponseBytes = 0);
    // Every POST of the app, reads sent as POST included, goes out at most once: the
    // network stack never sends it again by itself. When it went out and no readable
    // answer came back (the connection ended, a time-out, a 502 or 504, a 2xx that cannot
    // be read) the result carries its cause (unknownCause), with the client's text for what
    // happened and a gateway's status and body: the backend may have done it. A caller that
    // changed nothing treats that as any failure; a caller that changes money or records
    // says what it means and never resends it blindly. `onSent` runs once the request has
    // gone out whole, before its answer.
    static QCoro::Task<ApiResponse> post(QString path, Json body = Json::object(), std::function<void()> onSent = {});

    // The whole catalogue arrives in one answer: room for a million products of about
    // a kilobyte each. The catalogue's other calls carry smaller limits of their own
    // (ProductService).
    static constexpr qint64 kCatalogueMaxResponseBytes = 1024LL * 1024 * 1024;

    // Path segments built from outside input must be percent-encoded by the caller
    // (QUrl::toPercentEncoding); a "?" in the path starts the query.

    static QCoro::Task<ApiResponse> checkHealth();
    static QCoro::Task<ApiResponse> login(UserCredentials credentials);
    static QCoro::Task<ApiResponse> loginWithBarcode(QString barcode);
    static QCoro::Task<ApiResponse> logout();
    static QCoro::Task<ApiResponse> getShops(qint64 partnerId);
    static QCoro::Task<ApiResponse> quickLogin(QString deviceId, QString pin, QString quickToken, qint64 staffId);
    static QCoro::Task<ApiResponse> quickLoginEnroll(QString deviceId, std::optional<QString> pin);
    static QCoro::Task<void> quickLoginForget(QString deviceId);

    // The two environments' base URLs (build settings); tests point them at a fake.
    static QString productionBaseUrl();
    static QString stagingBaseUrl();
    static void setEnvironmentBaseUrls(QString production, QString staging);

    // The English text of a failure of the HTTP client.
    static QString _getErrorMessage(const HttpFailure &failure);

    // Test hooks: shorter time-outs for clients built from now on; the path a request
    // would take after the rewrite; forgetting the client (as before initialize).
    static void setTimeoutsForTesting(HttpTimeouts timeouts);
    static QString rewritePathForTesting(QString path);
    static void resetForTesting();

private:
    static QCoro::Task<void> _initializeLocale();
    static QCoro::Task<QString> _getApiBaseUrl();
};

} // namespace mirevo
