#pragma once
// The backend's game endpoints: one static operation per call, no state, no caching, no
// retries. Every operation answers an ApiResponse and never throws; the customer history
// answers the shaped game records instead (empty on any failure).
//
// Game and card records stay plain JSON maps (Json objects) between the till, the game
// sheet and the game elements: their keys go back and forth unchanged.
#include "core/models/api_response.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace mirevo {

class GameService
{
public:
    // Path of the card-games call: it already names the language and "partner-staff",
    // which the API client follows to the current language without adding a second one.
    static inline const char *kCardGamesPath = "/lt/partner-staff/games/get-card-games";

    static QCoro::Task<ApiResponse> getCardGames(qint64 shopId, std::optional<qint64> cardId = std::nullopt,
                                                 std::optional<qint64> userId = std::nullopt);
    static QCoro::Task<ApiResponse> startGameSession(qint64 gameId, qint64 cardId, qint64 shopId);
    static QCoro::Task<ApiResponse> restartGameSession(qint64 gameId, qint64 cardId, qint64 shopId);
    static QCoro::Task<ApiResponse> getGameProgress(qint64 gameId, qint64 cardId);
    static QCoro::Task<ApiResponse> playWheel(qint64 gameId, qint64 cardId, qint64 shopId);
    static QCoro::Task<ApiResponse> playScratch(qint64 gameId, qint64 cardId, qint64 shopId);
    static QCoro::Task<ApiResponse> playMemory(qint64 gameId, qint64 cardId, qint64 shopId, QList<int> sequence);
    static QCoro::Task<ApiResponse> submitQuizAnswer(qint64 gameId, qint64 cardId, qint64 shopId, QString answer,
                                                     qint64 questionId);
    static QCoro::Task<ApiResponse> addStamps(qint64 gameId, qint64 cardId, qint64 shopId, qint64 stamps);
    // The customer's games with their progress, shaped; empty on any failure.
    static QCoro::Task<QList<Json>> getCustomerGameHistory(qint64 cardId, qint64 shopId);

    // ---- helpers the callers share ----
    // A copy of a listed game with "current_stamps" and "total_stamps" added. Throws when
    // the item is not an object, or its progress or stamp settings are present but not
    // objects (the listing that holds it is then unusable).
    static Json shapeGame(const Json &item);
    // An id as records carry it: an integer as it is, a text of decimal digits parsed;
    // none for anything else.
    static std::optional<qint64> idOf(const Json &value);
    // "game_type", else "type", else the fallback; as written (no change of case).
    static QString gameType(const Json &game, const QString &fallback = QString());
    // "stamps", "stamp" and "stamp_card" name the stamp card.
    static bool isStampType(const QString &type);
};

} // namespace mirevo
