#include "shared/widgets/skeletons.h"

#include "core/theme/app_colors.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mirevo {

namespace {
// The bar's own colour and the band that sweeps over it, the same in both themes.
QColor barColor() { return AppColors::skeletonBar(); }
QColor shimmerColor() { return AppColors::skeletonSweep(); }

// Shop card geometry: the card leaves 2 px of shadow room at the sides and 16 px of gap
// plus 6 px of shadow below; its content is the avatar, three text bars and a chevron.
constexpr int kSideRoom = 2;
constexpr int kBelow = 16 + 6;
constexpr int kCardPad = 24;
constexpr int kMinCardPadV = 8;
constexpr int kAvatar = 56;
constexpr int kChevron = 16;
constexpr int kGapH = 16;
constexpr int kBarGap = 4;
constexpr int kBarHeights[3] = {20, 16, 14};
constexpr int kBarsHeight = 20 + 16 + 14 + 2 * kBarGap;
} // namespace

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
    g.setColorAt(0, barColor());
    g.setColorAt(0.5, shimmerColor());
    g.setColorAt(1, barColor());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, g);
}

ShopCardSkeleton::ShopCardSkeleton(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shopCardSkeleton"));
    // Takes its natural height when there is room and gives up padding, never bar gaps, when
    // a short window squeezes it; the parts are placed by hand for that reason.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_avatar = new SkeletonLoader(kAvatar, kAvatar, 8, this);
    for (int i = 0; i < 3; ++i)
        m_lines[i] = new SkeletonLoader(kBarHeights[i], SkeletonLoader::kFill, 4, this);
    m_chevron = new SkeletonLoader(kChevron, kChevron, 2, this);
    placeParts();
}

QSize ShopCardSkeleton::sizeHint() const
{
    return {2 * (kSideRoom + kCardPad) + kAvatar + 3 * kGapH + kChevron + 200, kBarsHeight + 2 * kCardPad + kBelow};
}

QSize ShopCardSkeleton::minimumSizeHint() const
{
    return {2 * (kSideRoom + kCardPad) + kAvatar + 3 * kGapH + kChevron + 40,
            kBarsHeight + 2 * kMinCardPadV + kBelow};
}

void ShopCardSkeleton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void ShopCardSkeleton::placeParts()
{
    const QRect card = rect().adjusted(kSideRoom, 0, -kSideRoom, -kBelow);
    const int padV = std::clamp((card.height() - kBarsHeight) / 2, 0, kCardPad);
    const int top = card.top() + padV;
    const int bottom = card.bottom() + 1;
    const int left = card.left() + kCardPad;
    const int right = card.right() + 1 - kCardPad;
    // A part that would run past the card's bottom edge is left out rather than drawn over another.
    const auto place = [bottom](QWidget *part, const QRect &r) {
        part->setGeometry(r);
        part->setVisible(r.width() > 0 && r.bottom() < bottom);
    };
    place(m_avatar, QRect(left, top, kAvatar, kAvatar));
    place(m_chevron, QRect(right - kChevron, top + (kBarsHeight - kChevron) / 2, kChevron, kChevron));

    const int barsLeft = left + kAvatar + kGapH;
    const int room = std::max(0, right - kChevron - kGapH - barsLeft);
    // The shorter bars follow the window's width, and stay visibly shorter than the title bar.
    const int windowW = window() ? window()->width() : width();
    const int widths[3] = {room, std::min(room * 3 / 4, int(windowW * 0.7)), std::min(room * 2 / 5, int(windowW * 0.3))};
    int y = top;
    for (int i = 0; i < 3; ++i) {
        place(m_lines[i], QRect(barsLeft, y, widths[i], kBarHeights[i]));
        y += kBarHeights[i] + kBarGap;
    }
}

void ShopCardSkeleton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kSideRoom, 0, -kSideRoom, -kBelow);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::dropShadow(0.1, 0.3));
    p.drawRoundedRect(card.translated(0, 2).adjusted(-1, 0, 1, 2), 12, 12);
    p.setBrush(wt::surface());
    p.setPen(QPen(AppColors::skeletonCardBorder(), 1));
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
