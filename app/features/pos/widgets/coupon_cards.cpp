/*
 * Builds the till's coupons tab from the screen state's coupon list. CouponsTab switches one
 * stacked widget between three faces: a spinner while coupons load, an empty notice, or a scrolled
 * CouponGrid. The grid lays CouponMainCards in fixed-aspect cells, and each card paints one coupon
 * and passes taps on active or pending coupons to the state. The tab builds new cards only when
 * the list differs from the one last shown. Otherwise a state change or the state's coupon tick
 * only refreshes each card's countdown from the remaining time the state reports.
 */
#include "features/pos/widgets/coupon_cards.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/state/pos_screen_state.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "moc_coupon_cards.cpp"

namespace mirevo {

namespace {

// Centres the label's text and returns the same label, so it can wrap a label factory call inline.
QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

CouponMainCard::CouponMainCard(PosScreenState &state, Json coupon, QWidget *parent)
    : QAbstractButton(parent)
    , m_state(state)
    , m_coupon(std::move(coupon))
{
    // Active and pending are worked out once, here. A card keeps these looks until the tab builds
    // new cards from a changed list. Pending is true for a "pending" status or whenever
    // coupons::isPending says so.
    m_active = coupons::isActive(m_coupon);
    m_pending = coupons::status(m_coupon) == u"pending" || coupons::isPending(m_coupon);
    const Json &code = jsonAt(m_coupon, "code");
    // A coupon without a string code shows the localized unnamed-coupon text. That text is also
    // what resizeEvent elides.
    m_code = code.is_string() ? jsonText(code) : t(QStringLiteral("pos.unnamed_coupon"));

    // An active coupon looks active even while reserved; only its countdown tells.
    const QColor ink = m_active ? AppColors::couponActiveInk() : m_pending ? AppColors::couponPendingInk() : AppColors::couponUsedInk();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(6);
    col->addStretch(1);
    col->addWidget(wt::iconLabel(QStringLiteral("local_offer"), 40, ink, this), 0, Qt::AlignHCenter);
    m_codeLabel = centred(wt::textLabel(m_code, AppTextStyles::labelStrong().withColor(ink), this));
    m_codeLabel->setObjectName(QStringLiteral("couponCode"));
    col->addWidget(m_codeLabel);
    const std::optional<QString> reward = coupons::cardRewardLine(m_coupon);
    m_reward = centred(wt::textLabel(reward.value_or(QString()), AppTextStyles::sectionTitle().withColor(ink), this));
    m_reward->setObjectName(QStringLiteral("couponReward"));
    // The reward label is always created, then hidden when there is no reward line. rewardText
    // then returns empty because isVisibleTo reports the label hidden.
    m_reward->setVisible(reward.has_value());
    col->addWidget(m_reward);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(4);
    statusRow->addStretch(1);
    const QString icon = m_active ? QStringLiteral("check_circle") : m_pending ? QStringLiteral("schedule") : QStringLiteral("block");
    m_statusIcon = wt::iconLabel(icon, 16, ink, this);
    statusRow->addWidget(m_statusIcon);
    const QString statusKey = m_active ? QStringLiteral("pos.active") : m_pending ? QStringLiteral("pos.awaiting_payment")
                                                                                 : QStringLiteral("pos.inactive");
    m_status = wt::textLabel(t(statusKey), AppTextStyles::hint().withColor(ink), this);
    m_status->setObjectName(QStringLiteral("couponStatus"));
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    col->addLayout(statusRow);

    m_countdown = centred(wt::textLabel(QString(), AppTextStyles::labelStrong(), this));
    m_countdown->setObjectName(QStringLiteral("couponCountdown"));
    col->addWidget(m_countdown);
    col->addStretch(1);
    // Sets the countdown's first state here. Later calls come from CouponsTab::tick.
    refreshCountdown();

    // A used coupon's card still emits clicked, but the handler ignores it. This matches its arrow
    // cursor and the undarkened fill in paintEvent.
    const bool tappable = m_active || m_pending;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this, tappable] {
        if (tappable)
            m_state._handleCouponSelected(m_coupon);
    });
}

QString CouponMainCard::rewardText() const { return m_reward->isVisibleTo(this) ? m_reward->text() : QString(); }
QString CouponMainCard::statusText() const { return m_status->text(); }
QString CouponMainCard::countdownText() const { return m_countdown->isVisibleTo(this) ? m_countdown->text() : QString(); }

void CouponMainCard::refreshCountdown()
{
    if (!m_pending) {
        m_countdown->setVisible(false);
        return;
    }
    m_countdown->setVisible(true);
    // A value from the state is formatted in the countdown style. With no value the remaining time
    // cannot be given, so the card asks for a refresh in the error colour instead.
    if (const std::optional<std::int64_t> left = m_state._getCouponRemainingTime(m_coupon)) {
        m_countdown->setText(PosScreenState::_formatRemainingTime(*left));
        AppTextStyles::labelStrong().withWeight(700).withColor(AppColors::couponCountdown()).applyTo(m_countdown);
    } else {
        m_countdown->setText(t(QStringLiteral("pos.refresh_needed")));
        AppTextStyles::hint().withColor(AppColors::error()).applyTo(m_countdown);
    }
}

void CouponMainCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // One line with an ellipsis.
    const int room = std::max(0, width() - 24);
    m_codeLabel->setText(m_codeLabel->fontMetrics().elidedText(m_code, Qt::ElideRight, room));
}

void CouponMainCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill, border;
    if (m_active) {
        fill = AppColors::couponActiveFill();
        border = AppColors::couponActiveBorder();
    } else if (m_pending) {
        fill = AppColors::couponPendingFill();
        border = AppColors::couponPendingBorder();
    } else {
        fill = AppColors::neutralFill();
        border = AppColors::neutralLine();
    }
    // Hover slightly darkens only cards that react to a click.
    if ((m_active || m_pending) && underMouse())
        fill = fill.darker(103);
    // Active cards get a 2-pixel border. Insetting the rect by one pixel keeps the wider pen
    // inside the widget.
    p.setPen(QPen(border, m_active ? 2 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
}

// ---- the grid ----

CouponGrid::CouponGrid(QWidget *parent)
    : QWidget(parent)
{
    // Height-for-width in the policy makes the enclosing layout ask heightForWidth, so the grid's
    // height follows its width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CouponGrid::setCards(const QList<CouponMainCard *> &cards)
{
    // The previous cards are deleted before the new list is taken. The grid becomes the parent of
    // cards that CouponsTab creates without one, and show() is needed for children added to an
    // already visible widget.
    qDeleteAll(m_cards);
    m_cards = cards;
    for (CouponMainCard *card : m_cards) {
        card->setParent(this);
        card->show();
    }
    updateGeometry();
    place();
}

int CouponGrid::heightForWidth(int width) const
{
    const int columns = kColumns;
    // Rows round up: 3 cards in 2 columns give 2 rows, and no cards give a height of 0.
    const int rows = int((m_cards.size() + columns - 1) / columns);
    if (rows == 0)
        return 0;
    // Example: width 496 gives (496 - 16) / 2 = 240 per cell and 240 / 1.2 = 200 high. With 3
    // cards that is 2 * 200 + 16 = 416.
    const double cellHeight = (width - (columns - 1) * kSpacing) / double(columns) / kAspect;
    return int(std::ceil(rows * cellHeight + (rows - 1) * kSpacing));
}

// 496 is two 240-wide cells and one gap, matching each card's 240 by 200 size hint.
QSize CouponGrid::sizeHint() const { return {496, heightForWidth(496)}; }

void CouponGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void CouponGrid::place()
{
    const int columns = kColumns;
    // This is the same arithmetic as heightForWidth, so the cards fill the height the layout
    // granted. Positions and sizes are truncated to whole pixels.
    const double cellWidth = (width() - (columns - 1) * kSpacing) / double(columns);
    const double cellHeight = cellWidth / kAspect;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        m_cards[i]->setGeometry(int(column * (cellWidth + kSpacing)), int(row * (cellHeight + kSpacing)), int(cellWidth),
                                int(cellHeight));
    }
}

// ---- the tab ----

CouponsTab::CouponsTab(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("couponsTab"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(16);
    QLabel *heading = wt::textLabel(t(QStringLiteral("pos.coupons")), AppTextStyles::sectionTitle(), this);
    heading->setObjectName(QStringLiteral("couponsHeading"));
    col->addWidget(heading);

    // face() names the current page by comparing it with these three pointers.
    m_faces = new QStackedWidget(this);
    col->addWidget(m_faces, 1);

    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("couponsLoading"));
    auto *loadingCol = new QVBoxLayout(m_loading);
    loadingCol->addStretch(1);
    loadingCol->addWidget(new BusySpinner(32, AppColors::primaryFixed(), m_loading), 0, Qt::AlignHCenter);
    loadingCol->addStretch(1);
    m_faces->addWidget(m_loading);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("couponsEmpty"));
    auto *emptyCol = new QVBoxLayout(m_empty);
    emptyCol->addStretch(1);
    emptyCol->addWidget(wt::iconLabel(QStringLiteral("local_offer"), 64, AppColors::inactive(), m_empty), 0, Qt::AlignHCenter);
    emptyCol->addWidget(centred(wt::textLabel(t(QStringLiteral("pos.no_coupons")), AppTextStyles::hint(), m_empty)));
    emptyCol->addStretch(1);
    m_faces->addWidget(m_empty);

    auto *gridHolder = new QWidget;
    auto *holderCol = new QVBoxLayout(gridHolder);
    holderCol->setContentsMargins(0, 0, 0, 0);
    m_grid = new CouponGrid(gridHolder);
    m_grid->setObjectName(QStringLiteral("couponsGrid"));
    holderCol->addWidget(m_grid);
    holderCol->addStretch(1);
    // Only the grid face scrolls. The stretch under the grid keeps the grid at its
    // height-for-width, at the top.
    m_scroll = scrollColumn(gridHolder);
    m_scroll->setObjectName(QStringLiteral("couponsScroll"));
    m_faces->addWidget(m_scroll);

    // couponTick only moves countdowns. A changed signal may rebuild the cards.
    connect(&state, &PosScreenState::changed, this, &CouponsTab::refresh);
    connect(&state, &PosScreenState::couponTick, this, &CouponsTab::tick);
    refresh();
}

QString CouponsTab::face() const
{
    QWidget *shown = m_faces->currentWidget();
    return shown == m_loading ? QStringLiteral("loading") : shown == m_empty ? QStringLiteral("empty") : QStringLiteral("grid");
}

void CouponsTab::refresh()
{
    // Loading takes priority over any list already held, so the spinner shows even while older
    // coupons exist.
    if (m_state._couponsLoading) {
        m_faces->setCurrentWidget(m_loading);
        return;
    }
    const Json &list = m_state._coupons;
    // A list that is not an array counts as empty, just like an empty array.
    if (!list.is_array() || list.empty()) {
        m_faces->setCurrentWidget(m_empty);
        return;
    }
    // Builds new cards when the list differs from the one last built, or when the grid has no
    // cards yet. Cards are named couponCard_0, couponCard_1 and so on, in list order. An unchanged
    // list only moves the countdowns.
    if (list != m_shown || m_grid->cards().isEmpty()) {
        m_shown = list;
        QList<CouponMainCard *> cards;
        int index = 0;
        for (const Json &coupon : list) {
            auto *card = new CouponMainCard(m_state, coupon);
            card->setObjectName(QStringLiteral("couponCard_%1").arg(index++));
            cards << card;
        }
        m_grid->setCards(cards);
    } else {
        tick();
    }
    m_faces->setCurrentWidget(m_scroll);
}

void CouponsTab::tick()
{
    // Runs even while another face is shown; cards that are not pending just keep their countdown
    // hidden.
    for (CouponMainCard *card : m_grid->cards())
        card->refreshCountdown();
}

} // namespace mirevo
