/*
 * Unit tests for the purchase-split logic of the sale screen. Small helpers build parts, lines and
 * discounts from JSON. The tests check how a part is read, labelled, serialized and adjusted for a
 * discount rule, and how purchaseTotals groups lines and splits tier discount, redemption limit,
 * points money, base and points. Data-driven slots pair a _data method with a fetch method. Money
 * values are compared within 1e-9, and point counts are compared exactly.
 */
#include "test_registry.h"

#include "features/pos/sale/goods_split.h"
#include "sale_test_types.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace mirevo;

// Registers PurchaseTotals with the Qt meta-type system so it can be a column type in totals_data
// and be fetched with QFETCH.
Q_DECLARE_METATYPE(mirevo::PurchaseTotals)

namespace {

// Reads a part through the production JSON parser, so every test exercises the same conversions as
// live data.
PurchasePart part(const Json &map) { return PurchasePart::fromJson(map); }

PurchaseLine line(const PurchasePart &p, double amount) { return PurchaseLine::of(p, amount); }

// Wraps a rule as a discount given to a line, with an optional typed value; the two trailing
// members are value-initialized.
GivenDiscount given(const Json &rule, std::optional<double> typed = std::nullopt)
{
    return GivenDiscount{SaleDiscount::fromJson(rule), typed, {}, {}};
}

PurchaseTotals expectTotals(double tier, double limit, double base, std::int64_t partPoints, std::int64_t fixedPoints)
{
    return PurchaseTotals{tier, limit, base, partPoints, fixedPoints};
}

} // namespace

namespace QTest {
// QTest calls this specialization to print a PurchaseTotals when a comparison fails; the buffer
// from qstrdup is freed by QTest, and the fixed six decimals show cent-level differences.
template<>
inline char *toString(const mirevo::PurchaseTotals &t)
{
    return qstrdup(QStringLiteral("tier %1 limit %2 base %3 partPoints %4 fixed %5")
                       .arg(t.tierDiscount, 0, 'f', 6)
                       .arg(t.redeemableLimit, 0, 'f', 6)
                       .arg(t.pointsBase, 0, 'f', 6)
                       .arg(t.partPoints)
                       .arg(t.fixedPoints)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestGoodsSplit : public QObject
{
    Q_OBJECT
private slots:
    void readsPart()
    {
        // Mixed input types probe the parser's conversions: a fractional id, a numeric code, a
        // null translation, a string flag and a fractional percent.
        const PurchasePart p = part({{"id", 4.9},
                                     {"code", 12},
                                     {"name", {{"en", "Goods"}, {"lt", nullptr}}},
                                     {"is_default", "true"},
                                     {"redeemable", 0},
                                     {"points_multiplier", 0.5},
                                     {"max_redemption_percent", 33.7},
                                     {"fixed_points", 25},
                                     {"max_discount_amount", nullptr}});
        QCOMPARE(p.id, std::optional<std::int64_t>(4));
        QCOMPARE(p.code, QStringLiteral("12"));
        QCOMPARE(p.name, (std::vector<std::pair<QString, QString>>{{"en", "Goods"}, {"lt", ""}}));
        QVERIFY(!p.is_default);
        QVERIFY(p.redeemable);
        QCOMPARE(p.points_multiplier, 0.5);
        QCOMPARE(p.max_redemption_percent, std::optional<std::int64_t>(33));
        QCOMPARE(p.fixed_points, std::optional<std::int64_t>(25));
        QVERIFY(!p.max_discount_amount && !p.points_per_currency && p.variant.isEmpty());

        // A plain string name is taken as the "lt" text, and a missing name still yields one empty
        // "lt" entry, so label lookups always find that key.
        const PurchasePart plain = part({{"name", "Prekės"}});
        QCOMPARE(plain.name, (std::vector<std::pair<QString, QString>>{{"lt", "Prekės"}}));
        QCOMPARE(plain.points_multiplier, 1.0);
        QVERIFY(!plain.id && plain.code.isEmpty() && plain.redeemable);
        QCOMPARE(part(Json::object()).name, (std::vector<std::pair<QString, QString>>{{"lt", ""}}));

        // Wrong JSON types for numeric fields must raise FieldTypeError rather than silently
        // default.
        QVERIFY_THROWS_EXCEPTION(FieldTypeError, part({{"discount_percent", "10"}}));
        QVERIFY_THROWS_EXCEPTION(FieldTypeError, part({{"max_points", true}}));

        // The expected serialization lists keys in a fixed order, writes discount_percent as 10.0
        // and has no max_points key.
        QCOMPARE(toBytes(part({{"id", 3}, {"code", "goods"}, {"name", {{"lt", "P"}}}, {"discount_percent", 10}, {"max_points", 5}}).toJson()),
                 QByteArray(R"({"id":3,"code":"goods","name":{"lt":"P"},"discount_percent":10.0})"));
    }

    void label_data()
    {
        QTest::addColumn<Json>("name");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own language") << Json{{"lt", "Prekės"}, {"en", "Goods"}} << "en" << "Goods";
        QTest::newRow("lt fallback") << Json{{"lt", "Prekės"}} << "en" << "Prekės";
        QTest::newRow("empty own falls to lt") << Json{{"en", ""}, {"lt", "Prekės"}} << "en" << "Prekės";
        QTest::newRow("empty lt still wins") << Json{{"de", "Waren"}, {"lt", ""}} << "en" << "";
        QTest::newRow("first non-empty") << Json{{"en", ""}, {"de", ""}, {"ru", "Товары"}} << "en" << "Товары";
        QTest::newRow("code last") << Json{{"en", ""}} << "en" << "goods";
    }
    void label()
    {
        QFETCH(Json, name);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(part({{"code", "goods"}, {"name", name}}).label(language), expected);
    }

    void legacyGoodsOnly()
    {
        // Two legacy names and one percent give three parts: goods takes the percent and is
        // redeemable, services is the default and not redeemable, and an extra "excluded" part
        // earns no points.
        const QList<PurchasePart> parts = PurchasePart::legacyGoodsOnly({{"goods", "Prekės"}, {"services", "Paslaugos"}}, 7.5);
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].code, QStringLiteral("goods"));
        QCOMPARE(parts[0].discount_percent, 7.5);
        QVERIFY(parts[0].redeemable && !parts[0].is_default);
        QCOMPARE(parts[0].label("en"), QStringLiteral("Prekės"));
        QCOMPARE(parts[1].code, QStringLiteral("services"));
        QVERIFY(parts[1].is_default && !parts[1].redeemable);
        QCOMPARE(parts[1].discount_percent, 0.0);
        QCOMPARE(parts[2].code, QStringLiteral("excluded"));
        QCOMPARE(parts[2].points_multiplier, 0.0);
        QCOMPARE(parts[2].name, (std::vector<std::pair<QString, QString>>{{"lt", ""}}));
        for (const PurchasePart &p : parts)
            QVERIFY(!p.id && !p.max_points && !p.fixed_points && !p.max_redemption_percent);
    }

    void forDiscount()
    {
        const PurchasePart p = part({{"id", 1}, {"code", "goods"}, {"discount_percent", 10}, {"fixed_points", 5},
                                     {"points_per_currency", 1}, {"currency_amount", 1}, {"max_points", 9}});
        // A null rule, and a rule that only carries a value, return the part unchanged, so lines
        // with such rules group with plain lines.
        QCOMPARE(p.forDiscount(nullptr), p);
        QCOMPARE(p.forDiscount(SaleDiscount::fromJson({{"value", 5}})), p);

        // Switching off the tier discount zeroes discount_percent and sets a non-empty variant,
        // while points and redemption stay as they were.
        const PurchasePart noTier = p.forDiscount(SaleDiscount::fromJson({{"with_tier_discount", false}}));
        QCOMPARE(noTier.variant, QStringLiteral("true|false|false"));
        QCOMPARE(noTier.discount_percent, 0.0);
        QCOMPARE(noTier.fixed_points, p.fixed_points);
        QVERIFY(noTier.redeemable);

        // A rule that earns no points clears every points source (multiplier, fixed points, rate)
        // but keeps max_points; the discount percent stays at 10.
        const PurchasePart noPoints = p.forDiscount(SaleDiscount::fromJson({{"earns_points", false}, {"redeemable", false}}));
        QCOMPARE(noPoints.variant, QStringLiteral("false|true|true"));
        QCOMPARE(noPoints.discount_percent, 10.0);
        QCOMPARE(noPoints.points_multiplier, 0.0);
        QVERIFY(!noPoints.fixed_points && !noPoints.points_per_currency && !noPoints.currency_amount);
        QVERIFY(!noPoints.redeemable);
        QCOMPARE(noPoints.max_points, p.max_points);
    }

    void withDiscount()
    {
        const PurchasePart p = part({{"id", 1}, {"code", "goods"}});
        const PurchaseLine base = line(p, 12.34);
        // Ten percent off 12.34 is 11.106, which rounds to 11.11; gross keeps the undiscounted
        // 12.34.
        const PurchaseLine tenOff = base.withDiscount(given({{"value", 10}}));
        QCOMPARE(tenOff.amount, 11.11);
        QCOMPARE(tenOff.gross, 12.34);
        QVERIFY(tenOff.discount);
        // A rule that does not apply to this gross leaves the line undiscounted.
        const PurchaseLine tooSmall = base.withDiscount(given({{"value", 10}, {"min_amount", 20}}));
        QCOMPARE(tooSmall.amount, 12.34);
        QVERIFY(!tooSmall.discount);
        // Passing no discount restores a line equal to the original, which shows that withDiscount
        // starts from gross rather than from the current amount.
        QCOMPARE(tenOff.withDiscount(std::nullopt), base);
    }

    void totals_data()
    {
        QTest::addColumn<QList<PurchaseLine>>("lines");
        // Rows encode the optional sale redemption percent as an int, and totals() turns a
        // negative value into std::nullopt.
        QTest::addColumn<int>("salePercent"); // -1: none
        QTest::addColumn<double>("pointsMoney");
        QTest::addColumn<double>("pointsPerEuro");
        QTest::addColumn<double>("tierMultiplier");
        QTest::addColumn<PurchaseTotals>("expected");

        const PurchasePart goods = part({{"id", 1}, {"code", "goods"}, {"discount_percent", 10}});
        // Services is not redeemable, so it adds to the base but never to the redeemable limit or
        // to the share of points money.
        const PurchasePart services = part({{"id", 2}, {"code", "services"}, {"redeemable", false}});
        // With no lines every total is zero, even when points money is offered.
        QTest::newRow("no lines") << QList<PurchaseLine>{} << -1 << 5.0 << 1.0 << 1.0 << expectTotals(0, 0, 0, 0, 0);

        // 10.10 + 0.20 group to 10.30: one tier discount of 1.03 (two would give 1.01 + 0.02).
        QTest::newRow("one group per part") << QList<PurchaseLine>{line(goods, 10.10), line(goods, 0.20)} << -1 << 0.0
                                            << 1.0 << 1.0 << expectTotals(1.03, 10.30, 9.27, 0, 0);
        // A line whose rule switches off the tier discount forms its own group.
        const PurchaseLine noTier = line(goods, 10.0).withDiscount(given({{"value", 0}, {"with_tier_discount", false}}));
        // Goods at 10 gives a discount of 1.0, and the tier-free line adds 10 undiscounted, so the
        // limit is 20 and the base is 20 - 1 = 19.
        QTest::newRow("variant groups apart") << QList<PurchaseLine>{line(goods, 10.0), noTier} << -1 << 0.0 << 1.0 << 1.0
                                              << expectTotals(1.0, 20.0, 19.0, 0, 0);
        // The two lines share a code but not an id, so they form separate groups. Each 0.005
        // discount rounds to 0.01, which gives 0.02 in total and a base of 0.10 - 0.02 = 0.08.
        QTest::newRow("same code other id") << QList<PurchaseLine>{line(goods, 0.05), line(part({{"id", 9}, {"code", "goods"}, {"discount_percent", 10}}), 0.05)}
                                            << -1 << 0.0 << 1.0 << 1.0 << expectTotals(0.02, 0.10, 0.08, 0, 0);

        // Points money 10 over 30 and 70: 3.00 and the remaining 7.00 leave 27 + 63 as base.
        const PurchasePart plain = part({{"id", 3}, {"code", "a"}});
        const PurchasePart plainB = part({{"id", 4}, {"code", "b"}});
        const PurchasePart plainC = part({{"id", 5}, {"code", "c"}});
        // The limit covers only the redeemable 30 + 70 = 100. The base is 27 + 63 plus the 5 from
        // services, which is 95.
        QTest::newRow("shares 30/70") << QList<PurchaseLine>{line(plain, 30), line(services, 5), line(plainB, 70)} << -1 << 10.0
                                      << 1.0 << 1.0 << expectTotals(0, 100, 95, 0, 0);
        // Three groups of 0.33 and points money 1: 0.33, 0.33 and the last takes 0.34 (so
        // the base is 0 each time; a remainder left over would show as base).
        QTest::newRow("shares 0.33/0.33/0.34") << QList<PurchaseLine>{line(plain, 0.33), line(plainB, 0.33), line(plainC, 0.33)}
                                              << -1 << 1.0 << 1.0 << 1.0 << expectTotals(0, 0.99, 0, 0, 0);
        // The shares of 0.5 always add up to the points money exactly, so the base is 1.0 - 0.5 =
        // 0.5 whatever each share rounds to.
        QTest::newRow("shares leave the remainder") << QList<PurchaseLine>{line(plain, 0.33), line(plainB, 0.33), line(plainC, 0.34)}
                                                   << -1 << 0.5 << 1.0 << 1.0 << expectTotals(0, 1.0, 0.5, 0, 0);

        const PurchasePart thresholded = part({{"id", 6}, {"code", "t"}, {"discount_percent", 10}, {"min_amount_for_discount", 50}});
        // The threshold is inclusive: 49.99 gets no tier discount, while 50 gets 10%, that is 5,
        // which leaves a base of 45.
        QTest::newRow("tier below threshold") << QList<PurchaseLine>{line(thresholded, 49.99)} << -1 << 0.0 << 1.0 << 1.0
                                              << expectTotals(0, 49.99, 49.99, 0, 0);
        QTest::newRow("tier at threshold") << QList<PurchaseLine>{line(thresholded, 50)} << -1 << 0.0 << 1.0 << 1.0
                                           << expectTotals(5, 50, 45, 0, 0);
        const PurchasePart capped = part({{"id", 6}, {"code", "t"}, {"discount_percent", 10}, {"min_amount_for_discount", 50}, {"max_discount_amount", 3}});
        // Ten percent of 50 is 5, which max_discount_amount cuts to 3, so the base is 47.
        QTest::newRow("tier capped") << QList<PurchaseLine>{line(capped, 50)} << -1 << 0.0 << 1.0 << 1.0 << expectTotals(3, 50, 47, 0, 0);

        // Limits: the part's own percent first, then the sale's; caps; summed over
        // redeemable groups only.
        const PurchasePart ownPercent = part({{"id", 7}, {"code", "o"}, {"max_redemption_percent", 50}});
        const PurchasePart cappedLimit = part({{"id", 8}, {"code", "m"}, {"max_redemption_amount", 4}});
        // ownPercent gives 50% of 12.35, which is 6.175 and rounds to 6.18. plain gives the sale's
        // 20% of 10, which is 2. cappedLimit also gives 2, below its cap of 4. Services adds
        // nothing to the limit. The base is the full 132.35 because no points money is spent.
        QTest::newRow("limits summed") << QList<PurchaseLine>{line(ownPercent, 12.35), line(plain, 10), line(cappedLimit, 10), line(services, 100)}
                                       << 20 << 0.0 << 1.0 << 1.0 << expectTotals(0, 6.18 + 2 + 2, 132.35, 0, 0);
        QTest::newRow("redeemable whole amount") << QList<PurchaseLine>{line(plain, 12.34)} << -1 << 0.0 << 1.0 << 1.0
                                                 << expectTotals(0, 12.34, 12.34, 0, 0);

        // Fixed points: nothing at 0, the fixed number above the minimum, never a base.
        const PurchasePart fixed = part({{"id", 9}, {"code", "f"}, {"fixed_points", 25}, {"min_amount_for_points", 5}});
        // Zero and sub-minimum amounts earn no fixed points, and the fixed part's amount still
        // counts toward the redeemable limit.
        QTest::newRow("fixed at 0") << QList<PurchaseLine>{line(fixed, 0)} << -1 << 0.0 << 1.0 << 1.0 << expectTotals(0, 0, 0, 0, 0);
        QTest::newRow("fixed below min") << QList<PurchaseLine>{line(fixed, 4.99)} << -1 << 0.0 << 1.0 << 1.0 << expectTotals(0, 4.99, 0, 0, 0);
        // The fixed part reaches its minimum of 5 and earns 25 points, while only plain's 1
        // appears in the base.
        QTest::newRow("fixed earns") << QList<PurchaseLine>{line(fixed, 6), line(plain, 1)} << -1 << 0.0 << 1.0 << 1.0
                                     << expectTotals(0, 7, 1, 0, 25);

        // Own rate: 0.30 at 1 point per 0.10 is 3 points despite floating error.
        const PurchasePart rate = part({{"id", 10}, {"code", "r"}, {"points_per_currency", 1}, {"currency_amount", 0.1}});
        // The quotient 0.30 / 0.1 evaluates slightly below 3 in double arithmetic, and the
        // expected 3 points show it must not be floored directly.
        QTest::newRow("own rate 0.30") << QList<PurchaseLine>{line(rate, 0.30)} << -1 << 0.0 << 1.0 << 1.0 << expectTotals(0, 0.30, 0, 3, 0);
        const PurchasePart rateCapped = part({{"id", 10}, {"code", "r"}, {"points_per_currency", 1}, {"currency_amount", 1}, {"max_points", 10}});
        // The rate gives 50 points, and the cap is 10 / 1.5 ≈ 6.67, which gives 6 points. The
        // own-rate points are not in the base.
        QTest::newRow("own rate cap by multiplier") << QList<PurchaseLine>{line(rateCapped, 50)} << -1 << 0.0 << 1.0 << 1.5
                                                    << expectTotals(0, 50, 0, 6, 0);
        // A multiplier of 0 is raised to 0.0001 instead of dividing by zero.
        QTest::newRow("own rate multiplier floor") << QList<PurchaseLine>{line(rateCapped, 50)} << -1 << 0.0 << 1.0 << 0.0
                                                   << expectTotals(0, 50, 0, 50, 0);
        // The card-wide base is capped at max_points / points per euro.
        const PurchasePart baseCapped = part({{"id", 11}, {"code", "b"}, {"max_points", 10}, {"points_multiplier", 2}});
        // The multiplier of 2 makes 50 worth 100 of base, which is then capped at 10 / 4 = 2.5.
        // With a rate of 0 the cap is skipped and 100 remains.
        QTest::newRow("base cap") << QList<PurchaseLine>{line(baseCapped, 50)} << -1 << 0.0 << 4.0 << 1.0 << expectTotals(0, 50, 2.5, 0, 0);
        QTest::newRow("base cap off without rate") << QList<PurchaseLine>{line(baseCapped, 50)} << -1 << 0.0 << 0.0 << 1.0
                                                   << expectTotals(0, 50, 100, 0, 0);
        const PurchasePart minPoints = part({{"id", 12}, {"code", "p"}, {"min_amount_for_points", 10}});
        // An amount below min_amount_for_points adds nothing to the base but still adds to the
        // limit.
        QTest::newRow("points minimum") << QList<PurchaseLine>{line(minPoints, 9.99)} << -1 << 0.0 << 1.0 << 1.0 << expectTotals(0, 9.99, 0, 0, 0);
    }
    void totals()
    {
        QFETCH(QList<PurchaseLine>, lines);
        QFETCH(int, salePercent);
        QFETCH(double, pointsMoney);
        QFETCH(double, pointsPerEuro);
        QFETCH(double, tierMultiplier);
        QFETCH(PurchaseTotals, expected);
        // Maps the -1 sentinel to "no sale percent" before calling purchaseTotals.
        const auto percent = salePercent < 0 ? std::nullopt : std::optional<std::int64_t>(salePercent);
        const PurchaseTotals got = purchaseTotals(lines, percent, pointsMoney, pointsPerEuro, tierMultiplier);
        // Point counts are integers and must match exactly, while money is checked within 1e-9 and
        // the whole totals are printed on failure.
        QCOMPARE(got.partPoints, expected.partPoints);
        QCOMPARE(got.fixedPoints, expected.fixedPoints);
        QVERIFY2(std::fabs(got.tierDiscount - expected.tierDiscount) < 1e-9, QTest::toString(got));
        QVERIFY2(std::fabs(got.redeemableLimit - expected.redeemableLimit) < 1e-9, QTest::toString(got));
        QVERIFY2(std::fabs(got.pointsBase - expected.pointsBase) < 1e-9, QTest::toString(got));
    }

    // The one percent the tier discount was taken at, for the totals row; none when the
    // parts that give one differ, or a cap makes the money less than the percent.
    void tierPercentOfTheParts_data()
    {
        QTest::addColumn<QList<PurchaseLine>>("lines");
        QTest::addColumn<double>("percent"); // -1: none
        const PurchasePart goods = part({{"id", 1}, {"code", "goods"}, {"discount_percent", 5}});
        const PurchasePart services = part({{"id", 2}, {"code", "services"}, {"discount_percent", 10}});
        const PurchasePart none = part({{"id", 3}, {"code", "excluded"}});
        // Five percent of 5 is 0.25, and the cap of 0.1 makes the money disagree with the percent,
        // so no single percent is reported.
        const PurchasePart capped = part({{"id", 4}, {"code", "capped"}, {"discount_percent", 5}, {"max_discount_amount", 0.1}});
        QTest::newRow("one part") << QList<PurchaseLine>{line(goods, 5)} << 5.0;
        QTest::newRow("a part without discount beside it") << QList<PurchaseLine>{line(goods, 5), line(none, 7)} << 5.0;
        QTest::newRow("different percents") << QList<PurchaseLine>{line(goods, 5), line(services, 5)} << -1.0;
        QTest::newRow("a cap cuts the money") << QList<PurchaseLine>{line(capped, 5)} << -1.0;
        QTest::newRow("no discount at all") << QList<PurchaseLine>{line(none, 5)} << -1.0;
    }
    void tierPercentOfTheParts()
    {
        QFETCH(QList<PurchaseLine>, lines);
        QFETCH(double, percent);
        // No sale percent, no points money and unit rates isolate the tier percent from the other
        // totals.
        const PurchaseTotals got = purchaseTotals(lines, std::nullopt, 0, 1, 1);
        QCOMPARE(got.tierPercent, percent < 0 ? std::nullopt : std::optional<double>(percent));
    }

    void moneyHelpers()
    {
        // With no percent the limit is the whole amount. Fifty percent of 12.35 is 6.175, which
        // rounds up to 6.18, and a percent of 0 gives nothing.
        QCOMPARE(redemptionLimit(std::nullopt, 12.34), 12.34);
        QCOMPARE(redemptionLimit(50, 12.35), 6.18);
        QCOMPARE(redemptionLimit(0, 12.35), 0.0);
        // partOf stays between 0 and the available amount: negatives give 0 and a larger share is
        // cut to the amount.
        QCOMPARE(partOf(-5, 3), 0.0);
        QCOMPARE(partOf(10, 12), 10.0);
        QCOMPARE(partOf(10, -1), 0.0);
        QCOMPARE(partOf(10, 4.5), 4.5);
        // The base is the amount less the other two arguments, 10 - 2 - 1 = 7, clamped at 0; a NaN
        // amount passes through unchanged.
        QCOMPARE(pointsBaseAmount(10, 2, 1), 7.0);
        QCOMPARE(pointsBaseAmount(10, 20, 1), 0.0);
        QVERIFY(std::isnan(pointsBaseAmount(std::numeric_limits<double>::quiet_NaN(), 0, 0)));
        // _cents rounds halves away from zero, so 0.125 goes to 0.13 and -0.125 to -0.13.
        QCOMPARE(_cents(0.125), 0.13);
        QCOMPARE(_cents(-0.125), -0.13);
    }
};

MIREVO_TEST(TestGoodsSplit)
#include "tst_goods_split.moc"
