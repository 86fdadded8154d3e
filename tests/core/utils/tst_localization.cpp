/*
 * Tests the shared Localization instance and LocalizationHelper. It covers filling named
 * arguments, choosing plural forms per language, what a missing key shows, the start language
 * taken from the saved locale, and switching language with its signal and saved preference. It
 * also covers picking a text from backend values. Most tests load a small in-memory document with
 * loadFromJson. cleanup loads an empty Lithuanian document after every test, because the instance
 * is shared and a key left over from one test would otherwise answer in the next.
 */
#include "test_registry.h"
#include "temp_env.h"

#include "core/services/preferences.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestLocalization : public QObject
{
    Q_OBJECT

    static Json sampleDoc(const char *lang)
    {
        // Only "lt" selects the Lithuanian document, which has a "zero" form and three counted
        // forms; any other code gets the English one with only "one" and "other".
        if (QByteArray(lang) == "lt")
            return Json::parse(R"({
              "pos": {"greeting": "Sveiki, {name}! Turite {points} taškų.",
                      "points": {"zero": "Taškų nėra", "one": "{count} taškas", "few": "{count} taškai",
                                 "many": "{count} taško", "other": "{count} taškų"},
                      "stamps": "{count} žym. iš {total}"}
            })");
        return Json::parse(R"({
          "pos": {"greeting": "Hello, {name}! You have {points} points.",
                  "points": {"one": "{count} point", "other": "{count} points"},
                  "stamps": "{count} of {total} stamps"}
        })");
    }

private slots:
    // Runs after each test function, so every test starts from a document in which no key exists.
    void cleanup() { Localization::instance().loadFromJson(QStringLiteral("lt"), Json::object()); }

    void namedArgumentsAreInsertedOnce()
    {
        Localization::instance().loadFromJson(QStringLiteral("lt"), sampleDoc("lt"));
        // Each placeholder is replaced by its value: {name} becomes Rūta and {points} becomes 12.
        QCOMPARE(t("pos.greeting", {{"name", "Rūta"}, {"points", "12"}}), QStringLiteral("Sveiki, Rūta! Turite 12 taškų."));
        // A value that looks like a placeholder (a customer's name, a server text) stays as it is.
        QCOMPARE(t("pos.greeting", {{"name", "{points}"}, {"points", "5"}}), QStringLiteral("Sveiki, {points}! Turite 5 taškų."));
        // An argument not given leaves its placeholder visible rather than an empty gap.
        QCOMPARE(t("pos.greeting", {{"name", "Jonas"}}), QStringLiteral("Sveiki, Jonas! Turite {points} taškų."));
    }

    void pluralForms_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<double>("n");
        QTest::addColumn<QString>("text");
        // Lithuanian has a "zero" entry, so 0 uses it; the English document has none, so its 0 row
        // expects the "other" form.
        QTest::newRow("lt 0 zero form") << "lt" << 0.0 << "Taškų nėra";
        QTest::newRow("lt 1") << "lt" << 1.0 << "1 taškas";
        // 21 ends in 1 but not in 11, so it expects the "one" form, while 12 and 110 expect
        // "other".
        QTest::newRow("lt 21") << "lt" << 21.0 << "21 taškas";
        QTest::newRow("lt 4") << "lt" << 4.0 << "4 taškai";
        QTest::newRow("lt 12") << "lt" << 12.0 << "12 taškų";
        QTest::newRow("lt 110") << "lt" << 110.0 << "110 taškų";
        // A fractional count expects the "many" form, written with a decimal comma in Lithuanian;
        // the English row for 2.5 expects a point.
        QTest::newRow("lt 1.5") << "lt" << 1.5 << "1,5 taško";
        QTest::newRow("en 0 other") << "en" << 0.0 << "0 points";
        QTest::newRow("en 1") << "en" << 1.0 << "1 point";
        QTest::newRow("en 21") << "en" << 21.0 << "21 points";
        QTest::newRow("en 2.5") << "en" << 2.5 << "2.5 points";
    }
    void pluralForms()
    {
        QFETCH(QString, lang);
        QFETCH(double, n);
        QFETCH(QString, text);
        // sampleDoc takes a C string, so the row's language is turned into Latin-1 bytes first.
        Localization::instance().loadFromJson(lang, sampleDoc(lang.toLatin1().constData()));
        QCOMPARE(plural("pos.points", n), text);
    }

    void pluralWithNamedArgumentsAndPlainText()
    {
        Localization::instance().loadFromJson(QStringLiteral("en"), sampleDoc("en"));
        // pos.stamps is a plain text and not plural forms; plural still fills {count} with 3 and
        // {total} from the extra arguments.
        QCOMPARE(plural("pos.stamps", 3, {{"total", "10"}}), QStringLiteral("3 of 10 stamps"));
    }

    // A missing key shows itself (no second language is merged in), so a tester sees it.
    void missingKeysShowTheKey()
    {
        Localization::instance().loadFromJson(QStringLiteral("en"), sampleDoc("en"));
        // has reports the key as absent, and both t and plural then return the key unchanged.
        QVERIFY(!Localization::instance().has(QStringLiteral("pos.nothing")));
        QCOMPARE(t("pos.nothing"), QStringLiteral("pos.nothing"));
        QCOMPARE(plural("pos.nothing", 2), QStringLiteral("pos.nothing"));
        // A plural object and a group of keys are not texts, so t returns the key for them too.
        QCOMPARE(t("pos.points"), QStringLiteral("pos.points")); // plural forms are no plain text
        QCOMPARE(t("pos"), QStringLiteral("pos"));
    }

    void startLanguageFromTheSavedLocale_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("language");
        // Nothing saved, or an unsupported locale such as de, gives lt; en_GB is reduced to its
        // language, en.
        QTest::newRow("nothing saved") << "" << "lt";
        QTest::newRow("en") << "en" << "en";
        QTest::newRow("en_GB") << "en_GB" << "en";
        QTest::newRow("lt") << "lt" << "lt";
        QTest::newRow("de") << "de" << "lt";
    }
    void startLanguageFromTheSavedLocale()
    {
        QFETCH(QString, saved);
        QFETCH(QString, language);
        TempEnv env;
        if (!saved.isEmpty())
            Preferences::setString(QStringLiteral("locale"), saved);
        Localization::instance().initialize();
        // initialize reads the "locale" preference written just above.
        QCOMPARE(Localization::instance().language(), language);
        // The real files are loaded: the window title is the language's own.
        QCOMPARE(t("app.title"), language == u"lt" ? QStringLiteral("Mirevo Staff valdymo pultas") : QStringLiteral("Mirevo Staff control panel"));
    }

    void switchLoadsSavesAndSignals()
    {
        TempEnv env;
        auto &l = Localization::instance();
        l.initialize();
        // The spy is attached after initialize, so only the switches below are counted.
        QSignalSpy spy(&l, &Localization::languageChanged);
        l.setLanguage(QStringLiteral("en"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("en"));
        // The chosen language is written to the "locale" preference.
        QCOMPARE(Preferences::getString(QStringLiteral("locale")), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(t("language.english"), QStringLiteral("English"));
        l.setLanguage(QStringLiteral("en")); // same language: saved, nobody rebuilt
        QCOMPARE(spy.count(), 1);
        l.setLanguage(QStringLiteral("fr")); // not offered: nothing changes
        QCOMPARE(l.language(), QStringLiteral("en"));
        QCOMPARE(Preferences::getString(QStringLiteral("locale")), std::optional<QString>(QStringLiteral("en")));
        l.setLanguage(QStringLiteral("lt"));
        QCOMPARE(spy.count(), 2);
        // After switching, the same key answers from the Lithuanian file.
        QCOMPARE(t("language.english"), QStringLiteral("Anglų"));
    }

    void localizedBackendTexts_data()
    {
        QTest::addColumn<QString>("value"); // JSON of the value; empty = none
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        // Neither a missing value nor a JSON null has text, so the fallback FB is returned.
        QTest::newRow("none") << "" << "lt" << "FB";
        QTest::newRow("null") << "null" << "lt" << "FB";
        QTest::newRow("plain text") << R"("Kava")" << "lt" << "Kava";
        // A string that holds a JSON object is parsed and the object's text is picked. A string
        // holding a list, or text that does not parse, is returned unchanged.
        QTest::newRow("text of an object") << R"("{\"lt\":\"Kava\",\"en\":\"Coffee\"}")" << "en" << "Coffee";
        QTest::newRow("text of a list stays") << R"("[1,2]")" << "lt" << "[1,2]";
        QTest::newRow("broken JSON text") << R"("{\"lt\": ")" << "lt" << "{\"lt\": ";
        // Numbers and booleans are returned as their JSON text.
        QTest::newRow("number") << "12.5" << "lt" << "12.5";
        QTest::newRow("boolean") << "true" << "lt" << "true";
        QTest::newRow("current language") << R"({"lt":"Kava","en":"Coffee"})" << "en" << "Coffee";
        // Order of choice: the requested language, then en or lt as the other one, then any other
        // non-empty entry.
        QTest::newRow("empty lt falls to en") << R"({"lt":"","en":"Coffee"})" << "lt" << "Coffee";
        QTest::newRow("en missing falls to lt") << R"({"lt":"Kava","de":"Kaffee"})" << "en" << "Kava";
        QTest::newRow("only a third language") << R"({"de":"Kaffee"})" << "en" << "Kaffee";
        // Null and empty entries are skipped until a non-empty text is found.
        QTest::newRow("first non-empty in order") << R"({"fr":null,"de":"","pl":"Kawa","ru":"Кофе"})" << "lt" << "Kawa";
        QTest::newRow("empty object") << "{}" << "lt" << "FB";
        QTest::newRow("all empty") << R"({"lt":"","en":null})" << "lt" << "FB";
        // A number entry is turned into text rather than skipped.
        QTest::newRow("number entry as text") << R"({"lt":5})" << "lt" << "5";
    }
    void localizedBackendTexts()
    {
        QFETCH(QString, value);
        QFETCH(QString, language);
        QFETCH(QString, text);
        std::optional<Json> v;
        if (!value.isEmpty())
            v = Json::parse(value.toStdString());
        // This form is given the language explicitly.
        QCOMPARE(LocalizationHelper::getLocalizedText(v, QStringLiteral("FB"), language), text);
        // The short form follows the interface's language.
        Localization::instance().loadFromJson(language, Json::object());
        // This form takes the language last loaded into Localization, so loading an empty document
        // under the row's language is enough to set it.
        QCOMPARE(LocalizationHelper::getLocalizedText(v, QStringLiteral("FB")), text);
    }
};

MIREVO_TEST(TestLocalization)
#include "tst_localization.moc"
