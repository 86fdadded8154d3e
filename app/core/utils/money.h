#pragma once
#include "core/utils/json.h"

#include <QString>

namespace mirevo::money {

// Cents, halves away from zero.
double round(double amount);
// Wire form of an amount: a JSON real of the rounded value (12 -> 12.0, 12.5 -> 12.5).
Json toJson(double amount);
// Text form sent where the backend expects text: "12.0", "12.5".
QString toText(double amount);
// "12.50": the plain form, for what is typed, parsed or sent.
QString twoDecimals(double amount);
// What a person reads: two decimals after a point, the thousands grouped as the language
// groups them: "902 499.99" in Lithuanian (a no-break space), "902,499.99" in English.
QString grouped(double amount);
// "€12.50" (negative amounts "-€12.50"), grouped
QString format(double amount);
// Discount size, starting with U+2212: "−€2.50", grouped
QString discount(double amount);

inline constexpr QChar kMinusSign = QChar(0x2212);

} // namespace mirevo::money
