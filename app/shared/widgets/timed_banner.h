#pragma once
// A message on the window's banner layer that leaves by itself after its display time:
// the text in a colour that reads on the banner's fill, the timer and the leaving shared by the snack bar and the top banner,
// which place and paint it each in their own way. Clicks pass through it.
#include <QTimer>
#include <QWidget>

class QLabel;

namespace mirevo {

struct TextStyle;
class OverlayHost;

class TimedBanner : public QWidget
{
    Q_OBJECT
public:
    QString message() const;
    const QTimer &lifeTimer() const { return m_life; }
    QLabel *label() const { return m_label; }

public slots:
    void expire();

protected:
    // `name`: the banner's object name ("<name>Text" for its text); `margins` hold the text;
    // `fill`: what the subclass paints under the text.
    TimedBanner(OverlayHost *host, const QString &name, const QString &message, const TextStyle &style,
                QMargins margins, int durationMs, const QColor &fill);
    // Places the banner on its host; run again whenever the host is resized.
    virtual void relayout() = 0;
    // The height the banner needs at width `w`.
    int heightAt(int w) const;
    // Once the subclass is built: places the banner and follows the host's size.
    void startFollowingHost();

    OverlayHost *m_host;
    QLabel *m_label;

private:
    QTimer m_life;
};

} // namespace mirevo
