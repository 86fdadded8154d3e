/*
 * Exercises ApiService against FakeBackend instances on loopback. The tests cover path rewriting
 * under the current language, headers and the token, redirects, failure messages for HTTP statuses
 * and broken transfers, handling of 401 and 403, session calls, the health probe, calls made
 * before initialize or against a store that cannot be read, environment selection, and replacing
 * the client mid-request. Most tests build an ApiWorld, which gives them a TempEnv, a backend, a
 * stored language and an initialised client. init and cleanup reset the static client, the
 * timeouts, the agreement status and the suspension, so nothing carries from one test to the next.
 * RawListener and refusedUrl produce the network conditions a normal server cannot.
 */
#include "test_registry.h"
#include "fake_backend.h"
#include "temp_env.h"
#include "async_test.h"

#include "core/services/agreement_service.h"
#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/suspension_service.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace mirevo;
using namespace mirevo::test;
using namespace std::chrono_literals;

// Lets Json be stored in a QVariant, which Qt's metatype system requires.
Q_DECLARE_METATYPE(mirevo::Json)

namespace {

// One test's world: private stores, a fake backend on loopback as the production API,
// and an initialised client.
struct ApiWorld
{
    // Declared first so it is constructed before the backend and before any storage write.
    TempEnv env;
    FakeBackend backend;

    // Without contract routes, a fallback answers {"ok":true} to every request, so any path
    // succeeds and the test only inspects what was sent.
    explicit ApiWorld(bool contractRoutes = true, QString lang = QStringLiteral("lt"))
    {
        if (contractRoutes)
            backend.installContractRoutes();
        else
            backend.setFallback([](const RecordedRequest &) { return FakeReply::json(Json{{"ok", true}}); });
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        // The language is written before initialize, which reads it into currentLocale.
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("user_language"), lang));
        mirevo::test::awaitTask(ApiService::initialize());
    }

    void store(const QString &key, const QString &value) { mirevo::test::awaitTask(AppStorage::write(key, value)); }
    std::optional<QString> stored(const QString &key) { return mirevo::test::awaitTask(AppStorage::read(key)); }
};

// The text "none" means no value; anything else is parsed as JSON.
std::optional<Json> jsonOrNone(const QString &text)
{
    if (text == u"none")
        return std::nullopt;
    return parseJson(text.toUtf8());
}

// A loopback listener that nobody accepts from: with "fill" its accept queue is full, so
// new connections never complete; without, connections complete in the kernel but
// nothing is ever read, so a large upload stalls once the socket buffers are full.
class RawListener
{
public:
    // With fill, the backlog is 0 and three client sockets occupy the accept queue, so a later
    // connect never completes. Waiting for the first filler to connect ensures the queue is
    // occupied before the request under test starts.
    explicit RawListener(bool fill)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, fill ? 0 : 16);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (!fill)
            return;
        for (int i = 0; i < 3; ++i) {
            auto *s = new QTcpSocket;
            s->connectToHost(QStringLiteral("127.0.0.1"), m_port);
            m_fillers.emplace_back(s);
        }
        QTRY_VERIFY(m_fillers.front()->state() == QAbstractSocket::ConnectedState);
    }
    // Only the listening socket is closed here; the filler sockets are freed afterwards by their
    // unique_ptrs.
    ~RawListener() { ::close(m_fd); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

// Binds a free port, records it and closes it again, so a connection attempt to it is refused as
// long as nothing else takes that port.
QString refusedUrl()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    const quint16 port = s.serverPort();
    s.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Points the production environment at another URL and rebuilds the client.
void useBaseUrl(const QString &url)
{
    // Only the production URL changes, and updateBaseUrl rebuilds the client from the stored
    // environment.
    ApiService::setEnvironmentBaseUrls(url, QStringLiteral("http://127.0.0.1:9"));
    mirevo::test::awaitTask(ApiService::updateBaseUrl());
}

// Every operation throws StorageError. The unreachable co_return makes each one a coroutine, so
// the error surfaces when the task is awaited.
class FailingStore : public SecureStoreBackend
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { throw StorageError("store unavailable"); co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { throw StorageError("store unavailable"); co_return; }
    QCoro::Task<void> remove(QString) override { throw StorageError("store unavailable"); co_return; }
};

} // namespace

class TestApiService : public QObject
{
    Q_OBJECT
private slots:
    // ApiService, AgreementService and SuspensionService hold static state, so every test starts
    // from a blank client and no known status.
    void init()
    {
        ApiService::resetForTesting();
        // Default limits undo the short time-outs that transportFailures sets.
        ApiService::setTimeoutsForTesting(HttpTimeouts{});
        AgreementService::setStatus(std::nullopt);
        SuspensionService::clear();
    }
    // Resetting after each test as well keeps static state from leaking into later test classes.
    void cleanup() { init(); }

    // Trace of the rules: a relative path gets "/<lang>/partner-staff/" in front. An already
    // scoped path has its language segment replaced ("/en/..." under lt becomes "/lt/..."). "api/"
    // paths go to "/api/..." with no scope. A bare "partner-staff/" gets the language put in
    // front. The query is kept, and "%2B" arrives as "+".
    void pathRewrite_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sentPath");
        QTest::addColumn<QString>("sentQuery");
        QTest::newRow("lt relative") << "lt" << "agreement/status" << "/lt/partner-staff/agreement/status" << "";
        QTest::newRow("lt already scoped") << "lt" << "/lt/partner-staff/coupons/verify" << "/lt/partner-staff/coupons/verify" << "";
        QTest::newRow("lt auth") << "lt" << "auth/login-barcode" << "/lt/partner-staff/auth/login-barcode" << "";
        QTest::newRow("lt api") << "lt" << "api/x" << "/api/x" << "";
        QTest::newRow("lt other language scoped") << "lt" << "/en/partner-staff/games/spin" << "/lt/partner-staff/games/spin" << "";
        QTest::newRow("lt bare partner-staff") << "lt" << "partner-staff/shops/3" << "/lt/partner-staff/shops/3" << "";
        QTest::newRow("en relative") << "en" << "agreement/status" << "/en/partner-staff/agreement/status" << "";
        QTest::newRow("en leading slash auth") << "en" << "/auth/device" << "/en/partner-staff/auth/device" << "";
        QTest::newRow("en cards") << "en" << "/mirevo-cards/scan" << "/en/partner-staff/mirevo-cards/scan" << "";
        QTest::newRow("en shops") << "en" << "shops" << "/en/partner-staff/shops" << "";
        QTest::newRow("en games") << "en" << "/games/spin" << "/en/partner-staff/games/spin" << "";
        QTest::newRow("en given under lt") << "en" << "/lt/partner-staff/coupons/verify" << "/en/partner-staff/coupons/verify" << "";
        QTest::newRow("en given under en") << "en" << "/en/partner-staff/coupons/verify" << "/en/partner-staff/coupons/verify" << "";
        QTest::newRow("en api") << "en" << "/api/x" << "/api/x" << "";
        QTest::newRow("lt query") << "lt" << "products/search?q=pienas&page=2" << "/lt/partner-staff/products/search" << "q=pienas&page=2";
        QTest::newRow("en scoped with query") << "en" << "/lt/partner-staff/products?category_id=4" << "/en/partner-staff/products" << "category_id=4";
        QTest::newRow("en encoded query") << "en" << "customers?phone=%2B37060000001" << "/en/partner-staff/customers" << "phone=+37060000001";
    }
    void pathRewrite()
    {
        QFETCH(QString, lang);
        QFETCH(QString, path);
        QFETCH(QString, sentPath);
        QFETCH(QString, sentQuery);
        ApiWorld w(false, lang);
        QCOMPARE(ApiService::currentLocale, lang);
        const ApiResponse r = mirevo::test::awaitTask(ApiService::get(path));
        QVERIFY2(r.success, qPrintable(r.toString()));
        QCOMPARE(w.backend.last()->path, sentPath);
        QCOMPARE(w.backend.last()->query.toString(QUrl::FullyDecoded), sentQuery);
    }

    // Every header, per kind of request, with the token rules; the language is "en" so
    // that the fixed "Accept-Language: lt" shows.
    void headersAndToken_data()
    {
        // The rules: auth_token is preferred and token is used only when auth_token is absent. A
        // stored "null" or "undefined" counts as no token and also blocks the fallback to token.
        // Sign-in never carries a token, while the other session calls do.
        QTest::addColumn<QString>("authToken");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("get, auth_token") << "abc" << "" << "get" << QByteArray("Bearer abc");
        QTest::newRow("auth_token wins") << "abc" << "xyz" << "get" << QByteArray("Bearer abc");
        QTest::newRow("token when auth_token absent") << "" << "xyz" << "post" << QByteArray("Bearer xyz");
        QTest::newRow("nothing stored") << "" << "" << "get" << QByteArray();
        QTest::newRow("stored null") << "null" << "" << "get" << QByteArray();
        QTest::newRow("stored undefined") << "undefined" << "" << "post" << QByteArray();
        QTest::newRow("null auth_token hides token") << "null" << "xyz" << "get" << QByteArray();
        QTest::newRow("sign-in never") << "abc" << "" << "login" << QByteArray();
        QTest::newRow("logout carries") << "abc" << "" << "logout" << QByteArray("Bearer abc");
        QTest::newRow("shops carries") << "abc" << "" << "shops" << QByteArray("Bearer abc");
        QTest::newRow("quick login carries") << "abc" << "" << "quick" << QByteArray("Bearer abc");
        QTest::newRow("enroll carries") << "abc" << "" << "enroll" << QByteArray("Bearer abc");
        QTest::newRow("forget carries") << "abc" << "" << "forget" << QByteArray("Bearer abc");
    }
    void headersAndToken()
    {
        QFETCH(QString, authToken);
        QFETCH(QString, token);
        QFETCH(QString, op);
        QFETCH(QByteArray, authorization);
        ApiWorld w(false, QStringLiteral("en"));
        // An empty cell means the key is never written at all.
        if (!authToken.isEmpty())
            w.store(QStringLiteral("auth_token"), authToken);
        if (!token.isEmpty())
            w.store(QStringLiteral("token"), token);

        if (op == u"get")
            mirevo::test::awaitTask(ApiService::get(QStringLiteral("agreement/status")));
        else if (op == u"post")
            mirevo::test::awaitTask(ApiService::post(QStringLiteral("agreement/otp"), Json{{"a", 1}}));
        else if (op == u"login")
            mirevo::test::awaitTask(ApiService::login(UserCredentials{QStringLiteral("STAFF-0001")}));
        else if (op == u"logout")
            mirevo::test::awaitTask(ApiService::logout());
        else if (op == u"shops")
            mirevo::test::awaitTask(ApiService::getShops(1));
        else if (op == u"quick")
            mirevo::test::awaitTask(ApiService::quickLogin(QStringLiteral("dev"), QStringLiteral("1234"), QStringLiteral("qt"), 11));
        else if (op == u"enroll")
            mirevo::test::awaitTask(ApiService::quickLoginEnroll(QStringLiteral("dev"), std::nullopt));
        else if (op == u"forget")
            mirevo::test::awaitTask(ApiService::quickLoginForget(QStringLiteral("dev")));

        // Exactly one request arrives, so reading the token does not contact the backend, and each
        // operation sends a single call.
        QCOMPARE(w.backend.requests().size(), size_t(1));
        const RecordedRequest &r = *w.backend.last();
        QVERIFY(r.path.startsWith(QLatin1String("/en/partner-staff/")));
        QCOMPARE(r.header("Authorization"), authorization);
        QCOMPARE(r.hasHeader("Authorization"), !authorization.isEmpty());
        // Accept-Language is always lt, while the path prefix follows the en locale.
        QCOMPARE(r.header("Accept-Language"), QByteArray("lt"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    }

    // The token follows the store from one request to the next.
    void tokenReadForEveryRequest()
    {
        // Trace: no token, then "fresh" once it is stored, then no header after removal. The token
        // is read anew for each request rather than kept from initialize.
        ApiWorld w(false);
        mirevo::test::awaitTask(ApiService::get(QStringLiteral("a")));
        QVERIFY(!w.backend.last()->hasHeader("Authorization"));
        w.store(QStringLiteral("auth_token"), QStringLiteral("fresh"));
        mirevo::test::awaitTask(ApiService::get(QStringLiteral("a")));
        QCOMPARE(w.backend.last()->header("Authorization"), QByteArray("Bearer fresh"));
        mirevo::test::awaitTask(AppStorage::remove(QStringLiteral("auth_token")));
        mirevo::test::awaitTask(ApiService::get(QStringLiteral("a")));
        QVERIFY(!w.backend.last()->hasHeader("Authorization"));
    }

    // An absolute URL on the API host keeps its own path and query and carries the token. One on
    // another host goes without the token but still gets Accept-Language.
    void absoluteUrlsGetTheTokenOnlyOnTheApiHost()
    {
        ApiWorld w(false);
        FakeBackend other;
        other.setFallback([](const RecordedRequest &) { return FakeReply::json(Json::object()); });
        other.start();
        w.store(QStringLiteral("auth_token"), QStringLiteral("secret"));

        QVERIFY(mirevo::test::awaitTask(ApiService::get(w.backend.baseUrl() + QStringLiteral("/elsewhere/x?y=1"))).success);
        QCOMPARE(w.backend.last()->path, QStringLiteral("/elsewhere/x"));
        QCOMPARE(w.backend.last()->query.queryItemValue(QStringLiteral("y")), QStringLiteral("1"));
        QCOMPARE(w.backend.last()->header("Authorization"), QByteArray("Bearer secret"));

        QVERIFY(mirevo::test::awaitTask(ApiService::post(other.baseUrl() + QStringLiteral("/collect"))).success);
        QCOMPARE(other.last()->path, QStringLiteral("/collect"));
        QVERIFY(!other.last()->hasHeader("Authorization"));
        QCOMPARE(other.last()->header("Accept-Language"), QByteArray("lt"));

        // Redirects: followed on the API host, never with the token to another host.
        auto redirectTo = [](QString location) {
            // A 302 whose Location header points to the given URL.
            FakeReply r = FakeReply::text(302, "");
            r.headers.append({"Location", location.toUtf8()});
            return r;
        };
        // A redirect within the API host is followed and still carries the token.
        w.backend.on("GET", QStringLiteral("/lt/partner-staff/moved"), [&](const RecordedRequest &) {
            return redirectTo(w.backend.baseUrl() + QStringLiteral("/lt/partner-staff/here"));
        });
        QVERIFY(mirevo::test::awaitTask(ApiService::get(QStringLiteral("moved"))).success);
        QCOMPARE(w.backend.last()->path, QStringLiteral("/lt/partner-staff/here"));
        QCOMPARE(w.backend.last()->header("Authorization"), QByteArray("Bearer secret"));
        w.backend.on("GET", QStringLiteral("/lt/partner-staff/away"), [&](const RecordedRequest &) {
            return redirectTo(other.baseUrl() + QStringLiteral("/landing"));
        });
        // Clearing first means the loop sees only requests caused by the cross-host redirect; if
        // the redirect is not followed, the loop has nothing to check.
        other.clearRequests();
        mirevo::test::awaitTask(ApiService::get(QStringLiteral("away")));
        for (const auto &r : other.requests())
            QVERIFY(!r.hasHeader("Authorization"));
    }

    // Answers with a status outside 2xx, and transfers that break off.
    void answerFailures_data()
    {
        // The message is the body's "message" when present, otherwise "Server error: <status>". A
        // dropped connection gives "Connection error".
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("postData"); // the failed answer's body as POST reports it
        QTest::newRow("404 with message") << 404 << QByteArray(R"({"message":"Not found"})") << false << "Not found" << R"({"message":"Not found"})";
        // For POST, an empty failed body is reported as JSON null.
        QTest::newRow("404 empty") << 404 << QByteArray() << false << "Server error: 404" << "null";
        QTest::newRow("422 message and errors") << 422 << QByteArray(R"({"message":"Netinkamas kodas","errors":{"code":["x"]}})") << false
                                                << "Netinkamas kodas" << R"({"message":"Netinkamas kodas","errors":{"code":["x"]}})";
        QTest::newRow("500 without message") << 500 << QByteArray(R"({"error":"boom"})") << false << "Server error: 500" << R"({"error":"boom"})";
        // A body that is not JSON is kept as a JSON string.
        QTest::newRow("502 not JSON") << 502 << QByteArray("<html>Bad gateway</html>") << false << "Server error: 502" << R"("<html>Bad gateway</html>")";
        QTest::newRow("dropped connection") << 0 << QByteArray() << true << "Connection error" << "none";
    }
    void answerFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, message);
        QFETCH(QString, postData);
        ApiWorld w(false);
        w.backend.setFallback([&](const RecordedRequest &) {
            return drop ? FakeReply::drop() : FakeReply::text(status, body, "application/json");
        });
        const ApiResponse g = mirevo::test::awaitTask(ApiService::get(QStringLiteral("x")));
        QVERIFY(!g.success);
        QCOMPARE(g.message, std::optional<QString>(message));
        // A failed GET drops both data and status, while a failed POST keeps the body and the
        // status code.
        QVERIFY(!g.data);
        QVERIFY(!g.statusCode);

        const ApiResponse p = mirevo::test::awaitTask(ApiService::post(QStringLiteral("x"), Json{{"k", "v"}}));
        QVERIFY(!p.success);
        QCOMPARE(p.message, std::optional<QString>(message));
        QCOMPARE(jd(p.data), jd(jsonOrNone(postData)));
        // A dropped connection has no status to report.
        QCOMPARE(p.statusCode, drop ? std::optional<int>() : std::optional<int>(status));
    }

    // A plain-text 200 body becomes a JSON string as the data, and the call counts as a success.
    void textBodyIsData()
    {
        ApiWorld w(false);
        w.backend.setFallback([](const RecordedRequest &) { return FakeReply::text(200, "pong"); });
        const ApiResponse r = mirevo::test::awaitTask(ApiService::get(QStringLiteral("ping")));
        QVERIFY(r.success);
        QCOMPARE(r.message, std::optional<QString>("Request successful"));
        QCOMPARE(jd(r.data), jd(std::optional<Json>(Json("pong"))));
    }

    // Transport failures with shortened time-outs: a listener that never completes the
    // connection, a server that does not read the upload, one that never answers, and a
    // closed port.
    void transportFailures_data()
    {
        // backlog: a connect that never completes. deaf: an upload nobody reads. stall: a request
        // that is never answered. refused: a closed port.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message");
        QTest::newRow("connect time-out") << "backlog" << "GET" << "Connection timeout";
        QTest::newRow("send time-out") << "deaf" << "POST" << "Send timeout";
        QTest::newRow("receive time-out, GET") << "stall" << "GET" << "Receive timeout";
        QTest::newRow("receive time-out, POST") << "stall" << "POST" << "Receive timeout";
        QTest::newRow("connection refused") << "refused" << "GET" << "No internet connection";
    }
    void transportFailures()
    {
        QFETCH(QString, server);
        QFETCH(QString, method);
        QFETCH(QString, message);
        // Only the phase under test gets a short limit: the test then waits a tenth of a
        // second, and a busy machine cannot make an earlier phase run out instead.
        HttpTimeouts limits{10000ms, 10000ms, 10000ms};
        if (server == u"backlog")
            limits.connect = 100ms;
        else if (server == u"deaf")
            limits.send = 100ms;
        else if (server == u"stall")
            limits.receive = 100ms;
        // Set before ApiWorld, so the client that initialize builds already uses these limits; the
        // stall case does not rebuild the client.
        ApiService::setTimeoutsForTesting(limits);
        ApiWorld w(false);
        std::unique_ptr<RawListener> listener;
        Json body = Json::object();
        if (server == u"backlog") {
            listener = std::make_unique<RawListener>(true);
            useBaseUrl(listener->url());
        } else if (server == u"deaf") {
            listener = std::make_unique<RawListener>(false);
            useBaseUrl(listener->url());
            // A body of 48 MiB is far larger than the loopback socket buffers, so the send blocks.
            body["blob"] = std::string(48 * 1024 * 1024, 'x'); // far beyond the socket buffers
        } else if (server == u"stall") {
            w.backend.setFallback([](const RecordedRequest &) { return FakeReply::stall(); });
        } else {
            useBaseUrl(refusedUrl());
        }
        const ApiResponse r = method == u"GET" ? mirevo::test::awaitTask(ApiService::get(QStringLiteral("x")))
                                                : mirevo::test::awaitTask(ApiService::post(QStringLiteral("x"), body));
        QVERIFY(!r.success);
        QVERIFY2(r.message == message, qPrintable(r.toString()));
        // A transport failure never carries an HTTP status.
        QVERIFY(!r.statusCode);
    }

    // 401 forgets the token, user and shop, and nothing else, when the refused request
    // carried the stored token; later requests go out bare. A refusal of a request that
    // carried another token (or none) leaves the session that holds the store now alone.
    void unauthorizedForgetsSession_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("forgets");
        QTest::newRow("plain request") << "get" << true;
        QTest::newRow("quick login") << "quick" << true;
        QTest::newRow("sign-in, which carries no token") << "login" << false;
        QTest::newRow("previous session's request, refused after a new sign-in") << "late" << false;
    }
    void unauthorizedForgetsSession()
    {
        QFETCH(QString, op);
        QFETCH(bool, forgets);
        ApiWorld w(false);
        w.backend.setFallback([](const RecordedRequest &) { return FakeReply::json(401, Json{{"message", "Unauthenticated."}}); });
        // gone holds the keys a 401 erases; kept holds stored keys it must leave untouched.
        const QStringList gone{"auth_token", "token", "user", "current_shop_id"};
        const QStringList kept{"device_shop", "user_id", "quick_login_device_id", "quick_login_staff", "selected_environment"};
        // Each key holds "v-<key>", so the surviving keys can be checked by their exact value.
        for (const auto &k : gone + kept)
            w.store(k, QStringLiteral("v-") + k);

        ApiResponse r;
        if (op == u"get") {
            r = mirevo::test::awaitTask(ApiService::get(QStringLiteral("mirevo-cards/scan")));
        } else if (op == u"login") {
            r = mirevo::test::awaitTask(ApiService::loginWithBarcode(QStringLiteral("STAFF-9")));
        } else if (op == u"quick") {
            r = mirevo::test::awaitTask(ApiService::quickLogin(QStringLiteral("d"), QStringLiteral("1"), QStringLiteral("q"), 1));
        } else {
            // Sent with the old token; the refusal arrives once the next staff member's
            // sign-in has stored theirs.
            w.backend.hold("GET", QStringLiteral("/lt/partner-staff/mirevo-cards/scan"));
            // The task starts the request. The wait on heldCount proves the request has left
            // carrying the old token before the store changes.
            auto late = ApiService::get(QStringLiteral("mirevo-cards/scan"));
            QTRY_COMPARE(w.backend.heldCount(), 1);
            // Stands in for the next staff member's sign-in by overwriting the session keys with
            // "new-" values.
            for (const auto &k : gone)
                w.store(k, QStringLiteral("new-") + k);
            // Once released, the 401 refers to the old token while the store holds the new one, so
            // nothing may be forgotten.
            QVERIFY(w.backend.releaseHeld());
            r = mirevo::test::awaitTask(std::move(late));
        }
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>("Unauthenticated."));
        for (const auto &k : gone) {
            if (forgets)
                QVERIFY2(!w.stored(k), qPrintable(k));
            else
                QVERIFY2(w.stored(k), qPrintable(k));
        }
        for (const auto &k : kept)
            QCOMPARE(w.stored(k), std::optional<QString>(QStringLiteral("v-") + k));
        // A 401 never marks the partner as suspended.
        QVERIFY(!SuspensionService::isSuspended());

        mirevo::test::awaitTask(ApiService::get(QStringLiteral("x")));
        if (forgets) {
            QVERIFY(!w.backend.last()->hasHeader("Authorization"));
        } else {
            // In the late case the new session's token survives; after a sign-in refusal the
            // original token does.
            const QByteArray expected = op == u"late" ? "Bearer new-auth_token" : "Bearer v-auth_token";
            QCOMPARE(w.backend.last()->header("Authorization"), expected);
        }
    }

    // The rules: agreement_required sets required and blocked to true and keeps any other keys of
    // the existing status. partner_suspended builds the suspension from the data object plus the
    // message, ignores data that is not an object, and gives {} when the body has neither. Any
    // other reason, or a body that is not an object, changes nothing.
    void forbiddenMarksStatus_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("agreementBefore");
        QTest::addColumn<QString>("agreementAfter");
        QTest::addColumn<QString>("suspension");
        QTest::newRow("agreement required, no status")
            << R"({"reason":"agreement_required","message":"Sign"})" << "none" << R"({"required":true,"blocked":true})" << "none";
        QTest::newRow("agreement required keeps keys")
            << R"({"reason":"agreement_required"})" << R"({"required":false,"grace_until":"2026-12-31T00:00:00Z"})"
            << R"({"required":true,"grace_until":"2026-12-31T00:00:00Z","blocked":true})" << "none";
        QTest::newRow("suspended with details")
            << R"({"reason":"partner_suspended","message":"Sustabdyta","data":{"amount_due":12.5,"reactivates_on_payment":true}})"
            << "none" << "none" << R"({"amount_due":12.5,"reactivates_on_payment":true,"message":"Sustabdyta"})";
        QTest::newRow("suspended, empty refusal") << R"({"reason":"partner_suspended"})" << "none" << "none" << "{}";
        QTest::newRow("suspended, data not a map")
            << R"({"reason":"partner_suspended","data":[1],"message":"M"})" << "none" << "none" << R"({"message":"M"})";
        QTest::newRow("other reason") << R"({"reason":"forbidden","message":"No"})" << "none" << "none" << "none";
        QTest::newRow("not a map") << R"(["agreement_required"])" << "none" << "none" << "none";
    }
    void forbiddenMarksStatus()
    {
        QFETCH(QString, body);
        QFETCH(QString, agreementBefore);
        QFETCH(QString, agreementAfter);
        QFETCH(QString, suspension);
        ApiWorld w(false);
        w.store(QStringLiteral("auth_token"), QStringLiteral("abc"));
        AgreementService::setStatus(jsonOrNone(agreementBefore));
        int agreementSignals = 0, suspensionSignals = 0;
        // The lambdas use ctx as their context, so they are disconnected when ctx goes out of
        // scope at the end of the test.
        QObject ctx;
        connect(&AgreementService::status(), &StatusNotifier::changed, &ctx, [&] { ++agreementSignals; });
        connect(&SuspensionService::status(), &StatusNotifier::changed, &ctx, [&] { ++suspensionSignals; });
        const QByteArray raw = body.toUtf8();
        w.backend.setFallback([raw](const RecordedRequest &) { return FakeReply::text(403, raw, "application/json"); });

        const ApiResponse r = mirevo::test::awaitTask(ApiService::post(QStringLiteral("mirevo-cards/scan"), Json::object()));
        QVERIFY(!r.success);
        QCOMPARE(r.statusCode, std::optional<int>(403));
        QCOMPARE(jd(AgreementService::status().value()), jd(jsonOrNone(agreementAfter)));
        QCOMPARE(jd(SuspensionService::status().value()), jd(jsonOrNone(suspension)));
        // Each status emits exactly one signal when it changes and none otherwise.
        QCOMPARE(agreementSignals, agreementAfter == u"none" ? 0 : 1);
        QCOMPARE(suspensionSignals, suspension == u"none" ? 0 : 1);
        QCOMPARE(w.stored(QStringLiteral("auth_token")), std::optional<QString>("abc")); // 403 keeps the session
    }

    // What each session operation makes of the backend's answers.
    void sessionAnswers_data()
    {
        // The rules: login succeeds only on 200, with data unwrapped from "data" when present and
        // the whole body otherwise. Logout needs 200. shops keeps the whole body. quick login also
        // accepts 201 and a body that is not an object. A failed quick login takes its code from
        // errors.reason and carries the status. A message that is not text is dumped as JSON.
        // enroll succeeds without any message.
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("statusCode"); // 0: none
        QTest::newRow("login, data") << "login" << 200 << R"({"data":{"access_token":"t"}})" << true << "Login successful" << R"({"access_token":"t"})" << "" << 0;
        QTest::newRow("login, no data key") << "login" << 200 << R"({"access_token":"t"})" << true << "Login successful" << R"({"access_token":"t"})" << "" << 0;
        QTest::newRow("login, 201") << "login" << 201 << R"({"data":{}})" << false << "Login failed with status: 201" << "none" << "" << 0;
        QTest::newRow("login, refused") << "login" << 422 << R"({"message":"Kortelė nerasta"})" << false << "Kortelė nerasta" << "none" << "" << 0;
        QTest::newRow("logout") << "logout" << 200 << R"({})" << true << "Logout successful" << "none" << "" << 0;
        QTest::newRow("logout, 204") << "logout" << 204 << "" << false << "Logout failed with status: 204" << "none" << "" << 0;
        QTest::newRow("logout, 500") << "logout" << 500 << "" << false << "Server error: 500" << "none" << "" << 0;
        QTest::newRow("shops") << "shops" << 200 << R"({"data":[{"id":1}]})" << true << "Shops fetched successfully" << R"({"data":[{"id":1}]})" << "" << 0;
        QTest::newRow("shops, 202") << "shops" << 202 << R"({})" << false << "Failed to fetch shops" << "none" << "" << 0;
        QTest::newRow("shops, 500") << "shops" << 500 << R"({"message":"Klaida"})" << false << "Failed to fetch shops: Klaida" << "none" << "" << 0;
        QTest::newRow("quick, data") << "quick" << 200 << R"({"data":{"access_token":"t"}})" << true << "Login successful" << R"({"access_token":"t"})" << "" << 0;
        QTest::newRow("quick, 201 list") << "quick" << 201 << R"([1,2])" << true << "Login successful" << "[1,2]" << "" << 0;
        QTest::newRow("quick, device unknown") << "quick" << 404 << R"({"message":"Nežinomas","errors":{"reason":"device_unknown"}})"
                                               << false << "Nežinomas" << "none" << "device_unknown" << 404;
        QTest::newRow("quick, message not text") << "quick" << 422 << R"({"message":["a"],"errors":["x"]})"
                                                 << false << R"(["a"])" << "none" << "" << 422;
        QTest::newRow("enroll") << "enroll" << 200 << R"({"data":{"quick_token":"q"}})" << true << "" << R"({"quick_token":"q"})" << "" << 0;
        QTest::newRow("enroll, refused") << "enroll" << 422 << R"({"message":"PIN","errors":{"reason":"x"}})" << false << "PIN" << "none" << "" << 422;
    }
    void sessionAnswers()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, data);
        QFETCH(QString, code);
        QFETCH(int, statusCode);
        ApiWorld w(false);
        const QByteArray raw = body.toUtf8();
        w.backend.setFallback([=](const RecordedRequest &) { return FakeReply::text(status, raw, "application/json"); });
        ApiResponse r;
        if (op == u"login")
            r = mirevo::test::awaitTask(ApiService::loginWithBarcode(QStringLiteral("STAFF-0001")));
        else if (op == u"logout")
            r = mirevo::test::awaitTask(ApiService::logout());
        else if (op == u"shops")
            r = mirevo::test::awaitTask(ApiService::getShops(7));
        else if (op == u"quick")
            r = mirevo::test::awaitTask(ApiService::quickLogin(QStringLiteral("d"), QStringLiteral("1234"), QStringLiteral("q"), 5));
        else
            r = mirevo::test::awaitTask(ApiService::quickLoginEnroll(QStringLiteral("d"), QStringLiteral("1234")));
        QCOMPARE(r.success, success);
        // An empty cell stands for no message.
        QCOMPARE(r.message, message.isEmpty() ? std::optional<QString>() : std::optional<QString>(message));
        QCOMPARE(jd(r.data), jd(jsonOrNone(data)));
        QCOMPARE(r.code, code.isEmpty() ? std::optional<QString>() : std::optional<QString>(code));
        QCOMPARE(r.statusCode, statusCode ? std::optional<int>(statusCode) : std::optional<int>());
    }

    // Method, path, query and body of each session request.
    void sessionRequests()
    {
        // Empty credentials fail locally, before any request is sent.
        ApiWorld w(false);
        QCOMPARE(mirevo::test::awaitTask(ApiService::login(UserCredentials{})).message,
                 std::optional<QString>("Invalid login credentials. Please use barcode or NFC."));
        QVERIFY(w.backend.requests().empty());

        mirevo::test::awaitTask(ApiService::login(UserCredentials{QStringLiteral("STAFF-0001")}));
        QCOMPARE(w.backend.last()->method, QByteArray("POST"));
        QCOMPARE(w.backend.last()->path, QStringLiteral("/lt/partner-staff/auth/login-barcode"));
        QCOMPARE(jd(w.backend.last()->json()), jd((Json{{"barcode", "STAFF-0001"}})));

        mirevo::test::awaitTask(ApiService::logout());
        QCOMPARE(w.backend.last()->path, QStringLiteral("/lt/partner-staff/auth/logout"));
        // Logout sends no body at all.
        QVERIFY(w.backend.last()->body.isEmpty());

        mirevo::test::awaitTask(ApiService::getShops(42));
        QCOMPARE(w.backend.last()->method, QByteArray("GET"));
        QCOMPARE(w.backend.last()->path, QStringLiteral("/lt/partner-staff/shops"));
        QCOMPARE(w.backend.last()->query.queryItemValue(QStringLiteral("partner_id")), QStringLiteral("42"));

        mirevo::test::awaitTask(ApiService::quickLogin(QStringLiteral("dev1"), QStringLiteral("0420"), QStringLiteral("qt-1"), 11));
        QCOMPARE(w.backend.last()->path, QStringLiteral("/lt/partner-staff/auth/quick-login"));
        QCOMPARE(jd(w.backend.last()->json()), jd((Json{{"device_id", "dev1"}, {"staff_id", 11}, {"quick_token", "qt-1"}, {"pin", "0420"}})));

        mirevo::test::awaitTask(ApiService::quickLoginEnroll(QStringLiteral("dev1"), QStringLiteral("0420")));
        QCOMPARE(w.backend.last()->path, QStringLiteral("/lt/partner-staff/auth/quick-login/enroll"));
        QCOMPARE(jd(w.backend.last()->json()), jd((Json{{"device_id", "dev1"}, {"pin", "0420"}})));
        // Without a PIN, the key is left out of the body.
        mirevo::test::awaitTask(ApiService::quickLoginEnroll(QStringLiteral("dev1"), std::nullopt));
        QCOMPARE(jd(w.backend.last()->json()), jd((Json{{"device_id", "dev1"}})));

        mirevo::test::awaitTask(ApiService::quickLoginForget(QStringLiteral("dev1")));
        QCOMPARE(w.backend.last()->method, QByteArray("DELETE"));
        QCOMPARE(w.backend.last()->path, QStringLiteral("/lt/partner-staff/auth/quick-login/device"));
        QCOMPARE(jd(w.backend.last()->json()), jd((Json{{"device_id", "dev1"}})));

        // Forgetting ignores every failure.
        w.backend.setFallback([](const RecordedRequest &) { return FakeReply::drop(); });
        // Must return normally even when the connection is dropped.
        mirevo::test::awaitTask(ApiService::quickLoginForget(QStringLiteral("dev1")));
    }

    void healthProbe()
    {
        // Uses the contract routes, which answer /health.
        ApiWorld w;
        w.store(QStringLiteral("auth_token"), QStringLiteral("abc"));
        const ApiResponse ok = mirevo::test::awaitTask(ApiService::checkHealth());
        QVERIFY2(ok.success, qPrintable(ok.toString()));
        QCOMPARE(ok.message, std::optional<QString>("Health check successful"));
        // responseTime only has to be an integer, since its value depends on timing.
        QVERIFY(jsonInt(jsonAt(*ok.data, "responseTime")).has_value());
        QCOMPARE(jd(jsonAt(*ok.data, "status")), jd((Json{{"status", "ok"}, {"service", "partner-staff"}})));
        QCOMPARE(w.backend.last()->path, QStringLiteral("/health"));
        // A bare client: no token, no language header.
        QVERIFY(!w.backend.last()->hasHeader("Authorization"));
        // The probe goes to /health at the host root and bypasses the language scoping.
        QVERIFY(w.backend.last()->header("Accept-Language") != "lt");

        // A 503 takes its message from the body.
        w.backend.onJson("GET", QStringLiteral("/health"), 503, Json{{"message", "Priežiūra"}});
        QCOMPARE(mirevo::test::awaitTask(ApiService::checkHealth()).message, std::optional<QString>("Priežiūra"));
        useBaseUrl(refusedUrl());
        QCOMPARE(mirevo::test::awaitTask(ApiService::checkHealth()).message, std::optional<QString>("No internet connection"));
    }

    void beforeInitialize()
    {
        // Only private stores and no initialize; init has already reset the client.
        TempEnv env;
        // get and post raise logic_error when awaited, and baseUrl throws immediately. The session
        // calls turn the error into "Unexpected error occurred", getShops puts its own prefix in
        // front, and forget swallows it.
        QVERIFY(isA<std::logic_error>(failureOf(ApiService::get(QStringLiteral("x")))));
        QVERIFY(isA<std::logic_error>(failureOf(ApiService::post(QStringLiteral("x")))));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, ApiService::baseUrl());
        QCOMPARE(mirevo::test::awaitTask(ApiService::loginWithBarcode(QStringLiteral("S"))).message, std::optional<QString>("Unexpected error occurred"));
        QCOMPARE(mirevo::test::awaitTask(ApiService::logout()).message, std::optional<QString>("Unexpected error occurred"));
        QCOMPARE(mirevo::test::awaitTask(ApiService::quickLogin("d", "1", "q", 1)).message, std::optional<QString>("Unexpected error occurred"));
        QCOMPARE(mirevo::test::awaitTask(ApiService::quickLoginEnroll("d", std::nullopt)).message, std::optional<QString>("Unexpected error occurred"));
        QVERIFY(mirevo::test::awaitTask(ApiService::getShops(1)).message->startsWith(QLatin1String("Failed to fetch shops: ")));
        mirevo::test::awaitTask(ApiService::quickLoginForget("d"));
    }

    // A store that cannot be read: the client still starts (production, Lithuanian), a
    // plain request fails with the storage error, the sign-in (which reads no token) works.
    void unreadableStore()
    {
        TempEnv env;
        FakeBackend backend;
        backend.setFallback([](const RecordedRequest &) { return FakeReply::json(Json{{"data", Json::object()}}); });
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        // The store is replaced before initialize, so every read during start-up fails.
        AppStorage::setBackend(std::make_shared<FailingStore>());
        // Set to en to show that initialize falls back to lt when the stored language cannot be
        // read.
        ApiService::currentLocale = QStringLiteral("en");
        mirevo::test::awaitTask(ApiService::initialize());
        QCOMPARE(ApiService::currentLocale, QStringLiteral("lt"));
        QCOMPARE(ApiService::baseUrl(), backend.baseUrl());
        QVERIFY(isA<StorageError>(failureOf(ApiService::get(QStringLiteral("x")))));
        // Sign-in reads no token, so it succeeds. Logout does read one, so it fails with the
        // generic text.
        QVERIFY(mirevo::test::awaitTask(ApiService::loginWithBarcode(QStringLiteral("STAFF-0001"))).success);
        QCOMPARE(mirevo::test::awaitTask(ApiService::logout()).message, std::optional<QString>("Unexpected error occurred"));
    }

    // The environment that initialize picks from the stored keys, and its repair.
    void baseUrlFromStore_data()
    {
        // The rules: a stored production or staging environment decides. An unknown environment is
        // settled by which base URL is stored. A URL matching neither base leads to production and
        // is rewritten. The chosen environment is written back.
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("url"); // "P" and "S" stand for the two base URLs
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("envAfter");
        QTest::addColumn<QString>("urlAfter");
        QTest::newRow("nothing stored") << "" << "" << "P" << "production" << "P";
        // With staging chosen, the URL key stays unset and reads back empty.
        QTest::newRow("staging") << "staging" << "" << "S" << "staging" << "";
        QTest::newRow("production wins over url") << "production" << "S" << "P" << "production" << "S";
        QTest::newRow("url decides when env unknown") << "qa" << "S" << "S" << "staging" << "S";
        QTest::newRow("url alone") << "" << "P" << "P" << "production" << "P";
        QTest::newRow("foreign url repaired") << "" << "https://evil.example" << "P" << "production" << "P";
    }
    void baseUrlFromStore()
    {
        QFETCH(QString, env);
        QFETCH(QString, url);
        QFETCH(QString, chosen);
        QFETCH(QString, envAfter);
        QFETCH(QString, urlAfter);
        TempEnv tempEnv;
        const QString prod = QStringLiteral("http://127.0.0.1:8001"), staging = QStringLiteral("http://127.0.0.1:8002");
        // Turns the letters P and S into the two URLs and leaves other text as it is.
        auto expand = [&](const QString &v) { return v == u"P" ? prod : v == u"S" ? staging : v; };
        // The production URL is given with a trailing slash, but baseUrl is compared without it,
        // so the slash is stripped.
        ApiService::setEnvironmentBaseUrls(prod + QStringLiteral("/"), staging);
        if (!env.isEmpty())
            mirevo::test::awaitTask(AppStorage::write(QStringLiteral("selected_environment"), env));
        if (!url.isEmpty())
            mirevo::test::awaitTask(AppStorage::write(QStringLiteral("api_base_url"), expand(url)));
        mirevo::test::awaitTask(ApiService::initialize());
        QCOMPARE(ApiService::baseUrl(), expand(chosen));
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read(QStringLiteral("selected_environment"))).value_or(QString()), envAfter);
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read(QStringLiteral("api_base_url"))).value_or(QString()), expand(urlAfter));
    }

    // The client replaced under a request: the request finishes on the client that sent it.
    void requestUnderWaySurvivesReplacement()
    {
        ApiWorld w(false);
        FakeBackend staging;
        staging.setFallback([](const RecordedRequest &) { return FakeReply::json(Json{{"from", "staging"}}); });
        staging.start();
        // The delay of 100 ms keeps the request in flight while the client is replaced.
        FakeReply slow = FakeReply::json(Json{{"from", "production"}});
        slow.delayMs = 100;
        w.backend.setFallback([slow](const RecordedRequest &) { return slow; });
        // This request starts on the production client.
        auto pending = ApiService::get(QStringLiteral("x"));
        ApiService::setEnvironmentBaseUrls(w.backend.baseUrl(), staging.baseUrl());
        w.store(QStringLiteral("selected_environment"), QStringLiteral("staging"));
        // Rebuilds the client from the store, which now selects staging.
        mirevo::test::awaitTask(ApiService::updateBaseUrl());
        QCOMPARE(ApiService::baseUrl(), staging.baseUrl());
        const ApiResponse first = mirevo::test::awaitTask(std::move(pending));
        // The answer still comes from production, so the old client finished the request it had
        // sent.
        QCOMPARE(jd(first.data), jd(std::optional<Json>(Json{{"from", "production"}})));
        // The next request goes to staging.
        QCOMPARE(jd(mirevo::test::awaitTask(ApiService::get(QStringLiteral("x"))).data), jd(std::optional<Json>(Json{{"from", "staging"}})));
    }
};

MIREVO_TEST(TestApiService)
#include "tst_api_service.moc"
