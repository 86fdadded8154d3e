// Coupon and product-catalogue routes of the fake backend, over the "coupons" and
// "catalogue" sections of the state. Coupon paths carry their own "lt" segment; the
// patterns accept either language.
#include "fake_backend.h"
#include "fake_customer_record.h"

#include "core/utils/clock.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <map>
#include <set>

namespace mirevo::test {
namespace {

// The catalogue a fresh state starts with: two categories and three products, each product listing
// its categories as {id, name} objects. Coupons below also name products 103 and 202, which are
// not here, so any lookup through this catalogue drops them.
Json defaultCatalogue()
{
    return Json::parse(R"({
      "categories": [
        {"id": 1, "name": "Karšti gėrimai", "description": "Kava ir arbata", "image_url": null, "is_active": true},
        {"id": 2, "name": "Kepiniai", "description": null, "image_url": null, "is_active": true}
      ],
      "products": [
        {"id": 101, "name": "Kava su pienu", "description": "Didelis puodelis", "sku": "KAV-001", "barcode": "4770001000011",
         "type": "product", "price": 3.2, "currency": "EUR", "categories": [{"id": 1, "name": "Karšti gėrimai"}],
         "image_url": null, "is_active": true, "regular_price": null, "discounted_price": null, "discount_percentage": 0.0},
        {"id": 102, "name": "Žalioji arbata", "sku": "ARB-001", "barcode": "4770001000028", "type": "product", "price": 2.5,
         "currency": "EUR", "categories": [{"id": 1, "name": "Karšti gėrimai"}], "is_active": true, "discount_percentage": 0.0},
        {"id": 201, "name": "Cinamono bandelė", "sku": "KEP-001", "barcode": "4770001000035", "type": "product", "price": 2.8,
         "currency": "EUR", "categories": [{"id": 2, "name": "Kepiniai"}], "is_active": true, "discount_percentage": 0.0}
      ]
    })");
}

// Rūta's coupons: besides the first, one of each kind (a choice, one product, 10 % off a
// product, €1 off a product of one's choice, a reservation, a used one and a game prize).
Json defaultCoupons()
{
    // Coupons carry their products in three shapes: a product_ids list resolved against the
    // catalogue, a "products" array used as stored, or a single "product" object, which
    // couponProducts does not read. A title is either an lt/en object or plain text (3016), and a
    // status may be active, pending or used.
    return Json::parse(R"({
      "list": [
        {"id": 3001, "code": "KUPON-KAVA1", "user_id": 501, "card_id": 9001, "status": "active", "is_pending": false,
         "offer": {"title": {"lt": "Nemokama kava", "en": "Free coffee"},
                   "description": {"lt": "Bet kokia kava nemokamai", "en": "Any coffee for free"},
                   "discount_type": "free_product", "discount_value": 100, "reward_type": "product"},
         "product_ids": [101, 102], "category_ids": [], "requires_product_selection": true,
         "valid_until": "2027-03-31T23:59:59"},
        {"id": 3011, "code": "KVAL-501", "user_id": 501, "card_id": 9001, "status": "active", "is_pending": false, "offer": {"title": {"lt": "Kava dovanų", "en": "A free coffee"}, "description": {"lt": "Pasirinkite bet kurią kavą", "en": "Any coffee you like"}, "reward_details": {"lt": "1 kava nemokamai", "en": "1 free coffee"}, "discount_type": "free_product", "discount_value": 100, "reward_type": "free_product", "original_price": 0}, "product_ids": [101, 103], "requires_product_selection": true, "valid_until": "2027-06-30T23:59:59"},
        {"id": 3012, "code": "KBANDELE-501", "user_id": 501, "card_id": 9001, "status": "active", "is_pending": false, "offer": {"title": {"lt": "Bandelė dovanų", "en": "A free bun"}, "discount_type": "free_product", "discount_value": 100, "reward_type": "product"}, "product": {"id": 201, "name": "Cinamono bandelė", "description": "Šviežiai iškepta", "image_url": null, "price": 2.8, "currency": "EUR"}, "expires_at": "2027-02-28T18:00:00Z"},
        {"id": 3013, "code": "K10PROC-501", "user_id": 501, "card_id": 9001, "status": "active", "is_pending": false, "offer": {"title": {"lt": "10 % arbatai", "en": "10 % off tea"}, "discount_type": "percentage", "discount_value": 10, "reward_type": "discount"}, "products": [{"id": 102, "name": "Žalioji arbata", "price": 2.5, "currency": "EUR"}]},
        {"id": 3014, "code": "K1EUR-501", "user_id": 501, "card_id": 9001, "status": "active", "is_pending": false, "offer": {"title": {"lt": "1 € kepiniams", "en": "€1 off pastries"}, "discount_type": "fixed", "discount_value": 1, "reward_type": "discount"}, "category_ids": [2], "product_ids": [201, 202], "valid_until": "2027-01-31T23:59:59"},
        {"id": 3015, "code": "KLAUKIA-501", "user_id": 501, "card_id": 9001, "status": "pending", "is_pending": true, "pending_shop_id": 1, "pending_at": "2026-12-14T09:00:00Z", "offer": {"title": {"lt": "Arbata dovanų", "en": "A free tea"}, "discount_type": "free_product", "discount_value": 100, "reward_type": "product"}, "product": {"id": 102, "name": "Žalioji arbata", "price": 2.5, "currency": "EUR"}},
        {"id": 3016, "code": "KPANAUD-501", "user_id": 501, "card_id": 9001, "status": "used", "is_pending": false, "offer": {"title": "Gimtadienio dovana", "discount_type": "fixed", "discount_amount": 3, "reward_type": "discount"}, "redeemed_at": "2026-11-20T14:02:00"},
        {"id": 3017, "code": "ZAIDIMAS-501", "user_id": 501, "card_id": 9001, "status": "active", "is_pending": false, "game": {"id": 41, "title": {"lt": "Kavos kortelės prizas", "en": "Coffee card prize"}, "reward_description": {"lt": "Kava su pienu už 10 antspaudų", "en": "A latte for 10 stamps"}}, "product": {"id": 101, "name": "Kava su pienu", "price": 3.2, "currency": "EUR"}}
      ]
    })");
}

// Returns the named top-level section, replacing it with the seed when it is missing or not an
// object. A section that exists but has lost keys inside is left as it is, which is why catalogue
// and coupons repair their own arrays afterwards. The reference points into the backend's state,
// so writes through it change that state.
Json &section(FakeBackend &backend, const char *name, Json (*seed)())
{
    Json &s = backend.state();
    if (!s.contains(name) || !s[name].is_object())
        s[name] = seed();
    return s[name];
}

// A missing or non-array "categories" or "products" becomes empty instead of being reseeded, so
// the seed comes back only when the whole section is gone.
Json &catalogue(FakeBackend &b)
{
    Json &c = section(b, "catalogue", defaultCatalogue);
    for (const char *k : {"categories", "products"})
        if (!c.contains(k) || !c[k].is_array())
            c[k] = Json::array();
    return c;
}

// Seeded only when the section is absent; a broken "list" inside it becomes empty.
Json &coupons(FakeBackend &b)
{
    Json &c = section(b, "coupons", defaultCoupons);
    if (!c.contains("list") || !c["list"].is_array())
        c["list"] = Json::array();
    return c;
}

// Any non-string value, null included, gives an empty string, so a product without a sku or
// barcode never equals a non-empty query on it.
QString text(const Json &v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// True when categoryId is the id of any entry in the product's "categories" array, or equals its
// flat "category_id". The comparison is JSON equality, so the number 1 and the string "1" differ.
bool inCategory(const Json &product, const Json &categoryId)
{
    const Json &cats = jsonAt(product, "categories");
    if (cats.is_array())
        for (const Json &c : cats)
            if (jsonAt(c, "id") == categoryId)
                return true;
    return jsonAt(product, "category_id") == categoryId;
}

// A product without "is_active" counts as active; only an explicit false hides it.
bool isActive(const Json &x) { return x.value("is_active", true) != false; }

FakeReply fail(int status, const char *message) { return FakeReply::json(status, Json{{"message", message}}); }

// The first coupon whose id equals the given JSON value, or null. The pointer refers into the
// stored list and holds only while that list is not resized.
Json *findCoupon(FakeBackend &b, const Json &id)
{
    for (Json &c : coupons(b)["list"])
        if (c.value("id", Json()) == id)
            return &c;
    return nullptr;
}

// An explicit "products" array on the coupon is returned as stored. Otherwise the catalogue
// products whose id is in "product_ids" are returned in catalogue order. For 3014 (ids 201 and
// 202) only 201 comes back, because 202 is not in the catalogue. 3012, which has only a single
// "product", gives an empty list.
Json couponProducts(FakeBackend &b, const Json &coupon)
{
    Json out = Json::array();
    if (jsonAt(coupon, "products").is_array())
        return coupon["products"];
    const Json &ids = jsonAt(coupon, "product_ids");
    for (const Json &p : catalogue(b)["products"])
        if (ids.is_array() && std::find(ids.begin(), ids.end(), p.value("id", Json())) != ids.end())
            out.push_back(p);
    return out;
}

// The customer whose id equals the coupon's user_id, returned as a copy, or null when no customer
// matches or the customers section has no list.
Json ownerOf(FakeBackend &b, const Json &coupon)
{
    const Json &list = jsonAt(jsonAt(b.state(), "customers"), "list");
    if (list.is_array())
        for (const Json &c : list)
            if (c.value("id", Json()) == jsonAt(coupon, "user_id"))
                return c;
    return Json();
}

} // namespace
} // namespace mirevo::test

using namespace mirevo;
using namespace mirevo::test;

// Each handler holds the backend through the raw pointer b. The two calls below seed both sections
// when the routes are registered. Handlers call the accessors again, so a state replaced later is
// reseeded or repaired on the next request.
MIREVO_FAKE_ROUTES(catalog)
{
    FakeBackend *b = &backend;
    catalogue(backend);
    coupons(backend);

    // --- products
    backend.on("GET", "/*/partner-staff/products", [b](const RecordedRequest &) {
        // Written around the stored list instead of copying it: benchmarks serve 100,000
        // products from here, in the same process as the client they measure.
        const Json &list = catalogue(*b)["products"];
        // Inactive products are included here, unlike in search.
        const std::string body = R"({"data":{"products":)" + (list.is_array() ? list.dump() : std::string("[]")) + "}}";
        return FakeReply::text(200, QByteArray::fromStdString(body), "application/json");
    });
    backend.on("GET", "/*/partner-staff/products/categories", [b](const RecordedRequest &) {
        Json &c = catalogue(*b);
        // Active products per category id, in one pass over the products.
        std::map<std::string, std::int64_t> counts;
        for (const Json &p : c["products"]) {
            if (!isActive(p))
                continue;
            std::set<std::string> ids;
            if (const Json &cats = jsonAt(p, "categories"); cats.is_array())
                for (const Json &cat : cats)
                    ids.insert(jsonAt(cat, "id").dump());
            ids.insert(jsonAt(p, "category_id").dump());
            for (const auto &id : ids)
                ++counts[id];
        }
        Json list = Json::array();
        for (Json cat : c["categories"]) {
            const auto n = counts.find(cat["id"].dump());
            // Categories are iterated as copies, so products_count goes only into the reply and
            // never into state. With the seed, category 1 gets 2 and category 2 gets 1; a category
            // with no active products gets 0.
            cat["products_count"] = n == counts.end() ? 0 : n->second;
            list.push_back(std::move(cat));
        }
        return FakeReply::json(Json{{"data", {{"categories", list}}}});
    });
    backend.on("GET", "/*/partner-staff/products/category/*", [b](const RecordedRequest &r) {
        bool ok = false;
        // With SkipEmptyParts, "/lt/partner-staff/products/category/7" splits into lt,
        // partner-staff, products, category and 7, so index 4 is the id. Text that is not a whole
        // number fails the conversion and gets 422.
        const std::int64_t id = r.path.split(u'/', Qt::SkipEmptyParts).value(4).toLongLong(&ok);
        if (!ok)
            return fail(422, "Neteisingas kategorijos numeris");
        Json list = Json::array();
        // Inactive products are listed here too, and matching goes through inCategory, so only a
        // numeric category id can match.
        for (const Json &p : catalogue(*b)["products"])
            if (inCategory(p, id))
                list.push_back(p);
        return FakeReply::json(Json{{"data", {{"products", list}}}});
    });
    backend.on("GET", "/*/partner-staff/products/search", [b](const RecordedRequest &r) {
        const QString q = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
        Json list = Json::array();
        for (const Json &p : catalogue(*b)["products"]) {
            // A product matches when its name contains the trimmed query ignoring case, when its
            // sku equals the query ignoring case, or when its barcode equals it exactly. So "kava"
            // finds 101 by name and "kav-001" finds it by sku, but part of a barcode finds
            // nothing.
            const bool hit = text(jsonAt(p, "name")).contains(q, Qt::CaseInsensitive) || text(jsonAt(p, "sku")).compare(q, Qt::CaseInsensitive) == 0
                || text(jsonAt(p, "barcode")) == q;
            if (hit && isActive(p))
                list.push_back(p);
        }
        // total_count is the number of matches in this reply; results are not paged.
        const auto count = list.size();
        return FakeReply::json(Json{{"data", {{"products", list}, {"total_count", count}}}});
    });

    // --- coupons
    backend.on("POST", "/*/partner-staff/coupons/verify", [b](const RecordedRequest &r) {
        // The code is trimmed and compared ignoring case, so " kupon-kava1 " finds 3001. The first
        // coupon with that code wins.
        const QString code = text(jsonAt(r.json(), "coupon_code")).trimmed();
        for (const Json &c : coupons(*b)["list"]) {
            if (text(jsonAt(c, "code")).compare(code, Qt::CaseInsensitive) != 0)
                continue;
            // Only used coupons are refused. Pending ones verify like active ones, and a coupon
            // without a status counts as active.
            if (c.value("status", "active") == "used")
                return fail(422, "Kuponas jau panaudotas");
            const Json owner = ownerOf(*b, c);
            Json data = Json::object();
            // When no customer owns the coupon, user is an empty object and no owner rules are
            // merged below.
            data["user"] = owner.is_object() ? Json{{"id", owner["id"]}, {"name", owner["name"]}, {"email", owner.value("email", "")},
                                                    {"phone", owner.value("phone", "")},
                                                    {"points_balance", jsonAt(jsonAt(owner, "card"), "points_balance")}}
                                             : Json::object();
            data["coupon"] = c;
            data["card"] = jsonAt(owner, "card");
            // These are defaults. update() overwrites any of these keys that
            // customerRulesAndCounts returns for the owner.
            data["coupons_count"] = 1;
            data["games_count"] = 0;
            data["points_rules"] = jsonAt(jsonAt(b->state(), "customers"), "points_rules");
            // The owner's own rules and counts, as her card's scan gives them.
            if (owner.is_object())
                data.update(customerRulesAndCounts(*b, owner));
            return FakeReply::json(Json{{"data", data}});
        }
        return fail(404, "Kuponas nerastas");
    });
    backend.on("POST", "/*/partner-staff/coupons/get-card-coupons", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json list = Json::array();
        // A body may name a card, a user or both. With both, a coupon matching either one is
        // listed; with neither, the list is empty.
        const bool byCard = body.contains("card_id");
        const bool byUser = body.contains("user_id");
        for (const Json &c : coupons(*b)["list"]) {
            const bool mine = (byCard && jsonAt(c, "card_id") == body["card_id"]) || (byUser && jsonAt(c, "user_id") == body["user_id"]);
            // Used coupons too: the till shows them as inactive.
            if (mine)
                list.push_back(c);
        }
        return FakeReply::json(Json{{"data", {{"coupons", list}}}});
    });
    // Shared by the three status routes. A move is allowed from the named status, and a move to
    // used is also allowed straight from active, so redeem works with or without a reservation
    // first. Set-pending on a pending coupon, cancel-pending on an active one and every move of a
    // used coupon get 422. A coupon without a status counts as active.
    auto changeStatus = [b](const RecordedRequest &r, const char *from, const char *to) {
        const Json body = r.json();
        Json *c = findCoupon(*b, jsonAt(body, "coupon_id"));
        if (!c)
            return fail(404, "Kuponas nerastas");
        const std::string status = c->value("status", "active");
        if (status != from && !(std::string(to) == "used" && status == "active"))
            return fail(422, "Kupono būsena neleidžia šio veiksmo");
        (*c)["status"] = to;
        (*c)["is_pending"] = std::string(to) == "pending";
        // A reservation holds for 15 minutes from when it was made, in the shop that made it.
        if (std::string(to) == "pending") {
            (*c)["pending_at"] = Clock::instance().now().toUTC().toString(Qt::ISODate).toStdString();
            (*c)["pending_shop_id"] = jsonAt(body, "shop_id");
        } else {
            // Leaving pending for any other status drops both reservation fields, so an active or
            // used coupon never keeps an old pending_at.
            c->erase("pending_at");
            c->erase("pending_shop_id");
        }
        // selected_product_id is stored on any of the three moves when sent, and stays on the
        // coupon until a later move sends a new one.
        if (body.contains("selected_product_id"))
            (*c)["selected_product_id"] = body["selected_product_id"];
        if (std::string(to) == "used")
            (*c)["redeemed_at"] = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
        return FakeReply::json(Json{{"data", {{"coupon", *c}}}, {"message", "OK"}});
    };
    // The from/to pairs define the allowed moves: active to pending, pending or active to used,
    // and pending back to active.
    backend.on("POST", "/*/partner-staff/coupons/set-pending", [changeStatus](const RecordedRequest &r) { return changeStatus(r, "active", "pending"); });
    backend.on("POST", "/*/partner-staff/coupons/redeem", [changeStatus](const RecordedRequest &r) { return changeStatus(r, "pending", "used"); });
    backend.on("POST", "/*/partner-staff/coupons/cancel-pending", [changeStatus](const RecordedRequest &r) { return changeStatus(r, "pending", "active"); });
    // The coupon is looked up by its exact JSON id, so a coupon_id sent as text finds nothing and
    // gets 404.
    backend.on("POST", "/*/partner-staff/coupons/get-products", [b](const RecordedRequest &r) {
        Json *c = findCoupon(*b, jsonAt(r.json(), "coupon_id"));
        if (!c)
            return fail(404, "Kuponas nerastas");
        return FakeReply::json(Json{{"data", {{"products", couponProducts(*b, *c)}}}});
    });
}
