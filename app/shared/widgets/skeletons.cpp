#include "shared/widgets/skeletons.h"

#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace mirevo {

SkeletonLoader::SkeletonLoader(int height, int width, int borderRadius, QWidget *parent)
    : QWidget(parent)
    , m_radius(borderRadius)
{
    setObjectName(QStringLiteral("skeletonLoader"));
    setFixedHeight(height);
    if (width == kFill)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setFixedWidth(width);
    m_anim.setStartValue(-1.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(1500);
    m_anim.setEasingCurve(QEasingCurve::InOutCubic);
    m_anim.setLoopCount(-1);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_anim.start();
}

double SkeletonLoader::position() const
{
    const QVariant v = m_anim.currentValue();
    return v.isValid() ? v.toDouble() : -1.0;
}

void SkeletonLoader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double v = position();
    // Positions run from -1 at the left edge to +1 at the right edge.
    const auto toX = [this](double pos) { return (pos + 1.0) / 2.0 * width(); };
    QLinearGradient g(toX(v - 1.0), 0, toX(v + 1.0), 0);
    g.setColorAt(0, QColor(0xF9FAFB));
    g.setColorAt(0.5, QColor(Qt::white));
    g.setColorAt(1, QColor(0xF9FAFB));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, g);
}

ShopCardSkeleton::ShopCardSkeleton(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shopCardSkeleton"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24 + 2, 24, 24 + 2, 24 + 16 + 6); // card padding, shadow room, 16 below
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new SkeletonLoader(56, 56, 8), 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(4);
    col->addWidget(new SkeletonLoader(20, SkeletonLoader::kFill, 4));
    m_line2 = new SkeletonLoader(16, 100, 4);
    m_line3 = new SkeletonLoader(14, 50, 4);
    col->addWidget(m_line2, 0, Qt::AlignLeft);
    col->addWidget(m_line3, 0, Qt::AlignLeft);
    row->addLayout(col, 1);
    row->addWidget(new SkeletonLoader(16, 16, 2), 0, Qt::AlignVCenter);
    outer->addLayout(row);
}

void ShopCardSkeleton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bar widths follow the window's width, capped by the room in the card.
    const int windowW = window() ? window()->width() : width();
    const int room = std::max(0, width() - 2 * 26 - 56 - 16 - 16 - 16);
    m_line2->setFixedWidth(std::min(room, int(windowW * 0.7)));
    m_line3->setFixedWidth(std::min(room, int(windowW * 0.3)));
}

void ShopCardSkeleton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(2, 0, -2, -16 - 6);
    QColor shadow(0x6B7280);
    shadow.setAlphaF(0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawRoundedRect(card.translated(0, 2).adjusted(-1, 0, 1, 2), 12, 12);
    p.setBrush(wt::surface());
    p.setPen(QPen(QColor(0xF3F4F6), 1));
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

SearchBarSkeleton::SearchBarSkeleton(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchBarSkeleton"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(new SkeletonLoader(48, SkeletonLoader::kFill, 12));
}

} // namespace mirevo
