/*
 * Reads and builds the cart's JSON lines: it spots coupon lines, splits a cart into reserved
 * coupon lines and the rest, reads prices and quantities leniently, and shapes lines for requests.
 * A catalogue product becomes a cart line through catalogueLine, and a cart line becomes a request
 * item through cartRequestItem; manualAmountItem builds a request item straight from a typed
 * amount with no product. Unreadable numbers fall back to 0, or to a count of 1, instead of
 * failing.
 */
#include "features/pos/sale/cart_line.h"

#include "core/utils/money.h"
#include "features/pos/sale/sale_ids.h"

#include <cmath>

namespace mirevo {

namespace {

const Json &valueOr(const Json &map, const char *key, const Json &fallback)
{
    const Json &v = jsonAt(map, key);
    // A missing key and an explicit null both give the fallback.
    return v.is_null() ? fallback : v;
}

// A price for the request: JSON numbers keep their integer/real type so that 2 × 3 goes out
// as "6" and 2.5 × 2 as "5.0"; a decimal text is read like the cart total reads it.
Json requestNumber(const Json &value)
{
    if (value.is_number())
        return value;
    if (value.is_string()) {
        if (auto d = jsonRealLoose(value))
            return Json(*d);
    }
    // Anything else, such as an object or an unreadable text, is priced at 0.
    return Json(0.0);
}

} // namespace

bool isCouponLine(const Json &line)
{
    // Only a JSON true counts; a "true" text or a 1 does not mark a coupon line.
    return jsonAt(line, "is_coupon_product") == Json(true) || isPendingCouponLine(line);
}

bool isPendingCouponLine(const Json &line) { return jsonAt(line, "pending_coupon_redemption") == Json(true); }

std::optional<CouponReservation> couponReservation(const Json &line)
{
    if (!isCouponLine(line))
        return std::nullopt;
    return CouponReservation{line, couponIdOf(jsonAt(line, "coupon_id"))};
}

QList<CouponReservation> couponReservations(const Json &cart)
{
    QList<CouponReservation> held;
    // A cart that is not an array holds no reservations.
    if (cart.is_array())
        for (const Json &line : cart)
            if (std::optional<CouponReservation> r = couponReservation(line))
                held << std::move(*r);
    return held;
}

QList<Json> reservedCouponLines(const Json &cart)
{
    QList<Json> lines;
    for (const CouponReservation &r : couponReservations(cart))
        lines << r.line;
    return lines;
}

Json withoutCouponLines(const Json &cart)
{
    // Keeps every line that is not a coupon line, in order; a non-array cart gives an empty array.
    Json kept = Json::array();
    if (cart.is_array())
        for (const Json &line : cart)
            if (!couponReservation(line))
                kept.push_back(line);
    return kept;
}

double cartNumber(const Json &value) { return jsonRealLoose(value).value_or(0.0); }

double linePrice(const Json &line) { return cartNumber(jsonAt(line, "price")); }

std::int64_t lineQuantity(const Json &line)
{
    const Json &q = jsonAt(line, "quantity");
    // A quantity that is not a JSON number, even a numeric text, counts as 0.
    return q.is_number() ? cutToWhole(q).value_or(0) : 0;
}

Json catalogueLine(const Json &product)
{
    static const Json zero(0.0);
    static const Json euro("EUR");
    static const Json none;
    const Json &price = valueOr(product, "price", zero);
    Json line = Json::object();
    line["product_id"] = jsonAt(product, "id");
    line["name"] = jsonAt(product, "name");
    line["price"] = price;
    // Without its own regular price, a line's regular price is the price it was given.
    line["regular_price"] = valueOr(product, "regular_price", price);
    line["discount_percentage"] = valueOr(product, "discount_percentage", zero);
    line["currency"] = valueOr(product, "currency", euro);
    // A catalogue product always enters the cart as a single unit.
    line["quantity"] = 1;
    line["variant_index"] = valueOr(product, "variant_index", none);
    line["image"] = jsonAt(product, "image");
    line["image_url"] = jsonAt(product, "image_url");
    line["is_coupon_product"] = jsonAt(product, "is_coupon_product");
    line["pending_coupon_redemption"] = jsonAt(product, "pending_coupon_redemption");
    line["coupon_id"] = jsonAt(product, "coupon_id");
    return line;
}

Json cartRequestItem(const Json &line)
{
    static const Json zero(0.0);
    const Json &quantity = jsonAt(line, "quantity");
    const Json price = requestNumber(jsonAt(line, "price"));
    // A missing or non-numeric quantity is priced as one unit.
    const Json count = quantity.is_number() ? quantity : Json(1);
    Json total;
    std::int64_t whole = 0;
    const auto wholePrice = jsonInt(price);
    const auto wholeCount = jsonInt(count);
    // Whole price and count give an exact integer total (3 × 2 is 6) unless the product overflows
    // 64 bits; otherwise the real product is rounded as money.
    if (wholePrice && wholeCount && !__builtin_mul_overflow(*wholePrice, *wholeCount, &whole))
        total = whole;
    else
        total = money::round(price.get<double>() * count.get<double>()); // 2.2 × 3 is 6.6, not 6.6000000000000005

    const Json &couponId = jsonAt(line, "coupon_id");
    Json item = Json::object();
    item["product_id"] = jsonAt(line, "product_id");
    item["product_name"] = jsonAt(line, "name");
    item["quantity"] = quantity.is_null() ? Json(1) : quantity;
    // Unit and regular prices go out as the line's own values in text form, not the normalised
    // number used for the total.
    item["unit_price"] = jsonText(valueOr(line, "price", zero)).toStdString();
    item["regular_price"] = jsonText(valueOr(line, "regular_price", zero)).toStdString();
    item["total_price"] = jsonText(total).toStdString();
    // Only a pending redemption line is sent as a coupon product; a line flagged only as a coupon
    // product is sent as false.
    item["is_coupon_product"] = isPendingCouponLine(line);
    item["coupon_id"] = couponId.is_null() ? Json() : Json(jsonText(couponId).toStdString());
    return item;
}

Json manualAmountItem(const QString &name, double saleAmount)
{
    // One amount serves as unit, regular and total price because the quantity is always 1.
    const std::string amount = shortestDecimal(saleAmount).toStdString();
    Json item = Json::object();
    item["product_id"] = nullptr;
    item["product_name"] = name.toStdString();
    item["quantity"] = 1;
    item["unit_price"] = amount;
    item["regular_price"] = amount;
    item["total_price"] = amount;
    item["is_coupon_product"] = false;
    item["coupon_id"] = nullptr;
    return item;
}

} // namespace mirevo
