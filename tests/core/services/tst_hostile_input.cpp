// Answers and frames a broken or hostile backend might send, through the real entry
// points: the API client, the health probe, the catalogue requests, the realtime channel
// and its authorisation.
#include "test_registry.h"
#include "async_test.h"
#include "fake_backend.h"
#include "fake_realtime.h"
#include "temp_env.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/product_service.h"
#include "core/services/realtime_client.h"
#include "core/services/realtime_service.h"

#include <QCoroTask>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

QByteArray deepArrays(int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); }

QByteArray deepObjects(int levels)
{
    QByteArray s;
    s.reserve(levels * 6 + 2);
    for (int i = 0; i < levels; ++i)
        s += "{\"a\":";
    s += "1";
    s += QByteArray(levels, '}');
    return s;
}

// A body of the given size that is one valid JSON text.
QByteArray bigBody(qint64 bytes)
{
    QByteArray s("{\"data\":\"");
    s += QByteArray(bytes - 11, 'x');
    s += "\"}";
    return s;
}

struct ApiWorld
{
    TempEnv env;
    FakeBackend backend;

    ApiWorld()
    {
        backend.installContractRoutes();
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), backend.baseUrl());
        mirevo::test::awaitTask(ApiService::initialize());
        ApiService::currentLocale = QStringLiteral("lt");
    }
};

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        RealtimeClient::close();
        ApiService::resetForTesting();
    }

    // Every answer goes through one decoder: a hostile body becomes a clear failure (or
    // plain text), never a crash, whether it comes with success or with an error status.
    void apiAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("dataKind");

        QTest::newRow("100000 nested arrays") << 200 << deepArrays(100'000) << false << "Unknown error occurred" << "none";
        QTest::newRow("100000 nested objects") << 200 << deepObjects(100'000) << false << "Unknown error occurred" << "none";
        QTest::newRow("8000 nested arrays") << 200 << deepArrays(8'000) << false << "Unknown error occurred" << "none";
        QTest::newRow("one level too deep") << 200 << deepArrays(kMaxJsonDepth + 1) << false << "Unknown error occurred" << "none";
        QTest::newRow("deepest accepted") << 200 << deepArrays(kMaxJsonDepth) << true << "Request successful" << "array";
        QTest::newRow("deep error answer") << 403 << deepObjects(50'000) << false << "Unknown error occurred" << "none";
        QTest::newRow("invalid UTF-8 is text") << 200 << QByteArray("{\"name\":\"\xff\xfe\xc3\"}") << true << "Request successful" << "string";
        QTest::newRow("huge integer") << 200 << QByteArray(R"({"id":18446744073709551616,"n":-1e-400})") << true
                                      << "Request successful" << "object";
        QTest::newRow("number beyond a double is text") << 200 << QByteArray(R"({"price":1e400})") << true << "Request successful"
                                                        << "string";
        QTest::newRow("wrong top-level type") << 200 << QByteArray("12") << true << "Request successful" << "number";
        QTest::newRow("over the size limit") << 200 << bigBody(kDefaultMaxResponseBytes + 1) << false << "Unknown error occurred" << "none";
        QTest::newRow("error answer over the limit") << 500 << bigBody(kDefaultMaxResponseBytes + 1) << false << "Unknown error occurred"
                                                     << "none";
    }
    void apiAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, dataKind);
        ApiWorld w;
        w.backend.on("GET", QStringLiteral("/lt/partner-staff/hostile"), [&](const RecordedRequest &) {
            return FakeReply::text(status, body, "application/json");
        });
        w.backend.on("POST", QStringLiteral("/lt/partner-staff/hostile"), [&](const RecordedRequest &) {
            return FakeReply::text(status, body, "application/json");
        });

        for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST")}) {
            const ApiResponse r = waitOrThrow(method == "GET" ? ApiService::get(QStringLiteral("hostile"))
                                                              : ApiService::post(QStringLiteral("hostile")));
            // A POST's 2xx that is not JSON says nothing certain of what the backend did.
            if (method == "POST" && success && dataKind == u"string") {
                QVERIFY(r.outcomeUnknown());
                QCOMPARE(r.unknownCause, std::optional<UnknownCause>(UnknownCause::unreadable));
                QCOMPARE(r.code, std::optional<QString>()); // the server's reason code only
                QCOMPARE(r.message, std::optional<QString>("Unknown error occurred"));
                continue;
            }
            QCOMPARE(r.success, success);
            QCOMPARE(r.message.value_or(QString()), message);
            if (dataKind == u"none")
                QVERIFY(!r.data || (method == "POST" && !r.data->is_object()));
            else
                QCOMPARE(QString::fromLatin1(r.data->type_name()), dataKind);
        }
        // What did parse can be printed and copied without trouble.
        const ApiResponse again = waitOrThrow(ApiService::get(QStringLiteral("hostile")));
        QVERIFY(!again.toString().isEmpty());

        // The health probe decodes the same way.
        w.backend.on("GET", QStringLiteral("/health"), [&](const RecordedRequest &) {
            return FakeReply::text(status, body, "application/json");
        });
        const ApiResponse health = waitOrThrow(ApiService::checkHealth());
        QCOMPARE(health.success, success);
        if (!success)
            QCOMPARE(health.message.value_or(QString()), message);
    }

    // The catalogue comes in one piece and has room well beyond the general limit.
    void catalogueAnswerHasItsOwnLimit()
    {
        ApiWorld w;
        const QByteArray body = bigBody(kDefaultMaxResponseBytes + 1024);
        w.backend.on("GET", QStringLiteral("/lt/partner-staff/products"), [&](const RecordedRequest &) {
            return FakeReply::text(200, body, "application/json");
        });
        const ApiResponse r = waitOrThrow(ProductService::getAllProducts());
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QCOMPARE(qint64(jsonAt(*r.data, "data").get_ref<const std::string &>().size()), qint64(body.size() - 11));
        QVERIFY(ApiService::kCatalogueMaxResponseBytes >= 1'000'000LL * 1000);

        // A plain request to the same answer is refused by the general limit.
        QCOMPARE(waitOrThrow(ApiService::get(QStringLiteral("/lt/partner-staff/products"))).message,
                 std::optional<QString>("Unknown error occurred"));
        // The categories are small by nature and carry a lower limit of their own (16 MiB):
        // a 30 MB answer is refused before it is read into one tree.
        const QByteArray categories = bigBody(17 * 1024 * 1024);
        w.backend.on("GET", QStringLiteral("/lt/partner-staff/products/categories"), [&](const RecordedRequest &) {
            return FakeReply::text(200, categories, "application/json");
        });
        const ApiResponse refused = waitOrThrow(ProductService::getCategories());
        QVERIFY(!refused.success);
        QCOMPARE(refused.message, std::optional<QString>("Unknown error occurred"));
    }

    // A frame nested too deeply is dropped (data text too deep to decode reaches the
    // handlers as the text it is); the connection and the handlers go on. A frame over
    // the size limit closes the connection.
    void realtimeFrames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("closes");
        const QString channel = QStringLiteral("qr-card.ABC");
        QTest::newRow("deep frame") << QString::fromLatin1(R"({"event":"scan","channel":"qr-card.ABC","data":)" + deepArrays(100'000) + "}")
                                    << false;
        QTest::newRow("deep data text")
            << toQString(Json{{"event", "scan"}, {"channel", toStd(channel)}, {"data", deepObjects(100'000).toStdString()}}) << false;
        QTest::newRow("deep top level") << QString::fromLatin1(deepObjects(100'000)) << false;
        QTest::newRow("wrong types") << QStringLiteral(R"({"event":12,"channel":["qr-card.ABC"],"data":{}})") << false;
        QTest::newRow("huge numbers") << QStringLiteral(R"({"event":"pusher:connection_established","data":{"socket_id":1e400}})") << false;
        QTest::newRow("oversized") << QString::fromLatin1(bigBody(RealtimeService::kMaxFrameBytes + 1)) << true;
    }
    void realtimeFrames()
    {
        QFETCH(QString, frame);
        QFETCH(bool, closes);
        TempEnv env;
        FakeRealtime rt;
        QVERIFY(rt.start());
        RealtimeService::setHost(rt.hostAndPort(), false);
        RealtimeService *service = RealtimeService::getInstance();
        std::vector<Json> got;
        service->on(QStringLiteral("qr-card.ABC"), QStringLiteral("scan"), [&got](const Json &d) { got.push_back(d); });
        QTRY_VERIFY(service->isConnected());
        QTRY_VERIFY(!rt.subscribersOf(QStringLiteral("qr-card.ABC")).isEmpty());

        rt.sendRaw(frame);
        if (closes) {
            QTRY_VERIFY(!service->isConnected());
            QVERIFY(got.empty());
            return;
        }
        rt.broadcast(QStringLiteral("qr-card.ABC"), QStringLiteral("scan"), Json{{"code", "after"}});
        QTRY_VERIFY(!got.empty() && got.back().is_object());
        QCOMPARE(toQString(got.back()), QStringLiteral("{\"code\":\"after\"}"));
        for (std::size_t i = 0; i + 1 < got.size(); ++i)
            QVERIFY(got[i].is_string());
        QVERIFY(service->isConnected());
    }

    // The channel authorisation carries the bearer token and, like every POST, goes out
    // once: a redirect, which would send it (and the token) a second time, is not followed,
    // not even within the API's own origin.
    void authorisationRedirects_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("to another host") << true;
        QTest::newRow("within the API host") << false;
    }
    void authorisationRedirects()
    {
        QFETCH(bool, elsewhere);
        TempEnv env;
        FakeRealtime rt;
        QVERIFY(rt.start());
        FakeBackend api;
        api.installContractRoutes();
        QVERIFY(api.start());
        FakeBackend other;
        other.installContractRoutes();
        QVERIFY(other.start());
        RealtimeService::setHost(rt.hostAndPort(), false);
        RealtimeService::setProductionBaseUrl(api.baseUrl());
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("auth_token"), QStringLiteral("staff-secret")));

        const QString target = (elsewhere ? other.baseUrl() : api.baseUrl()) + QStringLiteral("/lt/moved/broadcasting/auth");
        api.on("POST", QStringLiteral("/lt/broadcasting/auth"), [target](const RecordedRequest &) {
            FakeReply r = FakeReply::text(307, QByteArray());
            r.headers.append({"Location", target.toUtf8()});
            return r;
        });
        api.on("POST", QStringLiteral("/lt/moved/broadcasting/auth"), [](const RecordedRequest &request) {
            const Json body = request.json();
            return FakeReply::json(Json{{"auth", toStd(FakeRealtime::authFor(jsonString(jsonAt(body, "socket_id")).value_or(QString()),
                                                                            jsonString(jsonAt(body, "channel_name")).value_or(QString())))}});
        });

        RealtimeService *service = RealtimeService::getInstance();
        mirevo::test::awaitTask(service->publish(QStringLiteral("partner.3.shop.9"), QStringLiteral("probe"), Json::object()));
        QCOMPARE(api.countOf("POST", QStringLiteral("/lt/broadcasting/auth")), 1);
        QCOMPARE(api.countOf("POST", QStringLiteral("/lt/moved/broadcasting/auth")), 0);
        QCOMPARE(other.requests().size(), size_t(0));
        QVERIFY(rt.subscribersOf(QStringLiteral("private-partner.3.shop.9")).isEmpty());
    }
};

MIREVO_TEST(TestHostileInput)
#include "tst_hostile_input.moc"
