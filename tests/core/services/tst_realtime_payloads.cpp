/*
 * Pins down, through Qt Test, the exact JSON the realtime message formatter builds for session
 * creation, session updates, session end and card scans, as well as its helpers for session ids,
 * shortened public names and joined addresses. Each payload test builds a FakeClock from a fixed
 * time and keeps it alive while formatting, because every expected payload carries that time as
 * its timestamp. Payloads are compared as whole serialized strings, so key order, nulls and number
 * forms all count. Data-driven tests pair a _data method that fills rows with a method that reads
 * them through QFETCH.
 */
#include "test_registry.h"
#include "fake_clock.h"

#include "core/utils/realtime_message_formatter.h"

#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {
// Fixed local time shared by the payload tests; its millisecond part 123 shows up as ".123" in
// every expected timestamp.
const QDateTime kNow(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::LocalTime);
}

class TestRealtimePayloads : public QObject
{
    Q_OBJECT
private slots:
    // Customer info is pulled from cardResult's owner name and card fields, points_rules is copied
    // through unchanged as pointsRules, and the editable fields start empty with status "editing".
    void sessionCreatedExactJson()
    {
        FakeClock clock(kNow);
        SessionCreatedFields f;
        f.cardId = 42;
        f.customerId = 9001;
        f.purchaseAmount = QStringLiteral("12.50");
        f.cardResult = parseJson(QByteArray("{\"owner\":{\"name\":\"Ona Jonaitė\"},\"card\":{\"points_balance\":120.5,\"card_number\":\"MV-0042\"},\"points_rules\":{\"rate\":1,\"min\":0.5}}")).value();
        f.sessionId = QStringLiteral("session_1740837909123_42");
        f.shopAddress = QStringLiteral("Gedimino pr. 1");
        f.shopCity = QStringLiteral("Vilnius");
        f.shopId = QStringLiteral("12");
        f.shopLogo = QStringLiteral("https://cdn.example/logo.png");
        f.shopName = QStringLiteral("Kavinė");
        f.staffId = 301;
        // Leading spaces, the middle word and the email domain all drop out, leaving "Anna S." in
        // staffInfo.
        f.staffName = QStringLiteral("  Anna Maria smith@shop.lt");
        // The shop address joins shopAddress and shopCity with ", ", giving "Gedimino pr. 1,
        // Vilnius".
        QCOMPARE(toQString(RealtimeMessageFormatter::formatSessionCreated(f)),
                 QStringLiteral("{\"sessionId\":\"session_1740837909123_42\",\"cardId\":42,\"shopId\":\"12\",\"staffId\":301,\"customerId\":9001,"
                                "\"status\":\"editing\",\"customerInfo\":{\"name\":\"Ona Jonaitė\",\"availablePoints\":120.5,\"cardNumber\":\"MV-0042\"},"
                                "\"staffInfo\":{\"id\":301,\"name\":\"Anna S.\"},"
                                "\"shopInfo\":{\"id\":\"12\",\"name\":\"Kavinė\",\"address\":\"Gedimino pr. 1, Vilnius\",\"logo\":\"https://cdn.example/logo.png\"},"
                                "\"pointsRules\":{\"rate\":1,\"min\":0.5},\"purchaseAmount\":\"12.50\",\"pointsToRedeem\":\"\",\"customerPointsInput\":\"\","
                                "\"description\":\"\",\"calculatedPoints\":0,\"paymentMethod\":null,\"lastUpdatedBy\":\"staff\","
                                "\"timestamp\":\"2025-03-01T14:05:09.123\"}"));
    }

    // With no card result, the customer falls back to "Unknown Customer" with 0 points, missing
    // rules become an empty object, and a missing logo becomes null rather than an empty string.
    void sessionCreatedDefaults()
    {
        FakeClock clock(kNow);
        SessionCreatedFields f; // no owner, card, rules, amount, address or logo
        f.cardId = 1;
        f.shopId = QStringLiteral("5");
        // A blank staff name shortens to an empty string, and the key is still present.
        f.staffName = QStringLiteral("   ");
        const Json p = RealtimeMessageFormatter::formatSessionCreated(f);
        QCOMPARE(toQString(p["customerInfo"]), QStringLiteral("{\"name\":\"Unknown Customer\",\"availablePoints\":0,\"cardNumber\":\"\"}"));
        QCOMPARE(toQString(p["pointsRules"]), QStringLiteral("{}"));
        QCOMPARE(toQString(p["purchaseAmount"]), QStringLiteral("\"\""));
        QCOMPARE(toQString(p["staffInfo"]["name"]), QStringLiteral("\"\""));
        QCOMPARE(toQString(p["shopInfo"]), QStringLiteral("{\"id\":\"5\",\"name\":\"\",\"address\":\"\",\"logo\":null}"));
    }

    // The rows compare a bare update, which carries only sessionId, lastUpdatedBy and timestamp,
    // against one where every optional field is set.
    void sessionUpdateLeavesOutWhatIsNotGiven_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing given") << false
                                       << "{\"sessionId\":\"s1\",\"lastUpdatedBy\":\"staff\",\"timestamp\":\"2025-03-01T14:05:09.123\"}";
        QTest::newRow("everything given")
            << true
            << "{\"sessionId\":\"s1\",\"lastUpdatedBy\":\"staff\",\"timestamp\":\"2025-03-01T14:05:09.123\",\"purchaseAmount\":\"20.0\","
               "\"pointsToRedeem\":\"5\",\"customerPointsInput\":\"\",\"paymentMethod\":\"card\",\"description\":\"Kava\",\"calculatedPoints\":20,\"status\":\"paid\"}";
    }
    // Only the fields that were set are appended after the three fixed keys, in the formatter's
    // order from purchaseAmount to status.
    void sessionUpdateLeavesOutWhatIsNotGiven()
    {
        QFETCH(bool, full);
        QFETCH(QString, expected);
        FakeClock clock(kNow);
        SessionUpdateFields f;
        f.sessionId = QStringLiteral("s1");
        if (full) {
            // Given out of order on purpose: the payload keeps its own order.
            f.status = QStringLiteral("paid");
            f.calculatedPoints = 20;
            f.description = QStringLiteral("Kava");
            f.paymentMethod = QStringLiteral("card");
            // A field set to an empty string still counts as given, so customerPointsInput appears
            // as "" in the expected payload.
            f.customerPointsInput = QString(""); // given, though empty
            f.pointsToRedeem = QStringLiteral("5");
            f.purchaseAmount = QStringLiteral("20.0");
        }
        QCOMPARE(toQString(RealtimeMessageFormatter::formatSessionUpdate(f)), expected);
    }

    // Ending a session sends session_ended true together with the editable fields reset: empty
    // strings, paymentMethod null and calculatedPoints 0.
    void sessionEndAndCardScannedExactJson()
    {
        FakeClock clock(kNow);
        QCOMPARE(toQString(RealtimeMessageFormatter::formatSessionEnd(QStringLiteral("session_1_2"))),
                 QStringLiteral("{\"session_ended\":true,\"sessionId\":\"session_1_2\",\"timestamp\":\"2025-03-01T14:05:09.123\","
                                "\"pointsToRedeem\":\"\",\"customerPointsInput\":\"\",\"purchaseAmount\":\"\",\"paymentMethod\":null,"
                                "\"description\":\"\",\"calculatedPoints\":0,\"lastUpdatedBy\":\"staff\"}"));
        // The scan payload uses snake_case keys and a numeric shop_id, unlike the string shopId of
        // session payloads. For these arguments, shop name, address, logo, staff id and staff name
        // come out as "Shop", "", null, 0 and "Staff".
        QCOMPARE(toQString(RealtimeMessageFormatter::formatCardScanned(42, QStringLiteral("MV-0042"), QStringLiteral("Ona J."), 12)),
                 QStringLiteral("{\"card_id\":42,\"card_number\":\"MV-0042\",\"owner_name\":\"Ona J.\",\"shop_id\":12,\"shop_name\":\"Shop\","
                                "\"shop_address\":\"\",\"shop_logo\":null,\"staff_id\":0,\"staff_name\":\"Staff\","
                                "\"scanned_at\":\"2025-03-01T14:05:09.123\",\"session_ended\":true}"));
    }

    // The id is "session_" plus the clock's milliseconds since the epoch, then "_" and the card
    // id: 1740837909123 and 42 give "session_1740837909123_42".
    void sessionIdFromTheClock()
    {
        FakeClock clock(QDateTime::fromMSecsSinceEpoch(1740837909123));
        QCOMPARE(RealtimeMessageFormatter::makeSessionId(42), QStringLiteral("session_1740837909123_42"));
    }

    // The rows show the shortening rule. Anything from "@" on is removed first. The first word is
    // kept as typed, the last word becomes its uppercased first character plus ".", and middle
    // words are dropped.
    void publicName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one word") << "Jonas" << "Jonas";
        QTest::newRow("three words") << "First Middle Last" << "First L.";
        QTest::newRow("first keeps its case") << "anna smith" << "anna S.";
        QTest::newRow("email") << "jonas.j@example.com" << "jonas.j";
        QTest::newRow("spaces and tabs") << "  Ona \t  šimkutė " << "Ona Š.";
        // The initial is one code point outside the Basic Multilingual Plane, so it must stay a
        // whole surrogate pair rather than a single UTF-16 unit.
        QTest::newRow("astral initial") << QStringLiteral("Ana ") + QString::fromUcs4(U"\U0001D400bc") << QStringLiteral("Ana ") + QString::fromUcs4(U"\U0001D400") + ".";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("only email domain") << "@shop.lt" << "";
    }
    void publicName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(RealtimeMessageFormatter::publicName(name), expected);
    }

    // Address and city are optional, and the row flags choose between a value and nullopt, so an
    // empty string can be told apart from an absent one.
    void fullAddress_data()
    {
        QTest::addColumn<bool>("hasAddress");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("hasCity");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << true << "Gatvė 1" << true << "Kaunas" << "Gatvė 1, Kaunas";
        QTest::newRow("address only") << true << "Gatvė 1" << false << "" << "Gatvė 1";
        QTest::newRow("city only") << false << "" << true << "Kaunas" << "Kaunas";
        // A present but empty address still takes part in the join, giving ", Kaunas".
        QTest::newRow("empty address counts") << true << "" << true << "Kaunas" << ", Kaunas";
        QTest::newRow("neither") << false << "" << false << "" << "";
    }
    void fullAddress()
    {
        QFETCH(bool, hasAddress);
        QFETCH(QString, address);
        QFETCH(bool, hasCity);
        QFETCH(QString, city);
        QFETCH(QString, expected);
        QCOMPARE(RealtimeMessageFormatter::_formatFullAddress(hasAddress ? std::optional<QString>(address) : std::nullopt,
                                                             hasCity ? std::optional<QString>(city) : std::nullopt),
                 expected);
    }
};

// The moc file included after this line supplies the meta-object code Q_OBJECT needs, since the
// class is declared in this .cpp.
MIREVO_TEST(TestRealtimePayloads)
#include "tst_realtime_payloads.moc"
