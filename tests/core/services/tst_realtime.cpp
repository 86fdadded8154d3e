/*
 * Tests the realtime client against two fakes. FakeRealtime is a websocket service speaking the
 * Pusher protocol frames seen here; FakeBackend answers the channel authorisation POST.
 * RealtimeService is one instance shared by every test, and RealtimeClient's static calls reach
 * that same connection. init points the service at fresh fakes, and cleanup closes it before
 * destroying them, so each test starts unconnected with no handlers. The tests follow a connection
 * from opening and confirmation, through the authorisation and subscription of private channels,
 * to publishing client events, delivering incoming ones to handlers, and closing.
 */
#include "async_test.h"
#include "test_registry.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "fake_realtime.h"
#include "temp_env.h"

#include "core/services/app_storage.h"
#include "core/services/realtime_client.h"
#include "core/services/realtime_service.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A second client of the fake service standing in for the customer's app.
class CustomerApp
{
public:
    // Opens its own socket to the fake. The connection_established frame's data is itself JSON
    // text, so it is parsed a second time to get socket_id, which subscribe needs to sign its
    // channel. Every other frame is kept in received.
    explicit CustomerApp(const FakeRealtime &rt)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &t) {
            const Json frame = parseJson(t).value_or(Json());
            if (jsonString(jsonAt(frame, "event")) == QStringLiteral("pusher:connection_established"))
                socketId = jsonString(jsonAt(parseJson(QString::fromStdString(frame["data"].get<std::string>())).value_or(Json()), "socket_id"))
                               .value_or(QString());
            else
                received.push_back(frame);
        });
        socket.open(QUrl(QStringLiteral("ws://%1/app/key?protocol=7").arg(rt.hostAndPort())));
    }
    void subscribe(const QString &channel)
    {
        Json data = Json::object();
        data["channel"] = toStd(channel);
        data["auth"] = toStd(FakeRealtime::authFor(socketId, channel));
        socket.sendTextMessage(toQString(Json{{"event", "pusher:subscribe"}, {"data", data}}));
    }
    void send(const Json &frame) { socket.sendTextMessage(toQString(frame)); }

    QWebSocket socket;
    QString socketId;
    std::vector<Json> received;
};

// The realtime failure's own text (what staff would read), or an empty text on success.
QCoro::Task<QString> errorOf(QCoro::Task<void> task)
{
    // Only a RealtimeError is turned into text; any other exception still reaches the test
    // awaiting this task.
    try {
        co_await std::move(task);
    } catch (const RealtimeError &e) {
        co_return e.text();
    }
    co_return QString();
}

// Builds an event frame with data nested as a JSON value rather than as text.
Json frameEvent(const QString &event, const QString &channel, const Json &data)
{
    Json f = Json::object();
    f["event"] = toStd(event);
    f["channel"] = toStd(channel);
    f["data"] = data;
    return f;
}

} // namespace

class TestRealtime : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> env;
    std::unique_ptr<FakeRealtime> rt;
    std::unique_ptr<FakeBackend> backend;
    // Fetched in each init; the same instance serves every test, which is why cleanup closes it.
    RealtimeService *service = nullptr;

    // The authorisation request sends this stored token as its Bearer header, as
    // privateSubscription checks.
    void signIn(const QString &token) { mirevo::test::awaitTask(AppStorage::write(QStringLiteral("auth_token"), token)); }
    void connectNow() { mirevo::test::awaitTask(service->initialize()); }
    // True when any pusher:subscribe frame the fake received names the channel. A refused or
    // failed authorisation leaves none.
    bool sentSubscription(const QString &channel) const
    {
        for (const auto &f : rt->framesWithEvent(QStringLiteral("pusher:subscribe")))
            if (jsonString(jsonAt(jsonAt(f.json, "data"), "channel")) == channel)
                return true;
        return false;
    }

private slots:
    // With false for TLS and the fake's loopback address, the service uses a ws URL. The 10 s
    // confirmation limit is lowered only by the test that waits for the timeout.
    void init()
    {
        env = std::make_unique<TempEnv>();
        rt = std::make_unique<FakeRealtime>();
        QVERIFY(rt->start());
        backend = std::make_unique<FakeBackend>();
        backend->installContractRoutes();
        QVERIFY(backend->start());
        RealtimeService::setHost(rt->hostAndPort(), false);
        RealtimeService::setProductionBaseUrl(backend->baseUrl());
        RealtimeService::setConfirmationTimeoutMs(10'000);
        service = RealtimeService::getInstance();
    }
    // The client is closed while the fakes still exist, and only then are the fakes and storage
    // destroyed. The shared service therefore starts the next test unconnected and without
    // handlers.
    void cleanup()
    {
        RealtimeClient::close();
        rt.reset();
        backend.reset();
        env.reset();
    }

    void connectsAndConfirms()
    {
        // Two callers at once share one connection attempt.
        auto a = service->initialize();
        auto b = RealtimeClient::initialize();
        mirevo::test::awaitTask(std::move(a));
        mirevo::test::awaitTask(std::move(b));
        QVERIFY(service->isConnected());
        QCOMPARE(rt->connectionCount(), 1);
        QCOMPARE(service->socketId(), std::optional<QString>(rt->socketIdOf(1)));

        // The connection URL is /app/ plus a 64-hex-digit key, with the query in this order:
        // protocol=7, a client= entry, then version=1.0.
        const QUrl url = rt->requestUrlOf(1);
        QCOMPARE(url.path(), QStringLiteral("/app/") + RealtimeService::appKey());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(RealtimeService::appKey()).hasMatch());
        QCOMPARE(url.query().section(QLatin1Char('&'), 0, 0), QStringLiteral("protocol=7"));
        QVERIFY(url.query().section(QLatin1Char('&'), 1, 1).startsWith(QStringLiteral("client=")));
        QCOMPARE(url.query().section(QLatin1Char('&'), 2, 2), QStringLiteral("version=1.0"));

        // Connected already: completes at once without a new connection.
        connectNow();
        QCOMPARE(rt->connectionCount(), 1);

        // isConnected turns false at once, but the fake sees the socket go only after events run,
        // hence the QTRY.
        RealtimeClient::close();
        QVERIFY(!service->isConnected());
        QTRY_COMPARE(rt->openConnections(), 0);
    }

    // The channel carries customer names, card numbers and points: it goes over TLS (443
    // unless the host names a port). Only a loopback host, the development backend on this
    // machine, is spoken to in the clear.
    void schemeFollowsTheHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("port");
        QTest::newRow("IPv4 loopback") << "127.0.0.1:8788" << "ws" << 8788;
        QTest::newRow("another loopback address") << "127.0.1.1:6001" << "ws" << 6001;
        QTest::newRow("localhost") << "localhost:8788" << "ws" << 8788;
        QTest::newRow("IPv6 loopback") << "[::1]:8788" << "ws" << 8788;
        QTest::newRow("a release host") << "realtime.example.lt" << "wss" << 443;
        QTest::newRow("a release host with a port") << "realtime.example.lt:6001" << "wss" << 6001;
        QTest::newRow("an address on the shop's network") << "192.168.1.20:8788" << "wss" << 8788;
        QTest::newRow("a name that begins like loopback") << "127.0.0.1.example.lt" << "wss" << 443;
        QTest::newRow("a name that begins like localhost") << "localhost.example.lt:8788" << "wss" << 8788;
    }
    // url.port falls back to the scheme's default, so a host without a port reads as 443 for wss.
    // In these rows only 127.x.x.x addresses, localhost and [::1] count as loopback, and they are
    // matched as whole host names: 127.0.0.1.example.lt and localhost.example.lt get wss. The true
    // flag forces wss whatever the host.
    void schemeFollowsTheHost()
    {
        QFETCH(QString, host);
        QFETCH(QString, scheme);
        QFETCH(int, port);
        RealtimeService::setHost(host, false);
        const QUrl url(RealtimeService::connectionUrl());
        QCOMPARE(url.scheme(), scheme);
        QCOMPARE(url.port(scheme == u"wss" ? 443 : 80), port);
        QCOMPARE(url.path(), QStringLiteral("/app/") + RealtimeService::appKey());
        // A loopback host may still ask for TLS.
        RealtimeService::setHost(host, true);
        QCOMPARE(QUrl(RealtimeService::connectionUrl()).scheme(), QStringLiteral("wss"));
    }

    // Closing tells the service that the till left on purpose: a close frame, not a cut.
    void closeSendsACloseFrame()
    {
        connectNow();
        RealtimeClient::close();
        QTRY_COMPARE(rt->openConnections(), 0);
        // 1000 is the WebSocket code for a normal closure.
        QCOMPARE(rt->closeFrameOf(1), std::optional<int>(1000));
    }

    void confirmationThatNeverComes()
    {
        // The fake accepts the socket but never confirms it, so only the 100 ms limit can end the
        // attempt.
        rt->setConfirmConnections(false);
        RealtimeService::setConfirmationTimeoutMs(100);
        QCOMPARE(mirevo::test::awaitTask(errorOf(service->initialize())), QStringLiteral("Reverb connection timeout"));
        QVERIFY(!service->isConnected());
        // The socket of the failed attempt is closed, not left open.
        QTRY_COMPARE(rt->openConnections(), 0);

        // The facade swallows the failure so start-up goes on.
        mirevo::test::awaitTask(RealtimeClient::initialize());
        QVERIFY(!service->isConnected());

        // The next attempt is a fresh one and succeeds once the service confirms.
        rt->setConfirmConnections(true);
        mirevo::test::awaitTask(RealtimeClient::initialize());
        QVERIFY(service->isConnected());
    }

    void connectionFailuresReachTheCaller_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed before confirmation") << "close";
        QTest::newRow("nobody listening") << "refused";
    }
    // An attempt fails before confirmation in two ways. In the "close" row the fake drops every
    // socket as soon as a client connects; in the "refused" row the fake is destroyed so its port
    // refuses. Either way service->initialize throws a RealtimeError with some text, and only the
    // close has a fixed text. RealtimeClient::initialize still completes.
    void connectionFailuresReachTheCaller()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("close")) {
            rt->setConfirmConnections(false);
            connect(rt.get(), &FakeRealtime::clientConnected, rt.get(), [this] { rt->dropAll(); });
        } else {
            const QString host = rt->hostAndPort();
            rt.reset(); // the port is free again
            RealtimeService::setHost(host, false);
        }
        const QString error = mirevo::test::awaitTask(errorOf(service->initialize()));
        QVERIFY(!error.isEmpty());
        if (how == QLatin1String("close"))
            QCOMPARE(error, QStringLiteral("Reverb connection closed"));
        QVERIFY(!service->isConnected());
        mirevo::test::awaitTask(RealtimeClient::initialize()); // swallowed
    }

    // The failure arrives without any event processing: failed is already true straight after
    // close, so close itself resumes the waiter with a RealtimeError.
    void closeWhileConnectingReleasesTheWaiter()
    {
        rt->setConfirmConnections(false);
        bool failed = false;
        // The task starts at once and suspends on the unconfirmed connection. The flag comes in as
        // a parameter, so it lives in the coroutine frame rather than in a capture of a lambda
        // destroyed at the end of this statement.
        auto waiter = [](bool *failed) -> QCoro::Task<void> {
            try {
                co_await RealtimeService::getInstance()->initialize();
            } catch (const RealtimeError &) {
                *failed = true;
            }
        }(&failed);
        QTRY_COMPARE(rt->connectionCount(), 1);
        RealtimeClient::close();
        QVERIFY(failed);
        mirevo::test::awaitTask(std::move(waiter));
    }

    // A ping is answered with exactly {"event":"pusher:pong","data":{}} even while the connection
    // is unconfirmed. The pending facade call ends once close fails the attempt. On a confirmed
    // connection the next ping gets the second pong.
    void pingIsAnsweredEvenBeforeConfirmation()
    {
        rt->setConfirmConnections(false);
        auto pending = RealtimeClient::initialize();
        QTRY_COMPARE(rt->connectionCount(), 1);
        rt->sendPing();
        QTRY_COMPARE(rt->countOf(QStringLiteral("pusher:pong")), 1);
        QCOMPARE(rt->framesWithEvent(QStringLiteral("pusher:pong")).front().text, QStringLiteral("{\"event\":\"pusher:pong\",\"data\":{}}"));
        RealtimeClient::close();
        mirevo::test::awaitTask(std::move(pending));

        rt->setConfirmConnections(true);
        connectNow();
        rt->sendPing();
        QTRY_COMPARE(rt->countOf(QStringLiteral("pusher:pong")), 2);
    }

    void privateSubscription_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("denied");
        QTest::addColumn<bool>("subscribed");
        QTest::newRow("authorised") << "staff-token-1" << false << true;
        QTest::newRow("no access token") << "" << false << false;
        QTest::newRow("backend refuses") << "staff-token-1" << true << false;
    }
    // The name partner:3.shop:9 becomes the channel private-partner.3.shop.9: colons turn into
    // dots and the private- prefix is added. An authorised, signed-in till subscribes. Without a
    // token no authorisation request goes out and nothing is subscribed, and a refusal also leaves
    // the channel unsubscribed. In every row publish ends and the client-probe event still reaches
    // the fake.
    void privateSubscription()
    {
        QFETCH(QString, token);
        QFETCH(bool, denied);
        QFETCH(bool, subscribed);
        const QString channel = QStringLiteral("private-partner.3.shop.9");
        if (!token.isEmpty())
            signIn(token);
        // The fake backend's denied_channels makes its authorisation route refuse this channel.
        if (denied)
            backend->state()["realtime"]["denied_channels"].push_back(toStd(channel));

        // publish waits for the subscription step, authorisation included.
        mirevo::test::awaitTask(service->publish(QStringLiteral("partner:3.shop:9"), QStringLiteral("probe"), Json::object()));
        QTRY_COMPARE(rt->countOf(QStringLiteral("client-probe")), 1);
        QCOMPARE(sentSubscription(channel), subscribed);
        std::vector<Json> got;
        service->on(QStringLiteral("partner.3.shop.9"), QStringLiteral("coupon:redeemed"), [&got](const Json &d) { got.push_back(d); });

        if (token.isEmpty()) {
            QCOMPARE(backend->requests().size(), size_t(0)); // nothing to authorise with
        } else {
            QCOMPARE(backend->countOf("POST", QStringLiteral("/lt/broadcasting/auth")), 1);
            const RecordedRequest &req = *backend->last();
            // The authorisation POST carries the staff token as a Bearer header and a JSON body of
            // socket_id and channel_name, compared byte for byte.
            QCOMPARE(req.header("Authorization"), QByteArray("Bearer ") + token.toUtf8());
            QCOMPARE(req.header("Accept"), QByteArray("application/json"));
            QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
            Json expected = Json::object();
            expected["socket_id"] = toStd(rt->socketIdOf(1));
            expected["channel_name"] = "private-partner.3.shop.9";
            QCOMPARE(req.body, toBytes(expected));
        }
        if (subscribed) {
            QTRY_VERIFY(rt->subscribersOf(channel).contains(rt->socketIdOf(1)));
            const QString frame = rt->framesWithEvent(QStringLiteral("pusher:subscribe")).front().text;
            // The subscribe frame carries the auth string exactly as the fake computes it for this
            // socket and channel.
            QCOMPARE(frame, QStringLiteral("{\"event\":\"pusher:subscribe\",\"data\":{\"channel\":\"private-partner.3.shop.9\",\"auth\":\"%1\"}}")
                                .arg(FakeRealtime::authFor(rt->socketIdOf(1), channel)));
            // Once subscribed, a broadcast reaches the handler registered under the name without
            // private-.
            rt->broadcast(channel, QStringLiteral("coupon:redeemed"), Json{{"coupon_id", 5}});
            QTRY_COMPARE(got.size(), size_t(1));
            QCOMPARE(toQString(got.front()), QStringLiteral("{\"coupon_id\":5}"));
        } else {
            QVERIFY(rt->subscribersOf(channel).isEmpty());
        }
    }

    // A refused authorisation is not final. The next call for the channel on the same connection
    // asks again, and once subscribed no further authorisation goes out. user:77 and user.77 name
    // the same channel. The facade's two-argument publish goes out as client-session_created.
    void resubscribesAfterFailedAuthorisation()
    {
        signIn(QStringLiteral("staff-token-1"));
        const QString channel = QStringLiteral("private-user.77");
        backend->state()["realtime"]["denied_channels"].push_back(toStd(channel));
        mirevo::test::awaitTask(service->publish(QStringLiteral("user.77"), QStringLiteral("probe"), Json::object()));
        QVERIFY(!sentSubscription(channel));

        // The same connection tries again on the next call for the channel.
        backend->state()["realtime"]["denied_channels"] = Json::array();
        mirevo::test::awaitTask(RealtimeClient::publish(QStringLiteral("user:77"), Json{{"sessionId", "s1"}}));
        QCOMPARE(rt->connectionCount(), 1);
        QCOMPARE(backend->countOf("POST", QStringLiteral("/lt/broadcasting/auth")), 2);
        QTRY_VERIFY(rt->subscribersOf(channel).contains(rt->socketIdOf(1)));
        QTRY_COMPARE(rt->countOf(QStringLiteral("client-session_created")), 1);
        QCOMPARE(rt->framesWithEvent(QStringLiteral("client-session_created")).front().text,
                 QStringLiteral("{\"event\":\"client-session_created\",\"channel\":\"private-user.77\",\"data\":{\"sessionId\":\"s1\"}}"));

        // Subscribed now: a further publish sends no second subscription.
        mirevo::test::awaitTask(RealtimeClient::publish(QStringLiteral("user.77"), Json::object()));
        QCOMPARE(backend->countOf("POST", QStringLiteral("/lt/broadcasting/auth")), 2);
    }

    // The authorisation is a POST like any other: the backend sees it once however it
    // fails after arriving, and the channel stays unsubscribed for this attempt.
    void authorisationGoesOnce_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("bad gateway") << "502";
        QTest::newRow("unreadable 200") << "text";
    }
    void authorisationGoesOnce()
    {
        QFETCH(QString, server);
        signIn(QStringLiteral("staff-token-1"));
        backend->on("POST", QStringLiteral("/lt/broadcasting/auth"), [server](const RecordedRequest &) {
            if (server == u"drop")
                return FakeReply::drop();
            if (server == u"text")
                return FakeReply::text(200, "OK");
            return FakeReply::text(502, "Bad Gateway", "text/html");
        });
        // publish still ends normally; the failed authorisation is not passed on to it.
        mirevo::test::awaitTask(service->publish(QStringLiteral("user.78"), QStringLiteral("probe"), Json::object()));
        QCOMPARE(backend->countOf("POST", QStringLiteral("/lt/broadcasting/auth")), 1);
        QVERIFY(!sentSubscription(QStringLiteral("private-user.78")));
    }

    // The authorisation is bounded in all: an answer that trickles in (a byte every 2 s of
    // the fake clock, 100 s for the whole of it) ends it 10 s after it began; the channel stays
    // unsubscribed and the client event still goes out.
    void authorisationEndsWithinTenSeconds()
    {
        // The connection is made before the FakeClock exists, so only the authorisation runs on
        // fake time.
        signIn(QStringLiteral("staff-token-1"));
        connectNow();
        FakeClock clock;
        backend->on("POST", QStringLiteral("/lt/broadcasting/auth"), [](const RecordedRequest &) {
            return FakeReply::trickle(FakeReply::json(Json{{"auth", std::string(40, 'a')}}));
        });
        auto publishing = service->publish(QStringLiteral("user.79"), QStringLiteral("probe"), Json::object());
        QTRY_COMPARE(backend->countOf("POST", QStringLiteral("/lt/broadcasting/auth")), 1);
        const qint64 start = clock.monotonicMs();
        QTest::qWait(50);
        // Each pass moves the fake clock 2 s, lets the fake send one more byte, and then gives
        // publish 50 ms of real time to finish. The 120 s cap ends the loop even if the limit
        // never fires. At 2 s a step, the 10 s limit shows after five steps (10 000 ms) or a step
        // or two later, which is why the range runs from 10 000 to 14 000.
        while (!publishing.isReady() && clock.monotonicMs() - start < 120'000) {
            clock.advanceMs(2000);
            backend->trickle();
            (void)QTest::qWaitFor([&publishing] { return publishing.isReady(); }, 50);
        }
        const qint64 took = clock.monotonicMs() - start;
        mirevo::test::awaitTask(std::move(publishing));
        QVERIFY2(took >= 10'000 && took <= 14'000, qPrintable(QString::number(took)));
        QVERIFY(!sentSubscription(QStringLiteral("private-user.79")));
        QTRY_COMPARE(rt->countOf(QStringLiteral("client-probe")), 1);
    }

    // A public channel, here qr-login, is subscribed with no auth member and no backend request.
    // qr-login:ABC becomes qr-login.ABC without a private- prefix.
    void publicChannelNeedsNoAuthorisation()
    {
        mirevo::test::awaitTask(service->publish(QStringLiteral("qr-login:ABC"), QStringLiteral("hello"), Json{{"a", 1}}));
        QTRY_COMPARE(rt->countOf(QStringLiteral("client-hello")), 1);
        QCOMPARE(rt->framesWithEvent(QStringLiteral("pusher:subscribe")).front().text,
                 QStringLiteral("{\"event\":\"pusher:subscribe\",\"data\":{\"channel\":\"qr-login.ABC\"}}"));
        QCOMPARE(rt->framesWithEvent(QStringLiteral("client-hello")).front().text,
                 QStringLiteral("{\"event\":\"client-hello\",\"channel\":\"qr-login.ABC\",\"data\":{\"a\":1}}"));
        QVERIFY(backend->requests().empty());
    }

    // A published frame has gone to the network when publish ends, not at the event loop's
    // next turn: what the caller does after it (a pause before the next frame) counts from
    // the wire, however busy the loop is meanwhile.
    void publishedFrameHasLeftWhenPublishEnds()
    {
        connectNow();
        mirevo::test::awaitTask(service->publish(QStringLiteral("qr-login.A"), QStringLiteral("first"), Json::object()));
        // The service's socket is found as its QWebSocket child. bytesToWrite at 0 means nothing
        // sent is still queued in the socket.
        auto *socket = service->findChild<QWebSocket *>();
        QVERIFY(socket);
        QCOMPARE(socket->bytesToWrite(), 0);
        // Connected and subscribed: the publish ends before the loop turns again.
        auto publishing = service->publish(QStringLiteral("qr-login.A"), QStringLiteral("second"), Json{{"a", 1}});
        // isReady straight after the call shows that this publish never suspends once the channel
        // is subscribed.
        QVERIFY(publishing.isReady());
        QCOMPARE(socket->bytesToWrite(), 0);
        mirevo::test::awaitTask(std::move(publishing));
        QTRY_COMPARE(rt->countOf(QStringLiteral("client-second")), 1);
    }

    // A client event reaches the handlers of its own name and those of the name without
    // "client-"; a dotted event those of the name without the dot.
    void eventsReachHandlersUnderBothNames()
    {
        signIn(QStringLiteral("staff-token-1"));
        const QString channel = QStringLiteral("private-shopping-session.S1");
        // Four handlers share one channel. The customer's client-session_update reaches both
        // client-session_update and session_update. The server's session_update reaches only
        // session_update. The server's .order.paid reaches both .order.paid and order.paid.
        std::vector<Json> clientEvents, serverEvents, dotted, undotted;
        service->on(QStringLiteral("shopping-session.S1"), QStringLiteral("client-session_update"), [&](const Json &d) { clientEvents.push_back(d); });
        service->on(QStringLiteral("shopping-session.S1"), QStringLiteral("session_update"), [&](const Json &d) { serverEvents.push_back(d); });
        service->on(QStringLiteral("shopping-session.S1"), QStringLiteral(".order.paid"), [&](const Json &d) { dotted.push_back(d); });
        service->on(QStringLiteral("shopping-session.S1"), QStringLiteral("order.paid"), [&](const Json &d) { undotted.push_back(d); });
        QTRY_VERIFY(rt->subscribersOf(channel).contains(rt->socketIdOf(1)));

        // The customer is a second socket on the same fake. It subscribes to the private channel
        // with its own signed auth.
        CustomerApp customer(*rt);
        QTRY_VERIFY(!customer.socketId.isEmpty());
        customer.subscribe(channel);
        QTRY_COMPARE(rt->subscribersOf(channel).size(), 2);

        customer.send(frameEvent(QStringLiteral("client-session_update"), channel, Json{{"purchaseAmount", "12.50"}}));
        QTRY_COMPARE(clientEvents.size(), size_t(1));
        QCOMPARE(toQString(clientEvents.front()), QStringLiteral("{\"purchaseAmount\":\"12.50\"}"));
        QTRY_COMPARE(serverEvents.size(), size_t(1));
        QCOMPARE(toQString(serverEvents.front()), QStringLiteral("{\"purchaseAmount\":\"12.50\"}"));
        // The server's own events arrive after the client's on the same socket, so once they
        // are in, a client event delivered twice would have been seen too.
        rt->broadcast(channel, QStringLiteral("session_update"), Json{{"from", "server"}});
        rt->broadcast(channel, QStringLiteral(".order.paid"), Json{{"id", 1}});
        QTRY_COMPARE(dotted.size(), size_t(1));
        QCOMPARE(serverEvents.size(), size_t(2));
        QCOMPARE(toQString(serverEvents.back()), QStringLiteral("{\"from\":\"server\"}"));
        QCOMPARE(undotted.size(), size_t(1));
        QCOMPARE(clientEvents.size(), size_t(1));

        // And the till's own client event reaches the customer.
        mirevo::test::awaitTask(service->publish(QStringLiteral("shopping-session.S1"), QStringLiteral("session_update"), Json{{"status", "paid"}}));
        // The till publishes session_update, and it reaches the customer as client-session_update
        // with its data as JSON text. relayed searches everything the customer received and
        // returns a pointer, so QTRY_VERIFY can wait until the frame turns up.
        const auto relayed = [&customer]() -> const Json * {
            for (const Json &f : customer.received)
                if (jsonString(jsonAt(f, "event")) == QStringLiteral("client-session_update"))
                    return &f;
            return nullptr;
        };
        QTRY_VERIFY(relayed());
        const Json &last = *relayed();
        QCOMPARE(jsonString(jsonAt(last, "event")), std::optional<QString>(QStringLiteral("client-session_update")));
        QCOMPARE(jsonString(jsonAt(last, "data")), std::optional<QString>(QStringLiteral("{\"status\":\"paid\"}")));
    }

    // Each row is a frame that must reach no handler: text that is not JSON, a non-object, no
    // event or a non-text event, no channel or an unsubscribed channel, and pusher:error and
    // pusher_internal: frames even on a subscribed channel with a handler of that name.
    void malformedFramesAreDropped_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("not json") << "{nope";
        QTest::newRow("array") << "[1,2,3]";
        QTest::newRow("text value") << "\"pusher:ping\"";
        QTest::newRow("no event") << "{\"channel\":\"private-shop.1\",\"data\":\"{}\"}";
        QTest::newRow("event not text") << "{\"event\":5,\"channel\":\"private-shop.1\",\"data\":\"{}\"}";
        QTest::newRow("no channel") << "{\"event\":\"tick\",\"data\":\"{}\"}";
        QTest::newRow("unknown channel") << "{\"event\":\"tick\",\"channel\":\"private-other.2\",\"data\":\"{}\"}";
        QTest::newRow("service error") << "{\"event\":\"pusher:error\",\"channel\":\"private-shop.1\",\"data\":{\"code\":4001}}";
        QTest::newRow("internal") << "{\"event\":\"pusher_internal:member_added\",\"channel\":\"private-shop.1\",\"data\":\"{}\"}";
    }
    void malformedFramesAreDropped()
    {
        QFETCH(QString, raw);
        signIn(QStringLiteral("staff-token-1"));
        std::vector<Json> got;
        int afterThrow = 0;
        service->on(QStringLiteral("shop.1"), QStringLiteral("tick"), [](const Json &) { throw std::runtime_error("handler fault"); });
        service->on(QStringLiteral("shop.1"), QStringLiteral("tick"), [&](const Json &d) { got.push_back(d); ++afterThrow; });
        service->on(QStringLiteral("shop.1"), QStringLiteral("pusher:error"), [&](const Json &d) { got.push_back(d); });
        QTRY_VERIFY(rt->subscribersOf(QStringLiteral("private-shop.1")).size() == 1);

        // The valid tick follows the row's frame on the same socket, so once afterThrow reaches 1
        // the row's frame has been handled and got must hold only the tick. The first tick handler
        // throws; the second still runs, and the connection stays up.
        rt->sendRaw(raw);
        rt->sendRaw(QStringLiteral("{\"event\":\"tick\",\"channel\":\"private-shop.1\",\"data\":\"{\\\"n\\\":1}\"}"));
        QTRY_COMPARE(afterThrow, 1);
        QCOMPARE(got.size(), size_t(1));
        QCOMPARE(toQString(got.front()), QStringLiteral("{\"n\":1}"));
        QVERIFY(service->isConnected());
    }

    // Data that is text holding JSON is parsed. Text that is not JSON, or is empty, stays as text.
    // Objects and numbers pass as they are, so 6.0 stays 6.0. A frame without data gives null.
    void eventDataIsDecoded_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object as text") << "\"{\\\"a\\\":[1,2]}\"" << "{\"a\":[1,2]}";
        QTest::newRow("text that is not json") << "\"hello\"" << "\"hello\"";
        QTest::newRow("empty text") << "\"\"" << "\"\"";
        QTest::newRow("plain object") << "{\"b\":true}" << "{\"b\":true}";
        QTest::newRow("number") << "6.0" << "6.0";
        QTest::newRow("missing") << "" << "null";
    }
    void eventDataIsDecoded()
    {
        QFETCH(QString, data);
        QFETCH(QString, expected);
        std::vector<Json> got;
        service->on(QStringLiteral("qr-card.X"), QStringLiteral("scanned"), [&](const Json &d) { got.push_back(d); });
        QTRY_VERIFY(rt->subscribersOf(QStringLiteral("qr-card.X")).size() == 1);
        // member is the whole ,"data": part, and it is left out entirely for the missing row.
        const QString member = data.isEmpty() ? QString() : QStringLiteral(",\"data\":") + data;
        rt->sendRaw(QStringLiteral("{\"event\":\"scanned\",\"channel\":\"qr-card.X\"") + member + QLatin1Char('}'));
        QTRY_COMPARE(got.size(), size_t(1));
        QCOMPARE(toQString(got.front()), expected);
    }

    // Handlers survive a dropped socket. The next publish opens connection 2 and subscribes
    // qr-login.A there, and the old handler gets the broadcast. unsubscribe removes only its own
    // handler and leaves the channel subscribed. close forgets every handler; a later on opens
    // connection 3 by itself.
    void dropKeepsHandlersUntilResubscribed()
    {
        int calls = 0;
        const auto unsubscribe = service->on(QStringLiteral("qr-login.A"), QStringLiteral("ok"), [&](const Json &) { ++calls; });
        QTRY_VERIFY(rt->subscribersOf(QStringLiteral("qr-login.A")).size() == 1);
        rt->dropAll();
        QTRY_VERIFY(!service->isConnected());

        // A later call for the channel connects anew and subscribes it again.
        mirevo::test::awaitTask(service->publish(QStringLiteral("qr-login.A"), QStringLiteral("ping"), Json::object()));
        QCOMPARE(rt->connectionCount(), 2);
        QTRY_VERIFY(rt->subscribersOf(QStringLiteral("qr-login.A")) == QStringList{rt->socketIdOf(2)});
        rt->broadcast(QStringLiteral("qr-login.A"), QStringLiteral("ok"), Json::object());
        QTRY_COMPARE(calls, 1);

        // Unsubscribing removes the handler; the channel stays subscribed.
        unsubscribe();
        int others = 0;
        service->on(QStringLiteral("qr-login.A"), QStringLiteral("ok"), [&](const Json &) { ++others; });
        rt->broadcast(QStringLiteral("qr-login.A"), QStringLiteral("ok"), Json::object());
        QTRY_COMPARE(others, 1);
        QCOMPARE(calls, 1);

        // Closing forgets every handler.
        RealtimeClient::close();
        int done = 0;
        service->on(QStringLiteral("qr-login.A"), QStringLiteral("done"), [&](const Json &) { ++done; });
        QTRY_VERIFY(rt->subscribersOf(QStringLiteral("qr-login.A")) == QStringList{rt->socketIdOf(3)});
        // The ok broadcast goes first on the same socket. Once done arrives, ok has been handled
        // too, so others still at 1 shows that the handler from before close is gone.
        rt->broadcast(QStringLiteral("qr-login.A"), QStringLiteral("ok"), Json::object());
        rt->broadcast(QStringLiteral("qr-login.A"), QStringLiteral("done"), Json::object());
        QTRY_COMPARE(done, 1);
        QCOMPARE(others, 1);
    }

    // Partner 7, shop 12 and staff 301 give the channels private-partner.7.shop.12 and
    // private-partner-staff.301. Handler names map to events: onMirevoCardScan to
    // mirevo_card:scanned and onCouponRedemption to coupon:redeemed. The returned function removes
    // those handlers but leaves the channels subscribed.
    void partnerStaffSubscriptions()
    {
        signIn(QStringLiteral("staff-token-1"));
        std::vector<Json> scans, coupons;
        RealtimeHandlerMap handlers;
        handlers[QStringLiteral("onMirevoCardScan")] = [&](const Json &d) { scans.push_back(d); };
        handlers[QStringLiteral("onCouponRedemption")] = [&](const Json &d) { coupons.push_back(d); };
        const auto unsubscribeAll = RealtimeClient::subscribeToPartnerStaffUpdates(7, 12, 301, handlers);
        const QString shop = QStringLiteral("private-partner.7.shop.12");
        QTRY_VERIFY(rt->subscribersOf(shop).size() == 1);
        QTRY_VERIFY(rt->subscribersOf(QStringLiteral("private-partner-staff.301")).size() == 1);

        rt->broadcast(shop, QStringLiteral("mirevo_card:scanned"), Json{{"card_id", 1}});
        rt->broadcast(shop, QStringLiteral("coupon:redeemed"), Json{{"coupon_id", 2}});
        // Waiting on the coupon, which was sent second, makes sure the scan before it has been
        // handled.
        QTRY_COMPARE(coupons.size(), size_t(1));
        QCOMPARE(scans.size(), size_t(1));

        unsubscribeAll();
        rt->broadcast(shop, QStringLiteral("mirevo_card:scanned"), Json{{"card_id", 3}});
        int later = 0;
        service->on(QStringLiteral("partner.7.shop.12"), QStringLiteral("coupon:redeemed"), [&](const Json &) { ++later; });
        // A new handler still receives on the shop channel, so the channel stayed subscribed.
        // Since this event follows the card 3 scan, scans still at 1 shows that the removed
        // handler missed it.
        rt->broadcast(shop, QStringLiteral("coupon:redeemed"), Json::object());
        QTRY_COMPARE(later, 1);
        QCOMPARE(scans.size(), size_t(1));
        QCOMPARE(coupons.size(), size_t(1));
    }
};

MIREVO_TEST(TestRealtime)
#include "tst_realtime.moc"
