#pragma once
// The wheel of fortune in the game sheet: a press spins the drawn wheel for three seconds
// while the backend plays the wheel for this card; the backend alone picks the prize, which
// shows once the wheel has come to rest.
#include "features/games/animation_clock.h"
#include "features/games/game_element.h"
#include "features/games/game_widgets.h"

#include <QCoroTask>

#include <optional>

class QLabel;

namespace mirevo {

class WheelFace;

class WheelGameWidget : public GameElement
{
    Q_OBJECT
public:
    static constexpr int kSpinMs = 3000;
    static constexpr int kTurns = 8;

    explicit WheelGameWidget(GameInputs inputs, QWidget *parent = nullptr);

    void setInputs(GameInputs inputs) override;
    const GameInputs &inputs() const override { return m_inputs; }

    bool spinning() const { return m_spinning; }
    const std::optional<QString> &prize() const { return m_prize; }
    // Turns so far: eight in all, fast at first and slowing to a stop where it started.
    double spinValue() const;
    // The game record says this card has finished the game.
    bool completed() const;

    QCoro::Task<void> _handleSpin();

private:
    void refresh();

    GameInputs m_inputs;
    bool m_spinning = false;
    std::optional<QString> m_prize;
    AnimationClock *m_spinController;
    GameDonePanel m_done;
    QWidget *m_play = nullptr;
    WheelFace *m_face = nullptr;
    GamePlayButton *m_spin = nullptr;
    GamePrizePanel m_result;
};

} // namespace mirevo
