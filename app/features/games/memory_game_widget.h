#pragma once
// The memory game in the game sheet: a progress row, the status line, four numbered
// coloured buttons in a square, and the start or reset button below them.
#include "features/games/game_element.h"
#include "features/games/memory_game_state.h"

#include <QAbstractButton>

class QLabel;

namespace mirevo {

class CustomButton;
class ProgressBar;

// One of the four buttons: its colour, full while lit and pale otherwise, and its number.
class MemoryPad : public QAbstractButton
{
    Q_OBJECT
public:
    MemoryPad(int index, QColor color, QWidget *parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return m_lit; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_index;
    QColor m_color;
    bool m_lit = false;
};

class MemoryGameWidget : public StateGameElement<MemoryGameWidgetState>
{
    Q_OBJECT
public:
    explicit MemoryGameWidget(GameInputs inputs, QWidget *parent = nullptr);

    MemoryPad *pad(int index) const { return m_pads[index]; }

private:
    void refresh();

    QLabel *m_progressText = nullptr;
    ProgressBar *m_bar = nullptr;
    QWidget *m_completed = nullptr;
    QWidget *m_play = nullptr;
    QLabel *m_status = nullptr;
    MemoryPad *m_pads[MemoryGameWidgetState::kButtons] = {};
    CustomButton *m_start = nullptr;
    CustomButton *m_reset = nullptr;
};

} // namespace mirevo
