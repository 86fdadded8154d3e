/*
 * Checks the responsive breakpoints by passing sizes to the ResponsiveUtils helpers and comparing
 * each answer with one table row. Each row of breakpoints_data gives, for one size, the expected
 * device class, orientation, tablet and large-screen flags, grid columns, card aspect, inset and
 * content width limit. breakpoints checks both the single helpers and the bundled ResponsiveInfo
 * against that same row, so the two routes must agree. The remaining tests check the order and
 * text of DeviceSize values, and that the size of a widget's window, not the widget's own size,
 * drives the answers.
 */
#include "test_registry.h"

#include "core/theme/responsive_utils.h"

#include <QTest>
#include <QWidget>

using namespace mirevo;

// Registering DeviceSize lets it be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(DeviceSize)

class TestResponsive : public QObject
{
    Q_OBJECT
private slots:
    void breakpoints_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<DeviceSize>("deviceSize");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<bool>("large");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<int>("inset");
        QTest::addColumn<double>("maxWidth");
        // Rows below the tablet class expect this value as their content width limit.
        const double inf = ResponsiveUtils::unlimited;
        // 479 and 480 sit on either side of the mobile breakpoint. The smaller size gets a taller
        // card aspect and a smaller inset.
        QTest::newRow("479 small") << QSizeF(479, 800) << DeviceSize::small << true << false << false << 1 << 3.5 << 12 << inf;
        QTest::newRow("480 mobile portrait") << QSizeF(480, 800) << DeviceSize::mobile << true << false << false << 1 << 3.0 << 16 << inf;
        QTest::newRow("700x500 mobile landscape") << QSizeF(700, 500) << DeviceSize::mobile << false << false << false << 2 << 3.0 << 16 << inf;
        // The tablet flag does not follow the device class. This mobile-width size already counts
        // as a tablet, while 1280x400 below does not.
        QTest::newRow("767.9 mobile") << QSizeF(767.9, 1000) << DeviceSize::mobile << true << true << false << 1 << 3.0 << 16 << inf;
        QTest::newRow("768 tablet portrait") << QSizeF(768, 1024) << DeviceSize::tablet << true << true << false << 2 << 2.5 << 20 << 800.0;
        // 768 is not large but 769 is, so the large-screen check is strictly above 768 even though
        // both are tablets.
        QTest::newRow("769 large screen") << QSizeF(769, 1024) << DeviceSize::tablet << true << true << true << 2 << 2.5 << 20 << 800.0;
        // Landscape 900x600 gets three columns where the portrait tablet rows get two, so the
        // column count depends on orientation as well as class.
        QTest::newRow("900x600 tablet landscape") << QSizeF(900, 600) << DeviceSize::tablet << false << true << true << 3 << 2.5 << 20 << 800.0;
        QTest::newRow("1024 desktop") << QSizeF(1024, 768) << DeviceSize::desktop << false << true << true << 3 << 2.5 << 24 << 1200.0;
        QTest::newRow("1280x720") << QSizeF(1280, 720) << DeviceSize::desktop << false << true << true << 3 << 2.5 << 24 << 1200.0;
        // Wide and low: desktop by width although not a tablet.
        QTest::newRow("1280x400 low") << QSizeF(1280, 400) << DeviceSize::desktop << false << false << true << 3 << 2.5 << 24 << 1200.0;
        QTest::newRow("1439 desktop") << QSizeF(1439, 900) << DeviceSize::desktop << false << true << true << 3 << 2.5 << 24 << 1200.0;
        // 1439 is still desktop and 1440 is the first largeDesktop width, with four columns and
        // the widest inset.
        QTest::newRow("1440 large desktop") << QSizeF(1440, 900) << DeviceSize::largeDesktop << false << true << true << 4 << 2.5 << 32 << 1400.0;
        // Width equal to height counts as portrait.
        QTest::newRow("square") << QSizeF(800, 800) << DeviceSize::tablet << true << true << true << 2 << 2.5 << 20 << 800.0;
    }
    void breakpoints()
    {
        QFETCH(QSizeF, size);
        QFETCH(DeviceSize, deviceSize);
        QFETCH(bool, portrait);
        QFETCH(bool, tablet);
        QFETCH(bool, large);
        QFETCH(int, columns);
        QFETCH(double, aspect);
        QFETCH(int, inset);
        QFETCH(double, maxWidth);
        QCOMPARE(ResponsiveUtils::getDeviceSize(size), deviceSize);
        QCOMPARE(ResponsiveUtils::isPortrait(size), portrait);
        QCOMPARE(ResponsiveUtils::isLandscape(size), !portrait);
        QCOMPARE(ResponsiveUtils::isTablet(size), tablet);
        QCOMPARE(ResponsiveUtils::isLargeScreen(size), large);
        // A compact layout is expected only for portrait sizes that are not tablets, such as
        // 479x800. The landscape 700x500 is not compact.
        QCOMPARE(ResponsiveUtils::shouldUseCompactLayout(size), !tablet && portrait);
        QCOMPARE(ResponsiveUtils::getFontScale(size), tablet ? 1.1 : 1.0);
        QCOMPARE(ResponsiveUtils::getCardAspectRatio(size), aspect);

        const ResponsiveInfo info = ResponsiveUtils::getResponsiveInfo(size);
        QCOMPARE(info.isPortrait, portrait);
        QCOMPARE(info.deviceSize, deviceSize);
        QCOMPARE(info.gridColumns, columns);
        // The inset is used on all four sides of the padding and again as the spacing.
        QCOMPARE(info.padding, QMargins(inset, inset, inset, inset));
        QCOMPARE(info.spacing, double(inset));
        QCOMPARE(info.maxContentWidth, maxWidth);
    }

    // The enum values compare in size order, so callers can test a class with < or >. toText gives
    // the enum name with its type prefixed.
    void orderAndText()
    {
        QVERIFY(DeviceSize::small < DeviceSize::mobile && DeviceSize::mobile < DeviceSize::tablet);
        QVERIFY(DeviceSize::tablet < DeviceSize::desktop && DeviceSize::desktop < DeviceSize::largeDesktop);
        QCOMPARE(toText(DeviceSize::largeDesktop), QString("DeviceSize.largeDesktop"));
        QCOMPARE(toText(DeviceSize::small), QString("DeviceSize.small"));
    }

    void readsTheWindowOfAWidget()
    {
        QWidget window;
        window.resize(700, 500);
        auto *child = new QWidget(&window);
        child->resize(10, 10);
        // The child is 10x10, yet the readers return 700 and 500, so they measure the widget's
        // top-level window.
        QCOMPARE(ResponsiveUtils::getScreenWidth(child), 700.0);
        QCOMPARE(ResponsiveUtils::getScreenHeight(child), 500.0);
        QCOMPARE(ResponsiveUtils::getDeviceSize(child), DeviceSize::mobile);
        window.resize(1500, 900); // a resize shows on the next call
        // At 1500 wide the window has passed the 1440 breakpoint.
        QCOMPARE(ResponsiveUtils::getResponsiveInfo(child).deviceSize, DeviceSize::largeDesktop);
        // A null widget yields a width of 0 instead of failing.
        QCOMPARE(ResponsiveUtils::getScreenWidth(nullptr), 0.0);
    }
};

MIREVO_TEST(TestResponsive)
#include "tst_responsive.moc"
