/*
 * Qt Test cases that read the session records (Shop, User, RememberedStaff, PosDeviceInfo) from
 * JSON and write them back. Shop and User throw RecordTypeError on a value of the wrong kind, so
 * their data-driven rows expect the exception. RememberedStaff and PosDeviceInfo return an
 * optional, so their rows give whether a value comes back and what it holds. Each group also
 * checks that reading what toJson wrote gives the same record or the same JSON. MIREVO_TEST
 * registers the class, and the moc include at the end supplies the code Q_OBJECT needs.
 */
#include "test_registry.h"

#include "core/models/pos_device_info.h"
#include "core/models/record_error.h"
#include "core/models/remembered_staff.h"
#include "core/models/shop.h"
#include "core/models/user.h"
// After shop.h on purpose: its hash must not hide the ones the record helpers call.
#include "core/database/record_support.h"

#include <QTest>

using namespace mirevo;

namespace {
// Parses a literal the test knows is well formed. The data-driven tests use parseJson on their row
// text instead and dereference its result.
Json j(const char *text)
{
    return Json::parse(text);
}
} // namespace

class TestSessionRecords : public QObject
{
    Q_OBJECT
private slots:
    void shopDefaultsAndWriteBack()
    {
        // Only the four required keys are given, so isActive falls back to true, posType to
        // "simple", and the optional fields stay empty. toJson still writes every key in a fixed
        // order, with absent ones as null, and the whole text is compared.
        const Shop s = Shop::fromJson(j(R"({"id": 7, "name": "Centras", "address": "Gedimino 1", "city": "Vilnius"})"));
        QCOMPARE(s.id, 7);
        QVERIFY(s.isActive);
        QCOMPARE(s.posType, QStringLiteral("simple"));
        QVERIFY(!s.description && !s.logoUrl && !s.metadata);
        QCOMPARE(toQString(s.toJson()),
                 QStringLiteral(R"({"id":7,"name":"Centras","address":"Gedimino 1","city":"Vilnius","description":null,)"
                                R"("logo_url":null,"is_active":true,"pos_type":"simple","metadata":null})"));

        // An explicit null for is_active or pos_type gets the same defaults as an absent key.
        const Shop n = Shop::fromJson(
            j(R"({"id": 8, "name": "a", "address": "b", "city": "c", "is_active": null, "pos_type": null})"));
        QVERIFY(n.isActive);
        QCOMPARE(n.posType, QStringLiteral("simple"));

        const Shop full = Shop::fromJson(j(R"({"id": 9, "name": "a", "address": "b", "city": "c", "description": "d",
            "logo_url": "u", "is_active": false, "pos_type": "full", "metadata": {"k": [1, 2.0]}})"));
        // Metadata holds nested JSON, and the second read must write the same JSON as the first.
        QVERIFY(Shop::fromJson(full.toJson()).toJson() == full.toJson());
        // The real 2.0 inside metadata dumps as "2.0", not "2", so metadata is written back as
        // JSON rather than turned into numbers.
        QCOMPARE(full.toJson()["metadata"]["k"][1].dump(), std::string("2.0"));

        // The copy differs only in name yet compares equal and hashes the same, so the name is
        // part of neither equality nor the hash.
        Shop other = s;
        other.name = QStringLiteral("Kitas");
        QVERIFY(other == s);
        QCOMPARE(qHash(other), qHash(s));
    }

    // Each row breaks one rule: a key of the wrong kind, a required key missing, metadata that is
    // a list instead of a map, or a top level that is not a map.
    void shopTypeErrors_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("id as text") << R"({"id": "7", "name": "a", "address": "b", "city": "c"})";
        QTest::newRow("id missing") << R"({"name": "a", "address": "b", "city": "c"})";
        QTest::newRow("city missing") << R"({"id": 7, "name": "a", "address": "b"})";
        QTest::newRow("name number") << R"({"id": 7, "name": 1, "address": "b", "city": "c"})";
        QTest::newRow("is_active text") << R"({"id": 7, "name": "a", "address": "b", "city": "c", "is_active": "yes"})";
        QTest::newRow("pos_type number") << R"({"id": 7, "name": "a", "address": "b", "city": "c", "pos_type": 2})";
        QTest::newRow("metadata list") << R"({"id": 7, "name": "a", "address": "b", "city": "c", "metadata": []})";
        QTest::newRow("not a map") << R"([1])";
    }
    void shopTypeErrors()
    {
        QFETCH(QString, json);
        // A row passes only if RecordTypeError is thrown. Returning normally, or throwing another
        // type, fails it.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Shop::fromJson(*parseJson(json)));
    }

    void userReadsAndWritesBack()
    {
        // Most staff_details keys are well typed, but "id" and "quick_login_available" are text.
        // The test below shows that both read as none or false instead of failing the read.
        const Json in = j(R"({"id": 41, "name": "Ona", "email": "ona@x.lt", "phone": null, "role": "staff",
            "permissions": ["pos"], "staff_details": {"position": "Kasininkė", "partner_id": 12,
            "shops_ids": [34, 35], "requires_shop_selection": true, "id": "5", "default_shop_id": 7,
            "quick_login_available": "yes", "has_pin": true},
            "shops": [{"id": 34, "name": "a", "address": "b", "city": "c"}],
            "partner": {"id": 12, "name": "Mirevo", "logo": null}})");
        const User u = User::fromJson(in);
        QCOMPARE(u.id, 41);
        // A null phone reads as an empty QString, not as absent.
        QCOMPARE(u.phone, QString());
        QCOMPARE(u.staffDetails.partnerId, 12);
        QCOMPARE(u.staffDetails.shopsIds, (QList<std::int64_t>{34, 35}));
        QVERIFY(u.staffDetails.requiresShopSelection);
        QVERIFY(!u.staffDetails.id); // a staff id that is not an integer counts as none
        QCOMPARE(u.staffDetails.defaultShopId, 7);
        // The text "yes" in quick_login_available reads as false rather than throwing.
        QVERIFY(!u.staffDetails.quickLoginAvailable);
        QVERIFY(u.staffDetails.hasPin);
        QCOMPARE(u.shops.size(), 1);
        QCOMPARE(u.partner->name, QStringLiteral("Mirevo"));

        // The key counts are fixed. The partner was read from three keys but is written with five,
        // so what toJson writes does not depend on which keys were read.
        const Json out = u.toJson();
        QCOMPARE(out.size(), size_t(9));
        QCOMPARE(out["staff_details"].size(), size_t(9));
        QCOMPARE(out["partner"].size(), size_t(5));
        QVERIFY(User::fromJson(out).toJson() == out);

        // An empty object reads without throwing: id is 0, and shopsIds and partner are absent.
        // toJson then writes both as null instead of leaving them out.
        const User empty = User::fromJson(Json::object());
        QCOMPARE(empty.id, 0);
        QVERIFY(!empty.staffDetails.shopsIds && !empty.partner);
        QVERIFY(empty.toJson()["partner"].is_null());
        QVERIFY(empty.toJson()["staff_details"]["shops_ids"].is_null());

        // copyWith given {} returns a copy whose shops list is empty while fields such as name are
        // kept.
        const User copy = u.copyWith({});
        QVERIFY(copy.shops.isEmpty());
        QCOMPARE(copy.name, u.name);
    }

    // The "bad shop" row shows that a shop missing name, address and city inside the shops list
    // fails the whole User read with the same exception.
    void userTypeErrors_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("id text") << R"({"id": "41"})";
        QTest::newRow("permissions not list") << R"({"permissions": "pos"})";
        QTest::newRow("staff details not map") << R"({"staff_details": [1]})";
        QTest::newRow("bad shop") << R"({"shops": [{"id": 1}]})";
        QTest::newRow("shops_ids text") << R"({"staff_details": {"shops_ids": ["34"]}})";
    }
    void userTypeErrors()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, User::fromJson(*parseJson(json)));
    }

    // The name may be absent (read as empty) or a number (read as its text, "12"). A staff_id
    // given as text, a missing token, or a non-object top level gives no value.
    void rememberedStaffFromJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::newRow("full") << R"({"staff_id": 5, "name": "Ona", "token": "t"})" << true << "Ona";
        QTest::newRow("no name") << R"({"staff_id": 5, "token": "t"})" << true << "";
        QTest::newRow("number name") << R"({"staff_id": 5, "name": 12, "token": "t"})" << true << "12";
        QTest::newRow("text staff id") << R"({"staff_id": "5", "token": "t"})" << false << "";
        QTest::newRow("no token") << R"({"staff_id": 5, "name": "Ona"})" << false << "";
        QTest::newRow("list") << R"([5])" << false << "";
    }
    void rememberedStaffFromJson()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        const auto s = RememberedStaff::fromJson(*parseJson(json));
        QCOMPARE(bool(s), valid);
        if (s) {
            QCOMPARE(s->name, name);
            // The optional read back from toJson must equal the optional first read.
            QCOMPARE(RememberedStaff::fromJson(s->toJson()), s);
        }
    }

    // Initials are the first letters of the first and last words, uppercased. Middle words are
    // skipped, runs of spaces and tabs separate words, and an empty or blank name gives "?". The
    // Lithuanian row checks that ž and š become Ž and Š.
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words, spaced") << "  anna   maria\tkowalska " << "AK";
        QTest::newRow("one word") << "ona" << "O";
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("blank") << "   " << "?";
        QTest::newRow("lithuanian") << "žygimantas šimkus" << "ŽŠ";
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        // Only the name varies between rows; the id and token are fixed at 1 and "t".
        QCOMPARE((RememberedStaff{1, name, QStringLiteral("t")}.initials()), initials);
    }

    // A name is trimmed and added to the label in brackets, and a blank name leaves just the code.
    // A shop_id given as text reads as no shop, whereas partner_id as text or a missing code
    // rejects the whole record.
    void deviceInfo_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("shopId"); // -1: none
        QTest::newRow("named") << R"({"code": "K7Q-2MX", "partner_id": 3, "shop_id": 9, "name": "  Kasa 1 "})" << true
                               << "K7Q-2MX (Kasa 1)" << qint64(9);
        QTest::newRow("blank name") << R"({"code": "K7Q-2MX", "partner_id": 3, "name": "  "})" << true << "K7Q-2MX"
                                    << qint64(-1);
        QTest::newRow("shop id text") << R"({"code": "K7Q-2MX", "partner_id": 3, "shop_id": "9"})" << true << "K7Q-2MX"
                                      << qint64(-1);
        QTest::newRow("no code") << R"({"partner_id": 3})" << false << "" << qint64(-1);
        QTest::newRow("partner text") << R"({"code": "A", "partner_id": "3"})" << false << "" << qint64(-1);
        QTest::newRow("not a map") << R"("K7Q")" << false << "" << qint64(-1);
    }
    void deviceInfo()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(QString, label);
        QFETCH(qint64, shopId);
        const auto d = PosDeviceInfo::fromJson(*parseJson(json));
        QCOMPARE(bool(d), valid);
        if (!d)
            return;
        QCOMPARE(d->label(), label);
        // value_or(-1) maps no shop to the row's -1, so the two can be compared.
        QCOMPARE(d->shopId.value_or(-1), shopId);
        QCOMPARE(PosDeviceInfo::fromJson(d->toJson()), d);
    }
};

MIREVO_TEST(TestSessionRecords)
#include "tst_session_records.moc"
