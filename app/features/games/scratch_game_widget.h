#pragma once
// The scratch card in the game sheet: a press pauses a moment, then the backend plays the
// card for this customer and picks the prize, which fades in where the cover was. A card
// is revealed once per opening.
#include "features/games/animation_clock.h"
#include "features/games/game_element.h"
#include "features/games/game_widgets.h"

#include <QCoroTask>

#include <optional>

class QLabel;

namespace mirevo {

class ScratchCardFace;

class ScratchGameWidget : public PrizeGameElement
{
    Q_OBJECT
public:
    static constexpr int kPauseMs = 1500;
    static constexpr int kRevealMs = 1500;

    explicit ScratchGameWidget(GameInputs inputs, QWidget *parent = nullptr);

    bool scratching() const { return m_scratching; }
    bool revealed() const { return m_revealed; }
    // The prize face's opacity, 0 to 1 on an ease-in-out curve over the reveal.
    double _revealAnimation() const;

    QCoro::Task<void> _handleScratch();

private:
    void refresh() override;

    bool m_scratching = false;
    bool m_revealed = false;
    AnimationClock *_revealController;
    QLabel *m_instructions = nullptr;
    QWidget *m_done = nullptr;
    ScratchCardFace *m_card = nullptr;
    GamePlayButton *m_button = nullptr;
    GamePrizePanel m_prizePanel;
};

} // namespace mirevo
