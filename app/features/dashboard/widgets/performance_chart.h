#pragma once
// A small bar chart of the shop's recent performance: up to seven bars drawn with the
// painter, each labelled with its number and the first letters of its label.
#include "core/models/shop_statistics.h"

#include <QList>
#include <QMargins>
#include <QWidget>

namespace mirevo {

class PerformanceChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxBars = 7;
    static constexpr int kAreaHeight = 200;
    static constexpr double kMaxBarHeight = 150;
    static constexpr double kMinBarHeight = 20;
    static constexpr int kBarWidth = 24;

    struct Bar
    {
        qint64 value = 0;     // what the bar stands for
        double height = 0;    // in pixels, 20 to 150
        bool faint = false;   // below 1: a pale stub
        bool showsNumber = false;
        QString label;        // at most three characters
    };
    struct Model
    {
        double scale = 1;     // the largest value of all points, at least 1
        QList<Bar> bars;      // the first seven points
    };

    PerformanceChart(const QList<PerformanceDataPoint> &points, const QString &title, QMargins margin = {},
                     QWidget *parent = nullptr);

    // A point's value, or its customers and points together when it has none.
    static qint64 resolvedValue(const PerformanceDataPoint &point);
    static Model model(const QList<PerformanceDataPoint> &points);

    const Model &chartModel() const { return m_model; }
    bool isEmpty() const { return m_points.isEmpty(); }
    QString title() const { return m_title; }
    // Where each bar was drawn at the current size (for checks and screenshots).
    QList<QRectF> barRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF areaRect() const;
    int titleHeight() const;

    QList<PerformanceDataPoint> m_points;
    QString m_title;
    QMargins m_margin;
    Model m_model;
};

} // namespace mirevo
