/*
 * Tests ThemeProvider in three ways: how initialize turns the stored "theme_mode" preference into
 * a mode, how setThemeMode notifies and persists, and how isDark combines the mode with the system
 * preference. A provider starts in system mode and uninitialised. initialize loads once and emits
 * changed exactly once. setThemeMode emits and writes only when the mode really changes. The
 * override for the system's dark preference is static, so it is shared by every provider, and the
 * last test sets it back to nullopt.
 */
#include "async_test.h"
#include "test_registry.h"
#include "temp_env.h"

#include "core/providers/theme_provider.h"
#include "core/services/preferences.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestThemeProvider : public QObject
{
    Q_OBJECT
private slots:
    // Only the exact lowercase names map to their modes. Anything else, including a capitalised
    // name, an empty string or nothing stored at all, falls back to system.
    void modeFromStoredValue_data()
    {
        // The sentinel has to differ from "", because the "empty" row stores an empty string,
        // which is a different case from storing nothing.
        QTest::addColumn<QString>("stored"); // "<none>" = nothing stored
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << "light" << ThemeMode::light;
        QTest::newRow("dark") << "dark" << ThemeMode::dark;
        QTest::newRow("system") << "system" << ThemeMode::system;
        QTest::newRow("nothing") << "<none>" << ThemeMode::system;
        QTest::newRow("other case") << "Dark" << ThemeMode::system;
        QTest::newRow("junk") << "sepia" << ThemeMode::system;
        QTest::newRow("empty") << "" << ThemeMode::system;
    }
    void modeFromStoredValue()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, mode);
        TempEnv env;
        // With the sentinel the key is never written, so initialize reads an absent value.
        if (stored != "<none>")
            Preferences::setString("theme_mode", stored);
        ThemeProvider p;
        QCOMPARE(p.themeMode(), ThemeMode::system);
        QVERIFY(!p.isInitialized());
        // The spy is created after construction and before initialize, so it counts only what
        // initialize emits.
        QSignalSpy spy(&p, &ThemeProvider::changed);
        mirevo::test::awaitTask(p.initialize());
        QCOMPARE(p.themeMode(), mode);
        QVERIFY(p.isInitialized());
        QCOMPARE(spy.count(), 1); // also when the mode stayed system
        // Loading happens once.
        mirevo::test::awaitTask(p.initialize());
        // A second initialize emits nothing, which shows the initialised flag guards the load.
        QCOMPARE(spy.count(), 1);
        // Reading never rewrites the stored value.
        QCOMPARE(Preferences::getString("theme_mode"), stored == "<none>" ? std::optional<QString>() : std::optional<QString>(stored));
    }

    // Trace: dark gives signal 1 and a write, dark again after removing the key gives no signal
    // and the key stays absent, system gives signal 2, light gives signal 3, and then a fresh
    // provider reads light back.
    void oneNotifyAndOneWritePerRealChange()
    {
        TempEnv env;
        ThemeProvider p;
        mirevo::test::awaitTask(p.initialize());
        // The spy is attached after initialize, so its count starts at zero for the setter calls
        // alone.
        QSignalSpy spy(&p, &ThemeProvider::changed);

        ThemeMode seen = ThemeMode::system;
        // The handler reads themeMode while changed is being delivered, which shows the mode is
        // updated before the signal fires.
        connect(&p, &ThemeProvider::changed, this, [&] { seen = p.themeMode(); });
        mirevo::test::awaitTask(p.setThemeMode(ThemeMode::dark));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(seen, ThemeMode::dark); // listeners see the new mode when notified
        QCOMPARE(Preferences::getString("theme_mode"), std::optional<QString>("dark"));

        // Same mode again: no notification and no write (a removed key stays removed).
        Preferences::remove("theme_mode");
        mirevo::test::awaitTask(p.setThemeMode(ThemeMode::dark));
        QCOMPARE(spy.count(), 1);
        // Had the repeated call written anything, the removed key would exist again; its absence
        // shows nothing was written.
        QVERIFY(!Preferences::contains("theme_mode"));

        mirevo::test::awaitTask(p.setThemeMode(ThemeMode::system));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(Preferences::getString("theme_mode"), std::optional<QString>("system"));
        mirevo::test::awaitTask(p.setThemeMode(ThemeMode::light));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(Preferences::getString("theme_mode"), std::optional<QString>("light"));

        // A new run reads back what was stored.
        ThemeProvider next;
        mirevo::test::awaitTask(next.initialize());
        QCOMPARE(next.themeMode(), ThemeMode::light);
    }

    // In system mode isDark follows the override. In an explicit mode it ignores it: dark stays
    // dark with the override false, and light stays light with it true.
    void darkFollowsModeThenSystem()
    {
        TempEnv env;
        ThemeProvider p;
        mirevo::test::awaitTask(p.initialize());
        ThemeProvider::setSystemPrefersDarkForTesting(true);
        QVERIFY(p.isDark());
        ThemeProvider::setSystemPrefersDarkForTesting(false);
        QVERIFY(!p.isDark());
        mirevo::test::awaitTask(p.setThemeMode(ThemeMode::dark));
        QVERIFY(p.isDark());
        ThemeProvider::setSystemPrefersDarkForTesting(true);
        mirevo::test::awaitTask(p.setThemeMode(ThemeMode::light));
        QVERIFY(!p.isDark());
        // The override is static, so it must be cleared for later tests to see the real system
        // preference.
        ThemeProvider::setSystemPrefersDarkForTesting(std::nullopt);
    }
};

MIREVO_TEST(TestThemeProvider)
#include "tst_theme_provider.moc"
