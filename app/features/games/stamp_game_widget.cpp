/*
 * Builds and repaints the stamp card view over a StampGameWidgetState. The constructor lays out a
 * loading view and a body: punch banner, progress line with a completed badge, bar, slots, then
 * either the stepper with add/cancel or the done panel with close/restart. Button presses call the
 * state's operations, and the state's changed() drives refresh(), which reads every field back and
 * sets visibility, texts and colours. The slot sizes follow the top-level window's width, so
 * showEvent installs an event filter on that window and each resize of it repaints too.
 */
#include "features/games/stamp_game_widget.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "features/games/game_widgets.h"
#include "features/games/stamp_appearance.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mirevo {

StampGameWidget::StampGameWidget(GameInputs inputs, QWidget *parent)
    : StateGameElement(parent)
{
    setObjectName(QStringLiteral("stampGame"));
    // Captures this, so a banner asked for later is anchored on this widget.
    m_state->notify = [this](const QString &message, bool success) {
        // Plain banners without an icon, in the till's success green or error red.
        TopNotification::show(this, message, success ? AppColors::bannerSuccess() : AppColors::bannerError());
    };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Loading: a spinner over one line.
    m_loadingView = new QWidget(this);
    m_loadingView->setObjectName(QStringLiteral("stampLoading"));
    auto *loadingCol = new QVBoxLayout(m_loadingView);
    loadingCol->setContentsMargins(0, 32, 0, 32);
    loadingCol->setSpacing(12);
    loadingCol->addWidget(new BusySpinner(32, AppColors::primaryFixed(), m_loadingView), 0, Qt::AlignHCenter);
    QLabel *loadingText = wt::textLabel(t(QStringLiteral("pos.loading_progress")), AppTextStyles::hint(), m_loadingView);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingCol->addWidget(loadingText);
    column->addWidget(m_loadingView);

    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(AppDimensions::spacingLg());
    column->addWidget(m_body);

    m_punch = new posui::Card(m_body, AppDimensions::borderRadiusMdAll());
    m_punch->setObjectName(QStringLiteral("stampPunch"));
    // The colours are passed as callables rather than fixed values.
    m_punch->setColors([] { return AppColors::successTile(); }, [] { return AppColors::successBorderSoft(); });
    auto *punchRow = new QHBoxLayout(m_punch);
    punchRow->setContentsMargins(16, 12, 16, 12);
    // refresh() finds this label again by type with findChild rather than through a member, so it
    // must stay the only ElidedLabel inside m_punch.
    auto *punchLabel = new ElidedLabel(QString(), AppTextStyles::label().withColor(AppColors::successText()), Qt::AlignCenter, m_punch);
    punchLabel->setObjectName(QStringLiteral("stampPunchText"));
    punchRow->addWidget(punchLabel);
    body->addWidget(m_punch);

    auto *progressRow = new QHBoxLayout;
    progressRow->setSpacing(AppDimensions::spacingSm());
    m_progressText = wt::textLabel(QString(), AppTextStyles::sectionTitle(), m_body);
    m_progressText->setObjectName(QStringLiteral("stampProgressText"));
    progressRow->addWidget(m_progressText, 1);
    m_badge = new posui::Card(m_body, AppDimensions::borderRadiusRoundAll());
    m_badge->setObjectName(QStringLiteral("stampCompletedBadge"));
    // m_badge is kept as a plain QWidget, so the cast is needed to reach setColors.
    static_cast<posui::Card *>(m_badge)->setColors([] { return AppColors::successTile(); }, [] { return AppColors::successBorder(); });
    auto *badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(10, 4, 12, 4);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(gameGlyph(0xe5ca, 16, AppColors::successIcon(), m_badge));
    badgeRow->addWidget(wt::textLabel(t(QStringLiteral("pos.game_completed")),
                                      AppTextStyles::hint().withColor(AppColors::successText()).withWeight(600), m_badge));
    progressRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    body->addLayout(progressRow);

    m_bar = new ProgressBar(8, m_body);
    m_bar->setObjectName(QStringLiteral("stampProgressBar"));
    body->addWidget(m_bar);

    m_slots = new StampSlots(m_body);
    body->addWidget(m_slots);

    // The controls while the card is not full.
    m_controls = new QWidget(m_body);
    m_controls->setObjectName(QStringLiteral("stampControls"));
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 8, 0, 0);
    controls->setSpacing(AppDimensions::spacingMd());
    QLabel *chooseTitle = wt::textLabel(t(QStringLiteral("pos.select_stamps_to_add")), AppTextStyles::label(), m_controls);
    chooseTitle->setAlignment(Qt::AlignCenter);
    controls->addWidget(chooseTitle);
    auto *stepper = new QHBoxLayout;
    stepper->setSpacing(24);
    stepper->addStretch(1);
    m_minus = new StepButton(QStringLiteral("remove"), m_controls);
    m_minus->setObjectName(QStringLiteral("stampMinus"));
    stepper->addWidget(m_minus);
    // Starts at "1" to match the state's initial count; refresh() rewrites it.
    m_count = wt::textLabel(QStringLiteral("1"), AppTextStyles::figure().withWeight(600), m_controls);
    m_count->setObjectName(QStringLiteral("stampCount"));
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setMinimumWidth(56);
    stepper->addWidget(m_count);
    m_plus = new StepButton(QStringLiteral("add"), m_controls);
    m_plus->setObjectName(QStringLiteral("stampPlus"));
    stepper->addWidget(m_plus);
    stepper->addStretch(1);
    controls->addLayout(stepper);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(AppDimensions::spacingMd());
    CustomButton *cancel = gameCloseButton(this, QStringLiteral("common.cancel"), QStringLiteral("stampCancel"));
    // The returned task is not awaited; the press returns at once, and the busy flag blocks
    // repeated presses meanwhile.
    m_add = new CustomButton(t(QStringLiteral("pos.add_stamps")), [this] { m_state->_handleAddStamps(); });
    m_add->setObjectName(QStringLiteral("stampAdd"));
    actions->addWidget(cancel, 1);
    actions->addWidget(m_add, 1);
    controls->addLayout(actions);
    body->addWidget(m_controls);

    // The done panel once the card is full.
    m_done = new posui::Card(m_body, AppDimensions::borderRadiusLgAll());
    m_done->setObjectName(QStringLiteral("stampDone"));
    auto *done = new QVBoxLayout(m_done);
    done->setContentsMargins(20, 20, 20, 16);
    done->setSpacing(AppDimensions::spacingSm());
    m_doneCheck = new QLabel(m_done);
    m_doneCheck->setFixedSize(56, 56);
    done->addWidget(m_doneCheck, 0, Qt::AlignHCenter);
    m_rewardText = wt::textLabel(QString(), AppTextStyles::sectionTitle(), m_done, true);
    m_rewardText->setObjectName(QStringLiteral("stampRewardText"));
    m_rewardText->setAlignment(Qt::AlignCenter);
    done->addWidget(m_rewardText);
    m_completedAt = wt::textLabel(QString(), AppTextStyles::hint(), m_done);
    m_completedAt->setObjectName(QStringLiteral("stampCompletedAt"));
    m_completedAt->setAlignment(Qt::AlignCenter);
    done->addWidget(m_completedAt);
    auto *doneActions = new QHBoxLayout;
    doneActions->setContentsMargins(0, 8, 0, 0);
    doneActions->setSpacing(AppDimensions::spacingMd());
    CustomButton *close = gameCloseButton(this, QStringLiteral("common.close"), QStringLiteral("stampClose"));
    // Same pattern as the add button, sharing the same busy guard in the state.
    m_restart = new CustomButton(t(QStringLiteral("pos.start_new_game")), [this] { m_state->_handleStartNewGame(); });
    m_restart->setObjectName(QStringLiteral("stampRestart"));
    doneActions->addWidget(close, 1);
    doneActions->addWidget(m_restart, 1);
    done->addLayout(doneActions);
    body->addWidget(m_done);

    connect(m_minus, &QAbstractButton::clicked, m_state, &StampGameWidgetState::decrement);
    connect(m_plus, &QAbstractButton::clicked, m_state, &StampGameWidgetState::increment);
    // Every state change, including those at the end of asynchronous requests, repaints the whole
    // card.
    connect(m_state, &StampGameWidgetState::changed, this, &StampGameWidget::refresh);

    // Inputs go in before the first refresh. For a game that is not active, setInputs emits
    // nothing, so the explicit refresh below paints the initial state.
    m_state->setInputs(std::move(inputs));
    refresh();
}

void StampGameWidget::setWindowWidthForTesting(double width)
{
    m_windowWidthOverride = width;
    refresh();
}

double StampGameWidget::windowWidth() const
{
    if (m_windowWidthOverride)
        return *m_windowWidthOverride;
    const QWidget *w = window();
    // Uses the top-level window's width; when this widget is its own window or has none, 1280 is
    // assumed instead.
    return w && w != this ? w->width() : 1280;
}

void StampGameWidget::showEvent(QShowEvent *event)
{
    GameElement::showEvent(event);
    // The slot sizes follow the whole window: watch it for resizes.
    QWidget *w = window();
    // The top-level window can differ between shows after reparenting, so the filter moves from
    // the old window to the new one. This widget is never filtered onto itself.
    if (w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        if (w && w != this)
            w->installEventFilter(this);
    }
    refresh();
}

bool StampGameWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the watched window repaint; every event is still passed on to the base
    // filter.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        refresh();
    return GameElement::eventFilter(watched, event);
}

void StampGameWidget::_buildStampIcons(qint64 current, qint64 required, const QString &iconName)
{
    StampSlots::Input slotInput;
    slotInput.current = current;
    slotInput.required = required;
    slotInput.iconName = iconName;
    // The settings are read afresh at each rebuild, so the slot layout follows any loaded copy.
    slotInput.settings = m_state->settings();
    slotInput.windowWidth = windowWidth();
    m_slots->setInput(std::move(slotInput));
}

void StampGameWidget::refresh()
{
    const StampGameWidgetState &s = *m_state;
    // The loading view and the body swap; the rest is still updated while hidden, so the body is
    // current when loading ends.
    m_loadingView->setVisible(s.loading);
    m_body->setVisible(!s.loading);

    const StampFigures f = s.figures();
    const Json settings = s.settings();

    const QString punch = s.punchText();
    m_punch->setVisible(!punch.isEmpty());
    if (auto *label = m_punch->findChild<ElidedLabel *>())
        label->setText(punch);

    // Example: current 3, required 8 and item name "coffee" give the label text, then ": 3/8
    // (coffee)".
    QString progress = t(QStringLiteral("pos.stamp_progress")) + QStringLiteral(": %1/%2").arg(f.current).arg(f.required);
    // The partner's item name is one fixed word: set beside the figures as their label, not
    // after them as a counted noun, which would need the count's grammatical form.
    if (const QString item = s.itemName(); !item.isEmpty())
        progress += QStringLiteral(" (") + item + QLatin1Char(')');
    m_progressText->setText(progress);
    m_badge->setVisible(f.completed);
    m_bar->setFraction(f.fraction());

    _buildStampIcons(f.current, f.required, s.iconName());

    m_controls->setVisible(!f.completed);
    m_done->setVisible(f.completed);
    // Both stepper buttons follow the state's bounds, so a count of 1 disables minus and reaching
    // the stamps left disables plus.
    m_minus->setEnabled(s.canDecrement());
    m_plus->setEnabled(s.canIncrement());
    m_count->setText(QString::number(s.stampsToAdd));
    // Both actions show loading during either request, matching the state's single busy flag.
    m_add->setLoading(s.busy);
    m_restart->setLoading(s.busy);

    // The partner's colours for the done panel; ours when theirs cannot be read.
    const QColor background = stamp_appearance::_parseColorString(jsonAt(settings, "background_color"))
                                  .value_or(AppColors::withAlpha(AppColors::stampRewardGreen(), 0.1));
    const QColor accent =
        stamp_appearance::_parseColorString(jsonAt(settings, "text_color")).value_or(AppColors::primaryFixed());
    // Fill and border get the same colour, so the done panel shows no separate border.
    m_done->setColors([background] { return background; }, [background] { return background; });
    m_done->update();
    m_doneCheck->setPixmap(MaterialIcon::pixmap(char32_t(0xe86c), 56, accent));
    const QString reward = s.rewardText();
    m_rewardText->setText(reward.isEmpty() ? t(QStringLiteral("pos.game_completed")) : reward);
    // The label's style sheet is cleared before the accent text style is applied to it.
    m_rewardText->setStyleSheet(QString());
    AppTextStyles::sectionTitle().withColor(accent).applyTo(m_rewardText);
    const QString at = s.completedAt();
    // The completion line is hidden when the record has no date, although its text is still set
    // with an empty date.
    m_completedAt->setVisible(!at.isEmpty());
    m_completedAt->setText(t(QStringLiteral("pos.completed_at")) + QStringLiteral(": ") + at);
}

} // namespace mirevo
