#pragma once
// What every game shown in the game sheet takes: the sheet's game and card records, the
// shop, and two callbacks. An element only reads the records; the sheet alone replaces the
// game record (and then hands the element the new one with a higher revision).
#include "core/models/api_response.h"
#include "core/utils/json.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace mirevo {

struct GameInputs
{
    Json gameData = Json::object();
    Json cardData = Json::object();
    qint64 shopId = 0;
    // Runs the sheet's completion handling; elements call it without waiting.
    std::function<void()> onGameCompleted;
    // Closes the sheet.
    std::function<void()> onClose;
    // Counts the sheet's replacements of the game record: a replaced record always counts
    // as new progress, the same record handed again never does.
    int revision = 0;
};

// The game's and the card's ids as the game calls take them: a text of digits is read as
// a number, a number as it is.
struct GameIds
{
    qint64 game = 0;
    qint64 card = 0;
};
// None when either cannot be read.
std::optional<GameIds> gameIdsOf(const GameInputs &inputs);
// Throws std::invalid_argument when either cannot be read.
GameIds requireGameIds(const GameInputs &inputs);

// The game record says this card has finished the game: "user_progress" → "completed" is
// true (anything else, or no progress, is not).
bool gameRecordCompleted(const Json &game);

// For an answer that lands after its element has left the screen: nothing is shown, but
// a play the backend says finished the game still runs the inputs' onGameCompleted, so the
// till hears of it.
void tellLateCompletion(const ApiResponse &answer, const GameInputs &inputs);

// A play, stamp or restart that went out without a readable answer may have counted: the
// sheet and the till reload the customer's games (the inputs' onGameCompleted) and staff
// read what happened, in their language. None for any other answer.
std::optional<QString> takeUnknownPlay(const ApiResponse &answer, const GameInputs &inputs);

class GameElement : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setInputs(GameInputs inputs) = 0;
    virtual const GameInputs &inputs() const = 0;
};

// A game element whose play lives in a widget-free state object: `State` takes the inputs
// (and says changed() when it has drawn them in); the element only draws it.
template <typename State>
class StateGameElement : public GameElement
{
public:
    explicit StateGameElement(QWidget *parent)
        : GameElement(parent)
        , m_state(new State(this))
    {
    }
    void setInputs(GameInputs inputs) override { m_state->setInputs(std::move(inputs)); }
    const GameInputs &inputs() const override { return m_state->inputs(); }
    State &state() const { return *m_state; }

protected:
    State *const m_state;
};

// What the games whose prize the backend draws (the wheel, the scratch card) share: their
// inputs, the prize of this opening's play, and the record's word on completion. A new
// record only redraws; the prize stays.
class PrizeGameElement : public GameElement
{
    Q_OBJECT
public:
    PrizeGameElement(GameInputs inputs, QWidget *parent)
        : GameElement(parent)
        , m_inputs(std::move(inputs))
    {
    }
    void setInputs(GameInputs inputs) override
    {
        m_inputs = std::move(inputs);
        refresh();
    }
    const GameInputs &inputs() const override { return m_inputs; }
    const std::optional<QString> &prize() const { return m_prize; }
    // The game record says this card has finished the game.
    bool completed() const { return gameRecordCompleted(m_inputs.gameData); }

protected:
    virtual void refresh() = 0;

    GameInputs m_inputs;
    std::optional<QString> m_prize;
};

} // namespace mirevo
