#include "features/games/game_element.h"

#include "core/services/game_service.h"

#include <stdexcept>

namespace mirevo {

std::optional<GameIds> gameIdsOf(const GameInputs &inputs)
{
    const std::optional<qint64> game = GameService::idOf(jsonAt(inputs.gameData, "id"));
    const std::optional<qint64> card = GameService::idOf(jsonAt(inputs.cardData, "id"));
    if (!game || !card)
        return std::nullopt;
    return GameIds{*game, *card};
}

GameIds requireGameIds(const GameInputs &inputs)
{
    if (const auto ids = gameIdsOf(inputs))
        return *ids;
    throw std::invalid_argument("game or card id is not a number");
}

bool gameRecordCompleted(const Json &game)
{
    return jsonAt(jsonAt(game, "user_progress"), "completed") == true;
}

void tellLateCompletion(const ApiResponse &answer, const GameInputs &inputs)
{
    if (answer.success && answer.data && jsonAt(*answer.data, "game_completed") == true && inputs.onGameCompleted)
        inputs.onGameCompleted();
}

} // namespace mirevo
