#pragma once
// What the states of the games played on the till alone (memory, quiz) share: the
// element's inputs, the banner callback and changed().
#include "features/games/game_element.h"

#include <QObject>

#include <functional>

namespace mirevo {

class GameState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A refreshed record only changes what is drawn; the game's own progress stays.
    void setInputs(GameInputs inputs);
    const GameInputs &inputs() const { return m_inputs; }
    // The record says this card has finished the game.
    bool completed() const { return gameRecordCompleted(m_inputs.gameData); }

    // Shows a banner: kind is "success", "warning" or "error".
    std::function<void(const QString &kind, const QString &message)> notify;

signals:
    void changed();

protected:
    void say(const char *kind, const QString &message);

    GameInputs m_inputs;
};

} // namespace mirevo
