/*
 * Runs a loopback WebSocket server that plays the channel service for tests. Each accepted socket
 * becomes a Client record in m_clients, keyed by a number from 1, holding its socket id, request
 * URL, subscribed channels and close code. A record stays in the map after its connection ends,
 * with the socket pointer cleared. Every incoming text is stored in m_frames before it is handled;
 * then pings get pongs, subscriptions get success or an auth error checked against authFor, and
 * client- events are relayed to other subscribers. start() must succeed before any client can
 * connect, and the query methods read the same map and frame list.
 */
#include "fake_realtime.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QWebSocket>
#include <QWebSocketServer>

namespace mirevo::test {

namespace {
// Shared by the fake service and the fake backend's authorisation route only.
constexpr auto kFakeSecret = "fake-realtime-signing-secret";
constexpr auto kFakeKey = "fake-realtime-key";
} // namespace

// The server is a child of this object, so it is deleted with it; newConnection is wired before
// start() begins listening.
FakeRealtime::FakeRealtime(QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("FakeRealtime"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeRealtime::onConnection);
}

FakeRealtime::~FakeRealtime()
{
    // Detaches each live socket's signals from this object first, so the aboutToClose and
    // disconnected lambdas, which write into m_clients, cannot run while the object is being torn
    // down.
    for (auto &[id, c] : m_clients)
        if (c.socket)
            c.socket->disconnect(this);
    m_server->close();
}

quint16 FakeRealtime::start(quint16 port)
{
    // Binds to loopback only; on failure m_port keeps its old value and 0 is returned. With port
    // 0, serverPort() reports the port the system chose.
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return 0;
    m_port = m_server->serverPort();
    return m_port;
}

QString FakeRealtime::hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

QString FakeRealtime::authFor(const QString &socketId, const QString &channel)
{
    // HMAC-SHA256 over "socketId:channel", hex-encoded and prefixed with the key. For client 1 and
    // channel "private-x", the signed text is "100001.700013:private-x". onMessage requires the
    // subscription's auth to equal this string exactly.
    const QByteArray mac = QMessageAuthenticationCode::hash((socketId + QLatin1Char(':') + channel).toUtf8(),
                                                             QByteArray(kFakeSecret), QCryptographicHash::Sha256);
    return QString::fromLatin1(kFakeKey) + QLatin1Char(':') + QString::fromLatin1(mac.toHex());
}

void FakeRealtime::onConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Numbers come from the map size plus one, and records are never erased, so clients are
        // numbered 1, 2, 3 in connection order and a closed client keeps its number.
        const int id = int(m_clients.size()) + 1;
        Client c;
        c.socket = socket;
        // Client 1 gets "100001.700013" and client 2 gets "100002.700026".
        c.socketId = QStringLiteral("%1.%2").arg(100000 + id).arg(700000 + id * 13);
        c.url = socket->requestUrl();
        m_clients[id] = c;
        // Reparented so a socket still open at teardown is deleted along with this object.
        socket->setParent(this);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) { onMessage(id, text); });
        // A close frame, the client's (answered here) or dropAll's, before the connection ends.
        connect(socket, &QWebSocket::aboutToClose, this, [this, id, socket] {
            auto it = m_clients.find(id);
            if (it != m_clients.end())
                it->second.closeFrame = int(socket->closeCode());
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id] {
            // deleteLater is used because this runs inside the socket's own signal. Clearing the
            // pointer and the channels makes the record count as closed: broadcasts, relays,
            // sendTo and subscribersOf all skip it.
            auto it = m_clients.find(id);
            if (it != m_clients.end() && it->second.socket) {
                it->second.socket->deleteLater();
                it->second.socket = nullptr;
                it->second.channels.clear();
            }
        });
        // With confirmation off, the client still raises clientConnected but stays unconfirmed
        // until confirmWaiting().
        if (m_confirm)
            confirm(id);
        emit clientConnected(id);
    }
}

void FakeRealtime::confirm(int client)
{
    // operator[] would add an empty record for an unknown number; both callers pass only numbers
    // taken from m_clients.
    Client &c = m_clients[client];
    c.confirmed = true;
    Json inner = Json::object();
    inner["socket_id"] = toStd(c.socketId);
    // data holds the object serialised as JSON text, not a nested object, in the same form the
    // other events' data takes.
    inner["activity_timeout"] = 30;
    sendTo(client, Json{{"event", "pusher:connection_established"}, {"data", toStd(toQString(inner))}});
}

void FakeRealtime::confirmWaiting()
{
    for (auto &[id, c] : m_clients)
        if (c.socket && !c.confirmed)
            confirm(id);
}

void FakeRealtime::sendTo(int client, const Json &frame)
{
    auto it = m_clients.find(client);
    // Frames to unknown or closed clients are dropped silently.
    if (it == m_clients.end() || !it->second.socket)
        return;
    it->second.socket->sendTextMessage(toQString(frame));
}

void FakeRealtime::onMessage(int client, const QString &text)
{
    const auto parsed = parseJson(text);
    // Every message is stored, including text that is not JSON (with a null json), before any
    // reply. Tests can therefore count malformed frames as well.
    m_frames.push_back(Frame{client, text, parsed.value_or(Json())});
    emit frameReceived();
    if (!parsed || !parsed->is_object())
        return;
    const Json &frame = *parsed;
    const QString event = jsonString(jsonAt(frame, "event")).value_or(QString());
    Client &me = m_clients[client];

    if (event == QLatin1String("pusher:ping")) {
        sendTo(client, Json{{"event", "pusher:pong"}, {"data", Json::object()}});
        return;
    }
    if (event == QLatin1String("pusher:subscribe")) {
        const Json &data = jsonAt(frame, "data");
        const QString channel = jsonString(jsonAt(data, "channel")).value_or(QString());
        const bool isPrivate = channel.startsWith(QLatin1String("private-"));
        const auto auth = jsonString(jsonAt(data, "auth"));
        // Refused with 401 when the channel is empty, or when a private- channel arrives without
        // auth or with auth other than authFor(this socket id, channel). Other channels need no
        // auth.
        if (channel.isEmpty() || (isPrivate && (!auth || *auth != authFor(me.socketId, channel)))) {
            Json err = Json::object();
            err["event"] = "pusher:subscription_error";
            err["channel"] = toStd(channel);
            err["data"] = Json{{"type", "AuthError"}, {"status", 401}};
            sendTo(client, err);
            return;
        }
        // A repeated subscribe keeps a single entry but is answered with success each time.
        if (!me.channels.contains(channel))
            me.channels.append(channel);
        Json ok = Json::object();
        ok["event"] = "pusher_internal:subscription_succeeded";
        ok["channel"] = toStd(channel);
        ok["data"] = "{}";
        sendTo(client, ok);
        return;
    }
    // A client- event is relayed only if the sender is itself subscribed, otherwise the sender
    // gets error 4009. It goes to every other open subscriber and never back to the sender, with
    // data re-serialised as JSON text. Events not matched above get no answer.
    if (event.startsWith(QLatin1String("client-"))) {
        const QString channel = jsonString(jsonAt(frame, "channel")).value_or(QString());
        if (!me.channels.contains(channel)) {
            sendTo(client, Json{{"event", "pusher:error"}, {"data", Json{{"code", 4009}, {"message", "Not subscribed"}}}});
            return;
        }
        Json relay = Json::object();
        relay["event"] = toStd(event);
        relay["channel"] = toStd(channel);
        relay["data"] = toStd(toQString(jsonAt(frame, "data")));
        for (auto &[id, c] : m_clients)
            if (id != client && c.socket && c.channels.contains(channel))
                sendTo(id, relay);
    }
}

void FakeRealtime::sendPing()
{
    for (auto &[id, c] : m_clients)
        sendTo(id, Json{{"event", "pusher:ping"}, {"data", Json::object()}});
}

void FakeRealtime::sendRaw(const QString &text)
{
    // Sent as given, without JSON encoding, so tests can push malformed or unexpected frames.
    for (auto &[id, c] : m_clients)
        if (c.socket)
            c.socket->sendTextMessage(text);
}

void FakeRealtime::broadcast(const QString &channel, const QString &event, const Json &data)
{
    Json frame = Json::object();
    frame["event"] = toStd(event);
    frame["channel"] = toStd(channel);
    frame["data"] = toStd(toQString(data));
    for (auto &[id, c] : m_clients)
        if (c.socket && c.channels.contains(channel))
            sendTo(id, frame);
}

void FakeRealtime::dropAll()
{
    // close() sends a close frame. aboutToClose then records its code, and the later disconnected
    // signal clears the socket.
    for (auto &[id, c] : m_clients)
        if (c.socket)
            c.socket->close();
}

int FakeRealtime::openConnections() const
{
    // Counts only records with a live socket, whereas connectionCount counts every connection ever
    // accepted.
    int n = 0;
    for (const auto &[id, c] : m_clients)
        if (c.socket)
            ++n;
    return n;
}

std::vector<FakeRealtime::Frame> FakeRealtime::framesWithEvent(const QString &event) const
{
    std::vector<Frame> out;
    for (const auto &f : m_frames)
        if (f.json.is_object() && jsonString(jsonAt(f.json, "event")) == event)
            out.push_back(f);
    return out;
}

QStringList FakeRealtime::subscribersOf(const QString &channel) const
{
    QStringList out;
    for (const auto &[id, c] : m_clients)
        if (c.socket && c.channels.contains(channel))
            out.append(c.socketId);
    return out;
}

QStringList FakeRealtime::channelsOf(int client) const
{
    auto it = m_clients.find(client);
    return it == m_clients.end() ? QStringList() : it->second.channels;
}

QString FakeRealtime::socketIdOf(int client) const
{
    auto it = m_clients.find(client);
    return it == m_clients.end() ? QString() : it->second.socketId;
}

std::optional<int> FakeRealtime::closeFrameOf(int client) const
{
    auto it = m_clients.find(client);
    return it == m_clients.end() ? std::nullopt : it->second.closeFrame;
}

QUrl FakeRealtime::requestUrlOf(int client) const
{
    auto it = m_clients.find(client);
    return it == m_clients.end() ? QUrl() : it->second.url;
}

} // namespace mirevo::test
