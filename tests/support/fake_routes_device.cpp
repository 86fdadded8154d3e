// Contract routes of the till's device identity: registration and the device-state check.
// State section "devices": {"next_code": n, "known": {device id: {"code", "partner_id", "shop_id", "name"}}}.
// A till is registered by a signed-in staff member and belongs to that member's partner; the
// staff ids it reports are those enrolled for quick login on it (state "quick_login").
#include "fake_auth.h"

#include <cstdio>

namespace mirevo::test {
namespace {

// A non-object section is replaced by an empty one, next_code starts at 1 when absent, and a
// non-object "known" map is emptied. Existing values are kept.
Json &devices(FakeBackend &backend)
{
    Json &section = backend.state()["devices"];
    if (!section.is_object())
        section = Json::object();
    if (!section.contains("next_code"))
        section["next_code"] = 1;
    if (!section.contains("known") || !section["known"].is_object())
        section["known"] = Json::object();
    return section;
}

// A missing or non-string device_id gives an empty string, which both routes reject.
std::string deviceIdOf(const RecordedRequest &request)
{
    const Json body = request.json();
    const Json &id = jsonAt(body, "device_id");
    return id.is_string() ? id.get<std::string>() : std::string();
}

// Only these four fields leave the backend; any one missing from the record is sent as null.
Json publicRecord(const Json &record)
{
    Json out = Json::object();
    for (const char *k : {"code", "partner_id", "shop_id", "name"})
        out[k] = record.contains(k) ? record[k] : Json(nullptr);
    return out;
}

} // namespace
} // namespace mirevo::test

MIREVO_FAKE_ROUTES(device)
{
    using namespace mirevo;
    using namespace mirevo::test;
    FakeBackend *b = &backend;

    backend.on("POST", QStringLiteral("/*/partner-staff/auth/device"), [b](const RecordedRequest &request) {
        // The caller must be signed in; a refusal is returned unchanged before anything is read or
        // stored.
        if (auto refused = fakeauth::refusal(*b, request))
            return *refused;
        const Json *staff = fakeauth::staffFor(*b, request);
        const std::string id = deviceIdOf(request);
        // An id shorter than 16 characters is refused in the same way as a missing one.
        if (id.size() < 16)
            return FakeReply::json(422, Json{{"message", "The device id field is required."}});
        Json &section = devices(*b);
        Json &known = section["known"];
        // A new device takes the next code and moves the counter on. The code keeps only the last
        // three digits, so n = 7 gives DEV-007 and n = 1234 gives DEV-234. The partner comes from
        // the registering staff member and a later registration never changes it.
        if (!known.contains(id)) {
            const int n = section["next_code"].get<int>();
            section["next_code"] = n + 1;
            char code[16];
            std::snprintf(code, sizeof code, "DEV-%03d", n % 1000);
            known[id] = Json{{"code", code}, {"partner_id", jsonAt(*staff, "partner_id")},
                             {"shop_id", nullptr}, {"name", nullptr}};
        }
        const Json body = request.json();
        // Only an integer shop_id reassigns the shop. Registering again without one keeps the shop
        // already stored.
        if (jsonAt(body, "shop_id").is_number_integer())
            known[id]["shop_id"] = body["shop_id"];
        return FakeReply::json(Json{{"data", publicRecord(known[id])}});
    });

    // Unlike registration, this route runs no sign-in check.
    backend.on("POST", QStringLiteral("/*/partner-staff/auth/device/state"), [b](const RecordedRequest &request) {
        const std::string id = deviceIdOf(request);
        if (id.empty())
            return FakeReply::json(422, Json{{"message", "The device id field is required."}});
        const Json &known = devices(*b)["known"];
        if (!known.contains(id))
            return FakeReply::json(Json{{"data", Json{{"available", true}, {"known", false}}}});
        Json data = Json{{"available", true}, {"known", true}};
        data.update(publicRecord(known[id]));
        Json staffIds = Json::array();
        // Defaults are seeded before "quick_login" is read. Enrolments are keyed by user id as
        // text. A key that is not a number, or that names no staff member, is skipped, and each
        // member is reported by staff_id, not by user id.
        fakeauth::seedDefaults(*b);
        const Json &enrolled = jsonAt(b->state()["quick_login"], id.c_str());
        if (enrolled.is_object()) {
            for (const auto &[userId, entry] : enrolled.items()) {
                bool ok = false;
                const qint64 uid = QString::fromStdString(userId).toLongLong(&ok);
                if (const Json *member = ok ? fakeauth::staffById(*b, uid) : nullptr)
                    staffIds.push_back(jsonAt(*member, "staff_id"));
            }
        }
        data["staff_ids"] = staffIds;
        return FakeReply::json(Json{{"data", data}});
    });
}
