/*
 * Draws and drives the payment area of the till screen: a wide pay button showing a label and the
 * payable amount, above a row of three secondary buttons for parking, parked sales, and points or
 * discount. PaymentBlock reads everything from PosScreenState and rebuilds labels, amounts and
 * enabled states in refresh whenever the state emits changed. Each click is forwarded to a state
 * method. Both button types paint themselves and report size hints from their own text
 * measurements. fitSecondaryRow then uses those hints to decide whether the row has room for icons
 * and how to share its width. Heights follow the compact and large modes set through the setters.
 */
#include "features/pos/widgets/payment_block.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/state/pos_screen_state.h"
#include "shared/widgets/focus_mark.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "moc_payment_block.cpp"

namespace mirevo {

namespace {

// Fixed heights for the pay button (normal, compact, large) and the secondary buttons (normal,
// compact). The sizes below are shared by oneLineWidth and the secondary button's paintEvent,
// which must measure alike.
constexpr int kPayHeight = 56;
constexpr int kPayHeightCompact = 46;
constexpr int kPayHeightLarge = 72;
constexpr int kSecondaryHeight = 48;
constexpr int kSecondaryHeightCompact = 38;
constexpr int kIconPx = 16;
constexpr int kIconGap = 5;
constexpr int kSidePad = 8;
constexpr int kOneLineSlack = 4; // eliding measures a little wider than the advance

// Large buttons scale the pay button's roles up by the same factor.
constexpr double kLargeScale = 24.0 / 21.0;

// Scales a text role's pixel size for large buttons. A 21 px role becomes 21 × 24 / 21 = 24 px.
TextStyle scaled(TextStyle s, bool large) { return large ? s.withSize(s.pixelSize() * kLargeScale) : s; }
QColor payInk(bool enabled) { return enabled ? AppColors::onPay() : AppColors::onPayDisabled(); }
TextStyle payLabelStyle(bool large, bool enabled = true) { return scaled(AppTextStyles::payLabel(), large).withColor(payInk(enabled)); }
TextStyle payAmountStyle(bool large, bool enabled = true) { return scaled(AppTextStyles::payAmount(), large).withColor(payInk(enabled)); }
TextStyle secondaryStyle() { return AppTextStyles::labelSmall(); }

// Appends the shortcut key in brackets, turning "Pay" and "F12" into "Pay (F12)". The " ("
// separator is what the secondary button's paintEvent searches for when it moves the key to a
// second line.
QString withSuffix(const QString &label, const char *key, bool show)
{
    return show ? label + QStringLiteral(" (") + QLatin1String(key) + QLatin1Char(')') : label;
}

} // namespace

PayAmountButton::PayAmountButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and pressed with Enter or Space, showing the focus mark; a click
    // leaves the keys where they were.
    wt::keyboardReachable(this, 14, Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts at the normal height. The setters switch it to large or compact.
    setFixedHeight(kPayHeight);
}

void PayAmountButton::setAmountText(const QString &amount)
{
    // An unchanged amount returns early, so an unrelated state change does not repaint the button.
    if (m_amount == amount)
        return;
    m_amount = amount;
    update();
}

void PayAmountButton::setLarge(bool large)
{
    if (m_large == large)
        return;
    m_large = large;
    // A fixed height is used so the layout cannot stretch the button. updateGeometry makes the
    // layout take the new height.
    setFixedHeight(heightFor(m_large, m_compact));
    updateGeometry();
}

void PayAmountButton::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    setFixedHeight(heightFor(m_large, m_compact));
    updateGeometry();
}

int PayAmountButton::heightFor(bool large, bool compact)
{
    // Large wins over compact: a large, compact button is still 72 px.
    if (large)
        return kPayHeightLarge;
    return compact ? kPayHeightCompact : kPayHeight;
}

QSize PayAmountButton::sizeHint() const { return {posTextWidth(), heightFor(m_large, m_compact)}; }

// The minimum width is a floor of 120 px. paintEvent elides the label and amount to fit anything
// wider.
QSize PayAmountButton::minimumSizeHint() const { return {120, heightFor(m_large, m_compact)}; }

int PayAmountButton::posTextWidth() const
{
    const QFontMetrics label(payLabelStyle(m_large).font()), amount(payAmountStyle(m_large).font());
    // Mirrors paintEvent's layout: 20 px padding on each side and a 24 px gap between the label
    // and the amount.
    return 20 + label.horizontalAdvance(text()) + 24 + amount.horizontalAdvance(m_amount) + 20;
}

void PayAmountButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = AppDimensions::effectiveRadius(AppDimensions::borderRadiusMdAll(), r.width(), r.height());
    QColor fill = isEnabled() ? AppColors::payFill() : AppColors::payFillDisabled();
    // A pressed button is darkened; darker(110) divides its brightness by 1.1.
    if (isDown())
        fill = fill.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);

    // The 20 px insets match the padding that posTextWidth assumes.
    const QRectF inner = r.adjusted(20, 0, -20, 0);
    const TextStyle amountStyle = payAmountStyle(m_large, isEnabled());
    const QFontMetricsF am(amountStyle.font());
    // Measured in fractions and rounded up: an integer advance is a little short of what
    // eliding measures, and the amount came out as "€8...." with room to spare.
    const qreal amountW = std::min(std::ceil(am.horizontalAdvance(m_amount)) + 1, inner.width() * 0.6);
    // The amount is right-aligned and takes at most 60% of the inner width. With a 300 px inner
    // width it gets at most 180 px, and anything longer is elided.
    p.setFont(amountStyle.font());
    p.setPen(amountStyle.color);
    p.drawText(QRectF(inner.right() - amountW, inner.top(), amountW, inner.height()), Qt::AlignRight | Qt::AlignVCenter,
               am.elidedText(m_amount, Qt::ElideRight, amountW));

    const TextStyle labelStyle = payLabelStyle(m_large, isEnabled());
    const QFontMetricsF lm(labelStyle.font());
    // The label gets what the amount leaves, minus a 16 px gap, and never a negative width. In the
    // example above that is 300 − 180 − 16 = 104 px.
    const qreal labelW = std::max<qreal>(0, inner.width() - amountW - 16);
    p.setFont(labelStyle.font());
    p.setPen(labelStyle.color);
    p.drawText(QRectF(inner.left(), inner.top(), labelW, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lm.elidedText(text(), Qt::ElideRight, labelW));
}

PaymentSecondaryButton::PaymentSecondaryButton(const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    // Like the pay button, this is reachable with Tab and shows a focus mark.
    wt::keyboardReachable(this, 12, Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kSecondaryHeight);
}

void PaymentSecondaryButton::setIconName(const QString &icon)
{
    // Repaints only when the icon name changes, since refresh sets it on every state change.
    if (m_icon == icon)
        return;
    m_icon = icon;
    update();
}

void PaymentSecondaryButton::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    // As with the pay button, the fixed height keeps the row from stretching it, and
    // updateGeometry tells the layout.
    setFixedHeight(heightFor(compact));
    updateGeometry();
}

int PaymentSecondaryButton::heightFor(bool compact) { return compact ? kSecondaryHeightCompact : kSecondaryHeight; }

void PaymentSecondaryButton::setIconShown(bool shown)
{
    if (m_iconShown == shown)
        return;
    // Showing or hiding the icon changes the width hint, so the layout is told as well as the
    // button repainted.
    m_iconShown = shown;
    updateGeometry();
    update();
}

int PaymentSecondaryButton::oneLineWidth(bool withIcon) const
{
    // The paint's own test of one line, with its slack, so a label given this is one line.
    const QFontMetrics fm(secondaryStyle().font());
    // For text 80 px wide, the width is 8 + 16 + 5 + 80 + 4 + 8 = 121 px with the icon and 100 px
    // without it.
    return kSidePad + (withIcon ? kIconPx + kIconGap : 0) + fm.horizontalAdvance(text()) + kOneLineSlack + kSidePad;
}

QSize PaymentSecondaryButton::sizeHint() const { return {oneLineWidth(m_iconShown), heightFor(m_compact)}; }

// The narrowest the button may get is room for the icon and its side padding, 32 px. Narrower
// labels are elided or split by paintEvent.
QSize PaymentSecondaryButton::minimumSizeHint() const { return {kSidePad + kIconPx + kSidePad, heightFor(m_compact)}; }

void PaymentSecondaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = isEnabled();
    // An enabled button has an action-coloured border. A disabled one has a plain card border and
    // dimmed text and icon.
    const QColor fg = on ? AppColors::tillAction() : AppColors::tillActionDisabled();
    p.setPen(QPen(on ? AppColors::tillAction() : AppColors::cardBorder(), 1));
    // Pressing fills the button with the light primary colour.
    p.setBrush(isDown() ? AppColors::lightPrimary() : AppColors::surface());
    const qreal radius = AppDimensions::effectiveRadius(AppDimensions::borderRadiusMdAll(), r.width(), r.height());
    p.drawRoundedRect(r, radius, radius);

    const TextStyle style = secondaryStyle().withColor(fg);
    const QFontMetrics fm(style.font());
    const int iconPx = m_iconShown ? kIconPx : 0;
    const int iconGap = m_iconShown ? kIconGap : 0;
    // Measured as the hint measures it (the whole width; the border's half pixel is not room lost).
    const int room = std::max(0, width() - 2 * kSidePad - iconPx - iconGap);
    // first holds the line that is drawn first, and second holds the bracketed key when it moves
    // down.
    QString first = text();
    QString second;
    // A label with its key that does not fit on one line puts the key on a second line,
    // so neither the count nor the key is cut off.
    const qsizetype keyAt = first.lastIndexOf(QStringLiteral(" ("));
    // (A few pixels of slack: eliding measures a little wider than the advance.)
    if (fm.horizontalAdvance(first) > room - kOneLineSlack && keyAt > 0) {
        // "Parked (1) (F9)" splits at its last " (", giving "Parked (1)" and "(F9)". Because keyAt
        // must be above 0, a label with no " (" is only elided.
        second = first.mid(keyAt + 1);
        first = first.left(keyAt);
    }
    // The first line is elided only after the split, so the key line is never shortened.
    first = fm.elidedText(first, Qt::ElideRight, room);
    // The block is as wide as its wider line, so icon and text centre together as one block.
    const int textW = std::max(fm.horizontalAdvance(first), fm.horizontalAdvance(second));
    const qreal x = r.center().x() - (iconPx + iconGap + textW) / 2.0;
    const qreal lineH = fm.height();
    // One line is centred on the middle. Two lines place the middle between them.
    const qreal top = r.center().y() - (second.isEmpty() ? lineH : 2 * lineH) / 2.0;
    if (m_iconShown)
        MaterialIcon::paint(&p, QRectF(x, top + (lineH - kIconPx) / 2.0, kIconPx, kIconPx), m_icon, fg);
    p.setFont(style.font());
    p.setPen(fg);
    const qreal textX = x + iconPx + iconGap;
    // The 2 px of extra width keeps text measured at exactly textW from being clipped.
    p.drawText(QRectF(textX, top, textW + 2, lineH), Qt::AlignLeft | Qt::AlignVCenter, first);
    if (!second.isEmpty()) {
        // The key line is grey on an enabled button and uses the disabled colour otherwise.
        p.setPen(on ? AppColors::grayText() : fg);
        p.drawText(QRectF(textX, top + lineH, textW + 2, lineH), Qt::AlignLeft | Qt::AlignVCenter, second);
    }
}

void PaymentBlock::setCompact(bool compact)
{
    // Compact mode is applied to all four buttons together, so their heights stay in step with
    // heightFor.
    m_pay->setCompact(compact);
    for (PaymentSecondaryButton *b : {m_park, m_parked, m_points})
        b->setCompact(compact);
}

int PaymentBlock::heightFor(bool compact) const
{
    // Without a state, the pay button counts as not large.
    return PayAmountButton::heightFor(m_state && m_state->_largeButtons, compact) + AppDimensions::spacingSm()
           + PaymentSecondaryButton::heightFor(compact);
}

double PaymentBlock::widthMeasure(double windowWidth)
{
    // Windows from 1100 px take 30% of their width, kept between 380 and 520. A 1200 px window
    // gives 380, 1600 gives 480, and 2000 gives 520. Narrower or non-finite widths give 400.
    if (std::isfinite(windowWidth) && windowWidth >= 1100)
        return std::clamp(windowWidth * 0.3, 380.0, 520.0);
    return 400;
}

PaymentBlock::PaymentBlock(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
{
    setObjectName(QStringLiteral("paymentBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppDimensions::spacingSm());

    m_pay = new PayAmountButton(this);
    m_pay->setObjectName(QStringLiteral("paymentBlockPay"));
    column->addWidget(m_pay);

    auto *row = new QHBoxLayout;
    // The row is kept so fitSecondaryRow can read its spacing and set per-button stretches.
    m_secondaryRow = row;
    row->setSpacing(AppDimensions::spacingSm());
    m_park = new PaymentSecondaryButton(QStringLiteral("pause"), this);
    m_park->setObjectName(QStringLiteral("paymentBlockPark"));
    m_parked = new PaymentSecondaryButton(QStringLiteral("list"), this);
    m_parked->setObjectName(QStringLiteral("paymentBlockParked"));
    m_points = new PaymentSecondaryButton(QStringLiteral("star"), this);
    m_points->setObjectName(QStringLiteral("paymentBlockPoints"));
    // The three buttons start with equal stretch. fitSecondaryRow replaces these with the buttons'
    // width hints.
    for (PaymentSecondaryButton *b : {m_park, m_parked, m_points})
        row->addWidget(b, 1);
    column->addLayout(row);

    // The sheets these open report back through the state; a press never holds the sale.
    connect(m_pay, &QAbstractButton::clicked, this, [this] {
        // Each click handler checks m_state before calling it.
        if (m_state)
            m_state->_showPaymentModal();
    });
    connect(m_park, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->_parkSale();
    });
    connect(m_parked, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->_showParkedSales();
    });
    connect(m_points, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->_showPointsRedemptionDialog();
    });
    // Every state change reruns refresh, which rebuilds texts, amounts and enabled states from the
    // state.
    connect(&state, &PosScreenState::changed, this, &PaymentBlock::refresh);
    // The initial refresh fills the buttons before the first state change arrives.
    refresh();
}

void PaymentBlock::refresh()
{
    if (!m_state)
        return;
    const PosScreenState &s = *m_state;
    // A games till takes no payments here.
    setVisible(!s._isGamesPos());

    // Desk mode puts the key names in the labels. The pay button always gets its key there.
    const bool desk = s._profile().mode == PosMode::desk;
    // The secondary buttons get their key only when the width measure reaches 400. At a 1500 px
    // window it is 450 and they show "(F8)"; at 1200 px it is 380 and they do not.
    const bool smallSuffixes = desk && widthMeasure(s._windowWidth) >= 400;

    m_pay->setText(withSuffix(t(QStringLiteral("pos.pay")), "F12", desk));
    m_pay->setAmountText(money::format(s._payableAmount()));
    m_pay->setLarge(s._largeButtons);
    // A sale being sent or already paid is neither paid nor parked again before its reset.
    const bool locked = s._paymentLocked();
    // The pay button follows _payOffered alone. The lock is applied to parking below.
    m_pay->setEnabled(s._payOffered());

    m_park->setText(withSuffix(t(QStringLiteral("pos.park")), "F8", smallSuffixes));
    // Parking needs an open sale that is not locked.
    m_park->setEnabled(!locked && s._hasOpenSale());

    m_parked->setText(withSuffix(t(QStringLiteral("pos.parked"), {{QStringLiteral("count"), QString::number(s._parkedCount)}}),
                                 "F9", smallSuffixes));
    // The parked-sales button is enabled only while at least one sale is parked. Its label carries
    // the count.
    m_parked->setEnabled(s._parkedCount >= 1);

    const bool noRules = s._discountRules.empty();
    // With no discount rules, the third button becomes a discount button with a percent icon
    // instead of points redemption.
    m_points->setIconName(noRules ? QStringLiteral("percent") : QStringLiteral("star"));
    m_points->setText(withSuffix(t(noRules ? QStringLiteral("pos.discount") : QStringLiteral("pos.pay_with_points")), "F4",
                                 smallSuffixes));
    const std::optional<Json> rules = s._pointsRules();
    // Redeeming points requires rules to be present, "points_redemption_enabled" to be exactly
    // JSON true, and a positive points balance for the current scan.
    m_points->setEnabled(rules && jsonAt(*rules, "points_redemption_enabled") == Json(true) &&
                         pointsBalance(s._currentScanData()) > 0);
    // The label texts may have changed, and the row's widths depend on them, so the row is fitted
    // again.
    fitSecondaryRow();
    // Each setter repaints its button only when it changed: a key of the amount repaints the
    // pay button's amount and nothing else here.
}

void PaymentBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The row is refitted on every resize, since whether the icons fit depends on the block's
    // width.
    fitSecondaryRow();
}

// Icons are shown on all three buttons or on none. Each button's stretch is then set to its width
// hint, read after the icon choice. A stretch is written only when it differs, so the repeated
// runs from resizeEvent do not invalidate the layout needlessly.
void PaymentBlock::fitSecondaryRow()
{
    const QList<PaymentSecondaryButton *> buttons{m_park, m_parked, m_points};
    // Three buttons have two gaps between them.
    int withIcons = m_secondaryRow->spacing() * int(buttons.size() - 1);
    for (const PaymentSecondaryButton *b : buttons)
        withIcons += b->oneLineWidth(true);
    // With one-line widths of 121, 150 and 130 and 8 px spacing, the total is 16 + 401 = 417 px. A
    // block 400 px wide therefore drops the icons.
    const bool icons = withIcons <= width();
    for (PaymentSecondaryButton *b : buttons)
        b->setIconShown(icons);
    // The row is shared out by what each label needs, not in thirds: a longer label ("Parked
    // (1) (F9)") keeps one line where the others have room to give.
    for (int i = 0; i < m_secondaryRow->count(); ++i)
        if (QWidget *button = m_secondaryRow->itemAt(i)->widget();
            button && m_secondaryRow->stretch(i) != button->sizeHint().width())
            m_secondaryRow->setStretch(i, button->sizeHint().width());
}

} // namespace mirevo
