#pragma once
// A game's animation: a value from 0 to 1 over a duration of the app's Clock, so a test's
// fake clock moves it as the real one does. It only tells the view to repaint; a game that
// waits for the end waits on the Clock itself (clockDelay), never on this object, so a
// closed game leaves no wait behind on a deleted element.
#include <QObject>
#include <QTimer>

#include <cstdint>

namespace mirevo {

class AnimationClock : public QObject
{
    Q_OBJECT
public:
    explicit AnimationClock(std::int64_t durationMs, QObject *parent = nullptr);

    // Back to 0, standing.
    void reset();
    // Runs on from where it stands to 1 (nothing changes while it runs or once at 1).
    void forward();
    double value() const;
    std::int64_t remainingMs() const;
    bool isAnimating() const { return m_running && value() < 1.0; }
    std::int64_t durationMs() const { return m_duration; }

signals:
    // On every frame while running, and on reset: the view repaints.
    void ticked();

private:
    void frame();
    // Where the clock stands, in milliseconds of its duration.
    std::int64_t position() const;

    std::int64_t m_duration;
    std::int64_t m_fromMs = 0;
    std::int64_t m_startedAt = 0;
    bool m_running = false;
    QTimer m_frames;
};

} // namespace mirevo
