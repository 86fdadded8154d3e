/*
 * Reads a customer's points rules and tier from backend JSON and derives the money value of
 * redeemed points, the most points may pay, the tier discount and the points a sale earns.
 * PointsContext::read gathers the rules, tier values, card balance and the sale's figures once.
 * The ...For functions then use the per-line totals when there are any; otherwise they apply the
 * whole-sale rule's switches to the sale amount. Missing or wrongly typed values give fallbacks
 * rather than errors.
 */
#include "features/pos/sale/points_rules.h"

#include "features/pos/sale/sale_ids.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

// Points rules come from the backend as numbers; any other type counts as absent.
double ruleNumber(const Json &rules, const char *key, double fallback)
{
    return jsonReal(jsonAt(rules, key)).value_or(fallback);
}

std::int64_t ruleWhole(const Json &rules, const char *key) { return wholePoints(ruleNumber(rules, key, 0)); }

// Only a value equal to JSON true switches a rule on; absence and anything else leave it off.
bool ruleOn(const Json &rules, const char *key) { return jsonAt(rules, key) == Json(true); }

// A tier counts only when it is a map with an id.
const Json *tierOf(const Json &customer)
{
    const Json &tier = jsonAt(customer, "tier");
    if (!tier.is_object() || jsonAt(tier, "id").is_null())
        return nullptr;
    return &tier;
}

// A present value is clamped into 0..upper, so a multiplier of 15 becomes 10 and -2 becomes 0. A
// missing tier or value gives the fallback unclamped.
double tierValue(const Json &customer, const char *key, double fallback, double upper)
{
    const Json *tier = tierOf(customer);
    if (!tier)
        return fallback;
    const std::optional<double> v = jsonRealLoose(jsonAt(*tier, key));
    if (!v)
        return fallback;
    return std::clamp(*v, 0.0, upper);
}

} // namespace

std::optional<Json> pointsRules(const Json &customer)
{
    const Json &rules = jsonAt(customer, "points_rules");
    if (!rules.is_object())
        return std::nullopt;
    return rules;
}

double tierPointsMultiplier(const Json &customer) { return tierValue(customer, "points_multiplier", 1.0, 10.0); }

double tierDiscountPercent(const Json &customer) { return tierValue(customer, "discount_percent", 0.0, 100.0); }

double pointsPerEuro(const Json &rules, double tierMultiplier)
{
    const double currency = ruleNumber(rules, "currency_amount", 0);
    // The negated test also catches a NaN currency. With points_per_currency 1, currency_amount 2
    // and a tier multiplier of 1.5, the result is 0.75 points per unit.
    if (!ruleOn(rules, "points_enabled") || !(currency > 0))
        return 0;
    return ruleNumber(rules, "points_per_currency", 0) / currency * tierMultiplier;
}

std::optional<std::int64_t> maxRedemptionPercent(const Json &rules)
{
    const std::optional<double> v = jsonReal(jsonAt(rules, "max_redemption_percent"));
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    // Clamped before conversion so that huge values stay within the 64-bit range; non-finite
    // values give none.
    return wholePoints(std::clamp(*v, -1.0e15, 1.0e15));
}

// Order matters: the rate is rounded, per-visit points are added, the minimum raises and the
// maximum cuts, and the multiplier comes last. For example, amount 25 at 1 point per 10 gives 2.5,
// floored to 2; adding 1 per visit gives 3, minimum 5 makes it 5, and a multiplier of 1.5 gives
// 7.5, which rounds to 8. Without a rate only per-visit points count, with no minimum or maximum.
std::int64_t purchasePoints(const Json &rules, double amount, double multiplier)
{
    if (!ruleOn(rules, "points_enabled") || !(amount > 0))
        return 0;
    const double perCurrency = ruleNumber(rules, "points_per_currency", 0);
    const double currency = ruleNumber(rules, "currency_amount", 0);
    const std::int64_t perVisit = ruleWhole(rules, "points_per_visit");
    double sum = 0;
    if (perCurrency > 0 && currency > 0) {
        const double rate = amount / currency * perCurrency;
        // Floating error must not cost or gift a point at a whole quotient: 0.30 / 0.10 is
        // 2.9999999999999996 and 2.10 / 0.30 is 7.000000000000001.
        sum = ruleOn(rules, "round_points_up") ? std::ceil(rate - 1e-9) : std::floor(rate + 1e-9);
        sum += double(perVisit);
        const std::int64_t minimum = ruleWhole(rules, "min_points_per_purchase");
        if (minimum >= 1 && sum < double(minimum))
            sum = double(minimum);
        const std::int64_t maximum = ruleWhole(rules, "max_points_per_purchase");
        if (maximum > 0 && double(maximum) < sum)
            sum = double(maximum);
    } else {
        sum = double(perVisit);
    }
    return wholePoints(std::round(sum * multiplier));
}

double calculateAmountFromPoints(std::int64_t points, const Json &rules)
{
    if (!ruleOn(rules, "points_redemption_enabled"))
        return 0;
    // With both keys absent, 10 points are worth 1, so 250 points give 25.0.
    const double perPoints = ruleNumber(rules, "points_per_currency_redemption", 10);
    const double currency = ruleNumber(rules, "currency_amount_redemption", 1);
    if (!(perPoints > 0))
        return 0;
    return double(points) / perPoints * currency;
}

std::int64_t pointsBalance(const Json &customer)
{
    const Json &balance = jsonAt(jsonAt(customer, "card"), "points_balance");
    // The balance may come as a whole number, as a list whose first element counts, or as a float;
    // anything else counts as 0.
    if (auto i = jsonInt(balance))
        return *i;
    if (balance.is_array())
        return balance.empty() ? 0 : jsonInt(balance.front()).value_or(0);
    if (balance.is_number_float())
        return wholePoints(balance.get<double>());
    return 0;
}

double tierDiscountAmount(double amount, double percent)
{
    if (!(amount > 0) || !(percent > 0))
        return 0;
    // Rounded to cents, with the percent capped at 100: 19.99 at 15% gives round(299.85) / 100 =
    // 3.00.
    return std::round(amount * std::min(percent, 100.0)) / 100.0;
}

PointsContext PointsContext::read(const Json &customer, std::optional<PurchaseTotals> lineTotals, double saleAmount,
                                  double pointsToRedeem, const std::optional<SaleDiscount> &wholeSaleRule)
{
    PointsContext c;
    c.rules = pointsRules(customer);
    c.tierMultiplier = tierPointsMultiplier(customer);
    c.tierPercent = tierDiscountPercent(customer);
    c.wholeSaleRule = wholeSaleRule;
    c.pointsToRedeem = pointsToRedeem;
    c.saleAmount = saleAmount;
    c.cardBalance = pointsBalance(customer);
    c.lineTotals = std::move(lineTotals);
    return c;
}

PurchaseTotals lineTotalsOf(const Json &customer, const QList<PurchaseLine> &purchaseLines, double pointsToRedeem)
{
    const Json rules = pointsRules(customer).value_or(Json());
    const double multiplier = tierPointsMultiplier(customer);
    const std::int64_t points = wholePoints(pointsToRedeem);
    // Points money counts only for a positive whole number of points and a rules map.
    const double pointsMoney = points > 0 && rules.is_object() ? calculateAmountFromPoints(points, rules) : 0;
    return purchaseTotals(purchaseLines, maxRedemptionPercent(rules), pointsMoney, pointsPerEuro(rules, multiplier),
                          multiplier);
}

double PointsContext::pointsMoney() const
{
    if (!(pointsToRedeem > 0) || !rules)
        return 0;
    return calculateAmountFromPoints(wholePoints(pointsToRedeem), *rules);
}

// Line totals win. Otherwise a whole-sale rule without tier discount gives 0, and in all other
// cases the tier percent applies to the amount.
double tierDiscountFor(const PointsContext &sale, double amount)
{
    if (sale.lineTotals)
        return sale.lineTotals->tierDiscount;
    if (sale.wholeSaleRule && !sale.wholeSaleRule->with_tier_discount)
        return 0;
    return tierDiscountAmount(amount, sale.tierPercent);
}

std::optional<double> tierPercentShown(const PointsContext &sale)
{
    if (sale.lineTotals)
        return sale.lineTotals->tierPercent;
    if (sale.wholeSaleRule && !sale.wholeSaleRule->with_tier_discount)
        return std::nullopt;
    if (!(sale.tierPercent > 0))
        return std::nullopt;
    return sale.tierPercent;
}

double redemptionLimitFor(const PointsContext &sale, double amount)
{
    if (sale.lineTotals)
        return sale.lineTotals->redeemableLimit;
    if (sale.wholeSaleRule && !sale.wholeSaleRule->redeemable)
        return 0;
    return redemptionLimit(maxRedemptionPercent(sale.rules.value_or(Json())), amount);
}

std::int64_t calculatePointsFromAmount(const Json &rules, double amount, const PointsContext &sale)
{
    if (sale.lineTotals) {
        const PurchaseTotals &t = *sale.lineTotals;
        // The tier multiplier is applied once to the general-rule points and the part points
        // together, and fixed points are added after it. For example, (4 + 3) × 1.5 = 10.5 rounds
        // to 11, and 5 fixed points make 16.
        const double earned = double(purchasePoints(rules, t.pointsBase) + t.partPoints) * sale.tierMultiplier;
        return wholePoints(std::round(earned) + double(t.fixedPoints));
    }
    if (sale.wholeSaleRule && !sale.wholeSaleRule->earns_points)
        return 0;
    // The base is the amount less its tier discount and the money of the redeemed points.
    const double base = pointsBaseAmount(amount, sale.pointsMoney(), tierDiscountFor(sale, amount));
    return purchasePoints(rules, base, sale.tierMultiplier);
}

double dropPointsOverLimit(const PointsContext &sale)
{
    // Drops the whole request to 0 rather than shrinking it, either when it exceeds the card
    // balance or when its money exceeds the limit by more than 0.001.
    if (!(sale.pointsToRedeem > 0) || !sale.rules)
        return sale.pointsToRedeem;
    if (wholePoints(sale.pointsToRedeem) > sale.cardBalance)
        return 0;
    if (sale.pointsMoney() > redemptionLimitFor(sale, sale.saleAmount) + 0.001)
        return 0;
    return sale.pointsToRedeem;
}

std::int64_t allowedPoints(const PointsContext &sale, std::int64_t requested)
{
    if (requested <= 0 || !sale.rules)
        return 0;
    const double minimum = ruleNumber(*sale.rules, "min_points_for_redemption", 0);
    if (double(requested) < minimum)
        return 0;
    const double onePoint = calculateAmountFromPoints(1, *sale.rules);
    if (!(onePoint > 0))
        return 0;
    // The 0.0001 keeps float error from losing a point at an exact multiple. With a limit of 12.35
    // and a point worth 0.10, fits is 123, so a request of 200 becomes 123, and a minimum of 150
    // then makes it 0.
    const double fits = std::floor((redemptionLimitFor(sale, sale.saleAmount) + 0.0001) / onePoint);
    const std::int64_t points = double(requested) <= fits ? requested : std::int64_t(std::max(fits, 0.0));
    return double(points) >= minimum ? points : 0;
}

} // namespace mirevo
