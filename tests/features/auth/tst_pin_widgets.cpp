/*
 * Tests the PIN widgets on their own and inside the setup dialog. These are the dot row that shows
 * how many digits are entered, the pad of digit, blank and backspace keys with its fixed spacing,
 * and the two-step dialog that asks for a PIN and then for it again. The helpers find children by
 * object name, so pressing "2468" clicks pinKey_2, pinKey_4, pinKey_6 and pinKey_8. Results come
 * back as a nested optional from showDialog or from the closedWith signal. An empty outer value
 * means the dialog is still open; an empty inner one means it closed without a PIN. Some cases run
 * in an overlay host, others on a bare dialog.
 */
#include "test_registry.h"
#include "auth_test_world.h"

#include "core/utils/localization.h"
#include "features/auth/pin_dots.h"
#include "features/auth/pin_pad.h"
#include "features/auth/pin_setup_dialog.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <cstdlib>

using namespace mirevo;
using namespace mirevo::test;

namespace {

void press(PinSetupDialog *dialog, const QString &digits)
{
    for (QChar c : digits)
        QTest::mouseClick(dialog->findChild<PinPadKey *>(QStringLiteral("pinKey_") + c), Qt::LeftButton);
}

QString prompt(PinSetupDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("pinSetupPrompt"))->text();
}

int dots(PinSetupDialog *dialog)
{
    return dialog->findChild<PinDots *>()->filled();
}

} // namespace

class TestPinWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Counts below zero read as none, and counts above four read as four.
    void dotsFillUpToFour_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("filled");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("negative") << -2 << 0;
        QTest::newRow("two") << 2 << 2;
        QTest::newRow("four") << 4 << 4;
        QTest::newRow("more than four") << 7 << 4;
    }
    void dotsFillUpToFour()
    {
        QFETCH(int, count);
        QFETCH(int, filled);
        PinDots d(count);
        QCOMPARE(d.filled(), filled);
        // Four circles whatever the count.
        QCOMPARE(d.sizeHint().width(), 4 * (PinDots::kDiameter + 2 * PinDots::kGap));
    }

    void padReportsKeysAndBlankDoesNothing()
    {
        QStringList digits;
        int backspaces = 0;
        // Digits arrive as one-character strings in press order; backspace only bumps a counter.
        PinPad pad([&](const QString &d) { digits << d; }, [&] { ++backspaces; });
        pad.resize(320, 260);
        pad.show();
        for (const char *k : {"1", "5", "9", "0"})
            QTest::mouseClick(pad.key(QString::fromLatin1(k)), Qt::LeftButton);
        QTest::mouseClick(pad.key(QStringLiteral("backspace")), Qt::LeftButton);
        // The blank key is clicked but must add neither a digit nor a backspace.
        QTest::mouseClick(pad.key(QStringLiteral("blank")), Qt::LeftButton);
        QCOMPARE(digits, QStringList({"1", "5", "9", "0"}));
        QCOMPARE(backspaces, 1);
        // The keys never take focus: whoever shows the pad reads the keyboard.
        QCOMPARE(pad.key(QStringLiteral("5"))->focusPolicy(), Qt::NoFocus);
    }

    // Every key has 4 of space on each side: 4 to the pad's edges, 8 between two keys, in
    // both directions; the keys of a row share its width.
    void padKeysKeepTheirSpace()
    {
        PinPad pad([](const QString &) {}, [] {});
        // Width 320 with the pad's own preferred height, so the top and bottom edge gaps come from
        // sizeHint.
        pad.resize(320, pad.sizeHint().height());
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        const QList<QStringList> rows = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"blank", "0", "backspace"}};
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < 3; ++c) {
                const QRect g = pad.key(rows[r][c])->geometry();
                const QString where = rows[r][c];
                QCOMPARE(g.height(), PinPadKey::kHeight);
                // Three keys share the width left after six 4 px margins. At 320 that is (320 −
                // 24) / 3 = 98 with 2 px over, so a key may be 98 or 99 wide.
                QVERIFY2(std::abs(g.width() - (pad.width() - 4 * 6) / 3) <= 1, qPrintable(where));
                // QRect::right() and bottom() are one short of the edge (left + width − 1). So the
                // gaps between keys subtract 1 more, and the edge checks compare against width − 1
                // and height − 1.
                if (c == 0)
                    QCOMPARE(g.left(), 4);
                else
                    QCOMPARE(g.left() - pad.key(rows[r][c - 1])->geometry().right() - 1, 8);
                if (c == 2)
                    QCOMPARE(pad.width() - 1 - g.right(), 4);
                if (r == 0)
                    QCOMPARE(g.top(), 4);
                else
                    QCOMPARE(g.top() - pad.key(rows[r - 1][c])->geometry().bottom() - 1, 8);
                if (r == rows.size() - 1)
                    QCOMPARE(pad.height() - 1 - g.bottom(), 4);
            }
        }
    }

    void setupSamePinTwiceClosesWithIt()
    {
        auto *page = new QWidget;
        std::unique_ptr<OverlayHost> host(shownHost(page, 800, 600));
        // The outer optional records whether the dialog has closed; the inner one holds the PIN it
        // closed with.
        std::optional<std::optional<QString>> result;
        auto run = [&]() -> QCoro::Task<void> { result = co_await PinSetupDialog::showDialog(page, false); };
        // The task is kept in a local so the coroutine stays alive until it sets result.
        QCoro::Task<void> task = run();
        auto *dialog = host->findChild<PinSetupDialog *>();
        QVERIFY(dialog);
        QCOMPARE(prompt(dialog), t(QStringLiteral("auth.pin_new")));
        press(dialog, QStringLiteral("2468"));
        QCOMPARE(prompt(dialog), t(QStringLiteral("auth.pin_repeat")));
        // The repeat step starts with no dots filled.
        QCOMPARE(dots(dialog), 0);
        press(dialog, QStringLiteral("2468"));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::optional<QString>(QStringLiteral("2468")));
    }

    // A page that comes to the front before the offer's first turn (a lock right after it
    // opened) keeps the keyboard: the offer goes with its page and takes nothing with it.
    // Left alone, the offer takes the keys.
    void keyboardAfterTheFirstTurn_data()
    {
        QTest::addColumn<bool>("pageChanges");
        QTest::newRow("another page comes to the front at once") << true;
        QTest::newRow("left alone") << false;
    }
    void keyboardAfterTheFirstTurn()
    {
        QFETCH(bool, pageChanges);
        auto *stack = new QStackedWidget;
        auto *till = new QWidget;
        auto *next = new QWidget;
        next->setFocusPolicy(Qt::StrongFocus);
        stack->addWidget(till);
        stack->addWidget(next);
        std::unique_ptr<OverlayHost> host(shownHost(stack, 800, 600));
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        host->setShownPage(till);
        // The dialog belongs to till, the page shown just before it opens.
        QCoro::Task<std::optional<QString>> dialog = PinSetupDialog::showDialog(till, false);
        QPointer<PinSetupDialog> shown = host->findChild<PinSetupDialog *>();
        QVERIFY(shown);
        if (pageChanges) { // as the router shows a page: it takes the keys as it shows
            stack->setCurrentWidget(next);
            next->setFocus(Qt::OtherFocusReason);
            host->setShownPage(next);
        }
        // A dialog whose page leaves the front finishes at once; left alone, it stays open.
        QTRY_VERIFY(dialog.isReady() == pageChanges);
        // A few turns of the event loop let any deferred focus request run before focus is
        // checked.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        if (pageChanges)
            QCOMPARE(QApplication::focusWidget(), next);
        else
            QTRY_VERIFY(shown && shown->content()->hasFocus());
    }

    // Deleting the focused content while the dialog tears down announces a focus change;
    // the dialog must not hear it any more (its members are gone by then).
    void destroyedWithFocusInside()
    {
        // window lives on the stack, so it outlives the explicit delete below.
        QWidget window;
        window.resize(600, 500);
        auto *dialog = new PinSetupDialog(false, &window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        dialog->content()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(dialog->content()->hasFocus());
        // Deleting while the content has focus makes Qt move focus. The test passes if that change
        // does not reach the dialog's destroyed members.
        delete dialog;
        QVERIFY(!window.findChild<PinSetupDialog *>());
        // Delivers anything posted during the deletion, which is where a late focus handler would
        // run.
        QCoreApplication::processEvents();
    }

    void setupMismatchClearsBothEntries()
    {
        PinSetupDialog dialog(false);
        std::optional<std::optional<QString>> closed;
        // closed records any close and must stay empty through the mismatches.
        connect(&dialog, &PinSetupDialog::closedWith, this, [&](std::optional<QString> v) { closed = v; });
        press(&dialog, QStringLiteral("1234"));
        press(&dialog, QStringLiteral("1243"));
        // 1234 then 1243 do not match, so both the repeat and the held first entry are dropped.
        QVERIFY(dialog.mismatch());
        QVERIFY(!dialog.holdsFirstEntry());
        QCOMPARE(prompt(&dialog), t(QStringLiteral("auth.pin_mismatch")));
        QCOMPARE(dots(&dialog), 0);
        // The next digit starts a new first entry.
        press(&dialog, QStringLiteral("1"));
        QCOMPARE(prompt(&dialog), t(QStringLiteral("auth.pin_new")));
        QCOMPARE(dots(&dialog), 1);
        // Three more digits complete 1234 as a new first entry and move on to the repeat step.
        press(&dialog, QStringLiteral("234"));
        QCOMPARE(prompt(&dialog), t(QStringLiteral("auth.pin_repeat")));
        // The old first entry is gone: repeating it does not match.
        press(&dialog, QStringLiteral("1243"));
        QVERIFY(dialog.mismatch());
        QVERIFY(!closed.has_value());
    }

    void setupBackspaceAndKeys()
    {
        PinSetupDialog dialog(false);
        dialog.resize(400, 560);
        dialog.show();
        QWidget *content = dialog.content();
        content->setFocus();
        // Backspace on an empty entry leaves the length at 0.
        dialog._backspace(); // empty: nothing
        QCOMPARE(dialog.currentLength(), 0);
        QTest::keyClicks(content, QStringLiteral("12"));
        QCOMPARE(dialog.currentLength(), 2);
        // Letters, Enter, Tab and Space are ignored; only digits and Backspace change the entry.
        for (Qt::Key k : {Qt::Key_A, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Space})
            QTest::keyClick(content, k);
        QCOMPARE(dialog.currentLength(), 2);
        QTest::keyClick(content, Qt::Key_Backspace);
        QCOMPARE(dialog.currentLength(), 1);
        // 1 plus 987 makes four digits, which become the first entry and leave the current one
        // empty.
        QTest::keyClicks(content, QStringLiteral("987"));
        QVERIFY(dialog.holdsFirstEntry());
        // Backspace in the repeat state cannot reach the first entry.
        QTest::keyClick(content, Qt::Key_Backspace);
        QVERIFY(dialog.holdsFirstEntry());
        QCOMPARE(dialog.currentLength(), 0);
    }

    // Top to bottom in a content area 320 wide: the hint, 16, the prompt, 12, the dots (as
    // high as a dot), 16, the pad; the same in both languages.
    void setupSpacing_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("lt") << "lt";
        QTest::newRow("en") << "en";
    }
    void setupSpacing()
    {
        QFETCH(QString, language);
        // The prompt and hint texts differ by language; the spacing must not.
        Localization::instance().setLanguage(language);
        auto *page = new QWidget;
        std::unique_ptr<OverlayHost> host(shownHost(page, 800, 700));
        // hasPin is true here, which in setupButtons is what adds the pinKeep button.
        QCoro::Task<std::optional<QString>> dialog = PinSetupDialog::showDialog(page, true);
        auto *d = host->findChild<PinSetupDialog *>();
        QVERIFY(d);
        QWidget *content = d->findChild<QWidget *>(QStringLiteral("pinSetupContent"));
        auto *hint = d->findChild<QLabel *>(QStringLiteral("pinSetupHint"));
        auto *promptLine = d->findChild<QLabel *>(QStringLiteral("pinSetupPrompt"));
        auto *dotsRow = d->findChild<PinDots *>();
        auto *pad = d->findChild<PinPad *>();
        // Waits until the hint, a wrapping label, has the height its text needs at its width;
        // before that the layout is not final.
        QTRY_VERIFY(content->isVisible() && hint->height() == hint->heightForWidth(hint->width()));
        QCOMPARE(content->width(), 320);
        // geometry().bottom() is the last row inside the widget, so each gap subtracts 1 more.
        QCOMPARE(promptLine->y() - hint->geometry().bottom() - 1, 16);
        QCOMPARE(dotsRow->y() - promptLine->geometry().bottom() - 1, 12);
        QCOMPARE(dotsRow->height(), PinDots::kDiameter);
        QCOMPARE(pad->y() - dotsRow->geometry().bottom() - 1, 16);
        // Closes with no value and puts the language back for the tests that follow.
        AdaptiveSheet::close(d, std::nullopt);
        Localization::instance().setLanguage(QStringLiteral("lt"));
    }

    void setupButtons_data()
    {
        QTest::addColumn<bool>("hasPin");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closesWithValue");
        // Not now closes with no PIN whether or not one is held. Keep, offered only with a PIN,
        // closes with an empty string, which is distinct from no value.
        QTest::newRow("not now") << false << "pinNotNow" << false;
        QTest::newRow("not now with a PIN held") << true << "pinNotNow" << false;
        QTest::newRow("keep") << true << "pinKeep" << true;
    }
    void setupButtons()
    {
        QFETCH(bool, hasPin);
        QFETCH(QString, button);
        QFETCH(bool, closesWithValue);
        auto *page = new QWidget;
        std::unique_ptr<OverlayHost> host(shownHost(page, 800, 600));
        std::optional<std::optional<QString>> result;
        auto run = [&]() -> QCoro::Task<void> { result = co_await PinSetupDialog::showDialog(page, hasPin); };
        QCoro::Task<void> task = run();
        auto *dialog = host->findChild<PinSetupDialog *>();
        QVERIFY(dialog);
        // pinKeep exists only when a PIN is held.
        QCOMPARE(dialog->findChild<QWidget *>(QStringLiteral("pinKeep")) != nullptr, hasPin);
        QTest::mouseClick(dialog->findChild<QWidget *>(button), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, closesWithValue ? std::optional<QString>(QString()) : std::nullopt);
    }
};

MIREVO_TEST(TestPinWidgets)
#include "tst_pin_widgets.moc"
