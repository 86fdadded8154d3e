/*
 * Tests the game detail sheet the way the till opens it. Each test builds a GamesWorld and opens
 * the sheet through OpenSheet, whose constructor starts the openSheet coroutine. The test then
 * drives the sheet by clicks or by calling the element's completion callback. It checks widgets
 * found by object name, the requests the fake backend recorded, and the two counted callbacks. The
 * counts sit in a shared SheetCounts that the coroutine and both callbacks also hold, so they stay
 * readable whether the sheet closes before or after the test's locals. Data rows give game and
 * card JSON as text, parsed per row.
 */
#include "test_registry.h"

#include "games_world.h"

#include "features/games/game_detail_bottom_sheet.h"
#include "features/games/game_icons.h"
#include "features/games/game_widgets.h"
#include "features/games/stamp_game_widget.h"
#include "shared/widgets/adaptive_sheet.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// The sheet opened over a shown window, with the till's two callbacks counted. The counts
// outlive this object: a sheet still open at the end closes with the window after it.
struct SheetCounts
{
    int completions = 0;
    int closes = 0;
    // Set only once the awaited show returns. For empty records it is already true when the
    // OpenSheet constructor returns; otherwise only after the sheet has closed.
    bool finished = false;
};

// Started and not awaited. The sheet can already be found when the constructor returns, and the
// line after the await runs later, when show completes.
QCoro::Task<void> openSheet(QWidget *context, Json game, Json card, std::shared_ptr<SheetCounts> counts)
{
    // Callbacks made before the await: a temporary in an awaited call is not destroyed safely.
    std::function<void()> completed = [counts] { ++counts->completions; };
    std::function<void()> closed = [counts] { ++counts->closes; };
    co_await GameDetailBottomSheet::show(context, std::move(game), std::move(card), 1, std::move(completed), std::move(closed));
    counts->finished = true;
}

struct OpenSheet
{
    GamesWorld &world;
    std::shared_ptr<SheetCounts> counts = std::make_shared<SheetCounts>();
    // Read-only views into the shared counts, so tests can write open.closes. They are initialised
    // after counts because members initialise in declaration order, so counts must stay declared
    // above them.
    const int &completions = counts->completions;
    const int &closes = counts->closes;
    const bool &finished = counts->finished;

    OpenSheet(GamesWorld &w, Json game, Json card = card9001())
        : world(w)
    {
        // The returned task is not kept; tests see the outcome only through counts.
        openSheet(world.host.page(), std::move(game), std::move(card), counts);
    }
    // Searches the host's children, so it returns null before the sheet exists and after it is
    // deleted. Tests wait on it with QTRY_VERIFY(open.sheet()) and check deletion with
    // !open.sheet().
    GameDetailBottomSheet *sheet() const { return world.host.findChild<GameDetailBottomSheet *>(); }
    template <typename T = QWidget> T *find(const char *name) const
    {
        // With no sheet this yields null instead of dereferencing one. Callers that use the result
        // at once assume the sheet is open.
        return sheet() ? sheet()->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QString noticeLine(int i) const
    {
        // For example, i = 1 looks up "gameTypeNoticeLine1". A missing label gives an empty
        // string, so a comparison fails instead of crashing.
        auto *l = find<QLabel>(qPrintable(QStringLiteral("gameTypeNoticeLine%1").arg(i)));
        return l ? l->text() : QString();
    }
};

} // namespace

class TestGameSheet : public QObject
{
    Q_OBJECT
private slots:
    // English so that texts built with t() compare against the labels. cleanup restores it because
    // names() switches the language per row.
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }
    void cleanup() { Localization::instance().setLanguage(QStringLiteral("en")); }

    void emptyRecordsOpenNothing_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("card");
        QTest::newRow("empty card") << R"({"id":41,"name":"Kava","game_type":"stamps"})" << "{}";
        QTest::newRow("empty game") << "{}" << R"({"id":9001})";
    }
    void emptyRecordsOpenNothing()
    {
        QFETCH(QString, game);
        QFETCH(QString, card);
        GamesWorld world;
        // Checked with no wait: for an empty game or an empty card, show must finish at once,
        // without ever making a sheet or calling the close callback.
        OpenSheet open(world, Json::parse(game.toStdString()), Json::parse(card.toStdString()));
        QVERIFY(open.finished);
        QVERIFY(!open.sheet());
        QCOMPARE(open.closes, 0);
    }

    // The element by the type, compared lower-cased; the notice names the type as written.
    void elementByType_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("element"); // its object name; empty: the notice
        QTest::addColumn<QString>("typeLine");
        QTest::addColumn<uint>("icon");
        // Types match without regard to case, and the old "type" key is read when "game_type" is
        // absent. An unknown type, or none at all, gets no element and the notice instead; with no
        // type the notice line reads "default".
        QTest::newRow("STAMP_CARD in capitals") << R"({"id":1,"game_type":"STAMP_CARD","status":"completed"})" << "stampGame" << "" << 0xe866u;
        QTest::newRow("old key") << R"({"id":1,"type":"stamps","status":"completed"})" << "stampGame" << "" << 0xe866u;
        QTest::newRow("collection") << R"({"id":1,"game_type":"collection"})" << "" << "collection" << 0xe3b6u;
        QTest::newRow("no type") << R"({"id":1})" << "" << "default" << 0xea28u;
        QTest::newRow("Wheel in capitals") << R"({"id":1,"game_type":"Wheel"})" << "wheelGame" << "" << 0xeb40u;
        QTest::newRow("scratch") << R"({"id":1,"game_type":"scratch"})" << "scratchGame" << "" << 0xe638u;
        QTest::newRow("quiz under the old key") << R"({"id":1,"type":"quiz"})" << "quizGame" << "" << 0xf04cu;
        QTest::newRow("MEMORY in capitals") << R"({"id":1,"game_type":"MEMORY"})" << "memoryGame" << "" << 0xea4au;
    }
    void elementByType()
    {
        QFETCH(QString, game);
        QFETCH(QString, element);
        QFETCH(QString, typeLine);
        QFETCH(uint, icon);
        GamesWorld world;
        OpenSheet open(world, Json::parse(game.toStdString()));
        QTRY_VERIFY(open.sheet());
        // element() is null in the notice case and maps to the empty string, which is what the
        // element column holds for those rows.
        QCOMPARE(open.sheet()->element() ? open.sheet()->element()->objectName() : QString(), element);
        // The notice exists exactly when there is no element.
        QCOMPARE(bool(open.find("gameTypeNotice")), element.isEmpty());
        QCOMPARE(open.find<QLabel>("gameSheetIcon")->property("glyph").toUInt(), icon);
        if (element.isEmpty()) {
            QCOMPARE(open.noticeLine(0), t(QStringLiteral("pos.game_type_not_supported")));
            QCOMPARE(open.noticeLine(1), t(QStringLiteral("pos.game_type")) + QStringLiteral(": ") + typeLine);
            QCOMPARE(open.noticeLine(2), t(QStringLiteral("pos.contact_support_for_game")));
            // Only the collection row saves a picture, so the notice is shot once.
            if (typeLine == u"collection")
                saveShot(&world.host, QStringLiteral("game_sheet_notice"));
        }
        // Closing by the button both ends the awaited show (finished) and calls the close callback
        // exactly once.
        QTest::mouseClick(open.find("gameSheetClose"), Qt::LeftButton);
        QTRY_VERIFY(open.finished);
        QCOMPARE(open.closes, 1);
        QVERIFY(world.backend.requests().empty()); // neither the notice nor a finished card asks anything
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        // The name object is read in the current language. An empty object or null falls back to
        // the pos.unnamed_game key.
        QTest::newRow("English") << R"({"lt":"Kavos kortelė","en":"Coffee card"})" << "en" << "Coffee card";
        QTest::newRow("Lithuanian") << R"({"lt":"Kavos kortelė","en":"Coffee card"})" << "lt" << "Kavos kortelė";
        QTest::newRow("empty object") << "{}" << "en" << "pos.unnamed_game";
        QTest::newRow("no name") << "null" << "en" << "pos.unnamed_game";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        Localization::instance().setLanguage(language);
        GamesWorld world;
        Json game = Json::parse(R"({"id":1,"game_type":"collection"})");
        game["name"] = Json::parse(name.toStdString());
        OpenSheet open(world, game);
        QTRY_VERIFY(open.sheet());
        // A "pos." prefix in the shown column marks a translation key that goes through t(); any
        // other value is the literal text.
        QCOMPARE(open.find<ElidedLabel>("gameSheetName")->text(), shown.startsWith(u"pos.") ? t(shown) : shown);
        // None of these games has a description, so its label stays hidden.
        QVERIFY(!open.find("gameSheetDescription")->isVisible());
    }

    // A finished game: the history replaces the record (once, however often it is
    // reported) and the till is told.
    void completionRefreshesTheRecord()
    {
        GamesWorld world;
        const Json game = world.game(41);
        OpenSheet open(world, game);
        QTRY_VERIFY(open.sheet());
        auto *element = open.sheet()->element();
        // Opening the stamp game asks get-progress once. The picture waits until the element has
        // finished loading.
        QTRY_COMPARE(world.count(QStringLiteral("get-progress")), 1);
        QTRY_VERIFY(!qobject_cast<StampGameWidget *>(element)->state().loading);
        saveShot(&world.host, QStringLiteral("game_sheet_stamps"));
        // Changed after opening, so the history carries step 5, which the open sheet has not seen.
        world.stored(41)["user_progress"]["current_step"] = 5;
        // Answers with the card's whole stored list, 50 ms late, so the second report below
        // arrives while the first history call is still pending.
        world.backend.on("POST", "/*/partner-staff/games/customer-history", [&](const RecordedRequest &) {
            Json list = Json::array();
            for (const Json &g : world.backend.state()["games"]["cards"]["9001"])
                list.push_back(g);
            FakeReply r = FakeReply::json(Json{{"data", list}});
            r.delayMs = 50;
            return r;
        });
        element->inputs().onGameCompleted();
        element->inputs().onGameCompleted(); // a second report while the first runs
        // Two reports during one refresh give one completion and one history request.
        QTRY_COMPARE(open.completions, 1);
        QCOMPARE(world.count(QStringLiteral("customer-history")), 1);
        QCOMPARE(world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/games/customer-history"))[0].json().dump(),
                 std::string(R"({"card_id":9001,"shop_id":1,"page":1,"per_page":100})"));
        // The refreshed record shows the stored step 5 under current_stamps.
        QCOMPARE(jd(jsonAt(open.sheet()->gameData(), "current_stamps")), jd(Json(5)));
        // The element's inputs were replaced exactly once, for the changed record.
        QCOMPARE(element->inputs().revision, 1);
        QTRY_COMPARE(world.count(QStringLiteral("get-progress")), 2); // the element reloads for the new record
        QVERIFY(!open.sheet()->busy());

        // The same history again: nothing changes, the till is still told.
        element->inputs().onGameCompleted();
        QTRY_COMPARE(open.completions, 2);
        // Still 1: a history equal to the current record does not replace the element's inputs.
        QCOMPARE(element->inputs().revision, 1);
    }

    void completionCardIds_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<int>("told");
        // Text made only of digits is taken as the card id and fetched. A letter stops both the
        // fetch and the telling. No id at all skips the fetch but still tells the till.
        QTest::newRow("digits as text") << R"({"id":"9001"})" << 1 << 1;
        QTest::newRow("text with a letter") << R"({"id":"90x1"})" << 0 << 0;
        QTest::newRow("no id") << R"({"card_number":"MRV-100001"})" << 0 << 1;
    }
    void completionCardIds()
    {
        QFETCH(QString, card);
        QFETCH(int, fetches);
        QFETCH(int, told);
        GamesWorld world;
        OpenSheet open(world, Json::parse(R"({"id":41,"name":"Kava","game_type":"collection"})"), Json::parse(card.toStdString()));
        QTRY_VERIFY(open.sheet());
        // Called on the sheet directly: a collection game has no element to report through.
        open.sheet()->_handleGameCompleted();
        QTRY_VERIFY(!open.sheet()->busy());
        // Processes pending events once more, so a late history request or callback would be
        // counted.
        QTest::qWait(0);
        QCOMPARE(world.count(QStringLiteral("customer-history")), fetches);
        QCOMPARE(open.completions, told);
    }

    // A started stamp card in the sheet, light and dark, for a person to look at: its empty
    // slots are outlines of the partner's icon.
    void stampCardLooks_data() { addThemeRows(); }
    void stampCardLooks()
    {
        // Made before the world, so the widgets are built in the row's brightness; its destructor
        // restores light after the test.
        const RowTheme theme;
        GamesWorld world;
        Json &stored = world.stored(42);
        stored["status"] = "active";
        // The stored record is made active at step 4 before opening, so the sheet receives game 42
        // with that progress.
        stored["user_progress"] = Json{{"current_step", 4}, {"completed", false}, {"completed_at", nullptr}, {"history", Json::array()}};
        OpenSheet open(world, world.game(42));
        QTRY_VERIFY(open.sheet());
        auto *stamp = qobject_cast<StampGameWidget *>(open.sheet()->element());
        QVERIFY(stamp);
        QTRY_VERIFY(stamp->state().detailedProgress && !stamp->state().loading);
        // The figure shown matches the stored step of 4.
        QCOMPARE(stamp->state().figures().current, 4);
        saveShot(&world.host, QStringLiteral("game_sheet_stamp_card") + theme.suffix);
    }

    // The header is the record's: a refresh that renames the game or changes its
    // description shows the new ones.
    void headerFollowsTheRecord()
    {
        GamesWorld world;
        OpenSheet open(world, world.game(41));
        QTRY_VERIFY(open.sheet());
        QCOMPARE(open.find<ElidedLabel>("gameSheetName")->text(), QStringLiteral("Coffee card"));
        QVERIFY(open.find("gameSheetDescription")->isVisible());
        Json &stored = world.stored(41);
        stored["name"] = Json{{"lt", "Kavos kortelė 2"}, {"en", "Coffee card 2"}};
        stored.erase("description");
        open.sheet()->element()->inputs().onGameCompleted();
        QTRY_COMPARE(open.find<ElidedLabel>("gameSheetName")->text(), QStringLiteral("Coffee card 2"));
        QVERIFY(!open.find("gameSheetDescription")->isVisible());
        // The icon is unchanged because the type is still stamps.
        QCOMPARE(open.find<QLabel>("gameSheetIcon")->property("glyph").toUInt(), uint(game_icons::forType(QStringLiteral("stamps"))));
        // A report that arrives while a refresh runs fetches nothing new (see
        // completionRefreshesTheRecord), so the next change waits for this refresh to end.
        QTRY_VERIFY(!open.sheet()->busy());
        stored["description"] = Json{{"lt", "Nauja"}, {"en", "Now every sixth"}};
        // Copies the type to the old key before the game_type key is removed.
        stored["type"] = stored["game_type"];
        stored.erase("game_type"); // the type under the other key: the same icon
        open.sheet()->element()->inputs().onGameCompleted();
        QTRY_COMPARE(open.find<ElidedLabel>("gameSheetDescription")->text(), QStringLiteral("Now every sixth"));
        QVERIFY(open.find("gameSheetDescription")->isVisible());
        // Each of the two reports told the till.
        QCOMPARE(open.completions, 2);
    }

    // An element's completion reported after the sheet has closed (a late answer) still
    // tells the till, without a history call: no record is left to refresh. A card id the
    // backend cannot have given keeps it from being told, as in an open sheet.
    void completionAfterTheClose_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("gone"); // the sheet deleted, or only closed
        QTest::addColumn<int>("told");
        QTest::newRow("closed") << R"({"id":9001})" << false << 1;
        QTest::newRow("gone") << R"({"id":9001})" << true << 1;
        QTest::newRow("gone, digits as text") << R"({"id":"9001"})" << true << 1;
        QTest::newRow("gone, no card id") << R"({"card_number":"MRV-100001"})" << true << 1;
        QTest::newRow("gone, a letter in the card id") << R"({"id":"90x1"})" << true << 0;
    }
    void completionAfterTheClose()
    {
        QFETCH(QString, card);
        QFETCH(bool, gone);
        QFETCH(int, told);
        GamesWorld world;
        OpenSheet open(world, world.game(43), Json::parse(card.toStdString()));
        QTRY_VERIFY(open.sheet());
        // Copied before the close, so the callback outlives the sheet and its element.
        const GameInputs inputs = open.sheet()->element()->inputs();
        QTest::mouseClick(open.find("gameSheetClose"), Qt::LeftButton);
        QTRY_COMPARE(open.closes, 1);
        if (gone)
            QTRY_VERIFY(!open.sheet());
        // Calls the copied callback after the sheet is closed or deleted.
        inputs.onGameCompleted();
        // Compared with no wait: the till is told synchronously when no record is left to refresh.
        QCOMPARE(open.completions, told);
        // Lets any request that was started go out before the history count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(world.count(QStringLiteral("customer-history")), 0);
    }

    // The stamp card's completion closes the sheet at once; the till hears of the close
    // first and of the completion once the history has answered.
    void completionThenClose()
    {
        GamesWorld world;
        // Set before opening, so that in this sample a single stampAdd click finishes the card.
        world.stored(41)["user_progress"]["current_step"] = 7;
        OpenSheet open(world, world.game(41));
        QTRY_VERIFY(open.sheet());
        auto *stamp = qobject_cast<StampGameWidget *>(open.sheet()->element());
        QTRY_VERIFY(!stamp->state().loading);
        QTest::mouseClick(stamp->findChild<QWidget *>(QStringLiteral("stampAdd")), Qt::LeftButton);
        QTRY_VERIFY(open.finished);
        // By the time show returns, the close has already been reported.
        QCOMPARE(open.closes, 1);
        // The completion arrives only after the history answers, later than the close.
        QTRY_COMPARE(open.completions, 1);
        QCOMPARE(world.count(QStringLiteral("customer-history")), 1);
        // The backend recorded the card as finished.
        QCOMPARE(jd(world.stored(41)["status"]), jd(Json("completed")));
        // The sheet is deleted after it closes.
        QTRY_VERIFY(!open.sheet());
    }
};

MIREVO_TEST(TestGameSheet)
#include "tst_game_sheet.moc"
