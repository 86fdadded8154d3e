#pragma once
// Small pieces shared by the sign-in and staff switch screens.
#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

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

// Where the sign-in and switch screens go: set by the router wiring ("/login?code=1").
using Navigate = std::function<void(const QString &location)>;

// Parts of the sign-in and switch screens that other areas supply: the till's
// information bar, the staging strip and the onboarding pages. Set once by the app.
struct AuthScreenParts
{
    static inline std::function<QWidget *()> infoBar;
    static inline std::function<QWidget *()> stagingBanner;
    static inline std::function<void(QWidget *context)> showOnboarding;
};

} // namespace mirevo
