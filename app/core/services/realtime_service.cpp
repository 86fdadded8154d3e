/*
 * Keeps one WebSocket to the realtime broadcast service and routes its events to handlers
 * registered per channel and event name. initialize opens the socket through _connect and waits
 * for the "pusher:connection_established" frame or the confirmation timeout. Concurrent callers
 * share the one pending attempt. on() stores a handler and, in the background, connects and joins
 * the channel: public channels are joined directly, private ones only after the API's
 * broadcasting/auth endpoint returns an auth string for the current socket id. m_generation is
 * raised whenever the connection changes, so an authorisation that finishes for an older socket is
 * discarded, and m_subscribed only holds channels joined on the current socket.
 */
#include "core/services/realtime_service.h"

#include "core/constants/build_config.h"
#include "core/services/app_storage.h"
#include "core/services/http_client.h"
#include "core/services/realtime_connection_attempt.h"
#include "core/utils/url_rules.h"
#include "core/utils/log.h"

#include <QCoroNetwork>
#include <algorithm>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace mirevo {

namespace {

constexpr auto kClientName = "mirevo-staff-qt";

// Process-wide settings changed by the static setters. An empty host or base URL means the build
// configuration's value is used. Both timeouts default to 10 000 ms.
struct Overrides
{
    QString host;
    bool secure = false;
    QString productionBaseUrl;
    int confirmationTimeoutMs = 10'000;
    int authorizationTimeoutMs = 10'000;
};

Overrides &overrides()
{
    static Overrides o;
    return o;
}

const QString kPrivatePrefix = QStringLiteral("private-");

} // namespace

RealtimeService::RealtimeService()
{
}

RealtimeService *RealtimeService::getInstance()
{
    // Created once on first use and never deleted, so the pointer stays valid for the whole run.
    static RealtimeService *instance = new RealtimeService();
    return instance;
}

void RealtimeService::setHost(QString hostAndPort, bool secure)
{
    overrides().host = std::move(hostAndPort);
    overrides().secure = secure;
}

void RealtimeService::setProductionBaseUrl(QString baseUrl) { overrides().productionBaseUrl = std::move(baseUrl); }
void RealtimeService::setConfirmationTimeoutMs(int ms) { overrides().confirmationTimeoutMs = ms; }
void RealtimeService::setAuthorizationTimeoutMs(int ms) { overrides().authorizationTimeoutMs = ms; }
QString RealtimeService::appKey() { return config::realtimeAppKey(); }

bool RealtimeService::isLoopbackHost(const QString &hostAndPort)
{
    const QString host = QUrl(QStringLiteral("ws://") + hostAndPort).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString RealtimeService::connectionUrl()
{
    const bool custom = !overrides().host.isEmpty();
    const QString host = custom ? overrides().host : config::realtimeHost();
    // The channel carries customer names, card numbers and points: it goes over TLS, and
    // only the development backend on this machine is spoken to in the clear. Without an
    // explicit port the scheme's default applies (443 for wss).
    const bool secure = (custom && overrides().secure) || !isLoopbackHost(host);
    return QStringLiteral("%1://%2/app/%3?protocol=7&client=%4&version=1.0")
        .arg(secure ? QStringLiteral("wss") : QStringLiteral("ws"), host, appKey(), QString::fromLatin1(kClientName));
}

// Colons become dots, so "qr-login:5" and "qr-login.5" share one handler table and one
// subscription.
QString RealtimeService::normalizeChannel(const QString &channel)
{
    QString n = channel;
    n.replace(QLatin1Char(':'), QLatin1Char('.'));
    return n;
}

bool RealtimeService::isPublicChannel(const QString &normalized)
{
    return normalized.startsWith(QLatin1String("qr-login.")) || normalized.startsWith(QLatin1String("qr-card."));
}

QString RealtimeService::fullChannelName(const QString &normalized)
{
    // Private channels carry the "private-" prefix on the wire. _onFrame strips it again before
    // looking up the handler table, which is keyed by the bare name.
    return isPublicChannel(normalized) ? normalized : kPrivatePrefix + normalized;
}

// A call made while an attempt is pending waits on that attempt instead of opening a second
// socket. Every waiter of a failed attempt gets a RealtimeError carrying the attempt's text.
QCoro::Task<void> RealtimeService::initialize()
{
    if (m_connected)
        co_return;
    std::shared_ptr<RealtimeConnectionAttempt> attempt = m_pending ? m_pending : _connect();
    if (!attempt->done)
        co_await attempt->completion();
    if (attempt->error)
        throw RealtimeError(attempt->error->toStdString());
}

std::shared_ptr<RealtimeConnectionAttempt> RealtimeService::_connect()
{
    // Released with deleteLater: the last reference may go while the attempt is still
    // emitting its own finished signal.
    std::shared_ptr<RealtimeConnectionAttempt> attempt(new RealtimeConnectionAttempt,
                                                       [](RealtimeConnectionAttempt *a) { a->deleteLater(); });
    m_pending = attempt;
    std::weak_ptr<RealtimeConnectionAttempt> weak = attempt;

    // A socket left from an earlier connection (dropped or timed out) is let go first.
    _dropChannel();
    // Raising the generation makes any _ensureSubscribed still waiting on authorisation for the
    // previous socket drop its result.
    ++m_generation;
    m_connected = false;
    m_socketId.reset();
    m_subscribed.clear();

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A frame or message over kMaxFrameBytes makes the socket close with CloseCodeTooMuchData,
    // which the disconnected handler below logs.
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxFrameBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxFrameBytes));
    m_channel = socket;

    m_listener.push_back(connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, weak](const QString &message) {
        // Signals from a socket that has since been replaced are ignored, so a late frame or error
        // from an old socket cannot touch the current connection.
        if (socket != m_channel)
            return;
        _onFrame(message, weak.lock());
    }));
    // Fails the attempt with the socket's own error text and clears the connection state, so the
    // next initialize starts over.
    m_listener.push_back(connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket, weak](QAbstractSocket::SocketError) {
        if (socket != m_channel)
            return;
        if (auto a = weak.lock())
            a->fail(socket->errorString());
        _resetConnection();
    }));
    m_listener.push_back(connect(socket, &QWebSocket::disconnected, this, [this, socket, weak] {
        if (socket != m_channel)
            return;
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            qWarning("realtime: the service sent a frame larger than %lld bytes; the connection was closed", kMaxFrameBytes);
        if (auto a = weak.lock())
            a->fail(QStringLiteral("Reverb connection closed"));
        _resetConnection();
    }));

    // Parented to the attempt, so the timer goes when the attempt is deleted. If the confirmation
    // arrives first, the later fail call is a no-op because the attempt is already done.
    auto *timer = new QTimer(attempt.get());
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, attempt.get(), [attempt = attempt.get()] { attempt->fail(QStringLiteral("Reverb connection timeout")); });
    timer->start(overrides().confirmationTimeoutMs);

    // Runs once per attempt, whatever ended it. It clears m_pending so the next initialize starts
    // a fresh attempt. The connection is marked as up only when this socket is still the current
    // one and no error was recorded.
    connect(attempt.get(), &RealtimeConnectionAttempt::finished, this, [this, weak, socket] {
        auto a = weak.lock();
        if (!a)
            return;
        if (m_pending == a)
            m_pending.reset();
        if (socket != m_channel)
            return;
        if (a->error) {
            // The socket of a failed attempt is closed so a late confirmation cannot
            // revive a connection nobody waits for.
            if (socket->state() != QAbstractSocket::UnconnectedState)
                _dropChannel();
            return;
        }
        m_connected = true;
    });

    // Opened only after every handler is connected, so no signal from the socket can arrive
    // unheard.
    socket->open(QUrl(connectionUrl()));
    return attempt;
}

void RealtimeService::_dropChannel(bool closeFrame)
{
    // Cutting the listener connections first keeps the dropped socket's own error and disconnected
    // signals away from the handlers above.
    for (const auto &c : m_listener)
        QObject::disconnect(c);
    m_listener.clear();
    if (m_channel) {
        QWebSocket *socket = m_channel;
        m_channel = nullptr;
        // With closeFrame and a live connection, a normal close is sent and deletion waits for the
        // disconnect. In every other case the socket is aborted and deleted later.
        if (closeFrame && socket->state() == QAbstractSocket::ConnectedState) {
            // The service hears that the till left on purpose; the socket goes once the
            // connection has ended.
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            return;
        }
        socket->abort();
        socket->deleteLater();
    }
}

// Handler tables and the socket stay in place. Emptying m_subscribed makes the next
// _ensureSubscribed for a channel send its subscribe again.
void RealtimeService::_resetConnection()
{
    m_connected = false;
    m_socketId.reset();
    m_subscribed.clear();
    ++m_generation;
}

void RealtimeService::_send(const Json &frame)
{
    // With no socket, the frame is silently dropped.
    if (!m_channel)
        return;
    m_channel->sendTextMessage(QString::fromUtf8(toBytes(frame)));
    // Out now, not when the event loop next gets round to the socket: a caller that waits
    // after sending (the card scan 200 ms after a session's end) counts from the wire.
    m_channel->flush();
}

void RealtimeService::_onFrame(const QString &message, const std::shared_ptr<RealtimeConnectionAttempt> &confirmation)
{
    // Frames nested deeper than any real payload are dropped while parsing.
    auto decoded = parseJson(message);
    if (!decoded || !decoded->is_object())
        return;
    Json &frame = *decoded;
    const auto event = jsonString(jsonAt(frame, "event"));
    if (!event)
        return;

    // The data is moved out of the frame, never copied: the frame is not read for it again.
    Json data;
    if (auto it = frame.find("data"); it != frame.end()) {
        // Data that arrives as a JSON-encoded string is decoded. If the string does not parse, the
        // string itself is passed on. An empty string is passed on as is.
        if (it->is_string() && !it->get_ref<const std::string &>().empty()) {
            auto inner = parseJson(QByteArray::fromStdString(it->get_ref<const std::string &>()));
            data = inner ? std::move(*inner) : std::move(*it);
        } else {
            data = std::move(*it);
        }
    }

    // Stores the socket id that private-channel authorisation needs; a numeric id is kept as its
    // decimal text. The attempt is completed only if it still exists; otherwise only the id is
    // stored.
    if (*event == QLatin1String("pusher:connection_established")) {
        m_socketId.reset();
        if (data.is_object()) {
            const Json &id = jsonAt(data, "socket_id");
            if (id.is_string())
                m_socketId = fromStd(id.get<std::string>());
            else if (const auto n = jsonInt(id))
                m_socketId = QString::number(*n);
        }
        if (confirmation)
            confirmation->succeed();
        return;
    }
    if (*event == QLatin1String("pusher:ping")) {
        _send(Json{{"event", "pusher:pong"}, {"data", Json::object()}});
        return;
    }
    // Any other protocol event ends here and never reaches a handler.
    if (event->startsWith(QLatin1String("pusher:")) || event->startsWith(QLatin1String("pusher_internal:")))
        return;

    const auto channel = jsonString(jsonAt(frame, "channel"));
    if (!channel)
        return;

    // An event is delivered under its own name, then without the "client-" prefix the
    // channel gives events that clients send, then without a leading "."; none twice.
    std::vector<QString> names{*event};
    const auto add = [&names](QString name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    // Examples: "client-session_created" is delivered as itself and as "session_created". ".scan"
    // is delivered as ".scan" and "scan". "client-.x" gets only "client-.x" and ".x", because the
    // dot check looks at the full name.
    if (event->startsWith(QLatin1String("client-")))
        add(event->mid(7));
    if (event->startsWith(QLatin1Char('.')))
        add(event->mid(1));

    QString key = *channel;
    if (key.startsWith(kPrivatePrefix))
        key = key.mid(kPrivatePrefix.size());
    auto table = m_handlers.find(key);
    if (table == m_handlers.end())
        return;

    // Handlers may register or unsubscribe while being called: work on copies.
    const auto events = table->second;
    for (const QString &name : names) {
        auto it = events.find(name);
        if (it == events.end())
            continue;
        for (const Entry &entry : it->second) {
            try {
                if (entry.handler)
                    entry.handler(data);
            } catch (...) {
                // One failing handler must not keep the event from the others.
            }
        }
    }
}

// Adds the handler under the normalised channel and the event, with a fresh id, and starts
// connecting and joining without waiting. The returned closure removes only the entry with that
// id. Calling it a second time, or after disconnect has cleared the tables, finds nothing and does
// nothing. Removing the last handler does not leave the channel.
RealtimeUnsubscribe RealtimeService::on(QString channel, QString event, RealtimeHandler handler)
{
    const QString normalized = normalizeChannel(channel);
    const std::uint64_t id = m_nextHandlerId++;
    m_handlers[normalized][event].push_back(Entry{id, std::move(handler)});
    _startInBackground(normalized);

    return [this, normalized, event, id] {
        auto table = m_handlers.find(normalized);
        if (table == m_handlers.end())
            return;
        auto list = table->second.find(event);
        if (list == table->second.end())
            return;
        auto &entries = list->second;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->id == id) {
                entries.erase(it);
                return;
            }
        }
    };
}

void RealtimeService::_startInBackground(QString normalized)
{
    // Started and left to run; failures are deliberately ignored here.
    auto task = [](RealtimeService *self, QString name) -> QCoro::Task<void> {
        try {
            co_await self->initialize();
            co_await self->_ensureSubscribed(name);
        } catch (...) {
            logCaught(lcRealtime, "background subscription failed");
        }
    }(this, std::move(normalized));
    Q_UNUSED(task);
}

// Example: publish("qr-login:7", "session_created", d) connects, joins "qr-login.7", then sends
// event "client-session_created" on that channel with d as its data.
QCoro::Task<void> RealtimeService::publish(QString channel, QString event, Json data)
{
    const QString normalized = normalizeChannel(channel);
    co_await initialize();
    co_await _ensureSubscribed(normalized);
    Json frame = Json::object();
    frame["event"] = toStd(QStringLiteral("client-") + event);
    frame["channel"] = toStd(fullChannelName(normalized));
    frame["data"] = std::move(data);
    _send(frame);
}

QCoro::Task<void> RealtimeService::_ensureSubscribed(QString normalized)
{
    const QString full = fullChannelName(normalized);
    if (m_subscribed.contains(full))
        co_return;
    // Marked as joined before any await, so concurrent calls for the same channel send a single
    // subscribe.
    m_subscribed.insert(full);
    const std::uint64_t generation = m_generation;

    if (isPublicChannel(normalized)) {
        Json frame = Json::object();
        frame["event"] = "pusher:subscribe";
        frame["data"] = Json{{"channel", toStd(full)}};
        _send(frame);
        co_return;
    }

    const std::optional<QString> auth = co_await _authorizeChannel(full);
    if (generation != m_generation)
        co_return; // the connection changed meanwhile; its set is already empty
    // Without an auth string the mark is removed, so a later on() or publish tries again.
    if (!auth) {
        m_subscribed.remove(full);
        co_return;
    }
    Json frame = Json::object();
    frame["event"] = "pusher:subscribe";
    Json body = Json::object();
    body["channel"] = toStd(full);
    body["auth"] = toStd(*auth);
    frame["data"] = std::move(body);
    _send(frame);
}

QCoro::Task<std::optional<QString>> RealtimeService::_authToken()
{
    // The authToken key is read first, and the token key only when it holds nothing.
    auto token = co_await AppStorage::read(QString::fromLatin1(storage_keys::authToken));
    if (!token)
        token = co_await AppStorage::read(QString::fromLatin1(storage_keys::token));
    co_return token;
}

// The stored API base URL wins when it is non-empty, then the override set by
// setProductionBaseUrl, then the build's production URL.
QCoro::Task<QString> RealtimeService::_apiBaseUrl()
{
    const auto stored = co_await AppStorage::read(QString::fromLatin1(storage_keys::apiBaseUrl));
    if (stored && !stored->isEmpty())
        co_return *stored;
    co_return overrides().productionBaseUrl.isEmpty() ? config::productionApiBaseUrl() : overrides().productionBaseUrl;
}

QCoro::Task<std::optional<QString>> RealtimeService::_authorizeChannel(QString fullName)
{
    try {
        // The socket id is read before any await, so the request names the socket that was current
        // when authorisation started.
        const std::optional<QString> socketId = m_socketId;
        const std::optional<QString> token = co_await _authToken();
        if (!socketId || !token || token->isEmpty())
            co_return std::nullopt;

        auto language = co_await AppStorage::read(QString::fromLatin1(storage_keys::userLanguage));
        // The language becomes a path segment: only the two known values go there.
        const QString lang = (language && *language == QLatin1String("en")) ? QStringLiteral("en") : QStringLiteral("lt");
        const QString base = url_rules::withoutTrailingSlash(co_await _apiBaseUrl());

        // Outside the API client (no rewrite, no interceptors), but like every POST of the
        // app it goes out once: never sent again by the network stack, nor by a redirect.
        // At most the bound in all, however the answer trickles in: the till's session waits on it.
        HttpClient::Options options;
        // The same bound applies to each phase and to the whole request. With the 10 000 ms
        // default, the till waits at most ten seconds.
        const std::chrono::milliseconds bound(overrides().authorizationTimeoutMs);
        options.timeouts = HttpTimeouts{bound, bound, bound};
        auto http = HttpClient::create(std::move(options));
        HttpRequest request;
        request.totalTimeout = bound;
        request.method = "POST";
        // Example: base ".../api/" loses its trailing slash and becomes
        // ".../api/lt/broadcasting/auth" unless the stored language is "en".
        request.path = base + QLatin1Char('/') + lang + QStringLiteral("/broadcasting/auth");
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
        request.setHeader("Accept", "application/json");
        request.setHeader("Content-Type", "application/json");
        Json body = Json::object();
        body["socket_id"] = toStd(*socketId);
        body["channel_name"] = toStd(fullName);
        request.body = toBytes(body);

        auto sending = http->send(std::move(request));
        const HttpResponse reply = co_await std::move(sending);
        // Any status other than 200, a body that is not an object, or an object without a string
        // "auth" gives none.
        if (reply.status != 200 || !reply.data.is_object())
            co_return std::nullopt;
        co_return jsonString(jsonAt(reply.data, "auth"));
    } catch (...) {
        logCaught(lcRealtime, "channel authorisation failed");
        co_return std::nullopt;
    }
}

RealtimeUnsubscribe RealtimeService::onCardScan(RealtimeHandler handler)
{
    // "mirevo_card_scan" is not a public channel, so it is joined only when a token is stored and
    // authorisation succeeds.
    return on(QStringLiteral("mirevo_card_scan"), QStringLiteral("scan"), std::move(handler));
}

RealtimeUnsubscribe RealtimeService::subscribeToPartnerStaffUpdates(std::int64_t partnerId, std::int64_t shopId, std::int64_t staffId,
                                                                    RealtimeHandlerMap handlers)
{
    std::vector<RealtimeUnsubscribe> unsubscribes;
    try {
        // The staff channel gets an empty notification handler, so registering it only causes the
        // channel to be joined.
        unsubscribes.push_back(on(QStringLiteral("partner-staff.") + QString::number(staffId), QStringLiteral("notification"),
                                  [](const Json &) {}));
        const QString shopChannel = QStringLiteral("partner.%1.shop.%2").arg(partnerId).arg(shopId);
        auto scan = handlers.find(QStringLiteral("onMirevoCardScan"));
        // A handler that is missing or empty is skipped, and its event is not listened for.
        if (scan != handlers.end() && scan->second)
            unsubscribes.push_back(on(shopChannel, QStringLiteral("mirevo_card:scanned"), scan->second));
        auto coupon = handlers.find(QStringLiteral("onCouponRedemption"));
        if (coupon != handlers.end() && coupon->second)
            unsubscribes.push_back(on(shopChannel, QStringLiteral("coupon:redeemed"), coupon->second));
    } catch (...) {
        logCaught(lcRealtime, "staff channel subscription failed");
        return [] {};
    }
    // Each stored unsubscribe runs even if an earlier one throws.
    return [unsubscribes] {
        for (const auto &u : unsubscribes) {
            try {
                u();
            } catch (...) {
                logCaught(lcRealtime, "unsubscribing failed");
            }
        }
    };
}

void RealtimeService::disconnect()
{
    // Taking the attempt out first means its finished handler finds m_pending already empty and
    // the channel gone, so it changes nothing.
    auto pending = std::move(m_pending);
    m_pending.reset();
    _dropChannel(true);
    // Clears every registered handler; unsubscribe closures handed out earlier then find nothing
    // to remove.
    m_handlers.clear();
    _resetConnection();
    // A caller still waiting for the confirmation learns that the connection is gone.
    if (pending)
        pending->fail(QStringLiteral("Reverb connection closed"));
}

} // namespace mirevo
