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
    const auto v = jsonIntLoose(value);
    return v ? *v : fallback;
}

bool boolOr(const Json &value, bool fallback)
{
    const auto v = jsonBool(value);
    return v ? *v : fallback;
}

// An id as the calls take it: a text is read as a decimal number, a number as it is.
qint64 convertId(const Json &value)
{
    if (const auto id = GameService::idOf(value))
        return *id;
    throw std::invalid_argument("game or card id is not a number");
}

} // namespace

double StampFigures::fraction() const
{
    // 0 of 0 is a full card: no slots and a full bar.
    if (required <= 0)
        return 1.0;
    return std::clamp(double(current) / double(required), 0.0, 1.0);
}

StampGameState::StampGameState(QObject *parent)
    : QObject(parent)
{
}

void StampGameState::setInputs(GameInputs inputs)
{
    if (!m_started) {
        m_started = true;
        m_inputs = std::move(inputs);
        _loadStampSettings();
        _loadDetailedProgress();
        return;
    }
    const Json &was = m_inputs.gameData;
    const Json &now = inputs.gameData;
    const bool differs = jsonAt(was, "id") != jsonAt(now, "id") || jsonAt(was, "status") != jsonAt(now, "status")
                         || jsonAt(m_inputs.cardData, "id") != jsonAt(inputs.cardData, "id")
                         || m_inputs.revision != inputs.revision;
    m_inputs = std::move(inputs);
    if (!differs) {
        emit changed();
        return;
    }
    detailedProgress.reset();
    stampSettings.reset();
    stampsToAdd = 1;
    _loadStampSettings();
    _loadDetailedProgress();
    emit changed();
}

StampFigures StampGameState::figuresOf(const Json &game, const std::optional<Json> &detailed)
{
    StampFigures f;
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
    f.required = !required.is_null() ? intOr(required, 8) : intOr(jsonAt(game, "total_stamps"), 8);
    f.completed = boolOr(jsonAt(progress, "completed"), false);
    return f;
}

Json StampGameState::settings() const
{
    if (stampSettings)
        return *stampSettings;
    const Json &own = jsonAt(m_inputs.gameData, "stamp_settings");
    return own.is_object() ? own : Json::object();
}

QString StampGameState::iconName() const
{
    const Json s = settings();
    const Json &icon = jsonAt(s, "stamp_icon");
    return icon.is_string() ? jsonText(icon) : QStringLiteral("star");
}

QString StampGameState::punchText() const
{
    return LocalizationHelper::getLocalizedText(jsonAt(settings(), "punch_text"), QString());
}

QString StampGameState::rewardText() const
{
    return LocalizationHelper::getLocalizedText(jsonAt(settings(), "reward_text"), QString());
}

QString StampGameState::itemName() const
{
    return LocalizationHelper::getLocalizedText(jsonAt(settings(), "item_name_singular"), QString());
}

QString StampGameState::completedAt() const
{
    const Json &at = jsonAt(jsonAt(m_inputs.gameData, "user_progress"), "completed_at");
    if (at.is_null())
        return QString();
    return _formatDate(jsonText(at));
}

bool StampGameState::canIncrement() const
{
    const StampFigures f = figures();
    return stampsToAdd < f.required - f.current;
}

void StampGameState::decrement()
{
    if (!canDecrement())
        return;
    --stampsToAdd;
    emit changed();
}

void StampGameState::increment()
{
    if (!canIncrement())
        return;
    ++stampsToAdd;
    emit changed();
}

void StampGameState::_loadStampSettings()
{
    const Json &own = jsonAt(m_inputs.gameData, "stamp_settings");
    if (!own.is_null())
        stampSettings = own;
}

std::pair<qint64, qint64> StampGameState::ids() const
{
    const Json &game = jsonAt(m_inputs.gameData, "id");
    const Json &card = jsonAt(m_inputs.cardData, "id");
    if (game.is_null() || card.is_null())
        throw std::invalid_argument("game or card without an id");
    return {convertId(game), convertId(card)};
}

QCoro::Task<void> StampGameState::_loadDetailedProgress()
{
    if (jsonAt(m_inputs.gameData, "status") != "active")
        co_return;
    QPointer<StampGameState> self(this);
    loading = true;
    emit changed();
    try {
        const Json &game = jsonAt(m_inputs.gameData, "id");
        const Json &card = jsonAt(m_inputs.cardData, "id");
        if (!game.is_null() && !card.is_null()) {
            const ApiResponse r = co_await GameService::getGameProgress(convertId(game), convertId(card));
            if (self && r.success && r.data)
                detailedProgress = *r.data;
        }
    } catch (...) {
        // The card keeps showing what it had; a failed refresh is not worth a banner.
    }
    if (!self)
        co_return;
    loading = false;
    emit changed();
}

QCoro::Task<void> StampGameState::_handleAddStamps()
{
    if (busy)
        co_return;
    QPointer<StampGameState> self(this);
    busy = true;
    emit changed();
    try {
        const auto [gameId, cardId] = ids();
        const GameInputs inputs = m_inputs; // the callbacks outlive a sheet that closes
        const ApiResponse r = co_await GameService::addStamps(gameId, cardId, inputs.shopId, stampsToAdd);
        if (r.success) {
            if (!r.data || !r.data->is_object())
                throw std::runtime_error("add-stamps answer is not an object");
            const bool already = boolOr(jsonAt(*r.data, "was_already_completed"), false);
            const bool completed = boolOr(jsonAt(*r.data, "is_completed"), false);
            if (self)
                say(t(already ? QStringLiteral("pos.game_already_completed")
                              : completed ? QStringLiteral("pos.game_completed") : QStringLiteral("pos.stamps_added_successfully")),
                    true);
            if (completed || already) {
                if (inputs.onGameCompleted)
                    inputs.onGameCompleted();
                if (self && inputs.onClose)
                    inputs.onClose();
            } else if (self) {
                co_await _loadDetailedProgress();
                if (self)
                    stampsToAdd = 1;
            }
        } else if (self) {
            const QString message = r.message.value_or(QString());
            say(message.isEmpty() ? t(QStringLiteral("pos.stamps_add_error")) : message, false);
        }
    } catch (...) {
        if (self)
            say(t(QStringLiteral("pos.stamps_add_error")), false);
    }
    if (!self)
        co_return;
    busy = false;
    emit changed();
}

QCoro::Task<void> StampGameState::_handleStartNewGame()
{
    if (busy)
        co_return;
    QPointer<StampGameState> self(this);
    busy = true;
    emit changed();
    try {
        const auto [gameId, cardId] = ids();
        const GameInputs inputs = m_inputs;
        const ApiResponse r = co_await GameService::restartGameSession(gameId, cardId, inputs.shopId);
        if (r.success) {
            if (self) {
                say(t(QStringLiteral("pos.new_game_started")), true);
                detailedProgress.reset();
                stampsToAdd = 1;
                emit changed();
                co_await _loadDetailedProgress();
            }
            if (inputs.onGameCompleted)
                inputs.onGameCompleted();
        } else if (self) {
            const QString message = r.message.value_or(QString());
            say(message.isEmpty() ? t(QStringLiteral("pos.new_game_start_error")) : message, false);
        }
    } catch (...) {
        if (self)
            say(t(QStringLiteral("pos.new_game_start_error")), false);
    }
    if (!self)
        co_return;
    busy = false;
    emit changed();
}

QString StampGameState::_formatDate(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString iso = text.trimmed();
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!at.isValid())
        return text;
    // A time with a zone says which day it was in UTC; one without is the day as written.
    const QDate day = at.timeSpec() == Qt::LocalTime ? at.date() : at.toUTC().date();
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

void StampGameState::say(const QString &message, bool success)
{
    if (notify)
        notify(message, success);
}

} // namespace mirevo
