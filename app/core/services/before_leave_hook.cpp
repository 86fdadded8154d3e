#include "core/services/before_leave_hook.h"
#include "core/utils/log.h"

#include <QtDebug>

namespace mirevo {

std::optional<BeforeLeaveCallback> &beforeLeaveHook()
{
    static std::optional<BeforeLeaveCallback> hook;
    return hook;
}

QCoro::Task<bool> runBeforeLeaveHook()
{
    auto hook = beforeLeaveHook(); // copy: the till may clear the slot while it runs
    if (!hook || !*hook)
        co_return true;
    try {
        co_await (*hook)();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcPos, "before-leave hook failed: %s", e.what());
    } catch (...) {
        qCWarning(lcPos, "before-leave hook failed");
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> tillRefusalToLeave()
{
    auto hook = beforeLeaveHook(); // copy, as above
    if (!hook || !*hook)
        co_return std::nullopt;
    try {
        co_await (*hook)();
    } catch (const ParkFailedError &e) {
        qCWarning(lcPos, "leaving the till refused: %s", e.what());
        co_return e.told();
    } catch (const std::exception &e) {
        qCWarning(lcPos, "leaving the till refused: %s", e.what());
        co_return QString::fromUtf8(e.what());
    } catch (...) {
        qCWarning(lcPos, "leaving the till refused");
        co_return QString();
    }
    co_return std::nullopt;
}

QCoro::Task<bool> mayLeaveTill()
{
    auto asked = tillRefusalToLeave();
    const std::optional<QString> refusal = co_await std::move(asked);
    co_return !refusal;
}

} // namespace mirevo
