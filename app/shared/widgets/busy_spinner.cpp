/*
 * A busy indicator: a fixed-size square draws a faint full ring with a 100-degree arc over it, and
 * a timer turns the arc 24 degrees every 50 ms, only while the widget is shown.
 */
#include "shared/widgets/busy_spinner.h"

#include <QPainter>

#include <algorithm>

namespace mirevo {

BusySpinner::BusySpinner(int diameter, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 24) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Stroke width grows with size but never drops below 2: a 48 px spinner gets 4.
    const qreal pen = std::max(2.0, m_diameter / 12.0);
    // Inset by half the stroke, so the stroke stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor track = m_color;
    track.setAlphaF(0.2);
    p.setPen(QPen(track, pen));
    p.drawEllipse(r);
    p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree; the negated start makes the arc turn clockwise as
    // m_angle grows.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

} // namespace mirevo
