#pragma once
// A backend on loopback that speaks HTTP for real: it records every request (method,
// path, query, headers, body) and answers per route. Routes can delay, drop the
// connection or stall. Tests and the development backend (tools/dev-backend) use it.
#include "core/utils/json.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <vector>

namespace mirevo::test {

struct RecordedRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Header value by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // Body as JSON (null when it is not JSON).
    Json json() const;
};

struct FakeReply
{
    enum class Mode { Normal, Drop, Stall, Trickle, Cut };
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    Mode mode = Mode::Normal;
    // Trickle: body bytes sent at each FakeBackend::trickle(). Cut: body bytes sent before
    // the connection closes (the head still announces the whole body).
    qint64 pieceBytes = 1;
    qint64 cutAfter = 0;

    static FakeReply json(int status, const Json &body);
    static FakeReply json(const Json &body) { return json(200, body); }
    static FakeReply text(int status, QByteArray body, QByteArray contentType = "text/plain");
    static FakeReply drop();  // close the connection without an answer
    static FakeReply stall(); // never answer
    // Sends the head and the first byte of the body, then one more byte at each
    // FakeBackend::trickle(): an answer that keeps arriving and never ends in time.
    static FakeReply trickle(FakeReply reply, qint64 pieceBytes = 1);
    // Sends the head and the first `bodyBytes` of the body, then closes the connection: an
    // answer whose connection is lost part-way through its body.
    static FakeReply cut(FakeReply reply, qint64 bodyBytes);
};

using FakeHandler = std::function<FakeReply(const RecordedRequest &)>;

class FakeBackend : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port (0 on failure).
    quint16 start(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Routes are matched newest first. A path pattern matches segment by segment;
    // "*" matches any one segment and a trailing "**" any rest.
    void on(const QByteArray &method, const QString &pathPattern, FakeHandler handler);
    void onJson(const QByteArray &method, const QString &pathPattern, int status, const Json &body);
    void removeRoutes(const QByteArray &method, const QString &pathPattern);
    // Answer for requests no route matches (default: 404 {"message": "Not found"}).
    void setFallback(FakeHandler handler);

    // Holds the answers of the next `count` requests matching the route: the routes work
    // them out as ever (and change the backend's data), but they leave only when released,
    // oldest first. A test decides exactly when a held answer arrives.
    void hold(const QByteArray &method, const QString &pathPattern, int count = 1);
    // As hold, but the route works the request out only when it is released: the backend
    // then meets it as a request that arrived late, after everything answered meanwhile.
    void holdUnhandled(const QByteArray &method, const QString &pathPattern, int count = 1);
    // Sends the oldest held answer whose connection is still open; false when none waits.
    bool releaseHeld();
    // Held answers still waiting on an open connection.
    int heldCount() const;
    // Sends one more piece of every trickling answer; the number still trickling.
    int trickle();

    const std::vector<RecordedRequest> &requests() const { return m_requests; }
    std::vector<RecordedRequest> requestsTo(const QByteArray &method, const QString &path) const;
    int countOf(const QByteArray &method, const QString &path) const;
    const RecordedRequest *last() const { return m_requests.empty() ? nullptr : &m_requests.back(); }
    void clearRequests() { m_requests.clear(); }

    static bool pathMatches(const QString &pattern, const QString &path);

    // The backend's data (staff, shops, customers, ...), read and changed by the contract
    // routes. Each area's routes seed their own section when it is missing.
    Json &state() { return m_state; }

    // Installs every registered set of contract routes (see MIREVO_FAKE_ROUTES). Tests
    // then override single routes with on(); newer routes win.
    void installContractRoutes();

    using RouteSet = void (*)(FakeBackend &);
    static int registerRouteSet(const char *name, RouteSet set);

signals:
    void requestReceived(int index);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route
    {
        QByteArray method;
        QString pattern;
        FakeHandler handler;
    };
    void respond(QTcpSocket *socket, const FakeReply &reply);
    // The body, then the connection closed.
    void sendBody(QTcpSocket *socket, QByteArray body);

    quint16 m_port = 0;
    std::vector<Route> m_routes;
    FakeHandler m_fallback;
    std::vector<RecordedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_stalled; // the client may close them first
    struct Hold
    {
        QByteArray method;
        QString pattern;
        int count = 0;
        bool handleOnRelease = false;
    };
    std::vector<Hold> m_holds;
    struct Held
    {
        QPointer<QTcpSocket> socket;
        FakeReply reply;
        std::optional<RecordedRequest> unhandled; // worked out by the routes on release
    };
    QList<Held> m_held;
    FakeReply route(const RecordedRequest &request);
    struct Trickling
    {
        QPointer<QTcpSocket> socket;
        QByteArray rest; // the bytes still to send
        qint64 piece = 1;
    };
    QList<Trickling> m_trickling;
    Json m_state = Json::object();
};

} // namespace mirevo::test

// Registers a set of contract routes of one area:
//   MIREVO_FAKE_ROUTES(auth) { backend.on("POST", "/lt/partner-staff/auth/login", ...); }
// The fakes are an object library, so registrations in any file of it are linked in.
#define MIREVO_FAKE_ROUTES(Name)                                                                                   \
    static void installFakeRoutes_##Name(::mirevo::test::FakeBackend &backend);                                   \
    static const int fakeRoutesRegistered_##Name =                                                                 \
        ::mirevo::test::FakeBackend::registerRouteSet(#Name, &installFakeRoutes_##Name);                           \
    static void installFakeRoutes_##Name([[maybe_unused]] ::mirevo::test::FakeBackend &backend)
