/*
 * Keeps the introduction pages' state as timestamps on the app's Clock rather than running
 * animations: position, fade and indicator progress are worked out from now() at each call. The
 * actions only record a start time and a target, so something must call tick() repeatedly to end
 * the waits and slides, update the current page and emit changed(). While busy, every action is
 * ignored.
 */
#include "features/onboarding/onboarding_screen_state.h"

#include "core/services/app_storage.h"
#include "core/utils/clock.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

OnboardingScreenState::OnboardingScreenState(QObject *parent)
    : QObject(parent)
    , m_openedAt(Clock::instance().monotonicMs())
{
    // Dating the indicator one full duration back makes it start finished, so nothing animates for
    // page 0 at open.
    m_indicatorStart = m_openedAt - kIndicatorMs;
}

std::int64_t OnboardingScreenState::now() const { return Clock::instance().monotonicMs(); }

double OnboardingScreenState::ease(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Cubic ease-in-out: ease(0.25) is 0.0625 and ease(0.5) is 0.5; clamping holds the ends at 0
    // and 1.
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

double OnboardingScreenState::position() const
{
    if (!m_slideStart)
        return m_current;
    // Not clamped here, but ease clamps, so a slide past its 400 ms rests on m_to until tick
    // clears it.
    const double t = double(now() - *m_slideStart) / kSlideMs;
    return m_from + (m_to - m_from) * ease(t);
}

bool OnboardingScreenState::animating() const
{
    const std::int64_t n = now();
    return m_slideStart || m_startWaitEnds || n - m_openedAt < kFadeMs || n - m_indicatorStart < kIndicatorMs;
}

double OnboardingScreenState::fadeOpacity() const
{
    return ease(double(now() - m_openedAt) / kFadeMs);
}

double OnboardingScreenState::indicatorProgress() const
{
    return std::clamp(double(now() - m_indicatorStart) / kIndicatorMs, 0.0, 1.0);
}

void OnboardingScreenState::setCurrent(int page)
{
    // The indicator animates from the old page only on a real change.
    if (page == m_current)
        return;
    m_indicatorFrom = m_current;
    m_indicatorStart = now();
    m_current = page;
}

void OnboardingScreenState::slideTo(int page)
{
    page = std::clamp(page, 0, kPageCount - 1);
    // Starting from the live position lets a new slide take over a running one without a jump.
    m_from = position();
    m_to = page;
    m_slideStart = now();
    emit changed();
}

void OnboardingScreenState::getStarted()
{
    if (m_busy)
        return;
    m_busy = true;
    // Busy blocks taps during the wait; tick clears it and slides one page on.
    m_startWaitEnds = now() + kStartWaitMs;
    emit changed();
}

void OnboardingScreenState::_nextPage()
{
    if (m_busy)
        return;
    if (isLast()) {
        emit completeRequested();
        return;
    }
    // Counting from a running slide's target makes a quick second tap go one page further.
    slideTo((m_slideStart ? m_to : m_current) + 1);
}

void OnboardingScreenState::_skipToEnd()
{
    if (m_busy)
        return;
    slideTo(kPageCount - 1);
}

void OnboardingScreenState::goTo(int page)
{
    if (m_busy)
        return;
    slideTo(page);
}

void OnboardingScreenState::setBusy(bool busy)
{
    m_busy = busy;
    emit changed();
}

QCoro::Task<void> OnboardingScreenState::complete()
{
    co_await AppStorage::write(QString::fromLatin1(storage_keys::onboardingCompleted), QStringLiteral("true"));
}

void OnboardingScreenState::tick()
{
    const std::int64_t n = now();
    if (m_startWaitEnds && n >= *m_startWaitEnds) {
        m_startWaitEnds.reset();
        m_busy = false;
        slideTo(m_current + 1);
    }
    if (m_slideStart) {
        // Like a page view, the page counts as changed once the slide is past halfway.
        const double pos = position();
        // Rounding sets the page once the slide is past halfway: 1 to 2 at position 1.6 gives 2.
        setCurrent(int(std::lround(pos)));
        if (n - *m_slideStart >= kSlideMs) {
            m_slideStart.reset();
            setCurrent(m_to);
        }
    }
    emit changed();
}

} // namespace mirevo
