/*
 * Checks that the shop statistics call asks for the right path and reads the backend's figures,
 * and that each way it can fail leaves no data and a message saying why. The success test sets no
 * route of its own and relies on the fixture's backend to answer; the failure tests answer with a
 * status and body from a table, or drop the connection.
 */
#include "async_test.h"
#include "test_registry.h"
#include "api_fixture.h"

#include "core/services/statistics_service.h"

#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestStatisticsService : public QObject
{
    Q_OBJECT
private slots:
    void fetchesAndReadsTheShopsFigures()
    {
        ApiFixture f;
        const auto r = mirevo::test::awaitTask(StatisticsService::getShopStatistics(12));
        QCOMPARE(f.lastMethod(), QByteArray("GET"));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/statistics/shop/12"));
        QVERIFY2(r.success, qPrintable(r.messageOr({})));
        QVERIFY(!r.message);
        QVERIFY(r.data->totalCustomers > 0);
        QVERIFY(r.data->insights);
        QVERIFY(!r.data->recentActivities.isEmpty());
        // The figures turned back into JSON keep the same total under data.totalCustomers, so a
        // read value survives the round trip.
        QVERIFY(r.toJson()["data"]["totalCustomers"] == r.data->totalCustomers);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("server message") << 403 << R"({"message":"Neleidžiama"})" << "Neleidžiama";
        QTest::newRow("no message") << 500 << R"([])" << "Server error: 500";
        // The body parses, but "data" is an array rather than an object, so the call fails with
        // its general fetch message.
        QTest::newRow("no data object") << 200 << R"({"data":[1]})" << "Failed to fetch shop statistics";
        // A value of 12.0 is a JSON float, not an integer, so reading fails and the message names
        // the field and the type expected.
        QTest::newRow("unreadable value") << 200 << R"({"data":{"totalCustomers":12.0}})"
                                          << "Failed to read shop statistics: \"totalCustomers\" is not an integer (number)";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        ApiFixture f;
        // The wildcards match any language prefix and any shop id, so this route answers the
        // request for shop 1.
        f.backend.onJson("GET", "/*/partner-staff/statistics/shop/*", status, Json::parse(answer.toStdString()));
        const auto r = mirevo::test::awaitTask(StatisticsService::getShopStatistics(1));
        QVERIFY(!r.success);
        QVERIFY(!r.data);
        QCOMPARE(r.message, std::optional<QString>(message));
    }

    void transportFailure()
    {
        ApiFixture f;
        // A dropped connection asks only for some non-empty message here, not a particular text.
        f.backend.on("GET", "/*/partner-staff/statistics/shop/*", [](const RecordedRequest &) { return FakeReply::drop(); });
        const auto r = mirevo::test::awaitTask(StatisticsService::getShopStatistics(1));
        QVERIFY(!r.success);
        QVERIFY(r.message && !r.message->isEmpty());
    }
};

MIREVO_TEST(TestStatisticsService)
#include "tst_statistics.moc"
