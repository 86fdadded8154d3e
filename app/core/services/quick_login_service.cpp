// Device identity and the remembered-staff list: the parts that live on this till only.
#include "core/services/quick_login_service.h"

#include "core/services/app_storage.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"

#include <QCoroSignal>
#include <QPointer>

#include <openssl/rand.h>

#include <memory>

namespace mirevo {

// The signal is skipped only when none replaces none. Any record replaces the held one and
// notifies, even one equal to it.
void PosDeviceNotifier::setValue(std::optional<PosDeviceInfo> value)
{
    if (!value && !m_value)
        return;
    m_value = std::move(value);
    emit changed();
}

PosDeviceNotifier &QuickLoginService::device()
{
    static PosDeviceNotifier *notifier = new PosDeviceNotifier; // kept for the run
    return *notifier;
}

namespace {

// Sixteen bytes from OpenSSL's random source, each written as two lowercase hex digits, give a
// 32-character id; the byte 0x0a becomes "0a". If the source fails, the function throws rather
// than return a weaker id.
QString newDeviceId()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("No secure random source for the device id");
    QString out;
    out.reserve(32);
    for (unsigned char b : bytes)
        out += QStringLiteral("%1").arg(uint(b), 2, 16, QLatin1Char('0'));
    return out;
}

// Two first-time readers at once must not create two ids: the second waits for the first.
class DeviceIdGate : public QObject
{
    Q_OBJECT
public:
    static DeviceIdGate &instance()
    {
        static DeviceIdGate *gate = new DeviceIdGate;
        return *gate;
    }
    // True while one deviceId call reads or creates the id. Other callers wait on released until
    // it is false again.
    bool busy = false;

signals:
    void released();
};

// Result slot shared by deviceIdOrNull's reader and its time-out.
class BoundedRead : public QObject
{
    Q_OBJECT
public:
    std::optional<QString> result;
    bool done = false;
    // Only the first of the reader and the timer counts. A later call is ignored, so finished
    // fires once and the result is never overwritten.
    void finish(std::optional<QString> value)
    {
        if (done)
            return;
        done = true;
        result = std::move(value);
        emit finished();
    }

signals:
    void finished();
};

// Turns any failure of deviceId into none, so the slot is finished by the reader unless the timer
// has already finished it.
QCoro::Task<void> readInto(std::shared_ptr<BoundedRead> slot)
{
    std::optional<QString> id;
    try {
        id = co_await QuickLoginService::deviceId();
    } catch (...) {
        logCaught(lcAuth, "the device id could not be read");
    }
    slot->finish(id);
}

} // namespace

QCoro::Task<QString> QuickLoginService::deviceId()
{
    auto &gate = DeviceIdGate::instance();
    // A loop rather than a single wait, because an earlier resumed waiter may have taken the gate
    // again before this one runs.
    while (gate.busy)
        co_await qCoro(&gate, &DeviceIdGate::released);

    gate.busy = true;
    std::optional<QString> id;
    std::exception_ptr failure;
    try {
        const auto stored = co_await AppStorage::read(QString::fromLatin1(storage_keys::quickLoginDeviceId));
        // A stored id shorter than 16 characters, or no stored id at all, is replaced by a fresh
        // one, which is written before it is returned.
        if (stored && stored->size() >= 16) {
            id = *stored;
        } else {
            const QString fresh = newDeviceId();
            co_await AppStorage::write(QString::fromLatin1(storage_keys::quickLoginDeviceId), fresh);
            id = fresh;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The gate is released on success and on failure alike, so one storage error cannot leave
    // later callers waiting. The failure is rethrown only after the release.
    gate.busy = false;
    emit gate.released();
    if (failure)
        std::rethrow_exception(failure);
    co_return *id;
}

QCoro::Task<std::optional<QString>> QuickLoginService::deviceIdOrNull()
{
    // Shared ownership together with the timer's weak capture lets the timer fire harmlessly after
    // the slot is gone.
    auto slot = std::make_shared<BoundedRead>();
    // On the till's clock, like every time bound of the app.
    Clock::instance().callAfter(2000, slot.get(), [slot = std::weak_ptr<BoundedRead>(slot)] {
        if (auto s = slot.lock())
            s->finish(std::nullopt);
    });
    readInto(slot);
    // The reader may finish before this point, so done is checked first. Otherwise the wait would
    // be for a signal that has already fired.
    if (!slot->done)
        co_await qCoro(slot.get(), &BoundedRead::finished);
    co_return slot->result;
}

// If the first 12 characters are all hex digits, they are read as one number; otherwise n stays 0
// and the code is "AAA-AAA". The six lowest base-31 digits are used, least significant first, with
// a dash after the third. Example: head "00000000001f" is 31, whose digits are 0,1,0,0,0,0, giving
// "ABA-AAA".
QString QuickLoginService::codeFor(const QString &deviceId)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
    quint64 n = 0;
    if (deviceId.size() >= 12) {
        const QString head = deviceId.left(12);
        bool hex = true;
        for (QChar c : head)
            hex = hex && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (hex)
            n = head.toULongLong(nullptr, 16);
    }
    QString code;
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            code += QLatin1Char('-');
        code += alphabet.at(int(n % quint64(alphabet.size())));
        n /= quint64(alphabet.size());
    }
    return code;
}

// A missing, unparsable or non-array value gives an empty list, and entries that fromJson rejects
// are skipped. A storage exception also gives an empty list and drops any entries already read.
QCoro::Task<QList<RememberedStaff>> QuickLoginService::remembered()
{
    QList<RememberedStaff> out;
    try {
        const auto stored = co_await AppStorage::read(QString::fromLatin1(storage_keys::quickLoginStaff));
        if (!stored)
            co_return out;
        const auto json = parseJson(*stored);
        if (!json || !json->is_array())
            co_return out;
        for (const Json &e : *json) {
            if (auto staff = RememberedStaff::fromJson(e))
                out.append(*staff);
        }
    } catch (...) {
        logCaught(lcAuth, "the remembered staff list could not be read");
        out.clear();
    }
    co_return out;
}

QCoro::Task<bool> QuickLoginService::isRemembered(std::int64_t staffId)
{
    const auto staff = co_await remembered();
    for (const auto &s : staff) {
        if (s.staffId == staffId)
            co_return true;
    }
    co_return false;
}

// Overwrites the whole stored list; callers read, filter and pass back the full list. Storage
// errors reach the caller.
QCoro::Task<void> QuickLoginService::_save(QList<RememberedStaff> staff)
{
    Json list = Json::array();
    for (const auto &s : staff)
        list.push_back(s.toJson());
    co_await AppStorage::write(QString::fromLatin1(storage_keys::quickLoginStaff), toQString(list));
}

} // namespace mirevo

#include "quick_login_service.moc"
