#include "async_test.h"
#include "test_registry.h"
#include "temp_env.h"

#include "core/services/preferences.h"
#include "core/utils/desktop_utils.h"
#include "shared/utils/qt_window_service.h"

#include <QCoroTask>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QScreen>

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
        // The wanted 1024 by 768, within what the screen leaves with the frame the window has
        // (the test screen is smaller).
        const QRect available = window.screen()->availableGeometry();
        const QMargins frameNow = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
        QCOMPARE(window.minimumSize(), QtWindowService::minimumSizeWithin(QSize(1024, 768), available, frameNow));
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QVERIFY(!(window.windowState() & Qt::WindowFullScreen));

        mirevo::test::awaitTask(DesktopUtils::setFullScreen(true));
        QVERIFY(window.windowState() & Qt::WindowFullScreen);
        mirevo::test::awaitTask(DesktopUtils::setFullScreen(false));
        QVERIFY(!(window.windowState() & Qt::WindowFullScreen));
        QVERIFY(window.windowState() & Qt::WindowMaximized);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Shown, with its frame known: the window and its frame lie on the screen.
        const QMargins frame = window.windowHandle()->frameMargins();
        QVERIFY(window.minimumWidth() + frame.left() + frame.right() <= available.width());
        QVERIFY(window.minimumHeight() + frame.top() + frame.bottom() <= available.height());
        QTRY_VERIFY(available.contains(window.frameGeometry()));
        mirevo::test::awaitTask(DesktopUtils::exitApplication());
        QVERIFY(!window.isVisible());
    }

    // A window manager frames the window after it is shown, and moves or resizes it as it
    // does: the minimum is fitted again then, so a maximised window with its title bar stays
    // on a screen no higher than the wanted minimum.
    void theMinimumFitsAFrameThatArrivesAfterTheShow()
    {
        TempEnv env;
        QWidget window;
        QMargins frame; // none yet: the window is not framed
        auto service = std::make_shared<QtWindowService>(&window);
        service->setFrameReader([&frame](const QWidget &) { return frame; });
        DesktopUtils::setWindowService(service);
        mirevo::test::awaitTask(DesktopUtils::initializeDesktop());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        QCOMPARE(window.minimumSize(), QSize(1024, 768).boundedTo(available.size()));

        frame = QMargins(0, 21, 0, 0); // the title bar arrives
        window.move(window.pos() + QPoint(0, 21));
        QTRY_COMPARE(window.minimumSize(), QSize(1024, 768).boundedTo(available.size() - QSize(0, 21)));

        frame = QMargins(4, 25, 4, 4); // a thicker frame, as a resize brings it
        window.resize(window.size() - QSize(1, 1));
        QTRY_COMPARE(window.minimumSize(), QSize(1024, 768).boundedTo(available.size() - QSize(8, 29)));

        frame = QMargins(); // full screen: no frame, the whole screen again
        mirevo::test::awaitTask(DesktopUtils::setFullScreen(true));
        QTRY_COMPARE(window.minimumSize(), QSize(1024, 768).boundedTo(available.size()));
        window.close();
    }

    void minimumSizeWithinTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("minimum");
        const QMargins titleBar(8, 31, 8, 8);
        QTest::newRow("1920x1080, room to spare") << QRect(0, 0, 1920, 1040) << titleBar << QSize(1024, 768);
        QTest::newRow("1366x768 under a task bar") << QRect(0, 0, 1366, 728) << titleBar << QSize(1024, 689);
        QTest::newRow("1024x768 under a task bar") << QRect(0, 0, 1024, 728) << titleBar << QSize(1008, 689);
        QTest::newRow("800x600") << QRect(0, 0, 800, 560) << titleBar << QSize(784, 521);
        QTest::newRow("a second screen to the right") << QRect(1920, 0, 1280, 1024) << QMargins() << QSize(1024, 768);
        QTest::newRow("frameless full screen") << QRect(0, 0, 800, 600) << QMargins() << QSize(800, 600);
    }

    void minimumSizeWithinTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, minimum);
        QCOMPARE(QtWindowService::minimumSizeWithin(QSize(1024, 768), available, frame), minimum);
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
