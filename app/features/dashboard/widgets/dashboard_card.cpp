#include "features/dashboard/widgets/dashboard_card.h"

#include "core/theme/app_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace mirevo::dashboard {

void paintCard(QPainter &painter, const QRectF &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel border lands on whole pixels.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kCardRadius, kCardRadius);
    painter.fillPath(path, AppColors::surface());
    painter.setPen(QPen(AppColors::cardBorder(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace mirevo::dashboard
