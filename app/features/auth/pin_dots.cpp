#include "features/auth/pin_dots.h"

#include "core/theme/app_colors.h"

#include <QPainter>

#include <algorithm>

namespace mirevo {

PinDots::PinDots(int count, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
{
    setObjectName(QStringLiteral("pinDots"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PinDots::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    update();
}

int PinDots::filled() const
{
    return std::clamp(m_count, 0, kDots);
}

QSize PinDots::sizeHint() const
{
    // As high as a dot: the gaps its users leave above and below are the gaps seen. The
    // border is drawn inside the circle's square.
    return {kDots * (kDiameter + 2 * kGap), kDiameter};
}

void PinDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = AppColors::ink();
    const QColor empty = AppColors::grayText();
    const int step = kDiameter + 2 * kGap;
    const qreal left = (width() - kDots * step) / 2.0 + kGap;
    const qreal top = (height() - kDiameter) / 2.0;
    const int on = filled();
    for (int i = 0; i < kDots; ++i) {
        const QRectF r(left + i * step + 0.75, top + 0.75, kDiameter - 1.5, kDiameter - 1.5);
        const bool isOn = i < on;
        p.setPen(QPen(isOn ? ink : empty, 1.5));
        p.setBrush(isOn ? QBrush(ink) : Qt::NoBrush);
        p.drawEllipse(r);
    }
}

} // namespace mirevo
