#include "test_registry.h"

#include "fake_clock.h"
#include "game_sheet_opener.h"

#include "core/theme/app_colors.h"
#include "features/games/game_detail_bottom_sheet.h"
#include "features/games/game_widgets.h"
#include "features/games/memory_game_widget.h"
#include "shared/widgets/custom_button.h"

#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Hands out the entries a test wrote down, in order.
class ScriptedDraw final : public MemoryDraw
{
public:
    explicit ScriptedDraw(QList<int> script) : m_script(std::move(script)) {}
    int next() override { return m_script.at(m_next++ % m_script.size()); }
    int drawn() const { return m_next; }

private:
    QList<int> m_script;
    int m_next = 0;
};

// The memory game in a shown window on a fake clock, its draws scripted and its callbacks
// counted.
struct MemoryRig
{
    FakeClock clock;
    GamesWorld world;
    std::shared_ptr<ScriptedDraw> draw;
    // Outlive the rig: a sheet still open at the end closes with the window after it.
    std::shared_ptr<std::pair<int, int>> counts = std::make_shared<std::pair<int, int>>();
    int &completions = counts->first;
    int &closes = counts->second;
    QPointer<MemoryGameWidget> widget;

    // In a sheet, the element is the sheet's own (as the till opens it); else it stands alone.
    explicit MemoryRig(QList<int> script = {2, 0, 3, 1, 2}, Json game = Json(), bool inSheet = false)
        : draw(std::make_shared<ScriptedDraw>(std::move(script)))
    {
        if (game.is_null())
            game = world.game(46);
        if (inSheet) {
            auto c = counts;
            GameDetailBottomSheet::show(world.host.page(), game, card9001(), 1, [c] { ++c->first; }, [c] { ++c->second; });
            widget = world.host.findChild<MemoryGameWidget *>();
        } else {
            GameInputs in;
            in.gameData = std::move(game);
            in.cardData = card9001();
            in.shopId = 1;
            in.onGameCompleted = [this] { ++completions; };
            in.onClose = [this] { ++closes; };
            widget = new MemoryGameWidget(in, world.host.page());
            widget->setFixedWidth(512);
            widget->show();
        }
        widget->state().draw = draw;
        settle();
    }
    MemoryGameWidgetState &s() const { return widget->state(); }
    template <typename T = QWidget> T *find(const char *name) const { return widget->findChild<T *>(QLatin1String(name)); }
    void settle() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!widget->parentWidget() || widget->parentWidget() == world.host.page())
            widget->adjustSize();
    }
    void click(const char *name) const
    {
        settle();
        QTest::mouseClick(find(name), Qt::LeftButton);
    }
    void press(int pad) const { click(qPrintable(QStringLiteral("memoryButton%1").arg(pad))); }
    QString status() const { return find<QLabel>("memoryStatus")->text(); }
    QString label() const { return find<QLabel>("memoryProgressText")->text(); }
    // Waits out the showing of a sequence of n entries, checking which button is lit when.
    void watch(int n)
    {
        QCOMPARE(status(), t(QStringLiteral("pos.memory_watch_sequence")));
        clock.advanceMs(MemoryGameWidgetState::kLeadInMs - 1);
        QCOMPARE(s().lit, -1);
        clock.advanceMs(1);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(s().lit, s().sequence.at(i));
            QVERIFY(widget->pad(s().lit)->isLit());
            QVERIFY(!widget->pad(0)->isEnabled()); // no presses while showing
            clock.advanceMs(MemoryGameWidgetState::kLitMs);
            QCOMPARE(s().lit, -1);
            clock.advanceMs(MemoryGameWidgetState::kDarkMs);
        }
        QCOMPARE(status(), t(QStringLiteral("pos.memory_repeat_sequence")));
        QVERIFY(widget->pad(0)->isEnabled());
    }
    // Repeats the current sequence correctly.
    void repeat()
    {
        for (int entry : QList<int>(s().sequence))
            press(entry);
    }
    // Starts and plays levels 1 to `levels` correctly; ends in the pause after the last.
    void playTo(int levels)
    {
        click("memoryStart");
        for (int level = 1; level <= levels; ++level) {
            if (level > 1)
                clock.advanceMs(MemoryGameWidgetState::kLevelPauseMs);
            watch(level);
            repeat();
        }
    }
};

} // namespace

class TestMemoryGame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }
    void cleanup() { AppColors::brightness = Brightness::light; }

    // Five levels repeated: one call with the five entries as shown, then the sheet is told
    // (or, refused, the staff member is).
    void playsToTheEnd_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("banner"); // a key, or the server's text
        QTest::addColumn<int>("completions");
        QTest::newRow("accepted") << 200 << "pos.memory_game_completed" << 1;
        QTest::newRow("accepted, not completed") << 200 << "pos.memory_game_completed" << 1;
        QTest::newRow("refused") << 422 << "Žaidimas jau sužaistas" << 0;
    }
    void playsToTheEnd()
    {
        QFETCH(int, status);
        QFETCH(QString, banner);
        QFETCH(int, completions);
        MemoryRig rig;
        if (status != 200)
            rig.world.backend.onJson("POST", "/*/partner-staff/games/play-memory", status, Json{{"message", "Žaidimas jau sužaistas"}});
        else if (QString::fromLatin1(QTest::currentDataTag()).contains(u"not completed"))
            rig.world.backend.onJson("POST", "/*/partner-staff/games/play-memory", 200, Json{{"game_completed", false}});
        QCOMPARE(rig.label(), QStringLiteral("Level 1/5"));
        QCOMPARE(rig.status(), t(QStringLiteral("pos.memory_instructions")));
        rig.click("memoryStart");
        QCOMPARE(rig.draw->drawn(), 1);
        rig.watch(1);
        QVERIFY(rig.find("memoryReset")->isVisible());
        rig.repeat();
        QCOMPARE(rig.label(), QStringLiteral("Level 2/5")); // raised at once
        QCOMPARE(rig.s().sequence.size(), 1);                // the next entry comes after the pause
        rig.clock.advanceMs(MemoryGameWidgetState::kLevelPauseMs - 1);
        QVERIFY(!rig.s().showing);
        rig.clock.advanceMs(1);
        for (int level = 2; level <= 5; ++level) {
            rig.watch(level);
            rig.repeat();
            if (level < 5)
                rig.clock.advanceMs(MemoryGameWidgetState::kLevelPauseMs);
        }
        QCOMPARE(rig.label(), QStringLiteral("Level 5/5"));
        QVERIFY(rig.find("memoryStart")->isVisible()); // offered again while the call runs
        QTRY_COMPARE(rig.world.count(QStringLiteral("play-memory")), 1);
        const Json body = rig.world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/games/play-memory")).front().json();
        QCOMPARE(jd(body), QByteArray(R"({"game_id":46,"card_id":9001,"shop_id":1,"sequence":[2,0,3,1,2]})"));
        const QString expected = banner.startsWith(u"pos.") ? t(banner) : banner;
        QTRY_VERIFY(rig.world.banners().contains(expected));
        QCOMPARE(rig.completions, completions);
        QCOMPARE(rig.draw->drawn(), 5);
        rig.clock.advanceMs(MemoryGameWidgetState::kPressLightMs);
        QCOMPARE(rig.clock.pending(), 0); // no next level after the last
        QCOMPARE(rig.s().lit, -1);
    }

    // A wrong press ends the game on the till: a warning, no call, the level reached stays.
    void wrongPress_data()
    {
        QTest::addColumn<int>("atLevel");
        QTest::addColumn<int>("correctFirst"); // presses right before the wrong one
        QTest::newRow("first press of level 1") << 1 << 0;
        QTest::newRow("third press of level 3") << 3 << 2;
    }
    void wrongPress()
    {
        QFETCH(int, atLevel);
        QFETCH(int, correctFirst);
        MemoryRig rig;
        rig.playTo(atLevel - 1); // starts the game
        if (atLevel > 1)
            rig.clock.advanceMs(MemoryGameWidgetState::kLevelPauseMs);
        rig.watch(atLevel);
        for (int i = 0; i < correctFirst; ++i)
            rig.press(rig.s().sequence.at(i));
        rig.press((rig.s().sequence.at(correctFirst) + 1) % 4);
        QCOMPARE(rig.world.banners(), QStringList{t(QStringLiteral("pos.memory_game_failed"))});
        QCOMPARE(rig.label(), QStringLiteral("Level %1/5").arg(atLevel));
        QCOMPARE(rig.status(), t(QStringLiteral("pos.memory_instructions")));
        QVERIFY(rig.find("memoryStart")->isVisible());
        QVERIFY(!rig.find("memoryReset")->isVisible());
        QVERIFY(!rig.widget->pad(0)->isEnabled());
        rig.clock.advanceMs(5000);
        QVERIFY(!rig.s().showing);
        QCOMPARE(rig.world.count(QStringLiteral("play-memory")), 0);
        QCOMPARE(rig.completions, 0);
        // A new start begins again from level 1.
        rig.click("memoryStart");
        QCOMPARE(rig.s().sequence.size(), 1);
        QCOMPARE(rig.label(), QStringLiteral("Level 1/5"));
    }

    // In the pause after a repeated level a press has no entry to match: it is ignored and
    // the game goes on.
    void pressInThePauseIsIgnored()
    {
        MemoryRig rig;
        rig.playTo(1);
        QCOMPARE(rig.s().level, 2);
        QVERIFY(rig.widget->pad(3)->isEnabled());
        rig.press(3);
        rig.press(0);
        QCOMPARE(rig.s().presses, QList<int>{2});
        QVERIFY(rig.world.banners().isEmpty());
        QVERIFY(rig.s().started);
        rig.clock.advanceMs(MemoryGameWidgetState::kLevelPauseMs);
        rig.watch(2);
        rig.repeat();
        QCOMPARE(rig.s().level, 3);
        QVERIFY(rig.world.banners().isEmpty());
    }

    // A reset in the pause drops the next level that was due; closing during the showing
    // leaves nothing running against the gone element.
    void resetAndCloseCancelPendingSteps()
    {
        MemoryRig rig;
        rig.playTo(2);
        rig.click("memoryReset");
        QCOMPARE(rig.label(), QStringLiteral("Level 1/5"));
        QVERIFY(rig.find("memoryStart")->isVisible());
        QVERIFY(rig.s().sequence.isEmpty());
        rig.clock.advanceMs(5000);
        QVERIFY(!rig.s().showing);
        QVERIFY(rig.s().sequence.isEmpty());
        QCOMPARE(rig.draw->drawn(), 2);
        QCOMPARE(rig.status(), t(QStringLiteral("pos.memory_instructions")));

        rig.click("memoryStart");
        rig.clock.advanceMs(MemoryGameWidgetState::kLeadInMs + 100); // the first entry is lit
        QCOMPARE(rig.s().lit, 3); // the next scripted entry: the dropped level drew none
        delete rig.widget;
        rig.clock.advanceMs(10'000);
        QVERIFY(!rig.widget);
        QCOMPARE(rig.clock.pending(), 0);
        QCOMPARE(rig.world.count(QStringLiteral("play-memory")), 0);
    }

    // The progress row, and the completion panel in place of the play area.
    void progressAndCompletion_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("completed");
        QTest::newRow("no max_level: 5") << R"({"id":46})" << "Level 1/5" << 0.2 << false;
        QTest::newRow("max_level 10") << R"({"id":46,"game_settings":{"max_level":10}})" << "Level 1/10" << 0.1 << false;
        QTest::newRow("max_level 0: empty bar") << R"({"id":46,"game_settings":{"max_level":0}})" << "Level 1/0" << 0.0 << false;
        QTest::newRow("completed") << R"({"id":46,"user_progress":{"completed":true}})" << "Level 1/5" << 0.2 << true;
        QTest::newRow("completed not a bool") << R"({"id":46,"user_progress":{"completed":"yes"}})" << "Level 1/5" << 0.2 << false;
    }
    void progressAndCompletion()
    {
        QFETCH(QString, game);
        QFETCH(QString, label);
        QFETCH(double, fraction);
        QFETCH(bool, completed);
        MemoryRig rig({1}, Json::parse(game.toStdString()));
        QCOMPARE(rig.label(), label);
        QCOMPARE(rig.find<ProgressBar>("memoryProgressBar")->fraction(), fraction);
        QCOMPARE(rig.find("memoryCompleted")->isVisible(), completed);
        QCOMPARE(rig.find("memoryPlayArea")->isVisible(), !completed);
        rig.click("memoryCancel");
        QCOMPARE(rig.closes, 1);
    }

    // The sample game in the game sheet, as the till opens it: five levels won, the sheet
    // refreshes the record and the completion panel replaces the play area. Pictures for a
    // person mid-play and finished, light and dark.
    void sampleGamePlaysToTheEnd_data() { addThemeRows(); }
    void sampleGamePlaysToTheEnd()
    {
        const RowTheme theme;
        const QString &suffix = theme.suffix;
        MemoryRig rig({2, 0, 3, 1, 2}, Json(), true);
        QVERIFY(rig.widget);
        rig.playTo(2);
        rig.clock.advanceMs(MemoryGameWidgetState::kLevelPauseMs + MemoryGameWidgetState::kLeadInMs + 100);
        saveShot(&rig.world.host, QStringLiteral("memory_showing") + suffix);
        rig.clock.advanceMs(3 * 800);
        rig.press(rig.s().sequence.at(0));
        saveShot(&rig.world.host, QStringLiteral("memory_repeating") + suffix);
        for (int i = 1; i < 3; ++i)
            rig.press(rig.s().sequence.at(i));
        rig.clock.advanceMs(MemoryGameWidgetState::kLevelPauseMs);
        for (int level = 4; level <= 5; ++level) {
            rig.watch(level);
            rig.repeat();
            rig.clock.advanceMs(level < 5 ? MemoryGameWidgetState::kLevelPauseMs : MemoryGameWidgetState::kPressLightMs);
        }
        QTRY_COMPARE(rig.completions, 1);
        QTRY_VERIFY(rig.find("memoryCompleted")->isVisible());
        QVERIFY(!rig.find("memoryPlayArea")->isVisible());
        saveShot(&rig.world.host, QStringLiteral("memory_completed") + suffix);
    }

    // The won game's call loses its answer: staff read that it may have counted, the till is
    // told once and the sheet reads the game again. A win the backend recorded finished the
    // game, so the completion panel replaces the play area; either way the played sequence is
    // not sent again: the buttons are idle and a new start begins at level 1.
    void lostAnswer_data() { addLostAnswerRows(); }
    void lostAnswer()
    {
        QFETCH(bool, recorded);
        MemoryRig rig({2, 0, 3, 1, 2}, Json(), true);
        QVERIFY(rig.widget);
        rig.world.loseAnswers("play-memory", recorded ? &GamesWorld::finishGame : nullptr);
        rig.playTo(5); // the last press sends the call
        QTRY_COMPARE(rig.world.banners().size(), 1);
        QCOMPARE(rig.world.banners(), QStringList{GamesWorld::unknownPlayBanner()});
        QTRY_COMPARE(rig.completions, 1);
        QTRY_COMPARE(rig.world.count(QStringLiteral("customer-history")), 1);
        settleAnswers();
        QCOMPARE(rig.find("memoryCompleted")->isVisible(), recorded);
        QCOMPARE(rig.find("memoryPlayArea")->isVisible(), !recorded);
        QVERIFY(!rig.s().started && !rig.s().acceptsPresses());
        if (!recorded) {
            rig.press(rig.s().sequence.at(0));
            QCOMPARE(rig.s().presses.size(), 5); // an idle button takes no press
            rig.click("memoryStart");
            QCOMPARE(rig.s().level, 1);
            QCOMPARE(rig.s().sequence.size(), 1);
            rig.clock.advanceMs(10'000);
        }
        QCoreApplication::processEvents();
        QCOMPARE(rig.world.count(QStringLiteral("play-memory")), 1);
        QCOMPARE(rig.completions, 1);
    }

    // The sheet closed while the last level's call runs: the win still reaches the till, at
    // once and without a history call (no sheet is left to refresh).
    void aWinAnsweredAfterTheCloseIsTold()
    {
        MemoryRig rig({2, 0, 3, 1, 2}, Json(), true);
        QVERIFY(rig.widget);
        rig.playTo(5); // the last press sends the call
        QTest::mouseClick(rig.world.host.findChild<QWidget *>(QStringLiteral("gameSheetClose")), Qt::LeftButton);
        QTRY_COMPARE(rig.closes, 1);
        QTRY_COMPARE(rig.world.count(QStringLiteral("play-memory")), 1);
        QTRY_COMPARE(rig.completions, 1);
        settleAnswers();
        QCOMPARE(rig.completions, 1);
        QCOMPARE(rig.world.count(QStringLiteral("customer-history")), 0);
    }
};

MIREVO_TEST(TestMemoryGame)
#include "tst_memory_game.moc"
