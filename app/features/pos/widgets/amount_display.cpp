/*
 * Paints the till's amount box by hand: a rounded card, then the caption and the optional red
 * discount line stacked and centred in a left column, then the amount right-aligned in tabular
 * figures in the remaining space. leftColumn fixes the column's width and amountPixelSize shrinks
 * the amount's font to what is left. paintEvent uses both, so setValues and setPhone only store
 * and repaint. discountLineFor builds the red text that callers pass to setValues.
 */
#include "features/pos/widgets/amount_display.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "shared/widgets/tabular_figures.h"

#include <QFontMetrics>
#include <QPainter>

#include "moc_amount_display.cpp"

namespace mirevo {

namespace {
// Horizontal and vertical padding inside the box, and the gap between the left column and the
// amount, in pixels.
constexpr int kPadH = 20;
constexpr int kPadV = 14;
constexpr int kGap = 16;
TextStyle captionStyle() { return AppTextStyles::rowTitle().withColor(AppColors::grayText()); }
TextStyle discountStyle() { return AppTextStyles::labelSmall().withColor(AppColors::error()); }
TextStyle amountStyle(int px) { return AppTextStyles::displayBold().withSize(px); }
} // namespace

AmountDisplay::AmountDisplay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("amountDisplay"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AmountDisplay::setValues(const QString &amountText, const QString &discountLine)
{
    // Unchanged values skip the repaint.
    if (amountText == m_amount && discountLine == m_discount)
        return;
    m_amount = amountText;
    m_discount = discountLine;
    update();
}

void AmountDisplay::setPhone(bool phone)
{
    m_phone = phone;
    // The height in sizeHint depends on the amount's full size (40 px on a phone, 48 otherwise),
    // so the layout is asked to measure again.
    updateGeometry();
    update();
}

QString AmountDisplay::discountLineFor(double saleAmount, double discountAmount, const double *grossAmount,
                                       const QString &discountSize)
{
    // Written as a negated comparison, so NaN is rejected along with zero and negative amounts.
    if (!(discountAmount > 0))
        return {};
    // With a gross amount, the line shows it and the rule's size. Without one, the undiscounted
    // total is rebuilt as saleAmount + discountAmount: 45 + 5 shows 50, followed by the 5 taken
    // off.
    if (grossAmount)
        return QStringLiteral("€") + money::grouped(*grossAmount) + QLatin1Char(' ') + discountSize;
    return QStringLiteral("€") + money::grouped(saleAmount + discountAmount) + QStringLiteral(" ")
           + money::discount(discountAmount);
}

QRectF AmountDisplay::leftColumn() const
{
    const QFontMetrics cap(captionStyle().font());
    const QFontMetrics dis(discountStyle().font());
    int w = cap.horizontalAdvance(t(QStringLiteral("pos.amount")));
    if (!m_discount.isEmpty())
        w = std::max(w, dis.horizontalAdvance(m_discount));
    // The red line may take at most half the box; the amount keeps the rest.
    w = std::min(w, std::max(0, (width() - 2 * kPadH) / 2));
    return QRectF(kPadH, kPadV, w, height() - 2 * kPadV);
}

int AmountDisplay::amountPixelSize() const
{
    const int full = m_phone ? 40 : 48;
    const qreal room = width() - 2 * kPadH - leftColumn().width() - kGap;
    int px = full;
    // Steps down 2 px at a time from 48 (or 40) until the amount fits the room. It stops at 12 px,
    // where the amount is drawn even if it is still too wide.
    while (px > 12 && tabular::width(amountStyle(px).font(), m_amount) > room)
        px -= 2;
    return px;
}

QSize AmountDisplay::sizeHint() const
{
    // The height always uses the full-size font, so shrinking the amount never changes the box's
    // height.
    return {320, tabular::lineHeight(amountStyle(m_phone ? 40 : 48).font()) + 2 * kPadV};
}

QSize AmountDisplay::minimumSizeHint() const { return {160, sizeHint().height()}; }

void AmountDisplay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on pixel centres, so it is drawn sharp and not cut
    // at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.setBrush(AppColors::surface());
    p.drawRoundedRect(box, 16, 16);

    const QRectF left = leftColumn();
    const QFont capFont = captionStyle().font();
    const QFont disFont = discountStyle().font();
    const QFontMetrics cap(capFont), dis(disFont);
    // The block is the caption, plus 2 px and the discount line when there is one. It is centred
    // vertically on the column.
    const qreal blockH = cap.height() + (m_discount.isEmpty() ? 0 : 2 + dis.height());
    qreal y = left.center().y() - blockH / 2;
    p.setFont(capFont);
    p.setPen(captionStyle().color);
    p.drawText(QRectF(left.left(), y, left.width() + 1, cap.height()), Qt::AlignLeft | Qt::AlignVCenter,
               cap.elidedText(t(QStringLiteral("pos.amount")), Qt::ElideRight, int(left.width()) + 1));
    if (!m_discount.isEmpty()) {
        y += cap.height() + 2;
        p.setFont(disFont);
        p.setPen(discountStyle().color);
        p.drawText(QRectF(left.left(), y, left.width() + 1, dis.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   dis.elidedText(m_discount, Qt::ElideRight, int(left.width()) + 1));
    }

    const TextStyle amount = amountStyle(amountPixelSize());
    p.setFont(amount.font());
    p.setPen(amount.color);
    // The amount's area starts after the column and the gap, ends at the right padding, and spans
    // the full height.
    const QRectF right(left.right() + kGap, 0, width() - kPadH - left.right() - kGap, height());
    tabular::draw(p, right, Qt::AlignRight | Qt::AlignVCenter, m_amount);
}

} // namespace mirevo
