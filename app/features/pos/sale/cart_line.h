#pragma once
// Cart lines: one JSON map per product in the sale, a catalogue line or a coupon's free
// product. The till keeps them as maps because parked sales and the backend get them back
// with their key order and integer/real types intact; these helpers read and build them.
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

// True for a coupon's free product ("is_coupon_product" or "pending_coupon_redemption" true).
bool isCouponLine(const Json &line);
// True for a coupon line reserved for this sale and redeemed when it is paid.
bool isPendingCouponLine(const Json &line);

// A cart line that holds a coupon reservation on the backend, with the coupon id to release
// or redeem it by (couponIdOf of its "coupon_id"; none when it cannot be read, and then
// nothing can be asked of the backend for it).
struct CouponReservation
{
    Json line;
    std::optional<std::int64_t> couponId;
};
// Every coupon line holds a reservation: the free product was reserved when it entered the
// cart, whichever of the two flags marks it. None for any other line.
std::optional<CouponReservation> couponReservation(const Json &line);
// The reservations of the cart, in cart order.
QList<CouponReservation> couponReservations(const Json &cart);

// The lines of the cart's reservations, in cart order.
QList<Json> reservedCouponLines(const Json &cart);
// The cart without its coupon lines: what stays when the customer's reservations go.
Json withoutCouponLines(const Json &cart);

// A price as the cart counts it: a number, or a text holding a decimal number; else 0.
double cartNumber(const Json &value);
// The line's "price" as the cart counts it.
double linePrice(const Json &line);
// The line's "quantity" as a whole number (a real is cut); 0 when it is not a number.
std::int64_t lineQuantity(const Json &line);

// A new ordinary line of one unit of `product` (a catalogue product map; for a variant the
// map already carries the variant's name, price and "variant_index").
Json catalogueLine(const Json &product);

// The line as an item of the create-transaction request's "cart_items".
Json cartRequestItem(const Json &line);
// The item that stands for a typed amount on a simple till; `name` is the translated label.
Json manualAmountItem(const QString &name, double saleAmount);

} // namespace mirevo
