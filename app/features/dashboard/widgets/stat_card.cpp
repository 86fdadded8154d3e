/*
 * Paints a card with an icon, a title and a formatted value, sized by the window's size class.
 * metricsFor maps the class to icon size, inset, font sizes and layout; sizeHint and paintEvent
 * both read it together with the same fractions of the responsive spacing, so the height one
 * computes is the height the other fills. valueText runs _formatValue on each read, and the
 * accessible name is built from it once at construction.
 */
#include "features/dashboard/widgets/stat_card.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "features/dashboard/stat_format.h"
#include "features/dashboard/widgets/dashboard_card.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace mirevo {

StatCard::StatCard(const QString &title, const QVariant &value, const QString &icon, const QColor &accent,
                   QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_value(value)
    , m_icon(icon)
    , m_accent(accent)
{
    setObjectName(QStringLiteral("statCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title + QStringLiteral(": ") + valueText());
}

QString StatCard::_formatValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return stat_format::grouped(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // A whole real groups like an integer; a fraction keeps its digits after the point.
        const double d = value.toDouble();
        // A whole real under 1e15 is grouped like an integer: 2500.0 reads "2,500".
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15)
            return stat_format::grouped(static_cast<std::int64_t>(d));
        // Other reals keep up to 15 significant digits, and commas go into the part before the
        // point from right to left: "1234567.25" becomes "1,234,567.25", while "-123.5" stays as
        // is because no comma may follow the sign.
        QString text = QString::number(d, 'g', 15);
        const int point = text.indexOf(u'.');
        const int digitsEnd = point < 0 ? int(text.size()) : point;
        const int first = text.startsWith(u'-') ? 1 : 0;
        for (int i = digitsEnd - 3; i > first; i -= 3)
            text.insert(i, u',');
        return text;
    }
    default:
        return value.toString();
    }
}

StatCard::Metrics StatCard::metricsFor(DeviceSize size)
{
    switch (size) {
    case DeviceSize::small:
        // Fields in order: icon size, inset, value size, title size and whether the icon sits
        // beside the texts; the smallest class is the only one that puts it beside them.
        return {20, 12, 16, 11, true};
    case DeviceSize::mobile:
        return {24, 16, 24, 12, false};
    case DeviceSize::tablet:
        return {28, 18, 22, 13, false};
    case DeviceSize::desktop:
    case DeviceSize::largeDesktop:
        break;
    }
    // Desktop, large desktop and any other value share the largest sizes.
    return {32, 20, 24, 14, false};
}

QFont StatCard::_getResponsiveValueStyle(const Metrics &m) const
{
    return AppTextStyles::displayBold().withSize(m.valuePx).font();
}

QFont StatCard::_getResponsiveTitleStyle(const Metrics &m) const
{
    return AppTextStyles::caption().withSize(m.titlePx).font();
}

QSize StatCard::sizeHint() const
{
    const ResponsiveInfo info = ResponsiveUtils::getResponsiveInfo(this);
    const Metrics m = metricsFor(info.deviceSize);
    const int valueH = QFontMetrics(_getResponsiveValueStyle(m)).height();
    const int titleH = QFontMetrics(_getResponsiveTitleStyle(m)).height();
    int h = 0;
    // Must match paintEvent: beside, the height is the taller of the icon and the title,
    // spacing/4, value stack; stacked, icon, spacing/3, title, 2 pixels and value add up. Example:
    // the small class with spacing 16 gives 24 + max(20, titleH + 4 + valueH).
    if (m.iconBeside)
        h = 2 * m.inset + std::max(m.iconSize, titleH + int(std::lround(info.spacing / 4)) + valueH);
    else
        h = 2 * m.inset + m.iconSize + int(std::lround(info.spacing / 3)) + titleH + 2 + valueH;
    return {200, h};
}

QSize StatCard::minimumSizeHint() const
{
    return {100, sizeHint().height()};
}

void StatCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    dashboard::paintCard(p, rect());

    const ResponsiveInfo info = ResponsiveUtils::getResponsiveInfo(this);
    const Metrics m = metricsFor(info.deviceSize);
    const QFont vf = _getResponsiveValueStyle(m);
    const QFont tf = _getResponsiveTitleStyle(m);
    const QFontMetrics vfm(vf), tfm(tf);
    const QRect inner = rect().adjusted(m.inset, m.inset, -m.inset, -m.inset);

    int textX = inner.left();
    int y = inner.top();
    // The icon and the text stack are each centred inside a block as tall as the taller of the
    // two.
    if (m.iconBeside) {
        const int gap = int(std::lround(info.spacing / 2));
        const int textsH = tfm.height() + int(std::lround(info.spacing / 4)) + vfm.height();
        const int blockH = std::max(m.iconSize, textsH);
        MaterialIcon::paint(&p, QRectF(inner.left(), inner.top() + (blockH - m.iconSize) / 2.0, m.iconSize, m.iconSize),
                            m_icon, m_accent);
        textX = inner.left() + m.iconSize + gap;
        y = inner.top() + (blockH - textsH) / 2;
    } else {
        MaterialIcon::paint(&p, QRectF(inner.left(), inner.top(), m.iconSize, m.iconSize), m_icon, m_accent);
        y = inner.top() + m.iconSize + int(std::lround(info.spacing / 3));
    }
    // QRect::right() is left + width − 1, so the +1 gives the full remaining width.
    const int textW = std::max(0, inner.right() + 1 - textX);

    p.setFont(tf);
    p.setPen(AppColors::grayText());
    p.drawText(QRect(textX, y, textW, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tfm.elidedText(m_title, Qt::ElideRight, textW));
    // The same title-to-value gap that sizeHint counts for each layout.
    y += tfm.height() + (m.iconBeside ? int(std::lround(info.spacing / 4)) : 2);

    p.setFont(vf);
    p.setPen(AppColors::ink());
    p.drawText(QRect(textX, y, textW, vfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               vfm.elidedText(valueText(), Qt::ElideRight, textW));
}

} // namespace mirevo
