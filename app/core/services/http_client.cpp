#include "http_client.h"

#include "core/utils/url_rules.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace mirevo {

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray &name)
{
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

HttpClientError::HttpClientError(HttpFailure failure)
    : std::runtime_error(failure.detail.isEmpty() ? std::string("HTTP failure") : failure.detail.toStdString()),
      m_failure(std::move(failure))
{
}

QCoro::Task<void> HttpInterceptor::onRequest(HttpRequest &) { co_return; }
QCoro::Task<void> HttpInterceptor::onResponse(const HttpRequest &, HttpResponse &) { co_return; }
QCoro::Task<void> HttpInterceptor::onError(const HttpRequest &, HttpFailure &) { co_return; }

namespace {

// JSON when the body parses, else its text. A body nested too deeply to be handled
// safely is no answer at all.
std::optional<Json> decodeBody(const QByteArray &raw)
{
    if (raw.isEmpty())
        return Json();
    JsonParseError error = JsonParseError::none;
    if (auto parsed = parseJson(raw, &error))
        return std::move(*parsed);
    if (error == JsonParseError::tooDeep)
        return std::nullopt;
    return Json(QString::fromUtf8(raw).toStdString());
}

// Watches one reply through its phases and aborts it when a phase takes too long.
// Connect lasts until the request starts going out; send while the body uploads (the
// timer restarts on every progress); receive from the end of the request until the
// answer is complete, restarting on every chunk that arrives.
class PhaseWatch : public QObject
{
public:
    enum class Phase { Connect, Send, Receive };

    PhaseWatch(QNetworkReply *reply, HttpTimeouts timeouts, qint64 bodySize)
        : m_reply(reply), m_timeouts(timeouts), m_bodySize(bodySize)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &PhaseWatch::expired);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent <= 0 || m_phase == Phase::Receive)
                return;
            m_uploaded = sent;
            enter(sent >= m_bodySize ? Phase::Receive : Phase::Send);
        });
        // Emitted once the request head is out; a body may still be uploading.
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            if (m_phase != Phase::Receive)
                enter(m_uploaded < m_bodySize ? Phase::Send : Phase::Receive);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { enter(Phase::Receive); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { enter(Phase::Receive); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { enter(Phase::Receive); });
        connect(reply, &QNetworkReply::finished, this, [this] { m_timer.stop(); });
        enter(Phase::Connect);
    }

    std::optional<HttpFailureKind> timedOut() const { return m_timedOut; }

private:
    void enter(Phase phase)
    {
        if (m_timedOut || (m_reply && m_reply->isFinished()))
            return;
        m_phase = phase;
        const auto ms = phase == Phase::Connect ? m_timeouts.connect : phase == Phase::Send ? m_timeouts.send : m_timeouts.receive;
        m_timer.start(ms);
    }

    void expired()
    {
        m_timedOut = m_phase == Phase::Connect ? HttpFailureKind::ConnectionTimeout
                   : m_phase == Phase::Send    ? HttpFailureKind::SendTimeout
                                               : HttpFailureKind::ReceiveTimeout;
        if (m_reply)
            m_reply->abort();
    }

    QPointer<QNetworkReply> m_reply;
    HttpTimeouts m_timeouts;
    QTimer m_timer;
    qint64 m_bodySize = 0;
    qint64 m_uploaded = 0;
    Phase m_phase = Phase::Connect;
    std::optional<HttpFailureKind> m_timedOut;
};

HttpFailureKind kindOf(QNetworkReply::NetworkError error, bool &socketCause)
{
    socketCause = false;
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return HttpFailureKind::Cancelled;
    case QNetworkReply::TimeoutError:
        return HttpFailureKind::ReceiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailureKind::BadCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        socketCause = true;
        return HttpFailureKind::Other;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return HttpFailureKind::ConnectionError;
    default:
        return HttpFailureKind::Other;
    }
}

} // namespace

void limitReplySize(QNetworkReply *reply, qint64 maxBytes, bool *exceeded)
{
    if (maxBytes <= 0)
        return;
    const auto check = [reply, maxBytes, exceeded](qint64 received) {
        // A finished reply may outlive the one who asked; nothing is read through it then.
        if (reply->isFinished() || *exceeded)
            return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (received > maxBytes || (announced.isValid() && announced.toLongLong() > maxBytes)) {
            *exceeded = true;
            // Not from inside the reply's own signal: abort re-enters the reply.
            QTimer::singleShot(0, reply, [reply] { reply->abort(); });
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [check] { check(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [check](qint64 received, qint64) { check(received); });
}

std::shared_ptr<HttpClient> HttpClient::create(Options options)
{
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
}

HttpClient::HttpClient(Options options) : m_options(std::move(options)), m_nam(std::make_unique<QNetworkAccessManager>())
{
    m_options.baseUrl = url_rules::withoutTrailingSlash(m_options.baseUrl);
}

HttpClient::~HttpClient() = default;

QUrl HttpClient::resolve(const HttpRequest &request) const
{
    QString path = request.path;
    QString inlineQuery;
    if (!url_rules::isAbsolute(path)) {
        const qsizetype q = path.indexOf(u'?');
        if (q >= 0) {
            inlineQuery = path.mid(q + 1);
            path.truncate(q);
        }
    }
    QUrl url;
    if (url_rules::isAbsolute(path)) {
        url = QUrl(path, QUrl::TolerantMode);
    } else {
        url = QUrl(m_options.baseUrl, QUrl::TolerantMode);
        if (!path.isEmpty() && !path.startsWith(u'/'))
            path.prepend(u'/');
        url.setPath(url.path() + path, QUrl::TolerantMode);
    }
    QUrlQuery query(url);
    if (!inlineQuery.isEmpty()) {
        const QUrlQuery extra(inlineQuery);
        for (const auto &item : extra.queryItems(QUrl::FullyEncoded))
            query.addQueryItem(item.first, item.second);
    }
    for (const auto &item : request.query.queryItems(QUrl::FullyEncoded))
        query.addQueryItem(item.first, item.second);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Keeps the client (and its network manager) alive until this request completes,
    // even when the service has replaced it meanwhile.
    auto self = shared_from_this();
    for (const auto &h : m_options.defaultHeaders)
        if (request.header(h.first).isEmpty())
            request.setHeader(h.first, h.second);
    for (const auto &interceptor : m_options.interceptors)
        co_await interceptor->onRequest(request);

    std::optional<HttpFailure> failure;
    try {
        HttpResponse response = co_await transfer(request);
        for (const auto &interceptor : m_options.interceptors)
            co_await interceptor->onResponse(request, response);
        co_return response;
    } catch (const HttpClientError &e) {
        failure = e.failure();
    }
    for (const auto &interceptor : m_options.interceptors)
        co_await interceptor->onError(request, *failure);
    throw HttpClientError(std::move(*failure));
}

void askForNoLanguage(QNetworkRequest &request)
{
    // Qt's HTTP stack adds the system locale ("en,*" and the like) to any request that names
    // no language, and cannot be told to leave the header out: "*" asks for none in particular.
    if (request.rawHeader("Accept-Language").isEmpty())
        request.setRawHeader("Accept-Language", "*");
}

QCoro::Task<HttpResponse> HttpClient::transfer(HttpRequest request)
{
    auto self = shared_from_this();
    QNetworkRequest nr(resolve(request));
    for (const auto &h : request.headers)
        nr.setRawHeader(h.first, h.second);
    askForNoLanguage(nr);
    // A redirect keeps the request's headers: one that carries a token may only be
    // followed within the same scheme, host and port.
    if (!request.header("Authorization").isEmpty())
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply *reply = nullptr;
    const QByteArray method = request.method.toUpper();
    if (method == "GET" && !request.body)
        reply = m_nam->get(nr);
    else if (method == "POST")
        reply = m_nam->post(nr, request.body.value_or(QByteArray()));
    else if (method == "PUT")
        reply = m_nam->put(nr, request.body.value_or(QByteArray()));
    else if (method == "DELETE" && !request.body)
        reply = m_nam->deleteResource(nr);
    else
        reply = m_nam->sendCustomRequest(nr, method, request.body.value_or(QByteArray()));

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    PhaseWatch watch(reply, m_options.timeouts, request.body ? request.body->size() : 0);
    bool tooLarge = false;
    limitReplySize(reply, request.maxResponseBytes > 0 ? request.maxResponseBytes : m_options.maxResponseBytes, &tooLarge);
    if (!reply->isFinished())
        co_await reply;

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();

    HttpFailure failure;
    failure.detail = reply->errorString();
    if (auto timeout = watch.timedOut()) {
        failure.kind = *timeout;
        throw HttpClientError(std::move(failure));
    }
    if (tooLarge) {
        failure.kind = HttpFailureKind::TooLarge;
        throw HttpClientError(std::move(failure));
    }
    if (statusAttr.isValid()) {
        HttpResponse response;
        response.status = statusAttr.toInt();
        response.raw = reply->readAll();
        response.url = reply->url();
        if (!request.decodeSuccess && response.status >= 200 && response.status < 300 && error == QNetworkReply::NoError)
            co_return response;
        auto decoded = decodeBody(response.raw);
        if (!decoded) {
            failure.kind = HttpFailureKind::Unreadable;
            throw HttpClientError(std::move(failure));
        }
        response.data = std::move(*decoded);
        if (response.status >= 200 && response.status < 300 && error == QNetworkReply::NoError)
            co_return response;
        if (response.status >= 200 && response.status < 300) {
            // The answer started but the transfer broke off.
            bool socketCause = false;
            failure.kind = kindOf(error, socketCause);
            failure.socketCause = socketCause;
            throw HttpClientError(std::move(failure));
        }
        failure.kind = HttpFailureKind::BadResponse;
        failure.response = std::move(response);
        throw HttpClientError(std::move(failure));
    }
    bool socketCause = false;
    failure.kind = kindOf(error, socketCause);
    failure.socketCause = socketCause;
    throw HttpClientError(std::move(failure));
}

} // namespace mirevo
