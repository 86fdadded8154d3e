#pragma once
// Keys shared by the on-screen keypads. They never take focus: the keypad's
// HardwareKeys keeps it so the physical keyboard keeps working.
#include <QAbstractButton>
#include <QColor>
#include <QTimer>

namespace mirevo {

class KeypadKey : public QAbstractButton
{
    Q_OBJECT
public:
    // An icon name draws a Material icon instead of the text.
    KeypadKey(const QString &text, const QString &icon, int textPx, QWidget *parent = nullptr);
    void setTextPx(int px) { m_px = px; update(); }
    void setRadius(int radius) { m_radius = radius; update(); }
    QString icon() const { return m_icon; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_px;
    int m_radius = 8;
};

// The green main key of a keypad; shows a white spinner while busy.
class KeypadActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KeypadActionButton(const QString &label, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setMetrics(int labelPx, int spinnerPx, int padV);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_busy = false;
    int m_labelPx = 16;
    int m_spinnerPx = 20;
    int m_padV = 16;
    int m_spin = 0;
    QTimer m_spinTimer;
};

// A round icon-only button (close, back); never takes focus.
class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    IconButton(const QString &icon, int px, QColor color = QColor(), QWidget *parent = nullptr);
    void setIconColor(QColor color) { m_color = color; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_px;
    QColor m_color; // invalid: the theme's ink
};

} // namespace mirevo
