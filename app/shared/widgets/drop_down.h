#pragma once
// A drop-down that changes only when the person means it: a click or the keys while it has
// the focus. The wheel over it scrolls the page it lies on (a setting scrolled past must not
// change, nor a till that follows it re-lay out), and the wheel gives it no focus.
#include <QComboBox>

namespace mirevo {

class DropDown : public QComboBox
{
    Q_OBJECT
public:
    explicit DropDown(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace mirevo
