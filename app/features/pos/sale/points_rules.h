#pragma once
// Points and tier arithmetic of a sale: what an amount earns, what points are worth, how
// much of the sale points may pay, and the tier discount in money. Pure functions of their
// inputs; the till passes what it holds at the moment (customer map, sale state).
#include "core/utils/json.h"
#include "features/pos/sale/goods_split.h"
#include "features/pos/sale/sale_discount.h"

#include <QList>

#include <cstdint>
#include <optional>

namespace mirevo {

// The customer's points rules: a copy of "points_rules" when it is a map, else none.
std::optional<Json> pointsRules(const Json &customer);

// The tier's points multiplier within 0..10; 1 without a tier that has an id, or when the
// value does not read as a number (numeric text is read).
double tierPointsMultiplier(const Json &customer);
// The tier's discount percent within 0..100; 0 without a tier with an id or a readable value.
double tierDiscountPercent(const Json &customer);

// Points per euro of the rules times the tier multiplier; 0 when points are off or the
// rate has no money amount. `rules` may be null (no rules).
double pointsPerEuro(const Json &rules, double tierMultiplier);

// The rules' "max_redemption_percent" cut to a whole number; none when absent.
std::optional<std::int64_t> maxRedemptionPercent(const Json &rules);

// The whole points `amount` earns under `rules` (rate, visit points, minimum and maximum per
// purchase), times `multiplier`, rounded halves away from zero. 0 when points are off or the
// amount is not above 0.
std::int64_t purchasePoints(const Json &rules, double amount, double multiplier = 1);

// The money `points` pay under `rules` (default 10 points per 1.00); 0 when redemption is off.
// Not rounded: the redemption panel shows the same value.
double calculateAmountFromPoints(std::int64_t points, const Json &rules);

// The customer's points balance as the card gives it: a whole number, the first element of a
// list, a real cut to a whole number; anything else 0.
std::int64_t pointsBalance(const Json &customer);

// The tier discount of `amount` at `percent` (limited to 0..100), in cents; 0 when either is
// not above 0.
double tierDiscountAmount(double amount, double percent);

// What the till holds of a sale when it converts between money, points and limits.
struct PointsContext
{
    std::optional<Json> rules;     // the customer's points rules, none without
    double tierMultiplier = 1;     // tierPointsMultiplier of the customer
    double tierPercent = 0;        // tierDiscountPercent of the customer
    // Set exactly when the till has purchase parts: the totals of all its purchase lines.
    std::optional<PurchaseTotals> lineTotals;
    // The rule of the whole-sale discount while it takes money off the typed amount.
    std::optional<SaleDiscount> wholeSaleRule;
    double pointsToRedeem = 0;
    double saleAmount = 0;
    std::int64_t cardBalance = 0; // pointsBalance of the customer: what the card holds now

    // Reads the customer map; `lineTotals` are the till's line totals when it has parts
    // (lineTotalsOf), none without parts.
    static PointsContext read(const Json &customer, std::optional<PurchaseTotals> lineTotals, double saleAmount,
                              double pointsToRedeem, const std::optional<SaleDiscount> &wholeSaleRule);

    // The money value of the points being redeemed (cut to whole points); 0 without rules.
    double pointsMoney() const;
};

// The totals of a till's purchase lines for `customer`: the lines with the customer's
// redemption percent, the money of `pointsToRedeem` (whole points), the points per euro and
// the tier multiplier.
PurchaseTotals lineTotalsOf(const Json &customer, const QList<PurchaseLine> &purchaseLines, double pointsToRedeem);

// The tier discount in money for `amount`: the line totals' when the till has parts; 0 under a
// whole-sale discount without tier discount; else tierDiscountAmount at the tier percent.
double tierDiscountFor(const PointsContext &sale, double amount);

// The percent the tier-discount row shows beside its money: the one percent the sale's
// parts take (none when they differ), else the tier's own; none when there is no percent.
std::optional<double> tierPercentShown(const PointsContext &sale);

// The most money points may pay for `amount`: the line totals' limit with parts; 0 under a
// whole-sale discount that is not redeemable; else redemptionLimit of the rules' percent.
double redemptionLimitFor(const PointsContext &sale, double amount);

// The whole points a sale of `amount` earns under `rules`, after tier discount and points
// money, with the tier multiplier (parts: their base, own-rate and fixed points).
std::int64_t calculatePointsFromAmount(const Json &rules, double amount, const PointsContext &sale);

// The points to redeem after a change of the amount, the lines or the card's record:
// unchanged while the card holds them and their money fits the limit of the sale amount
// (0.001 tolerance), else 0.
double dropPointsOverLimit(const PointsContext &sale);

// How many of `requested` points may be redeemed now: cut to what the limit pays, and 0
// below the rules' minimum or without rules.
std::int64_t allowedPoints(const PointsContext &sale, std::int64_t requested);

} // namespace mirevo
