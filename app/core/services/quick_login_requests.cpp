// Device registration, device state and PIN enrolment: the parts that talk to the backend.
#include "core/services/quick_login_service.h"

#include "core/constants/app_version.h"
#include "core/services/api_service.h"
#include "core/services/unknown_outcome.h"

#include <QSet>

namespace mirevo {

namespace {

// Answers carry their payload under "data" when it is a map, else the body is the payload.
Json payloadOf(const ApiResponse &answer)
{
    if (!answer.data)
        return Json();
    const Json &data = jsonAt(*answer.data, "data");
    return data.is_object() ? data : *answer.data;
}

} // namespace

QCoro::Task<void> QuickLoginService::registerDevice(std::optional<std::int64_t> shopId)
{
    Json body = Json::object();
    body["device_id"] = toStd(co_await deviceId());
    body["platform"] = "Windows";
    const QString version = appVersion();
    if (!version.isEmpty())
        body["app_version"] = toStd(version);
    if (shopId)
        body["shop_id"] = *shopId;

    const ApiResponse answer = co_await ApiService::post(QStringLiteral("/auth/device"), body);
    // Refused, or gone out without a readable answer: the record held so far stays. The
    // registration names this device and replaces its own earlier one, so the next
    // sign-in or shop choice registers again safely.
    if (!answer.success)
        co_return;
    if (auto record = PosDeviceInfo::fromJson(payloadOf(answer)))
        device().setValue(std::move(record));
}

QCoro::Task<bool> QuickLoginService::sync()
{
    Json body = Json::object();
    body["device_id"] = toStd(co_await deviceId());
    // The answer speaks for the staff remembered when it was asked: someone enrolled while it
    // was on its way, whom the backend had not seen yet, is not dropped by it.
    const QList<RememberedStaff> asked = co_await remembered();
    const ApiResponse answer = co_await ApiService::post(QStringLiteral("/auth/device/state"), body);
    if (!answer.success)
        co_return true;
    const Json payload = payloadOf(answer);
    if (!payload.is_object() || jsonBool(jsonAt(payload, "available")) != true)
        co_return true;

    const bool known = jsonBool(jsonAt(payload, "known")) == true;
    const Json &ids = jsonAt(payload, "staff_ids");
    device().setValue(known ? PosDeviceInfo::fromJson(payload) : std::nullopt);
    if (!known || ids.is_array()) {
        // An unknown till keeps none of the staff it asked about.
        QSet<std::int64_t> keep;
        if (known) {
            for (const Json &id : ids) {
                if (auto i = jsonInt(id))
                    keep.insert(*i);
            }
        }
        const QList<RememberedStaff> current = co_await remembered();
        QList<RememberedStaff> kept;
        for (const auto &s : current) {
            if (keep.contains(s.staffId) || !asked.contains(s))
                kept.append(s);
        }
        co_await _save(kept);
    }
    co_return known;
}

QCoro::Task<std::optional<QString>> QuickLoginService::enroll(QString name, std::optional<QString> pin,
                                                               std::int64_t staffId)
{
    const ApiResponse answer = co_await ApiService::quickLoginEnroll(co_await deviceId(), std::move(pin));
    const auto token = answer.success && answer.data && answer.data->is_object()
        ? jsonString(jsonAt(*answer.data, "quick_token"))
        : std::nullopt;
    // The PIN may be set with a token that never reached the till: setting it again is
    // safe and gives the till the token that counts.
    if (!token && answer.outcomeUnknown())
        co_return unknownOutcomeText(answer, QStringLiteral("auth.pin_setup_outcome_unknown"));
    if (!token)
        co_return answer.message.value_or(QString());

    const QList<RememberedStaff> current = co_await remembered();
    QList<RememberedStaff> staff;
    for (const auto &s : current) {
        if (s.staffId != staffId)
            staff.append(s);
    }
    staff.append(RememberedStaff{staffId, name, *token});
    co_await _save(staff);
    co_return std::nullopt;
}

QCoro::Task<void> QuickLoginService::forget(std::int64_t staffId, bool onServer)
{
    if (onServer) {
        try {
            co_await ApiService::quickLoginForget(co_await deviceId());
        } catch (...) {
            // the local entry goes whatever the backend says
        }
    }
    const QList<RememberedStaff> current = co_await remembered();
    QList<RememberedStaff> staff;
    for (const auto &s : current) {
        if (s.staffId != staffId)
            staff.append(s);
    }
    co_await _save(staff);
}

} // namespace mirevo
