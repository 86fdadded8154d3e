/*
 * Serves HTTP on loopback for tests and the development backend. handleRequest records each
 * request, applies any matching hold, routes the request newest-first through the handlers or the
 * fallback, and answers according to the reply's mode. Stalled, held and trickling sockets are
 * kept in lists guarded by QPointer; a held answer moves only when releaseHeld is called, a
 * trickling one only when trickle is called, and the destructor aborts whatever is still open.
 * respond builds the HTTP/1.1 head by hand with "Connection: close", and sendBody feeds a large
 * body to the socket as it drains.
 */
#include "fake_backend.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace mirevo::test {

// When a header appears more than once, the first one wins.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A body that does not parse as JSON gives a null Json, not an error.
Json RecordedRequest::json() const { return parseJson(body).value_or(Json()); }

FakeReply FakeReply::json(int status, const Json &body)
{
    FakeReply r;
    r.status = status;
    r.body = toBytes(body);
    return r;
}

FakeReply FakeReply::text(int status, QByteArray body, QByteArray contentType)
{
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeReply FakeReply::drop()
{
    FakeReply r;
    r.mode = Mode::Drop;
    return r;
}

FakeReply FakeReply::stall()
{
    FakeReply r;
    r.mode = Mode::Stall;
    return r;
}

FakeReply FakeReply::trickle(FakeReply reply, qint64 pieceBytes)
{
    reply.mode = Mode::Trickle;
    // A piece of 0 or less becomes 1, so every trickle() call still moves the answer forward.
    reply.pieceBytes = std::max<qint64>(1, pieceBytes);
    return reply;
}

FakeReply FakeReply::cut(FakeReply reply, qint64 bodyBytes)
{
    reply.mode = Mode::Cut;
    reply.cutAfter = bodyBytes;
    return reply;
}

namespace {
// A function-local static is built on first use, so registrations made by static initializers in
// other files find the list ready whatever order those files initialize in.
std::vector<std::pair<const char *, FakeBackend::RouteSet>> &routeSets()
{
    static std::vector<std::pair<const char *, FakeBackend::RouteSet>> sets;
    return sets;
}
} // namespace

int FakeBackend::registerRouteSet(const char *name, RouteSet set)
{
    routeSets().emplace_back(name, set);
    // The returned count only gives the static int in MIREVO_FAKE_ROUTES something to hold; it is
    // never zero.
    return int(routeSets().size());
}

void FakeBackend::installContractRoutes()
{
    // Sets are installed in registration order, and newer routes win, so a later set overrides an
    // earlier one on the same method and pattern.
    for (const auto &[name, set] : routeSets())
        set(*this);
}

FakeBackend::FakeBackend(QObject *parent) : QAbstractHttpServer(parent)
{
    m_fallback = [](const RecordedRequest &) { return FakeReply::json(404, Json{{"message", "Not found"}}); };
}

FakeBackend::~FakeBackend()
{
    // Aborting the sockets still waiting keeps clients from waiting on a server that no longer
    // exists.
    for (const auto &s : std::as_const(m_stalled))
        if (s)
            s->abort();
    for (const auto &held : std::as_const(m_held))
        if (held.socket)
            held.socket->abort();
    for (const auto &t : std::as_const(m_trickling))
        if (t.socket)
            t.socket->abort();
}

quint16 FakeBackend::start(quint16 port)
{
    m_port = listen(QHostAddress::LocalHost, port);
    return m_port;
}

QString FakeBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FakeBackend::on(const QByteArray &method, const QString &pathPattern, FakeHandler handler)
{
    m_routes.push_back({method.toUpper(), pathPattern, std::move(handler)});
}

void FakeBackend::onJson(const QByteArray &method, const QString &pathPattern, int status, const Json &body)
{
    on(method, pathPattern, [status, body](const RecordedRequest &) { return FakeReply::json(status, body); });
}

void FakeBackend::removeRoutes(const QByteArray &method, const QString &pathPattern)
{
    // This removes only routes with exactly the same pattern string, not every route the pattern
    // would match; the method is upper-cased as on() stores it.
    std::erase_if(m_routes, [&](const Route &r) { return r.method == method.toUpper() && r.pattern == pathPattern; });
}

void FakeBackend::setFallback(FakeHandler handler) { m_fallback = std::move(handler); }

bool FakeBackend::pathMatches(const QString &pattern, const QString &path)
{
    const QStringList p = pattern.split(u'/', Qt::SkipEmptyParts);
    const QStringList s = path.split(u'/', Qt::SkipEmptyParts);
    for (int i = 0; i < p.size(); ++i) {
        if (p[i] == u"**")
            return true;
        if (i >= s.size())
            return false;
        if (p[i] != u"*" && p[i] != s[i])
            return false;
    }
    return p.size() == s.size();
}

std::vector<RecordedRequest> FakeBackend::requestsTo(const QByteArray &method, const QString &path) const
{
    std::vector<RecordedRequest> out;
    for (const auto &r : m_requests)
        if (r.method == method.toUpper() && pathMatches(path, r.path))
            out.push_back(r);
    return out;
}

int FakeBackend::countOf(const QByteArray &method, const QString &path) const
{
    return int(requestsTo(method, path).size());
}

// Any other method is recorded as "OTHER", and only a route registered under that name can match
// it.
static QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

// The request is recorded first, so held, stalled and dropped requests still show in requests()
// and countOf(). The function always returns true, so every request is handled here.
bool FakeBackend::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest rec;
    rec.method = methodName(request.method());
    rec.path = request.url().path();
    rec.query = request.query();
    rec.headers = request.headers();
    rec.body = request.body();
    m_requests.push_back(rec);
    emit requestReceived(int(m_requests.size()) - 1);

    // holdUnhandled holds are checked before routing, so the handler runs only on release and sees
    // the data as it is then. The first matching hold with count left takes the request; a spent
    // hold stays in the list with count 0.
    for (Hold &h : m_holds) {
        if (h.handleOnRelease && h.count > 0 && h.method == rec.method && pathMatches(h.pattern, rec.path)) {
            --h.count;
            m_held.append({QPointer<QTcpSocket>(socket), FakeReply(), rec});
            return true;
        }
    }
    const FakeReply reply = route(rec);

    // A stall is checked before ordinary holds, so a stalled request does not use up a hold's
    // count.
    if (reply.mode == FakeReply::Mode::Stall) {
        m_stalled << socket;
        return true;
    }
    // Ordinary holds match after routing, so the handler has already changed the state and only
    // the answer waits.
    for (Hold &h : m_holds) {
        if (!h.handleOnRelease && h.count > 0 && h.method == rec.method && pathMatches(h.pattern, rec.path)) {
            --h.count;
            m_held.append({QPointer<QTcpSocket>(socket), reply, std::nullopt});
            return true;
        }
    }
    if (reply.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        // The guard skips the answer if the client closed the socket during the delay.
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                respond(guard, reply);
        });
        return true;
    }
    respond(socket, reply);
    return true;
}

FakeReply FakeBackend::route(const RecordedRequest &request)
{
    // Walking backwards makes the newest matching route win, which lets a test override a contract
    // route.
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if (it->method == request.method && pathMatches(it->pattern, request.path))
            return it->handler(request);
    }
    return m_fallback(request);
}

void FakeBackend::hold(const QByteArray &method, const QString &pathPattern, int count)
{
    m_holds.push_back(Hold{method, pathPattern, count, false});
}

void FakeBackend::holdUnhandled(const QByteArray &method, const QString &pathPattern, int count)
{
    m_holds.push_back(Hold{method, pathPattern, count, true});
}

// Entries whose socket has closed are discarded on the way; at most one answer is sent per call.
bool FakeBackend::releaseHeld()
{
    while (!m_held.isEmpty()) {
        const Held held = m_held.takeFirst();
        if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState) {
            // An unhandled request is routed only now, against the state as it stands at release.
            const FakeReply reply = held.unhandled ? route(*held.unhandled) : held.reply;
            if (reply.mode == FakeReply::Mode::Stall)
                m_stalled << held.socket;
            else
                respond(held.socket, reply);
            return true;
        }
    }
    return false;
}

// Closed entries stay in m_held until releaseHeld passes them, so they are skipped here instead of
// counted.
int FakeBackend::heldCount() const
{
    int n = 0;
    for (const auto &held : m_held)
        if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

// For example, a 10-byte body with pieces of 3: respond sends 3 bytes, then calls here send 3, 3
// and 1 and return 1, 1 and 0. Finished entries stay in the list and are skipped.
int FakeBackend::trickle()
{
    int left = 0;
    for (auto &t : m_trickling) {
        if (!t.socket || t.socket->state() != QAbstractSocket::ConnectedState || t.rest.isEmpty())
            continue;
        t.socket->write(t.rest.left(t.piece));
        t.rest.remove(0, t.piece);
        if (t.rest.isEmpty())
            t.socket->disconnectFromHost();
        else
            ++left;
    }
    return left;
}

// Answers exactly as the default fallback does.
void FakeBackend::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) { respond(socket, FakeReply::json(404, Json{{"message", "Not found"}})); }

void FakeBackend::respond(QTcpSocket *socket, const FakeReply &reply)
{
    if (reply.mode == FakeReply::Mode::Drop) {
        socket->abort();
        return;
    }
    // The reason phrase is always "Status". Content-Length gives the full body size even for a cut
    // reply, so the client sees the body end early.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // A trickle reply whose body fits in one piece goes out as a normal answer.
    if (reply.mode == FakeReply::Mode::Trickle && reply.body.size() > reply.pieceBytes) {
        socket->write(out + reply.body.left(reply.pieceBytes));
        m_trickling.append({QPointer<QTcpSocket>(socket), reply.body.mid(reply.pieceBytes), reply.pieceBytes});
        return;
    }
    socket->write(out);
    const bool cut = reply.mode == FakeReply::Mode::Cut;
    // For a cut reply, a cutAfter at or past the body's size sends the whole body.
    sendBody(socket, cut ? reply.body.left(reply.cutAfter) : reply.body);
}

void FakeBackend::sendBody(QTcpSocket *socket, QByteArray body)
{
    // A large body goes out as the connection takes it, a piece at a time, as a server
    // sends a long answer: never the whole of it waiting in the socket, so a client that
    // reads slowly holds the sender back (and a benchmark in this process measures the
    // client's memory, not a copy of the answer queued here).
    static constexpr qint64 kPiece = 64 * 1024;
    static constexpr qint64 kQueued = 256 * 1024;
    // A body up to 256 KiB is written at once and the socket closes right after it.
    if (body.size() <= kQueued) {
        socket->write(body);
        socket->disconnectFromHost();
        return;
    }
    // The count is shared because the lambda is copied into the signal connection; each copy must
    // see the same progress.
    auto sent = std::make_shared<qint64>(0);
    auto more = [socket, body, sent] {
        // For a 1 MiB body the first call writes four 64 KiB pieces, stopping once 256 KiB is
        // queued; each bytesWritten signal tops the queue up again.
        while (*sent < body.size() && socket->bytesToWrite() < kQueued) {
            const qint64 n = std::min(kPiece, body.size() - *sent);
            socket->write(body.constData() + *sent, n);
            *sent += n;
        }
        if (*sent == body.size()) {
            *sent = body.size() + 1; // closed once
            socket->disconnectFromHost();
        }
    };
    // With the socket as context, the connection ends when the socket is destroyed.
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

} // namespace mirevo::test
