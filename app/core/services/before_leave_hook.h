#pragma once
// Process-wide slot for the open till's "park the sale before we leave" callback. It throws
// when the sale could not be put aside (ParkFailedError when the device did not take it, or a
// payment being sent); the sale then stays open. Lock runs it first and locks whatever it
// says, with the sale kept behind it; update installation and every other way out of the
// till wait for it and stay on refusal.
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace mirevo {

using BeforeLeaveCallback = std::function<QCoro::Task<void>()>;

// The open sale could not be put aside: it is still open in the till, which has said so.
// The message is the till's own word for staff.
class ParkFailedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::optional<BeforeLeaveCallback> &beforeLeaveHook();

// A till sets its hook, and clears it only while the hook set is its own: an old till that
// goes after the next one was built leaves the new till's hook in place.
void setBeforeLeaveHook(const void *owner, BeforeLeaveCallback hook);
void clearBeforeLeaveHook(const void *owner);

// Runs the hook when one is set. True when nothing is left unsaved (no hook, or the hook
// finished); false when the hook failed, so the open sale was not put aside.
QCoro::Task<bool> runBeforeLeaveHook();

// Runs the hook when one is set: true when the way out may be taken (no till, nothing open,
// or the sale was parked), false when the hook failed and the sale stays open.
QCoro::Task<bool> mayLeaveTill();

// While it lives, the till's answer to leaving is this one instead of the hook's: a lock
// that has just asked the till holds it over its sign-out, so the way out that the sign-out
// opens does not ask the till again (the till would say its refusal twice). One at a time.
class LeaveAnswered
{
public:
    explicit LeaveAnswered(bool mayLeave);
    ~LeaveAnswered();
    LeaveAnswered(const LeaveAnswered &) = delete;
    LeaveAnswered &operator=(const LeaveAnswered &) = delete;
};

// As mayLeaveTill, for a page that stands over the till: none when the way out may be
// taken, else what the till told staff about the sale it kept (the till's banner is not
// seen from there).
QCoro::Task<std::optional<QString>> tillRefusalToLeave();

// Why the last way out was refused, in the till's words ("" when it gave none).
QString lastLeaveRefusal();

// Told when the till's answer to leaving may have changed (a payment's answer came): a way
// out refused before may be asked again.
class LeaveAnswerNotifier : public QObject
{
    Q_OBJECT
signals:
    void changed();
};
LeaveAnswerNotifier &leaveAnswers();

} // namespace mirevo
