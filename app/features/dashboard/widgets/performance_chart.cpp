/*
 * Draws a card with a title and up to seven bars, each with its number above it and a short label
 * under it, or an icon and a note when there are no points. The constructor builds the Model once
 * from the points; painting and barRects() only read it and place its bars in the area under the
 * title, so a resize moves bars without recomputing heights. sizeHint, areaRect and paintEvent
 * each add the same margin, 16-pixel inset, title height and 16-pixel gap, so they must change
 * together.
 */
#include "features/dashboard/widgets/performance_chart.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/dashboard/widgets/dashboard_card.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace mirevo {

namespace {
constexpr int kInset = 16;
constexpr int kTitleGap = 16;
constexpr int kLabelGap = 8;

QFont titleFont() { return AppTextStyles::heading4().font(); }
QFont numberFont() { return AppTextStyles::fine().withWeight(500).font(); }
QFont labelFont() { return AppTextStyles::fine().font(); }
} // namespace

PerformanceChart::PerformanceChart(const QList<PerformanceDataPoint> &points, const QString &title, QMargins margin,
                                   QWidget *parent)
    : QWidget(parent)
    , m_points(points)
    , m_title(title)
    , m_margin(margin)
    , m_model(model(points))
{
    setObjectName(QStringLiteral("performanceChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

qint64 PerformanceChart::resolvedValue(const PerformanceDataPoint &point)
{
    if (point.value > 0)
        return point.value;
    // Saturating: a broken answer must not wrap into a huge negative bar.
    const qint64 sum = point.customers + point.points;
    // Two positive counts can only add up below zero by overflowing, and that case returns the
    // largest qint64 instead.
    if (point.customers > 0 && point.points > 0 && sum < 0)
        return std::numeric_limits<qint64>::max();
    return sum;
}

PerformanceChart::Model PerformanceChart::model(const QList<PerformanceDataPoint> &points)
{
    Model m;
    // The scale comes from every point, also those beyond the seven drawn.
    double largest = 0;
    for (const PerformanceDataPoint &p : points)
        largest = std::max(largest, double(resolvedValue(p)));
    // Values below 1 leave the scale at 1, so a set of zeros or negatives gives every bar the
    // 20-pixel stub.
    m.scale = largest < 1 ? 1.0 : largest;
    const int n = std::min<int>(kMaxBars, points.size());
    for (int i = 0; i < n; ++i) {
        const qint64 v = resolvedValue(points.at(i));
        Bar bar;
        bar.value = v;
        // Heights are proportional to the scale and clamped to 20..150. With values 10 and 40 the
        // scale is 40, giving 37.5 and 150 pixels, and a 0 is lifted to 20. An undrawn eighth
        // point of 400 would make them 3.75 and 15, both lifted to 20.
        bar.height = std::clamp(double(v) / m.scale * kMaxBarHeight, kMinBarHeight, kMaxBarHeight);
        // For integer values faint and showsNumber are opposites: zero or negative bars are pale
        // and carry no number.
        bar.faint = v < 1;
        bar.showsNumber = v > 0;
        bar.label = points.at(i).label.left(3);
        m.bars.append(bar);
    }
    return m;
}

int PerformanceChart::titleHeight() const
{
    return QFontMetrics(titleFont()).height();
}

QSize PerformanceChart::sizeHint() const
{
    // Margins, inset, title line, gap, the 200-pixel area and the bottom inset; the width of 360
    // is only a preference, since the policy lets the chart expand.
    const int h = m_margin.top() + kInset + titleHeight() + kTitleGap + kAreaHeight + kInset + m_margin.bottom();
    return {360, h};
}

QSize PerformanceChart::minimumSizeHint() const
{
    // The narrowest width at which seven 24-pixel bars fit with no gap between them: 200 plus the
    // side margins.
    return {m_margin.left() + m_margin.right() + 2 * kInset + kMaxBars * kBarWidth, sizeHint().height()};
}

QRectF PerformanceChart::areaRect() const
{
    const QRectF card = QRectF(rect()).marginsRemoved(m_margin.toMarginsF());
    return QRectF(card.left() + kInset, card.top() + kInset + titleHeight() + kTitleGap, card.width() - 2 * kInset,
                  kAreaHeight);
}

QList<QRectF> PerformanceChart::barRects() const
{
    QList<QRectF> out;
    const QRectF area = areaRect();
    const int n = m_model.bars.size();
    if (n == 0)
        return out;
    const double labelH = QFontMetrics(labelFont()).height();
    // Bars stand on a baseline that leaves the 8-pixel gap and one label line free at the bottom
    // of the area.
    const double barBottom = area.top() + (area.height() - kLabelGap - labelH);
    // Evenly spaced: equal free space before, between and after the bars.
    const double gap = std::max(0.0, (area.width() - n * kBarWidth) / (n + 1));
    for (int i = 0; i < n; ++i) {
        const double x = area.left() + gap + i * (kBarWidth + gap);
        const double h = m_model.bars.at(i).height;
        out.append(QRectF(x, barBottom - h, kBarWidth, h));
    }
    return out;
}

void PerformanceChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(m_margin.toMarginsF());
    dashboard::paintCard(p, card);

    p.setFont(titleFont());
    p.setPen(AppColors::ink());
    const QFontMetrics tfm(titleFont());
    const QRectF titleRect(card.left() + kInset, card.top() + kInset, card.width() - 2 * kInset, tfm.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, tfm.elidedText(m_title, Qt::ElideRight, int(titleRect.width())));

    const QRectF area = areaRect();
    if (m_points.isEmpty()) {
        const QFont emptyFont = AppTextStyles::body2().font();
        const QFontMetrics efm(emptyFont);
        // Icon, 8-pixel gap and one line of text are centred as one block; the text starts 56
        // pixels below the block's top.
        const double blockH = 48 + 8 + efm.height();
        const double top = area.top() + (area.height() - blockH) / 2;
        MaterialIcon::paint(&p, QRectF(area.center().x() - 24, top, 48, 48), QStringLiteral("bar_chart"),
                            AppColors::grayText());
        p.setFont(emptyFont);
        p.setPen(AppColors::grayText());
        p.drawText(QRectF(area.left(), top + 56, area.width(), efm.height()), Qt::AlignCenter,
                   efm.elidedText(t(QStringLiteral("dashboard.noChartData")), Qt::ElideRight, int(area.width())));
        return;
    }

    const QList<QRectF> bars = barRects();
    const QFontMetrics nfm(numberFont()), lfm(labelFont());
    const double labelTop = area.bottom() - lfm.height();
    QColor green = dashboard::brandGreen();
    for (int i = 0; i < bars.size(); ++i) {
        const Bar &bar = m_model.bars.at(i);
        const QRectF r = bars.at(i);
        QColor fill = green;
        if (bar.faint)
            fill.setAlphaF(0.3);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 4, 4);
        if (bar.showsNumber) {
            p.setFont(numberFont());
            p.setPen(AppColors::ink());
            // An 80-pixel box centred on the bar and ending 2 pixels above its top, so the number
            // follows the bar's height.
            const QRectF numberRect(r.center().x() - 40, r.top() - 2 - nfm.height(), 80, nfm.height());
            p.drawText(numberRect, Qt::AlignHCenter | Qt::AlignBottom, QString::number(bar.value));
        }
        p.setFont(labelFont());
        p.setPen(AppColors::grayText());
        // All labels share one line at the bottom of the area, whatever the bar's height.
        p.drawText(QRectF(r.center().x() - 30, labelTop, 60, lfm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                   bar.label);
    }
}

} // namespace mirevo
