/*
 * Waits the given milliseconds with QCoro's timer, or through the pause function a test installed,
 * when one is set.
 */
#include "features/pos/state/till_pause.h"

#include <QCoroTimer>

#include <chrono>

namespace mirevo {

namespace {

std::function<QCoro::Task<void>(int)> &pauseHook()
{
    // One hook shared by the whole program, built on the first call.
    static std::function<QCoro::Task<void>(int)> hook;
    return hook;
}

} // namespace

QCoro::Task<void> tillPause(int ms)
{
    if (pauseHook()) {
        co_await pauseHook()(ms);
        co_return;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

void setTillPauseForTesting(std::function<QCoro::Task<void>(int ms)> pause)
{
    pauseHook() = std::move(pause);
}

} // namespace mirevo
