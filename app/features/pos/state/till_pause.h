#pragma once
// The till's short pauses (a route to close, a panel to open, a coupon to show). Tests
// make them pass at once, so nothing waits for real time.
#include <QCoroTask>

#include <functional>

namespace mirevo {

// Completes after ms milliseconds on the event loop.
QCoro::Task<void> tillPause(int ms);

// Replaces how pauses wait (tests); an empty function restores the timer.
void setTillPauseForTesting(std::function<QCoro::Task<void>(int ms)> pause);

} // namespace mirevo
