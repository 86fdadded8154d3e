// Contract routes of the till's device identity: registration and the device-state check.
// State section "devices": {"default_partner_id": n, "next_code": n,
//                            "known": {device id: {"code", "partner_id", "shop_id", "name", "staff_ids"}}}
#include "fake_backend.h"

#include <cstdio>

namespace mirevo::test {
namespace {

Json &devices(FakeBackend &backend)
{
    Json &section = backend.state()["devices"];
    if (!section.is_object())
        section = Json::object();
    if (!section.contains("default_partner_id"))
        section["default_partner_id"] = 1;
    if (!section.contains("next_code"))
        section["next_code"] = 1;
    if (!section.contains("known") || !section["known"].is_object())
        section["known"] = Json::object();
    return section;
}

std::string deviceIdOf(const RecordedRequest &request)
{
    const Json body = request.json();
    const Json &id = jsonAt(body, "device_id");
    return id.is_string() ? id.get<std::string>() : std::string();
}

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
        if (!request.header("Authorization").startsWith("Bearer "))
            return FakeReply::json(401, Json{{"message", "Unauthenticated."}});
        const std::string id = deviceIdOf(request);
        if (id.size() < 16)
            return FakeReply::json(422, Json{{"message", "The device id field is required."}});
        Json &section = devices(*b);
        Json &known = section["known"];
        if (!known.contains(id)) {
            const int n = section["next_code"].get<int>();
            section["next_code"] = n + 1;
            char code[16];
            std::snprintf(code, sizeof code, "DEV-%03d", n % 1000);
            known[id] = Json{{"code", code}, {"partner_id", section["default_partner_id"]}, {"shop_id", nullptr},
                             {"name", nullptr}, {"staff_ids", Json::array()}};
        }
        const Json body = request.json();
        if (jsonAt(body, "shop_id").is_number_integer())
            known[id]["shop_id"] = body["shop_id"];
        return FakeReply::json(Json{{"data", publicRecord(known[id])}});
    });

    backend.on("POST", QStringLiteral("/*/partner-staff/auth/device/state"), [b](const RecordedRequest &request) {
        const std::string id = deviceIdOf(request);
        if (id.empty())
            return FakeReply::json(422, Json{{"message", "The device id field is required."}});
        const Json &known = devices(*b)["known"];
        if (!known.contains(id))
            return FakeReply::json(Json{{"data", Json{{"available", true}, {"known", false}}}});
        Json data = Json{{"available", true}, {"known", true}};
        data.update(publicRecord(known[id]));
        data["staff_ids"] = known[id].value("staff_ids", Json::array());
        return FakeReply::json(Json{{"data", data}});
    });
}
