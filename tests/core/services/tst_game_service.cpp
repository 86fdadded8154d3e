/*
 * Checks GameService against the fake backend held by ApiFixture. It covers each call's method,
 * path and JSON body, how answers pass through unchanged, how the customer history list is
 * reshaped, which failure texts come back, and how idOf reads an id. Every test builds its own
 * ApiFixture. The one test that switches ApiService::currentLocale to "en" puts it back to "lt"
 * before its first comparison, so a failing check cannot leave the next row on the wrong locale.
 */
#include "async_test.h"
#include "test_registry.h"
#include "api_fixture.h"

#include "core/services/game_service.h"

#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Registers the given answer and status for the history route, with "*" in place of the language
// segment. It then awaits the history call for card 9001 and shop 1, and copies the returned items
// into one JSON array, so a table row can compare the whole shaped result as one compact string.
QString history(ApiFixture &f, const Json &answer, int status = 200)
{
    f.backend.onJson("POST", "/*/partner-staff/games/customer-history", status, answer);
    Json shaped = Json::array();
    for (const Json &g : mirevo::test::awaitTask(GameService::getCustomerGameHistory(9001, 1)))
        shaped.push_back(g);
    return dump(shaped);
}

} // namespace

class TestGameService : public QObject
{
    Q_OBJECT
private slots:
    // Every call with the interface in English: the path under "en" (never a second
    // language segment) and the body with its keys in order.
    void requests_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        // A card id with no user id sends only shop_id and card_id, so an absent optional argument
        // leaves its key out rather than sending null.
        QTest::newRow("card games, card") << "cards" << "games/get-card-games" << R"({"shop_id":5,"card_id":17})";
        // With all three ids the keys follow the order shop_id, card_id, user_id; the body is
        // compared as text, so this order is part of the contract.
        QTest::newRow("card games, all three") << "cards-all" << "games/get-card-games" << R"({"shop_id":5,"card_id":17,"user_id":501})";
        QTest::newRow("card games, user only") << "cards-user" << "games/get-card-games" << R"({"shop_id":5,"user_id":501})";
        QTest::newRow("start") << "start" << "games/start-session" << R"({"game_id":41,"card_id":9001,"shop_id":1})";
        QTest::newRow("restart") << "restart" << "games/restart-session" << R"({"game_id":41,"card_id":9001,"shop_id":1})";
        QTest::newRow("progress") << "progress" << "games/get-progress" << R"({"game_id":41,"card_id":9001})";
        QTest::newRow("wheel") << "wheel" << "games/play-wheel" << R"({"game_id":44,"card_id":9001,"shop_id":1})";
        QTest::newRow("scratch") << "scratch" << "games/play-scratch" << R"({"game_id":45,"card_id":9001,"shop_id":1})";
        QTest::newRow("memory") << "memory" << "games/play-memory" << R"({"game_id":46,"card_id":9001,"shop_id":1,"sequence":[2,0,3]})";
        QTest::newRow("quiz") << "quiz" << "games/submit-quiz" << R"({"game_id":47,"card_id":9001,"shop_id":1,"answer":"Etiopija","question_id":1})";
        QTest::newRow("add stamps") << "add" << "games/add-stamps" << R"({"game_id":41,"card_id":9001,"shop_id":1,"stamps":2})";
        // The call passes only card and shop, yet the body carries page 1 and per_page 100, which
        // the service adds itself.
        QTest::newRow("history") << "history" << "games/customer-history" << R"({"card_id":9001,"shop_id":1,"page":1,"per_page":100})";
    }
    void requests()
    {
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(QString, body);
        ApiFixture f;
        // Sets the locale to "en" so every path must carry "/en/".
        ApiService::currentLocale = QStringLiteral("en");
        // Starts as a success so that the history row, whose result is not an ApiResponse and is
        // discarded, still passes the success check.
        ApiResponse r = ApiResponse::ok();
        if (op == u"cards") r = mirevo::test::awaitTask(GameService::getCardGames(5, 17));
        if (op == u"cards-all") r = mirevo::test::awaitTask(GameService::getCardGames(5, 17, 501));
        if (op == u"cards-user") r = mirevo::test::awaitTask(GameService::getCardGames(5, std::nullopt, 501));
        if (op == u"start") r = mirevo::test::awaitTask(GameService::startGameSession(41, 9001, 1));
        if (op == u"restart") r = mirevo::test::awaitTask(GameService::restartGameSession(41, 9001, 1));
        if (op == u"progress") r = mirevo::test::awaitTask(GameService::getGameProgress(41, 9001));
        if (op == u"wheel") r = mirevo::test::awaitTask(GameService::playWheel(44, 9001, 1));
        if (op == u"scratch") r = mirevo::test::awaitTask(GameService::playScratch(45, 9001, 1));
        if (op == u"memory") r = mirevo::test::awaitTask(GameService::playMemory(46, 9001, 1, {2, 0, 3}));
        if (op == u"quiz") r = mirevo::test::awaitTask(GameService::submitQuizAnswer(47, 9001, 1, QStringLiteral("Etiopija"), 1));
        if (op == u"add") r = mirevo::test::awaitTask(GameService::addStamps(41, 9001, 1, 2));
        if (op == u"history") mirevo::test::awaitTask(GameService::getCustomerGameHistory(9001, 1));
        // Restores "lt" before any QCOMPARE: a failing comparison returns from the test at once
        // and would otherwise leave "en" for the tests after it.
        ApiService::currentLocale = QStringLiteral("lt");
        QCOMPARE(f.lastMethod(), QByteArray("POST"));
        // For the start row this builds "/en/partner-staff/games/start-session".
        QCOMPARE(f.lastPath(), QStringLiteral("/en/partner-staff/") + path);
        QCOMPARE(f.lastBody(), body);
        QVERIFY2(r.success, qPrintable(r.toString()));
    }

    // The answer keys the games read come through as the body itself.
    void answersArePassedOn()
    {
        // No route is registered here, so the answers come from the fixture's own contract routes.
        ApiFixture f;
        auto r = mirevo::test::awaitTask(GameService::getCardGames(1, 9001));
        QVERIFY((*r.data)["data"]["games"].size() >= 7);
        r = mirevo::test::awaitTask(GameService::getGameProgress(41, 9001));
        // Compares the inner "data" object key by key, including the null completed_at, to show
        // nothing is dropped or renamed on the way.
        QCOMPARE(dump((*r.data)["data"]), QStringLiteral(R"({"progress":{"current_step":3,"completed":false,"completed_at":null,"history":[]},"stamps_required":8})"));
        // With step 3 of 8 in the progress above, five stamps reach 8, and the answer reports the
        // game as completed.
        r = mirevo::test::awaitTask(GameService::addStamps(41, 9001, 1, 5));
        QCOMPARE(dump((*r.data)["is_completed"]), QStringLiteral("true"));
        // One more stamp after completion is reported as already completed rather than completing
        // it again.
        r = mirevo::test::awaitTask(GameService::addStamps(41, 9001, 1, 1));
        QCOMPARE(dump((*r.data)["was_already_completed"]), QStringLiteral("true"));
    }

    void historyShaping_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shaped");
        const QString item = R"({"id":1,"user_progress":{"current_step":3},"stamps_required":10})";
        // Shaping keeps every original key and appends current_stamps, taken from
        // user_progress.current_step (3), and total_stamps, taken from stamps_required (10).
        const QString shapedItem = R"({"id":1,"user_progress":{"current_step":3},"stamps_required":10,"current_stamps":3,"total_stamps":10})";
        QTest::newRow("data is a list") << QString(R"({"data":[%1]})").arg(item) << 200 << QString("[%1]").arg(shapedItem);
        // A bare top-level list is accepted just like a list under "data".
        QTest::newRow("the answer is a list") << QString("[%1]").arg(item) << 200 << QString("[%1]").arg(shapedItem);
        // An object under "data" is not a list of games, so the result is empty.
        QTest::newRow("data is an object") << R"({"data":{"games":[]}})" << 200 << "[]";
        QTest::newRow("no body") << "null" << 200 << "[]";
        // A failed status yields an empty list; the server's message is not passed on to the
        // caller.
        QTest::newRow("failed call") << R"({"message":"Klaida"})" << 500 << "[]";
        // Without user_progress, current_stamps is 0 and the total falls back to
        // stamp_settings.stamps_required (6).
        QTest::newRow("no progress, settings total")
            << R"({"data":[{"id":2,"stamp_settings":{"stamps_required":6}}]})" << 200
            << R"([{"id":2,"stamp_settings":{"stamps_required":6},"current_stamps":0,"total_stamps":6}])";
        // With no total anywhere, total_stamps defaults to 8.
        QTest::newRow("neither total: 8") << R"({"data":[{"id":3,"user_progress":null}]})" << 200
                                          << R"([{"id":3,"user_progress":null,"current_stamps":0,"total_stamps":8}])";
        // A user_progress that is a list rather than an object empties the whole result, not just
        // that item.
        QTest::newRow("progress as a list spoils all")
            << R"({"data":[{"id":1},{"id":2,"user_progress":[]}]})" << 200 << "[]";
        QTest::newRow("an item that is not an object spoils all") << R"({"data":[{"id":1},7]})" << 200 << "[]";
    }
    void historyShaping()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(QString, shaped);
        ApiFixture f;
        // The row's answer text is parsed into Json first, so "null" becomes a JSON null body.
        QCOMPARE(history(f, Json::parse(answer.toStdString()), status), shaped);
    }

    void failureTexts()
    {
        ApiFixture f;
        // A failing status with a "message" key returns that text as the failure message.
        f.backend.onJson("POST", "/*/partner-staff/games/get-progress", 500, Json{{"message", "Žaidimas nerastas"}});
        auto r = mirevo::test::awaitTask(GameService::getGameProgress(41, 9001));
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>(QStringLiteral("Žaidimas nerastas")));
        // Without a "message" key, the text falls back to "Server error: " followed by the status.
        f.backend.onJson("POST", "/*/partner-staff/games/get-progress", 500, Json{{"error", true}});
        r = mirevo::test::awaitTask(GameService::getGameProgress(41, 9001));
        QCOMPARE(r.message, std::optional<QString>(QStringLiteral("Server error: 500")));

        // A client that cannot send at all: each call's own text.
        ApiService::resetForTesting();
        r = mirevo::test::awaitTask(GameService::startGameSession(41, 9001, 1));
        QVERIFY(!r.success);
        // Starting a session gives the generic network text, while restart and progress prefix
        // their own wording.
        QCOMPARE(r.message, std::optional<QString>(QStringLiteral("Network error occurred")));
        r = mirevo::test::awaitTask(GameService::restartGameSession(41, 9001, 1));
        QVERIFY(r.message && r.message->startsWith(QStringLiteral("Failed to restart game session: ")));
        r = mirevo::test::awaitTask(GameService::getGameProgress(41, 9001));
        QVERIFY(r.message && r.message->startsWith(QStringLiteral("Failed to get game progress: ")));
        // The history call signals failure only by returning an empty list.
        QVERIFY(mirevo::test::awaitTask(GameService::getCustomerGameHistory(9001, 1)).isEmpty());
    }

    void ids_data()
    {
        QTest::addColumn<QString>("value");
        // Since the comparison uses value_or(-1), -1 stands for "no id found".
        QTest::addColumn<qint64>("id"); // -1: none
        QTest::newRow("integer") << "12" << qint64(12);
        // A string made only of digits is read as the number it spells.
        QTest::newRow("text of digits") << R"("12")" << qint64(12);
        QTest::newRow("text with a letter") << R"("12a")" << qint64(-1);
        // A leading blank is enough to reject the string, so no trimming takes place.
        QTest::newRow("text with a blank") << R"(" 12")" << qint64(-1);
        // A real number is refused outright rather than truncated to 12.
        QTest::newRow("real") << "12.5" << qint64(-1);
        QTest::newRow("null") << "null" << qint64(-1);
    }
    void ids()
    {
        QFETCH(QString, value);
        QFETCH(qint64, id);
        const auto got = GameService::idOf(Json::parse(value.toStdString()));
        QCOMPARE(got.value_or(-1), id);
    }
};

MIREVO_TEST(TestGameService)
#include "tst_game_service.moc"
