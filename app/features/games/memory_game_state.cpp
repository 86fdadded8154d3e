/*
 * Runs the memory game's rounds. A start clears the sequence and draws its first entry. Each draw
 * appends one button index and plays the whole sequence back with timed lights, and each press is
 * checked against the entry at its position. A full correct repeat either schedules the next draw
 * after a pause or, at the win level, ends the game, while a wrong press ends it at once. Start,
 * reset and game over each move m_round on, so coroutine steps and Clock callbacks from an earlier
 * round stop. Only a won game reaches the backend, carrying the sequence that was played.
 */
#include "features/games/memory_game_state.h"

#include "core/services/game_service.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"

#include <QPointer>
#include <QRandomGenerator>


namespace mirevo {

namespace {

// Yields an index from 0 to kButtons - 1, since bounded(n) returns a value below n.
class SystemDraw final : public MemoryDraw
{
public:
    // The operating system's randomness for every entry: no seed a player could learn.
    int next() override { return int(QRandomGenerator::system()->bounded(MemoryGameWidgetState::kButtons)); }
};

} // namespace

// Makes a new source on each call, so every state built by the constructor has its own.
std::shared_ptr<MemoryDraw> MemoryDraw::system() { return std::make_shared<SystemDraw>(); }

MemoryGameWidgetState::MemoryGameWidgetState(QObject *parent)
    : GameState(parent)
    , draw(MemoryDraw::system())
{
}

qint64 MemoryGameWidgetState::maxLevel() const
{
    // Reads game_settings.max_level from the record and falls back to kWinLevel, 5, when jsonInt
    // yields nothing.
    return jsonInt(jsonAt(jsonAt(m_inputs.gameData, "game_settings"), "max_level")).value_or(kWinLevel);
}

double MemoryGameWidgetState::fraction() const
{
    const qint64 max = maxLevel();
    // A maximum of 0 or below would divide by zero or flip the sign, so the bar stays empty.
    if (max < 1)
        return 0;
    // For example, level 3 of 5 gives 0.6. With max_level 3, level 5 would give 1.67, which is
    // clamped to 1.
    return std::clamp(double(level) / double(max), 0.0, 1.0);
}

QString MemoryGameWidgetState::statusKey() const
{
    // Checked in this order: before a start, or after a game over, only the instructions show.
    // During playback the watch prompt shows. Otherwise the turn flag picks between the repeat
    // prompt and the get-ready text.
    if (!started)
        return QStringLiteral("pos.memory_instructions");
    if (showing)
        return QStringLiteral("pos.memory_watch_sequence");
    return playersTurn ? QStringLiteral("pos.memory_repeat_sequence") : QStringLiteral("pos.memory_get_ready");
}

void MemoryGameWidgetState::_startMemoryGame()
{
    // Moving the round on first stops any playback or level pause left from an earlier game.
    ++m_round;
    started = true;
    level = 1;
    sequence.clear();
    presses.clear();
    _generateNextSequence();
}

void MemoryGameWidgetState::_generateNextSequence()
{
    // Without a source the entry is 0. The clamp keeps a scripted value on a real button: 7
    // becomes 3 and -2 becomes 0.
    const int entry = draw ? draw->next() : 0;
    sequence.append(std::clamp(entry, 0, kButtons - 1));
    // Clearing the presses makes the player repeat from the first entry again.
    presses.clear();
    // The task is not awaited; playback carries on through the Clock delays while this returns.
    _showSequence();
}

QCoro::Task<void> MemoryGameWidgetState::_showSequence()
{
    // The round and a copy of the sequence are taken before the first suspension. After each
    // delay, current() ends playback if the state was destroyed or a start, reset or game over
    // moved the round on.
    QPointer<MemoryGameWidgetState> self(this);
    const int round = m_round;
    const QList<int> shown = sequence;
    auto current = [&] { return self && self->m_round == round; };
    // From here until playback ends, acceptsPresses is false, so presses are refused.
    showing = true;
    playersTurn = false;
    lit = -1;
    emit changed();
    co_await clockDelay(kLeadInMs);
    if (!current())
        co_return;
    // Each entry lights for kLitMs, then goes dark for kDarkMs, so a repeated button shows as two
    // flashes. A sequence of 3 takes 500 + 3 × 800 = 2900 ms.
    for (const int entry : shown) {
        lit = entry;
        emit changed();
        co_await clockDelay(kLitMs);
        if (!current())
            co_return;
        lit = -1;
        emit changed();
        co_await clockDelay(kDarkMs);
        if (!current())
            co_return;
    }
    showing = false;
    playersTurn = true;
    emit changed();
}

void MemoryGameWidgetState::_handleButtonPress(int index)
{
    if (!acceptsPresses() || index < 0 || index >= kButtons)
        return;
    // A press in the pause after a repeated level has no entry to match: it is ignored.
    if (presses.size() >= sequence.size())
        return;
    presses.append(index);
    lit = index;
    // Each press takes a new token. The light-out callback of an earlier press then finds the
    // token changed and leaves the newer press lit.
    const int token = ++m_pressToken;
    Clock::instance().callAfter(kPressLightMs, this, [this, token] {
        if (token != m_pressToken)
            return;
        lit = -1;
        emit changed();
    });
    // The press is matched to the entry at its own position: with sequence [2, 0, 3], the second
    // press must be 0.
    const qsizetype at = presses.size() - 1;
    if (sequence.at(at) != index) {
        _handleGameOver(false);
        return;
    }
    if (presses.size() == sequence.size()) {
        // Levels 1 to 4 advance. Repeating level 5's sequence wins, whatever max_level says.
        if (level < kWinLevel) {
            ++level;
            // The captured round makes the delayed draw do nothing if a reset or new start comes
            // within kLevelPauseMs.
            const int round = m_round;
            Clock::instance().callAfter(kLevelPauseMs, this, [this, round] {
                if (round == m_round)
                    _generateNextSequence();
            });
        } else {
            _handleGameOver(true);
            return;
        }
    }
    emit changed();
}

QCoro::Task<void> MemoryGameWidgetState::_handleGameOver(bool won)
{
    QPointer<MemoryGameWidgetState> self(this);
    // The round moves on before the slow backend call, so pending playback and level pauses stop
    // at once.
    ++m_round;
    started = false;
    showing = false;
    playersTurn = false;
    emit changed();
    if (!won) {
        // A lost game only raises a warning; nothing is sent.
        say("warning", t(QStringLiteral("pos.memory_game_failed")));
        co_return;
    }
    const GameInputs inputs = m_inputs; // the callbacks outlive a sheet that closes
    // The sequence is copied too, so a reset while the request is in flight does not change what
    // is sent.
    const QList<int> played = sequence;
    QString failure;
    try {
        const GameIds ids = requireGameIds(inputs);
        const ApiResponse r = co_await GameService::playMemory(ids.game, ids.card, inputs.shopId, played);
        if (r.success) {
            // The state may be gone after the await, so each banner checks self. onGameCompleted
            // still runs from the copied inputs.
            if (self)
                say("success", t(QStringLiteral("pos.memory_game_completed")));
            if (inputs.onGameCompleted)
                inputs.onGameCompleted();
            co_return;
        }
        // When takeUnknownPlay yields a text for the response, that text is shown instead of the
        // generic error.
        if (const std::optional<QString> unknown = takeUnknownPlay(r, inputs)) {
            if (self)
                say("error", *unknown);
            co_return;
        }
        // Any exception, including one from requireGameIds, leaves failure empty, so the generic
        // error text follows.
        failure = r.message.value_or(QString());
    } catch (...) {
    }
    // The customer won but the backend did not take it: say so rather than leave the
    // staff member believing it counted.
    if (self)
        say("error", failure.isEmpty() ? t(QStringLiteral("pos.memory_game_error")) : failure);
}

void MemoryGameWidgetState::_resetGame()
{
    // Unlike game over, reset also clears the sequence, level and light so the view returns to its
    // first state. Nothing is sent.
    ++m_round;
    started = false;
    showing = false;
    playersTurn = false;
    sequence.clear();
    presses.clear();
    level = 1;
    lit = -1;
    emit changed();
}

} // namespace mirevo
