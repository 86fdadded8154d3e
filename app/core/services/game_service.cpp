/*
 * Builds the request bodies for the game endpoints and posts them through ApiService. Each post is
 * wrapped by api_call::guarded with a failure description: seven calls use a fixed "Network error
 * occurred", while restart and progress use a prefixed message with "unknown error" as its
 * default. Customer history is the exception: it posts directly, catches any exception itself, and
 * passes each record through shapeGame, which adds current_stamps and total_stamps. idOf, gameType
 * and isStampType then read fields from such records.
 */
#include "core/services/game_service.h"

#include "core/services/api_call.h"
#include "core/services/api_service.h"

#include <stdexcept>

namespace mirevo {

namespace {

// Path and body are moved into the lambda that guarded calls, so the request it builds owns its
// own copies instead of referring to this function's parameters.
QCoro::Task<ApiResponse> postGuarded(api_call::Failure failure, QString path, Json body)
{
    return api_call::guarded(std::move(failure),
                             [path = std::move(path), body = std::move(body)]() { return ApiService::post(path, body); });
}

QCoro::Task<ApiResponse> postOrNetworkError(QString path, Json body)
{
    return postGuarded(api_call::Failure::fixed(QStringLiteral("Network error occurred")), std::move(path), std::move(body));
}

// Most plays name the game, the card and the shop, in that order.
Json gameCardShop(qint64 gameId, qint64 cardId, qint64 shopId)
{
    Json body = Json::object();
    body["game_id"] = gameId;
    body["card_id"] = cardId;
    body["shop_id"] = shopId;
    return body;
}

} // namespace

QCoro::Task<ApiResponse> GameService::getCardGames(qint64 shopId, std::optional<qint64> cardId, std::optional<qint64> userId)
{
    Json body = Json::object();
    body["shop_id"] = shopId;
    // Absent card and user ids are left out of the body entirely rather than sent as null.
    if (cardId)
        body["card_id"] = *cardId;
    if (userId)
        body["user_id"] = *userId;
    return postOrNetworkError(QString::fromLatin1(kCardGamesPath), std::move(body));
}

QCoro::Task<ApiResponse> GameService::startGameSession(qint64 gameId, qint64 cardId, qint64 shopId)
{
    return postOrNetworkError(QStringLiteral("/games/start-session"), gameCardShop(gameId, cardId, shopId));
}

QCoro::Task<ApiResponse> GameService::restartGameSession(qint64 gameId, qint64 cardId, qint64 shopId)
{
    return postGuarded(api_call::Failure::withMessage(QStringLiteral("Failed to restart game session: "), QStringLiteral("unknown error")),
                       QStringLiteral("/games/restart-session"), gameCardShop(gameId, cardId, shopId));
}

QCoro::Task<ApiResponse> GameService::getGameProgress(qint64 gameId, qint64 cardId)
{
    Json body = Json::object();
    body["game_id"] = gameId;
    body["card_id"] = cardId;
    return postGuarded(api_call::Failure::withMessage(QStringLiteral("Failed to get game progress: "), QStringLiteral("unknown error")),
                       QStringLiteral("/games/get-progress"), std::move(body));
}

QCoro::Task<ApiResponse> GameService::playWheel(qint64 gameId, qint64 cardId, qint64 shopId)
{
    return postOrNetworkError(QStringLiteral("/games/play-wheel"), gameCardShop(gameId, cardId, shopId));
}

QCoro::Task<ApiResponse> GameService::playScratch(qint64 gameId, qint64 cardId, qint64 shopId)
{
    return postOrNetworkError(QStringLiteral("/games/play-scratch"), gameCardShop(gameId, cardId, shopId));
}

QCoro::Task<ApiResponse> GameService::playMemory(qint64 gameId, qint64 cardId, qint64 shopId, QList<int> sequence)
{
    Json body = gameCardShop(gameId, cardId, shopId);
    Json list = Json::array();
    for (int step : sequence)
        list.push_back(step);
    body["sequence"] = std::move(list);
    return postOrNetworkError(QStringLiteral("/games/play-memory"), std::move(body));
}

QCoro::Task<ApiResponse> GameService::submitQuizAnswer(qint64 gameId, qint64 cardId, qint64 shopId, QString answer,
                                                       qint64 questionId)
{
    Json body = gameCardShop(gameId, cardId, shopId);
    body["answer"] = answer.toStdString();
    body["question_id"] = questionId;
    return postOrNetworkError(QStringLiteral("/games/submit-quiz"), std::move(body));
}

QCoro::Task<ApiResponse> GameService::addStamps(qint64 gameId, qint64 cardId, qint64 shopId, qint64 stamps)
{
    Json body = gameCardShop(gameId, cardId, shopId);
    body["stamps"] = stamps;
    return postOrNetworkError(QStringLiteral("/games/add-stamps"), std::move(body));
}

QCoro::Task<QList<Json>> GameService::getCustomerGameHistory(qint64 cardId, qint64 shopId)
{
    Json body = Json::object();
    body["card_id"] = cardId;
    body["shop_id"] = shopId;
    body["page"] = 1;
    body["per_page"] = 100; // no further pages are asked for
    QList<Json> games;
    try {
        const ApiResponse r = co_await ApiService::post(QStringLiteral("/games/customer-history"), std::move(body));
        // A failed response or one without data yields an empty list, not an error.
        if (!r.success || !r.data)
            co_return games;
        const Json *list = nullptr;
        // Two shapes are accepted: an object whose "data" member is an array, or a bare array.
        // Both {"data":[...]} and [...] give the list; any other shape gives an empty history.
        if (r.data->is_object() && jsonAt(*r.data, "data").is_array())
            list = &(*r.data)["data"];
        else if (r.data->is_array())
            list = &*r.data;
        if (!list)
            co_return games;
        // shapeGame throws on a malformed record, and the catch below then empties the whole list.
        for (const Json &item : *list)
            games << shapeGame(item);
    } catch (...) {
        // One unreadable item makes the whole history unusable.
        games.clear();
    }
    co_return games;
}

Json GameService::shapeGame(const Json &item)
{
    // Either section may be missing or null, but if present it must be an object; anything else
    // throws invalid_argument, which getCustomerGameHistory turns into an empty history.
    if (!item.is_object())
        throw std::invalid_argument("game record is not an object");
    const Json &progress = jsonAt(item, "user_progress");
    const Json &settings = jsonAt(item, "stamp_settings");
    if (!progress.is_null() && !progress.is_object())
        throw std::invalid_argument("game progress is not an object");
    if (!settings.is_null() && !settings.is_object())
        throw std::invalid_argument("stamp settings are not an object");
    Json game = item;
    const Json &step = jsonAt(progress, "current_step");
    // current_stamps is the progress's current_step, or 0 when that is null.
    game["current_stamps"] = step.is_null() ? Json(0) : step;
    const Json &required = jsonAt(item, "stamps_required");
    const Json &settingsRequired = jsonAt(settings, "stamps_required");
    // total_stamps prefers the record's own stamps_required, then the one in stamp_settings, else
    // 8. A record without its own value but with settings {"stamps_required": 10} gets 10.
    game["total_stamps"] = !required.is_null() ? required : !settingsRequired.is_null() ? settingsRequired : Json(8);
    return game;
}

std::optional<qint64> GameService::idOf(const Json &value)
{
    // Integer JSON values go through jsonInt, and strings are parsed as base-10. Any other kind,
    // such as a float or null, gives no id. "42" yields 42, while " 42" and "4x" yield nothing.
    if (value.is_number_integer())
        return jsonInt(value);
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    bool ok = false;
    const qint64 id = text.toLongLong(&ok, 10);
    // toLongLong takes surrounding blanks; a record's id text is digits only.
    if (!ok || text.trimmed() != text)
        return std::nullopt;
    return id;
}

QString GameService::gameType(const Json &game, const QString &fallback)
{
    // "game_type" is checked before "type", and the first one that is not null wins, converted
    // with jsonText.
    for (const char *key : {"game_type", "type"}) {
        const Json &v = jsonAt(game, key);
        if (!v.is_null())
            return jsonText(v);
    }
    return fallback;
}

bool GameService::isStampType(const QString &type)
{
    // Only these three exact, case-sensitive spellings count, so "Stamps" or "stamp-card" is not a
    // stamp type.
    return type == u"stamps" || type == u"stamp" || type == u"stamp_card";
}

} // namespace mirevo
