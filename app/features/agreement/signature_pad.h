#pragma once
// The surface an employee signs the partner agreement on, and the controller that keeps
// the strokes and turns them into the image the signing request carries.
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QPainter;

namespace mirevo {

class SignaturePadController : public QObject
{
    Q_OBJECT
public:
    using Stroke = QList<QPointF>;

    explicit SignaturePadController(QObject *parent = nullptr);

    const QList<Stroke> &strokes() const { return m_strokes; }
    QSizeF size() const { return m_size; }
    // Set by the pad at every layout; points already drawn keep their coordinates.
    void setSize(QSizeF size) { m_size = size; }

    void clear();
    // A stroke of a single point (a press without a drag) is not ink.
    bool isEmpty() const;
    // "data:image/png;base64,..." of the strokes on a transparent image twice the pad's
    // size; none when nothing is drawn or the pad has no size.
    QCoro::Task<std::optional<QString>> toPngDataUrl() const;
    std::optional<QString> pngDataUrl() const;

    void _start(QPointF position);
    void _extend(QPointF position);
    QPointF _clamp(QPointF position) const;
    void _paint(QPainter &painter) const;

signals:
    void changed();

private:
    QList<Stroke> m_strokes;
    QSizeF m_size;
};

class SignaturePad : public QWidget
{
    Q_OBJECT
public:
    explicit SignaturePad(SignaturePadController *controller, QWidget *parent = nullptr);
    SignaturePadController *controller() const { return m_controller; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    void pointerDown(QPointF position);
    void pointerMove(QPointF position);

    SignaturePadController *m_controller;
    std::optional<QPointF> m_pressAt; // a drag begins at the first movement after a press
    bool m_dragging = false;
};

} // namespace mirevo
