/*
 * Tests looksLikePhone and PhoneNumberController. The controller masks typed digits, normalises
 * pasted numbers into a country and a national part, builds the E.164 form and validates it,
 * either against a built-in list of 12 countries or against the optional phone-number library. The
 * country list and the library mode are process-wide, so init switches back to the built-in list
 * before every test. Tests and rows that need the library call resetForTesting(true) and await
 * ensureReady, and they skip when the build lacks the library. validate and ensureReady are
 * coroutine tasks, driven to completion with awaitTask.
 */
#include "async_test.h"
#include "test_registry.h"

#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "core/utils/phone_utils.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;

namespace {

// Builds a country with no name; the mask defaults to empty.
PhoneCountry country(const char *iso, const char *dial, const char *mask = "")
{
    return PhoneCountry{QString::fromLatin1(iso), QString::fromLatin1(dial), std::nullopt, QString::fromLatin1(mask), {}};
}

// Types the text one character at a time, as the keyboard would.
void typeInto(PhoneNumberController &c, const QString &text)
{
    // Each step appends one character to the text the controller currently shows, so masking runs
    // once per keystroke on already masked text.
    for (const QChar ch : text)
        c.setValue(c.text() + ch);
}

bool useLibraryRow()
{
    // Rows whose data tag starts with "lib" run against the library. currentDataTag is null
    // outside a data-driven test.
    return QTest::currentDataTag() && QByteArray(QTest::currentDataTag()).startsWith("lib");
}

} // namespace

class TestPhoneUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Only the two validation messages are loaded, in English, so validate's error texts can
        // be compared literally.
        Localization::instance().loadFromJson(
            QStringLiteral("en"),
            *parseJson(QByteArray(R"({"scan":{"phoneRequired":"Enter a phone number","phoneInvalid":"Invalid phone number"}})")));
    }
    // false selects the built-in country list, so library state from an earlier test does not
    // carry over.
    void init() { PhoneNumberController::resetForTesting(false); }
    void cleanupTestCase() { PhoneNumberController::resetForTesting(false); }

    void looksLikePhone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("phone");
        // Spaces and a leading plus are accepted around the digits.
        QTest::newRow("plus and 11 digits with spaces") << "+370 612 34567" << true;
        // Nine digits count only when they start with 86 or 06; the same digits split by dashes,
        // or nine digits with another start, do not.
        QTest::newRow("nine digits from 86") << "861234567" << true;
        QTest::newRow("nine digits from 06") << " 061234567 " << true;
        QTest::newRow("three groups of three") << "861-234-567" << false;
        QTest::newRow("nine other digits") << "123456789" << false;
        QTest::newRow("seven digits") << "6123456" << false;
        // Ten digits are accepted with no prefix rule, while seven or sixteen are rejected, and so
        // is any letter, Latin or not.
        QTest::newRow("ten digits") << "1234567890" << true;
        QTest::newRow("sixteen digits") << "1234567890123456" << false;
        QTest::newRow("letter") << "+37061234567a" << false;
        QTest::newRow("non-latin letter") << "86123456ž" << false;
        QTest::newRow("card code") << "MRV-123456789" << false;
    }
    void looksLikePhone()
    {
        QFETCH(QString, text);
        QFETCH(bool, phone);
        QCOMPARE(mirevo::looksLikePhone(text), phone);
    }

    void typingIsMasked_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The default LT mask, "000 00000", groups the eight national digits as 612 34567.
        QTest::newRow("example number") << "61234567" << "612 34567";
        // The separator appears only once a digit follows it.
        QTest::newRow("no trailing separator") << "6123" << "612 3";
        // A trunk 0 or 8 and a typed dial code 370 are removed from the national part.
        QTest::newRow("leading 0 dropped") << "061234567" << "612 34567";
        QTest::newRow("leading 8 dropped") << "861234567" << "612 34567";
        QTest::newRow("dial code typed") << "37061234567" << "612 34567";
        QTest::newRow("letter ignored") << "612a" << "612";
        // Fifteen typed digits are cut to twelve, and the digits past the mask run on without
        // another separator.
        QTest::newRow("national part cut to 12") << "612345678901234" << "612 345678901";
        QTest::newRow("plus alone") << "+" << "+";
        // A plus followed by the current country's dial code is absorbed into the country and
        // leaves the field empty.
        QTest::newRow("plus and dial code moves to the country") << "+370" << "";
    }
    void typingIsMasked()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        PhoneNumberController c;
        QCOMPARE(c.country().iso, QStringLiteral("LT"));
        typeInto(c, typed);
        QCOMPARE(c.text(), shown);
        // Every row leaves the country at LT, including "+370", which matches it.
        QCOMPARE(c.country().iso, QStringLiteral("LT"));
        // The cursor ends after the last shown character.
        QCOMPARE(c.cursorPosition(), int(shown.size()));
    }

    void typedLetterStillNotifies()
    {
        PhoneNumberController c(QStringLiteral("612"));
        QSignalSpy spy(&c, &PhoneNumberController::changed);
        c.setValue(QStringLiteral("612x"));
        QCOMPARE(c.text(), QStringLiteral("612"));
        // A notification is still sent when the shown text does not change.
        QCOMPARE(spy.count(), 1); // the field must drop the letter it already shows
    }

    void pasteIsNormalised_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shown");
        // Built-in rows: the number after +370, 00370 or a bare 370 becomes the national part.
        QTest::newRow("builtin plus LT") << "+370 612 34567" << "LT" << "612 34567";
        QTest::newRow("builtin 00 LT") << "0037061234567" << "LT" << "612 34567";
        QTest::newRow("builtin bare 370 loose") << "37061234567" << "LT" << "612 34567";
        // A trunk 8 after the dial code is dropped as well.
        QTest::newRow("builtin LT with trunk 8") << "+370 8612 34567" << "LT" << "612 34567";
        // The built-in DE entry has no mask, so its digits run together; the library row below
        // shows them grouped.
        QTest::newRow("builtin DE unmasked") << "+49 1512 3456789" << "DE" << "15123456789";
        // +7 is not in the built-in list, so the country stays LT and the number keeps its plus,
        // cut to 15 digits: 7, 999, 123, 45, 67 and 8901 are 15 digits.
        QTest::newRow("builtin unknown code kept, cut to 15") << "+7 999 123 45 67 8901" << "LT" << "+799912345678901";
        // Text before the plus is removed.
        QTest::newRow("builtin leading text stripped") << "Tel.: +44 7400 123456" << "GB" << "7400123456";
        // Dial code 1 is shared, and US is chosen for it.
        QTest::newRow("builtin shared code 1 is US") << "+1 202 555 0143" << "US" << "2025550143";
        QTest::newRow("library DE masked") << "+49 1512 3456789" << "DE" << "1512 3456789";
        // With the library, +7 resolves to RU and takes RU's mask.
        QTest::newRow("library plus 7 is RU") << "+7 912 345 67 89" << "RU" << "912 345-67-89";
        QTest::newRow("library plus LT") << "+370 612 34567" << "LT" << "612 34567";
    }
    void pasteIsNormalised()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, iso);
        QFETCH(QString, shown);
        if (useLibraryRow()) {
            if (!PhoneNumberController::libraryAvailable())
                QSKIP("built without the phone-number library");
            PhoneNumberController::resetForTesting(true);
            // The library list must be in place before the controller is created for the row.
            QVERIFY(mirevo::test::awaitTask(PhoneNumberController::ensureReady()));
        }
        PhoneNumberController c;
        c.setText(pasted);
        QCOMPARE(c.country().iso, iso);
        QCOMPARE(c.text(), shown);
    }

    void e164_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("e164");
        QTest::newRow("LT example") << "LT" << "370" << "612 34567" << "+37061234567";
        QTest::newRow("empty") << "LT" << "370" << "" << "";
        // The leading 0 of a DE number is removed, but IT keeps its 0 in the E.164 form.
        QTest::newRow("leading 0 removed") << "DE" << "49" << "01512 3456789" << "+4915123456789";
        QTest::newRow("IT keeps its 0") << "IT" << "39" << "06 1234 5678" << "+390612345678";
        // Text starting with a plus is used as typed, whatever the selected country.
        QTest::newRow("plus input as typed") << "LT" << "370" << "+7 999 1234567" << "+79991234567";
    }
    void e164()
    {
        QFETCH(QString, iso);
        QFETCH(QString, dial);
        QFETCH(QString, text);
        QFETCH(QString, e164);
        PhoneNumberController c;
        // The country is set before the text, so the text is read against that country.
        c.setCountry(PhoneCountry{iso, dial, std::nullopt, {}, {}});
        c.setText(text);
        QCOMPARE(c.e164(), e164);
    }

    void validateWithBuiltInList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("e164");
        // The built-in check needs LT's eight national digits; seven gives the invalid message,
        // yet an E.164 form is still built.
        QTest::newRow("LT eight digits") << "+370 612 34567" << "" << "+37061234567";
        QTest::newRow("LT seven digits") << "+370 612 3456" << "Invalid phone number" << "+3706123456";
        QTest::newRow("DE eight digits") << "+49 1234 5678" << "" << "+4912345678";
        // Empty input yields the "phone required" message rather than the invalid one.
        QTest::newRow("no digits") << "" << "Enter a phone number" << "";
    }
    void validateWithBuiltInList()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QString, e164);
        PhoneNumberController c;
        c.setText(text);
        // validate yields no value on success and the error text otherwise; value_or maps success
        // to an empty string.
        const std::optional<QString> result = mirevo::test::awaitTask(c.validate());
        QCOMPARE(result.value_or(QString()), error);
        QCOMPARE(c.e164(), e164);
    }

    void validateWithLibrary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("e164");
        QTest::newRow("LT mobile") << "612 34567" << true << "+37061234567";
        QTest::newRow("LT too short") << "612 3456" << false << "+3706123456";
        QTest::newRow("DE mobile") << "+49 1512 3456789" << true << "+4915123456789";
        // The library accepts a pasted trunk 8 and removes it from the E.164 form.
        QTest::newRow("LT mobile with trunk 8 pasted") << "8 612 34567" << true << "+37061234567";
    }
    void validateWithLibrary()
    {
        if (!PhoneNumberController::libraryAvailable())
            QSKIP("built without the phone-number library");
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, e164);
        PhoneNumberController::resetForTesting(true);
        PhoneNumberController c;
        c.setText(text);
        const std::optional<QString> result = mirevo::test::awaitTask(c.validate());
        QCOMPARE(!result.has_value(), valid);
        QCOMPARE(c.e164(), e164);
        // Any change of text forgets the validated number.
        c.typeKey(QStringLiteral("9"));
        // Only valid rows must show a changed E.164 form after the key press.
        QVERIFY(c.e164() != e164 || !valid);
    }

    void libraryListReplacesBuiltIn()
    {
        if (!PhoneNumberController::libraryAvailable())
            QSKIP("built without the phone-number library");
        PhoneNumberController::resetForTesting(true);
        // Created while the built-in list is still in use, so it starts with the built-in LT mask.
        PhoneNumberController early; // made before the list has loaded
        QCOMPARE(early.country().mask, QStringLiteral("000 00000"));
        QVERIFY(mirevo::test::awaitTask(PhoneNumberController::ensureReady()));
        // The library list replaces the 12 built-in countries with more than 200.
        QVERIFY(PhoneNumberController::countries().size() > 200);
        // Lookup by ISO code accepts lower case.
        const auto lt = PhoneNumberController::countryByIso(QStringLiteral("lt"));
        QVERIFY(lt);
        QCOMPARE(lt->name, std::optional<QString>(QStringLiteral("Lithuania")));
        QCOMPARE(lt->mask, QStringLiteral("000 00000"));
        QCOMPARE(lt->example, QStringLiteral("612 34567"));
        // The controller made before loading now holds the library's LT entry.
        QCOMPARE(early.country(), *lt);
        // Sorted by name in plain character order.
        const auto &all = PhoneNumberController::countries();
        // Names are compared with QString's operator<, which compares UTF-16 code units, not by
        // locale collation.
        for (int i = 1; i < all.size(); ++i)
            QVERIFY2(!(all[i].displayName() < all[i - 1].displayName()), qPrintable(all[i].iso));
    }

    void disposedControllerIgnoresLateLoad()
    {
        if (!PhoneNumberController::libraryAvailable())
            QSKIP("built without the phone-number library");
        PhoneNumberController::resetForTesting(true);
        PhoneNumberController c(QStringLiteral("612345"));
        // After dispose, the controller ignores the list that finishes loading.
        c.dispose();
        QVERIFY(mirevo::test::awaitTask(PhoneNumberController::ensureReady()));
        // Built-in entries carry no name, so an unset name shows that the entry was not replaced.
        QCOMPARE(c.country().name, std::nullopt); // still the built-in entry
    }

    void countrySearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("isos");
        // A query that is only whitespace returns all 12 built-in countries; this row's list of
        // ISO codes is not used.
        QTest::newRow("empty matches all") << "  " << QStringList{};
        QTest::newRow("iso") << "de" << QStringList{"DE"};
        // A dial prefix with or without a plus matches by leading digits, and results keep the
        // list's order.
        QTest::newRow("dial with plus") << "+37" << QStringList{"LT", "LV", "EE"};
        QTest::newRow("dial prefix") << "35" << QStringList{"IE", "FI"};
        QTest::newRow("nothing") << "xyz" << QStringList{};
    }
    void countrySearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, isos);
        QStringList got;
        for (const PhoneCountry &c : PhoneNumberController::search(PhoneNumberController::builtInCountries(), query))
            got.append(c.iso);
        if (query.trimmed().isEmpty())
            QCOMPARE(got.size(), 12);
        else
            QCOMPARE(got, isos);
    }

    void countrySearchByName()
    {
        QList<PhoneCountry> list{PhoneCountry{QStringLiteral("LT"), QStringLiteral("370"), QStringLiteral("Lithuania"), {}, {}},
                                 PhoneCountry{QStringLiteral("LV"), QStringLiteral("371"), QStringLiteral("Latvia"), {}, {}}};
        // Names match without regard to case.
        QCOMPARE(PhoneNumberController::search(list, QStringLiteral("LITH")).size(), 1);
        QCOMPARE(PhoneNumberController::search(list, QStringLiteral("lat")).front().iso, QStringLiteral("LV"));
    }

    void flagAndNationalLength()
    {
        // The first built-in country is LT.
        const PhoneCountry lt = PhoneNumberController::builtInCountries().front();
        const char32_t expected[] = {0x1F1F1, 0x1F1F9};
        QCOMPARE(lt.flag(), QString::fromUcs4(expected, 2));
        // LT's length of 8 equals the digits in its mask; a country built here with an empty mask
        // reports 0.
        QCOMPARE(lt.nationalLength(), 8);
        // A three-letter ISO code gives no flag.
        QCOMPARE(country("XKX", "383").flag(), QString());
        QCOMPARE(country("DE", "49").nationalLength(), 0);
    }

    void keypadInput()
    {
        PhoneNumberController c;
        for (const char *k : {"6", "1", "2", "3"})
            c.typeKey(QString::fromLatin1(k));
        // typeKey masks input as typing does.
        QCOMPARE(c.text(), QStringLiteral("612 3"));
        c.backspace();
        // Backspace removes the last digit together with the separator that would now trail.
        QCOMPARE(c.text(), QStringLiteral("612"));
        c.clear();
        QCOMPARE(c.text(), QString());
        QCOMPARE(c.e164(), QString());
    }
};

MIREVO_TEST(TestPhoneUtils)
#include "tst_phone_utils.moc"
