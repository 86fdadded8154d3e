#pragma once
#include <QWidget>

namespace mirevo {

// The programme's mark: a logo image from the assets when one is bundled, else a
// drawn wordmark in the theme's colours.
class LogoMark : public QWidget
{
    Q_OBJECT
public:
    explicit LogoMark(int height, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_height;
};

} // namespace mirevo
