#pragma once
// Process-wide slot for the open till's "park the sale before we leave" callback. It throws
// when the sale could not be put aside (ParkFailedError when the device did not take it, or a
// payment being sent); the sale then stays open. Lock runs it first and locks whatever it
// says, with the sale kept behind it; update installation and every other way out of the
// till wait for it and stay on refusal.
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace mirevo {

using BeforeLeaveCallback = std::function<QCoro::Task<void>()>;

// The open sale could not be parked: it is still open in the till, which has said so. The
// error carries what the till told staff, for a page shown over the till to say it too.
class ParkFailedError : public std::runtime_error
{
public:
    explicit ParkFailedError(const QString &told) : std::runtime_error(told.toStdString()), m_told(told) {}
    const QString &told() const { return m_told; }

private:
    QString m_told;
};

std::optional<BeforeLeaveCallback> &beforeLeaveHook();

// Runs the hook when one is set. True when nothing is left unsaved (no hook, or the hook
// finished); false when the hook failed, so the open sale was not put aside.
QCoro::Task<bool> runBeforeLeaveHook();

// Runs the hook when one is set: true when the way out may be taken (no till, nothing open,
// or the sale was parked), false when the hook failed and the sale stays open.
QCoro::Task<bool> mayLeaveTill();

// As mayLeaveTill, for a page that stands over the till: none when the way out may be
// taken, else what the till told staff about the sale it kept (the till's banner is not
// seen from there).
QCoro::Task<std::optional<QString>> tillRefusalToLeave();

} // namespace mirevo
