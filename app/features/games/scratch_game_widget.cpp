/*
 * Runs the scratch card in the game sheet. ScratchCardFace paints the prize under a grey cover,
 * and ScratchGameWidget lays out the instructions, the done panel, the card, the play button, the
 * prize panel and the close button in one column. A press goes to _handleScratch, which marks the
 * game as scratching, waits kPauseMs and then asks GameService to play the card. On a prize it
 * stores the prize, sets revealed and starts the reveal clock. Each clock tick repaints the face,
 * which takes the prize's opacity from _revealAnimation, and refresh() sets every part's text and
 * visibility from m_scratching, m_revealed, m_prize and completed().
 */
#include "features/games/scratch_game_widget.h"

#include "core/services/game_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "features/games/game_widgets.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mirevo {

// The card: the prize face on a pale green ground, under the grey cover until revealed.
class ScratchCardFace : public QWidget
{
public:
    // The face reads its state from the game it is given (the constructor passes *this), so it
    // holds no copy of its own.
    ScratchCardFace(const ScratchGameWidget &game, QWidget *parent)
        : QWidget(parent)
        , m_game(game)
    {
        setObjectName(QStringLiteral("scratchCard"));
        setFixedSize(280, 200);
    }

protected:
    // The prize is painted on every paint, at the eased reveal opacity, and the cover is then
    // painted over it. Before the reveal the clock is at its start, so the prize stays hidden
    // under the cover.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = AppDimensions::borderRadiusLgAll();
        QLinearGradient ground(r.topLeft(), r.bottomRight());
        ground.setColorAt(0, AppColors::successTile());
        ground.setColorAt(1, AppColors::successBorderSoft());
        p.setBrush(ground);
        p.setPen(QPen(AppColors::successBorder(), 2));
        p.drawRoundedRect(r, radius, radius);

        p.save();
        p.setOpacity(m_game._revealAnimation());
        MaterialIcon::paint(&p, QRectF(r.center().x() - 24, r.top() + 36, 48, 48), char32_t(0xea65), AppColors::successText()); // celebration
        const TextStyle style = AppTextStyles::sectionTitle().withColor(AppColors::successText());
        p.setFont(style.font());
        p.setPen(style.color);
        // With no prize yet, the face shows the localized mystery-prize text in its place.
        const QString prize = m_game.prize().value_or(t(QStringLiteral("pos.mystery_prize")));
        p.drawText(QRectF(r.left() + 16, r.top() + 96, r.width() - 32, r.height() - 108),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, prize);
        p.restore();

        // Once revealed, the cover is skipped, so only the fading prize face remains.
        if (m_game.revealed())
            return;
        QLinearGradient cover(r.topLeft(), r.bottomRight());
        cover.setColorAt(0, AppColors::scratchCoverLight());
        cover.setColorAt(1, AppColors::scratchCoverDark());
        p.setBrush(cover);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(r, radius, radius);
        const QRectF icon(r.center().x() - 24, r.top() + 52, 48, 48);
        const QRectF text(r.left() + 16, r.top() + 110, r.width() - 32, 30);
        MaterialIcon::paint(&p, icon, char32_t(0xe913), AppColors::white()); // touch_app
        p.setFont(AppTextStyles::labelStrong().font());
        p.setPen(AppColors::white());
        p.drawText(text, Qt::AlignCenter, t(QStringLiteral("pos.scratch_to_reveal")));
    }

private:
    const ScratchGameWidget &m_game;
};

// The reveal clock runs for kRevealMs (1500 ms) and is a child of this widget.
ScratchGameWidget::ScratchGameWidget(GameInputs inputs, QWidget *parent)
    : PrizeGameElement(std::move(inputs), parent)
    , _revealController(new AnimationClock(kRevealMs, this))
{
    setObjectName(QStringLiteral("scratchGame"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppDimensions::spacingLg());

    auto *instructions = new posui::Card(this, AppDimensions::borderRadiusMdAll());
    instructions->setObjectName(QStringLiteral("scratchInstructionsPanel"));
    instructions->setColors([] { return AppColors::neutralFillSoft(); }, [] { return AppColors::cardBorder(); });
    auto *instructionRow = new QHBoxLayout(instructions);
    instructionRow->setContentsMargins(14, 12, 14, 12);
    instructionRow->setSpacing(10);
    instructionRow->addWidget(gameGlyph(0xe638, 22, AppColors::primaryFixed(), instructions)); // confirmation_number
    m_instructions = wt::textLabel(QString(), AppTextStyles::dialogText(), instructions, true);
    m_instructions->setObjectName(QStringLiteral("scratchInstructions"));
    instructionRow->addWidget(m_instructions, 1);
    column->addWidget(instructions);

    m_done = gameDonePanel(0xe638, 48, t(QStringLiteral("pos.scratch_completed")), QStringLiteral("scratchDone"), this); // confirmation_number
    column->addWidget(m_done);

    m_card = new ScratchCardFace(*this, this);
    // Each tick repaints the card, so the prize opacity follows the clock while the reveal runs.
    connect(_revealController, &AnimationClock::ticked, m_card, qOverload<>(&QWidget::update));
    column->addWidget(m_card, 0, Qt::AlignHCenter);

    m_button = new GamePlayButton(char32_t(0xe913), t(QStringLiteral("pos.scratch_now")), t(QStringLiteral("pos.scratching")), this); // touch_app
    m_button->setObjectName(QStringLiteral("scratchNow"));
    connect(m_button, &QAbstractButton::clicked, this, [this] { _handleScratch(); });
    column->addWidget(m_button);

    m_prizePanel = gamePrizePanel(char32_t(0xe8f6), t(QStringLiteral("pos.scratch_prize_won")), // card_giftcard
                                  QStringLiteral("scratchPrizePanel"), QStringLiteral("scratchPrize"), this);
    column->addWidget(m_prizePanel.panel);

    column->addWidget(gameCloseButton(this, QStringLiteral("common.cancel"), QStringLiteral("scratchCancel")));
    // Sets the first texts and visibilities from the initial state: not scratching and not
    // revealed.
    refresh();
}

// The curve is built once and shared by every scratch game. Its control points are symmetric, so
// at half the clock's progress the opacity is also 0.5, while the start and the end move more
// slowly.
double ScratchGameWidget::_revealAnimation() const
{
    // Ease in and out: the cubic Bézier through (0.42, 0) and (0.58, 1).
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(_revealController->value());
}

// Can be called at any time: it sets each part from the current flags and changes no state itself.
void ScratchGameWidget::refresh()
{
    const bool done = completed();
    m_instructions->setText(t(m_revealed ? QStringLiteral("pos.scratch_revealed") : QStringLiteral("pos.scratch_instructions")));
    m_done->setVisible(done);
    m_card->setVisible(!done);
    m_card->update();
    // The button is hidden for good once a card is revealed, which together with the guard in
    // _handleScratch allows one reveal per widget.
    m_button->setVisible(!done && !m_revealed);
    m_button->setBusy(m_scratching);
    // The prize panel is first given the prize, then hidden again when the game is completed, so
    // the done panel alone shows a finished game.
    m_prizePanel.show(m_prize);
    if (done)
        m_prizePanel.panel->hide();
}

QCoro::Task<void> ScratchGameWidget::_handleScratch()
{
    // Guards against a second press while a play is running, or after the reveal.
    if (m_scratching || m_revealed)
        co_return;
    // The coroutine suspends twice, and this widget can be destroyed in between, so every later
    // touch of members first checks this pointer.
    QPointer<ScratchGameWidget> self(this);
    // Copies: the call is made when the pause ends even if the element has gone by then.
    const GameInputs inputs = m_inputs;
    const std::optional<GameIds> ids = gameIdsOf(inputs);
    // Without game and card ids nothing is sent, and the flags stay unchanged.
    if (!ids) {
        TopNotification::error(this, t(QStringLiteral("pos.error_scratching")));
        co_return;
    }
    // Set before the pause so the button shows its busy text for the whole wait and the call.
    m_scratching = true;
    refresh();

    const ClockDelay pause = clockDelay(kPauseMs);
    co_await pause;
    const ApiResponse answer = co_await GameService::playScratch(ids->game, ids->card, inputs.shopId);
    // Closed during the pause or the call: nothing is shown, but a finished game is told.
    if (!gameStillShown(self)) {
        tellLateCompletion(answer, inputs);
        co_return;
    }

    // The callback runs only on a prize answer. It stores the prize, flips revealed and starts the
    // clock forward, which begins the fade-in.
    takePlayAnswer(this, answer, inputs, QStringLiteral("pos.scratch_successful"), QStringLiteral("pos.error_scratching"),
                   [this](const QString &prize) {
                       m_prize = prize;
                       m_revealed = true;
                       _revealController->forward();
                   });
    // The widget may have been destroyed while takePlayAnswer ran, so the flags are reset only if
    // it still exists.
    if (!self)
        co_return;
    // Cleared on every answer, including an error, so the button works again after a failure that
    // did not reveal the card.
    m_scratching = false;
    refresh();
}

} // namespace mirevo
