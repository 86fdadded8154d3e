#pragma once
// The introduction pages' state: which page is shown, the page slide and the button wait,
// timed on the app's Clock so tests move them by advancing a fake clock.
#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <optional>

namespace mirevo {

class OnboardingScreenState : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPageCount = 6;
    static constexpr int kSlideMs = 400;     // page to page
    static constexpr int kStartWaitMs = 300; // "Get started" lets its press show first
    static constexpr int kIndicatorMs = 300; // the indicator's bars follow the page
    static constexpr int kFadeMs = 600;      // the content fades in when opened

    explicit OnboardingScreenState(QObject *parent = nullptr);

    int currentPage() const { return m_current; }
    bool busy() const { return m_busy; }
    bool isLast() const { return m_current == kPageCount - 1; }
    // The page view's position in pages (fractional while sliding).
    double position() const;
    bool animating() const;
    double fadeOpacity() const;
    // 0..1 of the indicator's change towards the current page.
    double indicatorProgress() const;
    int indicatorFrom() const { return m_indicatorFrom; }

    void getStarted();  // busy, wait, next page, not busy
    void _nextPage();    // next page; on the last page completes
    void _skipToEnd();   // slides to the last page; completes nothing
    void goTo(int page); // a swipe's target
    // The onboarding is recorded as done; throws when the store fails.
    QCoro::Task<void> complete();
    void setBusy(bool busy);

    // Moves the slide and the waits to the clock's time; emits changed() when anything moved.
    void tick();

signals:
    void changed();
    void completeRequested();

private:
    void slideTo(int page);
    void setCurrent(int page);
    static double ease(double t);

    std::int64_t now() const;

    int m_current = 0;
    bool m_busy = false;
    std::int64_t m_openedAt;
    // The slide under way.
    double m_from = 0;
    int m_to = 0;
    std::optional<std::int64_t> m_slideStart;
    std::optional<std::int64_t> m_startWaitEnds;
    int m_indicatorFrom = 0;
    std::int64_t m_indicatorStart = 0;
};

} // namespace mirevo
