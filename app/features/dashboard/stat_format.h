#pragma once
// How the dashboard writes its figures. Every rounding here takes the value scaled to
// the shown precision and rounds halves away from zero, so a figure reads the same on
// a card, in the chart and in the activity list (12.125 -> "12.13", 0.25 -> "0.3").
#include <QString>

#include <cstdint>

namespace mirevo::stat_format {

// The value with exactly `decimals` decimals and a point, no separators.
QString fixed(double value, int decimals);
// Nearest whole number; non-finite values count as 0.
std::int64_t whole(double value);
// "1,234,567": a comma between every group of three digits, the minus sign kept in front.
QString grouped(std::int64_t value);
// "€1234.50": the euro sign before the amount, two decimals, no separators.
QString money(double amount);
// Averages: one decimal ("6.6").
QString average(double value);
// Rates: one decimal and "%" ("26.9%").
QString rate(double value);

} // namespace mirevo::stat_format
