/*
 * Tests DesktopUtils against a FakeWindowService that records each call in order, can fail on a
 * named step, and exposes the resulting window state. init installs a fresh fake for every test,
 * and cleanup removes it along with the quit handler, so no test sees another test's service.
 * Tests that touch preferences open a TempEnv. The cases cover: start-up window set-up driven by
 * the stored full-screen preference, set-up stopping at the first failing step, switching full
 * screen and saving the choice, exit falling back to a quit handler, and the manual URL by
 * language.
 */
#include "async_test.h"
#include "test_registry.h"
#include "fake_window_service.h"
#include "temp_env.h"

#include "core/constants/app_constants.h"
#include "core/constants/build_config.h"
#include "core/services/preferences.h"
#include "core/utils/desktop_utils.h"

#include <QCoroTask>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestDesktopUtils : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeWindowService> window;

private slots:
    void init()
    {
        // A new fake per test starts with empty calls and no failing step.
        window = std::make_shared<FakeWindowService>();
        DesktopUtils::setWindowService(window);
    }
    void cleanup()
    {
        DesktopUtils::setWindowService(nullptr);
        // Clears a handler set by exitApplication, whose lambda refers to a local variable that no
        // longer exists after that test.
        DesktopUtils::setQuitHandler({});
    }

    void startUpWindow_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" = nothing stored
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("full screen") << "true" << true;
        QTest::newRow("off") << "false" << false;
        QTest::newRow("missing") << "<none>" << false;
        QTest::newRow("not a boolean") << "yes" << false;
    }
    void startUpWindow()
    {
        QFETCH(QString, stored);
        QFETCH(bool, fullScreen);
        TempEnv env;
        if (stored != "<none>")
            Preferences::setString("desktop_fullscreen", stored);
        mirevo::test::awaitTask(DesktopUtils::initializeDesktop());
        QCOMPARE(window->title, QString("Mirevo Staff valdymo pultas"));
        QCOMPARE(window->minimumSize, QSize(1024, 768));
        QCOMPARE(window->size, QSize(1280, 800));
        QVERIFY(window->centered);
        // Only the stored string "true" gives full screen. "yes" and a missing value both read as
        // false.
        QCOMPARE(window->fullScreen, fullScreen);
        QCOMPARE(window->maximized, !fullScreen);
        // Only the first five calls are fixed. What follows depends on the full-screen choice.
        QCOMPARE(window->calls.mid(0, 5), QStringList({"ensureInitialized", "setTitle", "setMinimumSize", "setSize", "center"}));
    }

    void firstFailingStepEndsSetUp()
    {
        TempEnv env;
        window->failOn = "setMinimumSize";
        mirevo::test::awaitTask(DesktopUtils::initializeDesktop()); // completes normally
        QCOMPARE(window->title, QString("Mirevo Staff valdymo pultas"));
        // Set-up stops at the failing step. setSize, center and maximize never run, but the title
        // set earlier stays.
        QCOMPARE(window->calls, QStringList({"ensureInitialized", "setTitle", "setMinimumSize"}));
        QVERIFY(!window->maximized);

        // No window at all: nothing happens, nothing throws.
        DesktopUtils::setWindowService(nullptr);
        mirevo::test::awaitTask(DesktopUtils::initializeDesktop());
    }

    void setFullScreen()
    {
        TempEnv env;
        mirevo::test::awaitTask(DesktopUtils::initializeDesktop());
        QVERIFY(window->maximized && !window->fullScreen);

        mirevo::test::awaitTask(DesktopUtils::setFullScreen(true));
        QVERIFY(window->fullScreen);
        QCOMPARE(Preferences::getBool("desktop_fullscreen", false), true);

        window->calls.clear();
        mirevo::test::awaitTask(DesktopUtils::setFullScreen(false));
        // Leaving full screen maximizes straight afterwards.
        QCOMPARE(window->calls, QStringList({"setFullScreen(false)", "maximize"}));
        QVERIFY(!window->fullScreen);
        QVERIFY(window->maximized); // maximised, not the last restored size
        QCOMPARE(Preferences::getBool("desktop_fullscreen", true), false);
    }

    void fullScreenPreferenceKeptWhenWindowFails()
    {
        TempEnv env;
        window->failOn = "setFullScreen";
        mirevo::test::awaitTask(DesktopUtils::setFullScreen(true));
        // The window stays as it was, but the preference is still saved.
        QVERIFY(!window->fullScreen);
        QCOMPARE(Preferences::getBool("desktop_fullscreen", false), true); // the next start applies it
    }

    void exitApplication()
    {
        int quits = 0;
        DesktopUtils::setQuitHandler([&] { ++quits; });
        mirevo::test::awaitTask(DesktopUtils::exitApplication());
        QVERIFY(window->closed);
        // A window that closes means the quit handler is never called.
        QCOMPARE(quits, 0);

        // The window refuses: the application is asked to quit instead.
        window->closed = false;
        window->failOn = "close";
        mirevo::test::awaitTask(DesktopUtils::exitApplication());
        QCOMPARE(quits, 1);
    }

    void manualUrl_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("page");
        // Only the exact lower-case "en" gets the English page. Upper case, empty and other
        // languages all fall back to "/till".
        QTest::newRow("en") << "en" << "/en/till";
        QTest::newRow("lt") << "lt" << "/till";
        QTest::newRow("other") << "de" << "/till";
        QTest::newRow("empty") << "" << "/till";
        QTest::newRow("EN upper") << "EN" << "/till";
    }
    void manualUrl()
    {
        QFETCH(QString, language);
        QFETCH(QString, page);
        QString host = config::docsHost();
        // Trailing slashes are stripped, so joining the host and the page leaves exactly one slash
        // between them.
        while (host.endsWith('/'))
            host.chop(1);
        QCOMPARE(AppConstants::manualUrl(language), host + page);
    }
};

MIREVO_TEST(TestDesktopUtils)
#include "tst_desktop_utils.moc"
