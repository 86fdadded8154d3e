/*
 * Reads the game and card ids out of an element's inputs, judges completion from the game record's
 * progress, and turns backend answers into calls of the inputs' onGameCompleted, which reloads the
 * customer's games.
 */
#include "features/games/game_element.h"

#include "core/services/game_service.h"
#include "core/services/unknown_outcome.h"

#include <stdexcept>

namespace mirevo {

std::optional<GameIds> gameIdsOf(const GameInputs &inputs)
{
    const std::optional<qint64> game = GameService::idOf(jsonAt(inputs.gameData, "id"));
    const std::optional<qint64> card = GameService::idOf(jsonAt(inputs.cardData, "id"));
    // Both ids must read as numbers; if either fails, neither is returned.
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
    // A record with no "user_progress" or no "completed" field reads as not completed.
    return jsonAt(jsonAt(game, "user_progress"), "completed") == true;
}

void tellLateCompletion(const ApiResponse &answer, const GameInputs &inputs)
{
    // An unknown outcome also runs the callback, because the play may have counted on the backend.
    const bool finished = answer.success && answer.data && jsonAt(*answer.data, "game_completed") == true;
    if ((finished || answer.outcomeUnknown()) && inputs.onGameCompleted)
        inputs.onGameCompleted();
}

std::optional<QString> takeUnknownPlay(const ApiResponse &answer, const GameInputs &inputs)
{
    // Any other answer is left to the caller.
    if (!answer.outcomeUnknown())
        return std::nullopt;
    if (inputs.onGameCompleted)
        inputs.onGameCompleted();
    return unknownOutcomeText(answer, QStringLiteral("pos.game_outcome_unknown"));
}

} // namespace mirevo
