#pragma once
// A small HTTP client over QNetworkAccessManager with an ordered interceptor chain and
// connect / send / receive time-outs. ApiService builds its clients from it; the health
// probe uses a bare one (no base URL, no interceptors).
#include "core/models/api_response.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace mirevo {

class BodyStream;

// Requests that carry no language of their own ask for none in particular.
void askForNoLanguage(QNetworkRequest &request);

struct HttpRequest
{
    QByteArray method = "GET";
    // Relative to the client's base URL, or an absolute "http(s)://" URL.
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // Largest answer body accepted; 0 takes the client's limit.
    qint64 maxResponseBytes = 0;
    // With a sink, the body of a successful (2xx) answer is handed to it piece by piece as
    // it arrives instead of collected (`raw` stays empty, `data` null), and the reading
    // pauses while the sink is full; any other answer is read and decoded whole as always.
    // The sink is ended with the request, whole or broken. GET only.
    std::shared_ptr<BodyStream> bodySink;

    // Every request but a GET goes out at most once, over a connection of its own that
    // cannot send it again by itself; a failure after it went out carries
    // HttpFailure::unknown. A GET may be resent by the network stack.
    //
    // Time bounds, one rule for every request: the connect and send time-outs bound their
    // phases, and the answer must be complete within the receive time-out counted from the
    // moment the request went out, however its bytes trickle in. The one exception is an
    // answer streamed to a sink (the catalogue, whose pull may take long on a slow link): it
    // goes on while it keeps a useful rate, at least kStreamFloorBytes within every receive
    // time-out (the wait pauses while the sink's reader holds it back). `totalTimeout`, when
    // set, bounds the whole request from its start as well.
    std::chrono::milliseconds totalTimeout{0};
    // Called once, when the request has gone out whole (before its answer).
    std::function<void()> onSent;
    bool goesOnce() const;

    QByteArray header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
};

struct HttpResponse
{
    int status = 0;
    // Decoded body: JSON when it parses, else the text; null when empty.
    Json data;
    QByteArray raw;
    QUrl url;
};

enum class HttpFailureKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse, // an answer with a status outside 200..299
    Cancelled,
    ConnectionError,
    TooLarge,   // the answer went past the request's size limit and was cut off
    Unreadable, // the answer's JSON nests deeper than any real answer does
    Other,
};

struct HttpFailure
{
    HttpFailureKind kind = HttpFailureKind::Other;
    // Set for Other when the cause was a socket failure (refused, unreachable, no host).
    bool socketCause = false;
    // Present for BadResponse, and for a request that went once and got a 502, a 504 or
    // an unreadable 2xx answer.
    std::optional<HttpResponse> response;
    QString detail; // transport's own text, for diagnostics only
    // A request that goes once went out and got no readable answer: the backend may have
    // done what it asked. The kind still says what happened (a time-out, a 502, ...).
    std::optional<UnknownCause> unknown;
};

// Thrown by HttpClient::send for transport and HTTP failures only; anything else that
// goes wrong (storage, programming errors) travels as its own exception type.
class HttpClientError : public std::runtime_error
{
public:
    explicit HttpClientError(HttpFailure failure);
    const HttpFailure &failure() const { return m_failure; }

private:
    HttpFailure m_failure;
};

class HttpInterceptor
{
public:
    virtual ~HttpInterceptor() = default;
    virtual QCoro::Task<void> onRequest(HttpRequest &request);
    virtual QCoro::Task<void> onResponse(const HttpRequest &request, HttpResponse &response);
    virtual QCoro::Task<void> onError(const HttpRequest &request, HttpFailure &failure);
};

// A streamed answer slower than this per receive time-out (about 2 KiB a second over 30 s)
// is no use to anyone: it is cut as if it had stopped.
inline constexpr qint64 kStreamFloorBytes = 64 * 1024;

// Well above any real answer of the backend; the catalogue's one-piece answers carry
// their own, larger limit.
inline constexpr qint64 kDefaultMaxResponseBytes = 32LL * 1024 * 1024;

// Aborts the reply once its body is known to exceed maxBytes (by its announced length
// or by what arrived) and sets *exceeded. The connections end with the reply.
void limitReplySize(QNetworkReply *reply, qint64 maxBytes, bool *exceeded);

struct HttpTimeouts
{
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{30000};
};

class HttpClient : public std::enable_shared_from_this<HttpClient>
{
public:
    struct Options
    {
        QString baseUrl; // empty: every path must be absolute
        QList<QPair<QByteArray, QByteArray>> defaultHeaders;
        HttpTimeouts timeouts;
        qint64 maxResponseBytes = kDefaultMaxResponseBytes;
        std::vector<std::shared_ptr<HttpInterceptor>> interceptors;
    };

    static std::shared_ptr<HttpClient> create(Options options);
    ~HttpClient();

    const QString &baseUrl() const { return m_options.baseUrl; }
    const HttpTimeouts &timeouts() const { return m_options.timeouts; }

    // Runs the request interceptors in order, sends, and runs the answer or failure
    // interceptors in order. 2xx gives the response; everything else throws
    // HttpClientError (after the failure interceptors ran).
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // The URL a request goes to: absolute paths as given, others under the base URL; a
    // "?query" inside the path becomes query items.
    QUrl resolve(const HttpRequest &request) const;

private:
    explicit HttpClient(Options options);
    QCoro::Task<HttpResponse> transfer(HttpRequest request);

    // Deleted later: a request cut by its time bound ends inside the reply's abort, and an
    // owner that lets go of this client there would delete the manager, and with it the
    // reply, while the reply is still aborting.
    struct DeleteLater
    {
        void operator()(QNetworkAccessManager *nam) const;
    };

    Options m_options;
    std::unique_ptr<QNetworkAccessManager, DeleteLater> m_nam;
};

} // namespace mirevo
