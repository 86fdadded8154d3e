// The customer's games in the till: the list of the games tab and opening one in the
// game sheet.
#include "features/pos/state/pos_screen_state.h"

#include "core/models/api_response.h"
#include "core/services/game_service.h"
#include "core/services/unknown_outcome.h"
#include "core/utils/localization.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/state/pos_dialogs.h"

#include <QPointer>

#include <stdexcept>

namespace mirevo {

QCoro::Task<void> PosScreenState::_loadGames()
{
    // A load started later (another customer, a refresh) makes this one's answer stale.
    const std::uint64_t generation = ++m_gamesGeneration;
    const std::uint64_t customer = m_customerGeneration;
    QPointer<PosScreenState> self(this);
    // The card and owner asked for are read when the request is built: a load started while a
    // change of customer was still under way asked for the one leaving, so the answer must
    // also be for the customer held now.
    std::optional<qint64> askedCard;
    std::optional<qint64> askedOwner;
    auto current = [&] {
        return self && generation == m_gamesGeneration && m_customerGeneration == customer
               && cardIdOf(_currentScanData()) == askedCard && ownerIdOf(_currentScanData()) == askedOwner;
    };
    // An answer dropped because the customer changed: when no later load runs to clear the
    // spinner, this one does.
    auto stopIfLatest = [&] {
        if (self && generation == m_gamesGeneration && _gamesLoading)
            setState([&] { _gamesLoading = false; });
    };
    setState([&] { _gamesLoading = true; });

    Json games = Json::array();
    try {
        askedCard = cardIdOf(_currentScanData());
        askedOwner = ownerIdOf(_currentScanData());
        const std::optional<qint64> cardId = askedCard;
        const std::optional<qint64> userId = askedOwner;
        if (cardId || userId) {
            const ApiResponse r = co_await GameService::getCardGames(shopId, cardId, userId);
            if (!current()) {
                stopIfLatest();
                co_return;
            }
            if (r.success && r.data) {
                const Json &list = jsonAt(jsonAt(*r.data, "data"), "games");
                if (list.is_array())
                    for (const Json &item : list)
                        games.push_back(GameService::shapeGame(item));
            }
        }
    } catch (...) {
        // One game the till cannot read makes the list unusable: the tab shows none.
        games = Json::array();
    }
    if (!current()) {
        stopIfLatest();
        co_return;
    }
    setState([&] {
        _games = std::move(games);
        if (m_mounted)
            _gamesLoading = false;
    });
}

QCoro::Task<void> PosScreenState::_handleGameSelected(Json game)
{
    if (!game.is_object() || game.empty() || jsonAt(game, "id").is_null())
        co_return;
    // Only stamp cards are played from the till; the type is compared as written, so
    // "Stamps" is refused like a wheel.
    if (!GameService::isStampType(GameService::gameType(game, QString()))) {
        _showTopSnackBar(t(QStringLiteral("pos.game_type_not_supported")), kWarningColor);
        co_return;
    }
    // One session start at a time: a second tap while it runs would start a second session
    // and stack a second sheet.
    if (m_gameStarting)
        co_return;
    QPointer<PosScreenState> self(this);
    // The game is the held customer's: the sheet opens with this card, and only while that
    // customer is still on the till.
    const std::uint64_t askedFor = m_customerGeneration;
    const Json heldCard = jsonAt(_currentScanData(), "card");
    try {
        Json toOpen = game;
        if (jsonAt(game, "status") == "available") {
            bool started = false;
            std::optional<ApiResponse> unknown;
            m_gameStarting = true;
            try {
                const std::optional<qint64> gameId = GameService::idOf(jsonAt(game, "id"));
                // The held card's id, read as cardIdOf reads it.
                const std::optional<qint64> cardId = wholeNumberOf(jsonAt(heldCard, "id"));
                if (!gameId || !cardId)
                    throw std::invalid_argument("game or card id is not a number");
                const ApiResponse r = co_await GameService::startGameSession(*gameId, *cardId, shopId);
                started = r.success;
                if (r.outcomeUnknown())
                    unknown = r;
            } catch (...) {
                started = false;
            }
            if (!self)
                co_return;
            m_gameStarting = false;
            // Started for a customer who has left the till meanwhile: nothing opens for the
            // one held now. The started game waits in its owner's list.
            if (!m_mounted || m_customerGeneration != askedFor)
                co_return;
            if (unknown) {
                // The session may have started: the list is read again, and the game opens
                // from it as whatever the backend has it now.
                _showTopSnackBar(unknownOutcomeText(*unknown, QStringLiteral("pos.game_outcome_unknown")), kErrorColor);
                co_await _loadGames();
                co_return;
            }
            if (!started) {
                _showTopSnackBar(t(QStringLiteral("pos.game_session_start_error")), kErrorColor);
                co_return;
            }
            // The sheet opens on the started game; the list learns it at its next load.
            toOpen["status"] = "active";
            toOpen["user_progress"] = Json{{"current_step", 0}, {"completed", false}, {"completed_at", nullptr},
                                           {"history", Json::array()}};
        }
        if (jsonAt(toOpen, "name").is_null() || !dialogs())
            co_return;
        GameSheetRequest request;
        request.game = toOpen;
        request.card = heldCard.is_object() ? heldCard : Json::object();
        request.shopId = shopId;
        // After a finished game and again when the sheet closes: the card's counts,
        // coupons and games are reloaded, quietly: the game's own banner ("stamps added",
        // "game completed") is what staff are to read, not a "data refreshed" over it.
        request.onGameCompleted = [self] {
            if (self)
                self->_refreshPOSData(false);
        };
        request.onClose = request.onGameCompleted;
        co_await dialogs()->showGame(std::move(request));
    } catch (...) {
        if (self)
            _showTopSnackBar(t(QStringLiteral("pos.game_start_error")), kErrorColor);
    }
}

} // namespace mirevo
