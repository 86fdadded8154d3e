/*
 * Qt Test cases for reading a shop's statistics answer and writing it back. Absent or null keys
 * read as zeros, empty lists or no insights, and unknown keys are dropped. A value of the wrong
 * kind throws ModelReadError whose message names the key in quotes. The output keeps camelCase
 * keys in a fixed order and writes reals as reals. The last test checks that activity types map to
 * wire text in enum order.
 */
#include "test_registry.h"

#include "core/models/shop_statistics.h"

#include <QTest>

using namespace mirevo;

class TestShopStatistics : public QObject
{
    Q_OBJECT
private slots:
    void readsARealisticAnswerAndWritesItBack()
    {
        // The answer mixes the awkward cases: a null pointsSpent, a missing couponsRedeemed, a
        // performance entry with a null label and no customers, an activity type the reader does
        // not know, an activity with no customerName, and an extra top-level key.
        const Json in = Json::parse(R"({
          "totalCustomers": 128, "pointsAwarded": 15230, "pointsSpent": 4100, "couponsRedeemed": 37,
          "totalTransactions": 842, "totalRevenue": 1250, "avgTransactionValue": 14.82,
          "todayStats": {"customers": 9, "points": 312, "revenue": 184.4, "transactions": 14, "pointsSpent": null},
          "insights": {"avgPointsPerCustomer": 119, "avgRevenuePerCustomer": 97.5, "pointsRedemptionRate": 26.9,
                       "avgTransactionsPerCustomer": 6.6},
          "performanceData": [{"date": "2026-12-08", "value": 21, "label": "Pr", "customers": 12, "points": 410},
                              {"date": "2026-12-09", "value": 18, "label": null}],
          "recentActivities": [
            {"id": "a1", "type": "purchase", "customerName": "Rūta Petraitienė", "timestamp": "2026-12-14T09:12:00",
             "value": 24.5, "details": "Kava"},
            {"id": "a2", "type": "refund_made", "customerName": "Jonas", "timestamp": "x", "value": 3},
            {"id": "a3", "type": "game_played", "value": 1}],
          "unknownKey": "ignored"
        })");
        const ShopStatistics s = ShopStatistics::fromJson(in);
        QCOMPARE(s.totalCustomers, 128LL);
        // The integer 1250 in a real field reads as 1250.0, and the head below shows it written
        // back as "1250.0".
        QCOMPARE(s.totalRevenue, 1250.0);
        QCOMPARE(s.todayStats.revenue, 184.4);
        // A null count reads as 0, as an absent one does on the next line.
        QCOMPARE(s.todayStats.pointsSpent, 0LL);
        QCOMPARE(s.todayStats.couponsRedeemed, 0LL);
        QVERIFY(s.insights);
        QCOMPARE(s.insights->avgPointsPerCustomer, 119.0);
        QCOMPARE(s.performanceData.size(), 2);
        QCOMPARE(s.performanceData[1].label, QString());
        QCOMPARE(s.performanceData[1].customers, 0LL);
        QCOMPARE(s.recentActivities.size(), 3);
        QCOMPARE(s.recentActivities[0].type, ActivityType::purchase);
        QCOMPARE(s.recentActivities[0].details, std::optional<QString>(QStringLiteral("Kava")));
        QCOMPARE(s.recentActivities[1].type, ActivityType::pointsAwarded); // unknown text
        QCOMPARE(s.recentActivities[2].type, ActivityType::gamePlayed);
        // A missing customerName reads as an empty QString.
        QCOMPARE(s.recentActivities[2].customerName, QString());

        // Written back camel case, in the same order, reals as reals, no "details" when absent.
        const Json out = s.toJson();
        // Only the prefix up to todayStats.customers is compared, which checks key order and real
        // formatting without fixing the rest of the text.
        const QString head = QStringLiteral(
            R"({"totalCustomers":128,"pointsAwarded":15230,"pointsSpent":4100,"couponsRedeemed":37,"totalTransactions":842,"totalRevenue":1250.0,"avgTransactionValue":14.82,"todayStats":{"customers":9,)");
        QCOMPARE(QString::fromStdString(out.dump()).left(head.size()), head);
        // The insight given as the integer 119 is written back as the real 119.0.
        QCOMPARE(QString::fromStdString(out["insights"]["avgPointsPerCustomer"].dump()), QStringLiteral("119.0"));
        QCOMPARE(QString::fromStdString(out["recentActivities"][0].dump()),
                 QStringLiteral(R"({"id":"a1","type":"purchase","customerName":"Rūta Petraitienė","timestamp":"2026-12-14T09:12:00","value":24.5,"details":"Kava"})"));
        QVERIFY(!out["recentActivities"][1].contains("details"));
        // Keys the reader does not know are not written back.
        QVERIFY(!out.contains("unknownKey"));
        // A second read of what was written gives the same figures.
        QVERIFY(ShopStatistics::fromJson(out).toJson() == out);
    }

    void emptyAnswerReadsAsZeros()
    {
        // An empty object reads without throwing: every figure is zero and both lists are empty.
        const ShopStatistics s = ShopStatistics::fromJson(Json::object());
        QCOMPARE(s.totalTransactions, 0LL);
        QCOMPARE(s.avgTransactionValue, 0.0);
        QCOMPARE(s.todayStats.transactions, 0LL);
        QVERIFY(!s.insights);
        QVERIFY(s.performanceData.isEmpty() && s.recentActivities.isEmpty());
        // Absent insights leave the key out of the output rather than writing null.
        QVERIFY(!s.toJson().contains("insights"));
        // Nulls for todayStats, insights and performanceData read the same as absent keys.
        QCOMPARE(ShopStatistics::fromJson(Json::parse(R"({"todayStats": null, "insights": null, "performanceData": null})")).todayStats.customers, 0LL);
    }

    // One value of the wrong kind fails the whole read, naming the key.
    void wrongKindsFailTheRead_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("key");
        // 12.0 is rejected even though its value is whole, so integer fields accept only JSON
        // integers. For errors inside nested objects, the message names the inner key ("points",
        // "id", "details"), not the outer one.
        QTest::newRow("real where integer") << R"({"totalCustomers": 12.0})" << "totalCustomers";
        QTest::newRow("text where integer") << R"({"pointsAwarded": "12"})" << "pointsAwarded";
        QTest::newRow("text where real") << R"({"totalRevenue": "12.5"})" << "totalRevenue";
        QTest::newRow("bool where real") << R"({"avgTransactionValue": true})" << "avgTransactionValue";
        QTest::newRow("insights not an object") << R"({"insights": []})" << "insights";
        QTest::newRow("todayStats not an object") << R"({"todayStats": 5})" << "todayStats";
        QTest::newRow("list element not an object") << R"({"performanceData": [1]})" << "performanceData";
        QTest::newRow("list not a list") << R"({"recentActivities": {}})" << "recentActivities";
        QTest::newRow("nested integer") << R"({"todayStats": {"points": 1.5}})" << "points";
        QTest::newRow("text field number") << R"({"recentActivities": [{"id": 7}]})" << "id";
        QTest::newRow("details not text") << R"({"recentActivities": [{"details": 1}]})" << "details";
    }
    void wrongKindsFailTheRead()
    {
        QFETCH(QString, json);
        QFETCH(QString, key);
        try {
            ShopStatistics::fromJson(Json::parse(json.toStdString()));
            QFAIL("the read should have failed");
        } catch (const ModelReadError &e) {
            // The key is searched for with its double quotes, so a name that is only part of a
            // longer key does not match.
            QVERIFY2(QString::fromUtf8(e.what()).contains(u'"' + key + u'"'), e.what());
        }
    }

    void activityTypesInOrder()
    {
        // The wire names are listed in the enum's order, so each index i must parse to the enum
        // value i.
        const char *wire[] = {"points_awarded", "points_spent", "coupon_redeemed", "purchase", "game_played"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(int(RecentActivity::_parseActivityType(Json(wire[i]))), i);
        // A null type falls back to pointsAwarded, the first value, as unknown text does.
        QCOMPARE(RecentActivity::_parseActivityType(Json()), ActivityType::pointsAwarded);
        // The display text is in "ActivityType.name" form, unlike the snake_case wire text.
        QCOMPARE(activityTypeText(ActivityType::couponRedeemed), QStringLiteral("ActivityType.couponRedeemed"));
        for (int i = 0; i < 5; ++i) // what toJson writes reads back as the same type
            QCOMPARE(int(RecentActivity::_parseActivityType(Json(activityTypeWire(ActivityType(i)).toStdString()))), i);
    }
};

MIREVO_TEST(TestShopStatistics)
#include "tst_shop_statistics.moc"
