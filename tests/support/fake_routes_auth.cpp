// Contract routes of sign-in, logout, the shop list, PIN quick login and the health probe,
// for both language segments.
#include "fake_auth.h"

#include <QRandomGenerator>

namespace mirevo::test::fakeauth {

namespace {

Json defaultPartner()
{
    return Json{{"id", 1}, {"name", "Kavinė Pušis"}, {"logo", nullptr}, {"primary_color", "#1E6F5C"}, {"secondary_color", "#F2C14E"}};
}

Json defaultShops()
{
    Json shops = Json::array();
    shops.push_back(Json{{"id", 1}, {"partner_id", 1}, {"name", "Pušis Centras"}, {"address", "Gedimino pr. 1"}, {"city", "Vilnius"},
                         {"description", nullptr}, {"logo_url", nullptr}, {"is_active", true}, {"pos_type", "simple"}, {"metadata", nullptr}});
    shops.push_back(Json{{"id", 2}, {"partner_id", 1}, {"name", "Pušis Žirmūnai"}, {"address", "Žirmūnų g. 68"}, {"city", "Vilnius"},
                         {"description", nullptr}, {"logo_url", nullptr}, {"is_active", true}, {"pos_type", "full"}, {"metadata", nullptr}});
    return shops;
}

// Both defaults belong to partner 1 and may use shops 1 and 2. The first has a default shop, while
// the manager has none and must choose a shop.
Json defaultStaff()
{
    Json staff = Json::array();
    staff.push_back(Json{{"id", 101}, {"staff_id", 11}, {"name", "Ona Kasininkė"}, {"email", "ona@example.lt"}, {"phone", "+37060000001"},
                         {"role", "staff"}, {"permissions", Json::array({"pos.use"})}, {"barcode", "STAFF-0001"}, {"partner_id", 1},
                         {"position", "Kasininkė"}, {"department", "Salė"}, {"shops_ids", Json::array({1, 2})}, {"default_shop_id", 1},
                         {"requires_shop_selection", false}, {"quick_login_available", true}});
    staff.push_back(Json{{"id", 102}, {"staff_id", 12}, {"name", "Jonas Vadovas"}, {"email", "jonas@example.lt"}, {"phone", "+37060000002"},
                         {"role", "manager"}, {"permissions", Json::array({"pos.use", "stats.view"})}, {"barcode", "STAFF-0002"},
                         {"partner_id", 1}, {"position", "Vadovas"}, {"department", "Administracija"}, {"shops_ids", Json::array({1, 2})},
                         {"default_shop_id", nullptr}, {"requires_shop_selection", true}, {"quick_login_available", true}});
    return staff;
}

QString bearer(const RecordedRequest &request)
{
    // Only the "Bearer " scheme counts; any other header gives an empty token, which staffFor
    // treats as signed out.
    const QByteArray h = request.header("Authorization");
    if (!h.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(h.mid(7));
}

} // namespace

QString newSecret(const char *prefix)
{
    auto *rng = QRandomGenerator::global();
    // Two 64-bit random values in hex without zero padding, so token lengths vary.
    return QString::fromLatin1(prefix) + QString::number(rng->generate64(), 16) + QString::number(rng->generate64(), 16);
}

FakeReply validationError(const char *message, const char *field)
{
    // The body lists the message as the field's only error, for example field "pin" yields errors
    // {"pin": [message]}.
    return FakeReply::json(422, Json{{"message", message}, {"errors", Json{{field, Json::array({message})}}}});
}

void seedDefaults(FakeBackend &backend)
{
    // Fills only absent keys, so anything a test stored first is kept. The lookups below call
    // this, so a cleared state is seeded again.
    Json &s = backend.state();
    if (!s.contains("partner"))
        s["partner"] = defaultPartner();
    if (!s.contains("shops"))
        s["shops"] = defaultShops();
    if (!s.contains("staff"))
        s["staff"] = defaultStaff();
    if (!s.contains("sessions"))
        s["sessions"] = Json::object();
    if (!s.contains("quick_login"))
        s["quick_login"] = Json::object();
}

// Returns a pointer into the staff array; pushing to that array later, as addSecondPartner does,
// can move its elements.
Json *staffById(FakeBackend &backend, std::int64_t id)
{
    seedDefaults(backend);
    for (auto &m : backend.state()["staff"])
        if (jsonInt(jsonAt(m, "id")) == id)
            return &m;
    return nullptr;
}

Json *staffByBarcode(FakeBackend &backend, const QString &barcode)
{
    seedDefaults(backend);
    for (auto &m : backend.state()["staff"])
        if (jsonString(jsonAt(m, "barcode")) == barcode)
            return &m;
    return nullptr;
}

// sessions maps each token to the staff member's "id". A token that is missing, unknown or logged
// out yields null.
Json *staffFor(FakeBackend &backend, const RecordedRequest &request)
{
    seedDefaults(backend);
    const QString token = bearer(request);
    if (token.isEmpty())
        return nullptr;
    const Json &sessions = backend.state()["sessions"];
    const std::string key = token.toStdString();
    if (!sessions.contains(key))
        return nullptr;
    if (auto id = jsonInt(sessions[key]))
        return staffById(backend, *id);
    return nullptr;
}

Json &partnerOf(FakeBackend &backend, const Json &staff)
{
    // Reading "partners" through operator[] inserts a null key when it is absent; the null branch
    // removes it again. A staff member whose partner is not in the array, or any staff member when
    // there is no array, falls back to the single "partner".
    Json &partners = backend.state()["partners"];
    if (partners.is_array()) {
        const auto id = jsonInt(jsonAt(staff, "partner_id"));
        for (Json &p : partners)
            if (id && jsonInt(jsonAt(p, "id")) == id)
                return p;
    } else if (partners.is_null()) {
        backend.state().erase("partners");
    }
    return backend.state()["partner"];
}

std::optional<FakeReply> refusal(FakeBackend &backend, const RecordedRequest &request)
{
    // Checked in order: sign-in (401), partner suspension object (403 partner_suspended with its
    // message and data), then agreement blocked or the agreement_required flag (403). nullopt lets
    // the route continue.
    const Json *staff = staffFor(backend, request);
    if (!staff)
        return FakeReply::json(401, Json{{"message", "Unauthenticated."}});
    const Json &partner = partnerOf(backend, *staff);
    if (const Json &suspension = jsonAt(partner, "suspension"); suspension.is_object()) {
        Json body{{"reason", "partner_suspended"}, {"message", jsonAt(suspension, "message")}, {"data", jsonAt(suspension, "data")}};
        return FakeReply::json(403, body);
    }
    const bool agreementBlocks = jsonAt(jsonAt(jsonAt(partner, "agreement"), "status"), "blocked") == true;
    if (agreementBlocks || jsonBool(jsonAt(partner, "agreement_required")).value_or(false))
        return FakeReply::json(403, Json{{"reason", "agreement_required"}, {"message", "Pasirašykite partnerio sutartį."}});
    return std::nullopt;
}

Json shopsOf(FakeBackend &backend, std::int64_t partnerId)
{
    seedDefaults(backend);
    Json out = Json::array();
    // Keeps the state's shop order and strips partner_id from each copy.
    for (const auto &shop : backend.state()["shops"]) {
        if (jsonInt(jsonAt(shop, "partner_id")) != partnerId)
            continue;
        Json record = shop;
        record.erase("partner_id");
        out.push_back(std::move(record));
    }
    return out;
}

void addSecondPartner(FakeBackend &backend)
{
    seedDefaults(backend);
    Json &s = backend.state();
    // Partner 1 stays under "partner" and is reached through partnerOf's fallback; only partner 2
    // goes into the new array, along with its one shop and one manager.
    if (!s["partners"].is_array())
        s["partners"] = Json::array();
    s["partners"].push_back(Json{{"id", 2}, {"name", "Kepykla Ąžuolas"}, {"logo", nullptr}, {"primary_color", "#8A5A44"},
                                 {"secondary_color", "#F4E3C1"}});
    s["shops"].push_back(Json{{"id", 5}, {"partner_id", 2}, {"name", "Ąžuolas Kalvarijų"}, {"address", "Kalvarijų g. 3"},
                              {"city", "Vilnius"}, {"description", nullptr}, {"logo_url", nullptr}, {"is_active", true},
                              {"pos_type", "simple"}, {"metadata", nullptr}});
    s["staff"].push_back(Json{{"id", 204}, {"staff_id", 24}, {"name", "Vytautas Vadovas"}, {"email", "vytautas@example.lt"},
                              {"phone", "+37060000204"}, {"role", "manager"}, {"permissions", Json::array({"pos.use", "stats.view"})},
                              {"barcode", "STAFF-0204"}, {"partner_id", 2}, {"position", "Vadovas"}, {"department", "Administracija"},
                              {"shops_ids", Json::array({5})}, {"default_shop_id", 5}, {"requires_shop_selection", false},
                              {"quick_login_available", true}});
}

Json signInAnswer(FakeBackend &backend, const Json &staff)
{
    seedDefaults(backend);
    const std::int64_t partnerId = jsonInt(jsonAt(staff, "partner_id")).value_or(0);
    // Each sign-in adds a new session token and leaves older tokens valid until logout.
    const QString token = newSecret("tok-");
    backend.state()["sessions"][token.toStdString()] = jsonAt(staff, "id");

    Json shops = Json::array();
    const Json &allowed = jsonAt(staff, "shops_ids");
    // When shops_ids is an array only those shops are listed; otherwise every shop of the partner
    // is.
    for (const auto &shop : shopsOf(backend, partnerId)) {
        if (allowed.is_array() && std::find(allowed.begin(), allowed.end(), shop["id"]) == allowed.end())
            continue;
        shops.push_back(shop);
    }
    bool hasPin = false;
    // has_pin is true if any device holds an enrolment for this staff member's "id".
    for (const auto &[device, enrolled] : backend.state()["quick_login"].items())
        if (enrolled.contains(jsonText(jsonAt(staff, "id")).toStdString()))
            hasPin = true;

    Json details{{"position", jsonAt(staff, "position")},
                 {"department", jsonAt(staff, "department")},
                 {"partner_id", partnerId},
                 {"shops_ids", jsonAt(staff, "shops_ids")},
                 {"requires_shop_selection", jsonAt(staff, "requires_shop_selection")},
                 {"id", jsonAt(staff, "staff_id")},
                 {"default_shop_id", jsonAt(staff, "default_shop_id")},
                 {"quick_login_available", jsonAt(staff, "quick_login_available")},
                 {"has_pin", hasPin}};
    Json user{{"id", jsonAt(staff, "id")},         {"name", jsonAt(staff, "name")},
              {"email", jsonAt(staff, "email")},   {"phone", jsonAt(staff, "phone")},
              {"role", jsonAt(staff, "role")},     {"permissions", jsonAt(staff, "permissions")},
              {"staff_details", details},          {"shops", shops},
              {"partner", partnerOf(backend, staff)}};
    // The erasures act on the copy in user; the stored partner keeps its suspension and agreement
    // keys for refusal and the agreement routes.
    user["partner"].erase("suspension");
    user["partner"].erase("agreement_required");
    user["partner"].erase("agreement");
    return Json{{"data", Json{{"access_token", token.toStdString()}, {"token_type", "Bearer"}, {"user", user}}}};
}

} // namespace mirevo::test::fakeauth

using namespace mirevo;
using namespace mirevo::test;
using mirevo::test::fakeauth::newSecret;
using mirevo::test::fakeauth::validationError;

MIREVO_FAKE_ROUTES(auth)
{
    FakeBackend *b = &backend;
    // Seeds at registration so the defaults exist before any request arrives.
    fakeauth::seedDefaults(backend);

    backend.on("GET", QStringLiteral("/health"), [](const RecordedRequest &) {
        return FakeReply::json(Json{{"status", "ok"}, {"service", "partner-staff"}});
    });

    backend.on("POST", QStringLiteral("/*/partner-staff/auth/login-barcode"), [b](const RecordedRequest &r) {
        const auto barcode = jsonString(jsonAt(r.json(), "barcode"));
        // The barcode is trimmed before lookup: a blank one gets 422 and an unknown one gets 401.
        if (!barcode || barcode->trimmed().isEmpty())
            return validationError("Nurodykite kortelės brūkšninį kodą.", "barcode");
        Json *staff = fakeauth::staffByBarcode(*b, barcode->trimmed());
        if (!staff)
            return FakeReply::json(401, Json{{"message", "Darbuotojo kortelė nerasta."}});
        return FakeReply::json(fakeauth::signInAnswer(*b, *staff));
    });

    backend.on("POST", QStringLiteral("/*/partner-staff/auth/logout"), [b](const RecordedRequest &r) {
        if (!fakeauth::staffFor(*b, r))
            return FakeReply::json(401, Json{{"message", "Unauthenticated."}});
        // staffFor has already confirmed the "Bearer " prefix, so the token starts at offset 7.
        const QByteArray h = r.header("Authorization");
        b->state()["sessions"].erase(QString::fromUtf8(h.mid(7)).toStdString());
        return FakeReply::json(Json{{"message", "Atsijungta."}});
    });

    backend.on("GET", QStringLiteral("/*/partner-staff/shops"), [b](const RecordedRequest &r) {
        if (auto refused = fakeauth::refusal(*b, r))
            return *refused;
        bool ok = false;
        // partner_id must be an integer query item and must match the signed-in staff member's
        // partner, otherwise 403. staff cannot be null because refusal() already passed.
        const qint64 partnerId = r.query.queryItemValue(QStringLiteral("partner_id")).toLongLong(&ok);
        if (!ok)
            return validationError("Nurodykite partnerį.", "partner_id");
        const Json *staff = fakeauth::staffFor(*b, r);
        if (jsonInt(jsonAt(*staff, "partner_id")) != partnerId)
            return FakeReply::json(403, Json{{"message", "Neturite teisės matyti šio partnerio parduotuvių."}});
        return FakeReply::json(Json{{"data", fakeauth::shopsOf(*b, partnerId)}});
    });

    backend.on("POST", QStringLiteral("/*/partner-staff/auth/quick-login/enroll"), [b](const RecordedRequest &r) {
        if (auto refused = fakeauth::refusal(*b, r))
            return *refused;
        const Json body = r.json();
        const auto deviceId = jsonString(jsonAt(body, "device_id"));
        if (!deviceId || deviceId->isEmpty())
            return validationError("Nurodykite įrenginį.", "device_id");
        const Json *staff = fakeauth::staffFor(*b, r);
        const std::string staffKey = jsonText(jsonAt(*staff, "id")).toStdString();
        // quick_login is keyed by device id, then by the staff member's "id" as text.
        Json &devices = b->state()["quick_login"];
        Json &entry = devices[deviceId->toStdString()];
        if (!entry.is_object())
            entry = Json::object();
        // A PIN already known for this staff member on any till may be reused.
        std::optional<QString> pin = jsonString(jsonAt(body, "pin"));
        // Without a pin in the body, a stored pin of the same staff member is reused; if several
        // devices hold one, the last in iteration wins. A reused pin is held to the same
        // four-digit rule: "0042" passes, "12a4" gets 422.
        if (!pin) {
            for (const auto &[device, enrolled] : devices.items())
                if (enrolled.contains(staffKey))
                    pin = jsonString(jsonAt(enrolled[staffKey], "pin"));
        }
        if (!pin)
            return validationError("Sukurkite PIN kodą.", "pin");
        if (pin->size() != 4 || !std::all_of(pin->begin(), pin->end(), [](QChar c) { return c.isDigit(); }))
            return validationError("PIN kodą sudaro 4 skaitmenys.", "pin");
        // Each enrolment issues a new quick token and replaces the earlier one for this device and
        // staff member, so the old token stops working.
        const QString quickToken = newSecret("qt-");
        entry[staffKey] = Json{{"quick_token", quickToken.toStdString()}, {"pin", pin->toStdString()}};
        return FakeReply::json(Json{{"data", Json{{"quick_token", quickToken.toStdString()}, {"staff_id", jsonAt(*staff, "staff_id")}}}});
    });

    backend.on("POST", QStringLiteral("/*/partner-staff/auth/quick-login"), [b](const RecordedRequest &r) {
        const Json body = r.json();
        const auto deviceId = jsonString(jsonAt(body, "device_id"));
        // staff_id here is the "staff_id" field (11 for the first default), while enrolments are
        // keyed by "id" (101 for the same person).
        const auto staffId = jsonInt(jsonAt(body, "staff_id"));
        const auto quickToken = jsonString(jsonAt(body, "quick_token"));
        const auto pin = jsonString(jsonAt(body, "pin"));
        if (!deviceId || !staffId || !quickToken || !pin)
            return validationError("Trūksta prisijungimo duomenų.", "pin");
        const Json &devices = b->state()["quick_login"];
        const std::string deviceKey = deviceId->toStdString();
        // Checked in order: unknown device (404 device_unknown), unknown staff or wrong token (422
        // token_invalid), wrong pin (422 pin_invalid).
        if (!devices.contains(deviceKey))
            return FakeReply::json(404, Json{{"message", "Įrenginys nežinomas."}, {"errors", Json{{"reason", "device_unknown"}}}});
        const Json *staff = nullptr;
        // If several staff share a staff_id, the last one wins.
        for (auto &m : b->state()["staff"])
            if (jsonInt(jsonAt(m, "staff_id")) == *staffId)
                staff = &m;
        const std::string staffKey = staff ? jsonText(jsonAt(*staff, "id")).toStdString() : std::string();
        const Json &enrolled = devices[deviceKey];
        if (!staff || !enrolled.contains(staffKey) || jsonString(jsonAt(enrolled[staffKey], "quick_token")) != quickToken)
            return FakeReply::json(422, Json{{"message", "Greitasis prisijungimas negalioja."}, {"errors", Json{{"reason", "token_invalid"}}}});
        if (jsonString(jsonAt(enrolled[staffKey], "pin")) != pin)
            return FakeReply::json(422, Json{{"message", "Neteisingas PIN kodas."}, {"errors", Json{{"reason", "pin_invalid"}}}});
        return FakeReply::json(fakeauth::signInAnswer(*b, *staff));
    });

    backend.on("DELETE", QStringLiteral("/*/partner-staff/auth/quick-login/device"), [b](const RecordedRequest &r) {
        // Only a sign-in is required here, with no refusal() check, so a suspended or blocked
        // partner's staff can still forget a device.
        const Json *staff = fakeauth::staffFor(*b, r);
        if (!staff)
            return FakeReply::json(401, Json{{"message", "Unauthenticated."}});
        const auto deviceId = jsonString(jsonAt(r.json(), "device_id"));
        if (!deviceId)
            return validationError("Nurodykite įrenginį.", "device_id");
        Json &devices = b->state()["quick_login"];
        const std::string deviceKey = deviceId->toStdString();
        // Forgetting an unknown device or a missing enrolment still answers with success.
        if (devices.contains(deviceKey))
            devices[deviceKey].erase(jsonText(jsonAt(*staff, "id")).toStdString());
        return FakeReply::json(Json{{"message", "Įrenginys pamirštas."}});
    });
}
