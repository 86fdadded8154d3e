#pragma once
// A short message floating over the bottom of the window: the theme's snack bar (rounded,
// white text) on the colour given, for a fixed time. A new one takes the place of the one
// shown.
#include <QColor>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace mirevo {

class OverlayHost;

class SnackBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;

    // Shows nothing when the context is gone or not on a shown screen.
    static SnackBar *show(QWidget *context, const QString &message, QColor background, int durationMs = kDefaultMs);
    static SnackBar *error(QWidget *context, const QString &message);

    SnackBar(OverlayHost *host, const QString &message, QColor background, int durationMs);
    QString message() const;
    QColor background() const { return m_background; }
    const QTimer &lifeTimer() const { return m_life; }

public slots:
    void expire();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();
    OverlayHost *m_host;
    QColor m_background;
    QLabel *m_label;
    QTimer m_life;
};

} // namespace mirevo
