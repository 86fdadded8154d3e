#pragma once
// The app's on/off switch: a rounded track with a knob, green when on. Tab reaches it;
// Space flips it; Enter does nothing there.
#include <QAbstractButton>

namespace mirevo {

class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(bool on, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};

} // namespace mirevo
