#pragma once
// The stamp card in the game sheet: how many stamps the customer has out of how many, the
// count to add for this purchase, and once the card is full its reward and a restart.
#include "features/games/game_element.h"
#include "features/games/stamp_game_state.h"

class QLabel;

namespace mirevo {

class BusySpinner;
class CustomButton;
class StampSlots;
class ProgressBar;
class StepButton;
namespace posui {
class Card;
}

class StampGameWidget : public StateGameElement<StampGameWidgetState>
{
    Q_OBJECT
public:
    explicit StampGameWidget(GameInputs inputs, QWidget *parent = nullptr);

    StampSlots *stampSlots() const { return m_slots; }
    // The window width the slot sizes follow (the whole window's; tests may set one).
    void setWindowWidthForTesting(double width);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // The slots: `required` of them, the first `current` stamped, in the settings' layout.
    void _buildStampIcons(qint64 current, qint64 required, const QString &iconName);
    double windowWidth() const;

    std::optional<double> m_windowWidthOverride;
    QWidget *m_loadingView = nullptr;
    QWidget *m_body = nullptr;
    posui::Card *m_punch = nullptr;
    QLabel *m_progressText = nullptr;
    QWidget *m_badge = nullptr;
    ProgressBar *m_bar = nullptr;
    StampSlots *m_slots = nullptr;
    QWidget *m_controls = nullptr;
    StepButton *m_minus = nullptr;
    StepButton *m_plus = nullptr;
    QLabel *m_count = nullptr;
    CustomButton *m_add = nullptr;
    posui::Card *m_done = nullptr;
    QLabel *m_doneCheck = nullptr;
    QLabel *m_rewardText = nullptr;
    QLabel *m_completedAt = nullptr;
    CustomButton *m_restart = nullptr;
    QWidget *m_watchedWindow = nullptr;
};

} // namespace mirevo
