#include "test_registry.h"

#include "async_test.h"
#include "screenshot.h"
#include "key_walk.h"
#include "till_fixture.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/games/game_detail_bottom_sheet.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/games_tab.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QApplication>
#include <QPointer>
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
const QString kRestart = QStringLiteral("/lt/partner-staff/games/restart-session");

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
    explicit Till(const Json &customer = ruta(), PosDialogs *view = nullptr)
        : TillFixture(options(customer, view))
    {
        QTRY_VERIFY(!state->_gamesLoading);
    }
    static TillOptions options(const Json &customer, PosDialogs *view)
    {
        TillOptions o{customer};
        o.view = view;
        return o;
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

// The games tab of a till in a window of its own; the game sheet stays open when asked.
struct GamesTabWindow
{
    Till till;
    QWidget window;
    QWidget *tab = nullptr;
    GamesTabWindow()
    {
        till.dialogs.gameSheetClosesAtOnce = false;
        window.resize(720, 900);
        tab = pos_areas::_buildGamesMainContent(*till.state, &window);
        tab->resize(720, 900);
        window.show();
    }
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
        Json customer = till.state->_currentScanData();
        customer["card"]["id"] = 9004;
        till.state->_seedSale({.customer = customer});
        awaitTask(till.state->_loadGames());
        QCOMPARE(jd(till.state->_games[0]["id"]), jd(Json(2)));
        awaitTask(std::move(first));
        QCOMPARE(jd(till.state->_games[0]["id"]), jd(Json(2)));
        QVERIFY(!till.state->_gamesLoading);
    }

    // Only stamp cards open, their type compared as written; every other type shows the
    // amber banner before anything is asked, so an available one starts no session either.
    void typeGate_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<bool>("opens");
        const auto row = [](const char *name, const char *type, const char *status, bool opens) {
            Json game{{"id", 41}, {"name", "Kava"}};
            // "type:x" puts the type under the old key.
            if (type) {
                const bool oldKey = QByteArray(type).startsWith("type:");
                game[oldKey ? "type" : "game_type"] = oldKey ? type + 5 : type;
            }
            if (status)
                game["status"] = status;
            QTest::newRow(name) << QString::fromStdString(game.dump()) << opens;
        };
        row("stamps, active", "stamps", "active", true);
        row("stamps, available", "stamps", "available", true);
        row("stamp, completed", "stamp", "completed", true);
        row("stamp_card under the old key, available", "type:stamp_card", "available", true);
        row("Stamps in capitals, available", "Stamps", "available", false);
        row("STAMP_CARD in capitals", "STAMP_CARD", "active", false);
        row("wheel, available", "wheel", "available", false);
        row("wheel, active", "wheel", "active", false);
        row("scratch, available", "scratch", "available", false);
        row("memory, available", "memory", "available", false);
        row("quiz under the old key, available", "type:quiz", "available", false);
        row("collection", "collection", "active", false);
        row("no type, no status", nullptr, nullptr, false);
    }
    void typeGate()
    {
        QFETCH(QString, game);
        QFETCH(bool, opens);
        Till till;
        const Json record = Json::parse(game.toStdString());
        const bool available = jsonAt(record, "status") == "available";
        till.select(record);
        QCOMPARE(till.dialogs.gameRequests.size(), opens ? 1 : 0);
        QCOMPARE(till.backend.countOf("POST", kStart), opens && available ? 1 : 0);
        if (!opens) {
            QCOMPARE(till.banners.size(), 1);
            QCOMPARE(till.banners[0].first, t(QStringLiteral("pos.game_type_not_supported")));
            QCOMPARE(till.banners[0].second, PosScreenState::kWarningColor);
        } else {
            QVERIFY(till.banners.isEmpty());
            const GameSheetRequest &r = till.dialogs.gameRequests[0];
            QCOMPARE(jd(r.game["id"]), jd(Json(41)));
            // An available card opens as the started one; the others as they are.
            const Json status = available ? Json("active") : jsonAt(record, "status");
            QCOMPARE(jd(r.game["status"]), jd(status));
            QCOMPARE(jd(r.card["id"]), jd(Json(9001)));
            QCOMPARE(r.shopId, std::int64_t(1));
            // A finished game reloads the customer's games, without a "data refreshed" banner
            // over the game's own ("stamps added").
            const int loads = till.backend.countOf("POST", kCardGames);
            r.onGameCompleted();
            QTRY_VERIFY(till.backend.countOf("POST", kCardGames) > loads);
            QTRY_VERIFY(!till.state->_gamesLoading && !till.state->_couponsLoading);
            QCoreApplication::processEvents();
            QVERIFY(till.banners.isEmpty());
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
        {
            Json customer = till.state->_currentScanData();
            customer.erase("card");
            till.state->_seedSale({.customer = customer});
        }
        till.select(game);
        QCOMPARE(till.dialogs.gameRequests.size(), 0);
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, t(QStringLiteral("pos.game_session_start_error")));
        QCOMPARE(till.banners[0].second, PosScreenState::kErrorColor);
        QCOMPARE(till.backend.countOf("POST", kStart), mode == u"refused" ? 1 : 0);
    }

    // A start that went out without a readable answer may have started the session: nothing
    // opens, staff read why and what it means, and the customer's games are read again.
    void startOfUnknownOutcomeReloadsTheGames_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("banner");
        const QString meaning = t(QStringLiteral("pos.game_outcome_unknown"));
        QTest::newRow("connection dropped") << "drop" << t(QStringLiteral("api.unknown.connection_lost")) + u' ' + meaning;
        QTest::newRow("gateway time-out") << "504" << t(QStringLiteral("api.unknown.gateway"), {{"status", "504"}}) + u' ' + meaning;
    }
    void startOfUnknownOutcomeReloadsTheGames()
    {
        QFETCH(QString, server);
        QFETCH(QString, banner);
        Till till;
        QCOMPARE(till.backend.countOf("POST", kCardGames), 1);
        till.backend.on("POST", "/*/partner-staff/games/start-session", [server](const RecordedRequest &) {
            return server == u"drop" ? FakeReply::drop() : FakeReply::text(504, "Gateway Timeout", "text/html");
        });
        till.select(till.game(42));
        QCOMPARE(till.backend.countOf("POST", kStart), 1);
        QCOMPARE(till.dialogs.gameRequests.size(), 0);
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, banner);
        QCOMPARE(till.banners[0].second, PosScreenState::kErrorColor);
        QCOMPARE(till.backend.countOf("POST", kCardGames), 2);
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
        GamesTabWindow w;
        Till &till = w.till;
        QWidget &window = w.window;
        QWidget *tab = w.tab;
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
        // The wheel is listed but the till does not play it: the warning, nothing started.
        QTest::mouseClick(card(3), Qt::LeftButton);
        QTRY_COMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, t(QStringLiteral("pos.game_type_not_supported")));
        QCOMPARE(till.dialogs.gameRequests.size(), 1);
        QCOMPARE(till.backend.countOf("POST", kStart), 0);

        // A customer without games, and a load in progress.
        till.state->setState([&] { till.state->_games = Json::array(); });
        QVERIFY(tab->findChild<QWidget *>(QStringLiteral("gamesEmpty"))->isVisible());
        till.state->setState([&] { till.state->_gamesLoading = true; });
        QVERIFY(tab->findChild<QWidget *>(QStringLiteral("gamesLoading"))->isVisible());
    }

    // Without a pointer: a game card is reached with Tab, shows the focus mark and opens its
    // game with Enter or Space.
    void gameCardByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void gameCardByKeys()
    {
        QFETCH(int, key);
        GamesTabWindow w;
        Till &till = w.till;
        QWidget &window = w.window;
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList stops;
        QWidget *card = tabUntil([](QWidget *f) { return qobject_cast<GameMainCard *>(f) != nullptr; }, &stops, 20);
        QVERIFY2(card, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(card));
        saveShot(&window, QStringLiteral("till_game_card_focused"));
        const Json game = qobject_cast<GameMainCard *>(card)->game();
        pressKey(key);
        QTRY_COMPARE(till.dialogs.gameRequests.size(), 1);
        QCOMPARE(jd(till.dialogs.gameRequests[0].game["id"]), jd(game["id"]));
    }

    // The progress line, the same for every game type: an active game with "current_stamps"
    // shows its figures out of "total_stamps", else "stamps_required", else 8; a completed one
    // a check mark and no text; any other (active without figures, no status, available) the
    // available text.
    void cardProgressLine_data()
    {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("line"); // a translation key, or the text itself
        QTest::newRow("stamp card") << R"({"id":1,"game_type":"stamps","status":"active","current_stamps":3,"total_stamps":8})" << "3/8";
        QTest::newRow("total missing: stamps_required") << R"({"id":1,"type":"stamp_card","status":"active","current_stamps":2,"stamps_required":6})"
                                                        << "2/6";
        QTest::newRow("neither: out of 8") << R"({"id":1,"game_type":"stamps","status":"active","current_stamps":0})" << "0/8";
        QTest::newRow("active quiz") << R"({"id":2,"game_type":"quiz","status":"active","current_stamps":1,"total_stamps":8,)"
                                        R"("game_settings":{"questions":[{"id":1},{"id":2},{"id":3}]}})"
                                     << "1/8";
        QTest::newRow("active wheel") << R"({"id":4,"game_type":"wheel","status":"active","current_stamps":0,"total_stamps":8})" << "0/8";
        QTest::newRow("active without figures") << R"({"id":3,"game_type":"memory","status":"active"})" << "pos.game_available";
        QTest::newRow("no status") << R"({"id":3,"game_type":"memory","current_stamps":0,"total_stamps":8})" << "pos.game_available";
        QTest::newRow("available wheel") << R"({"id":4,"game_type":"wheel","status":"available"})" << "pos.game_available";
        QTest::newRow("available") << R"({"id":1,"game_type":"stamps","status":"available","current_stamps":0,"total_stamps":8})"
                                   << "pos.game_available";
        QTest::newRow("completed quiz") << R"({"id":2,"game_type":"quiz","status":"completed","current_stamps":3,"total_stamps":8})" << "";
    }
    void cardProgressLine()
    {
        QFETCH(QString, game);
        QFETCH(QString, line);
        GameMainCard card(Json::parse(game.toStdString()));
        QCOMPARE(card.progressText(), line.startsWith(u"pos.") ? t(line) : line);
        QCOMPARE(card.showsCheck(), game.contains(u"completed"));
    }

    // The type icon takes the status's colour: green for a completed game, amber for one
    // under way, and the neutral ink for every other, an available one too.
    void cardIconColour_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("icon");
        QTest::newRow("available") << "available" << AppColors::textBody();
        QTest::newRow("no status") << "" << AppColors::textBody();
        QTest::newRow("another status") << "expired" << AppColors::textBody();
        QTest::newRow("active") << "active" << AppColors::warningText();
        QTest::newRow("completed") << "completed" << AppColors::successText();
    }
    void cardIconColour()
    {
        QFETCH(QString, status);
        QFETCH(QColor, icon);
        Json game = Json::parse(R"({"id":1,"game_type":"stamps","name":"Kavos kortelė"})");
        if (!status.isEmpty())
            game["status"] = status.toStdString();
        GameMainCard card(game);
        card.resize(240, 200);
        // The icon stands alone in the card's upper half, above the name and the line.
        const QImage upper = card.grab().toImage().copy(0, 0, 240, 100);
        int inIconColour = 0;
        int green = 0;
        for (int y = 0; y < upper.height(); ++y)
            for (int x = 0; x < upper.width(); ++x) {
                const QRgb px = upper.pixel(x, y);
                inIconColour += px == icon.rgb();
                green += px == AppColors::primaryFixed().rgb();
            }
        QVERIFY2(inIconColour > 100, qPrintable(QString::number(inIconColour)));
        QCOMPARE(green, 0);
    }

    // The staff member closes the game sheet while the restart of a full card is on its way:
    // the close refreshes the till at once, and the answer, landing after the sheet is gone,
    // refreshes it again, so the games tab shows the new card.
    void aRestartAnsweredAfterTheCloseRefreshesTheGames()
    {
        OverlayHost host;
        host.setPage(new QWidget);
        host.resize(1100, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        SheetPosDialogs view(host.page());
        Till till(ruta(), &view);
        QCOMPARE(jd(till.game(43)["status"]), jd(Json("completed")));
        const int loads = till.backend.countOf("POST", kCardGames);
        till.state->_handleGameSelected(till.game(43));
        QTRY_VERIFY(host.findChild<GameDetailBottomSheet *>());
        QPointer<GameDetailBottomSheet> sheet = host.findChild<GameDetailBottomSheet *>();
        // The restart reaches the backend after the staff member has closed the sheet.
        QObject::connect(&till.backend, &FakeBackend::requestReceived, &host, [&](int index) {
            if (!sheet || !till.backend.requests()[size_t(index)].path.endsWith(u"/restart-session"))
                return;
            QWidget *card = sheet->parentWidget();
            while (card && !qobject_cast<AdaptiveSheet *>(card))
                card = card->parentWidget();
            AdaptiveSheet::close(sheet);
            delete card; // gone at once, not only closed
        });
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("stampRestart")), Qt::LeftButton);
        QTRY_COMPARE(till.backend.countOf("POST", kRestart), 1);
        QVERIFY(!sheet);
        QTRY_COMPARE(till.backend.countOf("POST", kCardGames), loads + 2);
        QTRY_COMPARE(jd(till.game(43)["status"]), jd(Json("active")));
        QCOMPARE(till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/games/customer-history")), 0);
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
        column->addWidget(pos_areas::_buildGamesMainContent(*till.state, &page));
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
