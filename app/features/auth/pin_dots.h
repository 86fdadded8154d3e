#pragma once
// Four dots that show how many PIN digits have been entered, never the digits.
#include <QWidget>

namespace mirevo {

class PinDots : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDots = 4;
    static constexpr int kDiameter = 16;
    static constexpr int kGap = 8; // on either side of each dot

    explicit PinDots(int count = 0, QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    // How many dots are drawn filled (the count clamped to 0..4).
    int filled() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};

} // namespace mirevo
