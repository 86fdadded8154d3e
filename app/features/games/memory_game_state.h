#pragma once
// The memory game's state, apart from its view: four buttons light up in a sequence that
// grows by one random entry per level; the player repeats it. Played on the till alone; the
// backend hears of it once, when the fifth level has been repeated. All timing is on the
// app's Clock, so tests walk it with a fake one.
#include "core/utils/json.h"
#include "features/games/game_state.h"

#include <QCoroTask>
#include <QList>

#include <memory>

namespace mirevo {

// Where the sequence's entries come from: a button index from 0 to 3 per call. The game's
// own draws fresh randomness for every entry; tests hand in a script.
class MemoryDraw
{
public:
    virtual ~MemoryDraw() = default;
    virtual int next() = 0;
    static std::shared_ptr<MemoryDraw> system();
};

class MemoryGameWidgetState : public GameState
{
    Q_OBJECT
public:
    static constexpr int kButtons = 4;
    // The game is won by repeating the sequence of this level; "max_level" only labels it.
    static constexpr int kWinLevel = 5;
    static constexpr int kLeadInMs = 500;
    static constexpr int kLitMs = 600;
    static constexpr int kDarkMs = 200;
    static constexpr int kPressLightMs = 200;
    static constexpr int kLevelPauseMs = 1000;

    explicit MemoryGameWidgetState(QObject *parent = nullptr);

    // "max_level", 5 when missing; labels the progress only.
    qint64 maxLevel() const;
    // The bar's share, 0 to 1; empty when the maximum is below 1.
    double fraction() const;
    // The translation key of the status line.
    QString statusKey() const;
    // The buttons take presses in the player's turn, while nothing is being shown.
    bool acceptsPresses() const { return playersTurn && !showing; }

    void _startMemoryGame();
    void _generateNextSequence();
    QCoro::Task<void> _showSequence();
    void _handleButtonPress(int index);
    QCoro::Task<void> _handleGameOver(bool won);
    void _resetGame();

    bool started = false;
    bool showing = false;
    bool playersTurn = false;
    QList<int> sequence;
    QList<int> presses;
    int level = 1;
    int lit = -1;

    std::shared_ptr<MemoryDraw> draw;

private:
    // Moves on at every start, reset and game over: a step that was due for an earlier
    // round (the next level, a light going out) finds it changed and does nothing.
    int m_round = 0;
    int m_pressToken = 0;
};

} // namespace mirevo
