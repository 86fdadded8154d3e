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
// "12.50"
QString twoDecimals(double amount);
// "€12.50" (negative amounts "-€12.50")
QString format(double amount);
// Discount size, starting with U+2212: "−€2.50"
QString discount(double amount);

inline constexpr QChar kMinusSign = QChar(0x2212);

} // namespace mirevo::money
