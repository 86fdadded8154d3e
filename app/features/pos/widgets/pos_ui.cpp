/*
 * Gives the till's widgets a label that re-applies its style function when the application palette
 * changes, a card that reads its fill, border and radius at paint time, and a page background.
 * paintOverGround attaches a filter object, owned by the widget, that paints on each Paint event
 * before the widget's own paint. That filter first draws what the ground widget renders beneath
 * that spot, or the surface colour when there is no ground.
 */
#include "features/pos/widgets/pos_ui.h"

#include "shared/widgets/tabular_figures.h"

#include "core/theme/app_colors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <utility>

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
    // Without a style function the label keeps whatever font and colours it already has.
    if (m_style)
        m_style().applyTo(this);
}

void ThemedLabel::setFigures(bool on)
{
    m_figures = on;
    updateGeometry();
    update();
}

// Figures mode takes its size and its painting from the tabular helpers, so both stay in step.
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
    // An application-wide palette change is a theme change: the style function is asked again for
    // fresh colours.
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
    // The half-pixel inset puts the 1-px pen on pixel centres, so the border stays sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = m_fill ? m_fill() : AppColors::surface();
    const QColor border = m_border ? m_border() : AppColors::cardBorder();
    // An invalid border colour draws no outline at all.
    p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    // The radius is capped at half the shorter side: a 100×20 card with radius 16 draws with 9.5,
    // half of 19.
    const qreal radius = std::min(m_radius, std::min(r.width(), r.height()) / 2);
    p.drawRoundedRect(r, radius, radius);
}

void PageBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::screenBg());
}

namespace {

class GroundUnderlay : public QObject
{
public:
    // Parented to the widget, so the filter is deleted along with it.
    GroundUnderlay(QWidget *widget, std::function<QWidget *()> ground)
        : QObject(widget)
        , m_ground(std::move(ground))
    {
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Paint: {
            const QRect area = static_cast<QPaintEvent *>(event)->rect();
            QPainter p(widget);
            QWidget *ground = m_ground ? m_ground() : nullptr;
            // A ground that is gone or no longer encloses the widget cannot be rendered in its
            // coordinates.
            if (!ground || !ground->isAncestorOf(widget)) {
                p.fillRect(area, AppColors::surface());
                break;
            }
            // What the ground itself paints there (not the widgets on it).
            const QPoint at = widget->mapTo(ground, QPoint(0, 0));
            // Example: widget at (20,30) in the ground, damaged area (0,0,50,10): the ground's
            // region (20,30,50,10) is drawn onto the widget's (0,0).
            p.translate(-at);
            ground->render(&p, area.topLeft() + at, QRegion(area.translated(at)), QWidget::RenderFlags());
            break;
        }
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::Show:
            // A style sheet's polish takes the attribute off again.
            widget->setAttribute(Qt::WA_OpaquePaintEvent);
            break;
        default:
            break;
        }
        // Returning false lets the widget's own paintEvent draw on top of the ground just painted.
        return false;
    }

private:
    std::function<QWidget *()> m_ground;
};

} // namespace

void paintOverGround(QWidget *widget, std::function<QWidget *()> ground)
{
    new GroundUnderlay(widget, std::move(ground));
}

int textWidth(const TextStyle &style, const QString &text)
{
    return QFontMetrics(style.font()).horizontalAdvance(text);
}

} // namespace mirevo::posui
