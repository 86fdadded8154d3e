#include "test_registry.h"

#include "game_sheet_opener.h"

#include "core/theme/app_colors.h"
#include "features/games/game_icons.h"
#include "features/games/game_widgets.h"
#include "features/games/wheel_game_widget.h"

#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

constexpr const char *kPlayWheel = "/*/partner-staff/games/play-wheel";

// The wheel on its own in a shown window, with its callbacks counted.
struct Wheel : LoneElement<WheelGameWidget>
{
    explicit Wheel(std::optional<Json> game = std::nullopt, Json card = card9001())
        : LoneElement(std::move(game), 44, std::move(card))
    {
    }
    GamePlayButton *button() const { return find<GamePlayButton>("wheelSpin"); }
    void press() { QTest::mouseClick(button(), Qt::LeftButton); }
    QString shownPrize() const { return find<QLabel>("wheelPrize")->text(); }
    bool resultShown() const { return shown("wheelResult"); }
};

} // namespace

class TestWheelGame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // The answer waits for the wheel to stop; an answer later than the spin shows at once.
    void answerAndSpin_data()
    {
        QTest::addColumn<int>("answerAtMs");
        QTest::newRow("answer at 0.5 s") << 500;
        QTest::newRow("answer at 5 s") << 5000;
    }
    void answerAndSpin()
    {
        QFETCH(int, answerAtMs);
        Wheel w;
        w.press();
        // The answer cannot come in before the event loop runs: the clock moves first.
        w.clock.advanceMs(answerAtMs);
        QVERIFY(w.widget->spinning());
        QVERIFY(!w.button()->isEnabled());
        QCOMPARE(w.button()->text(), t(QStringLiteral("pos.spinning")));
        if (answerAtMs >= WheelGameWidget::kSpinMs)
            QCOMPARE(w.widget->_spinAnimation(), 8.0); // at rest where it started, still waiting
        else
            QVERIFY(w.widget->_spinAnimation() > 0 && w.widget->_spinAnimation() < 8);
        if (answerAtMs < WheelGameWidget::kSpinMs) {
            QTRY_COMPARE(w.clock.pendingDelays(), 1); // the answer is in and waits for the wheel
            QVERIFY(!w.widget->prize());
            w.clock.advanceMs(WheelGameWidget::kSpinMs - answerAtMs - 1);
            QVERIFY(w.widget->spinning());
            QVERIFY(!w.resultShown());
            w.clock.advanceMs(1);
            QVERIFY(w.widget->prize()); // shown the moment the wheel stops
        }
        QTRY_VERIFY(!w.widget->spinning());
        QCOMPARE(w.world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/games/play-wheel"))[0].json().dump(),
                 std::string(R"({"game_id":44,"card_id":9001,"shop_id":1})"));
        QCOMPARE(w.shownPrize(), QStringLiteral("Nemokama kava"));
        QVERIFY(w.resultShown());
        QVERIFY(w.button()->isEnabled());
        QCOMPARE(w.world.banners(), QStringList{t(QStringLiteral("pos.wheel_spin_successful"))});
        QCOMPARE(w.completions, 1);
        QCOMPARE(w.widget->_spinAnimation(), 8.0);
    }

    // What the wheel makes of the answers and of ids it cannot send.
    void outcomes_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("status"); // 0: no call expected
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("prize"); // empty: none stored
        QTest::addColumn<int>("completions");
        const QString wheel = R"({"id":44,"game_type":"wheel"})";
        const QString card = R"({"id":9001})";
        QTest::newRow("no prize: a mystery") << wheel << card << 200 << R"({"game_completed":false})"
                                             << "pos.wheel_spin_successful" << "pos.mystery_prize" << 0;
        QTest::newRow("completed") << wheel << card << 200 << R"({"prize":"Bandelė","game_completed":true})"
                                   << "pos.wheel_spin_successful" << "Bandelė" << 1;
        QTest::newRow("game_completed not true") << wheel << card << 200 << R"({"prize":"Bandelė","game_completed":"true"})"
                                                 << "pos.wheel_spin_successful" << "Bandelė" << 0;
        QTest::newRow("refused with a message") << wheel << card << 422 << R"({"message":"Jau sukta"})" << "Jau sukta" << "" << 0;
        QTest::newRow("prize not a text") << wheel << card << 200 << R"({"prize":5})" << "pos.error_spinning_wheel" << "" << 0;
        QTest::newRow("answer not an object") << wheel << card << 200 << R"(["Bandelė"])" << "pos.error_spinning_wheel" << "" << 0;
        QTest::newRow("ids as digit texts") << R"({"id":"44","game_type":"wheel"})" << R"({"id":"9001"})" << 200
                                            << R"({"prize":"Kava"})" << "pos.wheel_spin_successful" << "Kava" << 0;
        QTest::newRow("game id not a number") << R"({"id":"4x","game_type":"wheel"})" << card << 0 << ""
                                              << "pos.error_spinning_wheel" << "" << 0;
        QTest::newRow("game id a real number") << R"({"id":44.0,"game_type":"wheel"})" << card << 0 << ""
                                               << "pos.error_spinning_wheel" << "" << 0;
        QTest::newRow("card without an id") << wheel << R"({"card_number":"MRV-100001"})" << 0 << ""
                                            << "pos.error_spinning_wheel" << "" << 0;
    }
    void outcomes()
    {
        QFETCH(QString, game);
        QFETCH(QString, card);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, banner);
        QFETCH(QString, prize);
        QFETCH(int, completions);
        Wheel w(Json::parse(game.toStdString()), Json::parse(card.toStdString()));
        if (status)
            w.world.backend.onJson("POST", kPlayWheel, status, Json::parse(body.toStdString()));
        w.press();
        if (!status) {
            // Nothing to send: the banner and a free button at once, while the wheel turns on.
            QCOMPARE(w.world.banners(), QStringList{t(banner)});
            QVERIFY(!w.widget->spinning());
            QVERIFY(w.button()->isEnabled());
            w.clock.advanceMs(1000);
            QVERIFY(w.widget->_spinAnimation() > 0 && w.widget->_spinAnimation() < 8);
            QCoreApplication::processEvents();
            QCOMPARE(w.world.count(QStringLiteral("play-wheel")), 0);
            return;
        }
        QTRY_COMPARE(w.world.count(QStringLiteral("play-wheel")), 1);
        QTRY_COMPARE(w.clock.pendingDelays(), 1);
        if (game.contains(u"\"44\""))
            QCOMPARE(w.world.backend.last()->json().dump(), std::string(R"({"game_id":44,"card_id":9001,"shop_id":1})"));
        QVERIFY(w.world.banners().isEmpty());
        w.clock.advanceMs(WheelGameWidget::kSpinMs);
        QVERIFY(!w.widget->spinning());
        QVERIFY(w.button()->isEnabled());
        QCOMPARE(w.world.banners(), QStringList{banner.startsWith(u"pos.") ? t(banner) : banner});
        QCOMPARE(w.widget->prize().has_value(), !prize.isEmpty());
        QCOMPARE(w.resultShown(), !prize.isEmpty());
        if (!prize.isEmpty())
            QCOMPARE(w.shownPrize(), prize.startsWith(u"pos.") ? t(prize) : prize);
        QCOMPARE(w.completions, completions);
    }

    // A second spin clears the old prize at once and asks the backend again.
    void spinAgainClearsThePrize()
    {
        Wheel w;
        w.world.backend.onJson("POST", kPlayWheel, 200, Json{{"prize", "Kava"}, {"game_completed", false}});
        w.press();
        QTRY_COMPARE(w.clock.pendingDelays(), 1);
        w.clock.advanceMs(WheelGameWidget::kSpinMs);
        QVERIFY(w.resultShown());
        w.press();
        QVERIFY(!w.widget->prize());
        QVERIFY(!w.resultShown());
        QCOMPARE(w.widget->_spinAnimation(), 0.0); // back to its start angle
        QTRY_COMPARE(w.world.count(QStringLiteral("play-wheel")), 2);
    }

    void completedRecordShowsThePanel_data()
    {
        QTest::addColumn<QString>("progress");
        QTest::addColumn<bool>("done");
        QTest::newRow("completed") << R"({"completed":true})" << true;
        QTest::newRow("not completed") << R"({"completed":false})" << false;
        QTest::newRow("no progress") << "null" << false;
        QTest::newRow("completed not a bool") << R"({"completed":"yes"})" << false;
    }
    void completedRecordShowsThePanel()
    {
        QFETCH(QString, progress);
        QFETCH(bool, done);
        Json game = Json::parse(R"({"id":44,"game_type":"wheel"})");
        game["user_progress"] = Json::parse(progress.toStdString());
        Wheel w(game);
        QCOMPARE(w.widget->findChild<QWidget *>(QStringLiteral("wheelDone"))->isVisible(), done);
        QCOMPARE(w.widget->findChild<QWidget *>(QStringLiteral("wheelFace"))->isVisible(), !done);
        QTest::mouseClick(w.widget->findChild<QWidget *>(QStringLiteral("wheelCancel")), Qt::LeftButton);
        QCOMPARE(w.closes, 1);
    }

    // In the sheet: the type in capitals picks the wheel; a spin plays the sample game to its
    // end, and the sheet passes the completed record on.
    void playsToTheEndInTheSheet_data() { addThemeRows(); }
    void playsToTheEndInTheSheet()
    {
        const RowTheme theme;
        GamesWorld world;
        FakeClock clock;
        Json game = world.game(44);
        game["game_type"] = "WHEEL";
        GameSheetOpener open(world, game);
        QTRY_VERIFY(open.sheet());
        auto *wheel = qobject_cast<WheelGameWidget *>(open.sheet()->element());
        QVERIFY(wheel);
        QCOMPARE(open.find<QLabel>("gameSheetIcon")->property("glyph").toUInt(), uint(game_icons::forType(QStringLiteral("wheel"))));
        saveShot(&world.host, QStringLiteral("wheel_ready") + theme.suffix);
        QTest::mouseClick(open.find("wheelSpin"), Qt::LeftButton);
        QTRY_COMPARE(clock.pendingDelays(), 1);
        clock.advanceMs(1000);
        saveShot(&world.host, QStringLiteral("wheel_spinning") + theme.suffix);
        clock.advanceMs(2000);
        QCOMPARE(*wheel->prize(), QStringLiteral("Nemokama kava"));
        saveShot(&world.host, QStringLiteral("wheel_result") + theme.suffix);
        QTRY_COMPARE(open.calls->completions, 1);
        QTRY_VERIFY(wheel->completed());
        QVERIFY(open.find("wheelDone")->isVisible());
        QVERIFY(!open.find("wheelResult")->isVisible());
        saveShot(&world.host, QStringLiteral("wheel_completed") + theme.suffix);
    }

    // A spin whose answer is lost: staff read that it may have counted, the till is told once
    // and the sheet reads the game again. A spin the backend recorded finished the game, so
    // the wheel gives way to the completion panel and nothing can send it again; one it never
    // got leaves the wheel as it was, and only a new press spins again.
    void lostAnswer_data() { addLostAnswerRows(); }
    void lostAnswer()
    {
        QFETCH(bool, recorded);
        GamesWorld world;
        FakeClock clock;
        world.loseAnswers("play-wheel", recorded ? &GamesWorld::finishGame : nullptr);
        GameSheetOpener open(world, world.game(44));
        QTRY_VERIFY(open.sheet());
        QTest::mouseClick(open.find("wheelSpin"), Qt::LeftButton);
        QTRY_COMPARE(clock.pendingDelays(), 1); // the answer is in and waits for the wheel
        clock.advanceMs(WheelGameWidget::kSpinMs);
        QCOMPARE(world.banners(), QStringList{GamesWorld::unknownPlayBanner()});
        QTRY_COMPARE(world.count(QStringLiteral("customer-history")), 1);
        QTRY_COMPARE(open.calls->completions, 1);
        auto *wheel = qobject_cast<WheelGameWidget *>(open.sheet()->element());
        QVERIFY(!wheel->prize());
        QVERIFY(!open.find("wheelResult")->isVisible());
        QCOMPARE(open.find("wheelDone")->isVisible(), recorded);
        QCOMPARE(open.find("wheelSpin")->isVisible(), !recorded);
        if (!recorded)
            QVERIFY(open.find("wheelSpin")->isEnabled());
        settleAnswers();
        QCOMPARE(world.count(QStringLiteral("play-wheel")), 1);
        QCOMPARE(open.calls->completions, 1);
    }

    // Closed while the wheel turns: the call was made; nothing shows, but the till hears
    // that the game is finished (without a history call: no sheet is left to refresh).
    void closedDuringTheSpin()
    {
        GamesWorld world;
        FakeClock clock;
        GameSheetOpener open(world, world.game(44));
        QTRY_VERIFY(open.sheet());
        QTest::mouseClick(open.find("wheelSpin"), Qt::LeftButton);
        QTest::mouseClick(open.find("gameSheetClose"), Qt::LeftButton);
        QTRY_VERIFY(open.calls->finished);
        QTRY_COMPARE(world.count(QStringLiteral("play-wheel")), 1);
        QTRY_VERIFY(!open.sheet());
        settleAnswers();
        // No wait for the wheel's rest either (a wait on the test clock never ends by itself;
        // the play's own answer may still be on its way on a slow run).
        QTRY_COMPARE(clock.pending(), 0);
        clock.advanceMs(WheelGameWidget::kSpinMs);
        QVERIFY(world.banners().isEmpty());
        QCOMPARE(open.calls->completions, 1);
        QCOMPARE(world.count(QStringLiteral("customer-history")), 0);
        QCOMPARE(open.calls->closes, 1);
    }
};

MIREVO_TEST(TestWheelGame)
#include "tst_wheel_game.moc"
