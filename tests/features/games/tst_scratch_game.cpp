/*
 * Tests the scratch card game widget, both on its own and inside the game sheet. A press starts a
 * pause, measured on a fake clock. When the pause ends, a POST goes to play-scratch. The answer
 * either reveals a prize, which fades in over kRevealMs, or leaves the card covered and ready for
 * another press. Each test advances the clock explicitly, so timing boundaries can be checked to
 * the millisecond. The Scratch rig takes its world, clock, widget and callback counters from
 * LoneElement. GameSheetOpener and GamesWorld cover the sheet cases: lost answers, completion
 * refresh and closing mid-play.
 */
#include "test_registry.h"

#include "game_sheet_opener.h"

#include "core/theme/app_colors.h"
#include "features/games/game_widgets.h"
#include "features/games/scratch_game_widget.h"

#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Pattern under which outcomes registers its canned play answers; requests are counted elsewhere
// by the short name play-scratch.
constexpr const char *kPlayScratch = "/*/partner-staff/games/play-scratch";

// The scratch card on its own in a shown window, with its callbacks counted.
struct Scratch : LoneElement<ScratchGameWidget>
{
    // Every rig plays game 45 on card 9001 unless a test hands another record or card; outcomes
    // relies on the 45 when it checks the sent body.
    explicit Scratch(std::optional<Json> game = std::nullopt, Json card = card9001())
        : LoneElement(std::move(game), 45, std::move(card))
    {
    }
    // Children are looked up by object name on each call rather than cached, so the helpers follow
    // whatever the widget currently shows.
    GamePlayButton *button() const { return find<GamePlayButton>("scratchNow"); }
    void press() { QTest::mouseClick(button(), Qt::LeftButton); }
    QString text(const char *name) const { return find<QLabel>(name)->text(); }
    // The pause has ended: the call is on its way and its answer comes in.
    void passThePause()
    {
        // Advancing by exactly kPauseMs is what releases the call; pauseThenCallThenReveal shows
        // that one millisecond less sends nothing.
        clock.advanceMs(ScratchGameWidget::kPauseMs);
        // Awaited with QTRY because the request is only counted once the event loop has run after
        // the timer fires.
        QTRY_COMPARE(world.count(QStringLiteral("play-scratch")), 1);
    }
};

} // namespace

class TestScratchGame : public QObject
{
    Q_OBJECT
private slots:
    // Set once for the class, so every t() key below compares against the same language's texts.
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // The button reads "scratching" for the whole pause before the call leaves; the prize
    // fades in over 1.5 s from the answer.
    void pauseThenCallThenReveal_data() { addThemeRows(); }
    void pauseThenCallThenReveal()
    {
        const RowTheme theme;
        Scratch s;
        QCOMPARE(s.text("scratchInstructions"), t(QStringLiteral("pos.scratch_instructions")));
        s.press();
        QVERIFY(s.widget->scratching());
        QVERIFY(!s.button()->isEnabled());
        QCOMPARE(s.button()->text(), t(QStringLiteral("pos.scratching")));
        // One millisecond short of the pause, and with events processed: no call has gone and the
        // button still reads scratching, which pins the boundary at exactly kPauseMs.
        s.clock.advanceMs(ScratchGameWidget::kPauseMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(s.world.count(QStringLiteral("play-scratch")), 0);
        QCOMPARE(s.button()->text(), t(QStringLiteral("pos.scratching")));
        s.clock.advanceMs(1);
        QTRY_COMPARE(s.world.count(QStringLiteral("play-scratch")), 1);
        // Compared as serialized text, so key order and number types both count: game_id 45,
        // card_id 9001 and shop_id 1 as numbers.
        QCOMPARE(s.world.backend.last()->json().dump(), std::string(R"({"game_id":45,"card_id":9001,"shop_id":1})"));
        QTRY_VERIFY(s.widget->revealed());
        // The reveal starts at 0 when the answer lands, because the clock has not moved since the
        // pause ended.
        QCOMPARE(s.widget->_revealAnimation(), 0.0);
        QVERIFY(!s.widget->scratching());
        QVERIFY(!s.shown("scratchNow"));
        QVERIFY(s.shown("scratchPrizePanel"));
        QCOMPARE(s.text("scratchPrize"), QStringLiteral("Nemokama arbata"));
        QCOMPARE(s.text("scratchInstructions"), t(QStringLiteral("pos.scratch_revealed")));
        QCOMPARE(s.world.banners(), QStringList{t(QStringLiteral("pos.scratch_successful"))});
        QCOMPARE(s.completions, 1);
        s.clock.advanceMs(ScratchGameWidget::kRevealMs / 2);
        QVERIFY(qAbs(s.widget->_revealAnimation() - 0.5) < 0.01); // the ease-in-out curve's midpoint
        saveShot(&s.world.host, QStringLiteral("scratch_revealing") + theme.suffix);
        // Half minus one millisecond stays below 1, and the last millisecond lands exactly on 1.0,
        // so the fade spans exactly kRevealMs from the answer.
        s.clock.advanceMs(ScratchGameWidget::kRevealMs / 2 - 1);
        QVERIFY(s.widget->_revealAnimation() < 1.0);
        s.clock.advanceMs(1);
        QCOMPARE(s.widget->_revealAnimation(), 1.0);
        saveShot(&s.world.host, QStringLiteral("scratch_revealed") + theme.suffix);
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<int>("status"); // 0: no call expected
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("prize"); // empty: still covered
        QTest::addColumn<int>("completions");
        const QString scratch = R"({"id":45,"game_type":"scratch"})";
        // An answer without a prize still reveals the card; the panel shows the mystery prize text
        // instead.
        QTest::newRow("no prize: a mystery") << scratch << 200 << R"({"game_completed":false})"
                                             << "pos.scratch_successful" << "pos.mystery_prize" << 0;
        // A refusal shows the server's message verbatim, and the card stays covered.
        QTest::newRow("refused with a message") << scratch << 422 << R"({"message":"Jau atversta"})" << "Jau atversta" << "" << 0;
        QTest::newRow("prize not a text") << scratch << 200 << R"({"prize":{"lt":"Kava"}})" << "pos.error_scratching" << "" << 0;
        QTest::newRow("answer not an object") << scratch << 200 << "[]" << "pos.error_scratching" << "" << 0;
        QTest::newRow("game id as a digit text") << R"({"id":"45","game_type":"scratch"})" << 200 << R"({"prize":"Kava"})"
                                                 << "pos.scratch_successful" << "Kava" << 0;
        // An id that cannot be read as a number fails at the press, before any pause or call, as
        // does a missing id.
        QTest::newRow("game id not a number") << R"({"id":"4 5","game_type":"scratch"})" << 0 << "" << "pos.error_scratching" << "" << 0;
        QTest::newRow("game without an id") << R"({"game_type":"scratch"})" << 0 << "" << "pos.error_scratching" << "" << 0;
    }
    void outcomes()
    {
        QFETCH(QString, game);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, banner);
        QFETCH(QString, prize);
        QFETCH(int, completions);
        Scratch s(Json::parse(game.toStdString()));
        // Rows with status 0 register no handler, since no request is expected from them.
        if (status)
            s.world.backend.onJson("POST", kPlayScratch, status, Json::parse(body.toStdString()));
        s.press();
        if (!status) {
            // At once, without the pause and without a call.
            QCOMPARE(s.world.banners(), QStringList{t(banner)});
            QVERIFY(!s.widget->scratching());
            // No pending timer proves the pause never started.
            QCOMPARE(s.clock.pending(), 0);
            QCoreApplication::processEvents();
            QCOMPARE(s.world.count(QStringLiteral("play-scratch")), 0);
            return;
        }
        s.passThePause();
        // Only the string-id row checks the body, showing that the text "45" goes out as the
        // number 45.
        if (game.contains(u"\"45\""))
            QCOMPARE(s.world.backend.last()->json().dump(), std::string(R"({"game_id":45,"card_id":9001,"shop_id":1})"));
        QTRY_VERIFY(!s.widget->scratching());
        QCOMPARE(s.world.banners(), QStringList{banner.startsWith(u"pos.") ? t(banner) : banner});
        QCOMPARE(s.widget->revealed(), !prize.isEmpty());
        QCOMPARE(s.shown("scratchPrizePanel"), !prize.isEmpty());
        QCOMPARE(s.shown("scratchNow"), prize.isEmpty());
        if (!prize.isEmpty()) {
            QCOMPARE(s.text("scratchPrize"), prize.startsWith(u"pos.") ? t(prize) : prize);
        } else {
            // As before the press: the scratch can be tried again.
            QVERIFY(s.button()->isEnabled());
            QCOMPARE(s.text("scratchInstructions"), t(QStringLiteral("pos.scratch_instructions")));
            s.press();
            s.passThePause();
            QTRY_COMPARE(s.world.count(QStringLiteral("play-scratch")), 2);
        }
        QCOMPARE(s.completions, completions);
    }

    void completedRecordShowsThePanel()
    {
        // A record already marked completed opens on the done panel, with the card and button
        // hidden, while the instructions keep their unrevealed text.
        Scratch s(Json::parse(R"({"id":45,"game_type":"scratch","user_progress":{"completed":true}})"));
        QVERIFY(s.shown("scratchDone"));
        QCOMPARE(s.text("scratchInstructions"), t(QStringLiteral("pos.scratch_instructions")));
        QVERIFY(!s.shown("scratchCard"));
        QVERIFY(!s.shown("scratchNow"));
        QTest::mouseClick(s.widget->findChild<QWidget *>(QStringLiteral("scratchCancel")), Qt::LeftButton);
        QCOMPARE(s.closes, 1);
    }

    // In the sheet: the sample scratch card plays to its end; the completed record from the
    // history replaces the card, the instructions stay on "revealed".
    void playsToTheEndInTheSheet_data() { addThemeRows(); }
    void playsToTheEndInTheSheet()
    {
        const RowTheme theme;
        GamesWorld world;
        // This clock drives both the pause and the reveal; each is advanced explicitly below.
        FakeClock clock;
        GameSheetOpener open(world, world.game(45));
        QTRY_VERIFY(open.sheet());
        auto *scratch = qobject_cast<ScratchGameWidget *>(open.sheet()->element());
        QVERIFY(scratch);
        saveShot(&world.host, QStringLiteral("scratch_ready") + theme.suffix);
        QTest::mouseClick(open.find("scratchNow"), Qt::LeftButton);
        saveShot(&world.host, QStringLiteral("scratch_scratching") + theme.suffix);
        clock.advanceMs(ScratchGameWidget::kPauseMs);
        QTRY_VERIFY(scratch->revealed());
        clock.advanceMs(ScratchGameWidget::kRevealMs);
        QTRY_COMPARE(open.calls->completions, 1);
        // completed() turns true once the sheet's refreshed record arrives, swapping the card and
        // prize panel for the done panel while the instructions stay on the revealed text.
        QTRY_VERIFY(scratch->completed());
        QVERIFY(open.find("scratchDone")->isVisible());
        QVERIFY(!open.find("scratchCard")->isVisible());
        QVERIFY(!open.find("scratchPrizePanel")->isVisible());
        QCOMPARE(open.find<QLabel>("scratchInstructions")->text(), t(QStringLiteral("pos.scratch_revealed")));
        saveShot(&world.host, QStringLiteral("scratch_completed") + theme.suffix);
    }

    // A scratch whose answer is lost: staff read that it may have counted, the till is told
    // once and the sheet reads the game again. A scratch the backend recorded finished the
    // game, so the card gives way to the completion panel; one it never got leaves the card
    // covered, and only a new press scratches again.
    void lostAnswer_data() { addLostAnswerRows(); }
    void lostAnswer()
    {
        QFETCH(bool, recorded);
        GamesWorld world;
        FakeClock clock;
        // When recorded, finishGame edits the stored game as if the backend had counted the play;
        // nullptr leaves the game as it was.
        world.loseAnswers("play-scratch", recorded ? &GamesWorld::finishGame : nullptr);
        GameSheetOpener open(world, world.game(45));
        QTRY_VERIFY(open.sheet());
        auto *scratch = qobject_cast<ScratchGameWidget *>(open.sheet()->element());
        QTest::mouseClick(open.find("scratchNow"), Qt::LeftButton);
        clock.advanceMs(ScratchGameWidget::kPauseMs);
        QTRY_COMPARE(world.banners(), QStringList{GamesWorld::unknownPlayBanner()});
        QTRY_COMPARE(open.calls->completions, 1);
        QTRY_COMPARE(scratch->completed(), recorded);
        QVERIFY(!scratch->scratching());
        // Neither case reveals or holds a prize, since no answer was ever read.
        QVERIFY(!scratch->revealed());
        QVERIFY(!scratch->prize());
        QCOMPARE(open.find("scratchDone")->isVisible(), recorded);
        QCOMPARE(open.find("scratchNow")->isVisible(), !recorded);
        if (!recorded)
            QVERIFY(open.find("scratchNow")->isEnabled());
        // Once the lost answer has settled and another pause has passed, there has been exactly
        // one play call and one history read, and the till was told once: the widget did not retry
        // on its own.
        settleAnswers();
        clock.advanceMs(ScratchGameWidget::kPauseMs);
        QCoreApplication::processEvents();
        QCOMPARE(world.count(QStringLiteral("play-scratch")), 1);
        QCOMPARE(world.count(QStringLiteral("customer-history")), 1);
        QCOMPARE(open.calls->completions, 1);
    }

    // Closed during the pause, the call is still made when it ends; closed during the call,
    // likewise. Either way nothing shows, but the till hears that the game is finished.
    void closedDuringPlay_data()
    {
        QTest::addColumn<bool>("inThePause");
        QTest::newRow("in the pause") << true;
        QTest::newRow("while the call runs") << false;
    }
    void closedDuringPlay()
    {
        QFETCH(bool, inThePause);
        GamesWorld world;
        FakeClock clock;
        GameSheetOpener open(world, world.game(45));
        QTRY_VERIFY(open.sheet());
        QTest::mouseClick(open.find("scratchNow"), Qt::LeftButton);
        if (!inThePause)
            clock.advanceMs(ScratchGameWidget::kPauseMs);
        // In the pause row the close comes before any call; in the other, the call is already
        // under way.
        QTest::mouseClick(open.find("gameSheetClose"), Qt::LeftButton);
        QTRY_VERIFY(open.calls->finished);
        QTRY_VERIFY(!open.sheet());
        if (inThePause) {
            QCoreApplication::processEvents();
            // Closing does not cancel the pending pause: nothing has been sent yet, and advancing
            // the clock below still sends the call.
            QCOMPARE(world.count(QStringLiteral("play-scratch")), 0);
            clock.advanceMs(ScratchGameWidget::kPauseMs);
        }
        QTRY_COMPARE(world.count(QStringLiteral("play-scratch")), 1);
        settleAnswers();
        QVERIFY(world.banners().isEmpty());
        QTRY_COMPARE(open.calls->completions, 1);
        // No history read follows, since no sheet is left to refresh.
        QCOMPARE(world.count(QStringLiteral("customer-history")), 0);
    }
};

MIREVO_TEST(TestScratchGame)
#include "tst_scratch_game.moc"
