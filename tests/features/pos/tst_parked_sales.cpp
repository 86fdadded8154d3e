/*
 * Tests how a parked sale is written to and read back from JSON, and how a per-shop store of
 * parked sales keeps them in Preferences. ParkedSale::toJson and fromJson are checked for exact
 * key order, for microseconds kept apart from the QDateTime, and for lenient reading of missing or
 * mistyped fields. ParkedSales keeps one list under a key built from the shop id, and each add,
 * take or remove rewrites it. A list that reads as damaged raises a one-time notice. The damaged
 * text is copied to a backup key before the first write replaces it, and a later damage goes to a
 * numbered key.
 */
#include "test_registry.h"
#include "test_paths.h"

#include "sale_test_types.h"
#include "temp_env.h"

#include "core/services/preferences.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_discount.h"

#include <QFile>
#include <QSettings>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Builds a sale with a fixed parked time and a state holding only its amount, so tests vary just
// the id, customer and amount.
ParkedSale sale(const char *id, const char *customer = "Ona", double amount = 10)
{
    return ParkedSale(QString::fromLatin1(id), QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5, 120)),
                      QString::fromUtf8(customer), amount, Json{{"amount", amount}});
}

// Reduces sales to their ids in stored order, so the store's order can be compared as one string
// list.
QStringList ids(const QList<ParkedSale> &sales)
{
    QStringList out;
    for (const ParkedSale &s : sales)
        out << s.id;
    return out;
}

// Reads a fixture from the source tree. A missing file aborts the whole run through qFatal instead
// of failing one row.
QString fixture(const char *name)
{
    QFile f(mirevo::test::sourcePath(QStringLiteral("tests/features/pos/fixtures/")) + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QString::fromUtf8(f.readAll());
}

} // namespace

class TestParkedSales : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a microseconds value with the parked_at text expected. With 0 the text keeps
    // only the milliseconds, ".120". With 7 the milliseconds are followed by the micros padded to
    // three digits, ".120007".
    void jsonWritesKeysInOrderWithMicroseconds_data()
    {
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("parkedAt");
        QTest::newRow("no microseconds") << 0 << "2026-12-14T09:30:05.120";
        QTest::newRow("microseconds") << 7 << "2026-12-14T09:30:05.120007";
        QTest::newRow("microseconds, three digits") << 456 << "2026-12-14T09:30:05.120456";
    }
    void jsonWritesKeysInOrderWithMicroseconds()
    {
        QFETCH(int, micros);
        QFETCH(QString, parkedAt);
        // The exact dump compared below needs these keys back in this insertion order, not sorted.
        const Json state = Json{{"cart", Json::array()}, {"gross", nullptr}, {"discount", nullptr}, {"amount", 5}};
        // The top-level amount, 5.5, differs from the state's 5, so the written "amount" must come
        // from the field and not from the state.
        const ParkedSale s(QStringLiteral("1765704605120007"), QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5, 120)),
                           QStringLiteral("Ona"), 5.5, state, micros);
        const Json j = s.toJson();
        // The whole dumped text is compared, which fixes the key order id, parked_at, customer,
        // amount, state as well as the number formatting.
        QCOMPARE(QString::fromStdString(j.dump()),
                 QStringLiteral(R"({"id":"1765704605120007","parked_at":"%1","customer":"Ona","amount":5.5,)"
                                R"("state":{"cart":[],"gross":null,"discount":null,"amount":5}})")
                     .arg(parkedAt));

        // A round trip through text must give back the microseconds beside the QDateTime, and the
        // re-serialized sale must equal the first JSON.
        const ParkedSale back = ParkedSale::fromJson(*parseJson(toQString(j)));
        QCOMPARE(back.id, s.id);
        QCOMPARE(back.parkedAt, s.parkedAt);
        QCOMPARE(back.parkedAtMicros, micros);
        QCOMPARE(back.customer, s.customer);
        QCOMPARE(back.amount, 5.5);
        QVERIFY(back.state == state);
        QVERIFY(back.toJson() == j);
    }

    // Missing keys read as empty text, the epoch, 0 and an empty object. A number given for id or
    // customer becomes its text. A state that is not an object reads as empty. An unreadable time
    // becomes the epoch, and a time with an offset is kept as the same instant.
    void readBackRules_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("parkedAt"); // ISO form; "" for the epoch
        QTest::addColumn<QString>("customer");
        QTest::addColumn<double>("amount");
        QTest::addColumn<Json>("state");
        QTest::newRow("everything missing") << QByteArray("{}") << "" << "" << "" << 0.0 << Json::object();
        QTest::newRow("numbers as text forms")
            << QByteArray(R"({"id": 17, "customer": 5, "amount": 3, "state": [1]})") << "17" << "" << "5" << 3.0
            << Json::object();
        QTest::newRow("bad time is the epoch")
            << QByteArray(R"({"id": "a", "parked_at": "yesterday", "amount": 1.25, "state": {"x": 1}})") << "a" << ""
            << "" << 1.25 << Json{{"x", 1}};
        QTest::newRow("time with an offset")
            << QByteArray(R"({"parked_at": "2026-12-14T08:00:00Z"})") << "" << "2026-12-14T08:00:00Z" << "" << 0.0
            << Json::object();
    }
    void readBackRules()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, id);
        QFETCH(QString, parkedAt);
        QFETCH(QString, customer);
        QFETCH(double, amount);
        QFETCH(Json, state);
        const ParkedSale s = ParkedSale::fromJson(*parseJson(stored));
        QCOMPARE(s.id, id);
        // Comparing milliseconds since the epoch makes the check independent of the time zone the
        // parsed value carries.
        const QDateTime expected =
            parkedAt.isEmpty() ? QDateTime::fromMSecsSinceEpoch(0) : QDateTime::fromString(parkedAt, Qt::ISODate);
        QCOMPARE(s.parkedAt.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        QCOMPARE(s.customer, customer);
        QCOMPARE(s.amount, amount);
        QVERIFY(s.state == state);
    }

    // Unlike id and customer, an amount given as text is not converted: fromJson throws
    // FieldTypeError for the whole element.
    void amountThatIsNotANumberFailsTheElement()
    {
        QVERIFY_THROWS_EXCEPTION(FieldTypeError, ParkedSale::fromJson(Json{{"id", "1"}, {"amount", "12"}}));
    }

    void storeKeepsOrderTakesAndRemoves()
    {
        TempEnv env;
        ParkedSales store(7);
        // The storage key is built from the shop id passed to the constructor.
        QCOMPARE(store._key(), QStringLiteral("pos_parked_sales_7"));
        QVERIFY(store.all().isEmpty());
        store.add(sale("1"));
        store.add(sale("2"));
        store.add(sale("3"));
        store.add(sale("2", "twin")); // ids are compared as text; remove drops every match
        QCOMPARE(ids(store.all()), (QStringList{"1", "2", "3", "2"}));

        // take removes and returns only the first match. The sale left behind is the later "2",
        // while the taken one still has the customer the helper gave it, not "twin".
        const auto taken = store.take(QStringLiteral("2"));
        QVERIFY(taken);
        QCOMPARE(taken->customer, QStringLiteral("Ona"));
        QCOMPARE(ids(store.all()), (QStringList{"1", "3", "2"}));

        // A take that finds nothing must leave the stored text unchanged, with no rewrite.
        const QString before = *Preferences::getString(store._key());
        QVERIFY(!store.take(QStringLiteral("9")));
        QCOMPARE(*Preferences::getString(store._key()), before);

        // This makes two sales with id "2" again, and the single remove below drops both of them.
        store.add(sale("2"));
        store.remove(QStringLiteral("2"));
        QCOMPARE(ids(store.all()), (QStringList{"1", "3"}));
        // A store that never read damaged text raises no notice and writes no backup key.
        QVERIFY(!store.takeDamageNotice());
        QVERIFY(!Preferences::contains(store._key() + QStringLiteral("_backup")));
    }

    void shopsKeepSeparateListsOnDisk()
    {
        TempEnv env;
        ParkedSales(1).add(sale("1", "first shop"));
        ParkedSales(2).add(sale("2", "second shop"));
        // Another reader of the file sees both at once: every write was synced.
        QSettings disk(Preferences::filePath(), QSettings::IniFormat);
        // A separate QSettings reads the raw INI values, which it can only see if each add reached
        // the file.
        const auto one = parseJson(disk.value(QStringLiteral("pos_parked_sales_1")).toString());
        const auto two = parseJson(disk.value(QStringLiteral("pos_parked_sales_2")).toString());
        QVERIFY(one && two);
        // Each shop's key holds only its own single sale.
        QCOMPARE(one->size(), 1u);
        QVERIFY((*one)[0]["customer"] == Json("first shop"));
        QVERIFY((*two)[0]["customer"] == Json("second shop"));
        // A new ParkedSales(1) reads from storage, so nothing was held only in the earlier object.
        QCOMPARE(ids(ParkedSales(1).all()), QStringList{"1"});
    }

    void damagedTextIsKeptBeforeItIsWrittenOver_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("readable");
        // The three kinds of damage are text that is not JSON, a JSON object instead of a list,
        // and a list with some unreadable elements. The last still yields its readable ids in
        // order.
        QTest::newRow("not JSON") << "[{\"id\": " << QStringList{};
        QTest::newRow("not a list") << R"({"id": "1"})" << QStringList{};
        QTest::newRow("bad elements skipped")
            << fixture("parked_sales_damaged.json") << QStringList{"1765700000000000", "1765700200000000"};
    }
    void damagedTextIsKeptBeforeItIsWrittenOver()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, readable);
        TempEnv env;
        ParkedSales store(3);
        // Writes the damaged text straight under the store's key, bypassing ParkedSales.
        Preferences::setString(store._key(), stored);

        QCOMPARE(ids(store.all()), readable);
        QVERIFY(store.takeDamageNotice());
        QVERIFY(!store.takeDamageNotice()); // said once
        QCOMPARE(*Preferences::getString(store._key()), stored); // reading writes nothing

        // The first write after damage copies the damaged text to the "_backup" key. It then
        // stores the readable elements plus the new sale.
        store.add(sale("new"));
        QCOMPARE(ids(store.all()), readable + QStringList{"new"});
        QCOMPARE(store.lastBackupKey(), QStringLiteral("pos_parked_sales_3_backup"));
        QCOMPARE(*Preferences::getString(QStringLiteral("pos_parked_sales_3_backup")), stored);

        // A second damage later never writes over the first backup.
        Preferences::setString(store._key(), QStringLiteral("garbage"));
        // Removing an id that is not there still rewrites the damaged list. Because "_backup" is
        // already taken, the second damaged text goes to "_backup_2".
        store.remove(QStringLiteral("x"));
        QCOMPARE(*Preferences::getString(QStringLiteral("pos_parked_sales_3_backup")), stored);
        QCOMPARE(*Preferences::getString(QStringLiteral("pos_parked_sales_3_backup_2")), QStringLiteral("garbage"));
        // The text "garbage" has no readable elements, so the list reads as empty.
        QVERIFY(store.all().isEmpty());
    }
};

MIREVO_TEST(TestParkedSales)
#include "tst_parked_sales.moc"
