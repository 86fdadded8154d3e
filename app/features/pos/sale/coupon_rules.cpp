/*
 * Reads backend coupon maps for the till: status and pending state, a reservation's countdown, the
 * coupon sheet's texts, and the cart line a redeemed coupon becomes. couponLine builds that line
 * from a coupon and its product, storing the offer's kind and value under the line's own keys;
 * priceCouponLine then prices it from offerPriceBase, once when the line is built with no cart,
 * and again in mergeCouponLine once the cart and loaded products are known. offerOf and gameOf
 * return a shared null for a missing or non-map value, so readers look keys up without checks. Ids
 * that are not whole numbers throw BadCouponData.
 */
#include "features/pos/sale/coupon_rules.h"

#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_ids.h"

#include <algorithm>
#include <cmath>

namespace mirevo::coupons {

namespace {

// The offer a coupon's line carries, besides the keys every cart line has: the till prices
// the line again from them when it takes the line in. A free product carries none.
constexpr const char *kOfferTypeKey = "coupon_discount_type";
constexpr const char *kOfferValueKey = "coupon_discount_value";
// The offer's own price of the product ("original_price" above 0): the line is priced from it
// wherever the product is.
constexpr const char *kOfferOriginalKey = "coupon_original_price";

// A shown text of the offer, the game or the product: plain or per language.
QString shown(const Json &value) { return value.is_null() ? QString() : LocalizationHelper::getLocalizedText(value); }

// Returns a reference either way: the coupon's own map, or the static null that outlives every
// call.
const Json &offerOf(const Json &coupon)
{
    const Json &offer = jsonAt(coupon, "offer");
    static const Json none;
    return offer.is_object() ? offer : none;
}

const Json &gameOf(const Json &coupon)
{
    const Json &game = jsonAt(coupon, "game");
    static const Json none;
    return game.is_object() ? game : none;
}

// A text field that may be missing: empty then, never "null".
QString plainText(const Json &value) { return value.is_string() || value.is_number() ? jsonText(value) : QString(); }

// A price as another line or product holds it: a number as it is, a text read as one, else 0.
Json priceAsGiven(const Json &value)
{
    // A number keeps its integer or real type, which the cart maps preserve; anything unreadable
    // becomes 0.0.
    if (value.is_number())
        return value;
    return jsonRealLoose(value).value_or(0.0);
}

std::size_t listSize(const Json &value) { return value.is_array() ? value.size() : 0; }

std::optional<QDateTime> parseIso(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = jsonText(value).trimmed();
    // The form with milliseconds is tried first, then plain ISO; a text neither reads gives none.
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

} // namespace

QString status(const Json &coupon)
{
    const Json &s = jsonAt(coupon, "status");
    // Any non-string status, missing included, reads as active.
    return s.is_string() ? jsonText(s) : QStringLiteral("active");
}

bool isPending(const Json &coupon)
{
    if (status(coupon) == u"pending")
        return true;
    // Besides status "pending", both are needed: "is_pending" exactly true and a non-null
    // "pending_shop_id".
    return jsonAt(coupon, "is_pending") == Json(true) && !jsonAt(coupon, "pending_shop_id").is_null();
}

bool isActive(const Json &coupon) { return status(coupon) == u"active"; }

std::optional<QString> cardRewardLine(const Json &coupon)
{
    // Taken only when "offer" holds a map; a free-product offer then shows no line even when a
    // game is present.
    if (offerOf(coupon).is_object()) {
        // The card says what the line will take off: the same reading of the offer.
        const CouponOffer offer = couponOffer(coupon);
        if (offer.kind == CouponOffer::Kind::percentage)
            return QStringLiteral("-%1%").arg(qint64(std::trunc(offer.value)));
        if (offer.kind == CouponOffer::Kind::fixed)
            return QStringLiteral("-€") + money::grouped(offer.value);
        return std::nullopt;
    }
    // Any non-null "game" gives the game-reward text when there is no offer map.
    if (!jsonAt(coupon, "game").is_null())
        return t(QStringLiteral("pos.game_reward"));
    return std::nullopt;
}

std::optional<std::int64_t> remainingSeconds(const Json &coupon, const QDateTime &now)
{
    const std::optional<QDateTime> at = parseIso(jsonAt(coupon, "pending_at"));
    if (!at)
        return std::nullopt;
    // The reservation ends 900 seconds after "pending_at": pending at 10:00:00 and now 10:10:30.4
    // leave 269600 ms, returned as 269 seconds.
    const qint64 leftMs = now.msecsTo(at->addSecs(kPendingSeconds));
    // At or past the end the result is none, never 0.
    if (leftMs <= 0)
        return std::nullopt;
    return leftMs / 1000;
}

QString formatRemainingTime(std::int64_t seconds)
{
    // Minutes are not wrapped at 60: 3725 seconds gives "62:05".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

CouponOffer couponOffer(const Json &coupon)
{
    const Json &offer = offerOf(coupon);
    // A free product is free whatever else its offer carries.
    if (jsonAt(offer, "reward_type") == "free_product")
        return {};
    // The till's card and the line read the offer's value where the offer gives it first.
    std::optional<double> value = jsonReal(jsonAt(offer, "discount_amount"));
    if (!value)
        value = jsonReal(jsonAt(offer, "discount_value"));
    // A missing, infinite or NaN value leaves the product free.
    if (!value || !std::isfinite(*value))
        return {};
    const Json &type = jsonAt(offer, "discount_type");
    // Any other type, or none, is a free product whatever its value.
    if (type == "percentage")
        return {CouponOffer::Kind::percentage, *value};
    if (type == "fixed")
        return {CouponOffer::Kind::fixed, *value};
    return {};
}

double offerPriceBase(const Json &line, const Json *ordinary, const Json *catalogueProduct)
{
    // A held line or product counts once it has a non-null "price", even one reading as 0: an
    // ordinary line at 0 gives a base of 0 rather than falling through.
    const auto sellsAt = [](const Json *held) -> std::optional<double> {
        if (!held)
            return std::nullopt;
        const Json &price = jsonAt(*held, "price");
        if (price.is_null())
            return std::nullopt;
        const double read = cartNumber(price);
        // A negative price is raised to 0 and a non-finite one becomes 0, so the base is never
        // negative.
        return std::isfinite(read) ? std::max(read, 0.0) : 0.0;
    };
    if (const std::optional<double> price = sellsAt(ordinary))
        return *price;
    if (const std::optional<double> price = sellsAt(catalogueProduct))
        return *price;
    // The till does not sell it: the offer's own price of the product, else the price the
    // coupon's sheet read off it.
    const double original = cartNumber(jsonAt(line, kOfferOriginalKey));
    // Only prices above 0 count here: with no ordinary line or product, an original of 0 and a
    // "regular_price" of 8.50 give 8.50.
    if (std::isfinite(original) && original > 0)
        return original;
    const double sheet = cartNumber(jsonAt(line, "regular_price"));
    return std::isfinite(sheet) && sheet > 0 ? sheet : 0.0;
}

void priceCouponLine(Json &line, double base)
{
    const Json &type = jsonAt(line, kOfferTypeKey);
    const double value = jsonReal(jsonAt(line, kOfferValueKey)).value_or(0.0);
    double price = 0;
    // These defaults are the free-product case: a missing or unknown type leaves price 0 and 100
    // percent, whatever the value.
    double percent = 100;
    if (type == "percentage") {
        percent = std::clamp(value, 0.0, 100.0);
        // 25 percent of a base of 20 takes 5 off, leaving a price of 15.
        price = money::round(base - money::round(base * percent / 100));
    } else if (type == "fixed") {
        // The reduction is held within 0 and the base, which is why the base must not be negative;
        // a fixed 30 off 20 gives price 0 and 100 percent, 5 off 20 gives 25 percent.
        const double off = std::clamp(value, 0.0, base);
        price = money::round(base - off);
        // A base of 0 reports 0 percent rather than dividing by zero.
        percent = base > 0 ? money::round(off / base * 100) : 0.0;
    }
    line["price"] = price;
    line["discounted_price"] = price;
    line["discount_percentage"] = percent;
}

Json mergeCouponLine(const Json &cart, const Json &products, const Json &line)
{
    Json copy = line;
    const Json &productId = jsonAt(line, "product_id");
    // Ids are compared as Json values, so a text id does not match a numeric one; the first
    // ordinary line and the first loaded product with that id are used.
    const Json *ordinary = nullptr;
    if (cart.is_array())
        for (const Json &held : cart)
            if (jsonAt(held, "is_coupon_product") != Json(true) && jsonAt(held, "product_id") == productId) {
                ordinary = &held;
                break;
            }
    const Json *catalogued = nullptr;
    if (products.is_array())
        for (const Json &product : products)
            if (jsonAt(product, "id") == productId) {
                catalogued = &product;
                break;
            }
    if (ordinary) {
        // A missing or unreadable regular price reads as 0 here and is lifted to the line's price
        // below.
        copy["regular_price"] = priceAsGiven(jsonAt(*ordinary, "regular_price"));
    } else if (catalogued) {
        const Json &regular = jsonAt(*catalogued, "regular_price");
        copy["regular_price"] = priceAsGiven(!regular.is_null() ? regular : jsonAt(*catalogued, "price"));
    }
    // Priced from what the product sells at here, whatever else is in the cart; the
    // regular price only says what it is worth, and never less than what the line costs
    // (the subtotal counts regular prices and takes the reductions off again).
    priceCouponLine(copy, offerPriceBase(line, ordinary, catalogued));
    const double regular = cartNumber(jsonAt(copy, "regular_price"));
    // The negated form also replaces a NaN: a regular price of 0 with a price of 7.50 becomes
    // 7.50.
    if (!(std::isfinite(regular) && regular >= linePrice(copy)))
        copy["regular_price"] = copy["price"];

    // A cart that is not an array is replaced by a new empty one.
    Json merged = cart.is_array() ? cart : Json::array();
    for (Json &held : merged) {
        // The same product under the same coupon id only gains one in quantity; the held line
        // keeps its prices and the freshly priced copy is dropped.
        if (jsonAt(held, "is_coupon_product") == Json(true) && jsonAt(held, "product_id") == productId
            && jsonAt(held, "coupon_id") == jsonAt(line, "coupon_id")) {
            // A real quantity is cut and a non-number counts as 0, so such a line ends at 1.
            held["quantity"] = lineQuantity(held) + 1;
            return merged;
        }
    }
    // Otherwise the line goes at the end of the cart.
    merged.push_back(std::move(copy));
    return merged;
}

QString _getStatusText(const QString &s)
{
    if (s == u"active")
        return t(QStringLiteral("pos.coupon_active"));
    if (s == u"used")
        return t(QStringLiteral("pos.coupon_used"));
    if (s == u"expired")
        return t(QStringLiteral("pos.coupon_expired"));
    // Any other status, "pending" included, is shown as given.
    return s;
}

QColor _getStatusColor(const QString &s)
{
    if (s == u"active")
        return AppColors::primaryFixed();
    if (s == u"used")
        return AppColors::inactive();
    if (s == u"expired")
        return AppColors::error();
    // Any other status, "pending" included, takes the ink colour.
    return AppColors::ink();
}

QString title(const Json &coupon)
{
    const Json &game = gameOf(coupon);
    // The first non-empty of the offer's title, the game's title and the game's name.
    for (const QString &text : {shown(jsonAt(offerOf(coupon), "title")), shown(jsonAt(game, "title")), shown(jsonAt(game, "name"))})
        if (!text.isEmpty())
            return text;
    return t(QStringLiteral("pos.coupon_reward"));
}

std::optional<QString> _formatDiscount(const QString &type, double value)
{
    // Any type other than these two, an empty one included, falls to the euro text.
    if (type == u"game_reward")
        return std::nullopt;
    if (type == u"percentage")
        return QStringLiteral("%1%").arg(qint64(std::trunc(value)));
    return QStringLiteral("€") + money::grouped(value);
}

QString _formatReward(const Json &coupon)
{
    const Json &offer = offerOf(coupon);
    // Without an offer map, the game's reward description, title and name are tried in that order.
    if (!offer.is_object()) {
        const Json &game = gameOf(coupon);
        for (const char *key : {"reward_description", "title", "name"})
            if (const QString text = shown(jsonAt(game, key)); !text.isEmpty())
                return text;
        return t(QStringLiteral("pos.game_reward"));
    }
    // Details win over the discount, which is read from "discount_value" only, then the
    // description, then the generic reward text.
    if (const QString details = shown(jsonAt(offer, "reward_details")); !details.isEmpty())
        return details;
    if (const std::optional<double> value = jsonReal(jsonAt(offer, "discount_value"))) {
        const Json &type = jsonAt(offer, "discount_type");
        // A non-string type passes an empty text, which gives the euro form.
        if (auto text = _formatDiscount(type.is_string() ? jsonText(type) : QString(), *value))
            return *text;
    }
    const QString text = shown(jsonAt(offer, "description"));
    return text.isEmpty() ? t(QStringLiteral("pos.reward")) : text;
}

std::optional<QString> description(const Json &coupon)
{
    const Json &game = gameOf(coupon);
    for (const QString &text : {shown(jsonAt(offerOf(coupon), "description")), shown(jsonAt(game, "reward_description")),
                                shown(jsonAt(game, "description"))})
        if (!text.isEmpty())
            return text;
    return std::nullopt;
}

QString _buildValidityText(const Json &coupon)
{
    // Keys are tried in order; the first non-null one decides.
    for (const char *key : {"valid_until", "expires_at", "expiry_time", "end_at", "end_date"}) {
        const Json &value = jsonAt(coupon, key);
        if (value.is_null())
            continue;
        // The first end of validity present counts, even when it cannot be read.
        if (value.is_string() && !jsonText(value).trimmed().isEmpty())
            if (const std::optional<QDateTime> end = parseIso(value))
                return t(QStringLiteral("pos.valid_until"),
                         {{QStringLiteral("date"), end->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}});
        // A value present but blank, not a text or unreadable stops the search, so later keys are
        // not tried and the text says valid forever.
        break;
    }
    return t(QStringLiteral("pos.valid_forever"));
}

QString formatDate(const QString &text)
{
    // Wrapped in a Json only to reuse parseIso; the result shows seconds and is not converted to
    // local time.
    const std::optional<QDateTime> when = parseIso(Json(text.toStdString()));
    return when ? when->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : text;
}

bool _requiresProductSelection(const Json &coupon)
{
    // Any one of these forces a choice: a single product id does not, but one category id does.
    return jsonAt(offerOf(coupon), "reward_type") == "free_product" || jsonAt(coupon, "requires_product_selection") == Json(true)
           || listSize(jsonAt(coupon, "product_ids")) > 1 || listSize(jsonAt(coupon, "category_ids")) > 0
           || listSize(jsonAt(coupon, "products")) > 1;
}

std::optional<Json> productWithoutChoice(const Json &coupon)
{
    // A "product" map wins over the "products" list, whose only entry is taken whatever it holds.
    if (const Json &product = jsonAt(coupon, "product"); product.is_object())
        return product;
    if (const Json &products = jsonAt(coupon, "products"); products.is_array() && products.size() == 1)
        return products[0];
    return std::nullopt;
}

std::int64_t couponId(const Json &coupon)
{
    if (const std::optional<std::int64_t> id = couponIdOf(jsonAt(coupon, "id")))
        return *id;
    // Thrown when couponIdOf gives none for the coupon's "id".
    throw BadCouponData("coupon id is not a whole number");
}

std::optional<std::int64_t> productId(const Json &product)
{
    const Json &id = jsonAt(product, "id");
    // A missing id is none, not an error.
    if (id.is_null())
        return std::nullopt;
    if (const std::optional<std::int64_t> whole = productIdOf(id))
        return whole;
    throw BadCouponData("product id is not a whole number");
}

double regularPrice(const Json &coupon, const Json &product)
{
    // Only an "original_price" above 0 counts; a present product "price" is used even when it
    // reads as 0, and then "regular_price" is not looked at.
    const double original = jsonRealLoose(jsonAt(offerOf(coupon), "original_price")).value_or(0.0);
    if (original > 0)
        return original;
    if (const Json &price = jsonAt(product, "price"); !price.is_null())
        return jsonRealLoose(price).value_or(0.0);
    if (const Json &regular = jsonAt(product, "regular_price"); !regular.is_null())
        return jsonRealLoose(regular).value_or(0.0);
    return 0.0;
}

Json couponLine(const Json &coupon, const Json &product)
{
    const Json &nameValue = jsonAt(product, "name");
    // Only a product without a name is called a free product; an empty name stays empty.
    const QString name = nameValue.is_null() ? QStringLiteral("Free Product") : shown(nameValue);
    const Json &image = jsonAt(product, "image");
    const Json &imageUrl = jsonAt(product, "image_url");
    const Json &currency = jsonAt(product, "currency");
    Json line = Json::object();
    line["id"] = jsonAt(product, "id");
    line["product_id"] = jsonAt(product, "id");
    // A missing or non-text code leaves "Name ()".
    line["name"] = toStd(name + QStringLiteral(" (")
                         + plainText(jsonAt(coupon, "code")) + QLatin1Char(')'));
    line["description"] = toStd(shown(jsonAt(product, "description")));
    // The three prices hold their places here; the offer sets them below.
    line["price"] = 0.0;
    // mergeCouponLine replaces this from an ordinary line or a loaded product when either is
    // found.
    line["regular_price"] = regularPrice(coupon, product);
    line["discounted_price"] = 0.0;
    line["discount_percentage"] = 100.0;
    line["currency"] = currency.is_null() ? Json("EUR") : currency;
    line["quantity"] = 1;
    // Each picture key falls back to the other, so both carry the picture when only one is given.
    line["image"] = !image.is_null() ? image : imageUrl;
    line["image_url"] = !imageUrl.is_null() ? imageUrl : image;
    line["is_coupon_product"] = true;
    line["coupon_code"] = jsonAt(coupon, "code");
    line["coupon_id"] = jsonAt(coupon, "id");
    line["selected_product_id"] = jsonAt(product, "id");
    // Both coupon flags are set, so either of cart_line's tests sees this line.
    line["pending_coupon_redemption"] = true;
    const CouponOffer offer = couponOffer(coupon);
    // A free product carries no offer keys, so priceCouponLine leaves it at 0 and 100 percent.
    if (offer.kind != CouponOffer::Kind::freeProduct) {
        line[kOfferTypeKey] = offer.kind == CouponOffer::Kind::percentage ? "percentage" : "fixed";
        line[kOfferValueKey] = offer.value;
        const double original = jsonRealLoose(jsonAt(offerOf(coupon), "original_price")).value_or(0.0);
        // Stored only when finite and above 0, as offerPriceBase reads it.
        if (std::isfinite(original) && original > 0)
            line[kOfferOriginalKey] = original;
    }
    // With no cart or products, the base is the stored original price, else the regular price set
    // above, so the line is priced before it is merged.
    priceCouponLine(line, offerPriceBase(line, nullptr, nullptr));
    return line;
}

} // namespace mirevo::coupons
