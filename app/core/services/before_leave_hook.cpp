/*
 * Keeps the till's before-leave hook, its owner, the last refusal text and an optional fixed
 * answer in function-local statics that every caller in the process shares. mayLeaveTill is the
 * one path that asks the till: a live LeaveAnswered answers first, otherwise a copy of the hook
 * runs through refusalOf and the outcome is stored as the refusal text. runBeforeLeaveHook and
 * tillRefusalToLeave both go through it.
 */
#include "core/services/before_leave_hook.h"
#include "core/utils/log.h"

#include <QtDebug>

namespace mirevo {

namespace {

const void *&hookOwner()
{
    static const void *owner = nullptr;
    return owner;
}

QString &refusal()
{
    static QString text;
    return text;
}

std::optional<bool> &answered()
{
    static std::optional<bool> mayLeave;
    return mayLeave;
}

// Runs the hook; none when it finished, else why it failed.
QCoro::Task<std::optional<QString>> refusalOf(BeforeLeaveCallback hook)
{
    try {
        co_await hook();
        co_return std::nullopt;
    } catch (const ParkFailedError &e) {
        qCWarning(lcPos, "before-leave hook failed: the sale stays on the till");
        co_return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        qCWarning(lcPos, "before-leave hook failed: %s", e.what());
    } catch (...) {
        qCWarning(lcPos, "before-leave hook failed");
    }
    // Failures other than ParkFailedError still refuse, with an empty text. The refusal is told by
    // the optional holding a value, not by what the text says.
    co_return QString();
}

} // namespace

std::optional<BeforeLeaveCallback> &beforeLeaveHook()
{
    static std::optional<BeforeLeaveCallback> hook;
    return hook;
}

void setBeforeLeaveHook(const void *owner, BeforeLeaveCallback hook)
{
    // Replaces any hook without checking the previous owner. The newest till wins, and the old
    // till's later clear is ignored because the owner no longer matches.
    beforeLeaveHook() = std::move(hook);
    hookOwner() = owner;
}

void clearBeforeLeaveHook(const void *owner)
{
    if (hookOwner() != owner)
        return;
    beforeLeaveHook().reset();
    hookOwner() = nullptr;
}

QCoro::Task<bool> runBeforeLeaveHook()
{
    co_return co_await mayLeaveTill();
}

LeaveAnswered::LeaveAnswered(bool mayLeave)
{
    answered() = mayLeave;
}

LeaveAnswered::~LeaveAnswered()
{
    answered().reset();
}

QCoro::Task<bool> mayLeaveTill()
{
    if (const std::optional<bool> given = answered())
        co_return *given;          // lastLeaveRefusal() still holds what the till said then
    auto hook = beforeLeaveHook(); // copy: the till may clear the slot while it runs
    if (!hook || !*hook)
        co_return true;
    auto running = refusalOf(*hook);
    const std::optional<QString> why = co_await std::move(running);
    // A hook that finishes clears the stored text, so lastLeaveRefusal is empty after a permitted
    // leave.
    refusal() = why.value_or(QString());
    co_return !why;
}

QCoro::Task<std::optional<QString>> tillRefusalToLeave()
{
    auto asked = mayLeaveTill();
    if (co_await std::move(asked))
        co_return std::nullopt;
    co_return refusal();
}

QString lastLeaveRefusal()
{
    return refusal();
}

LeaveAnswerNotifier &leaveAnswers()
{
    static LeaveAnswerNotifier *n = new LeaveAnswerNotifier; // kept for the run
    return *n;
}

} // namespace mirevo
