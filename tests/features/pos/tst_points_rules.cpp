/*
 * Checks the loyalty points rules on plain JSON: points earned per purchase, the tier multiplier
 * and discount, rate conversions, the card balance and redemption limits. Customers are JSON
 * objects with a card, points_rules and an optional tier. earning() supplies enabled rules at one
 * point per unit, and simpleSale reads a PointsContext without line totals. partsTillPoints
 * instead passes totals from lineTotalsOf, which changes where the tier discount and the limit
 * come from. Most checks are tables in which each row is one rule or edge case.
 */
#include "test_registry.h"

#include "features/pos/sale/points_rules.h"
#include "sale_test_types.h"

#include <QTest>

using namespace mirevo;

namespace {

// Enabled rules at one point per currency unit; keys in extra replace or add to these, so a row
// can change a single field.
Json earning(Json extra = Json::object())
{
    Json j = {{"points_enabled", true}, {"points_per_currency", 1}, {"currency_amount", 1}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

// Card 5 always holds 300 points; the tier key is added only when one is given, so its absence can
// be tested.
Json customer(Json rules, Json tier = nullptr)
{
    Json c = {{"card", {{"id", 5}, {"points_balance", 300}}}, {"points_rules", std::move(rules)}};
    if (!tier.is_null())
        c["tier"] = std::move(tier);
    return c;
}

// Passing nullopt for line totals gives the simple-till context, where the amount and points are
// taken as given.
PointsContext simpleSale(const Json &c, double amount, double points = 0, std::optional<SaleDiscount> rule = std::nullopt)
{
    return PointsContext::read(c, std::nullopt, amount, points, rule);
}

} // namespace

class TestPointsRules : public QObject
{
    Q_OBJECT
private slots:
    void purchasePoints_data()
    {
        QTest::addColumn<Json>("rules");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<int>("expected");
        // Five points per visit and a minimum of ten per purchase; the rows below show that the
        // minimum is applied before the multiplier.
        const Json visitMin = earning({{"points_per_visit", 5}, {"min_points_per_purchase", 10}});
        // 3.50 plus the 5 visit points stays under ten, so it is raised to the minimum 10.
        QTest::newRow("3.50 raised to minimum") << visitMin << 3.50 << 1.0 << 10;
        // The same 10 times 1.5 gives 15, so the multiplier acts on the raised total.
        QTest::newRow("times 1.5") << visitMin << 3.50 << 1.5 << 15;
        // Rounding up gives 4, plus 5 for the visit is 9, still raised to 10.
        QTest::newRow("round up 3.01 then minimum") << Json(earning({{"points_per_visit", 5}, {"min_points_per_purchase", 10}, {"round_points_up", true}}))
                                                    << 3.01 << 1.0 << 10;
        QTest::newRow("round up 3.01 rate alone") << earning({{"round_points_up", true}}) << 3.01 << 1.0 << 4;
        // Only a boolean true turns rounding up on; the text "true" leaves 3.01 rounded down to 3.
        QTest::newRow("round up text flag is off") << earning({{"round_points_up", "true"}}) << 3.01 << 1.0 << 3;
        // With nothing spent, neither the visit points nor the minimum are given.
        QTest::newRow("amount 0 earns nothing") << visitMin << 0.0 << 1.0 << 0;
        // points_enabled must be boolean true; the number 1 leaves earning off.
        QTest::newRow("disabled") << Json{{"points_enabled", 1}, {"points_per_currency", 1}, {"currency_amount", 1}} << 50.0 << 1.0 << 0;
        QTest::newRow("no rules") << Json() << 50.0 << 1.0 << 0;
        QTest::newRow("max 0 is no max") << earning({{"max_points_per_purchase", 0}}) << 250.0 << 1.0 << 250;
        // A real maximum is cut to a whole 100.
        QTest::newRow("max caps") << earning({{"max_points_per_purchase", 100.9}}) << 250.0 << 1.0 << 100;
        // No per-currency rate is set here, so only the visit points count, cut to 5.
        QTest::newRow("visit points alone") << Json{{"points_enabled", true}, {"points_per_visit", 5.7}} << 1.0 << 1.0 << 5;
        // 0.5 spent gives 0 points; a minimum of 0.5 is under one point and raises nothing.
        QTest::newRow("minimum below 1 is none") << earning({{"min_points_per_purchase", 0.5}}) << 0.5 << 1.0 << 0;
        // In double, 0.30 / 0.10 is 2.9999999999999996, yet the result is 3, so the rate division
        // tolerates float error.
        QTest::newRow("0.30 at 1 per 0.10") << earning({{"currency_amount", 0.1}}) << 0.30 << 1.0 << 3;
        // 2.10 is exactly seven lots of 0.30, so rounding up must not add a point for float noise;
        // 2.11 in the next row does go up to 8.
        QTest::newRow("2.10 at 1 per 0.30 up") << earning({{"currency_amount", 0.3}, {"round_points_up", true}}) << 2.10 << 1.0 << 7;
        QTest::newRow("2.11 at 1 per 0.30 up") << earning({{"currency_amount", 0.3}, {"round_points_up", true}}) << 2.11 << 1.0 << 8;
        // 5 points times 1.5 is 7.5, which rounds to 8.
        QTest::newRow("multiplier half away from zero") << earning() << 5.0 << 1.5 << 8;
    }
    void purchasePoints()
    {
        QFETCH(Json, rules);
        QFETCH(double, amount);
        QFETCH(double, multiplier);
        QFETCH(int, expected);
        QCOMPARE(mirevo::purchasePoints(rules, amount, multiplier), std::int64_t(expected));
    }

    void tierValues_data()
    {
        QTest::addColumn<Json>("tier");
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<double>("percent");
        // Without a tier the defaults are a multiplier of 1 and no discount.
        QTest::newRow("no tier") << Json() << 1.0 << 0.0;
        // A tier counts only when it has a non-null id; otherwise its values are ignored.
        QTest::newRow("tier without id") << Json{{"points_multiplier", 2}, {"discount_percent", 10}} << 1.0 << 0.0;
        QTest::newRow("tier null id") << Json{{"id", nullptr}, {"points_multiplier", 2}, {"discount_percent", 10}} << 1.0 << 0.0;
        QTest::newRow("numbers") << Json{{"id", 1}, {"points_multiplier", 2}, {"discount_percent", 10}} << 2.0 << 10.0;
        // Text values are read as numbers, with surrounding spaces allowed.
        QTest::newRow("texts") << Json{{"id", 1}, {"points_multiplier", "1.5"}, {"discount_percent", " 12 "}} << 1.5 << 12.0;
        // The multiplier is capped at 10 and the percent at 100.
        QTest::newRow("limits") << Json{{"id", 1}, {"points_multiplier", 25}, {"discount_percent", 150}} << 10.0 << 100.0;
        // Negative values become 0, so such a tier stops earning, unlike unreadable values, which
        // fall back to 1.
        QTest::newRow("below 0") << Json{{"id", 1}, {"points_multiplier", -1}, {"discount_percent", -5}} << 0.0 << 0.0;
        // Text that is not a number and a boolean both fall back to the defaults 1 and 0.
        QTest::newRow("unreadable") << Json{{"id", 1}, {"points_multiplier", "x"}, {"discount_percent", true}} << 1.0 << 0.0;
    }
    void tierValues()
    {
        QFETCH(Json, tier);
        QFETCH(double, multiplier);
        QFETCH(double, percent);
        const Json c = customer(earning(), tier);
        QCOMPARE(tierPointsMultiplier(c), multiplier);
        QCOMPARE(tierDiscountPercent(c), percent);
    }

    void conversions()
    {
        // Five points per 2.00 is 2.5 per unit, times the multiplier 1.5, giving 3.75.
        QCOMPARE(pointsPerEuro(earning({{"points_per_currency", 5}, {"currency_amount", 2}}), 1.5), 3.75);
        QCOMPARE(pointsPerEuro(earning({{"currency_amount", 0}}), 1), 0.0);
        // Without points_enabled the rate counts as 0.
        QCOMPARE(pointsPerEuro(Json{{"points_per_currency", 1}, {"currency_amount", 1}}, 1), 0.0);

        const Json redeem = {{"points_redemption_enabled", true}};
        // Only points_redemption_enabled is set, so the default rate of ten points per unit makes
        // 25 points worth 2.5.
        QCOMPARE(calculateAmountFromPoints(25, redeem), 2.5);
        // 100 points for 5.00 makes each point worth 0.05, so 25 points are worth 1.25.
        QCOMPARE(calculateAmountFromPoints(25, Json{{"points_redemption_enabled", true}, {"points_per_currency_redemption", 100}, {"currency_amount_redemption", 5}}), 1.25);
        QCOMPARE(calculateAmountFromPoints(25, Json{{"points_redemption_enabled", true}, {"points_per_currency_redemption", 0}}), 0.0);
        // As with earning, only a boolean true enables redemption.
        QCOMPARE(calculateAmountFromPoints(25, Json{{"points_redemption_enabled", "true"}}), 0.0);
        QCOMPARE(calculateAmountFromPoints(25, Json()), 0.0);

        // A real percent is cut down to a whole 49; without the key there is no maximum at all,
        // rather than 0.
        QCOMPARE(maxRedemptionPercent(Json{{"max_redemption_percent", 49.9}}), std::optional<std::int64_t>(49));
        QCOMPARE(maxRedemptionPercent(Json::object()), std::optional<std::int64_t>());
        // Rules that are not an object are treated as absent.
        QVERIFY(!pointsRules(Json{{"points_rules", Json::array()}}));
        QCOMPARE(pointsRules(customer(earning())), std::optional<Json>(earning()));
    }

    void pointsBalance_data()
    {
        QTest::addColumn<Json>("balance");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole") << Json(120) << 120;
        // From a list only the first element is used, and only when it is a number.
        QTest::newRow("list") << Json::array({120, 5}) << 120;
        QTest::newRow("list of text") << Json::array({"120"}) << 0;
        QTest::newRow("empty list") << Json::array() << 0;
        // A real balance is truncated: 0.9 gives 0, 12.7 gives 12.
        QTest::newRow("real cut") << Json(0.9) << 0;
        QTest::newRow("real 12.7") << Json(12.7) << 12;
        // Text is not parsed as a balance, unlike tier values.
        QTest::newRow("text") << Json("120") << 0;
        QTest::newRow("missing") << Json() << 0;
    }
    void pointsBalance()
    {
        QFETCH(Json, balance);
        QFETCH(int, expected);
        // The card exists in every row; the balance key is left out only for the missing row.
        Json c = {{"card", {{"id", 1}}}};
        if (!balance.is_null())
            c["card"]["points_balance"] = balance;
        QCOMPARE(mirevo::pointsBalance(c), std::int64_t(expected));
    }

    void tierDiscountAmount_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("expected");
        // 10% of 12.34 is 1.234, rounded to cents as 1.23.
        QTest::newRow("12.34 at 10") << 12.34 << 10.0 << 1.23;
        // The discount never exceeds the amount, so 150% of 10.00 is 10.00.
        QTest::newRow("10 at 150") << 10.0 << 150.0 << 10.0;
        QTest::newRow("amount 0") << 0.0 << 10.0 << 0.0;
        QTest::newRow("percent 0") << 10.0 << 0.0 << 0.0;
        // A negative amount gives no discount rather than a negative one.
        QTest::newRow("negative amount") << -10.0 << 10.0 << 0.0;
        // 10% of 0.05 is half a cent, which rounds up to 0.01.
        QTest::newRow("0.05 at 10 half up") << 0.05 << 10.0 << 0.01;
    }
    void tierDiscountAmount()
    {
        QFETCH(double, amount);
        QFETCH(double, percent);
        QFETCH(double, expected);
        QCOMPARE(mirevo::tierDiscountAmount(amount, percent), expected);
    }

    void simpleTillPoints()
    {
        const Json tier = {{"id", 1}, {"discount_percent", 10}, {"points_multiplier", 2}};
        const Json c = customer(earning({{"points_redemption_enabled", true}}), tier);
        // 20.00 less 10 % tier (2.00) less 30 points (3.00) = 15.00, times 2.
        const PointsContext sale = simpleSale(c, 20.0, 30.9);
        // The 30.9 points are cut to 30, worth 3.00 at the default rate.
        QCOMPARE(sale.pointsMoney(), 3.0);
        QCOMPARE(tierDiscountFor(sale, 20.0), 2.0);
        QCOMPARE(calculatePointsFromAmount(*sale.rules, 20.0, sale), std::int64_t(30));

        // A sale rule with earns_points false stops all earning on the sale.
        const SaleDiscount noPoints = SaleDiscount::fromJson({{"earns_points", false}});
        QCOMPARE(calculatePointsFromAmount(*sale.rules, 20.0, simpleSale(c, 20.0, 0, noPoints)), std::int64_t(0));
        // With with_tier_discount false the tier discount is dropped; no points are spent in that
        // sale, so 20.00 times the multiplier 2 earns 40.
        const SaleDiscount noTier = SaleDiscount::fromJson({{"with_tier_discount", false}});
        QCOMPARE(tierDiscountFor(simpleSale(c, 20.0, 0, noTier), 20.0), 0.0);
        QCOMPARE(calculatePointsFromAmount(*sale.rules, 20.0, simpleSale(c, 20.0, 0, noTier)), std::int64_t(40));
    }

    void partsTillPoints()
    {
        const Json c = customer(earning({{"points_per_visit", 1}}), Json{{"id", 1}, {"points_multiplier", 1.5}});
        // plain has no rate of its own and falls under the card rules; rate earns 1 point per
        // 2.00; fixed gives its 7 points whatever the amount.
        const PurchasePart plain = PurchasePart::fromJson({{"id", 1}, {"code", "goods"}});
        const PurchasePart rate = PurchasePart::fromJson({{"id", 2}, {"code", "s"}, {"points_per_currency", 1}, {"currency_amount", 2}});
        const PurchasePart fixed = PurchasePart::fromJson({{"id", 3}, {"code", "f"}, {"fixed_points", 7}});
        const QList<PurchaseLine> lines = {PurchaseLine::of(plain, 10), PurchaseLine::of(rate, 9), PurchaseLine::of(fixed, 1)};
        // The totals built by lineTotalsOf put the context in parts mode, which the later checks
        // rely on.
        const PointsContext sale = PointsContext::read(c, lineTotalsOf(c, lines, 0), 20, 0, std::nullopt);
        QVERIFY(sale.lineTotals);
        // Card rules on the base 10 give 10 + 1 visit; the part's own rate 4; (11 + 4) × 1.5
        // = 22.5 -> 23; then the fixed 7 without multiplier.
        QCOMPARE(calculatePointsFromAmount(*sale.rules, 999, sale), std::int64_t(30));
        // With parts the tier discount and limit come from the line totals, whatever amount.
        QCOMPARE(redemptionLimitFor(sale, 5), 20.0);
        // This tier sets only a multiplier, so the discount is 0.
        QCOMPARE(tierDiscountFor(sale, 5), 0.0);

        // Parts with no lines yet: the totals are all 0, not the simple-till figures.
        const PointsContext empty = PointsContext::read(c, lineTotalsOf(c, {}, 0), 0, 0, std::nullopt);
        QCOMPARE(redemptionLimitFor(empty, 50), 0.0);
        // Even the card's visit point is not earned when there are no lines.
        QCOMPARE(calculatePointsFromAmount(*empty.rules, 50, empty), std::int64_t(0));
    }

    void redemptionLimits()
    {
        const Json rules = {{"points_redemption_enabled", true}, {"max_redemption_percent", 50}};
        const Json c = customer(rules);
        // Half of 20.00 is 10.00.
        QCOMPARE(redemptionLimitFor(simpleSale(c, 20.0), 20.0), 10.0);
        // 100 points at 10 per euro (10.00) fit 20.00; at 19.00 the limit is 9.50.
        QCOMPARE(dropPointsOverLimit(simpleSale(c, 20.0, 100)), 100.0);
        // The points are dropped entirely rather than cut to fit the 9.50 limit.
        QCOMPARE(dropPointsOverLimit(simpleSale(c, 19.0, 100)), 0.0);
        // A customer with null rules has no limit, so the points stay.
        QCOMPARE(dropPointsOverLimit(simpleSale(customer(nullptr), 1.0, 100)), 100.0);

        const SaleDiscount notRedeemable = SaleDiscount::fromJson({{"redeemable", false}});
        // A sale rule marked not redeemable leaves no room for points.
        QCOMPARE(redemptionLimitFor(simpleSale(c, 20.0, 0, notRedeemable), 20.0), 0.0);
        // With no max_redemption_percent, the limit is the whole amount, here 12.34.
        QCOMPARE(redemptionLimitFor(simpleSale(customer(Json{{"points_enabled", true}}), 12.34), 12.34), 12.34);
    }

    void allowedPoints_data()
    {
        QTest::addColumn<Json>("rules");
        QTest::addColumn<double>("saleAmount");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        // 50 % of 10.00 = 5.00; one point is worth 0.10.
        const Json rules = {{"points_redemption_enabled", true}, {"max_redemption_percent", 50}};
        // 80 points are 8.00, over the 5.00 limit, so they are cut to 50.
        QTest::newRow("cut to the limit") << rules << 10.0 << 80 << 50;
        QTest::newRow("within the limit") << rules << 10.0 << 30 << 30;
        Json minimum = rules;
        minimum["min_points_for_redemption"] = 60;
        // The limit allows only 50, under the minimum of 60, so nothing is allowed.
        QTest::newRow("cut below minimum") << minimum << 10.0 << 80 << 0;
        // At 100.00 the limit is 50.00, so only the minimum refuses 59.
        QTest::newRow("request below minimum") << minimum << 100.0 << 59 << 0;
        QTest::newRow("at minimum") << minimum << 100.0 << 60 << 60;
        QTest::newRow("nothing requested") << rules << 10.0 << 0 << 0;
        // Rules without points_redemption_enabled allow nothing.
        QTest::newRow("redemption off") << Json{{"max_redemption_percent", 50}} << 10.0 << 10 << 0;
        QTest::newRow("no rules") << Json() << 10.0 << 10 << 0;
        // One point is worth 0.03: the tolerance keeps float error from costing a point
        // (0.30 / 0.03 is 9.999999999999998).
        QTest::newRow("tolerance") << Json{{"points_redemption_enabled", true}, {"points_per_currency_redemption", 100}, {"currency_amount_redemption", 3}}
                                   << 0.30 << 20 << 10;
    }
    void allowedPoints()
    {
        QFETCH(Json, rules);
        QFETCH(double, saleAmount);
        QFETCH(int, requested);
        QFETCH(int, expected);
        QCOMPARE(mirevo::allowedPoints(simpleSale(customer(rules), saleAmount), requested), std::int64_t(expected));
    }
};

MIREVO_TEST(TestPointsRules)
#include "tst_points_rules.moc"
