#include "features/games/wheel_game_widget.h"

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

#include <QConicalGradient>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mirevo {

// The wheel itself: a green-rimmed disc with a sweep of greens and a die in the middle,
// turned by the spin.
class WheelFace : public QWidget
{
public:
    WheelFace(const WheelGameWidget &wheel, QWidget *parent)
        : QWidget(parent)
        , m_wheel(wheel)
    {
        setObjectName(QStringLiteral("wheelFace"));
        setFixedSize(200, 200);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_wheel._spinAnimation() * 360.0);
        // The sweep runs clockwise from 3 o'clock; Qt's conical gradient runs the other
        // way from the same start, so the stops are laid out mirrored.
        QConicalGradient sweep(QPointF(0, 0), 0);
        const QColor colours[] = {AppColors::wheelPale(), AppColors::wheelLight(), AppColors::wheelMid(),
                                  AppColors::wheelDeep(), AppColors::wheelMid(), AppColors::wheelLight()};
        const double stops[] = {0, 0.2, 0.4, 0.6, 0.8, 1.0};
        for (int i = 0; i < 6; ++i)
            sweep.setColorAt(1.0 - stops[i], colours[i]);
        p.setBrush(sweep);
        p.setPen(QPen(AppColors::primaryFixed(), 4));
        p.drawEllipse(QRectF(-98, -98, 196, 196));
        MaterialIcon::paint(&p, QRectF(-24, -24, 48, 48), char32_t(0xeb40), AppColors::white()); // casino
    }

private:
    const WheelGameWidget &m_wheel;
};

WheelGameWidget::WheelGameWidget(GameInputs inputs, QWidget *parent)
    : PrizeGameElement(std::move(inputs), parent)
    , _spinController(new AnimationClock(kSpinMs, this))
{
    setObjectName(QStringLiteral("wheelGame"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppDimensions::spacingLg());

    m_done = gameDonePanel(0xe86c, 56, t(QStringLiteral("pos.game_completed")), QStringLiteral("wheelDone"), this); // check_circle
    column->addWidget(m_done);

    m_play = new QWidget(this);
    auto *play = new QVBoxLayout(m_play);
    play->setContentsMargins(0, 0, 0, 0);
    play->setSpacing(AppDimensions::spacingLg());
    m_face = new WheelFace(*this, m_play);
    connect(_spinController, &AnimationClock::ticked, m_face, qOverload<>(&QWidget::update));
    play->addWidget(m_face, 0, Qt::AlignHCenter);
    m_spin = new GamePlayButton(char32_t(0xe037), t(QStringLiteral("pos.spin_wheel")), t(QStringLiteral("pos.spinning")), m_play); // play_arrow
    m_spin->setObjectName(QStringLiteral("wheelSpin"));
    connect(m_spin, &QAbstractButton::clicked, this, [this] { _handleSpin(); });
    play->addWidget(m_spin);

    m_result = gamePrizePanel(char32_t(0xea65), t(QStringLiteral("pos.wheel_result")), // celebration
                              QStringLiteral("wheelResult"), QStringLiteral("wheelPrize"), m_play);
    play->addWidget(m_result.panel);
    column->addWidget(m_play);

    column->addWidget(gameCloseButton(this, QStringLiteral("common.cancel"), QStringLiteral("wheelCancel")));
    refresh();
}

double WheelGameWidget::_spinAnimation() const
{
    const double t = _spinController->value();
    return kTurns * (1 - (1 - t) * (1 - t));
}

void WheelGameWidget::refresh()
{
    const bool done = completed();
    m_done->setVisible(done);
    m_play->setVisible(!done);
    m_spin->setBusy(m_spinning);
    m_result.show(m_prize);
}

QCoro::Task<void> WheelGameWidget::_handleSpin()
{
    if (m_spinning)
        co_return;
    QPointer<WheelGameWidget> self(this);
    m_spinning = true;
    m_prize.reset();
    refresh();
    _spinController->reset();
    _spinController->forward();

    // Copies: the callbacks and records are read after the answer, whatever the element does.
    const GameInputs inputs = m_inputs;
    const std::optional<GameIds> ids = gameIdsOf(inputs);
    if (!ids) {
        // Nothing to ask: the wheel turns out its spin, but the button is free at once.
        TopNotification::error(this, t(QStringLiteral("pos.error_spinning_wheel")));
        m_spinning = false;
        refresh();
        co_return;
    }
    const ApiResponse answer = co_await GameService::playWheel(ids->game, ids->card, inputs.shopId);
    // Closed during the spin: nothing is shown, but a finished game is told.
    if (!gameStillShown(self)) {
        tellLateCompletion(answer, inputs);
        co_return;
    }
    // The answer shows once the wheel has come to rest; a late one shows at once.
    if (const std::int64_t rest = _spinController->remainingMs(); rest > 0) {
        const ClockDelay untilRest = clockDelay(rest);
        co_await untilRest;
        if (!gameStillShown(self)) {
            tellLateCompletion(answer, inputs);
            co_return;
        }
    }

    takePlayAnswer(this, answer, inputs, QStringLiteral("pos.wheel_spin_successful"), QStringLiteral("pos.error_spinning_wheel"),
                   [this](const QString &prize) { m_prize = prize; });
    if (!self)
        co_return;
    m_spinning = false;
    refresh();
}

} // namespace mirevo
