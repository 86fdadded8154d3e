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

class WheelGameWidget : public PrizeGameElement
{
    Q_OBJECT
public:
    static constexpr int kSpinMs = 3000;
    static constexpr int kTurns = 8;

    explicit WheelGameWidget(GameInputs inputs, QWidget *parent = nullptr);

    bool spinning() const { return m_spinning; }
    // Turns so far: eight in all, fast at first and slowing to a stop where it started.
    double _spinAnimation() const;

    QCoro::Task<void> _handleSpin();

private:
    void refresh() override;

    bool m_spinning = false;
    AnimationClock *_spinController;
    QWidget *m_done = nullptr;
    QWidget *m_play = nullptr;
    WheelFace *m_face = nullptr;
    GamePlayButton *m_spin = nullptr;
    GamePrizePanel m_result;
};

} // namespace mirevo
