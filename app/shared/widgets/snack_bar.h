#pragma once
// A short message floating over the bottom of the window: the theme's snack bar (rounded,
// white text) on the colour given, for a fixed time. A new one takes the place of the one
// shown.
#include "shared/widgets/timed_banner.h"

#include <QColor>

namespace mirevo {

class SnackBar : public TimedBanner
{
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;

    // Shows nothing when the context is gone or not on a shown screen.
    static SnackBar *show(QWidget *context, const QString &message, QColor background, int durationMs = kDefaultMs);
    static SnackBar *error(QWidget *context, const QString &message);

    SnackBar(OverlayHost *host, const QString &message, QColor background, int durationMs);
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void relayout() override;

private:
    QColor m_background;
};

} // namespace mirevo
