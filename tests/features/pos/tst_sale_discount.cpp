/*
 * Checks the sale discount rule model and the discount given on a sale. Each test builds a rule
 * from JSON through SaleDiscount::fromJson, usually through the local rule() helper, which starts
 * every rule as id 7 named Staff. It then asks the rule how much it takes off an amount, whether
 * it is in force at a moment, how it reads unusual field types, and how it is shown and written
 * back. GivenDiscount wraps a rule with the typed value, reason and approval, and its size, label,
 * request body and stored form are compared against exact text and bytes. Each _data slot feeds
 * the slot of the same name, which fetches the columns by name.
 */
#include "test_registry.h"

#include "fake_clock.h"
#include "features/pos/sale/sale_discount.h"
#include "sale_test_types.h"

#include <QTest>

using namespace mirevo;

namespace {

// Starts from id 7 and the name Staff, and each key in extra is added or replaces the default. So
// rule({{"name", ...}}) swaps the name but keeps the id, and rule({}) is the bare default rule.
Json rule(Json extra)
{
    Json j = {{"id", 7}, {"name", "Staff"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

QDateTime at(int y, int m, int d, int h, int min)
{
    // Uses local time so that the hours and weekdays in each row are the wall-clock ones the rule
    // is matched against.
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

} // namespace

class TestSaleDiscount : public QObject
{
    Q_OBJECT
private slots:
    void off_data()
    {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<double>("amount");
        // typed is the value the cashier entered, and an empty OptDouble means nothing was typed;
        // an empty expected means the rule does not apply at all.
        QTest::addColumn<OptDouble>("typed");
        QTest::addColumn<OptDouble>("expected");
        const OptDouble none;
        const Json pct10 = rule({{"value", 10}});
        // 10 % of 12.34 is 1.234, which rounds to cents as 1.23.
        QTest::newRow("10 % of 12.34") << pct10 << 12.34 << none << OptDouble(1.23);
        // 10 % of 0.04 is 0.004, which rounds to 0.00, but the rule still applies, so the answer
        // is zero rather than empty. Only an amount of zero or below gives nothing.
        QTest::newRow("10 % of 0.04 applies at 0") << pct10 << 0.04 << none << OptDouble(0.0);
        QTest::newRow("amount 0") << pct10 << 0.0 << none << none;
        QTest::newRow("negative amount") << pct10 << -5.0 << none << none;
        // 50 % of 0.05 is 0.025, and the half cent rounds away from zero to 0.03.
        QTest::newRow("percent half cent away from zero") << rule({{"value", 50}}) << 0.05 << none << OptDouble(0.03);
        // A percent over 100 is cut to the whole amount, just as a fixed value over the amount is
        // in the next row.
        QTest::newRow("150 % takes all") << rule({{"value", 150}}) << 12.5 << none << OptDouble(12.5);
        QTest::newRow("fixed over amount") << rule({{"type", "fixed"}, {"value", 20.0}}) << 15.0 << none << OptDouble(15.0);
        // max_discount_amount caps the result after it is worked out: the fixed 20 is first cut to
        // 15 by the amount and then to 5 by the cap. In the row below, 50 % of 100 is 50, which is
        // capped to 2.5.
        QTest::newRow("fixed capped") << rule({{"type", "fixed"}, {"value", 20.0}, {"max_discount_amount", 5}}) << 15.0 << none << OptDouble(5.0);
        QTest::newRow("percent capped") << rule({{"value", 50}, {"max_discount_amount", 2.5}}) << 100.0 << none << OptDouble(2.5);
        // min_amount is inclusive: 9.99 falls short, while 10 qualifies and 10 % of it is 1.0.
        QTest::newRow("min amount refuses 9.99") << rule({{"value", 10}, {"min_amount", 10}}) << 9.99 << none << none;
        QTest::newRow("min amount applies at 10") << rule({{"value", 10}, {"min_amount", 10}}) << 10.0 << none << OptDouble(1.0);
        // With no own value the typed value is used, bounded by max_value with 0.001 of slack. So
        // 20.0009 passes and is rounded to 20.0, 20.002 is refused, and a typed zero or nothing
        // typed gives nothing.
        const Json typedFixed = rule({{"type", "fixed"}, {"max_value", 20}});
        QTest::newRow("typed within max + 0.001") << typedFixed << 50.0 << OptDouble(20.0009) << OptDouble(20.0);
        QTest::newRow("typed over max") << typedFixed << 50.0 << OptDouble(20.002) << none;
        QTest::newRow("typed 0") << typedFixed << 50.0 << OptDouble(0.0) << none;
        QTest::newRow("nothing typed") << typedFixed << 50.0 << none << none;
        // With its own value the rule takes 30 % of 10, which is 3.0, and ignores both the typed 5
        // and the max_value of 20.
        QTest::newRow("own value ignores typed and max") << rule({{"value", 30}, {"max_value", 20}}) << 10.0 << OptDouble(5.0) << OptDouble(3.0);
        // type defaults to percent, so the typed 12.5 % of 80 is 10.0, within max_value 50.
        QTest::newRow("typed percent") << rule({{"max_value", 50}}) << 80.0 << OptDouble(12.5) << OptDouble(10.0);
        // A negative own value yields zero, not a negative discount and not nothing.
        QTest::newRow("negative own value takes nothing") << rule({{"type", "fixed"}, {"value", -3}}) << 10.0 << none << OptDouble(0.0);
    }
    void off()
    {
        QFETCH(Json, rule);
        QFETCH(double, amount);
        QFETCH(OptDouble, typed);
        QFETCH(OptDouble, expected);
        const SaleDiscount d = SaleDiscount::fromJson(rule);
        const OptDouble got = d.off(amount, typed);
        // Presence is compared first, so both values are dereferenced only once each is known to
        // hold one.
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*got, *expected);
        // A given discount carries the typed value into the same rule.
        const OptDouble given = GivenDiscount{d, typed, {}, {}}.off(amount);
        QCOMPARE(given, got);
    }

    void inForce_data()
    {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("expected");
        // This window crosses midnight. Its start minute counts and its end minute does not, so
        // 22:00 is in force and 06:00 is not.
        const Json night = rule({{"time_from", "22:00"}, {"time_until", "06:00"}});
        QTest::newRow("night 21:59") << night << at(2025, 3, 10, 21, 59) << false;
        QTest::newRow("night 22:00") << night << at(2025, 3, 10, 22, 0) << true;
        QTest::newRow("night 23:30") << night << at(2025, 3, 10, 23, 30) << true;
        QTest::newRow("night 05:59") << night << at(2025, 3, 11, 5, 59) << true;
        QTest::newRow("night 06:00") << night << at(2025, 3, 11, 6, 0) << false;
        // 2025-03-10 is a Monday.
        const Json mondayNight = rule({{"time_from", "22:00"}, {"time_until", "06:00"}, {"weekdays", {1}}});
        // weekdays use 1 for Monday and are matched against the day the night began. So Tuesday
        // 01:00 belongs to Monday's night and is in force, while Tuesday 23:00 starts a Tuesday
        // night and is not.
        QTest::newRow("monday rule tuesday 01:00") << mondayNight << at(2025, 3, 11, 1, 0) << true;
        QTest::newRow("monday rule tuesday 23:00") << mondayNight << at(2025, 3, 11, 23, 0) << false;
        QTest::newRow("monday rule monday 01:00 is sunday's night") << mondayNight << at(2025, 3, 10, 1, 0) << false;
        // valid_until is also judged by the night's starting day: the morning after the last valid
        // day still counts, but the next evening does not.
        const Json untilNight = rule({{"time_from", "22:00"}, {"time_until", "06:00"}, {"valid_until", "2025-03-31"}});
        QTest::newRow("valid_until night morning after") << untilNight << at(2025, 4, 1, 5, 0) << true;
        QTest::newRow("valid_until next night") << untilNight << at(2025, 4, 1, 22, 0) << false;
        // Equal start and end times make an empty window, which is not in force at any hour in
        // these rows.
        const Json equal = rule({{"time_from", "10:00"}, {"time_until", "10:00"}});
        QTest::newRow("equal times 10:00") << equal << at(2025, 3, 10, 10, 0) << false;
        QTest::newRow("equal times 15:00") << equal << at(2025, 3, 10, 15, 0) << false;
        // A lone time_from runs to the end of the day. A lone time_until runs from the day's start
        // up to, but not including, that minute.
        QTest::newRow("from only 08:59") << rule({{"time_from", "09:00"}}) << at(2025, 3, 10, 8, 59) << false;
        QTest::newRow("from only 23:59") << rule({{"time_from", "09:00"}}) << at(2025, 3, 10, 23, 59) << true;
        QTest::newRow("until only 00:00") << rule({{"time_until", "17:00"}}) << at(2025, 3, 10, 0, 0) << true;
        QTest::newRow("until only 16:59") << rule({{"time_until", "17:00"}}) << at(2025, 3, 10, 16, 59) << true;
        QTest::newRow("until only 17:00") << rule({{"time_until", "17:00"}}) << at(2025, 3, 10, 17, 0) << false;
        // Date bounds cover whole days: valid_until holds through 23:59 of its day, and valid_from
        // holds from 00:00 of its own.
        QTest::newRow("valid_until inclusive") << rule({{"valid_until", "2025-03-31"}}) << at(2025, 3, 31, 23, 59) << true;
        QTest::newRow("valid_until next day") << rule({{"valid_until", "2025-03-31"}}) << at(2025, 4, 1, 0, 0) << false;
        QTest::newRow("valid_from first day") << rule({{"valid_from", "2025-03-10"}}) << at(2025, 3, 10, 0, 0) << true;
        QTest::newRow("valid_from day before") << rule({{"valid_from", "2025-03-10"}}) << at(2025, 3, 9, 23, 59) << false;
        // Sunday is numbered 7, not 0.
        QTest::newRow("weekday sunday is 7") << rule({{"weekdays", {7}}}) << at(2025, 3, 16, 12, 0) << true;
        QTest::newRow("weekday other day") << rule({{"weekdays", {6, 7}}}) << at(2025, 3, 14, 12, 0) << false;
        QTest::newRow("no limits") << rule({}) << at(2025, 3, 14, 12, 0) << true;
    }
    void inForce()
    {
        QFETCH(Json, rule);
        QFETCH(QDateTime, now);
        QFETCH(bool, expected);
        const SaleDiscount d = SaleDiscount::fromJson(rule);
        QCOMPARE(d.inForce(now), expected);
        // The overload with no argument must agree with the explicit one. The FakeClock is built
        // on the same moment, so both calls see the same time.
        test::FakeClock clock(now);
        QCOMPARE(d.inForce(), expected);
    }

    void readsFlagsAndLists()
    {
        // Each field is given an unusual type to show how leniently fromJson reads it. Numbers are
        // truncated and a numeric name becomes text. Flags take only real JSON booleans and
        // otherwise keep their defaults, and list elements that are not numbers are dropped.
        const SaleDiscount d = SaleDiscount::fromJson({{"id", 12.9},
                                                       {"name", 5},
                                                       {"type", "FIXED"},
                                                       {"automatic", "true"},
                                                       {"manager_approval", 1},
                                                       {"reason_required", true},
                                                       {"earns_points", 0},
                                                       {"with_tier_discount", "false"},
                                                       {"redeemable", false},
                                                       {"purchase_part_ids", {3, "x", 4.0, nullptr, 5.7}},
                                                       {"tier_ids", nullptr},
                                                       {"time_from", ""},
                                                       {"color", "#FF0000"},
                                                       {"valid_until", 20250331}});
        // 12.9 truncates to 12.
        QCOMPARE(d.id, 12);
        QCOMPARE(d.name, QStringLiteral("5"));
        // type matches only the lower-case word, so FIXED leaves this a percent rule.
        QVERIFY(!d.isFixed());
        // The text "true" and the number 1 are not booleans, so automatic and manager_approval
        // stay false; requires_customer was not given.
        QVERIFY(!d.automatic && !d.manager_approval && d.reason_required && !d.requires_customer);
        // earns_points 0 and with_tier_discount "false" are ignored, so both keep their default of
        // true, while a real false turns redeemable off.
        QVERIFY(d.earns_points && d.with_tier_discount && !d.redeemable);
        // "x" and null are dropped, and 4.0 and 5.7 truncate, leaving 3, 4, 5.
        QCOMPARE(d.purchase_part_ids, (std::vector<std::int64_t>{3, 4, 5}));
        QVERIFY(d.tier_ids.empty() && d.weekdays.empty());
        // An empty time_from counts as unset, and so do value and max_value when absent.
        QVERIFY(!d.time_from && !d.time_until && !d.value && !d.max_value);
        QCOMPARE(d.color, std::optional<QString>(QStringLiteral("#FF0000")));
        // A number given as valid_until is kept as its digits in text.
        QCOMPARE(d.valid_until, std::optional<QString>(QStringLiteral("20250331")));
        QCOMPARE(d.min_amount, 0.0);

        // An empty object gives exactly the default rule, whose three flags default to true.
        const SaleDiscount empty = SaleDiscount::fromJson(Json::object());
        QCOMPARE(empty, SaleDiscount{});
        QVERIFY(empty.with_tier_discount && empty.earns_points && empty.redeemable);
    }

    // Unlike the lenient cases above, these types cannot be read at all and make fromJson throw
    // FieldTypeError. They are text where a number is due, a boolean for a number, and a map or a
    // bare number where a list is due.
    void wrongTypesThrow_data()
    {
        QTest::addColumn<Json>("rule");
        QTest::newRow("id text") << rule({{"id", "7"}});
        QTest::newRow("value text") << rule({{"value", "10"}});
        QTest::newRow("min_amount bool") << rule({{"min_amount", true}});
        QTest::newRow("tier_ids map") << rule({{"tier_ids", {{"a", 1}}}});
        QTest::newRow("weekdays number") << rule({{"weekdays", 1}});
    }
    void wrongTypesThrow()
    {
        QFETCH(Json, rule);
        QVERIFY_THROWS_EXCEPTION(FieldTypeError, SaleDiscount::fromJson(rule));
    }

    // Empty tier and part lists admit anything, even no tier or no part. A non-empty list admits
    // only its members and refuses an absent one.
    void forTierAndPart()
    {
        const SaleDiscount any = SaleDiscount::fromJson(rule({}));
        QVERIFY(any.forTier(std::nullopt) && any.forTier(3) && any.forPart(std::nullopt));
        const SaleDiscount limited = SaleDiscount::fromJson(rule({{"tier_ids", {2, 3}}, {"purchase_part_ids", {9}}}));
        QVERIFY(limited.forTier(3));
        QVERIFY(!limited.forTier(4));
        QVERIFY(!limited.forTier(std::nullopt));
        QVERIFY(limited.forPart(9) && !limited.forPart(8) && !limited.forPart(std::nullopt));
    }

    void sizeAndLabel_data()
    {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<OptDouble>("typed");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("label");
        // U+2212 is the minus sign used in sizes, not the ASCII hyphen.
        const QString m = QString(QChar(0x2212));
        // Whole percents have no decimals and fractional ones have two, while money is euros with
        // two decimals. The label is the name, a space and the size.
        QTest::newRow("percent whole") << rule({{"value", 10}}) << OptDouble() << m + "10 %" << "Staff " + m + "10 %";
        QTest::newRow("percent fraction") << rule({{"value", 12.5}}) << OptDouble() << m + "12.50 %" << "Staff " + m + "12.50 %";
        QTest::newRow("fixed") << rule({{"type", "fixed"}, {"value", 5}}) << OptDouble() << m + "€5.00" << "Staff " + m + "€5.00";
        // With no own value the typed 2.5 is shown, and with nothing typed a percent size reads 0
        // %.
        QTest::newRow("typed fixed") << rule({{"type", "fixed"}}) << OptDouble(2.5) << m + "€2.50" << "Staff " + m + "€2.50";
        QTest::newRow("nothing typed") << rule({}) << OptDouble() << m + "0 %" << "Staff " + m + "0 %";
        // When the name already shows a % or € sign, the label is the name alone.
        QTest::newRow("name shows percent") << rule({{"name", "Staff 10%"}, {"value", 10}}) << OptDouble() << m + "10 %" << "Staff 10%";
        QTest::newRow("name shows euro") << rule({{"name", "€5 off"}, {"type", "fixed"}, {"value", 5}}) << OptDouble() << m + "€5.00" << "€5 off";
    }
    void sizeAndLabel()
    {
        QFETCH(Json, rule);
        QFETCH(OptDouble, typed);
        QFETCH(QString, size);
        QFETCH(QString, label);
        const GivenDiscount g{SaleDiscount::fromJson(rule), typed, {}, {}};
        QCOMPARE(g.size(), size);
        QCOMPARE(g.label(), label);
    }

    void toJsonKeepsKeyOrder()
    {
        // toJson writes every field in a fixed order whatever order the input had, including
        // fields that were never set.
        const SaleDiscount d = SaleDiscount::fromJson(rule({{"value", 10}, {"weekdays", {1, 2}}, {"time_from", "09:00"}}));
        const Json j = d.toJson();
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it)
            keys.push_back(it.key());
        QCOMPARE(keys, (std::vector<std::string>{"id", "name", "type", "value", "max_value", "max_discount_amount",
                                                 "min_amount", "purchase_part_ids", "tier_ids", "weekdays",
                                                 "requires_customer", "with_tier_discount", "earns_points", "redeemable",
                                                 "automatic", "manager_approval", "reason_required", "valid_from",
                                                 "valid_until", "time_from", "time_until", "color"}));
        // min_amount is written as a floating value (0.0, not 0), and type is written as the word
        // percent when it was not given.
        QCOMPARE(toBytes(j["min_amount"]), QByteArray("0.0"));
        QCOMPARE(toBytes(j["type"]), QByteArray("\"percent\""));
        // Unset optional fields appear as JSON null rather than being left out.
        QVERIFY(j["max_value"].is_null() && j["color"].is_null());
        // Reading the output back gives an equal rule.
        QCOMPARE(SaleDiscount::fromJson(j), d);
    }

    void toRequest_data()
    {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<OptDouble>("typed");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("approval");
        // A line of -1 stands for no line, so the discount applies to the whole sale.
        QTest::addColumn<int>("line");
        QTest::addColumn<double>("gross");
        QTest::addColumn<QByteArray>("expected");
        // The rule has its own value, so the typed 3.0 is left out, as are the empty reason and
        // approval. gross_amount is sent as text with two decimals.
        QTest::newRow("whole sale, own value") << rule({{"value", 10}}) << OptDouble(3.0) << "" << "" << -1 << 12.5
                                               << QByteArray(R"({"discount_id":7,"gross_amount":"12.50"})");
        // The typed value, reason and approval are all sent, after discount_id, line and
        // gross_amount, in that order.
        QTest::newRow("line, typed, reason, approval")
            << rule({{"type", "fixed"}}) << OptDouble(2.5) << "damaged" << "tok" << 2 << 20.0
            << QByteArray(R"({"discount_id":7,"line":2,"gross_amount":"20.00","value":2.5,"reason":"damaged","approval":"tok"})");
        QTest::newRow("typed whole stays real") << rule({}) << OptDouble(10.0) << "" << "" << 0 << 0.005
                                                << QByteArray(R"({"discount_id":7,"line":0,"gross_amount":"0.01","value":10.0})");
    }
    void toRequest()
    {
        QFETCH(Json, rule);
        QFETCH(OptDouble, typed);
        QFETCH(QString, reason);
        QFETCH(QString, approval);
        QFETCH(int, line);
        QFETCH(double, gross);
        QFETCH(QByteArray, expected);
        const GivenDiscount g{SaleDiscount::fromJson(rule), typed, reason, approval};
        // Turns the -1 marker into no line.
        const auto index = line < 0 ? std::nullopt : std::optional<std::int64_t>(line);
        QCOMPARE(toBytes(g.toRequest(index, gross)), expected);
    }

    void storedForm()
    {
        const GivenDiscount g{SaleDiscount::fromJson(rule({{"type", "fixed"}, {"max_value", 20}})), 4.5, "broken", "secret"};
        const Json stored = g.toJson();
        // The stored form has three entries with rule first, and the approval token's bytes are
        // not among them.
        QCOMPARE(stored.size(), size_t(3));
        QCOMPARE(stored.begin().key(), std::string("rule"));
        QVERIFY(!toBytes(stored).contains("secret"));
        // Reading it back restores the rule, the typed value and the reason, but leaves the
        // approval empty.
        const auto back = GivenDiscount::fromJson(stored);
        QVERIFY(back);
        QCOMPARE(back->rule, g.rule);
        QCOMPARE(back->typed, OptDouble(4.5));
        QCOMPARE(back->reason, QStringLiteral("broken"));
        QCOMPARE(back->approval, QString());

        // Once the rule needs a manager's approval, fromJson refuses the stored form, which
        // carries no approval to satisfy it.
        Json approved = stored;
        approved["rule"]["manager_approval"] = true;
        QVERIFY(!GivenDiscount::fromJson(approved));
    }

    void storedFormRejects_data()
    {
        QTest::addColumn<Json>("value");
        // Each of these reads back as nothing rather than throwing: a value that is not an object,
        // no rule, a rule that is not an object, a rule whose id has the wrong type, or a typed
        // value given as text.
        QTest::newRow("null") << Json();
        QTest::newRow("list") << Json::array({1});
        QTest::newRow("no rule") << Json{{"typed", 1}};
        QTest::newRow("rule not a map") << Json{{"rule", "x"}};
        QTest::newRow("rule with bad id") << Json{{"rule", {{"id", "x"}}}};
        QTest::newRow("typed text") << Json{{"rule", {{"id", 1}}}, {"typed", "1"}};
    }
    void storedFormRejects()
    {
        QFETCH(Json, value);
        QVERIFY(!GivenDiscount::fromJson(value));
    }
};

MIREVO_TEST(TestSaleDiscount)
#include "tst_sale_discount.moc"
