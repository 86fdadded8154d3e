#pragma once
// A change of theme is shown as a linear cross-fade over 200 ms: a picture of the window as
// it looked lies on top of it and fades out while the new look comes through.
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace mirevo {

class ThemeFade : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    // Runs `change` and fades over `window` when it is shown; otherwise only runs it.
    // Answers the fade, or nullptr when none runs.
    static ThemeFade *run(QWidget *window, const std::function<void()> &change);

    QVariantAnimation &animation() { return m_animation; }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemeFade(QWidget *window, QPixmap picture);

    QPixmap m_picture;
    qreal m_opacity = 1.0;
    QVariantAnimation m_animation;
};

} // namespace mirevo
