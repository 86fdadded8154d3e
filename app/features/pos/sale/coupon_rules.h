#pragma once
// How the till and its coupon sheets read a coupon map as the backend gives it: its status,
// the reward and validity texts, the pending countdown, the product a redemption needs, and
// the free-product cart line it becomes. Widget-free, so the rules are tested by tables.
#include "core/utils/json.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace mirevo::coupons {

// A reservation counts for 15 minutes from "pending_at".
inline constexpr std::int64_t kPendingSeconds = 900;

// "status", "active" when missing.
QString status(const Json &coupon);
// Reserved in an open sale: status "pending", or "is_pending" with a "pending_shop_id".
bool isPending(const Json &coupon);
// The tab's look: active, pending (either may hold with the other), inactive.
bool isActive(const Json &coupon);

// The tab card's reward line ("-12%", "-€5.00", the game-reward text), or none.
std::optional<QString> cardRewardLine(const Json &coupon);
// Whole seconds left of the reservation at `now`, or none when it ran out or
// "pending_at" cannot be read.
std::optional<std::int64_t> remainingSeconds(const Json &coupon, const QDateTime &now);
// "mm:ss", minutes not capped (14:05, 00:09).
QString formatRemainingTime(std::int64_t seconds);

// What a coupon's offer takes off its product. A "percentage" or "fixed" offer with a number
// in "discount_amount", else in "discount_value", takes that off; an offer whose "reward_type" is "free_product", every
// other offer, a game's prize and an offer without a value give the product free.
struct CouponOffer
{
    enum class Kind { freeProduct, percentage, fixed };
    Kind kind = Kind::freeProduct;
    double value = 0;
};
CouponOffer couponOffer(const Json &coupon);

// The one price every offer of a coupon's line (as the sheet built it) is taken off: the
// price the product sells at in this till (its ordinary line's "price", else the catalogue
// product's "price"), else the offer's "original_price" when above 0, else the price the
// sheet read off the product. So a coupon never makes a product dearer than it is without
// it, and what else is in the cart does not change what it costs.
double offerPriceBase(const Json &line, const Json *ordinary, const Json *catalogueProduct);

// Prices a coupon's line from `base` and the offer it carries: "price" and
// "discounted_price" what the customer pays for one, "discount_percentage" the share of the
// base taken off. A percentage takes its share (at most all of it), a fixed offer its value
// (at most the base), a free product all of it.
void priceCouponLine(Json &line, double base);

// Merges a coupon's line into the cart: its regular price (what the product is worth) comes
// from an ordinary line of the same product, else from the open category's products, never
// below what the line costs; its price from offerPriceBase; the same product of the same
// coupon raises that line's quantity.
Json mergeCouponLine(const Json &cart, const Json &products, const Json &line);

// ---- the coupon detail sheet ----
QString _getStatusText(const QString &status);
QColor _getStatusColor(const QString &status);
QString title(const Json &coupon);
QString _formatReward(const Json &coupon);
// none for "game_reward"; "12%" for a percentage; "€5.00" for anything else.
std::optional<QString> _formatDiscount(const QString &type, double value);
std::optional<QString> description(const Json &coupon);
QString _buildValidityText(const Json &coupon);
// "yyyy-MM-dd HH:mm:ss" as written (no conversion to local time); unreadable: unchanged.
QString formatDate(const QString &text);
bool _requiresProductSelection(const Json &coupon);
// The product a redemption takes without a choice: the coupon's "product", else its only
// "products" entry; none otherwise.
std::optional<Json> productWithoutChoice(const Json &coupon);

// A coupon or product id the backend cannot have given: the redemption stops with the
// coupon-product error.
class BadCouponData : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
// The coupon's id for the backend; throws BadCouponData when it is not a whole number.
std::int64_t couponId(const Json &coupon);
// The product's id for set-pending: none when missing; throws when present but not whole.
std::optional<std::int64_t> productId(const Json &product);
// The price the line is worth: "original_price" above 0, else the product's "price",
// else its "regular_price", else 0.
double regularPrice(const Json &coupon, const Json &product);
// The cart line of a product reserved with its coupon, priced by the coupon's offer.
Json couponLine(const Json &coupon, const Json &product);

} // namespace mirevo::coupons
