#pragma once
// The till's one websocket connection to the realtime service (Pusher channels
// protocol 7): connection confirmation, ping answers, public and private channel
// subscriptions, client events and per-channel, per-event handlers.
#include "core/utils/json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QNetworkAccessManager;
class QWebSocket;

namespace mirevo {

// A failed connection attempt ("Reverb connection timeout", "Reverb connection closed"
// or the socket's own error text).
class RealtimeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    QString text() const { return QString::fromUtf8(what()); }
};

// A handler receives the event's data: the decoded object when the data was JSON text,
// the text itself when it was not JSON, the value unchanged otherwise, null when absent.
using RealtimeHandler = std::function<void(const Json &data)>;
using RealtimeUnsubscribe = std::function<void()>;
using RealtimeHandlerMap = std::map<QString, RealtimeHandler>;

class RealtimeConnectionAttempt;

class RealtimeService : public QObject
{
    Q_OBJECT
public:
    static RealtimeService *getInstance();

    // Completes once connected; a failure reaches the caller as RealtimeError.
    // Callers that ask while an attempt runs share that attempt.
    QCoro::Task<void> initialize();

    // Registers a handler and, without waiting, connects and subscribes the channel.
    // The returned function removes this registration again (the channel stays subscribed).
    RealtimeUnsubscribe on(QString channel, QString event, RealtimeHandler handler);

    // Sends "client-<event>" on the channel once connected and subscribed. The frame is
    // sent even when the channel's authorisation failed. Connection failures throw.
    QCoro::Task<void> publish(QString channel, QString event, Json data);

    RealtimeUnsubscribe onCardScan(RealtimeHandler handler);
    RealtimeUnsubscribe subscribeToPartnerStaffUpdates(std::int64_t partnerId, std::int64_t shopId, std::int64_t staffId,
                                                       RealtimeHandlerMap handlers);

    // Closes the socket with a close frame and forgets every handler and subscription.
    void disconnect();

    bool isConnected() const { return m_connected; }
    std::optional<QString> socketId() const { return m_socketId; }

    // "partner:7" and "partner.7" name one channel.
    static QString normalizeChannel(const QString &channel);
    static bool isPublicChannel(const QString &normalized);
    static QString fullChannelName(const QString &normalized);
    // The address the socket opens: wss, except for a loopback host.
    static QString connectionUrl();
    static bool isLoopbackHost(const QString &hostAndPort);

    // Settings of the build, replaceable by tests (an empty host restores the build's);
    // `secure` asks for wss on a loopback host too.
    static void setHost(QString hostAndPort, bool secure);
    static void setProductionBaseUrl(QString baseUrl);
    static void setConfirmationTimeoutMs(int ms);
    static void setAuthorizationTimeoutMs(int ms);
    static QString appKey();

    // The largest frame the service may send; a larger one closes the connection (the
    // session payloads are a few kilobytes).
    static constexpr qint64 kMaxFrameBytes = 1024 * 1024;

private:
    RealtimeService();

    std::shared_ptr<RealtimeConnectionAttempt> _connect();
    void _onFrame(const QString &message, const std::shared_ptr<RealtimeConnectionAttempt> &confirmation);
    void _resetConnection();
    QCoro::Task<void> _ensureSubscribed(QString normalized);
    QCoro::Task<std::optional<QString>> _authorizeChannel(QString fullName);
    static QCoro::Task<std::optional<QString>> _authToken();
    static QCoro::Task<QString> _apiBaseUrl();
    void _send(const Json &frame);
    // Lets the socket go: with `closeFrame`, a connected socket says goodbye with a close
    // frame; otherwise (a failed or replaced attempt) it is cut off.
    void _dropChannel(bool closeFrame = false);
    void _startInBackground(QString normalized);

    struct Entry
    {
        std::uint64_t id;
        RealtimeHandler handler;
    };

    QPointer<QWebSocket> m_channel;
    std::vector<QMetaObject::Connection> m_listener;
    std::optional<QString> m_socketId;
    bool m_connected = false;
    std::shared_ptr<RealtimeConnectionAttempt> m_pending;
    std::map<QString, std::map<QString, std::vector<Entry>>> m_handlers;
    QSet<QString> m_subscribed;
    // Changes on every reset and disconnect, so work begun for an earlier connection
    // (an authorisation in flight) never touches the current one.
    std::uint64_t m_generation = 0;
    std::uint64_t m_nextHandlerId = 1;
};

} // namespace mirevo

#include "core/services/realtime_client.h"
