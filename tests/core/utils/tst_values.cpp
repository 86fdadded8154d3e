/*
 * Tests the small value helpers: money rounding and its wire, plain and displayed text; grouping
 * per language; strict and loose JSON integer readers; JSON text output; ISO date helpers; plural
 * categories; and localized lookups with arguments. Tests that switch the Localization singleton's
 * language set it back afterwards, so later formatting expectations hold.
 */
#include "test_registry.h"

#include "core/utils/date_utils.h"
#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"

#include <QTest>

using namespace mirevo;

class TestValues : public QObject
{
    Q_OBJECT
private slots:
    // Columns are the input amount, the expected rounded value, the wire text and the English
    // display text.
    void moneyRound_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("rounded");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << 12.0 << 12.0 << "12.0" << "€12.00";
        QTest::newRow("half") << 12.5 << 12.5 << "12.5" << "€12.50";
        // Halves round away from zero: 0.125 goes up to 0.13, and -0.125 goes down to -0.13.
        QTest::newRow("half cent up") << 0.125 << 0.13 << "0.13" << "€0.13";
        QTest::newRow("negative half away") << -0.125 << -0.13 << "-0.13" << "-€0.13";
        // 0.1 + 0.2 is slightly above 0.3 as a double; rounding to cents removes the noise.
        QTest::newRow("float noise") << 0.1 + 0.2 << 0.3 << "0.3" << "€0.30";
        QTest::newRow("zero") << 0.0 << 0.0 << "0.0" << "€0.00";
        // -0.001 rounds to zero and is shown without a minus sign.
        QTest::newRow("negative zero") << -0.001 << 0.0 << "0.0" << "€0.00";
        // Only the display form is grouped; the wire text stays plain.
        QTest::newRow("large") << 123456.789 << 123456.79 << "123456.79" << "€123,456.79";
    }
    void moneyRound()
    {
        QFETCH(double, in);
        QFETCH(double, rounded);
        QFETCH(QString, wire);
        QFETCH(QString, shown);
        // The display column is written for English, so that language is set before formatting.
        Localization::instance().setLanguage(QStringLiteral("en"));
        QCOMPARE(money::round(in), rounded);
        QCOMPARE(money::toText(in), wire);
        QCOMPARE(money::format(in), shown);
        // On the wire a whole amount stays a real: 12 goes out as 12.0, not 12.
        QCOMPARE(QString::fromStdString(money::toJson(in).dump()), wire);
    }

    // A discount starts with U+2212, the minus sign, not a hyphen.
    void discountText() { QCOMPARE(money::discount(2.5), QString(QChar(0x2212)) + "€2.50"); }

    // What a person reads is grouped by thousands as the language groups them (Lithuanian
    // with a no-break space, English with a comma), always € and two decimals after a point;
    // the plain and wire forms stay ungrouped.
    void groupedPerLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        // The no-break space used as the Lithuanian group separator in the expected text.
        const QString nbsp(QChar(0x00A0));
        QTest::newRow("lt, below a thousand") << "lt" << 999.5 << "€999.50";
        QTest::newRow("lt, a thousand") << "lt" << 1000.0 << "€1" + nbsp + "000.00";
        QTest::newRow("lt, the largest amount") << "lt" << 999999.99 << "€999" + nbsp + "999.99";
        QTest::newRow("lt, millions") << "lt" << 1234567.891 << "€1" + nbsp + "234" + nbsp + "567.89";
        QTest::newRow("lt, negative") << "lt" << -90271.46 << "-€90" + nbsp + "271.46";
        QTest::newRow("en, the walk's amount") << "en" << 902499.99 << "€902,499.99";
        QTest::newRow("en, four figures") << "en" << 1250.0 << "€1,250.00";
    }
    void groupedPerLanguage()
    {
        QFETCH(QString, language);
        QFETCH(double, amount);
        QFETCH(QString, shown);
        Localization::instance().setLanguage(language);
        QCOMPARE(money::format(amount), shown);
        // The discount text is the minus sign plus the display text without its own leading '-'.
        // So -90271.46 gives U+2212 followed by €90, a no-break space and 271.46, and never two
        // signs.
        QCOMPARE(money::discount(amount), QString(money::kMinusSign) + shown.mid(shown.startsWith(u'-') ? 1 : 0));
        // twoDecimals equals the rounded value with two decimals and no grouping, whatever the
        // language.
        QCOMPARE(money::twoDecimals(amount), QString::number(money::round(amount), 'f', 2));
        // toText ignores the language: 1000 stays 1000.0 even under Lithuanian.
        QCOMPARE(money::toText(1000.0), QStringLiteral("1000.0"));
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // jsonInt accepts only JSON integers. jsonIntLoose also accepts whole reals and strings of
    // digits. Neither accepts fractions, other text, null or booleans.
    void strictAndLooseReaders_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("hasInt");
        QTest::addColumn<bool>("hasLooseInt");
        QTest::addColumn<qlonglong>("looseInt");
        QTest::newRow("int") << "6" << true << true << 6LL;
        QTest::newRow("whole real") << "6.0" << false << true << 6LL;
        QTest::newRow("fraction") << "6.5" << false << false << 0LL;
        QTest::newRow("text digits") << "\"42\"" << false << true << 42LL;
        QTest::newRow("text junk") << "\"4x\"" << false << false << 0LL;
        QTest::newRow("null") << "null" << false << false << 0LL;
        QTest::newRow("bool") << "true" << false << false << 0LL;
    }
    void strictAndLooseReaders()
    {
        QFETCH(QString, json);
        QFETCH(bool, hasInt);
        QFETCH(bool, hasLooseInt);
        QFETCH(qlonglong, looseInt);
        // Every row is valid JSON, so the optional from parseJson is dereferenced directly.
        const Json v = *parseJson(json);
        QCOMPARE(jsonInt(v).has_value(), hasInt);
        QCOMPARE(jsonIntLoose(v).has_value(), hasLooseInt);
        if (hasLooseInt)
            QCOMPARE(qlonglong(*jsonIntLoose(v)), looseInt);
    }

    void jsonTextOfValues_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << "\"abc\"" << "abc";
        QTest::newRow("int") << "12" << "12";
        // A whole real keeps its .0, so an int and a real of the same value print differently.
        QTest::newRow("whole real") << "12.0" << "12.0";
        QTest::newRow("real") << "0.1" << "0.1";
        QTest::newRow("null") << "null" << "null";
        QTest::newRow("bool") << "false" << "false";
        // Object keys come out in input order, not sorted.
        QTest::newRow("object keeps order") << "{\"b\":1,\"a\":2}" << "{\"b\":1,\"a\":2}";
    }
    void jsonTextOfValues()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QCOMPARE(jsonText(*parseJson(json)), text);
    }

    // Cut-off JSON yields an empty optional, and no exception escapes to fail the test.
    void badJsonIsNotAnException() { QVERIFY(!parseJson(QByteArray("{\"a\":")).has_value()); }

    void isoDates()
    {
        // Local time with milliseconds, used for all three output forms.
        const QDateTime dt(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::LocalTime);
        QCOMPARE(dates::isoLocal(dt), QStringLiteral("2025-03-01T14:05:09.123"));
        QCOMPARE(dates::isoLocalSeconds(dt), QStringLiteral("2025-03-01T14:05:09"));
        QCOMPARE(dates::display(dt), QStringLiteral("2025-03-01 14:05"));
        // Text without an offset reads back as local time equal to dt.
        QCOMPARE(*dates::parseIso(QStringLiteral("2025-03-01T14:05:09.123")), dt);
        const auto utc = dates::parseIso(QStringLiteral("2025-03-01T12:00:00Z"));
        QVERIFY(utc);
        // A trailing Z is read as UTC, so the time is compared after toUTC.
        QCOMPARE(utc->toUTC().time(), QTime(12, 0));
        // Month 13 is out of range and rejected, as is text that is not a date.
        QVERIFY(!dates::parseIso(QStringLiteral("2025-13-01")));
        QVERIFY(!dates::parseIso(QStringLiteral("yesterday")));
    }

    void pluralCategories_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<double>("n");
        QTest::addColumn<QString>("category");
        // The Lithuanian rows set 1 and 21 apart from 11, and 2 apart from 19, and put 10 in
        // other; the fraction 0.5 falls in many.
        QTest::newRow("lt 1") << "lt" << 1.0 << "one";
        QTest::newRow("lt 21") << "lt" << 21.0 << "one";
        QTest::newRow("lt 11") << "lt" << 11.0 << "other";
        QTest::newRow("lt 2") << "lt" << 2.0 << "few";
        QTest::newRow("lt 19") << "lt" << 19.0 << "other";
        QTest::newRow("lt 10") << "lt" << 10.0 << "other";
        QTest::newRow("lt 0.5") << "lt" << 0.5 << "many";
        QTest::newRow("en 1") << "en" << 1.0 << "one";
        QTest::newRow("en 2") << "en" << 2.0 << "other";
    }
    void pluralCategories()
    {
        QFETCH(QString, lang);
        QFETCH(double, n);
        QFETCH(QString, category);
        QCOMPARE(Localization::pluralCategory(lang, n), category);
    }

    void lookupWithArgumentsAndPlurals()
    {
        auto &l = Localization::instance();
        const QString before = l.language();
        // Loads Lithuanian strings from inline JSON. The language in force before loading is saved
        // and restored at the end.
        l.loadFromJson(QStringLiteral("lt"), Json::parse(R"({
            "agreement": {"reminder": "Pasirašykite iki {date}"},
            "pos": {"points": {"zero": "nėra taškų", "one": "{count} taškas", "few": "{count} taškai", "other": "{count} taškų"},
                    "flat.key": "plokščias"}
        })"));
        QCOMPARE(t("agreement.reminder", {{"date", "2026-01-31"}}), QStringLiteral("Pasirašykite iki 2026-01-31"));
        // With a zero entry present, a count of 0 picks it.
        QCOMPARE(plural("pos.points", 0), QStringLiteral("nėra taškų"));
        // {count} is replaced with the number passed to plural.
        QCOMPARE(plural("pos.points", 1), QStringLiteral("1 taškas"));
        QCOMPARE(plural("pos.points", 3), QStringLiteral("3 taškai"));
        QCOMPARE(plural("pos.points", 12), QStringLiteral("12 taškų"));
        // A key that itself contains a dot is still found when written after its parent, as
        // pos.flat.key.
        QCOMPARE(t("pos.flat.key"), QStringLiteral("plokščias"));
        // A missing key comes back as the key text itself.
        QCOMPARE(t("no.such.key"), QStringLiteral("no.such.key"));
        l.setLanguage(before);
    }
};

MIREVO_TEST(TestValues)
#include "tst_values.moc"
