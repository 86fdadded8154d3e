#pragma once
// How the till reads the ids and whole numbers the backend and the cart hand it. Ids come
// as JSON integers or as text, depending on the endpoint and on how a line was stored;
// every reader of one kind of id goes through the same function here, so a coupon held as
// "3015" is the same coupon on every path.
#include "core/utils/json.h"

#include <cstdint>
#include <optional>

namespace mirevo {

// The largest magnitude read as a whole number: beyond it a real no longer holds every
// whole number, so a cut or a comparison would name a different value.
inline constexpr double kLargestWhole = 9.0e15;

// A record id as the backend and stored records write one: a JSON integer, or text of
// decimal digits with an optional leading minus (no blanks, no plus sign). A real, any other
// type and anything beyond the 64-bit range give none.
std::optional<std::int64_t> wholeNumberOf(const Json &value);

// A number cut toward zero: a JSON number, or text holding a decimal number; none for
// anything else, for non-finite values and beyond kLargestWhole. For values the backend
// sends as amounts that the till uses whole (a tier id, a part id in a product map).
std::optional<std::int64_t> cutToWhole(const Json &value);
std::optional<std::int64_t> cutToWhole(double value);

// Points, counts and limits used whole: cut toward zero and held within ±kLargestWhole
// (an infinity gives the bound); 0 for NaN.
std::int64_t wholePoints(double points);

// The customer map's card "id" and owner "id" (wholeNumberOf).
std::optional<std::int64_t> cardIdOf(const Json &customer);
std::optional<std::int64_t> ownerIdOf(const Json &customer);
// A coupon id, as a coupon's "id" or a cart line's "coupon_id" holds it (wholeNumberOf).
std::optional<std::int64_t> couponIdOf(const Json &value);
// A product id, as a product's "id" or a cart line's "product_id" holds it: products come
// from the catalogue and the coupon products with integer ids, so only a JSON integer is one.
std::optional<std::int64_t> productIdOf(const Json &value);
// The customer's tier id: the "tier" map's "id", any number (or numeric text, as tier
// values may come) cut to a whole number; none without a tier map or a readable id.
std::optional<std::int64_t> tierIdOf(const Json &customer);

} // namespace mirevo
