#pragma once
// A circular progress mark, shown wherever something is loading.
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace mirevo {

// A circular progress mark.
class BusySpinner : public QWidget
{
    Q_OBJECT
public:
    BusySpinner(int diameter, QColor color, QWidget *parent = nullptr);
    void setColor(QColor color) { m_color = color; update(); }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_color;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace mirevo
