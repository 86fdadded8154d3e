#pragma once
// Opens the game sheet over a GamesWorld window the way the till does, and counts the
// till's two callbacks. The counts outlive the opener: a sheet still open at the end
// closes with the window after it.
#include "async_test.h"
#include "games_world.h"

#include "core/services/game_service.h"
#include "features/games/game_detail_bottom_sheet.h"

#include <memory>

namespace mirevo::test {

struct SheetCalls
{
    int completions = 0;
    int closes = 0;
    bool finished = false;
};

inline QCoro::Task<void> openGameSheet(QWidget *context, Json game, Json card, std::shared_ptr<SheetCalls> calls)
{
    // Callbacks named before the await: a temporary in an awaited call is not destroyed safely.
    std::function<void()> completed = [calls] { ++calls->completions; };
    std::function<void()> closed = [calls] { ++calls->closes; };
    co_await GameDetailBottomSheet::show(context, std::move(game), std::move(card), 1, std::move(completed), std::move(closed));
    calls->finished = true;
}

struct GameSheetOpener
{
    GamesWorld &world;
    std::shared_ptr<SheetCalls> calls = std::make_shared<SheetCalls>();

    GameSheetOpener(GamesWorld &w, Json game, Json card = card9001())
        : world(w)
    {
        openGameSheet(world.host.page(), std::move(game), std::move(card), calls);
    }
    GameDetailBottomSheet *sheet() const { return world.host.findChild<GameDetailBottomSheet *>(); }
    template <typename T = QWidget> T *find(const char *name) const
    {
        return sheet() ? sheet()->findChild<T *>(QLatin1String(name)) : nullptr;
    }
};

// Lets answers already sent by the backend reach their callers: a later call's answer comes
// back after them.
inline void settleAnswers()
{
    mirevo::test::awaitTask(GameService::getGameProgress(41, 9001));
    QCoreApplication::processEvents();
}

} // namespace mirevo::test
