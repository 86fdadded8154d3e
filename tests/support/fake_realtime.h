#pragma once
// A realtime service on loopback that speaks the channel protocol for real: it confirms
// each connection with a socket id, pings on request, checks private subscriptions
// against the authorisation the fake backend's "/broadcasting/auth" route signs, and
// relays client events between connected clients subscribed to the same channel.
#include "core/utils/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace mirevo::test {

class FakeRealtime : public QObject
{
    Q_OBJECT
public:
    struct Frame
    {
        int client = 0;   // connection number, from 1
        QString text;     // the message as received
        Json json;        // parsed (null when it was not JSON)
    };

    explicit FakeRealtime(QObject *parent = nullptr);
    ~FakeRealtime() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port (0 on failure).
    quint16 start(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString hostAndPort() const; // "127.0.0.1:<port>", the form the client's host setting takes

    // The signature the backend's authorisation route hands out, and the fake checks.
    static QString authFor(const QString &socketId, const QString &channel);

    // When off, new connections get no confirmation (the client's wait must run out, or
    // confirmWaiting sends it late).
    void setConfirmConnections(bool on) { m_confirm = on; }
    // Confirms every open connection that has not been confirmed yet.
    void confirmWaiting();

    // Server-side actions on every open connection.
    void sendPing();
    void sendRaw(const QString &text);
    // An event from the server to the subscribers of a channel (data sent as JSON text).
    void broadcast(const QString &channel, const QString &event, const Json &data);
    void dropAll();

    int connectionCount() const { return int(m_clients.size()); }
    int openConnections() const;
    const std::vector<Frame> &frames() const { return m_frames; }
    std::vector<Frame> framesWithEvent(const QString &event) const;
    int countOf(const QString &event) const { return int(framesWithEvent(event).size()); }
    QStringList subscribersOf(const QString &channel) const; // socket ids
    QStringList channelsOf(int client) const;
    QString socketIdOf(int client) const;
    // The code of the close frame that ended the connection (the client's, or dropAll's);
    // none when the connection was cut off without one.
    std::optional<int> closeFrameOf(int client) const;
    QUrl requestUrlOf(int client) const;
    void clear() { m_frames.clear(); }

signals:
    void frameReceived();
    void clientConnected(int client);

private:
    struct Client
    {
        QWebSocket *socket = nullptr;
        QString socketId;
        QUrl url;
        QStringList channels;
        std::optional<int> closeFrame;
        bool confirmed = false;
    };
    void confirm(int client);
    void onConnection();
    void onMessage(int client, const QString &text);
    void sendTo(int client, const Json &frame);

    QWebSocketServer *m_server = nullptr;
    quint16 m_port = 0;
    bool m_confirm = true;
    std::map<int, Client> m_clients;
    std::vector<Frame> m_frames;
};

} // namespace mirevo::test
