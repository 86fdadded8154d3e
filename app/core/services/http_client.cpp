#include "http_client.h"

#include "core/services/body_stream.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"
#include "core/utils/url_rules.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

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

bool HttpRequest::goesOnce() const
{
    return method.compare("GET", Qt::CaseInsensitive) != 0;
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

// Answers from this size on are parsed away from the UI thread.
constexpr qint64 kParseOnWorkerBytes = 1024 * 1024;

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
// deadline moves on with every progress); receive from the end of the request until the
// answer is complete, a deadline fixed when the request has gone out, so an answer that
// trickles in cannot hold it open. A streamed answer's deadline moves on instead each time
// kStreamFloorBytes more have arrived. A total bound, when given, holds over all phases.
// Time is the app's Clock, so tests can run a 30 s time-out without waiting for it; one
// check is pending at a time however many chunks arrive.
class PhaseWatch : public QObject
{
public:
    enum class Phase { Connect, Send, Receive };

    PhaseWatch(QNetworkReply *reply, HttpTimeouts timeouts, const HttpRequest &request)
        : m_reply(reply), m_timeouts(timeouts), m_bodySize(request.body ? request.body->size() : 0),
          m_streamed(request.bodySink != nullptr), m_onSent(request.onSent)
    {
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
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            m_received = received;
            enter(Phase::Receive);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] { enter(Phase::Receive); });
        connect(reply, &QNetworkReply::finished, this, [this] { m_done = true; });
        if (request.totalTimeout.count() > 0)
            m_totalDeadline = Clock::instance().monotonicMs() + request.totalTimeout.count();
        enter(Phase::Connect);
    }

    std::optional<HttpFailureKind> timedOut() const { return m_timedOut; }
    Phase phase() const { return m_phase; }

    // While the app itself holds the answer back (its reader is behind), the answer not
    // arriving is no time-out; the wait starts afresh when the app reads again.
    void hold(bool held)
    {
        m_held = held;
        if (!held)
            enter(Phase::Receive, true);
    }

private:
    void enter(Phase phase, bool afresh = false)
    {
        if (m_timedOut || m_done || (m_reply && m_reply->isFinished()))
            return;
        if (phase == Phase::Receive && m_phase == Phase::Receive && !afresh
            && (!m_streamed || m_received - m_windowStart < kStreamFloorBytes))
            return;
        if (phase == Phase::Receive && m_phase != Phase::Receive)
            sent();
        m_phase = phase;
        m_windowStart = m_received;
        const auto limit = phase == Phase::Connect ? m_timeouts.connect : phase == Phase::Send ? m_timeouts.send : m_timeouts.receive;
        m_deadline = Clock::instance().monotonicMs() + limit.count();
        const std::int64_t due = nextDue();
        if (!m_checkAt || due < *m_checkAt)
            checkAt(due);
    }

    void sent()
    {
        if (!m_onSent)
            return;
        const auto onSent = std::exchange(m_onSent, nullptr);
        try {
            onSent();
        } catch (...) {
            // Inside a signal of the network stack: nothing may leave from here.
            logCaught(lcApi, "what was to follow a request's going out failed");
        }
    }

    std::int64_t nextDue() const { return m_totalDeadline ? std::min(m_deadline, *m_totalDeadline) : m_deadline; }

    void checkAt(std::int64_t at)
    {
        m_checkAt = at;
        Clock::instance().callAfter(at - Clock::instance().monotonicMs(), this, [this, at] { check(at); });
    }

    void check(std::int64_t scheduledFor)
    {
        if (m_checkAt != scheduledFor)
            return; // an earlier deadline took over
        m_checkAt.reset();
        if (m_timedOut || m_done || m_held)
            return;
        const std::int64_t now = Clock::instance().monotonicMs();
        if (now < nextDue()) {
            checkAt(nextDue());
            return;
        }
        m_timedOut = m_phase == Phase::Connect ? HttpFailureKind::ConnectionTimeout
                   : m_phase == Phase::Send    ? HttpFailureKind::SendTimeout
                                               : HttpFailureKind::ReceiveTimeout;
        if (m_reply)
            m_reply->abort();
    }

    QPointer<QNetworkReply> m_reply;
    HttpTimeouts m_timeouts;
    qint64 m_bodySize = 0;
    qint64 m_uploaded = 0;
    qint64 m_received = 0;
    qint64 m_windowStart = 0; // bytes received when the streamed answer's window began
    bool m_streamed = false;
    std::function<void()> m_onSent;
    Phase m_phase = Phase::Connect;
    std::int64_t m_deadline = 0;
    std::optional<std::int64_t> m_totalDeadline;
    std::optional<std::int64_t> m_checkAt;
    bool m_done = false;
    bool m_held = false;
    std::optional<HttpFailureKind> m_timedOut;
};

// Hands the body of a successful answer to the request's sink as it arrives. While the
// sink is full nothing is read from the reply, whose small read buffer then holds the
// sender back; the reading resumes when the sink's reader has made room. An answer with
// another status is left to be read whole. The sink ends with the request; the app
// quitting ends it at once, so its reader never waits for bytes nobody will read.
class SinkPump : public QObject
{
public:
    SinkPump(QNetworkReply *reply, std::shared_ptr<BodyStream> sink, PhaseWatch &watch)
        : m_reply(reply), m_sink(std::move(sink)), m_watch(watch)
    {
        reply->setReadBufferSize(kReadBuffer);
        m_sink->watch(this, [this] { resume(); }, [this] { abort(); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { pump(false); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { pump(false); });
        if (auto *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] {
                m_sink->fail(); // at once: no event loop may run after this
                abort();
            });
    }
    ~SinkPump() override
    {
        m_sink->unwatch();
        m_sink->fail(); // nothing when it ended already
    }

    // The reply finished: what it still holds goes to the sink (at most its read buffer),
    // then the end, whole when the answer arrived whole.
    void end(bool whole)
    {
        if (whole)
            pump(true);
        if (whole && m_streaming)
            m_sink->finish();
        else
            m_sink->fail();
    }

private:
    // Qt's network thread keeps several times this much on its way to the reply, so it
    // stays small: what the sink has no room for waits in the kernel's socket buffer.
    static constexpr qint64 kReadBuffer = 128 * 1024;
    static constexpr qint64 kPiece = 64 * 1024;

    void pump(bool all)
    {
        if (!m_reply)
            return;
        if (!m_streaming) {
            const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                return;
            if (status.toInt() < 200 || status.toInt() >= 300) {
                // Read whole like any failed answer (its size limit still applies); a
                // redirect's own body is not the answer.
                if (status.toInt() >= 400)
                    m_reply->setReadBufferSize(0);
                return;
            }
            m_streaming = true;
            m_sink->accept();
        }
        while ((all || !m_paused) && m_reply->bytesAvailable() > 0) {
            if (!m_sink->push(m_reply->read(kPiece)) && !m_paused) {
                m_paused = true;
                m_watch.hold(true);
            }
        }
    }

    void resume()
    {
        m_paused = false;
        m_watch.hold(false);
        pump(false);
    }

    void abort()
    {
        // Posted: the abort ends the request at once, and this pump with it, which must not
        // happen inside one of its own calls.
        if (m_reply)
            QMetaObject::invokeMethod(
                m_reply.data(),
                [reply = m_reply] {
                    if (reply && !reply->isFinished())
                        reply->abort();
                },
                Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<BodyStream> m_sink;
    PhaseWatch &m_watch;
    bool m_streaming = false;
    bool m_paused = false;
};

// The body of a request that goes once. Qt's HTTP stack sends a request again by itself when
// its connection drops before the answer, but only when it can rewind the body: this one
// refuses to rewind, so the second sending fails instead of reaching the backend.
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos; }
    bool atEnd() const override { return m_pos >= m_data.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_pos);
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        std::memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// Failures of a request that goes once which prove it never left the till: the connection was
// never made (refused, no such host, no network, the connect time-out, the TLS handshake).
bool neverLeft(QNetworkReply::NetworkError error, PhaseWatch::Phase phase)
{
    if (phase != PhaseWatch::Phase::Connect)
        return false;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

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

void HttpClient::DeleteLater::operator()(QNetworkAccessManager *nam) const { nam->deleteLater(); }

HttpClient::HttpClient(Options options) : m_options(std::move(options)), m_nam(new QNetworkAccessManager)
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

    // A request that goes once gets a network manager of its own, so it never goes out on a
    // kept-alive connection that the server may already have closed (which Qt would meet
    // only after writing, and answer by sending again). Deleted later: the reply's
    // finished signal is still being delivered when this coroutine ends.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> ownNam(
        nullptr, [](QNetworkAccessManager *n) { n->deleteLater(); });
    const QByteArray method = request.method.toUpper();
    const bool once = request.goesOnce();
    QNetworkReply *reply = nullptr;
    if (once) {
        ownNam.reset(new QNetworkAccessManager);
        const QByteArray body = request.body.value_or(QByteArray());
        // HTTP/1.1 only, where a dropped connection's second sending is the one refused by
        // the body; a redirect would be a second sending too.
        nr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        nr.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        nr.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto *device = new OneShotBody(body);
        reply = ownNam->sendCustomRequest(nr, method, device);
        device->setParent(reply);
    } else if (!request.body) {
        // Over HTTP/1.1 a full read buffer holds the sender back; a streamed answer relies on it.
        if (request.bodySink)
            nr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        reply = m_nam->get(nr);
    } else {
        reply = m_nam->sendCustomRequest(nr, method, *request.body);
    }

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    PhaseWatch watch(reply, m_options.timeouts, request);
    bool tooLarge = false;
    limitReplySize(reply, request.maxResponseBytes > 0 ? request.maxResponseBytes : m_options.maxResponseBytes, &tooLarge);
    std::optional<SinkPump> pump;
    if (request.bodySink)
        pump.emplace(reply, request.bodySink, watch);
    if (!reply->isFinished())
        co_await reply;
    if (pump)
        pump->end(reply->error() == QNetworkReply::NoError && !watch.timedOut() && !tooLarge);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();

    HttpFailure failure;
    failure.detail = reply->errorString();
    bool socketCause = false;
    const HttpFailureKind transportKind = kindOf(error, socketCause);
    // The failure of a request that went out and may have reached the backend: its kind
    // still says what happened; `unknown` says that the backend may have done it.
    const auto unknown = [&failure, error](UnknownCause cause, HttpFailureKind kind, std::optional<HttpResponse> response = std::nullopt) {
        static const char *const why[] = {"connection lost", "timed out", "gateway failure", "unreadable answer"};
        qCWarning(lcApi, "a request went out without a readable answer: %s (network error %d)", why[int(cause)], int(error));
        failure.kind = kind;
        failure.unknown = cause;
        failure.response = std::move(response);
        return HttpClientError(std::move(failure));
    };
    if (auto timeout = watch.timedOut()) {
        if (once && *timeout != HttpFailureKind::ConnectionTimeout)
            throw unknown(UnknownCause::timedOut, *timeout);
        failure.kind = *timeout;
        throw HttpClientError(std::move(failure));
    }
    if (tooLarge) {
        if (once)
            throw unknown(UnknownCause::unreadable, HttpFailureKind::TooLarge);
        failure.kind = HttpFailureKind::TooLarge;
        throw HttpClientError(std::move(failure));
    }
    if (statusAttr.isValid()) {
        HttpResponse response;
        response.status = statusAttr.toInt();
        response.raw = reply->readAll();
        response.url = reply->url();
        const bool ok = response.status >= 200 && response.status < 300;
        if (once && ok && error != QNetworkReply::NoError)
            throw unknown(UnknownCause::connectionLost, HttpFailureKind::ConnectionError);
        std::optional<Json> decoded;
        if (request.bodySink && ok && error == QNetworkReply::NoError)
            co_return response;
        if (response.raw.size() >= kParseOnWorkerBytes) {
            // A large answer (a catalogue) is parsed on a worker thread: the till keeps
            // answering keys and drawing while it is read.
            const QByteArray raw = response.raw;
            QFuture<std::optional<Json>> parsing = QtConcurrent::run([raw] { return decodeBody(raw); });
            decoded = co_await parsing;
        } else {
            decoded = decodeBody(response.raw);
        }
        // A gateway that lost its way to the backend cannot say what the backend did; its
        // status and body still go to the caller.
        if (once && (response.status == 502 || response.status == 504)) {
            response.data = decoded.value_or(Json());
            throw unknown(UnknownCause::gateway, HttpFailureKind::BadResponse, std::move(response));
        }
        if (once && ok && (!decoded || (decoded->is_string() && !response.raw.isEmpty()))) {
            response.data = Json(QString::fromUtf8(response.raw.left(4096)).toStdString());
            throw unknown(UnknownCause::unreadable, HttpFailureKind::Unreadable, std::move(response));
        }
        if (!decoded) {
            failure.kind = HttpFailureKind::Unreadable;
            throw HttpClientError(std::move(failure));
        }
        response.data = std::move(*decoded);
        if (ok && error == QNetworkReply::NoError)
            co_return response;
        if (ok) {
            // The answer started but the transfer broke off.
            failure.kind = transportKind;
            failure.socketCause = socketCause;
            throw HttpClientError(std::move(failure));
        }
        failure.kind = HttpFailureKind::BadResponse;
        failure.response = std::move(response);
        throw HttpClientError(std::move(failure));
    }
    failure.socketCause = socketCause;
    // Whatever the stack reports once its refused second sending fails, the connection was
    // lost after the request went out.
    if (once && !neverLeft(error, watch.phase()))
        throw unknown(UnknownCause::connectionLost, HttpFailureKind::ConnectionError);
    failure.kind = transportKind;
    throw HttpClientError(std::move(failure));
}

} // namespace mirevo
