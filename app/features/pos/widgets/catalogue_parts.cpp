/*
 * Paints the catalogue's small parts by hand: a round icon button whose disc and icon colours
 * follow its filled, enabled, pressed and hover states, and a row of page dots centred in their
 * widget. It also builds a centred icon-over-text notice from labels. Setters return early when
 * nothing changes.
 */
#include "features/pos/widgets/catalogue_parts.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "moc_catalogue_parts.cpp"

namespace mirevo {

namespace {
// Dot diameter and the gap between dots, in pixels.
constexpr int kDot = 8;
constexpr int kDotGap = 8;
} // namespace

CatalogueIconButton::CatalogueIconButton(const QString &icon, int diameter, bool filled, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_diameter(diameter)
    , m_filled(filled)
{
    // Clicking it leaves keyboard focus on whichever widget already had it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The diameter is both the width and the height; setDiameter keeps them in step.
    setFixedSize(diameter, diameter);
}

void CatalogueIconButton::setDiameter(int diameter)
{
    if (diameter == m_diameter)
        return;
    m_diameter = diameter;
    setFixedSize(diameter, diameter);
}

void CatalogueIconButton::setBlank(bool blank)
{
    if (blank == m_blank)
        return;
    m_blank = blank;
    // Disabling is what makes a blank button take no click. The fixed size keeps its place, while
    // paintEvent draws nothing.
    setEnabled(!blank);
    setCursor(blank ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void CatalogueIconButton::paintEvent(QPaintEvent *)
{
    if (m_blank)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    QColor ink;
    if (m_filled) {
        fill = isEnabled() ? AppColors::primary() : AppColors::neutralLineStrong();
        ink = AppColors::white();
    } else {
        fill = isDown() ? AppColors::neutralLine() : AppColors::neutralFill();
        ink = isEnabled() ? AppColors::ink() : AppColors::inactive();
    }
    // Hover darkens the disc slightly, and only while the button is enabled.
    if (underMouse() && isEnabled())
        fill = fill.darker(106);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
    // The icon takes 55 % of the diameter: a 40 px button draws a 22 px icon.
    wt::drawIcon(p, r, m_icon, ink, int(m_diameter * 0.55));
}

PageDots::PageDots(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("categoryDots"));
}

void PageDots::setPages(int count, int current)
{
    if (count == m_count && current == m_current)
        return;
    m_count = count;
    m_current = current;
    updateGeometry();
    update();
}

// Example: 3 pages give 3·8 + 2·8 = 40 px wide and 16 px high. Zero pages give max(0, −8) = 0.
QSize PageDots::sizeHint() const { return {std::max(0, m_count * kDot + (m_count - 1) * kDotGap), kDot + 8}; }

void PageDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Same width as sizeHint; the row is centred in whatever width the widget gets. A current
    // index outside 0..count−1 highlights no dot.
    const int total = m_count * kDot + std::max(0, m_count - 1) * kDotGap;
    qreal x = (width() - total) / 2.0;
    const qreal y = (height() - kDot) / 2.0;
    for (int i = 0; i < m_count; ++i) {
        p.setBrush(i == m_current ? AppColors::primary() : AppColors::neutralLineStrong());
        p.drawEllipse(QRectF(x, y, kDot, kDot));
        x += kDot + kDotGap;
    }
}

QWidget *catalogueNotice(const QString &icon, const QString &text, const QString &textName, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(8);
    // Equal stretches above and below centre the icon and text vertically.
    col->addStretch(1);
    QLabel *iconLabel = wt::iconLabel(icon, 56, AppColors::inactive(), w);
    // Named textName + "Icon" so callers can find it with findChild, as the catalogue view does
    // for the empty products notice.
    iconLabel->setObjectName(textName + QStringLiteral("Icon"));
    col->addWidget(iconLabel, 0, Qt::AlignHCenter);
    QLabel *label = wt::textLabel(text, AppTextStyles::hint(), w, true);
    label->setObjectName(textName);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    col->addStretch(1);
    return w;
}

} // namespace mirevo
