/*
 * Drives HardwareKeys with synthetic key events and checks two things: which characters and
 * actions reach its callbacks, and which keys travel on to the enclosing widget. Rig gives each
 * element callbacks that append to one shared log. It passes an Enclosing widget that records
 * passed-on keys, and pairs the element with a FakeClock. Tests move that clock by hand and call
 * elapse in place of the delivery timer, so the scanner guard's timing is checked without real
 * waits. Stamped events carry their own window-system times, which can differ from the clock time
 * at which they are handled.
 */
#include "test_registry.h"

#include "fake_clock.h"
#include "shared/widgets/hardware_keys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace mirevo;

namespace {

// Stands for the till's own key handler around the keypad.
class Enclosing : public QWidget
{
public:
    // Names of the keys that reached this widget as QKeySequence text, so Qt::Key_Return is
    // recorded as "Return".
    QStringList seen;

protected:
    void keyPressEvent(QKeyEvent *e) override { seen << QKeySequence(e->key()).toString(); }
};

struct Rig
{
    // Declared first, so the clock exists before outer and before the element built in the
    // constructor body, and is destroyed after both.
    test::FakeClock clock;
    // Passed as the element's last constructor argument; seen records each key that reaches it,
    // which the tests read as keys the element did not take.
    Enclosing outer;
    // Every callback appends here, so one list shows the order of characters and actions; actions
    // appear as <bs>, <clear> and <enter>.
    QStringList log;
    HardwareKeys *keys = nullptr;

    // guard sets scannerGuard; withBackspace false leaves onBackspace unset, which
    // repeatsAndUntakenKeys relies on to see Backspace passed on.
    explicit Rig(bool guard, bool withBackspace = true)
    {
        HardwareKeys::Config c;
        c.onCharacter = [this](const QString &s) { log << s; };
        if (withBackspace)
            c.onBackspace = [this] { log << QStringLiteral("<bs>"); };
        c.onClear = [this] { log << QStringLiteral("<clear>"); };
        c.onEnter = [this] { log << QStringLiteral("<enter>"); };
        c.scannerGuard = guard;
        keys = new HardwareKeys(new QWidget, c, &outer);
    }
    // Sends a key through the application, so an ignored key travels to the enclosing widget.
    void key(Qt::Key k, const QString &text = {}, bool repeat = false)
    {
        QKeyEvent ev(QEvent::KeyPress, k, Qt::NoModifier, text, repeat);
        // sendEvent returns only after the event is handled, so the log can be checked on the very
        // next line.
        QApplication::sendEvent(keys, &ev);
    }
    // Maps '0'..'9' to Qt::Key_0..Key_9 with the digit as text: '7' gives Key_0 + 7 = Key_7.
    void digit(char d) { key(Qt::Key(Qt::Key_0 + (d - '0')), QString(QLatin1Char(d))); }
    // A key stamped by the window system at `stamp` ms, handled whenever the test sends it.
    void stamped(QChar c, quint64 stamp)
    {
        // Digits map as in digit; any other character uses its upper-case code, which for letters
        // is the Qt::Key value: 'm' becomes 'M', that is Qt::Key_M.
        const Qt::Key k = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue()) : Qt::Key(c.toUpper().unicode());
        QKeyEvent ev(QEvent::KeyPress, k, Qt::NoModifier, QString(c));
        // Only the event's own time is set; the FakeClock is not moved, so every stamped key of a
        // row is handled at one clock time.
        ev.setTimestamp(stamp);
        QApplication::sendEvent(keys, &ev);
    }
    // What the delivery timer would do once the fake clock has moved on.
    void elapse(int ms)
    {
        clock.advanceMs(ms);
        // Delivery happens only when the timer is running and this single step reaches kGuardMs;
        // two short steps that add up to it deliver nothing.
        if (keys->deliveryTimer().isActive() && ms >= HardwareKeys::kGuardMs)
            keys->deliverPending();
    }
};

} // namespace

class TestHardwareKeys : public QObject
{
    Q_OBJECT
private slots:
    void guardSeparatesTypingFromScans_data()
    {
        // The rows put the boundary between 59 and 60 ms: from 60 the first digit goes out before
        // the second arrives; below it both are dropped as a scan.
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QStringList>("delivered");
        QTest::newRow("typed 100 ms apart") << 100 << QStringList{"1", "2"};
        QTest::newRow("exactly 60 ms is typing") << 60 << QStringList{"1", "2"};
        QTest::newRow("59 ms is a scan") << 59 << QStringList{};
        QTest::newRow("30 ms is a scan") << 30 << QStringList{};
    }
    void guardSeparatesTypingFromScans()
    {
        QFETCH(int, gapMs);
        QFETCH(QStringList, delivered);
        Rig rig(true);
        rig.digit('1');
        QVERIFY(rig.log.isEmpty()); // held back
        // Moves time and, when gapMs reaches kGuardMs, releases the held 1 before the 2 is
        // pressed.
        rig.elapse(gapMs);
        rig.digit('2');
        // This step must itself reach kGuardMs to release the 2, so the typing rows hold only
        // while kGuardMs is at most 60.
        rig.elapse(60);
        QCOMPARE(rig.log, delivered);
    }

    // Keys that waited in the queue together (the app was busy) are handled at one instant;
    // their own stamps, not the handling time, tell typing from a scan.
    void stampsKeepTheRhythmTheKeysWereTypedIn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<bool>("enterPassedOn");
        QTest::newRow("typed 150 ms apart") << "1250" << 150 << QStringList{"1", "2", "5", "0", "<enter>"} << false;
        QTest::newRow("typed exactly 60 ms apart") << "12" << 60 << QStringList{"1", "2", "<enter>"} << false;
        QTest::newRow("a scanner 8 ms apart") << "100200300" << 8 << QStringList{} << true;
        // Letters the keypad does not take still belong to the burst: no digit of the code lands.
        QTest::newRow("a code with letters") << "MRV-1" << 8 << QStringList{} << true;
    }
    void stampsKeepTheRhythmTheKeysWereTypedIn()
    {
        QFETCH(QString, text);
        QFETCH(int, gapMs);
        QFETCH(QStringList, delivered);
        QFETCH(bool, enterPassedOn);
        Rig rig(true);
        // Each key is stamped gapMs after the previous one and Enter one gap after the last: "12"
        // at 60 gives 50000 and 50060, and Enter at 50120.
        quint64 stamp = 50000;
        for (const QChar c : text) {
            rig.stamped(c, stamp);
            stamp += quint64(gapMs);
        }
        // Enter is stamped like the keys; after typing it is expected as <enter>, after a burst it
        // is not taken and reaches outer as Return.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        enter.setTimestamp(stamp);
        QApplication::sendEvent(rig.keys, &enter);
        QCOMPARE(rig.log, delivered);
        // Scan rows expect outer to have seen Return; typing rows expect the element to have
        // consumed it.
        QCOMPARE(rig.outer.seen.contains(QStringLiteral("Return")), enterPassedOn);
    }

    void scanEnterGoesToEnclosingHandlerOnce()
    {
        Rig rig(true);
        // Four digits 5 ms apart form a burst, and the 20 ms that follow keep the pause short
        // before Backspace.
        for (char d : {'4', '7', '1', '1'}) {
            rig.digit(d);
            rig.clock.advanceMs(5);
        }
        rig.clock.advanceMs(20);
        // Backspace and Delete in between do not end the burst.
        rig.key(Qt::Key_Backspace);
        rig.key(Qt::Key_Delete);
        // 500 ms with the timer running lets any pending delivery happen; the log below shows the
        // burst's digits were not part of it.
        rig.elapse(500);
        rig.key(Qt::Key_Return, QStringLiteral("\r"));
        // Only the actions are logged: the burst's digits are dropped, while Backspace and Delete
        // still act.
        QCOMPARE(rig.log, (QStringList{"<bs>", "<clear>"}));
        // Exactly one key, the Return that ends the burst, went through to outer.
        QCOMPARE(rig.outer.seen.size(), 1);
        // The next Enter is the user's own confirmation.
        rig.key(Qt::Key_Enter, QStringLiteral("\r"));
        QCOMPARE(rig.log, (QStringList{"<bs>", "<clear>", "<enter>"}));
        QCOMPARE(rig.outer.seen.size(), 1);
    }

    void actionKeysFlushThePendingDigitFirst_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("action");
        QTest::newRow("enter") << int(Qt::Key_Return) << "<enter>";
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << "<bs>";
        QTest::newRow("delete clears") << int(Qt::Key_Delete) << "<clear>";
    }
    void actionKeysFlushThePendingDigitFirst()
    {
        QFETCH(int, key);
        QFETCH(QString, action);
        Rig rig(true);
        // 5 is held by the guard; the action key arrives 10 ms later, well inside the waiting
        // time.
        rig.digit('5');
        rig.clock.advanceMs(10);
        rig.key(Qt::Key(key));
        // The held digit comes out before the action, and the timer is stopped so it cannot
        // deliver the digit a second time.
        QCOMPARE(rig.log, (QStringList{"5", action}));
        QVERIFY(!rig.keys->deliveryTimer().isActive());
    }

    void repeatsAndUntakenKeys()
    {
        // Guard off and no backspace callback, so digits go out at once and Backspace has nothing
        // to call.
        Rig rig(false, /*withBackspace=*/false);
        rig.key(Qt::Key_Return, QStringLiteral("\r"), /*repeat=*/true); // Enter repeat never confirms
        rig.key(Qt::Key_Delete, {}, true);
        rig.key(Qt::Key_Delete, {}, true);
        rig.key(Qt::Key_Backspace, QStringLiteral("\b")); // no callback: control character, passed on
        rig.key(Qt::Key_A, QStringLiteral("a"));          // not allowed
        rig.digit('9');                                   // guard off: at once
        QCOMPARE(rig.log, (QStringList{"<clear>", "<clear>", "9"}));
        // The three keys passed on are the repeated Return, the Backspace and the A; each repeated
        // Delete still cleared.
        QCOMPARE(rig.outer.seen.size(), 3);

        QKeyEvent up(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        // A key release is not handled at all, even for a digit the element takes on press.
        QCOMPARE(rig.keys->handle(&up), HardwareKeys::Result::ignored);
    }

    void heldDigitYieldsOnlyTheFirstPress()
    {
        Rig rig(true);
        rig.digit('3');
        rig.elapse(500); // the first press is delivered before the auto-repeat starts
        for (int i = 0; i < 5; ++i) {
            rig.key(Qt::Key_3, QStringLiteral("3"), true);
            rig.clock.advanceMs(33);
        }
        // The five repeats, 33 ms apart, add nothing, even after a further 100 ms.
        rig.elapse(100);
        QCOMPARE(rig.log, QStringList{"3"});
    }

    void destroyedElementDeliversNothing()
    {
        QStringList log;
        {
            test::FakeClock clock;
            HardwareKeys::Config c;
            c.onCharacter = [&log](const QString &s) { log << s; };
            c.scannerGuard = true;
            HardwareKeys keys(new QWidget, c);
            QKeyEvent ev(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
            // With the guard on, the digit is held rather than delivered at once.
            keys.handle(&ev);
            QVERIFY(keys.hasPending());
        }
        // The element is destroyed at the end of the block; processing events afterwards must not
        // bring the held 1 to the callback, whose log outlives the element.
        QCoreApplication::processEvents();
        QVERIFY(log.isEmpty());
    }

    void pressInsideTakesFocus()
    {
        test::FakeClock clock;
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("1"));
        HardwareKeys::Config c;
        c.autofocus = true;
        c.onCharacter = [](const QString &) {};
        // autofocus is expected to put focus inside the element's widget as soon as the window is
        // active.
        auto *keys = new HardwareKeys(button, c, &window);
        auto *other = new QLineEdit(&window);
        other->move(0, 100);
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(keys->hasFocusInside());
        other->setFocus();
        QVERIFY(!keys->hasFocusInside());
        // A click on the button inside brings focus back from the line edit.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(keys->hasFocusInside());
    }
};

MIREVO_TEST(TestHardwareKeys)
#include "tst_hardware_keys.moc"
