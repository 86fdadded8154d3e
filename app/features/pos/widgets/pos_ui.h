#pragma once
// Small view pieces the till's widgets share: a plain-text label that takes its style
// again when the theme changes, and a rounded card painted from the palette.
#include "core/theme/app_text_styles.h"

#include <QLabel>

#include <functional>

namespace mirevo::posui {

class ThemedLabel : public QLabel
{
    Q_OBJECT
public:
    ThemedLabel(const QString &text, std::function<TextStyle()> style, QWidget *parent = nullptr);
    void setStyleFn(std::function<TextStyle()> style);
    void restyle();
    // An amount or count: one line, its digits laid out at one width so figures line up.
    void setFigures(bool on);
    bool figures() const { return m_figures; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<TextStyle()> m_style;
    bool m_figures = false;
};

// A card: surface fill, 1-px border; radius and colours read at paint time.
class Card : public QWidget
{
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr, qreal radius = 16);
    void setRadius(qreal radius) { m_radius = radius; update(); }
    // Invalid colours fall back to surface and cardBorder.
    void setColors(std::function<QColor()> fill, std::function<QColor()> border = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    std::function<QColor()> m_fill;
    std::function<QColor()> m_border;
};

// Page background of the till.
class PageBackground : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Pixel width of a text in a style.
int textWidth(const TextStyle &style, const QString &text);

// Makes `widget` opaque: each of its paints first draws what `ground()` (a widget around it
// that paints the ground it lies on, such as its card) paints there. A change of the widget
// (an amount on a key) then repaints the widget alone, not every widget beneath it from the
// window down. Without a ground around it the widget lies on the surface colour.
void paintOverGround(QWidget *widget, std::function<QWidget *()> ground);

} // namespace mirevo::posui
