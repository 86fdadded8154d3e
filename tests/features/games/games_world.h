#pragma once
// A fake backend with the game routes, the API client aimed at it, and a shown window with
// the overlay layers, for the game sheet and game element tests.
#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "temp_env.h"

#include "core/services/api_service.h"
#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "features/games/game_element.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QCoroTask>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace mirevo::test {

struct GamesWorld
{
    TempEnv env;
    FakeBackend backend;
    OverlayHost host;

    explicit GamesWorld(QSize window = {1280, 800})
    {
        backend.installContractRoutes();
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), backend.baseUrl());
        mirevo::test::awaitTask(ApiService::initialize());
        ApiService::currentLocale = QStringLiteral("lt");
        auto *page = new QWidget;
        host.setPage(page);
        host.resize(window);
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
    }

    // A game of the backend's sample card 9001 (or another card), as the till lists it.
    Json game(qint64 id, const char *card = "9001")
    {
        for (const Json &g : backend.state()["games"]["cards"][card])
            if (g.value("id", Json()) == id)
                return g;
        return Json::object();
    }
    Json &stored(qint64 id, const char *card = "9001")
    {
        for (Json &g : backend.state()["games"]["cards"][card])
            if (g.value("id", Json()) == id)
                return g;
        static Json none;
        return none;
    }
    // The plays of `op` ("play-wheel", ...) reach the backend, which records them as
    // `record` says (nothing when it is empty), but their connection closes without an
    // answer: the till cannot know what happened.
    void loseAnswers(const char *op, std::function<void(Json &game)> record = {})
    {
        backend.on("POST", QStringLiteral("/*/partner-staff/games/") + QLatin1String(op),
                   [this, record](const RecordedRequest &r) {
                       const Json body = r.json();
                       const std::string card = std::to_string(jsonAt(body, "card_id").get<qint64>());
                       if (record)
                           record(stored(jsonAt(body, "game_id").get<qint64>(), card.c_str()));
                       return FakeReply::drop();
                   });
    }
    // What the backend records of a play that finishes the game.
    static void finishGame(Json &game)
    {
        game["status"] = "completed";
        game["user_progress"] = Json{{"completed", true}};
    }
    // What staff read about a play whose answer was lost.
    static QString unknownPlayBanner()
    {
        return t(QStringLiteral("api.unknown.connection_lost")) + u' ' + t(QStringLiteral("pos.game_outcome_unknown"));
    }
    int count(const QString &op) const
    {
        return backend.countOf("POST", QStringLiteral("/lt/partner-staff/games/") + op);
    }
    QStringList banners() const
    {
        QStringList out;
        for (auto *b : host.findChildren<TopBanner *>())
            out << b->message();
        return out;
    }
    QList<QColor> bannerColors() const
    {
        QList<QColor> out;
        for (auto *b : host.findChildren<TopBanner *>())
            out << b->color();
        return out;
    }
};

inline Json card9001() { return Json{{"id", 9001}, {"card_number", "MRV-100001"}}; }

// One game element standing alone in a shown window on a fake clock, with its callbacks
// counted. It lies on the sheet's surface, as in the sheet, so a picture of it reads.
template <typename Element>
struct LoneElement
{
    GamesWorld world;
    FakeClock clock;
    int completions = 0;
    int closes = 0;
    QPointer<Element> widget;

    // `game`, else the sample game `sampleId` of card 9001.
    LoneElement(std::optional<Json> game, qint64 sampleId, Json card = card9001(), int width = 520)
    {
        GameInputs in;
        in.gameData = game ? std::move(*game) : world.game(sampleId);
        in.cardData = std::move(card);
        in.shopId = 1;
        in.onGameCompleted = [this] { ++completions; };
        in.onClose = [this] { ++closes; };
        QWidget *page = world.host.page();
        QPalette surface = page->palette();
        surface.setColor(QPalette::Window, AppColors::surface());
        page->setPalette(surface);
        page->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(24, 80, 24, 24);
        widget = new Element(std::move(in), page);
        widget->setFixedWidth(width);
        column->addWidget(widget, 0, Qt::AlignHCenter);
        column->addStretch(1);
        widget->show();
    }
    template <typename T = QWidget> T *find(const char *name) const { return widget->template findChild<T *>(QLatin1String(name)); }
    bool shown(const char *name) const { return find(name)->isVisible(); }
};

// The rows of a play whose answer is lost: one the backend recorded, one it never got.
inline void addLostAnswerRows()
{
    QTest::addColumn<bool>("recorded");
    QTest::newRow("recorded by the backend") << true;
    QTest::newRow("never reached the backend's record") << false;
}

// The light and the dark row of a test that takes pictures.
inline void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The current row's brightness while it lives, light again after it; `suffix` ("_light" or
// "_dark") ends the names of the row's pictures.
struct RowTheme
{
    QString suffix;
    RowTheme()
    {
        QFETCH(bool, dark);
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    }
    ~RowTheme() { AppColors::brightness = Brightness::light; }
    RowTheme(const RowTheme &) = delete;
    RowTheme &operator=(const RowTheme &) = delete;
};

} // namespace mirevo::test
