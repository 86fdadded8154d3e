#pragma once
// The till's identity towards the backend and the staff enrolled for PIN quick login on it.
// Static operations; the one piece of observable state is the till's device record.
// Quick-login tokens and PINs pass through here: never log or show them.
#include "core/models/pos_device_info.h"
#include "core/models/remembered_staff.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

// Value notifier holding the till's device record (none until the backend has given one).
class PosDeviceNotifier : public QObject
{
    Q_OBJECT
public:
    const std::optional<PosDeviceInfo> &value() const { return m_value; }
    // Tells listeners on every new record; none replacing none is no change.
    void setValue(std::optional<PosDeviceInfo> value);

signals:
    void changed();

private:
    std::optional<PosDeviceInfo> m_value;
};

class QuickLoginService
{
public:
    static PosDeviceNotifier &device();

    // The installation's device id, created on first use. Storage failures pass on.
    static QCoro::Task<QString> deviceId();
    // deviceId bounded by two seconds; none on time-out or failure.
    static QCoro::Task<std::optional<QString>> deviceIdOrNull();
    // Six symbols shown before the backend has given the till a record, e.g. "K7Q-2MX".
    static QString codeFor(const QString &deviceId);

    // Registers the till and keeps the returned record ("register" is a C++ keyword).
    static QCoro::Task<void> registerDevice(std::optional<std::int64_t> shopId);
    // Asks the backend for the till's state; false only when the backend does not know it.
    static QCoro::Task<bool> sync();

    static QCoro::Task<QList<RememberedStaff>> remembered();
    static QCoro::Task<bool> isRemembered(std::int64_t staffId);
    // None on success, else the backend's message (possibly empty).
    static QCoro::Task<std::optional<QString>> enroll(QString name, std::optional<QString> pin, std::int64_t staffId);
    static QCoro::Task<void> forget(std::int64_t staffId, bool onServer = false);

private:
    static QCoro::Task<void> _save(QList<RememberedStaff> staff);
};

} // namespace mirevo
