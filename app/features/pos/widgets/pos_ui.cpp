#include "features/pos/widgets/pos_ui.h"

#include "shared/widgets/tabular_figures.h"

#include "core/theme/app_colors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "moc_pos_ui.cpp"

namespace mirevo::posui {

ThemedLabel::ThemedLabel(const QString &text, std::function<TextStyle()> style, QWidget *parent)
    : QLabel(text, parent)
    , m_style(std::move(style))
{
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    restyle();
}

void ThemedLabel::setStyleFn(std::function<TextStyle()> style)
{
    m_style = std::move(style);
    restyle();
}

void ThemedLabel::restyle()
{
    if (m_style)
        m_style().applyTo(this);
}

void ThemedLabel::setFigures(bool on)
{
    m_figures = on;
    updateGeometry();
    update();
}

QSize ThemedLabel::sizeHint() const { return m_figures ? tabular::figureLabelSizeHint(this) : QLabel::sizeHint(); }

QSize ThemedLabel::minimumSizeHint() const { return m_figures ? sizeHint() : QLabel::minimumSizeHint(); }

void ThemedLabel::paintEvent(QPaintEvent *event)
{
    if (m_figures)
        tabular::paintFigureLabel(this);
    else
        QLabel::paintEvent(event);
}

void ThemedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        restyle();
}

Card::Card(QWidget *parent, qreal radius)
    : QWidget(parent)
    , m_radius(radius)
{
}

void Card::setColors(std::function<QColor()> fill, std::function<QColor()> border)
{
    m_fill = std::move(fill);
    m_border = std::move(border);
    update();
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = m_fill ? m_fill() : AppColors::surface();
    const QColor border = m_border ? m_border() : AppColors::cardBorder();
    p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    const qreal radius = std::min(m_radius, std::min(r.width(), r.height()) / 2);
    p.drawRoundedRect(r, radius, radius);
}

void PageBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::screenBg());
}

int textWidth(const TextStyle &style, const QString &text)
{
    return QFontMetrics(style.font()).horizontalAdvance(text);
}

} // namespace mirevo::posui
