#include "test_registry.h"

#include "async_test.h"
#include "fake_clock.h"
#include "features/pos/sale/scan_codes.h"
#include "features/pos/state/scan_input.h"
#include "shared/widgets/app_key_handler.h"
#include "shared/widgets/hardware_keys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace mirevo;

namespace {

// The key path of the till without its screen: the collector in front of an amount
// entry whose key element has the scanner guard on, as the till's has.
struct KeyRig
{
    test::FakeClock clock;
    QString amountDigits;
    int amountEnters = 0;
    QStringList scans;
    bool blocked = false;
    bool typing = false; // a text field has the focus
    std::int64_t pendingAt = 0;
    std::unique_ptr<HardwareKeys> amountKeys;
    std::unique_ptr<ScanInput> input;

    KeyRig()
    {
        HardwareKeys::Config c;
        c.onCharacter = [this](const QString &s) { amountDigits += s; };
        c.onEnter = [this] { ++amountEnters; };
        c.onBackspace = [this] { amountDigits.chop(1); };
        c.allowed = QRegularExpression(QStringLiteral("[0-9.,]"));
        c.scannerGuard = true;
        amountKeys = std::make_unique<HardwareKeys>(new QWidget, c);
        ScanInput::Hooks hooks;
        hooks.keysBlocked = [this] { return blocked; };
        hooks.typingInTextField = [this] { return typing; };
        // As the till's: nothing goes to the amount while a text field has the focus.
        hooks.forwardToAmountKeys = [this](QKeyEvent *e) {
            return !typing && amountKeys->handle(e) == HardwareKeys::Result::handled;
        };
        hooks.scanned = [this](const QString &code) { scans << code; };
        input = std::make_unique<ScanInput>(hooks);
    }

    bool press(Qt::Key key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
        const bool consumed = input->handleKeyEvent(&e);
        // A character the amount keys took (re)starts their delivery timer.
        if (amountKeys->hasPending())
            pendingAt = clock.monotonicMs();
        return consumed;
    }
    bool type(QChar c)
    {
        const Qt::Key key = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue()) : Qt::Key(c.toUpper().unicode());
        return press(key, QString(c));
    }
    bool enter() { return press(Qt::Key_Return, QStringLiteral("\r")); }
    // Keys as the window system queues them: each stamped with when it was typed. `keys`
    // holds "text@stamp" entries ("\r" is Enter, "⇧" Shift down); all are handled at the
    // same instant of the clock, as after a stall. Answers what each one's handling returned.
    QList<bool> batch(const QList<std::pair<QString, quint64>> &keys)
    {
        QList<bool> consumed;
        for (const auto &[text, stamp] : keys) {
            Qt::Key key = Qt::Key_unknown;
            QString typed = text;
            Qt::KeyboardModifiers mods;
            if (text == u"\r")
                key = Qt::Key_Return;
            else if (text == u"⇧") {
                key = Qt::Key_Shift;
                typed.clear();
                mods = Qt::ShiftModifier;
            } else if (text[0].isDigit())
                key = Qt::Key(Qt::Key_0 + text[0].digitValue());
            else {
                key = Qt::Key(text[0].toUpper().unicode());
                if (text[0].isUpper())
                    mods = Qt::ShiftModifier;
            }
            QKeyEvent e(QEvent::KeyPress, key, mods, typed);
            e.setTimestamp(stamp);
            consumed << input->handleKeyEvent(&e);
            if (amountKeys->hasPending())
                pendingAt = clock.monotonicMs();
        }
        return consumed;
    }
    // What the running timers would do once the clock has moved on.
    void elapse(int ms)
    {
        clock.advanceMs(ms);
        if (amountKeys->deliveryTimer().isActive() && clock.monotonicMs() - pendingAt >= HardwareKeys::kGuardMs)
            amountKeys->deliverPending();
        if (input->flushPending())
            input->flushDue();
    }
    // Types the text with the given gap before every character after the first.
    void typeText(const QString &text, int gapMs)
    {
        for (int i = 0; i < text.size(); ++i) {
            if (i > 0)
                elapse(gapMs);
            type(text[i]);
        }
    }
};

} // namespace

class TestScanInput : public QObject
{
    Q_OBJECT
private slots:
    void burstsAndTyping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("enterGapMs"); // -1: no Enter
        QTest::addColumn<QStringList>("scans");
        QTest::addColumn<bool>("enterConsumed");
        QTest::addColumn<QString>("amountDigits");
        QTest::addColumn<int>("amountEnters");
        QTest::newRow("nine-character burst and Enter is one scan")
            << "123456789" << 10 << 10 << QStringList{"123456789"} << true << "" << 0;
        QTest::newRow("gaps of 59 ms are still a burst") << "123456" << 59 << 59 << QStringList{"123456"} << true << "" << 0;
        QTest::newRow("five-character burst and Enter is typing")
            << "12345" << 10 << 10 << QStringList{} << false << "" << 0;
        QTest::newRow("slow keys and Enter reach the amount") << "12" << 200 << 200 << QStringList{} << true << "12" << 1;
        // The burst is a code all the same (the flush would hand it over); the late Enter is not its end.
        QTest::newRow("a late Enter after a burst") << "123456789" << 10 << 60 << QStringList{"123456789"} << false << "" << 0;
    }
    void burstsAndTyping()
    {
        QFETCH(QString, text);
        QFETCH(int, gapMs);
        QFETCH(int, enterGapMs);
        QFETCH(QStringList, scans);
        QFETCH(bool, enterConsumed);
        QFETCH(QString, amountDigits);
        QFETCH(int, amountEnters);
        KeyRig rig;
        rig.typeText(text, gapMs);
        rig.elapse(enterGapMs);
        QCOMPARE(rig.enter(), enterConsumed);
        rig.elapse(1000);
        QCOMPARE(rig.scans, scans);
        QCOMPARE(rig.amountDigits, amountDigits);
        QCOMPARE(rig.amountEnters, amountEnters);
        QVERIFY(rig.input->scanBuffer().isEmpty());
    }

    // Keys that waited in the queue while the till was busy arrive together; the stamps
    // they were typed at decide what they are.
    void stampedKeysInOneBatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("gaps"); // before each key after the first
        QTest::addColumn<bool>("typing");
        QTest::addColumn<QStringList>("scans");
        QTest::addColumn<QString>("amountDigits");
        QTest::addColumn<bool>("enterConsumed");
        QTest::newRow("typed 150 ms apart after a stall") << "1250\r" << QList<int>{150, 150, 150, 150} << false
                                                          << QStringList{} << "1250" << true;
        QTest::newRow("a scanner in the same batch") << "100200300\r" << QList<int>{8, 8, 8, 8, 8, 8, 8, 8, 8} << false
                                                     << QStringList{"100200300"} << "" << true;
        // The scanner presses Shift for the capital: the digit typed before is not part of the code.
        QTest::newRow("a card scanned after a digit key")
            << "1⇧MRV-100001\r" << QList<int>{700, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8} << false << QStringList{"MRV-100001"} << "1"
            << true;
        QTest::newRow("fast typing into a text field") << "Kassa-Nr2\r" << QList<int>{40, 40, 40, 40, 40, 40, 40, 40, 40}
                                                        << true << QStringList{} << "" << false;
    }
    void stampedKeysInOneBatch()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, gaps);
        QFETCH(bool, typing);
        QFETCH(QStringList, scans);
        QFETCH(QString, amountDigits);
        QFETCH(bool, enterConsumed);
        QList<std::pair<QString, quint64>> keys;
        quint64 stamp = 90000;
        for (int i = 0; i < text.size(); ++i) {
            if (i > 0)
                stamp += quint64(gaps.at(i - 1));
            keys.append({text[i] == u'\r' ? QStringLiteral("\r") : QString(text[i]), stamp});
        }
        KeyRig rig;
        rig.typing = typing;
        const QList<bool> consumed = rig.batch(keys);
        QCOMPARE(consumed.last(), enterConsumed);
        rig.elapse(1000);
        QCOMPARE(rig.scans, scans);
        QCOMPARE(rig.amountDigits, amountDigits);
        QVERIFY(rig.input->scanBuffer().isEmpty());
    }

    void burstWithoutEnterIsHandedOverAfter500ms()
    {
        KeyRig rig;
        rig.typeText(QStringLiteral("123456789"), 10);
        rig.elapse(499);
        QVERIFY(rig.scans.isEmpty());
        QVERIFY(rig.input->flushPending());
        rig.elapse(1);
        QCOMPARE(rig.scans, QStringList{"123456789"});
        QVERIFY(rig.input->scanBuffer().isEmpty());
        QCOMPARE(rig.amountDigits, QString());

        // A short burst is never handed over; the next slow key starts afresh.
        rig.typeText(QStringLiteral("12345"), 10);
        rig.elapse(600);
        QCOMPARE(rig.scans.size(), 1);
        QCOMPARE(rig.input->scanBuffer(), QStringLiteral("12345"));
        rig.type(u'7');
        QCOMPARE(rig.input->scanBuffer(), QStringLiteral("7"));
    }

    void otherKeysAndBlockedKeys()
    {
        KeyRig rig;
        // Key-up and auto-repeat are not key-downs.
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QVERIFY(!rig.input->handleKeyEvent(&up));
        QVERIFY(!rig.press(Qt::Key_1, QStringLiteral("1"), Qt::NoModifier, true));
        QVERIFY(rig.input->scanBuffer().isEmpty());
        QVERIFY(!rig.input->lastKeyTime());

        // A sheet that owns the keyboard: nothing is buffered, nothing consumed.
        rig.blocked = true;
        rig.typeText(QStringLiteral("123456789"), 10);
        rig.elapse(10);
        QVERIFY(!rig.enter());
        rig.elapse(600);
        QVERIFY(rig.scans.isEmpty());
        QVERIFY(rig.input->scanBuffer().isEmpty());

        // A modifier counts as a key: Shift between scanner characters keeps the burst.
        rig.blocked = false;
        rig.elapse(200);
        rig.typeText(QStringLiteral("abc"), 10);
        rig.elapse(10);
        rig.press(Qt::Key_Shift);
        rig.elapse(10);
        rig.press(Qt::Key_K, QStringLiteral("K"), Qt::ShiftModifier);
        rig.elapse(10);
        rig.typeText(QStringLiteral("12"), 10);
        rig.elapse(10);
        QVERIFY(rig.enter());
        QCOMPARE(rig.scans, QStringList{"abcK12"});
    }

    // A key inside a scanner's burst: its text joins the code only when it is typed text; a
    // command (Ctrl, Alt or Meta held) or a control character keeps the burst but adds nothing.
    void keysInsideABurst_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("code");
        QTest::newRow("a capital") << int(Qt::Key_K) << "K" << int(Qt::ShiftModifier) << "1234K56";
        QTest::newRow("Alt and a digit") << int(Qt::Key_7) << "7" << int(Qt::AltModifier) << "123456";
        QTest::newRow("Ctrl and a letter") << int(Qt::Key_V) << "v" << int(Qt::ControlModifier) << "123456";
        QTest::newRow("Delete") << int(Qt::Key_Delete) << "\x7f" << int(Qt::NoModifier) << "123456";
    }
    void keysInsideABurst()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(QString, code);
        KeyRig rig;
        rig.typeText(QStringLiteral("1234"), 10);
        rig.elapse(10);
        rig.press(Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        rig.elapse(10);
        rig.typeText(QStringLiteral("56"), 10);
        rig.elapse(10);
        QVERIFY(rig.enter());
        QCOMPARE(rig.scans, QStringList{code});
    }

    void shortcutsComeFirst()
    {
        KeyRig rig;
        int shortcuts = 0;
        ScanInput::Hooks hooks;
        hooks.shortcut = [&](QKeyEvent *e) {
            if (e->key() != Qt::Key_F12)
                return false;
            ++shortcuts;
            return true;
        };
        hooks.forwardToAmountKeys = [](QKeyEvent *) { return false; };
        ScanInput input(hooks);
        QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
        QVERIFY(input.handleKeyEvent(&f12));
        QCOMPARE(shortcuts, 1);
        // A shortcut key is not a key of a burst.
        QVERIFY(!input.lastKeyTime());
    }

    void repeatGuard_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("secondAdmitted");
        QTest::newRow("same text 900 ms later") << "123456789" << 900 << "123456789" << false;
        QTest::newRow("same text 999 ms later") << "123456789" << 999 << "123456789" << false;
        QTest::newRow("same text 1000 ms later") << "123456789" << 1000 << "123456789" << true;
        QTest::newRow("other text 10 ms later") << "123456789" << 10 << "987654321" << true;
        QTest::newRow("same text after cleaning") << "123456789" << 10 << " 123456789\r\n" << false;
    }
    void repeatGuard()
    {
        QFETCH(QString, first);
        QFETCH(int, afterMs);
        QFETCH(QString, second);
        QFETCH(bool, secondAdmitted);
        KeyRig rig;
        QCOMPARE(rig.input->admitScan(first), std::optional<QString>(first));
        rig.clock.advanceMs(afterMs);
        QCOMPARE(rig.input->admitScan(second).has_value(), secondAdmitted);
    }

    void shortTextsAreIgnoredButRemembered()
    {
        KeyRig rig;
        QCOMPARE(rig.input->admitScan(QStringLiteral("AB")), std::nullopt);
        QCOMPARE(rig.input->admitScan(QStringLiteral("A\r\n")), std::nullopt);
        QCOMPARE(rig.input->lastScanText(), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(rig.input->admitScan(QStringLiteral(" ABC \n")), std::optional<QString>(QStringLiteral("ABC")));
    }

    void couponPatterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code"); // empty: no coupon code
        QTest::addColumn<bool>("uuid");
        QTest::newRow("K and five") << "K12345" << "K12345" << false;
        QTest::newRow("lower k, hyphen, underscore") << "k-abc_12" << "k-abc_12" << false;
        QTest::newRow("K with a dot: whole text upper-cased") << "K12.34" << "K12.34" << false;
        QTest::newRow("k with a dot upper-cased") << "k1.234" << "K1.234" << false;
        QTest::newRow("last run in a long text") << "ORDER 12 ABCDEF7" << "ABCDEF7" << false;
        QTest::newRow("short text without K") << "ABC12" << "" << false;
        QTest::newRow("nine digits are a card") << "123456789" << "" << false;
        QTest::newRow("grouped card number tried as coupon") << "123-456-789" << "123-456-789" << false;
        QTest::newRow("first K match inside a text") << "xxKUPON-KAVA1 yy" << "KUPON-KAVA1" << false;
        QTest::newRow("uuid") << "0b7e6f7a-3c1d-4a8e-9f00-100200300000" << "0b7e6f7a-3c1d-4a8e-9f00-100200300000" << true;
        QTest::newRow("upper-case uuid") << "0B7E6F7A-3C1D-4A8E-9F00-1002003000AA" << "0B7E6F7A-3C1D-4A8E-9F00-1002003000AA" << true;
        QTest::newRow("uuid with a missing digit") << "0b7e6f7a-3c1d-4a8e-9f00-10020030000" << "0b7e6f7a-3c1d-4a8e-9f00-10020030000" << false;
    }
    void couponPatterns()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(bool, uuid);
        const std::optional<QString> found = scan_codes::couponCodeIn(text);
        QCOMPARE(found.value_or(QString()), code);
        QCOMPARE(scan_codes::isUuid(text), uuid);
    }

    void couponCustomerMap()
    {
        // An owner without a card: a card is made up from the owner, counts take defaults.
        const Json answer = Json::parse(
            R"({"user": {"id": 77, "name": "Ona", "points_balance": 40}, "coupon": {"id": 5, "code": "K12345"}})");
        QCOMPARE(jd(scan_codes::couponCustomerMap(answer, QStringLiteral("K12345"))),
                 QByteArray(R"({"type":"coupon","owner":{"id":77,"name":"Ona","points_balance":40},"coupon":{"id":5,"code":"K12345"},)"
                            R"("card":{"id":77,"card_number":"NO-CARD-K12345","user_id":77,"points_balance":40},)"
                            R"("coupons_count":1,"games_count":0,"points_rules":{}})"));
        // With a card, counts and rules the answer's own are kept; no balance gives 0.
        const Json full = Json::parse(R"({"user": {"id": 8}, "card": {"id": 3, "card_number": "100200300"},
            "coupons_count": 4, "games_count": 2, "points_rules": {"points_enabled": true}})");
        const Json map = scan_codes::couponCustomerMap(full, QStringLiteral("K1"));
        QCOMPARE(jd(map["card"]), QByteArray(R"({"id":3,"card_number":"100200300"})"));
        QCOMPARE(jd(map["coupon"]), QByteArray("{}"));
        QCOMPARE(jd(map["coupons_count"]), QByteArray("4"));
        QCOMPARE(jd(map["games_count"]), QByteArray("2"));
        const Json emptyCard = scan_codes::couponCustomerMap(Json::parse(R"({"user": {"id": 8}, "card": {}})"), QStringLiteral("K1"));
        QCOMPARE(jd(emptyCard["card"]), QByteArray(R"({"id":8,"card_number":"NO-CARD-K1","user_id":8,"points_balance":0})"));
        QCOMPARE(jd(scan_codes::verificationAnswer(Json::parse(R"({"data": {"user": {}}})"))), QByteArray(R"({"user":{}})"));
        QCOMPARE(jd(scan_codes::verificationAnswer(Json::parse(R"({"user": {}})"))), QByteArray(R"({"user":{}})"));
    }

    // The application-wide handler sees a key before the focused field, consumes it when
    // told to, and sees an ignored key once however far it travels up.
    void appKeyHandlerSeesKeysFirst()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        column->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        QVERIFY(focusIsInTextField());

        QStringList seen;
        AppKeyHandler handler([&](QKeyEvent *e) {
            seen << e->text();
            return e->key() == Qt::Key_X;
        });
        QTest::keyClick(field, Qt::Key_A, Qt::NoModifier);
        QTest::keyClick(field, Qt::Key_X, Qt::NoModifier);
        QTest::keyClick(field, Qt::Key_F5, Qt::NoModifier); // ignored by the field, travels up
        QCOMPARE(seen, (QStringList{"a", "x", ""}));
        QCOMPARE(field->text(), QStringLiteral("a"));

        handler.remove();
        QTest::keyClick(field, Qt::Key_B, Qt::NoModifier);
        QCOMPARE(seen.size(), 3);
        field->clearFocus();
        QVERIFY(!focusIsInTextField());
    }
};

MIREVO_TEST(TestScanInput)
#include "tst_scan_input.moc"
