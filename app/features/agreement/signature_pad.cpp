/*
 * Records pen or mouse strokes and turns them into a PNG data URL for the signing request.
 * SignaturePad turns presses, moves and releases (left mouse button or tablet) into _start and
 * _extend calls on SignaturePadController. The controller stores each stroke as a list of points
 * clamped to the last size it was given, then emits changed so the pad repaints. The same _paint
 * draws on screen inside a rounded white card and, scaled up, onto a transparent image for export.
 * A press alone records nothing; a stroke begins at the first move after the press.
 */
#include "features/agreement/signature_pad.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabletEvent>

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

// Pen width in pad units. On export it is scaled together with the coordinates.
constexpr qreal kInkWidth = 2.6;
// Doubles every coordinate and the pen width in the exported image.
constexpr qreal kExportScale = 2.0;

QColor inkColour() { return AppColors::signatureInk(); }

} // namespace

SignaturePadController::SignaturePadController(QObject *parent)
    : QObject(parent)
{
}

void SignaturePadController::clear()
{
    m_strokes.clear();
    emit changed();
}

bool SignaturePadController::isEmpty() const
{
    // Only strokes of at least two points count. For example, two single-point strokes are empty,
    // while one stroke of two points is not.
    return std::none_of(m_strokes.begin(), m_strokes.end(), [](const Stroke &s) { return s.size() >= 2; });
}

QPointF SignaturePadController::_clamp(QPointF p) const
{
    // A default QSizeF is -1 by -1. std::max keeps the upper bound at zero or more, so before the
    // pad has a size every point falls to 0,0 instead of giving std::clamp an inverted range.
    return QPointF(std::clamp(p.x(), 0.0, std::max(0.0, m_size.width())),
                   std::clamp(p.y(), 0.0, std::max(0.0, m_size.height())));
}

void SignaturePadController::_start(QPointF position)
{
    m_strokes.append(Stroke{_clamp(position)});
    emit changed();
}

void SignaturePadController::_extend(QPointF position)
{
    // Ignored until _start has begun a stroke.
    if (m_strokes.isEmpty())
        return;
    m_strokes.last().append(_clamp(position));
    emit changed();
}

void SignaturePadController::_paint(QPainter &painter) const
{
    QPen pen(inkColour(), kInkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Stroke &stroke : m_strokes) {
        // A single point has no segment to draw, which matches isEmpty.
        if (stroke.size() < 2)
            continue;
        QPainterPath path(stroke.first());
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(stroke[i]);
        painter.drawPath(path);
    }
}

std::optional<QString> SignaturePadController::pngDataUrl() const
{
    if (isEmpty() || m_size.width() <= 0 || m_size.height() <= 0)
        return std::nullopt;
    // Rounded up so no ink is cut off. For example, a width of 300.25 gives ceil(600.5) = 601
    // pixels.
    const int w = int(std::ceil(m_size.width() * kExportScale));
    const int h = int(std::ceil(m_size.height() * kExportScale));
    QByteArray bytes;
    {
        // Only the ink: the pad's white surface is not part of the signature.
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kExportScale, kExportScale);
        _paint(painter);
        // Ends the painter before saving, so all drawing is in the image when it is encoded.
        painter.end();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A failed encode empties the bytes, and the method then returns none instead of a data
        // URL with no image.
        if (!image.save(&buffer, "PNG"))
            bytes.clear();
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QCoro::Task<std::optional<QString>> SignaturePadController::toPngDataUrl() const
{
    // Completes with the synchronous result at once; the coroutine form lets _sign await it.
    co_return pngDataUrl();
}

SignaturePad::SignaturePad(SignaturePadController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("signaturePad"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(120);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Every stroke change repaints the pad.
    connect(controller, &SignaturePadController::changed, this, qOverload<>(&QWidget::update));
}

void SignaturePad::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each layout sends the new size, which becomes the clamp bounds and the export size.
    m_controller->setSize(QSizeF(size()));
}

void SignaturePad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset places the one-pixel border on pixel centres, so it is drawn sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(r, AppDimensions::borderRadiusSmAll(), AppDimensions::borderRadiusSmAll());
    painter.fillPath(clip, AppColors::white());
    painter.setPen(QPen(AppColors::signatureBorder(), 1));
    painter.drawPath(clip);
    // Clips the ink to the rounded card so strokes near the corners stay inside it.
    painter.setClipPath(clip);
    m_controller->_paint(painter);
}

void SignaturePad::pointerDown(QPointF position)
{
    m_pressAt = position;
}

void SignaturePad::pointerMove(QPointF position)
{
    if (m_pressAt) {
        // The drag starts where the press was, so the first segment is not lost.
        m_controller->setSize(QSizeF(size()));
        m_controller->_start(*m_pressAt);
        m_pressAt.reset();
        m_dragging = true;
    }
    if (m_dragging)
        m_controller->_extend(position);
}

void SignaturePad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pointerDown(event->position());
    event->accept();
}

void SignaturePad::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without the left button held are hovering and draw nothing.
    if (event->buttons() & Qt::LeftButton)
        pointerMove(event->position());
    event->accept();
}

void SignaturePad::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends the stroke; the next move then needs a new press.
    m_pressAt.reset();
    m_dragging = false;
    event->accept();
}

void SignaturePad::tabletEvent(QTabletEvent *event)
{
    switch (event->type()) {
    case QEvent::TabletPress: pointerDown(event->position()); break;
    case QEvent::TabletMove:
        // A pen moving without a button or any pressure is hovering above the tablet, and it adds
        // no ink.
        if (event->buttons() != Qt::NoButton || event->pressure() > 0)
            pointerMove(event->position());
        break;
    case QEvent::TabletRelease:
        m_pressAt.reset();
        m_dragging = false;
        break;
    default: break;
    }
    event->accept();
}

} // namespace mirevo
