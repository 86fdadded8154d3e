#include "test_registry.h"

#include "async_test.h"
#include "screenshot.h"
#include "till_fixture.h"

#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/games_tab.h"
#include "features/pos/widgets/pos_ui.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const QString kCardGames = QStringLiteral("/lt/partner-staff/games/get-card-games");
const QString kStart = QStringLiteral("/lt/partner-staff/games/start-session");

Json ruta()
{
    return Json::parse(R"({"owner":{"id":501,"name":"Rūta Petraitienė"},
                           "card":{"id":9001,"card_number":"MRV-100001","points_balance":240},
                           "games_count":7,"coupons_count":0})");
}

// A signed-in till of shop 1 holding a customer, its games loaded; the game sheet answered
// by the script.
struct Till : TillFixture
{
    explicit Till(const Json &customer = ruta())
        : TillFixture(TillOptions{customer})
    {
        QTRY_VERIFY(!state->_gamesLoading);
    }
    Json game(qint64 id) const
    {
        for (const Json &g : state->_games)
            if (g.value("id", Json()) == id)
                return g;
        return Json::object();
    }
    void select(const Json &game) { awaitTask(state->_handleGameSelected(game)); }
};

} // namespace

class TestTillGames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // The held customer's games, each with its stamp figures added.
    void loadsTheCustomersGames()
    {
        Till till;
        QCOMPARE(till.backend.countOf("POST", kCardGames), 1);
        QCOMPARE(till.backend.requestsTo("POST", kCardGames)[0].json().dump(), std::string(R"({"shop_id":1,"card_id":9001,"user_id":501})"));
        QCOMPARE(int(till.state->_games.size()), 7);
        QCOMPARE(jd(till.game(41)["current_stamps"]), jd(Json(3)));
        QCOMPARE(jd(till.game(41)["total_stamps"]), jd(Json(8)));
        QCOMPARE(jd(till.game(42)["current_stamps"]), jd(Json(0)));  // not started
        QCOMPARE(jd(till.game(42)["total_stamps"]), jd(Json(10)));   // from its stamp settings
        QCOMPARE(jd(till.game(44)["total_stamps"]), jd(Json(8)));    // neither
    }

    void loadFailuresLeaveNoGames_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << R"({"message":"Klaida"})" << 500;
        QTest::newRow("a game that is not a map") << R"({"data":{"games":[{"id":1},"x"]}})" << 200;
        QTest::newRow("no list") << R"({"data":{}})" << 200;
    }
    void loadFailuresLeaveNoGames()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        Till till;
        till.backend.onJson("POST", "/*/partner-staff/games/get-card-games", status, Json::parse(answer.toStdString()));
        awaitTask(till.state->_loadGames());
        QVERIFY(till.state->_games.empty());
        QVERIFY(!till.state->_gamesLoading);
    }

    void noCustomerAsksNothing()
    {
        Till till(Json::object());
        QCOMPARE(till.backend.countOf("POST", kCardGames), 0);
        QVERIFY(till.state->_games.empty());
    }

    // A slow answer for the customer held before is dropped once a newer load has answered.
    void staleAnswerIsDropped()
    {
        Till till;
        till.backend.on("POST", "/*/partner-staff/games/get-card-games", [](const RecordedRequest &r) {
            const bool old = r.json().value("card_id", Json()) == 9001;
            Json games = Json::array({Json{{"id", old ? 1 : 2}, {"name", "x"}, {"game_type", "stamps"}}});
            FakeReply reply = FakeReply::json(Json{{"data", {{"games", games}}}});
            reply.delayMs = old ? 300 : 0;
            return reply;
        });
        auto first = till.state->_loadGames();
        till.state->_currentScanData["card"]["id"] = 9004;
        awaitTask(till.state->_loadGames());
        QCOMPARE(jd(till.state->_games[0]["id"]), jd(Json(2)));
        awaitTask(std::move(first));
        QCOMPARE(jd(till.state->_games[0]["id"]), jd(Json(2)));
        QVERIFY(!till.state->_gamesLoading);
    }

    // The games the sheet plays open, their type compared as written.
    void typeGate_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<bool>("opens");
        QTest::newRow("stamps") << R"({"id":41,"name":"Kava","game_type":"stamps","status":"active"})" << true;
        QTest::newRow("stamp") << R"({"id":41,"name":"Kava","game_type":"stamp","status":"active"})" << true;
        QTest::newRow("stamp_card under the old key") << R"({"id":41,"name":"Kava","type":"stamp_card","status":"active"})" << true;
        QTest::newRow("Stamps in capitals") << R"({"id":41,"name":"Kava","game_type":"Stamps","status":"active"})" << false;
        QTest::newRow("wheel") << R"({"id":44,"name":"Ratas","game_type":"wheel","status":"active"})" << true;
        QTest::newRow("scratch") << R"({"id":45,"name":"Kortelė","game_type":"scratch","status":"active"})" << true;
        QTest::newRow("Wheel in capitals") << R"({"id":44,"name":"Ratas","game_type":"Wheel","status":"active"})" << false;
        QTest::newRow("memory") << R"({"id":46,"name":"Atmintis","game_type":"memory","status":"active"})" << true;
        QTest::newRow("quiz under the old key") << R"({"id":47,"name":"Viktorina","type":"quiz","status":"active"})" << true;
        QTest::newRow("Quiz in capitals") << R"({"id":47,"name":"Viktorina","game_type":"Quiz","status":"active"})" << false;
        QTest::newRow("no type") << R"({"id":41,"name":"Kava"})" << false;
    }
    void typeGate()
    {
        QFETCH(QString, game);
        QFETCH(bool, opens);
        Till till;
        till.select(Json::parse(game.toStdString()));
        QCOMPARE(till.dialogs.gameRequests.size(), opens ? 1 : 0);
        QCOMPARE(till.backend.countOf("POST", kStart), 0);
        if (!opens) {
            QCOMPARE(till.banners.size(), 1);
            QCOMPARE(till.banners[0].first, t(QStringLiteral("pos.game_type_not_supported")));
            QCOMPARE(till.banners[0].second, PosScreenState::kWarningColor);
        } else {
            const GameSheetRequest &r = till.dialogs.gameRequests[0];
            QCOMPARE(jd(r.game), jd(Json::parse(game.toStdString())));
            QCOMPARE(jd(r.card["id"]), jd(Json(9001)));
            QCOMPARE(r.shopId, std::int64_t(1));
        }
    }

    // An available card is started first and opens as an active one; the list is left as it is.
    void availableCardIsStarted()
    {
        Till till;
        const Json game = till.game(42);
        Json asText = game;
        asText["id"] = "42";
        till.select(asText);
        QCOMPARE(till.backend.countOf("POST", kStart), 1);
        QCOMPARE(till.backend.requestsTo("POST", kStart)[0].json().dump(), std::string(R"({"game_id":42,"card_id":9001,"shop_id":1})"));
        QCOMPARE(till.dialogs.gameRequests.size(), 1);
        const Json &opened = till.dialogs.gameRequests[0].game;
        QCOMPARE(jd(opened["status"]), jd(Json("active")));
        QCOMPARE(opened["user_progress"].dump(), std::string(R"({"current_step":0,"completed":false,"completed_at":null,"history":[]})"));
        QCOMPARE(jd(till.game(42)["status"]), jd(Json("available")));
        // The sheet's close refreshes the customer, and with it the games.
        QTRY_COMPARE(till.backend.countOf("POST", kCardGames), 2);
        QTRY_COMPARE(jd(till.game(42)["status"]), jd(Json("active")));
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("refused") << "refused";
        QTest::newRow("game id with a letter") << "bad-id";
        QTest::newRow("customer without a card") << "no-card";
    }
    void startFailures()
    {
        QFETCH(QString, mode);
        Till till;
        Json game = till.game(42);
        if (mode == u"refused")
            till.backend.onJson("POST", "/*/partner-staff/games/start-session", 422, Json{{"message", "Ne"}});
        if (mode == u"bad-id")
            game["id"] = "4x2";
        if (mode == u"no-card")
            till.state->_currentScanData.erase("card");
        till.select(game);
        QCOMPARE(till.dialogs.gameRequests.size(), 0);
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, t(QStringLiteral("pos.game_session_start_error")));
        QCOMPARE(till.banners[0].second, PosScreenState::kErrorColor);
        QCOMPARE(till.backend.countOf("POST", kStart), mode == u"refused" ? 1 : 0);
    }

    // Without a name nothing opens, after the session start; without an id nothing at all.
    void unnamedOrIdlessGames()
    {
        Till till;
        Json game = till.game(42);
        game.erase("name");
        till.select(game);
        QCOMPARE(till.backend.countOf("POST", kStart), 1);
        QCOMPARE(till.dialogs.gameRequests.size(), 0);
        QVERIFY(till.banners.isEmpty());
        game = till.game(41);
        game.erase("id");
        till.select(game);
        QCOMPARE(till.dialogs.gameRequests.size(), 0);
        QVERIFY(till.banners.isEmpty());
    }

    // The games tab: one card per game, tinted by status, with its progress line; a tap opens it.
    void gamesTab()
    {
        Till till;
        till.dialogs.gameSheetClosesAtOnce = false;
        QWidget window;
        window.resize(720, 900);
        QWidget *tab = pos_areas::gamesContent(*till.state, &window);
        tab->resize(720, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *grid = tab->findChild<GamesGrid *>();
        QCOMPARE(grid->cards().size(), 7);
        auto card = [&](int i) { return qobject_cast<GameMainCard *>(grid->cards()[i]); };
        QCOMPARE(card(0)->progressText(), QStringLiteral("3/8"));
        QCOMPARE(card(1)->progressText(), t(QStringLiteral("pos.game_available")));
        QVERIFY(card(2)->showsCheck());
        QCOMPARE(card(3)->name(), QStringLiteral("Wheel of fortune"));
        QCOMPARE(GameMainCard::_getGameIcon(card(3)->game()), char32_t(0xeb40));
        const QRect first = card(0)->geometry();
        QCOMPARE(card(1)->geometry().top(), first.top());
        QCOMPARE(card(1)->geometry().left() - first.right() - 1, GamesGrid::kSpacing);
        QVERIFY(std::abs(first.width() / double(first.height()) - 1.2) < 0.02);
        saveShot(&window, QStringLiteral("till_games_tab"));

        QTest::mouseClick(card(0), Qt::LeftButton);
        QTRY_COMPARE(till.dialogs.gameRequests.size(), 1);
        QCOMPARE(jd(till.dialogs.gameRequests[0].game["id"]), jd(Json(41)));
        // The wheel is not started yet: the till starts it, then opens it.
        QTest::mouseClick(card(3), Qt::LeftButton);
        QTRY_COMPARE(till.dialogs.gameRequests.size(), 2);
        QCOMPARE(jd(till.dialogs.gameRequests[1].game["id"]), jd(Json(44)));
        QCOMPARE(jd(till.dialogs.gameRequests[1].game["status"]), jd(Json("active")));

        // A customer without games, and a load in progress.
        till.state->setState([&] { till.state->_games = Json::array(); });
        QVERIFY(tab->findChild<QWidget *>(QStringLiteral("gamesEmpty"))->isVisible());
        till.state->setState([&] { till.state->_gamesLoading = true; });
        QVERIFY(tab->findChild<QWidget *>(QStringLiteral("gamesLoading"))->isVisible());
    }

    // Every listed game carries stamp figures; a card shows them only for a stamp card.
    void cardProgressFitsTheGame_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("line"); // a translation key, or the text itself
        const QString figures = R"("current_stamps":0,"total_stamps":8)";
        const QString questions = R"("game_settings":{"questions":[{"id":1},{"id":2},{"id":3}]})";
        QTest::newRow("stamp card") << R"({"id":1,"game_type":"stamps","status":"active","current_stamps":3,"total_stamps":8})" << "3/8";
        QTest::newRow("stamp card under the old key") << R"({"id":1,"type":"stamp_card","status":"active","current_stamps":2,"stamps_required":6})"
                                                      << "2/6";
        QTest::newRow("quiz on its second question") << R"({"id":2,"game_type":"quiz","status":"active",)" + figures + ","
                                                            + questions + R"(,"user_progress":{"current_question":1}})"
                                                     << "Question 2/3";
        QTest::newRow("quiz past its last question") << R"({"id":2,"game_type":"quiz","status":"active",)" + figures + ","
                                                            + questions + R"(,"user_progress":{"current_question":3}})"
                                                     << "Question 3/3";
        QTest::newRow("quiz without questions") << R"({"id":2,"game_type":"quiz","status":"active",)" + figures + "}" << "";
        QTest::newRow("memory") << R"({"id":3,"game_type":"memory","status":"active",)" + figures + "}" << "";
        QTest::newRow("wheel") << R"({"id":4,"game_type":"wheel","status":"active",)" + figures + "}" << "";
        QTest::newRow("available memory") << R"({"id":3,"game_type":"memory",)" + figures + "}" << "pos.game_available";
        QTest::newRow("completed quiz") << R"({"id":2,"game_type":"quiz","status":"completed",)" + figures + "}" << "";
    }
    void cardProgressFitsTheGame()
    {
        QFETCH(QString, game);
        QFETCH(QString, line);
        GameMainCard card(Json::parse(game.toStdString()));
        QCOMPARE(card.progressText(), line.startsWith(u"pos.") ? t(line) : line);
        QCOMPARE(card.showsCheck(), game.contains(u"completed"));
    }

    // The tab as a person sees it in either theme, with its list scrolling: the scroll bar
    // shows the theme's track and thumb.
    void gamesTabLooks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void gamesTabLooks()
    {
        QFETCH(bool, dark);
        const ThemeData theme = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        AppTheme::apply(qApp, theme);
        Till till;
        // The sample games, the memory game and the quiz under way.
        Json games = till.state->_games;
        for (Json &g : games)
            if (g["game_type"] == "memory" || g["game_type"] == "quiz")
                g["status"] = "active";
        till.state->setState([&] { till.state->_games = games; });
        posui::PageBackground page;
        page.resize(720, 560);
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(pos_areas::gamesContent(*till.state, &page));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QScrollBar *bar = page.findChild<QScrollArea *>(QStringLiteral("gamesScroll"))->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QCoreApplication::processEvents();
        const QImage shot = bar->grab().toImage();
        const QRgb thumb = shot.pixel(shot.width() / 2, 8);
        const QRgb track = shot.pixel(shot.width() / 2, shot.height() - 8);
        const QString name = QStringLiteral("till_games_tab_") + (dark ? QStringLiteral("dark") : QStringLiteral("light"));
        saveShot(&page, name);
        bar->setValue(bar->maximum()); // the memory game and the quiz, at the end
        saveShot(&page, name + QStringLiteral("_end"));
        AppTheme::apply(qApp, AppTheme::lightTheme());
        QCOMPARE(thumb, theme.scrollbar.thumb.rgb());
        QCOMPARE(track, theme.scrollbar.track.rgb());
    }
};

MIREVO_TEST(TestTillGames)
#include "tst_till_games.moc"
