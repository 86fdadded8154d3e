/*
 * Checks how PosProfile::resolve turns a window width and the device's mode and keypad preferences
 * into a layout profile: a mode plus the keypad, large-button and cart-side flags. resolve_data
 * lists the width and preference cases, and resolve fetches each row and compares the mode and
 * keypad flag. flagsCopiedAndDefaults checks that the boolean preferences pass straight through,
 * and checks the overload that takes only a width.
 */
#include "test_registry.h"

#include "features/pos/sale/pos_profile.h"

#include <QTest>

#include <limits>

using namespace mirevo;

// Registers PosMode with Qt's metatype system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(PosMode)

class TestPosProfile : public QObject
{
    Q_OBJECT
private slots:
    void resolve_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("keypad");
        QTest::addColumn<PosMode>("expectedMode");
        QTest::addColumn<bool>("showKeypad");
        // The auto threshold sits at 600: 600.0 gives desk and 599.9 gives phone. A NaN width
        // lands on desk. Forced modes ignore the width. Mode and keypad strings are matched case
        // by case, so "Desk" acts as auto (phone at 320) and only "hide" hides the keypad ("HIDE"
        // shows it).
        QTest::newRow("auto 600 desk") << 600.0 << "auto" << "auto" << PosMode::desk << true;
        QTest::newRow("auto 599.9 phone") << 599.9 << "auto" << "auto" << PosMode::phone << true;
        QTest::newRow("auto 0 phone") << 0.0 << "auto" << "auto" << PosMode::phone << true;
        QTest::newRow("auto NaN desk") << std::numeric_limits<double>::quiet_NaN() << "auto" << "auto" << PosMode::desk << true;
        QTest::newRow("phone on wide") << 1920.0 << "phone" << "auto" << PosMode::phone << true;
        QTest::newRow("touch") << 1280.0 << "touch" << "show" << PosMode::touch << true;
        QTest::newRow("desk on narrow") << 320.0 << "desk" << "auto" << PosMode::desk << true;
        QTest::newRow("unknown mode = auto") << 320.0 << "Desk" << "auto" << PosMode::phone << true;
        QTest::newRow("keypad hide") << 1280.0 << "auto" << "hide" << PosMode::desk << false;
        QTest::newRow("keypad unknown shows") << 1280.0 << "auto" << "HIDE" << PosMode::desk << true;
    }
    void resolve()
    {
        QFETCH(double, width);
        QFETCH(QString, mode);
        QFETCH(QString, keypad);
        QFETCH(PosMode, expectedMode);
        QFETCH(bool, showKeypad);
        // Only keypad and mode are set; the other preference fields keep their defaults, which is
        // why both flags are expected false below.
        const PosProfile p = PosProfile::resolve(width, {.keypad = keypad, .mode = mode});
        QCOMPARE(p.mode, expectedMode);
        QCOMPARE(p.showKeypad, showKeypad);
        QVERIFY(!p.largeButtons && !p.cartOnLeft);
    }

    void flagsCopiedAndDefaults()
    {
        const PosProfile p = PosProfile::resolve(800, {.cartOnLeft = true, .largeButtons = true});
        QVERIFY(p.cartOnLeft && p.largeButtons && p.showKeypad);
        QCOMPARE(p.mode, PosMode::desk);
        // The width alone, as the adaptive sheet calls it.
        QCOMPARE(PosProfile::resolve(599).mode, PosMode::phone);
        // The width-only overload at exactly 600 must equal a desk profile whose only true flag is
        // the last one, which needs PosProfile to compare by value.
        QCOMPARE(PosProfile::resolve(600), (PosProfile{PosMode::desk, false, false, true}));
    }
};

// Registers the class with the suite's test registry; the moc include is needed because a Q_OBJECT
// class is defined in this .cpp.
MIREVO_TEST(TestPosProfile)
#include "tst_pos_profile.moc"
