#pragma once
// What a widget draws as text, with the font and the pen it draws it in: for widgets that
// paint their own labels, where no child label holds a font to read. The widget is rendered
// onto a device whose engine keeps every text item instead of drawing it.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <QWidget>

#include <memory>

namespace mirevo::test {

struct PaintedText
{
    QString text;
    QFont font;
    QColor color;
};

class TextRecorder : public QPaintDevice
{
public:
    explicit TextRecorder(QSize size)
        : m_size(size)
        , m_engine(std::make_unique<Engine>())
    {
    }

    // Everything the widget and its children draw as text, in the order they drew it.
    static QList<PaintedText> of(QWidget *widget)
    {
        TextRecorder device(widget->size());
        widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        return device.m_engine->texts;
    }

    QPaintEngine *paintEngine() const override { return m_engine.get(); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        QList<PaintedText> texts;

        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override
        {
            texts.append({item.text(), item.font(), state->pen().color()});
        }
        Type type() const override { return User; }
    };

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};

} // namespace mirevo::test
