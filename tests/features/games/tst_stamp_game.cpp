/*
 * Tests of the stamp-card game widget and its state: how progress figures are read from a game
 * record or from the backend's detailed progress, how far the plus and minus counter may move the
 * count of stamps to add, and what the card does when stamps are added, when adding fails and when
 * a full card is restarted. Most tests build a StampCard, which pairs its own GamesWorld (fake
 * backend and host page) with a shown StampGameWidget and counts the completion and close
 * callbacks the widget fires. Presses go through StampCard::click, so the card is laid out before
 * each mouse click. Requests are checked through the world's per-endpoint counters and the
 * backend's recorded requests. The figures and completionDates tests call static functions of
 * StampGameWidgetState directly, with no widget.
 */
#include "test_registry.h"

#include "games_world.h"
#include "key_walk.h"
#include "screenshot.h"

#include "core/theme/app_colors.h"
#include "features/games/game_widgets.h"
#include "features/games/stamp_appearance.h"
#include "features/games/stamp_game_widget.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A stamp card in a shown window, with its callbacks counted.
struct StampCard
{
    // Each card has its own world, so the request counts and banners a test checks cover only this
    // card.
    GamesWorld world;
    // Raised by onGameCompleted; addFailures expects it to equal the number of reloads, so only
    // the dropped-connection case counts one.
    int completions = 0;
    // Raised by onClose, for Cancel and for an add whose answer completes the game.
    int closes = 0;
    StampGameWidget *widget = nullptr;

    // The callbacks capture this, so the StampCard must stay where it was built for as long as the
    // widget may call them. The constructor returns only once state().loading is false, so any
    // progress request the card makes on opening has finished before a test goes on.
    explicit StampCard(Json game, Json card = card9001())
    {
        GameInputs in;
        in.gameData = std::move(game);
        in.cardData = std::move(card);
        in.shopId = 1;
        in.onGameCompleted = [this] { ++completions; };
        in.onClose = [this] { ++closes; };
        widget = new StampGameWidget(in, world.host.page());
        // Every card gets the same fixed width, so slot layouts and screenshots match between
        // runs.
        widget->setFixedWidth(512);
        widget->show();
        QTRY_VERIFY(!widget->state().loading);
    }
    StampGameWidgetState &s() const { return widget->state(); }
    // Looks a child up by objectName anywhere below the widget and returns nullptr when none has
    // that name.
    template <typename T = QWidget> T *find(const char *name) const { return widget->findChild<T *>(QLatin1String(name)); }
    // Lays the card out as it now stands before pressing (a child widget outside a layout
    // grows only when its pending layout request runs).
    void click(const char *name) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        widget->adjustSize();
        QTest::mouseClick(find(name), Qt::LeftButton);
    }
    // The progress line as shown, for example "Stamps: 3/8".
    QString progressText() const { return find<QLabel>("stampProgressText")->text(); }
};

} // namespace

class TestStampGame : public QObject
{
    Q_OBJECT
private slots:
    // Expected texts such as "Stamps: 3/8" are English, so the language is set before any test
    // runs.
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // What the card shows from the record (or the backend's progress), and how far the
    // count to add may go.
    void figures_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("detailed"); // empty: none
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("required");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("maxToAdd"); // the count the plus button reaches
        // 3 of 8 gives 3/8 = 0.375, and the count to add stops at 8 − 3 = 5.
        QTest::newRow("3 of 8") << R"({"user_progress":{"current_step":3},"stamps_required":8})" << "" << 3 << 8 << false << 0.375 << 5;
        // The required count comes from total_stamps when stamps_required is absent, and falls
        // back to 8 when both are missing.
        QTest::newRow("total_stamps when no stamps_required") << R"({"total_stamps":10})" << "" << 0 << 10 << false << 0.0 << 10;
        QTest::newRow("neither: 8") << R"({})" << "" << 0 << 8 << false << 0.0 << 8;
        // With one slot left, the count starts at its limit of 1, so plus is off from the start.
        QTest::newRow("7 of 8: plus off at once") << R"({"user_progress":{"current_step":7},"stamps_required":8})" << "" << 7 << 8 << false << 0.875 << 1;
        QTest::newRow("full but not marked") << R"({"user_progress":{"current_step":8},"stamps_required":8})" << "" << 8 << 8 << false << 1.0 << 1;
        // The current count is kept as 11, but the fraction is capped at 1.0 and the count to add
        // stays at its floor of 1.
        QTest::newRow("over-full") << R"({"user_progress":{"current_step":11},"stamps_required":8})" << "" << 11 << 8 << false << 1.0 << 1;
        // With nothing required the bar is full, and the count to add still starts at, and stays
        // at, 1.
        QTest::newRow("none required: a full bar") << R"({"stamps_required":0})" << "" << 0 << 0 << false << 1.0 << 1;
        QTest::newRow("completed record") << R"({"user_progress":{"current_step":6,"completed":true},"stamps_required":6})" << "" << 6 << 6 << true << 1.0 << 1;
        // Detailed progress replaces the record's figures: 2 of 5 gives 0.4, and plus reaches 5 −
        // 2 = 3.
        QTest::newRow("backend's progress wins") << R"({"user_progress":{"current_step":1},"stamps_required":4})"
                                                << R"({"data":{"progress":{"current_step":2,"completed":false},"stamps_required":5}})" << 2 << 5 << false << 0.4 << 3;
        // Detailed progress without figures does not fall back to the record's 4; required drops
        // to the default 8.
        QTest::newRow("backend's progress without figures") << R"({"stamps_required":4})" << R"({"data":{}})" << 0 << 8 << false << 0.0 << 8;
    }
    void figures()
    {
        QFETCH(QString, game);
        QFETCH(QString, detailed);
        QFETCH(int, current);
        QFETCH(int, required);
        QFETCH(bool, completed);
        QFETCH(double, fraction);
        QFETCH(int, maxToAdd);
        // An empty column means no detailed progress.
        const std::optional<Json> d = detailed.isEmpty() ? std::nullopt : std::optional<Json>(Json::parse(detailed.toStdString()));
        const StampFigures f = StampGameWidgetState::figuresOf(Json::parse(game.toStdString()), d);
        QCOMPARE(f.current, qint64(current));
        QCOMPARE(f.required, qint64(required));
        QCOMPARE(f.completed, completed);
        QCOMPARE(f.fraction(), fraction);

        // The count to add, driven by the buttons of a card drawn from the record.
        StampGameWidgetState s;
        GameInputs in;
        in.gameData = Json::parse(game.toStdString());
        // The state is driven without a widget; detailedProgress is set by hand after setInputs,
        // just as a loaded answer would be.
        s.setInputs(in);
        s.detailedProgress = d;
        // The count starts at 1, and minus is enabled only above 1.
        QVERIFY(!s.canDecrement());
        // Twenty presses exceed every row's limit, so the count ends at its maximum.
        for (int i = 0; i < 20; ++i)
            s.increment();
        QCOMPARE(s.stampsToAdd, qint64(maxToAdd));
        QCOMPARE(s.canDecrement(), maxToAdd >= 2);
    }

    // The counter without a pointer: plus and minus are reached with Tab, show the focus mark,
    // and count with Space or Enter; Add is reached and pressed the same way.
    void counterByKeys()
    {
        GamesWorld probe;
        const Json game = probe.game(41);
        StampCard c(game);
        // Keys reach the card only in the active window, and the card is laid out so its buttons
        // take part in the tab order.
        c.world.host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&c.world.host));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        c.widget->adjustSize();
        QCOMPARE(c.s().stampsToAdd, qint64(1));
        QStringList stops;
        // Tabs at most 20 times; stops collects every focus stop passed, so a failure shows the
        // path taken.
        QWidget *plus = tabUntilNamed(QStringLiteral("stampPlus"), &stops, 20);
        QVERIFY2(plus, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(plus));
        saveShot(&c.world.host, QStringLiteral("stamp_plus_focused"));
        // Space and Return each add one, so the count goes 1 → 2 → 3.
        pressKey(Qt::Key_Space);
        pressKey(Qt::Key_Return);
        QCOMPARE(c.s().stampsToAdd, qint64(3));
        QWidget *minus = tabUntilNamed(QStringLiteral("stampMinus"), &stops, 20);
        QVERIFY2(minus, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(minus));
        // Return on minus takes one off: 3 → 2.
        pressKey(Qt::Key_Return);
        QCOMPARE(c.s().stampsToAdd, qint64(2));
        QVERIFY(tabUntilNamed(QStringLiteral("stampAdd"), &stops, 20));
        pressKey(Qt::Key_Return);
        // Add sends exactly one request, and its body carries the counted 2 stamps.
        QTRY_COMPARE(c.world.count(QStringLiteral("add-stamps")), 1);
        QCOMPARE(jsonInt(jsonAt(c.world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/games/add-stamps"))[0].json(), "stamps")),
                 std::optional<std::int64_t>(2));
    }

    // The partner's item name stands beside the figures as their label, never as a noun
    // counted by them ("0/10 pusryčiai" would need "pusryčių").
    void progressLineKeepsTheItemNameApart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("line");
        QTest::newRow("no item name") << "en" << R"({"id":41,"status":"completed","stamps_required":8,"user_progress":{"current_step":3}})"
                                      << "Stamps: 3/8";
        // user_progress set to null reads as zero stamps given.
        QTest::newRow("Lithuanian, none yet")
            << "lt"
            << R"({"id":42,"status":"completed","stamps_required":10,"user_progress":null,"stamp_settings":{"stamps_required":10,"item_name_singular":{"lt":"pusryčiai","en":"breakfast"}}})"
            << "Antspaudai: 0/10 (pusryčiai)";
        QTest::newRow("English") << "en"
                                 << R"({"id":42,"status":"completed","stamps_required":10,"user_progress":{"current_step":4},"stamp_settings":{"stamps_required":10,"item_name_singular":{"lt":"pusryčiai","en":"breakfast"}}})"
                                 << "Stamps: 4/10 (breakfast)";
    }
    void progressLineKeepsTheItemNameApart()
    {
        QFETCH(QString, language);
        QFETCH(QString, game);
        QFETCH(QString, line);
        Localization::instance().setLanguage(language);
        // Restores English even when a QCOMPARE fails and returns early, so later tests still get
        // English texts.
        const auto english = qScopeGuard([] { Localization::instance().setLanguage(QStringLiteral("en")); });
        StampCard c(Json::parse(game.toStdString()));
        QCOMPARE(c.progressText(), line);
    }

    void screenShowsTheRecord()
    {
        StampCard c(Json::parse(R"({"id":41,"status":"completed","stamps_required":8,"user_progress":{"current_step":3}})"));
        QCOMPARE(c.world.count(QStringLiteral("get-progress")), 0); // not active: the record's own figures
        QCOMPARE(c.progressText(), QStringLiteral("Stamps: 3/8"));
        // The bar shows the same 3/8 = 0.375 as the text.
        QCOMPARE(c.find<ProgressBar>("stampProgressBar")->fraction(), 0.375);
        QCOMPARE(c.widget->stampSlots()->slotCount(), 8);
        QVERIFY(c.find("stampControls")->isVisible());
        QVERIFY(!c.find("stampDone")->isVisible());
        QVERIFY(!c.find("stampMinus")->isEnabled());
        // Six presses from 1 would reach 7, but the count stops at 8 − 3 = 5 and plus is then
        // disabled.
        for (int i = 0; i < 6; ++i)
            c.click("stampPlus");
        QCOMPARE(c.find<QLabel>("stampCount")->text(), QStringLiteral("5"));
        QVERIFY(!c.find("stampPlus")->isEnabled());
        QVERIFY(c.find("stampMinus")->isEnabled());
        // Cancel only closes the card; no completion is reported.
        c.click("stampCancel");
        QCOMPARE(c.closes, 1);
    }

    void addOutcomes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("closes");
        // A game that completes, or was already complete, shows its banner and closes the card;
        // any other answer keeps it open.
        QTest::newRow("now completed") << R"({"was_already_completed":false,"is_completed":true})" << "pos.game_completed" << true;
        QTest::newRow("already completed") << R"({"was_already_completed":true})" << "pos.game_already_completed" << true;
        QTest::newRow("neither") << R"({"message":"ok"})" << "pos.stamps_added_successfully" << false;
    }
    void addOutcomes()
    {
        QFETCH(QString, answer);
        QFETCH(QString, banner);
        QFETCH(bool, closes);
        GamesWorld probe; // the sample record, as the till hands it
        const Json game = probe.game(41);
        StampCard c(game);
        // Unlike a record marked completed, the sample record makes the card fetch its progress
        // once on opening.
        QCOMPARE(c.world.count(QStringLiteral("get-progress")), 1);
        c.world.backend.onJson("POST", "/*/partner-staff/games/add-stamps", 200, Json::parse(answer.toStdString()));
        // Plus takes the count from 1 to 2, which is the count the request must carry.
        c.click("stampPlus");
        c.click("stampAdd");
        c.click("stampAdd"); // a second press while the first runs sends nothing
        QTRY_VERIFY(!c.s().busy);
        QCOMPARE(c.world.count(QStringLiteral("add-stamps")), 1);
        // The whole body is compared: game_id from the record, card_id from card9001(), shop_id
        // from the inputs, and the counted stamps.
        QCOMPARE(c.world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/games/add-stamps"))[0].json().dump(),
                 std::string(R"({"game_id":41,"card_id":9001,"shop_id":1,"stamps":2})"));
        // The banner is the translation of the row's key, and it is shown in the success colour in
        // every row.
        QCOMPARE(c.world.banners(), QStringList{t(banner)});
        QCOMPARE(c.world.bannerColors(), QList<QColor>{AppColors::bannerSuccess()});
        QCOMPARE(c.completions, closes ? 1 : 0);
        QCOMPARE(c.closes, closes ? 1 : 0);
        // A card that stays open reads its progress again and sets the count back to 1.
        if (!closes) {
            QCOMPARE(c.world.count(QStringLiteral("get-progress")), 2);
            QCOMPARE(c.s().stampsToAdd, qint64(1));
        }
    }

    void addFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("reloads"); // the sheet and the till read the games again
        // A refusal shows the server's own message verbatim.
        QTest::newRow("refused with a message") << "refused" << "Per daug antspaudų" << 1 << 0;
        // The stamps may have been added: staff read so, and the games are read again.
        QTest::newRow("connection dropped after sending") << "drop" << "unknown" << 1 << 1;
        QTest::newRow("answer not an object") << "list" << "pos.stamps_add_error" << 1 << 0;
        // In both of these rows the card sends nothing: the game has no id, or the card id is not
        // a number.
        QTest::newRow("game without an id") << "no-id" << "pos.stamps_add_error" << 0 << 0;
        QTest::newRow("card id with a letter") << "bad-card" << "pos.stamps_add_error" << 0 << 0;
    }
    void addFailures()
    {
        QFETCH(QString, mode);
        QFETCH(QString, banner);
        QFETCH(int, sent);
        QFETCH(int, reloads);
        // The record is marked completed, so the card opens with no progress request, and its 3/8
        // must survive the failure.
        Json game = Json::parse(R"({"id":41,"status":"completed","stamps_required":8,"user_progress":{"current_step":3}})");
        Json card = card9001();
        if (mode == u"no-id")
            game.erase("id");
        if (mode == u"bad-card")
            card["id"] = "90a1";
        StampCard c(game, card);
        if (mode == u"refused")
            c.world.backend.onJson("POST", "/*/partner-staff/games/add-stamps", 422, Json{{"message", "Per daug antspaudų"}});
        if (mode == u"drop")
            c.world.backend.on("POST", "/*/partner-staff/games/add-stamps", [](const RecordedRequest &) { return FakeReply::drop(); });
        if (mode == u"list")
            c.world.backend.onJson("POST", "/*/partner-staff/games/add-stamps", 200, Json::array());
        c.click("stampAdd");
        QTRY_VERIFY(!c.s().busy);
        QCOMPARE(c.world.count(QStringLiteral("add-stamps")), sent);
        const QStringList banners = c.world.banners();
        QCOMPARE(banners.size(), 1);
        if (banner == u"unknown")
            QCOMPARE(banners[0], t(QStringLiteral("api.unknown.connection_lost")) + u' ' + t(QStringLiteral("pos.game_outcome_unknown")));
        else
            QCOMPARE(banners[0], banner.startsWith(QStringLiteral("pos.")) ? t(banner) : banner);
        QCOMPARE(c.world.bannerColors(), QList<QColor>{AppColors::bannerError()});
        // Only the dropped connection reports a completion, which makes the sheet and the till
        // read the games again; no failure closes the card.
        QCOMPARE(c.completions, reloads);
        QCOMPARE(c.closes, 0);
        QCOMPARE(c.progressText(), QStringLiteral("Stamps: 3/8"));
    }

    // A full card: its reward in the partner's colours, and a restart that reloads the
    // progress and tells the sheet.
    void doneAndRestart()
    {
        GamesWorld probe;
        // Sample 43 is a full card; its colours are overridden here to check the partner's colours
        // in the screenshot.
        Json game = probe.game(43);
        game["stamp_settings"]["background_color"] = "#FFF4E5";
        game["stamp_settings"]["text_color"] = "#C2410C";
        StampCard c(game);
        QVERIFY(c.find("stampDone")->isVisible());
        QVERIFY(!c.find("stampControls")->isVisible());
        QVERIFY(c.find("stampCompletedBadge")->isVisible());
        QCOMPARE(c.find<QLabel>("stampRewardText")->text(), QStringLiteral("A free bun"));
        QCOMPARE(c.widget->stampSlots()->input().iconName, QStringLiteral("heart"));
        QCOMPARE(c.find<QLabel>("stampCompletedAt")->text(), t(QStringLiteral("pos.completed_at")) + QStringLiteral(": 2026-12-05"));
        saveShot(c.widget, QStringLiteral("stamp_done"));

        // Restart posts restart-session, reports one completion, shows its banner, and leaves the
        // stored game active while the card stays open.
        c.click("stampRestart");
        QTRY_COMPARE(c.completions, 1);
        QCOMPARE(c.world.count(QStringLiteral("restart-session")), 1);
        QCOMPARE(c.world.banners(), QStringList{t(QStringLiteral("pos.new_game_started"))});
        QCOMPARE(jd(c.world.stored(43)["status"]), jd(Json("active")));
        QCOMPARE(c.closes, 0);

        // The sheet hands the refreshed record: the card starts again.
        GameInputs in = c.widget->inputs();
        // Only the revision bump makes the card take the new record; it then reloads and shows 0
        // of 6 with the controls back.
        in.gameData = c.world.stored(43);
        ++in.revision;
        c.widget->setInputs(in);
        QTRY_VERIFY(!c.s().loading);
        QCOMPARE(c.progressText(), QStringLiteral("Stamps: 0/6"));
        QVERIFY(c.find("stampControls")->isVisible());
    }

    void restartFailureShowsTheMessage()
    {
        GamesWorld probe;
        StampCard c(probe.game(43));
        // A 500 answer whose body has no message shows a generic server-error banner, and no
        // completion is reported.
        c.world.backend.onJson("POST", "/*/partner-staff/games/restart-session", 500, Json{{"error", 1}});
        c.click("stampRestart");
        QTRY_VERIFY(!c.s().busy);
        QCOMPARE(c.world.banners(), QStringList{QStringLiteral("Server error: 500")});
        QCOMPARE(c.completions, 0);
    }

    // New inputs reload only when the game, its status, its progress record or the card changed.
    void newInputs()
    {
        GamesWorld probe;
        StampCard c(probe.game(41));
        QCOMPARE(c.world.count(QStringLiteral("get-progress")), 1);
        c.click("stampPlus");
        // Handing back identical inputs neither reloads nor resets the count, which stays at 2.
        GameInputs in = c.widget->inputs();
        c.widget->setInputs(in);
        QCOMPARE(c.world.count(QStringLiteral("get-progress")), 1);
        QCOMPARE(c.s().stampsToAdd, qint64(2));
        // A new revision alone is enough to reload and to reset the count to 1.
        ++in.revision;
        c.widget->setInputs(in);
        QTRY_COMPARE(c.world.count(QStringLiteral("get-progress")), 2);
        QCOMPARE(c.s().stampsToAdd, qint64(1));
    }

    void completionDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Without an offset the date is shown as written; with Z the time is taken as UTC.
        QTest::newRow("no offset: as written") << "2024-03-05T14:20:00" << "2024-03-05";
        QTest::newRow("with Z: UTC") << "2024-03-05T23:30:00Z" << "2024-03-05";
        // 01:30 at +03:00 is 22:30 UTC on the day before, so the day shown moves back.
        QTest::newRow("offset moves the day") << "2024-03-06T01:30:00+03:00" << "2024-03-05";
        QTest::newRow("with a blank") << "2024-03-05 14:20:00" << "2024-03-05";
        // Text that is not a date is shown as is, and empty text stays empty.
        QTest::newRow("not a date") << "vakar" << "vakar";
        QTest::newRow("empty") << "" << "";
    }
    void completionDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(StampGameWidgetState::_formatDate(text), shown);
    }
};

MIREVO_TEST(TestStampGame)
#include "tst_stamp_game.moc"
