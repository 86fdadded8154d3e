/*
 * Checks the readers that turn JSON values from the backend into ids and whole numbers, and the
 * code that finds which cart lines hold a coupon reservation. Most slots are data-driven: each
 * `_data` function lists JSON text with the outcome expected from every reader. Its twin slot
 * parses that text, runs the readers on it and compares the result as `shown` prints it. An
 * optional with no value prints as "none", so one column holds both failures and numbers.
 */
#include "test_registry.h"

#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_ids.h"
#include "sale_test_types.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace mirevo;

namespace {

// "none" or the number, so one column shows both outcomes.
QString shown(const std::optional<std::int64_t> &v) { return v ? QString::number(*v) : QStringLiteral("none"); }

} // namespace

// Each slot pair checks one group of readers. Comparing strings lets a row expect either a number
// or "none" in the same column.
class TestSaleIds : public QObject
{
    Q_OBJECT
private slots:
    // The readers every id goes through: a record id (card, owner, coupon) is an integer
    // or a text of digits; a product id an integer; a tier id or a part id any number cut
    // to a whole one.
    void readers_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("cut");
        QTest::newRow("integer") << "3015" << "3015" << "3015" << "3015";
        // Only the cutting reader accepts a real. The record and product readers refuse one even
        // when nothing follows the point.
        QTest::newRow("whole real") << "3015.0" << "none" << "none" << "3015";
        QTest::newRow("fractional real") << "3015.7" << "none" << "none" << "3015";
        QTest::newRow("text of digits") << R"("3015")" << "3015" << "none" << "3015";
        // A leading blank or plus is taken only when cutting. The record reader takes digits with
        // an optional minus, as the "-7" text row shows.
        QTest::newRow("text with a blank") << R"(" 3015")" << "none" << "none" << "3015";
        QTest::newRow("text with a plus") << R"("+3015")" << "none" << "none" << "3015";
        QTest::newRow("text of a fraction") << R"("12.5")" << "none" << "none" << "12";
        QTest::newRow("text that is no number") << R"("30x")" << "none" << "none" << "none";
        QTest::newRow("empty text") << R"("")" << "none" << "none" << "none";
        QTest::newRow("negative integer") << "-7" << "-7" << "-7" << "-7";
        QTest::newRow("negative text") << R"("-7")" << "-7" << "none" << "-7";
        // The value is truncated toward zero, so -2.5 gives -2 and not -3.
        QTest::newRow("negative real cut toward zero") << "-2.5" << "none" << "none" << "-2";
        QTest::newRow("largest integer") << "9223372036854775807" << "9223372036854775807" << "9223372036854775807"
                                         << "9223372036854775807";
        // 18446744073709551615 is 2^64−1, above the int64 maximum in the row before. Every reader
        // gives none rather than a wrapped value.
        QTest::newRow("integer beyond 64 bits") << "18446744073709551615" << "none" << "none" << "none";
        QTest::newRow("text beyond 64 bits") << R"("99999999999999999999")" << "none" << "none" << "none";
        // 1e300 lies far outside the int64 range, so even the cutting reader refuses it.
        QTest::newRow("huge real") << "1e300" << "none" << "none" << "none";
        QTest::newRow("null") << "null" << "none" << "none" << "none";
        QTest::newRow("boolean") << "true" << "none" << "none" << "none";
        QTest::newRow("map") << R"({"id": 5})" << "none" << "none" << "none";
    }
    void readers()
    {
        QFETCH(QString, json);
        QFETCH(QString, record);
        QFETCH(QString, product);
        QFETCH(QString, cut);
        const Json value = Json::parse(json.toStdString());
        // The coupon reader must agree with the record reader on every row, so both are checked
        // against one column.
        QCOMPARE(shown(wholeNumberOf(value)), record);
        QCOMPARE(shown(couponIdOf(value)), record);
        QCOMPARE(shown(productIdOf(value)), product);
        QCOMPARE(shown(cutToWhole(value)), cut);
    }

    void customerIds_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("tier");
        QTest::newRow("all present") << R"({"card": {"id": 9001}, "owner": {"id": 501}, "tier": {"id": 2}})" << "9001" << "501" << "2";
        QTest::newRow("texts") << R"({"card": {"id": "57"}, "owner": {"id": "501"}, "tier": {"id": "3"}})" << "57" << "501" << "3";
        // 57.5 is refused as a card id while the tier's 2.9 is cut to 2. Owner is absent, so it
        // gives none.
        QTest::newRow("a tier id is cut, a card id is not") << R"({"card": {"id": 57.5}, "tier": {"id": 2.9}})" << "none" << "none" << "2";
        QTest::newRow("reals are no record ids") << R"({"card": {"id": 57.0}, "owner": {"id": 501.0}})" << "none" << "none" << "none";
        QTest::newRow("missing") << R"({})" << "none" << "none" << "none";
        QTest::newRow("not maps") << R"({"card": 9001, "owner": "Rūta", "tier": 2})" << "none" << "none" << "none";
        QTest::newRow("null ids") << R"({"card": {"id": null}, "owner": {"id": null}, "tier": {"id": null}})" << "none" << "none" << "none";
        // 1e19 exceeds the int64 maximum, so the tier reader gives none even though it cuts reals.
        QTest::newRow("a tier id past the range") << R"({"tier": {"id": 1e19}})" << "none" << "none" << "none";
    }
    void customerIds()
    {
        QFETCH(QString, customer);
        QFETCH(QString, card);
        QFETCH(QString, owner);
        QFETCH(QString, tier);
        const Json c = Json::parse(customer.toStdString());
        QCOMPARE(shown(cardIdOf(c)), card);
        QCOMPARE(shown(ownerIdOf(c)), owner);
        QCOMPARE(shown(tierIdOf(c)), tier);
    }

    void wholePointsCutAndHold_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<qlonglong>("whole");
        QTest::newRow("fraction") << 12.9 << 12LL;
        QTest::newRow("negative fraction") << -12.9 << -12LL;
        // Unlike `cutToWhole`, `wholePoints` holds the value in range instead of refusing it.
        // 1e300 and infinity stop at 9'000'000'000'000'000, minus infinity at its negative, and
        // NaN gives 0.
        QTest::newRow("huge") << 1e300 << 9'000'000'000'000'000LL;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 9'000'000'000'000'000LL;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << -9'000'000'000'000'000LL;
        QTest::newRow("not a number") << std::nan("") << 0LL;
    }
    void wholePointsCutAndHold()
    {
        QFETCH(double, points);
        QFETCH(qlonglong, whole);
        QCOMPARE(qlonglong(wholePoints(points)), whole);
    }

    // Which lines hold a reservation, and the id each is released by.
    void reservations()
    {
        // The lines cover a plain product, a pending flag, a coupon-product flag, both flags, a
        // coupon id that is no number, and both flags false.
        const Json cart = Json::parse(R"([
            {"product_id": 201, "price": 2.8, "quantity": 1},
            {"product_id": 101, "coupon_id": 3011, "pending_coupon_redemption": true, "is_coupon_product": true},
            {"product_id": 102, "coupon_id": "3012", "pending_coupon_redemption": true},
            {"product_id": 103, "coupon_id": 3013, "is_coupon_product": true},
            {"product_id": 104, "coupon_id": "?", "is_coupon_product": true},
            {"product_id": 105, "coupon_id": 3015, "is_coupon_product": false, "pending_coupon_redemption": false}
        ])");
        QStringList held;
        // Each reservation prints as "product id:coupon id". A product id that jsonInt cannot read
        // would print as 0.
        for (const CouponReservation &r : couponReservations(cart))
            held << QString::number(jsonInt(r.line["product_id"]).value_or(0)) + QLatin1Char(':') + shown(r.couponId);
        // Product 201 has no coupon fields and product 105 has both flags false, so neither
        // appears. Product 104 is still held, but its "?" gives no coupon id.
        QCOMPARE(held, QStringList({"101:3011", "102:3012", "103:3013", "104:none"}));
        // The single-line reader agrees with the list and finds no reservation on a plain product
        // line.
        QVERIFY(!couponReservation(cart[0]));
        // A default-constructed Json holds no lines, so it yields an empty list.
        QVERIFY(couponReservations(Json()).isEmpty());
    }
};

MIREVO_TEST(TestSaleIds)
#include "tst_sale_ids.moc"
