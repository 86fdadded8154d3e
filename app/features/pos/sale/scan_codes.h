#pragma once
// What a scanned text is: the cleaning and repeat rules of the scan handler, the coupon
// code patterns, the UUID test, and the customer map the till builds from a verified
// coupon. Pure functions, so the rules can be checked by tables without a till.
#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo::scan_codes {

inline constexpr int kShortestCode = 3;
inline constexpr std::int64_t kRepeatWindowMs = 1000;

// Trimmed, with every carriage return and line feed removed (scanners end codes with them).
QString clean(const QString &raw);

// The coupon code a text carries, tried in order: a K followed by at least five code
// characters (first match, as typed); a text of six or more that starts with K (the
// whole text in upper case); in a text of ten or more, the last run of six or more code
// characters. None otherwise.
std::optional<QString> couponCodeIn(const QString &text);

// 8-4-4-4-12 hexadecimal: a QR id, never a coupon code.
bool isUuid(const QString &text);

// The part of a coupon verification's data that holds the answer: its "data" when that
// is an object, else the data itself.
Json verificationAnswer(const Json &data);

// The customer map of a verified coupon that names its owner; a card is made up from the
// owner when the answer has none.
Json couponCustomerMap(const Json &answer, const QString &code);

// Whether a verified coupon's owner is the customer `held` by the till: the same owner id,
// or the same card when the answer names a card. Such a coupon leaves the held record as
// it is: the verification's partial record has no tier, games or coupons of hers.
bool couponOwnerIsHeld(const Json &held, const Json &answer);

// A scanned text, as the log may show it: the text itself in a debug build, only its
// length in a release build (codes are customers' identifiers).
QString forLog(const QString &code);

} // namespace mirevo::scan_codes
