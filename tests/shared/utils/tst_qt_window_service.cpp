#include "async_test.h"
#include "test_registry.h"
#include "temp_env.h"

#include "core/services/preferences.h"
#include "core/utils/desktop_utils.h"
#include "shared/utils/qt_window_service.h"

#include <QCoroTask>
#include <QTest>
#include <QWidget>

using namespace mirevo;
using namespace mirevo::test;

class TestQtWindowService : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { DesktopUtils::setWindowService(nullptr); }

    void startUpAndFullScreenOnARealWindow()
    {
        TempEnv env;
        QWidget window;
        DesktopUtils::setWindowService(std::make_shared<QtWindowService>(&window));
        mirevo::test::awaitTask(DesktopUtils::initializeDesktop());
        QCOMPARE(window.windowTitle(), QString("Mirevo Staff valdymo pultas"));
        QCOMPARE(window.minimumSize(), QSize(1024, 768));
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QVERIFY(!(window.windowState() & Qt::WindowFullScreen));

        mirevo::test::awaitTask(DesktopUtils::setFullScreen(true));
        QVERIFY(window.windowState() & Qt::WindowFullScreen);
        mirevo::test::awaitTask(DesktopUtils::setFullScreen(false));
        QVERIFY(!(window.windowState() & Qt::WindowFullScreen));
        QVERIFY(window.windowState() & Qt::WindowMaximized);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        mirevo::test::awaitTask(DesktopUtils::exitApplication());
        QVERIFY(!window.isVisible());
    }

    void goneWindowFailsEveryStep()
    {
        auto *window = new QWidget;
        QtWindowService service(window);
        QVERIFY(service.ensureInitialized());
        delete window;
        QVERIFY(!service.ensureInitialized());
        QVERIFY(!service.setTitle("x"));
        QVERIFY(!service.maximize());
        QVERIFY(!service.close());

        // A child widget is not a window to manage.
        QWidget parent;
        QtWindowService child(new QWidget(&parent));
        QVERIFY(!child.ensureInitialized());
    }
};

MIREVO_TEST(TestQtWindowService)
#include "tst_qt_window_service.moc"
