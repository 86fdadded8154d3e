// Rewards-card routes of the fake backend: scan, customer state, registration,
// purchase history and refunds, over the "customers" section of the state. A card's
// purchases are shown and refunded only to staff of the partner whose shop booked them.
#include "fake_auth.h"
#include "fake_backend.h"
#include "fake_customer_record.h"

#include <QDateTime>

#include <algorithm>

namespace mirevo::test {
namespace {

// Keeps a fake customer store inside the backend's shared JSON state and registers the HTTP
// handlers that read and change it. Every handler reaches the store through customers(), which
// installs the defaults below only when the section is absent, so a test can fill or replace
// "customers" beforehand. A scan resolves a code to a coupon, a card or a phone, in that order,
// and otherwise reports an unregistered or unknown card. Register either returns the customer who
// already owns the phone or appends a new one, numbering it from counters kept in the section.
// History and refund first pass the auth refusal check, and then see only transactions whose
// partner_id equals the staff member's partner.
Json defaultCustomers()
{
    return Json::parse(R"({
      "points_rules": {"points_enabled": true, "points_per_currency": 1, "currency_amount": 1.0, "points_per_visit": 0,
                       "round_points_up": false, "min_points_per_purchase": 0, "max_points_per_purchase": 0,
                       "points_redemption_enabled": true, "points_per_currency_redemption": 10,
                       "currency_amount_redemption": 1.0, "min_points_for_redemption": 50, "max_redemption_percent": 50,
                       "discounts_goods_only": false},
      "unregistered_cards": ["MRV-900001", "900000001"],
      "sms_signup_phones": ["+37060099999"],
      "list": [
        {"id": 501, "name": "Rūta Petraitienė", "first_name": "Rūta", "last_name": "Petraitienė",
         "phone": "+37061234567", "email": "ruta@example.lt", "birthday_this_month": false,
         "card": {"id": 9001, "card_number": "MRV-100001", "qr_code": "MRVQR-100001", "user_id": 501, "points_balance": 240},
         "tier": {"id": 2, "name": {"lt": "Auksinis", "en": "Gold"}, "discount_percent": 5, "points_multiplier": 1.5,
                  "color": "#D4A017", "benefits": ["5 % nuolaida"], "metric": "points_earned", "progress_value": 240,
                  "expires_at": null, "is_manual": false,
                  "next_tier": {"id": 3, "name": {"lt": "Platininis", "en": "Platinum"}, "threshold": 500, "remaining": 260}},
         "games": [],
         "transactions": [
           {"id": 7001, "type": "purchase", "status": "completed", "amount": 24.5, "currency": "EUR", "points": "24",
            "description": "Pirkimas", "shop": {"id": 1, "name": "Kavinė Vilniuje"}, "partner_id": 1,
            "transaction_date": "2026-12-01T10:15:00",
            "refund": {"remaining": 24.5, "refunded_amount": 0.0,
                       "lines": [{"index": 0, "remaining": 14.5, "name": {"lt": "Kava", "en": "Coffee"}, "code": "KAVA"},
                                 {"index": 1, "remaining": 10.0, "name": "Pyragas", "code": "PYR"}]}}
         ]},
        {"id": 504, "name": "Aistė Vaitkutė", "first_name": "Aistė", "last_name": "Vaitkutė",
         "phone": "+37061112223", "email": "", "birthday_this_month": false,
         "card": {"id": 9004, "card_number": "100200300", "qr_code": "0b7e6f7a-3c1d-4a8e-9f00-100200300000", "user_id": 504, "points_balance": 1520},
         "tier": {"id": 3, "name": {"lt": "Platininis", "en": "Platinum"}, "discount_percent": 10, "points_multiplier": 2,
                  "color": "#6B7280", "benefits": [], "metric": "points_earned", "progress_value": 1520,
                  "expires_at": null, "is_manual": true, "next_tier": null},
         "points_rules": {"points_enabled": true, "points_per_currency": 2, "currency_amount": 1.0, "points_per_visit": 5,
                          "round_points_up": true, "min_points_per_purchase": 0, "max_points_per_purchase": 0,
                          "points_redemption_enabled": true, "points_per_currency_redemption": 10,
                          "currency_amount_redemption": 1.0, "min_points_for_redemption": 50, "max_redemption_percent": 50,
                          "discounts_goods_only": true,
                          "purchase_parts": [{"id": 1, "name": "Prekės", "code": "goods"},
                                             {"id": 2, "name": "Paslaugos", "code": "services"},
                                             {"id": 3, "name": "Be nuolaidų", "code": "excluded"}]},
         "games": [], "transactions": []}
      ]
    })");
}

// A section that is missing or is not an object is replaced by the defaults. An existing object
// keeps its contents and only gains an empty "list" when it has none, so a test's partial section
// is not overwritten.
Json &customers(FakeBackend &backend)
{
    Json &s = backend.state();
    if (!s.contains("customers") || !s["customers"].is_object())
        s["customers"] = defaultCustomers();
    Json &c = s["customers"];
    if (!c.contains("list") || !c["list"].is_array())
        c["list"] = Json::array();
    return c;
}

// This is a linear scan that returns the first entry of "list" the predicate accepts, or null. The
// pointer refers into the state itself, so writes through it change the stored customer.
Json *findCustomer(Json &section, const std::function<bool(const Json &)> &match)
{
    for (Json &c : section["list"])
        if (match(c))
            return &c;
    return nullptr;
}

// Anything that is not a string, including null and numbers, becomes an empty QString. A numeric
// qr_code, for example, is treated as a missing field.
QString text(const Json &v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// Phone numbers compared by their digits, so "+370 612 34567" finds "+37061234567".
QString digits(const QString &s)
{
    QString out;
    for (QChar c : s)
        if (c.isDigit())
            out += c;
    return out;
}

// Only dashes and spaces are removed, so "MRV-100 001" becomes "MRV100001" while other punctuation
// stays.
QString withoutSeparators(QString s)
{
    s.remove(u'-');
    s.remove(u' ');
    return s;
}

// Builds the card payload shared by scan and register. Coupons start empty and games come from the
// record itself, so attachCoupons and attachGames must run afterwards to fill them from their own
// sections. A missing card or tier is returned as null.
Json cardData(Json &section, const Json &customer, bool newUser)
{
    Json data = Json::object();
    data["card"] = customer.value("card", Json());
    data["owner"] = Json{{"id", customer.value("id", 0)}, {"name", customer.value("name", "")},
                         {"birthday_this_month", customer.value("birthday_this_month", false)}};
    // A customer may carry rules of their own (a card of another programme level).
    data["points_rules"] = customer.contains("points_rules") ? customer["points_rules"]
                                                             : section.value("points_rules", Json::object());
    data["games"] = customer.value("games", Json::array());
    data["coupons"] = Json::array();
    data["games_count"] = data["games"].size();
    data["coupons_count"] = 0;
    data["new_user"] = newUser;
    data["tier"] = customer.value("tier", Json());
    return data;
}

// The customer's active coupons from the coupon section, when there is one.
void attachCoupons(FakeBackend &backend, const Json &customer, Json &data)
{
    // The coupon list is read only when it is an array, so without a coupon section the payload
    // keeps zero coupons. Any status except "used" counts, and a coupon without a status counts as
    // active.
    const Json &coupons = jsonAt(jsonAt(backend.state(), "coupons"), "list");
    Json list = Json::array();
    if (coupons.is_array())
        for (const Json &c : coupons)
            if (c.value("user_id", Json()) == customer.value("id", Json()) && c.value("status", "active") != "used")
                list.push_back(c);
    data["coupons"] = list;
    data["coupons_count"] = list.size();
}

// The customer's games from the game section, when it holds their card.
void attachGames(FakeBackend &backend, const Json &customer, Json &data)
{
    // Games are keyed by the card id written as a decimal string, so card 9001 is looked up under
    // "9001". If the id is not an integer or the key is absent, the games from cardData stay as
    // they are.
    const Json &cards = jsonAt(jsonAt(backend.state(), "games"), "cards");
    const Json &cardId = jsonAt(jsonAt(customer, "card"), "id");
    if (!cards.is_object() || !cardId.is_number_integer())
        return;
    const std::string key = std::to_string(cardId.get<std::int64_t>());
    if (!cards.contains(key) || !cards[key].is_array())
        return;
    data["games"] = cards[key];
    data["games_count"] = cards[key].size();
}

} // namespace

// Runs the same three steps as a card scan but returns only the rules and the two counts. The
// coupon branch of the scan merges this result over its fixed counts.
Json customerRulesAndCounts(FakeBackend &backend, const Json &customer)
{
    Json data = cardData(customers(backend), customer, false);
    attachCoupons(backend, customer, data);
    attachGames(backend, customer, data);
    return Json{{"points_rules", data["points_rules"]}, {"coupons_count", data["coupons_count"]}, {"games_count", data["games_count"]}};
}

namespace {

// "data" is added only when it is non-null, so the default argument produces a body that holds
// just the message.
FakeReply fail(int status, const char *message, Json data = Json())
{
    Json body = Json{{"message", message}};
    if (!data.is_null())
        body["data"] = std::move(data);
    return FakeReply::json(status, body);
}

// Whether a card transaction was booked by a shop of the partner (a row that names no
// partner belongs to nobody).
bool bookedBy(const Json &transaction, std::int64_t partnerId)
{
    return jsonInt(jsonAt(transaction, "partner_id")) == partnerId;
}

std::int64_t partnerIdOf(FakeBackend &backend, const Json &staff)
{
    // A staff member whose partner has no integer id is treated as partner 0, and so sees only
    // rows whose partner_id is 0.
    return jsonInt(jsonAt(fakeauth::partnerOf(backend, staff), "id")).value_or(0);
}

// Returns the counter's current value and stores that value plus one. The first call for
// "next_customer_id" returns 601 and leaves 602 behind. The counters live in the customers
// section, so they persist across requests that share the same state.
std::int64_t nextId(Json &section, const char *counter, std::int64_t start)
{
    const std::int64_t id = section.value(counter, start);
    section[counter] = id + 1;
    return id;
}

} // namespace
} // namespace mirevo::test

using namespace mirevo;
using namespace mirevo::test;

MIREVO_FAKE_ROUTES(cards)
{
    FakeBackend *b = &backend;
    // Seeds the section when the routes are registered, so state read before any request already
    // holds the defaults.
    customers(backend);

    backend.on("POST", "/*/partner-staff/mirevo-cards/scan", [b](const RecordedRequest &r) {
        const Json body = r.json();
        // The code is trimmed, and an empty code is refused before any lookup.
        const QString code = text(jsonAt(body, "qr_code")).trimmed();
        if (code.isEmpty())
            return fail(422, "The qr code field is required.");
        Json &section = customers(*b);

        // A coupon's code scanned at the till.
        const Json &coupons = jsonAt(jsonAt(b->state(), "coupons"), "list");
        // Coupon codes are tried before cards and compared without regard to case. The first
        // matching coupon answers even when no customer owns it, and then owner and card are null.
        if (coupons.is_array()) {
            for (const Json &c : coupons) {
                if (text(jsonAt(c, "code")).compare(code, Qt::CaseInsensitive) != 0)
                    continue;
                Json *owner = findCustomer(section, [&](const Json &x) { return x.value("id", Json()) == c.value("user_id", Json()); });
                Json data = Json::object();
                data["type"] = "coupon";
                data["coupon"] = c;
                data["owner"] = owner ? Json{{"id", (*owner)["id"]}, {"name", (*owner)["name"]}} : Json();
                data["card"] = owner ? owner->value("card", Json()) : Json();
                // The owner's own rules when the owner has them, as a card scan answers.
                data["points_rules"] = owner && owner->contains("points_rules") ? (*owner)["points_rules"]
                                                                                : section.value("points_rules", Json::object());
                data["games_count"] = 0;
                data["coupons_count"] = 1;
                // The merge replaces the fixed coupons_count of 1 and games_count of 0 with the
                // owner's real counts and rules.
                if (owner)
                    data.update(customerRulesAndCounts(*b, *owner));
                return FakeReply::json(Json{{"data", data}});
            }
        }

        // Card numbers are printed in groups and typed with or without the dashes.
        const QString bare = withoutSeparators(code);
        // A card matches on its exact qr_code, its exact card_number, or a card_number equal to
        // the code once separators are stripped from both. "MRV 100001" becomes "MRV100001" and so
        // finds "MRV-100001".
        Json *customer = findCustomer(section, [&](const Json &c) {
            const Json &card = jsonAt(c, "card");
            return text(jsonAt(card, "qr_code")) == code || text(jsonAt(card, "card_number")) == code
                   || withoutSeparators(text(jsonAt(card, "card_number"))) == bare;
        });
        // A code is treated as a phone when the body says source "phone", or when it starts with
        // '+' and holds at least 8 digits. "+37061234567" has 11 digits and qualifies. The phone
        // search runs only when no card matched.
        const bool phoneLookup = jsonAt(body, "source") == "phone" || (code.startsWith(u'+') && digits(code).size() >= 8);
        if (!customer && phoneLookup)
            customer = findCustomer(section, [&](const Json &c) { return digits(text(jsonAt(c, "phone"))) == digits(code); });
        if (customer) {
            Json data = cardData(section, *customer, false);
            attachCoupons(*b, *customer, data);
            attachGames(*b, *customer, data);
            return FakeReply::json(Json{{"data", data}});
        }
        // Unregistered cards are checked only after the customer searches fail. The reply carries
        // the card number as it is stored, with its separators, not as it was typed.
        for (const Json &unregistered : section.value("unregistered_cards", Json::array()))
            if (text(unregistered) == code || withoutSeparators(text(unregistered)) == bare)
                return fail(422, "Kortelė dar neužregistruota", Json{{"reason", "card_not_registered"}, {"card_number", text(unregistered).toStdString()}});
        // On-the-spot sign-up happens only when ask_new is true and the phone's digits equal one
        // of the listed numbers. The new customer has an empty name, and the reply marks new_user
        // true.
        if (phoneLookup && jsonAt(body, "ask_new") == true) {
            // Some numbers the backend registers on the spot and sends the customer an SMS.
            for (const Json &signup : section.value("sms_signup_phones", Json::array())) {
                if (digits(text(signup)) != digits(code))
                    continue;
                const std::int64_t id = nextId(section, "next_customer_id", 601);
                const std::int64_t cardId = nextId(section, "next_card_id", 9101);
                // Phone sign-ups take their card number from a counter of their own that starts at
                // 300000001, separate from the "MRV-" counter used by register.
                const QString cardNumber = QString::number(nextId(section, "next_digit_card_number", 300000001));
                Json fresh = Json::object();
                fresh["id"] = id;
                fresh["name"] = "";
                fresh["phone"] = code.toStdString();
                fresh["card"] = Json{{"id", cardId}, {"card_number", cardNumber.toStdString()},
                                     {"qr_code", ("MRVQR-" + cardNumber).toStdString()}, {"user_id", id}, {"points_balance", 0}};
                fresh["tier"] = Json();
                fresh["games"] = Json::array();
                fresh["transactions"] = Json::array();
                section["list"].push_back(fresh);
                // The reply is built from the element just appended to the list rather than from
                // the local copy.
                return FakeReply::json(Json{{"data", cardData(section, section["list"].back(), true)}});
            }
        }
        // This is reached when ask_new was set but no sign-up phone matched. Without ask_new the
        // scan ends with 404.
        if (phoneLookup && jsonAt(body, "ask_new") == true)
            return fail(422, "Klientas neužregistruotas",
                        Json{{"reason", "customer_new"}, {"phone", code.toStdString()}, {"state", "new"}, {"has_email", false}});
        return fail(404, "Kortelė nerasta");
    });

    backend.on("POST", "/*/partner-staff/mirevo-cards/customer-state", [b](const RecordedRequest &r) {
        const Json body = r.json();
        // Only digits are compared, so the formatting of the phone does not matter. An unknown
        // phone is answered as state "new" rather than as an error.
        const QString phone = digits(text(jsonAt(body, "phone")));
        if (phone.isEmpty())
            return fail(422, "The phone field is required.");
        Json *customer = findCustomer(customers(*b), [&](const Json &c) { return digits(text(jsonAt(c, "phone"))) == phone; });
        if (!customer)
            return FakeReply::json(Json{{"data", {{"state", "new"}, {"has_email", false}}}});
        const bool hasEmail = !text(jsonAt(*customer, "email")).isEmpty();
        return FakeReply::json(Json{{"data", {{"state", "customer"}, {"has_email", hasEmail}}}});
    });

    backend.on("POST", "/*/partner-staff/mirevo-cards/register", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json &section = customers(*b);
        const QString phone = text(jsonAt(body, "phone"));
        // Fewer than 8 digits is refused. "+370 612" holds only 6.
        if (digits(phone).size() < 8)
            return fail(422, "Neteisingas telefono numeris");
        // For a phone that is already known, no new customer is created. The answer is the
        // existing record, possibly with a new card.
        if (Json *known = findCustomer(section, [&](const Json &c) { return digits(text(jsonAt(c, "phone"))) == digits(phone); })) {
            // A number that is already a customer's: the sheet sends the phone, a card handed
            // out (if any) and the language, and the answer is that customer's record. A new
            // person's names for that number are refused.
            if (!text(jsonAt(body, "first_name")).isEmpty() || !text(jsonAt(body, "last_name")).isEmpty())
                return fail(422, "Klientas su šiuo telefono numeriu jau yra");
            const QString handed = text(jsonAt(body, "card_number"));
            const QString theirs = text(jsonAt(jsonAt(*known, "card"), "card_number"));
            // A handed card is ignored when, with separators stripped, it equals the customer's
            // own number. If another customer holds it, the request is refused before anything
            // changes.
            if (!handed.isEmpty() && withoutSeparators(handed) != withoutSeparators(theirs)) {
                const Json *holder = findCustomer(section, [&](const Json &c) {
                    return withoutSeparators(text(jsonAt(jsonAt(c, "card"), "card_number"))) == withoutSeparators(handed);
                });
                if (holder)
                    return fail(422, "Ši kortelė priklauso kitam klientui");
                // The card handed out is theirs from now on.
                if (!(*known)["card"].is_object())
                    (*known)["card"] = Json{{"id", nextId(section, "next_card_id", 9101)}, {"user_id", (*known)["id"]}, {"points_balance", 0}};
                (*known)["card"]["card_number"] = handed.toStdString();
                (*known)["card"]["qr_code"] = ("MRVQR-" + withoutSeparators(handed)).toStdString();
                // Only the first waiting entry whose stripped form equals the handed card is
                // removed.
                Json &waiting = section["unregistered_cards"];
                if (waiting.is_array())
                    for (auto it = waiting.begin(); it != waiting.end(); ++it)
                        if (withoutSeparators(text(*it)) == withoutSeparators(handed)) {
                            waiting.erase(it);
                            break;
                        }
            }
            Json data = cardData(section, *known, false);
            attachCoupons(*b, *known, data);
            attachGames(*b, *known, data);
            return FakeReply::json(Json{{"data", data}});
        }
        // Without a card in the body, the number comes from a counter, so the first one is
        // "MRV-300001". That counter is drawn before the customer and card id counters.
        QString cardNumber = text(jsonAt(body, "card_number"));
        if (cardNumber.isEmpty())
            cardNumber = QStringLiteral("MRV-%1").arg(nextId(section, "next_card_number", 300001));
        const std::int64_t id = nextId(section, "next_customer_id", 601);
        const std::int64_t cardId = nextId(section, "next_card_id", 9101);
        const QString first = text(jsonAt(body, "first_name"));
        const QString last = text(jsonAt(body, "last_name"));
        Json customer = Json::object();
        customer["id"] = id;
        customer["name"] = (first + u' ' + last).trimmed().toStdString();
        customer["first_name"] = first.toStdString();
        customer["last_name"] = last.toStdString();
        customer["phone"] = phone.toStdString();
        customer["email"] = text(jsonAt(body, "email")).toStdString();
        customer["birthday_this_month"] = false;
        customer["card"] = Json{{"id", cardId}, {"card_number", cardNumber.toStdString()},
                                {"qr_code", ("MRVQR-" + cardNumber.mid(4)).toStdString()}, {"user_id", id}, {"points_balance", 0}};
        customer["tier"] = Json();
        customer["games"] = Json::array();
        customer["transactions"] = Json::array();
        section["list"].push_back(customer);
        // A registered card is no longer waiting for its owner.
        Json &unregistered = section["unregistered_cards"];
        if (unregistered.is_array())
            for (auto it = unregistered.begin(); it != unregistered.end(); ++it)
                if (text(*it) == cardNumber) {
                    unregistered.erase(it);
                    break;
                }
        // Built from the local copy, so coupons and games are empty and new_user is true.
        return FakeReply::json(201, Json{{"data", cardData(section, customer, true)}});
    });

    backend.on("POST", "/*/partner-staff/mirevo-cards/transaction-history", [b](const RecordedRequest &r) {
        // staffFor is dereferenced only after refusal has returned nothing.
        if (auto refused = fakeauth::refusal(*b, r))
            return *refused;
        const std::int64_t partnerId = partnerIdOf(*b, *fakeauth::staffFor(*b, r));
        const Json cardId = jsonAt(r.json(), "card_id");
        Json &section = customers(*b);
        // The card is matched by JSON equality with the body's card_id, so a string "9001" does
        // not find a numeric 9001.
        Json *customer = findCustomer(section, [&](const Json &c) { return jsonAt(jsonAt(c, "card"), "id") == cardId; });
        if (!customer)
            return fail(404, "Kortelė nerasta");
        Json data = Json::object();
        data["card"] = customer->value("card", Json());
        data["owner"] = Json{{"id", (*customer)["id"]}, {"name", (*customer)["name"]}};
        Json list = Json::array();
        for (const Json &tx : customer->value("transactions", Json::array()))
            if (bookedBy(tx, partnerId))
                list.push_back(tx);
        // Only the first page is returned: the partner's rows in stored order, cut to per_page,
        // which defaults to 20. Refund rows are inserted at the head, so they survive the cut.
        const std::int64_t perPage = jsonAt(r.json(), "per_page").is_number_integer() ? jsonAt(r.json(), "per_page").get<std::int64_t>() : 20;
        if (std::int64_t(list.size()) > perPage)
            list.erase(list.begin() + perPage, list.end());
        data["transactions"] = list;
        return FakeReply::json(Json{{"data", data}});
    });

    backend.on("POST", "/*/partner-staff/mirevo-cards/transactions/*/refund", [b](const RecordedRequest &r) {
        if (auto refused = fakeauth::refusal(*b, r))
            return *refused;
        const std::int64_t partnerId = partnerIdOf(*b, *fakeauth::staffFor(*b, r));
        // Path segments are counted with empty parts skipped.
        // "/api/partner-staff/mirevo-cards/transactions/7001/refund" yields "7001" at index 4, and
        // a segment that is not a number yields 0.
        const std::int64_t id = r.path.split(u'/', Qt::SkipEmptyParts).value(4).toLongLong();
        const Json body = r.json();
        // The counter exists before any member is held: adding a key later would move them.
        if (!customers(*b).contains("next_transaction_id"))
            customers(*b)["next_transaction_id"] = 8001;
        // Every customer's transactions are searched. A row with another id or another partner is
        // skipped, and when none remains the route ends with 404.
        for (Json &customer : customers(*b)["list"]) {
            for (Json &tx : customer["transactions"]) {
                // Another partner's purchase is, for this staff member, one that does not exist.
                if (tx.value("id", std::int64_t(-1)) != id || !bookedBy(tx, partnerId))
                    continue;
                Json &refund = tx["refund"];
                const double remaining = refund.value("remaining", 0.0);
                // A status of "refunded" or nothing left to return is refused before any amount is
                // read.
                if (tx.value("status", "") == "refunded" || remaining <= 0)
                    return fail(422, "Pirkimas jau grąžintas");
                double amount = remaining;
                const bool byLines = jsonAt(body, "lines").is_array();
                if (byLines) {
                    amount = 0;
                    for (const Json &line : body["lines"]) {
                        for (Json &l : refund["lines"]) {
                            if (l.value("index", Json()) != jsonAt(line, "index"))
                                continue;
                            const double a = std::min(jsonAt(line, "amount").is_number() ? line["amount"].get<double>() : 0.0,
                                                      l.value("remaining", 0.0));
                            l["remaining"] = l.value("remaining", 0.0) - a;
                            amount += a;
                        }
                    }
                } else if (jsonAt(body, "amount").is_number()) {
                    amount = body["amount"].get<double>();
                }
                // The 1e-9 margin lets an amount equal to remaining pass despite floating-point
                // error.
                if (amount <= 0 || amount > remaining + 1e-9)
                    return fail(422, "Neteisinga grąžinama suma");
                if (!byLines) {
                    // An amount comes off the lines in their order, so they never promise more than is left.
                    double left = amount;
                    for (Json &l : refund["lines"]) {
                        const double a = std::min(left, l.value("remaining", 0.0));
                        l["remaining"] = l.value("remaining", 0.0) - a;
                        left -= a;
                    }
                }
                refund["remaining"] = remaining - amount;
                refund["refunded_amount"] = refund.value("refunded_amount", 0.0) + amount;
                // The purchase is marked refunded only once nothing is left. A partial refund
                // keeps it completed, as when 24.5 minus 20 leaves 4.5.
                if (refund["remaining"].get<double>() <= 1e-9)
                    tx["status"] = "refunded";
                const double total = tx.value("amount", 0.0);
                // Points are reversed in proportion and truncated toward zero. With "24" points, a
                // refund of 20 and a total of 24.5, the result is 24 * 20 / 24.5 = 19.59, so 19.
                // Points are read with text(), so only a string value counts, and a numeric one
                // gives 0.
                const std::int64_t points = total > 0 ? std::int64_t(text(jsonAt(tx, "points")).toDouble() * amount / total) : 0;
                Json &card = customer["card"];
                // The balance has no floor and can go below zero.
                card["points_balance"] = card.value("points_balance", std::int64_t(0)) - points;
                // The refund is a row of its own at the head of the card's history.
                Json row = Json::object();
                row["id"] = nextId(customers(*b), "next_transaction_id", 8001);
                row["type"] = "refund";
                row["status"] = "completed";
                row["amount"] = amount;
                row["currency"] = tx.value("currency", Json("EUR"));
                row["points"] = std::to_string(-points);
                row["description"] = "Grąžinimas už pirkimą #" + std::to_string(id);
                row["shop"] = tx.value("shop", Json::object());
                row["partner_id"] = partnerId;
                // Local time in ISO form, without a zone offset.
                row["transaction_date"] = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
                customer["transactions"].insert(customer["transactions"].begin(), row);
                // transaction_id is the refunded purchase's id, not the new refund row's, and
                // points_returned is always 0.
                return FakeReply::json(Json{{"data", {{"transaction_id", id}, {"refunded_amount", amount},
                                                      {"points_reversed", points}, {"points_returned", 0}}}});
            }
        }
        return fail(404, "Pirkimas nerastas");
    });
}
