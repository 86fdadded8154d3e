/*
 * Checks I18nService language switching. One changeLanguage call moves the Localization language,
 * ApiService::currentLocale, the stored userLanguage entry and the "locale" preference, and a
 * store whose writes fail does not stop the switch. It also checks that initialize only reads, and
 * what the language list and name helpers return. Tests that change currentLocale set it back to
 * "lt" before they finish.
 */
#include "async_test.h"
#include "test_registry.h"
#include "api_fixture.h"

#include "core/services/app_storage.h"
#include "core/services/i18n_service.h"
#include "core/services/preferences.h"
#include "core/utils/localization.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {
// A store whose writes fail, as a locked or damaged secure store would.
class ReadOnlyStore : public SecureStoreBackend
{
public:
    // A read finds nothing and a remove succeeds; only a write fails.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override
    {
        // The co_return below makes this a coroutine, so the exception reaches the caller through
        // the awaited task rather than being thrown at the call itself.
        throw StorageError("store is read-only");
        co_return;
    }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// Awaits AppStorage's read of the given key and returns the raw stored value.
std::optional<QString> stored(const char *key) { return mirevo::test::awaitTask(AppStorage::read(QString::fromLatin1(key))); }
} // namespace

class TestI18nService : public QObject
{
    Q_OBJECT
private slots:
    // One switch moves the interface, the backend paths and both saved copies.
    void switchingLanguageMovesEverything_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("toolkitCopy"); // a text field's "Copy" in its context menu
        QTest::newRow("en") << "en" << "en" << "&Copy";
        // An unsupported code falls back to "lt".
        QTest::newRow("unsupported becomes lt") << "de" << "lt" << "&Kopijuoti";
        QTest::newRow("empty becomes lt") << "" << "lt" << "&Kopijuoti";
    }
    void switchingLanguageMovesEverything()
    {
        QFETCH(QString, code);
        QFETCH(QString, language);
        ApiFixture f;
        Localization::instance().initialize();
        // Rows that end on "lt" first switch to "en", so the switch under test really changes the
        // language and the spy can count exactly one signal.
        if (language == u"lt") // start from the other language so the switch shows
            mirevo::test::awaitTask(I18nService::changeLanguage(QStringLiteral("en")));
        QSignalSpy spy(&Localization::instance(), &Localization::languageChanged);

        mirevo::test::awaitTask(I18nService::changeLanguage(code));

        QCOMPARE(spy.count(), 1);
        QCOMPARE(I18nService::getCurrentLanguageCode(), language);
        QCOMPARE(ApiService::currentLocale, language);
        QCOMPARE(stored(storage_keys::userLanguage), std::optional<QString>(language));
        QCOMPARE(Preferences::getString(QStringLiteral("locale")), std::optional<QString>(language));
        QCOMPARE(t("app.title").isEmpty(), false);
        QVERIFY(t("app.title") != QStringLiteral("app.title"));
        // The toolkit's own texts follow.
        QTEST(QCoreApplication::translate("QLineEdit", "&Copy"), "toolkitCopy");

        // The next backend request carries the new language segment; the header stays "lt".
        mirevo::test::awaitTask(ApiService::get(QStringLiteral("statistics/shop/1")));
        QCOMPARE(f.lastPath(), QStringLiteral("/%1/partner-staff/statistics/shop/1").arg(language));
        // Only the path segment changes with the language; the Accept-Language header stays "lt"
        // for every language.
        QCOMPARE(f.backend.last()->header("Accept-Language"), QByteArray("lt"));

        // A new run reads the saved language back.
        mirevo::test::awaitTask(ApiService::initialize());
        QCOMPARE(ApiService::currentLocale, language);
        ApiService::currentLocale = QStringLiteral("lt");
    }

    void failedStoreWriteIsIgnored()
    {
        TempEnv env;
        Localization::instance().initialize();
        // The store is swapped before the switch, so changeLanguage's own write to it fails.
        AppStorage::setBackend(std::make_shared<ReadOnlyStore>());
        mirevo::test::awaitTask(I18nService::changeLanguage(QStringLiteral("en")));
        QCOMPARE(I18nService::getCurrentLanguageCode(), QStringLiteral("en"));
        QCOMPARE(ApiService::currentLocale, QStringLiteral("en"));
        // The preference copy is still written even though the secure store write failed.
        QCOMPARE(Preferences::getString(QStringLiteral("locale")), std::optional<QString>(QStringLiteral("en")));
        ApiService::currentLocale = QStringLiteral("lt");
        // The start step only reads and never fails, whatever the store does.
        mirevo::test::awaitTask(I18nService::initialize());
    }

    void initializeChangesNothing()
    {
        TempEnv env;
        // Only the secure store holds "en"; no "locale" preference is set.
        mirevo::test::awaitTask(AppStorage::write(QString::fromLatin1(storage_keys::userLanguage), QStringLiteral("en")));
        Localization::instance().initialize();
        const QString before = ApiService::currentLocale;
        mirevo::test::awaitTask(I18nService::initialize());
        // The interface stays "lt" because initialize does not copy the stored value into the
        // interface language.
        QCOMPARE(I18nService::getCurrentLanguageCode(), QStringLiteral("lt")); // the interface follows "locale" only
        QCOMPARE(ApiService::currentLocale, before);
        // Initialize writes nothing: the "locale" preference is still absent afterwards.
        QVERIFY(!Preferences::contains(QStringLiteral("locale")));
    }

    void languageList()
    {
        TempEnv env;
        Localization::instance().initialize();
        auto langs = I18nService::getAvailableLanguages();
        QCOMPARE(langs.size(), 2);
        QCOMPARE(langs[0].toJson().dump(), std::string(R"({"code":"lt","name":"Lietuvių","nativeName":"Lietuvių"})"));
        // The display name follows the interface language ("Anglų" while it is Lithuanian), while
        // nativeName stays fixed.
        QCOMPARE(langs[1].toJson().dump(), std::string(R"({"code":"en","name":"Anglų","nativeName":"English"})"));
        Localization::instance().setLanguage(QStringLiteral("en"));
        langs = I18nService::getAvailableLanguages();
        QCOMPARE(langs[0].name, QStringLiteral("Lithuanian"));
        QCOMPARE(langs[1].name, QStringLiteral("English"));
        // A code outside the list gives its own upper-case form, both as display name and as
        // native name.
        QCOMPARE(I18nService::getLanguageName(QStringLiteral("pl")), QStringLiteral("PL"));
        QCOMPARE(I18nService::_getNativeLanguageName(QStringLiteral("pl")), QStringLiteral("PL"));
        // The check is case-sensitive: "EN" is not accepted and falls back to "lt".
        QCOMPARE(I18nService::_validateAndGetLocale(QStringLiteral("EN")), QStringLiteral("lt"));
        Localization::instance().setLanguage(QStringLiteral("lt"));
        mirevo::test::awaitTask(KioskService::ensureKioskOnLaunch());
    }
};

MIREVO_TEST(TestI18nService)
#include "tst_i18n.moc"
