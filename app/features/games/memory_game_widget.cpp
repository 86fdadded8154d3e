/*
 * Builds the memory game's view and keeps it in step with a MemoryGameWidgetState. The constructor
 * lays out a progress panel, a completion panel, and a play area holding the status line, a 2×2
 * grid of MemoryPad buttons and a start/reset slot, followed by a cancel button. Pad clicks and
 * the two buttons call straight into the state. Each changed signal from the state runs refresh,
 * which rewrites every text, light, enabled flag and visibility from the state alone. MemoryPad
 * paints itself with QPainter, either filled while lit or pale otherwise.
 */
#include "features/games/memory_game_widget.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/games/game_widgets.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mirevo {

namespace {

constexpr char32_t kBrain = 0xea4a; // psychology
constexpr int kGridSide = 280;
constexpr int kGridGap = 16;

} // namespace

MemoryPad::MemoryPad(int index, QColor color, QWidget *parent)
    : QAbstractButton(parent)
    , m_index(index)
    , m_color(color)
{
    // The name carries the index, memoryButton0 to memoryButton3, so each pad can be found on its
    // own.
    setObjectName(QStringLiteral("memoryButton%1").arg(index));
    // Played from the keyboard too: Tab to a pad, Enter or Space presses it.
    wt::keyboardReachable(this, AppDimensions::borderRadiusLgAll());
    setCursor(Qt::PointingHandCursor);
    // The four pads fill the square around one gap: (280 - 16) / 2 = 132 pixels a side.
    const int side = (kGridSide - kGridGap) / 2;
    setFixedSize(side, side);
}

void MemoryPad::setLit(bool lit)
{
    // refresh sets every pad on each state change, so an unchanged value skips the repaint.
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

void MemoryPad::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the outer half of the 2-pixel pen stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = AppDimensions::borderRadiusLgAll();
    // Lit pads get a full colour fill with a white border. Dark pads get the colour through
    // withAlpha at 0.3, with a border in the pad's colour.
    p.setPen(QPen(m_lit ? AppColors::white() : m_color, 2));
    p.setBrush(m_lit ? m_color : AppColors::withAlpha(m_color, 0.3));
    p.drawRoundedRect(r, radius, radius);
    const TextStyle numeral = AppTextStyles::displayBold().withSize(44);
    p.setFont(numeral.font());
    p.setPen(m_lit ? AppColors::white() : AppColors::memoryNumeral());
    // Indexes 0 to 3 show as the numbers 1 to 4.
    p.drawText(r, Qt::AlignCenter, QString::number(m_index + 1));
}

MemoryGameWidget::MemoryGameWidget(GameInputs inputs, QWidget *parent)
    : StateGameElement(parent)
{
    setObjectName(QStringLiteral("memoryGame"));
    // Banners raised by the state through say are shown by gameBanners for this widget.
    m_state->notify = gameBanners(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppDimensions::spacingMd());

    // Progress: the level reached over the maximum, and a bar.
    const GameProgressPanel progress = gameProgressPanel(kBrain, QStringLiteral("memoryProgress"), this);
    m_progressText = progress.text;
    m_bar = progress.bar;
    column->addWidget(progress.panel);

    // Shown instead of the play area once the card has finished the game.
    m_completed = gameCompletionPanel(kBrain, t(QStringLiteral("pos.memory_completed")), QString(),
                                      QStringLiteral("memoryCompleted"), this);
    column->addWidget(m_completed);

    m_play = new QWidget(this);
    m_play->setObjectName(QStringLiteral("memoryPlayArea"));
    auto *play = new QVBoxLayout(m_play);
    play->setContentsMargins(0, 0, 0, 0);
    play->setSpacing(AppDimensions::spacingMd());
    auto *statusPanel = new posui::Card(m_play, AppDimensions::borderRadiusMdAll());
    statusPanel->setColors([] { return AppColors::neutralFillSoft(); }, [] { return AppColors::neutralLine(); });
    auto *statusRow = new QHBoxLayout(statusPanel);
    statusRow->setContentsMargins(16, 10, 16, 10);
    m_status = wt::textLabel(QString(), AppTextStyles::label(), statusPanel, true);
    m_status->setObjectName(QStringLiteral("memoryStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    statusRow->addWidget(m_status);
    play->addWidget(statusPanel);

    auto *gridBox = new QWidget(m_play);
    gridBox->setFixedSize(kGridSide, kGridSide);
    auto *grid = new QGridLayout(gridBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kGridGap);
    for (int i = 0; i < MemoryGameWidgetState::kButtons; ++i) {
        m_pads[i] = new MemoryPad(i, AppColors::memoryPad(i), gridBox);
        // Index i goes to row i / 2, column i % 2: pads 0 and 1 on top, 2 and 3 below.
        grid->addWidget(m_pads[i], i / 2, i % 2);
        // With the state as the connection's context, the lambda is dropped along with the state.
        // It passes the pad's fixed index.
        connect(m_pads[i], &QAbstractButton::clicked, m_state, [this, i] { m_state->_handleButtonPress(i); });
    }
    play->addWidget(gridBox, 0, Qt::AlignHCenter);

    // The start or reset button; the slot keeps its height while neither is offered, so the
    // sheet does not jump as the sequence is shown.
    auto *actionSlot = new QWidget(m_play);
    auto *actions = new QVBoxLayout(actionSlot);
    actions->setContentsMargins(0, 0, 0, 0);
    m_start = new CustomButton(t(QStringLiteral("pos.start_memory_game")), [this] { m_state->_startMemoryGame(); },
                               ButtonVariant::primary, ButtonSize::medium, QStringLiteral("play_arrow"));
    m_start->setObjectName(QStringLiteral("memoryStart"));
    actions->addWidget(m_start);
    m_reset = new CustomButton(t(QStringLiteral("pos.reset_game")), [this] { m_state->_resetGame(); },
                               ButtonVariant::warning, ButtonSize::medium, QStringLiteral("refresh"));
    m_reset->setObjectName(QStringLiteral("memoryReset"));
    actions->addWidget(m_reset);
    // Both buttons share one fixed-height slot. refresh never shows them together, since start
    // needs !started and reset needs started.
    actionSlot->setFixedHeight(m_start->sizeHint().height());
    play->addWidget(actionSlot);
    column->addWidget(m_play);

    column->addWidget(gameCloseButton(this, QStringLiteral("common.cancel"), QStringLiteral("memoryCancel")));

    // The connection comes before setInputs so any change it emits reaches refresh. The explicit
    // call below covers a setInputs that emits nothing.
    connect(m_state, &MemoryGameWidgetState::changed, this, &MemoryGameWidget::refresh);
    m_state->setInputs(std::move(inputs));
    refresh();
}

void MemoryGameWidget::refresh()
{
    const MemoryGameWidgetState &s = *m_state;
    // With level 2 and max_level 10, this shows the translated word followed by " 2/10". The
    // maximum comes from maxLevel, not the win level.
    m_progressText->setText(t(QStringLiteral("pos.level")) + QStringLiteral(" %1/%2").arg(s.level).arg(s.maxLevel()));
    m_bar->setFraction(s.fraction());
    const bool completed = s.completed();
    // A finished card shows only the completion panel; the play area is hidden.
    m_completed->setVisible(completed);
    m_play->setVisible(!completed);
    m_status->setText(t(s.statusKey()));
    for (int i = 0; i < MemoryGameWidgetState::kButtons; ++i) {
        // At most one pad is lit, and a lit value of -1 leaves all of them dark.
        m_pads[i]->setLit(s.lit == i);
        // Pads are enabled only in the player's turn outside playback, matching the state's own
        // press guard.
        m_pads[i]->setEnabled(s.acceptsPresses());
    }
    m_start->setVisible(!s.started);
    // Reset is offered only in the player's turn, never during playback or before a start.
    m_reset->setVisible(s.started && s.playersTurn);
}

} // namespace mirevo
