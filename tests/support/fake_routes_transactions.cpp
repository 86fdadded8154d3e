// Create-transaction route of the fake backend. It checks the body the way the backend
// does (keys, their JSON types, amounts as decimal texts), refuses what breaks a rule
// with 422, and books an accepted sale on the customer's card: the points change and the
// transaction heads the card's purchase history (the "customers" section).
#include "fake_auth.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace mirevo::test {
namespace {

FakeReply fail(int status, const std::string &message)
{
    return FakeReply::json(status, Json{{"message", message}});
}

std::optional<double> decimalText(const Json &v)
{
    if (!v.is_string())
        return std::nullopt;
    bool ok = false;
    const double d = QString::fromStdString(v.get<std::string>()).toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// The first problem of the body's shape, or none.
std::optional<std::string> shapeError(const Json &body)
{
    if (!body.is_object())
        return "The body must be a JSON object.";
    for (const char *key : {"card_id", "shop_id", "amount", "currency", "description", "pos_type", "final_amount"})
        if (!body.contains(key))
            return std::string("The ") + key + " field is required.";
    for (const char *key : {"card_id", "shop_id", "currency", "description", "pos_type", "payment_method", "device_id"})
        if (body.contains(key) && !body[key].is_string())
            return std::string("The ") + key + " field must be a string.";
    for (const char *key : {"amount", "final_amount", "goods_amount", "excluded_amount", "sale_discount_amount",
                            "tier_discount_amount", "points_discount_amount", "points_redeemed"})
        if (body.contains(key) && !decimalText(body[key]))
            return std::string("The ") + key + " field must be a number given as text.";
    if (body.contains("cart_items")) {
        if (!body["cart_items"].is_array())
            return "The cart items field must be a list.";
        for (const Json &item : body["cart_items"]) {
            if (!item.is_object() || !jsonAt(item, "product_name").is_string() || !jsonAt(item, "quantity").is_number()
                || !jsonAt(item, "is_coupon_product").is_boolean())
                return "A cart item is not valid.";
            for (const char *key : {"unit_price", "regular_price", "total_price"})
                if (!decimalText(jsonAt(item, key)))
                    return std::string("The cart item ") + key + " must be a number given as text.";
        }
    }
    if (body.contains("lines")) {
        if (!body["lines"].is_array())
            return "The lines field must be a list.";
        for (const Json &line : body["lines"])
            if (!line.is_object() || !jsonAt(line, "part").is_string() || !decimalText(jsonAt(line, "amount"))
                || (line.contains("purchase_part_id") && !line["purchase_part_id"].is_number_integer()))
                return "A line is not valid.";
    }
    if (body.contains("discounts")) {
        if (!body["discounts"].is_array())
            return "The discounts field must be a list.";
        for (const Json &d : body["discounts"])
            if (!jsonAt(d, "discount_id").is_number_integer() || !decimalText(jsonAt(d, "gross_amount")))
                return "A discount is not valid.";
    }
    return std::nullopt;
}

Json *customerByCard(FakeBackend &backend, const std::string &cardId)
{
    Json &list = backend.state()["customers"]["list"];
    if (!list.is_array())
        return nullptr;
    for (Json &c : list)
        if (jsonText(jsonAt(jsonAt(c, "card"), "id")).toStdString() == cardId)
            return &c;
    return nullptr;
}

std::int64_t whole(const Json &v) { return std::int64_t(std::floor(decimalText(v).value_or(0) + 1e-9)); }

double number(const Json &rules, const char *key, double fallback)
{
    const Json &v = jsonAt(rules, key);
    return v.is_number() ? v.get<double>() : fallback;
}

// A whole number a rule holds (a fraction cut), 0 when it holds none.
std::int64_t ruleWhole(const Json &rules, const char *key)
{
    const Json &v = jsonAt(rules, key);
    return v.is_number() ? std::int64_t(std::trunc(v.get<double>())) : 0;
}

// Points the paid amount earns, as the till promises them: the card's rate (rounded down, or
// up when the rules say so) plus the visit's points, within the per-purchase minimum and
// maximum, times the tier's multiplier, rounded to a whole point.
std::int64_t earnedPoints(const Json &rules, double paid, double multiplier)
{
    if (jsonAt(rules, "points_enabled") != Json(true) || paid <= 0)
        return 0;
    const double per = number(rules, "points_per_currency", 0);
    const double money = number(rules, "currency_amount", 0);
    double sum = double(ruleWhole(rules, "points_per_visit"));
    if (per > 0 && money > 0) {
        const double rate = paid / money * per;
        sum += jsonAt(rules, "round_points_up") == Json(true) ? std::ceil(rate - 1e-9) : std::floor(rate + 1e-9);
        const std::int64_t minimum = ruleWhole(rules, "min_points_per_purchase");
        if (minimum >= 1 && sum < double(minimum))
            sum = double(minimum);
        const std::int64_t maximum = ruleWhole(rules, "max_points_per_purchase");
        if (maximum > 0 && sum > double(maximum))
            sum = double(maximum);
    }
    return std::int64_t(std::round(sum * multiplier));
}

// The customer's tier multiplier within 0..10; 1 without a tier or a readable value.
double tierMultiplier(const Json &customer)
{
    const Json &tier = jsonAt(customer, "tier");
    if (!tier.is_object() || jsonAt(tier, "id").is_null())
        return 1;
    const Json &v = jsonAt(tier, "points_multiplier");
    return v.is_number() ? std::clamp(v.get<double>(), 0.0, 10.0) : 1;
}

// Whether a sale on the typed amount (no purchase lines) takes a whole-sale discount whose
// rule earns no points.
bool discountEarnsNothing(FakeBackend &backend, const Json &body)
{
    if (!body.contains("discounts") || body.contains("lines"))
        return false;
    const Json &rules = jsonAt(jsonAt(jsonAt(backend.state(), "pos_settings"), body["shop_id"].get<std::string>().c_str()),
                               "discount_rules");
    if (!rules.is_array())
        return false;
    for (const Json &d : body["discounts"])
        for (const Json &r : rules)
            if (jsonAt(r, "id") == jsonAt(d, "discount_id") && jsonAt(r, "earns_points") == Json(false))
                return true;
    return false;
}

// The shop's sale-discount rule ids, or none when the shop's settings list no rules.
std::optional<std::vector<std::int64_t>> shopRuleIds(FakeBackend &backend, const std::string &shopId)
{
    const Json &rules = jsonAt(jsonAt(jsonAt(backend.state(), "pos_settings"), shopId.c_str()), "discount_rules");
    if (!rules.is_array())
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const Json &r : rules)
        if (jsonAt(r, "id").is_number_integer())
            ids.push_back(r["id"].get<std::int64_t>());
    return ids;
}

// The shop as the purchase history names it, and the partner it belongs to (the booking
// staff member's when the shop is not listed).
struct BookingShop
{
    Json shop;
    Json partnerId;
};

BookingShop bookingShop(FakeBackend &backend, const std::string &shopId, const Json &staff)
{
    BookingShop out{Json{{"id", QString::fromStdString(shopId).toLongLong()}, {"name", "Shop " + shopId}},
                    jsonAt(fakeauth::partnerOf(backend, staff), "id")};
    const Json &shops = jsonAt(backend.state(), "shops");
    if (shops.is_array())
        for (const Json &s : shops)
            if (jsonText(jsonAt(s, "id")).toStdString() == shopId) {
                out.shop["id"] = jsonAt(s, "id");
                if (jsonAt(s, "name").is_string())
                    out.shop["name"] = s["name"];
                if (!jsonAt(s, "partner_id").is_null())
                    out.partnerId = s["partner_id"];
            }
    return out;
}

} // namespace
} // namespace mirevo::test

using namespace mirevo;
using namespace mirevo::test;

MIREVO_FAKE_ROUTES(transactions)
{
    FakeBackend *b = &backend;

    backend.on("POST", "/*/partner-staff/mirevo-cards/create-transaction", [b](const RecordedRequest &r) {
        if (auto refused = fakeauth::refusal(*b, r))
            return *refused;
        const Json body = r.json();
        if (auto problem = shapeError(body))
            return fail(422, *problem);

        // A shop of another partner is not the staff member's to book at: refused as the
        // history and refunds refuse another partner's purchases.
        if (const Json *staff = fakeauth::staffFor(*b, r)) {
            const BookingShop shop = bookingShop(*b, body["shop_id"].get<std::string>(), *staff);
            if (shop.partnerId != jsonAt(fakeauth::partnerOf(*b, *staff), "id"))
                return fail(404, "Parduotuvė nerasta");
        }
        Json *customer = customerByCard(*b, body["card_id"].get<std::string>());
        if (!customer)
            return fail(404, "Kortelė nerasta");
        // The customer's own rules when the card has them, as the scan answer gives them.
        const Json rules = customer->contains("points_rules") ? (*customer)["points_rules"]
                                                             : jsonAt(b->state()["customers"], "points_rules");
        const double multiplier = tierMultiplier(*customer);

        // The rules a real backend enforces and the till cannot always know in time.
        const double amount = *decimalText(body["amount"]);
        const double finalAmount = *decimalText(body["final_amount"]);
        if (amount <= 0 && !body.contains("cart_items"))
            return fail(422, "Pirkimo suma turi būti didesnė už nulį");
        if (finalAmount > amount + 0.005)
            return fail(422, "Galutinė suma negali viršyti pirkimo sumos");
        Json &card = (*customer)["card"];
        const std::int64_t balance = jsonAt(card, "points_balance").is_number() ? card["points_balance"].get<std::int64_t>() : 0;
        const std::int64_t redeemed = body.contains("points_redeemed") ? whole(body["points_redeemed"]) : 0;
        if (redeemed > balance)
            return fail(422, "Kliento taškų nepakanka");
        const double minimum = number(rules, "min_points_for_redemption", 0);
        if (redeemed > 0 && redeemed < minimum)
            return fail(422, "Per mažai taškų panaudojimui");
        if (body.contains("discounts")) {
            if (auto ids = shopRuleIds(*b, body["shop_id"].get<std::string>())) {
                for (const Json &d : body["discounts"])
                    if (std::find(ids->begin(), ids->end(), d["discount_id"].get<std::int64_t>()) == ids->end())
                        return fail(422, "Nuolaidos taisyklė nebegalioja");
            }
        }

        // The development backend's fault that loses a sale's first sending before it is
        // booked: sent again, the sale is booked as any other.
        const Json lostOnce = jsonAt(jsonAt(jsonAt(b->state(), "faults"), "create_transaction"), "drop_once_before_booking");
        if (!lostOnce.is_null() && lostOnce == body["final_amount"]) {
            Json &seen = b->state()["faults_seen"][body["final_amount"].get<std::string>()];
            if (seen != Json(true)) {
                seen = true;
                return FakeReply::drop();
            }
        }

        // Adding a key to the section moves its members: find the customer again after it.
        Json &section = b->state()["customers"];
        const std::int64_t id = section.value("next_transaction_id", std::int64_t(8001));
        section["next_transaction_id"] = id + 1;
        customer = customerByCard(*b, body["card_id"].get<std::string>());
        Json &paidCard = (*customer)["card"];
        const std::int64_t awarded = discountEarnsNothing(*b, body) ? 0 : earnedPoints(rules, finalAmount, multiplier);
        const std::int64_t newBalance = balance - redeemed + awarded;
        paidCard["points_balance"] = newBalance;
        const double pointsMoney = body.contains("points_discount_amount") ? *decimalText(body["points_discount_amount"]) : 0.0;

        Json refundLines = Json::array();
        if (body.contains("lines")) {
            std::int64_t index = 0;
            for (const Json &line : body["lines"])
                refundLines.push_back(Json{{"index", index++}, {"remaining", *decimalText(line["amount"])},
                                           {"name", line["part"]}, {"code", line["part"]}});
        }
        Json record = Json::object();
        record["id"] = id;
        record["type"] = "purchase";
        record["status"] = "completed";
        record["amount"] = finalAmount;
        record["currency"] = body["currency"];
        record["points"] = std::to_string(awarded);
        record["description"] = body["description"].get<std::string>().empty() ? Json("Pirkimas") : body["description"];
        const BookingShop shop = bookingShop(*b, body["shop_id"].get<std::string>(), *fakeauth::staffFor(*b, r));
        record["shop"] = shop.shop;
        record["partner_id"] = shop.partnerId;
        record["transaction_date"] = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
        record["refund"] = Json{{"remaining", finalAmount}, {"refunded_amount", 0.0}, {"lines", refundLines}};
        record["request"] = body; // what the till sent, for tests and for a person looking at the fake
        Json &history = (*customer)["transactions"];
        if (!history.is_array())
            history = Json::array();
        history.insert(history.begin(), record);

        Json data = Json::object();
        data["transaction_id"] = id;
        data["original_amount"] = amount;
        data["final_amount"] = finalAmount;
        data["currency"] = body["currency"];
        data["points_awarded"] = awarded;
        data["points_redeemed"] = redeemed;
        data["points_discount_amount"] = pointsMoney;
        data["new_balance"] = newBalance;
        // The development backend's faults (its sample data's "faults" section): a sale of
        // one amount is booked and its answer lost, or never answered at all, so a person
        // can see what the till does when it cannot know whether a sale was recorded; or
        // answered late, so the till can be tried while a sale is being sent.
        const Json &faults = jsonAt(jsonAt(b->state(), "faults"), "create_transaction");
        if (jsonAt(faults, "drop_after_booking") == body["final_amount"])
            return FakeReply::drop();
        if (jsonAt(faults, "stall_after_booking") == body["final_amount"])
            return FakeReply::stall();
        FakeReply booked = FakeReply::json(201, Json{{"message", "Transakcija užregistruota"}, {"data", data}});
        // A slow answer: time to scan another card while the sale is being sent.
        if (jsonAt(faults, "slow_after_booking") == body["final_amount"])
            booked.delayMs = 6000;
        return booked;
    });
}
