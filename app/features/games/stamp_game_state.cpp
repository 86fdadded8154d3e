/*
 * Holds the stamp card's state and talks to the backend for it. setInputs stores the game and card
 * records, then loads the stamp settings and, for active games, the detailed progress. figures()
 * and settings() prefer those loaded copies and fall back on the record's own fields. The add and
 * restart handlers are framed by beginBusy/endBusy and go through send, which turns a failed call
 * into a banner via notify. Every change emits changed(), and the view repaints on it.
 */
#include "features/games/stamp_game_state.h"

#include "core/services/game_service.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <stdexcept>

namespace mirevo {

namespace {

qint64 intOr(const Json &value, qint64 fallback)
{
    // Takes whatever jsonIntLoose can read as an integer, and the fallback when it yields nothing.
    const auto v = jsonIntLoose(value);
    return v ? *v : fallback;
}

bool boolOr(const Json &value, bool fallback)
{
    const auto v = jsonBool(value);
    return v ? *v : fallback;
}

} // namespace

// Example: current 3 of required 8 gives 0.375, and current 10 of 8 is clamped to 1.0.
double StampFigures::fraction() const
{
    // 0 of 0 is a full card: no slots and a full bar.
    if (required <= 0)
        return 1.0;
    return std::clamp(double(current) / double(required), 0.0, 1.0);
}

StampGameWidgetState::StampGameWidgetState(QObject *parent)
    : QObject(parent)
{
}

void StampGameWidgetState::setInputs(GameInputs inputs)
{
    // The first call only stores and loads; it emits nothing itself. A load of an active game
    // emits through _loadDetailedProgress, and the view paints once on its own after construction.
    if (!m_started) {
        m_started = true;
        m_inputs = std::move(inputs);
        _loadStampSettings();
        _loadDetailedProgress();
        return;
    }
    const Json &was = m_inputs.gameData;
    const Json &now = inputs.gameData;
    // Only the game id, its status, the card id and the revision count as a change. Any other
    // field in the new inputs is stored without a reload.
    const bool differs = jsonAt(was, "id") != jsonAt(now, "id") || jsonAt(was, "status") != jsonAt(now, "status")
                         || jsonAt(m_inputs.cardData, "id") != jsonAt(inputs.cardData, "id")
                         || m_inputs.revision != inputs.revision;
    m_inputs = std::move(inputs);
    // Same game and card: the count being chosen and the loaded progress survive, and only the
    // view repaints.
    if (!differs) {
        emit changed();
        return;
    }
    // Drops the cached copies and resets the count before reloading, so figures() falls back on
    // the record's values until the new progress arrives.
    detailedProgress.reset();
    stampSettings.reset();
    stampsToAdd = 1;
    _loadStampSettings();
    // The task is not awaited: setInputs returns while the request is pending, and the answer
    // lands through changed().
    _loadDetailedProgress();
    emit changed();
}

StampFigures StampGameWidgetState::figuresOf(const Json &game, const std::optional<Json> &detailed)
{
    StampFigures f;
    // Detailed progress nests everything under "data". current_step sits in its "progress" and
    // stamps_required in "data" itself.
    if (detailed) {
        const Json &data = jsonAt(*detailed, "data");
        const Json &progress = jsonAt(data, "progress");
        f.current = intOr(jsonAt(progress, "current_step"), 0);
        f.required = intOr(jsonAt(data, "stamps_required"), 8);
        f.completed = boolOr(jsonAt(progress, "completed"), false);
        return f;
    }
    const Json &progress = jsonAt(game, "user_progress");
    f.current = intOr(jsonAt(progress, "current_step"), 0);
    const Json &required = jsonAt(game, "stamps_required");
    // Without detailed progress, a non-null stamps_required wins over total_stamps. Either one
    // falls back to 8 when it is missing or unreadable.
    f.required = !required.is_null() ? intOr(required, 8) : intOr(jsonAt(game, "total_stamps"), 8);
    f.completed = boolOr(jsonAt(progress, "completed"), false);
    return f;
}

Json StampGameWidgetState::settings() const
{
    if (stampSettings)
        return *stampSettings;
    const Json &own = jsonAt(m_inputs.gameData, "stamp_settings");
    // A record without a settings object yields an empty object, so every lookup in the text
    // getters misses and they return empty strings.
    return own.is_object() ? own : Json::object();
}

QString StampGameWidgetState::iconName() const
{
    const Json s = settings();
    const Json &icon = jsonAt(s, "stamp_icon");
    return icon.is_string() ? jsonText(icon) : QStringLiteral("star");
}

QString StampGameWidgetState::punchText() const
{
    return LocalizationHelper::getLocalizedText(jsonAt(settings(), "punch_text"), QString());
}

QString StampGameWidgetState::rewardText() const
{
    return LocalizationHelper::getLocalizedText(jsonAt(settings(), "reward_text"), QString());
}

QString StampGameWidgetState::itemName() const
{
    return LocalizationHelper::getLocalizedText(jsonAt(settings(), "item_name_singular"), QString());
}

QString StampGameWidgetState::completedAt() const
{
    const Json &at = jsonAt(jsonAt(m_inputs.gameData, "user_progress"), "completed_at");
    if (at.is_null())
        return QString();
    return _formatDate(jsonText(at));
}

bool StampGameWidgetState::canIncrement() const
{
    const StampFigures f = figures();
    // The count may rise only while it stays below the stamps left. Example: required 8, current 5
    // leaves 3, so the count can go 1, 2, 3, and stops there.
    return stampsToAdd < f.required - f.current;
}

void StampGameWidgetState::decrement()
{
    if (!canDecrement())
        return;
    --stampsToAdd;
    emit changed();
}

void StampGameWidgetState::increment()
{
    if (!canIncrement())
        return;
    ++stampsToAdd;
    emit changed();
}

void StampGameWidgetState::_loadStampSettings()
{
    const Json &own = jsonAt(m_inputs.gameData, "stamp_settings");
    // A record without settings keeps whatever copy is held. setInputs has already reset it when
    // the game changed.
    if (!own.is_null())
        stampSettings = own;
}

QCoro::Task<void> StampGameWidgetState::_loadDetailedProgress()
{
    // Only active games ask the backend; any other status keeps the record's own figures and never
    // shows the loading view.
    if (jsonAt(m_inputs.gameData, "status") != "active")
        co_return;
    // The object may be deleted while the request runs. `self` turns null then, and nothing is
    // written or emitted afterwards.
    QPointer<StampGameWidgetState> self(this);
    loading = true;
    emit changed();
    try {
        if (!jsonAt(m_inputs.gameData, "id").is_null() && !jsonAt(m_inputs.cardData, "id").is_null()) {
            // Both ids are checked for null first. A requireGameIds that still throws lands in the
            // catch, like a failed request.
            const GameIds ids = requireGameIds(m_inputs);
            const ApiResponse r = co_await GameService::getGameProgress(ids.game, ids.card);
            if (self && r.success && r.data)
                detailedProgress = *r.data;
        }
    } catch (...) {
        // The card keeps showing what it had; a failed refresh is not worth a banner.
    }
    // Reached on success, on refusal and after an exception alike, so the loading flag is always
    // cleared while the object lives.
    if (!self)
        co_return;
    loading = false;
    emit changed();
}

bool StampGameWidgetState::beginBusy()
{
    // A second press while one is running is refused, so only one add or restart request runs at a
    // time.
    if (busy)
        return false;
    busy = true;
    emit changed();
    return true;
}

void StampGameWidgetState::endBusy()
{
    busy = false;
    emit changed();
}

QCoro::Task<std::optional<ApiResponse>> StampGameWidgetState::send(QString errorKey, StampCall call)
{
    QPointer<StampGameWidgetState> self(this);
    // Later steps use this copy, not m_inputs, so a setInputs during the call cannot swap the game
    // under them.
    const GameInputs inputs = m_inputs; // the callbacks outlive a sheet that closes
    const std::optional<GameIds> ids = gameIdsOf(inputs);
    if (!ids) {
        say(t(errorKey), false);
        co_return std::nullopt;
    }
    const ApiResponse r = co_await call(*ids);
    if (r.success)
        co_return r;
    // When takeUnknownPlay yields a message, it replaces the usual error, and the progress is
    // reloaded so the card shows the backend's current state.
    if (const std::optional<QString> unknown = takeUnknownPlay(r, inputs)) {
        if (self) {
            say(*unknown, false);
            co_await _loadDetailedProgress();
        }
        co_return std::nullopt;
    }
    if (self) {
        // An empty or absent backend message falls back to the localized errorKey text.
        const QString message = r.message.value_or(QString());
        say(message.isEmpty() ? t(errorKey) : message, false);
    }
    co_return std::nullopt;
}

QCoro::Task<void> StampGameWidgetState::_handleAddStamps()
{
    if (!beginBusy())
        co_return;
    QPointer<StampGameWidgetState> self(this);
    const GameInputs inputs = m_inputs; // the callbacks outlive a sheet that closes
    const QString errorKey = QStringLiteral("pos.stamps_add_error");
    // The count is captured at the press, so changes to stampsToAdd during the request do not
    // alter what is sent.
    StampCall call = [shopId = inputs.shopId, stamps = stampsToAdd](GameIds ids) {
        return GameService::addStamps(ids.game, ids.card, shopId, stamps);
    };
    const std::optional<ApiResponse> r = co_await send(errorKey, std::move(call));
    // A success without an object body is still shown as the add error, because the completion
    // flags cannot be read.
    if (r && (!r->data || !r->data->is_object())) {
        if (self)
            say(t(errorKey), false);
    } else if (r) {
        const bool already = boolOr(jsonAt(*r->data, "was_already_completed"), false);
        const bool completed = boolOr(jsonAt(*r->data, "is_completed"), false);
        if (self)
            say(t(already ? QStringLiteral("pos.game_already_completed")
                          : completed ? QStringLiteral("pos.game_completed") : QStringLiteral("pos.stamps_added_successfully")),
                true);
        // A completed card tells the caller and closes the sheet. onGameCompleted runs even if
        // this object is gone, but onClose runs only while it lives.
        if (completed || already) {
            if (inputs.onGameCompleted)
                inputs.onGameCompleted();
            if (self && inputs.onClose)
                inputs.onClose();
        } else if (self) {
            // The count is reset only after the reload, so the stepper bounds are checked against
            // the new figures when endBusy repaints.
            co_await _loadDetailedProgress();
            if (self)
                stampsToAdd = 1;
        }
    }
    if (self)
        endBusy();
}

QCoro::Task<void> StampGameWidgetState::_handleStartNewGame()
{
    if (!beginBusy())
        co_return;
    QPointer<StampGameWidgetState> self(this);
    const GameInputs inputs = m_inputs;
    StampCall call = [shopId = inputs.shopId](GameIds ids) { return GameService::restartGameSession(ids.game, ids.card, shopId); };
    const std::optional<ApiResponse> r = co_await send(QStringLiteral("pos.new_game_start_error"), std::move(call));
    if (r) {
        if (self) {
            say(t(QStringLiteral("pos.new_game_started")), true);
            // Clearing the old progress and repainting first shows the record's figures while the
            // fresh progress loads.
            detailedProgress.reset();
            stampsToAdd = 1;
            emit changed();
            co_await _loadDetailedProgress();
        }
        // Runs after the reload and whether or not this object still exists, so the caller always
        // learns of a restart the backend accepted.
        if (inputs.onGameCompleted)
            inputs.onGameCompleted();
    }
    if (self)
        endBusy();
}

QString StampGameWidgetState::_formatDate(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString iso = text.trimmed();
    // A space between the date and the time, at index 10, is turned into the 'T' that Qt's ISO
    // parser expects.
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Text that still cannot be parsed is shown as it arrived, untrimmed.
    if (!at.isValid())
        return text;
    // A time with a zone says which day it was in UTC; one without is the day as written.
    const QDate day = at.timeSpec() == Qt::LocalTime ? at.date() : at.toUTC().date();
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

void StampGameWidgetState::say(const QString &message, bool success)
{
    // Without a notify callback, messages are silently dropped.
    if (notify)
        notify(message, success);
}

} // namespace mirevo
