/*
 * Tests how a sale's money totals are computed and turned into display rows, and how cart,
 * purchase-line and manual-amount rows are labelled. The data-driven pair fills a SaleTotalsInput
 * from each row's till type, sale amount, sale discount, JSON cart and tier percent. It then runs
 * SaleTotals::compute and totalsRows and checks the row ids, their values and the discount and
 * bold flags. The other slots set up input by hand to check points redemption, the zero floor on
 * the total, row text and the identity strings of cart rows.
 */
#include "test_registry.h"

#include "features/pos/sale/sale_totals.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace mirevo;

namespace {

// Price and regular price are Json so a row can use numbers or text such as "3.00". The variant
// defaults to null, and a non-null coupon also sets the coupon id and both coupon flags.
Json cartLine(int productId, Json price, Json regular, int quantity, Json variant = Json(), Json coupon = Json())
{
    Json l = Json::object();
    l["product_id"] = productId;
    l["name"] = "Item " + std::to_string(productId);
    l["price"] = price;
    l["regular_price"] = regular;
    l["quantity"] = quantity;
    l["variant_index"] = variant;
    if (!coupon.is_null()) {
        l["coupon_id"] = coupon;
        l["is_coupon_product"] = true;
        l["pending_coupon_redemption"] = true;
    }
    return l;
}

// Returns the first row with that id. A missing row gives the "<absent>" marker, so a check can
// tell a missing row from one with an empty value.
QString valueOf(const QList<TotalRow> &rows, const QString &id)
{
    for (const TotalRow &r : rows)
        if (r.id == id)
            return r.value;
    return QStringLiteral("<absent>");
}

QStringList idsOf(const QList<TotalRow> &rows)
{
    QStringList out;
    for (const TotalRow &r : rows)
        out << r.id;
    return out;
}

// Formatter handed to totalsRows for point counts, e.g. 4 gives "4 pt".
QString points(long long n) { return QStringLiteral("%1 pt").arg(n); }

} // namespace

class TestSaleTotals : public QObject
{
    Q_OBJECT
private slots:
    // The rows and values columns are parallel lists: values[i] is the text expected for the row
    // whose id is rows[i].
    void totals_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::addColumn<double>("saleAmount");
        QTest::addColumn<double>("saleDiscount");
        QTest::addColumn<QString>("cart"); // JSON
        QTest::addColumn<double>("tierPercent");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("values"); // one per row

        QTest::newRow("empty") << "simple" << 0.0 << 0.0 << "[]" << 0.0
                               << QStringList{"subtotal", "pointsToReceive", "total"}
                               << QStringList{"€0.00", "0 pt", "€0.00"};
        const QString fullCart = QStringLiteral(
            R"([{"product_id":1,"price":5.0,"regular_price":6.0,"quantity":2},{"product_id":2,"price":"3.00","regular_price":3,"quantity":1}])");
        // Subtotal uses regular prices, 6×2 + 3×1 = 15. The amount paid is 5×2 + 3 = 13, so the
        // product discount is 2.
        QTest::newRow("full till with a reduced line")
            << "full" << 0.0 << 0.0 << fullCart << 0.0
            << QStringList{"subtotal", "productDiscounts", "totalDiscounts", "pointsToReceive", "total"}
            << QStringList{"€15.00", "-€2.00", "-€2.00", "0 pt", "€13.00"};
        const QString withCoupon = QStringLiteral(
            R"([{"product_id":1,"price":5.0,"regular_price":6.0,"quantity":2},{"product_id":2,"price":3.0,"regular_price":3.0,"quantity":1},)"
            R"({"product_id":7,"price":0.0,"regular_price":4.5,"quantity":1,"coupon_id":9,"is_coupon_product":true}])");
        // The coupon line adds its regular 4.5 to the subtotal, 15 + 4.5 = 19.5. Its price is 0,
        // so the discounts become 2 + 4.5 = 6.5 and the total stays 13.
        QTest::newRow("coupon line adds to subtotal and discounts")
            << "full" << 0.0 << 0.0 << withCoupon << 0.0
            << QStringList{"subtotal", "productDiscounts", "totalDiscounts", "pointsToReceive", "total"}
            << QStringList{"€19.50", "-€6.50", "-€6.50", "0 pt", "€13.00"};
        // The rows count a line as the amount to pay does (line by line): a real quantity cut, a
        // text one as none.
        QTest::newRow("quantities read as the cart total reads them")
            << "full" << 0.0 << 0.0
            << R"([{"product_id":1,"price":2.0,"regular_price":2.0,"quantity":2.9},{"product_id":2,"price":1.5,"regular_price":1.5,"quantity":"2"}])"
            << 0.0 << QStringList{"subtotal", "pointsToReceive", "total"} << QStringList{"€4.00", "0 pt", "€4.00"};
        // With an empty cart the subtotal is the sale amount plus its discount, 18 + 2 = 20, and
        // the total is 18.
        QTest::newRow("simple till with a sale discount")
            << "simple" << 18.0 << 2.0 << "[]" << 0.0
            << QStringList{"subtotal", "saleDiscount", "totalDiscounts", "pointsToReceive", "total"}
            << QStringList{"€20.00", "-€2.00", "-€2.00", "0 pt", "€18.00"};
        // A catalogue till's own amount (its quick-key lines) counts as a simple till's does,
        // and so does the money their discounts took off.
        QTest::newRow("a full till's lines count with their discounts")
            << "full" << 18.0 << 2.0 << "[]" << 0.0
            << QStringList{"subtotal", "saleDiscount", "totalDiscounts", "pointsToReceive", "total"}
            << QStringList{"€20.00", "-€2.00", "-€2.00", "0 pt", "€18.00"};
        // The discount is round(20 × 12.5) / 100 = 2.50. The percent is shown with its decimal,
        // unlike the 10 % row below.
        QTest::newRow("tier 12.5 percent")
            << "simple" << 20.0 << 0.0 << "[]" << 12.5
            << QStringList{"subtotal", "tierDiscount", "totalDiscounts", "pointsToReceive", "total"}
            << QStringList{"€20.00", "-€2.50 (12.5%)", "-€2.50", "0 pt", "€17.50"};
        QTest::newRow("tier 10 percent has no decimals")
            << "simple" << 20.0 << 0.0 << "[]" << 10.0
            << QStringList{"subtotal", "tierDiscount", "totalDiscounts", "pointsToReceive", "total"}
            << QStringList{"€20.00", "-€2.00 (10%)", "-€2.00", "0 pt", "€18.00"};
        // Purchase parts give 5 % on goods while the customer's tier has no percent.
        QTest::newRow("tier money from the parts, no tier percent")
            << "simple" << 20.0 << 0.0 << "[]" << -5.0
            << QStringList{"subtotal", "tierDiscount", "totalDiscounts", "pointsToReceive", "total"}
            << QStringList{"€20.00", "-€1.00", "-€1.00", "0 pt", "€19.00"};
    }
    void totals()
    {
        QFETCH(QString, posType);
        QFETCH(double, saleAmount);
        QFETCH(double, saleDiscount);
        QFETCH(QString, cart);
        QFETCH(double, tierPercent);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, values);
        SaleTotalsInput in;
        in.posType = posType;
        in.saleAmount = saleAmount;
        in.saleDiscountAmount = saleDiscount;
        in.cart = *parseJson(cart);
        // A negative percent stands for parts that give that percent while the tier gives none.
        in.tierPercent = std::max(tierPercent, 0.0);
        // Rounds amount × |percent| to whole cents. For the -5 row this gives round(100) / 100 =
        // 1.00, while tierPercent above was clamped to 0, so the tier row shows money with no
        // percent.
        in.tierDiscountFor = [tierPercent](double amount) { return std::round(amount * std::abs(tierPercent)) / 100.0; };
        const SaleTotals t = SaleTotals::compute(in);
        const QList<TotalRow> shown = totalsRows(t, in, points);
        // Compared as ordered lists, so both an extra row and a wrong order fail, not only a wrong
        // value.
        QCOMPARE(idsOf(shown), rows);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(valueOf(shown, rows[i]), values[i]);
        // Discount values are red, only the total is bold.
        for (const TotalRow &r : shown) {
            // Every row whose text begins with '-' must carry the discount flag, and only the row
            // with id total may be bold.
            QCOMPARE(r.isDiscount, r.value.startsWith(u'-'));
            QCOMPARE(r.isBold, r.id == u"total");
        }
    }

    // The three parts share one input in sequence. The later parts keep hasPointsRules and
    // pointsToRedeem from the earlier ones.
    void pointsRowAtZeroAndTheTotalFloor()
    {
        SaleTotalsInput in;
        in.saleAmount = 5;
        in.pointsToRedeem = 30;
        in.hasPointsRules = true;
        // Redemption switched off in the rules: the points are worth nothing, the row still shows.
        in.amountFromPoints = [](long long) { return 0.0; };
        in.pointsToReceive = 4;
        QList<TotalRow> rows = totalsRows(SaleTotals::compute(in), in, points);
        // The 30 points still show at zero money. totalDiscounts stays absent because nothing was
        // taken off.
        QCOMPARE(valueOf(rows, QStringLiteral("pointsDiscount")), QStringLiteral("-€0.00 (30 pt)"));
        QCOMPARE(valueOf(rows, QStringLiteral("totalDiscounts")), QStringLiteral("<absent>"));
        QCOMPARE(valueOf(rows, QStringLiteral("pointsToReceive")), QStringLiteral("4 pt"));

        // Points worth more than the sale: the total stops at zero.
        in.amountFromPoints = [](long long p) { return p / 10.0; };
        // The row shows 80 pt and the money is 80 / 10 = 8.0, so the 0.7 is not counted. Against a
        // sale of 5 the total is held at 0 rather than going negative.
        in.pointsToRedeem = 80.7;
        const SaleTotals t = SaleTotals::compute(in);
        QCOMPARE(t.pointsMoney, 8.0);
        QCOMPARE(t.total, 0.0);
        rows = totalsRows(t, in, points);
        QCOMPARE(valueOf(rows, QStringLiteral("pointsDiscount")), QStringLiteral("-€8.00 (80 pt)"));

        // No rules: no points row, whatever is set to redeem.
        in.hasPointsRules = false;
        // pointsToRedeem is still 80.7 here, so the row is absent only because the rules flag is
        // off.
        rows = totalsRows(SaleTotals::compute(in), in, points);
        QCOMPARE(valueOf(rows, QStringLiteral("pointsDiscount")), QStringLiteral("<absent>"));
    }

    // The reduced line shows regular × quantity and a saving of (6 − 5) × 2 = 2, and its amount is
    // 5 × 2 = 10. With quantity 1 the "1 ×" part is dropped. A text price equal to the regular
    // price gives no detail.
    void cartRows()
    {
        const SaleItemRow reduced = cartItemRow(0, cartLine(1, 5.0, 6.0, 2));
        QCOMPARE(reduced.detailLine(), QStringLiteral("2 × €6.00  ·  −€2.00"));
        QCOMPARE(reduced.amountText, QStringLiteral("€10.00"));
        const SaleItemRow single = cartItemRow(1, cartLine(2, 5.0, 6.0, 1));
        QCOMPARE(single.detailLine(), QStringLiteral("−€1.00"));
        const SaleItemRow plain = cartItemRow(2, cartLine(3, "3.00", 3.0, 3));
        QCOMPARE(plain.detailLine(), QString());
        QCOMPARE(plain.amountText, QStringLiteral("€9.00"));
        // A regular price of "x" and a missing name must still build a row, falling back to a
        // fixed title.
        Json unnamed = cartLine(4, 1.0, "x", 1);
        unnamed.erase("name");
        QCOMPARE(cartItemRow(3, unnamed).title, QStringLiteral("Nežinomas produktas"));

        // Two variants of one product, and the coupon line of it, are three rows.
        const QString a = cartRowIdentity(cartLine(5, 1.0, 1.0, 1, 0));
        const QString b = cartRowIdentity(cartLine(5, 1.0, 1.0, 1, 1));
        const QString c = cartRowIdentity(cartLine(5, 0.0, 1.0, 1, Json(), 12));
        // Identity covers product, variant and coupon, so these three lines of one product stay
        // separate. It starts with the product id and ends with the coupon id, or "_no_coupon"
        // when there is none.
        QVERIFY(a != b && b != c && a != c);
        QVERIFY(a.startsWith(u"table_cart_item_5_"));
        QVERIFY(c.endsWith(u"_12"));
        QVERIFY(cartRowIdentity(cartLine(6, 1.0, 1.0, 1)).endsWith(u"_no_coupon"));
    }

    void lineAndManualRows()
    {
        // The detail is the label followed by the amount before discount in parentheses. The row
        // amount is the discounted value.
        const SaleItemRow line = purchaseLineRow(0, QStringLiteral("Goods"), 9.0, 10.0, QStringLiteral("Staff −10 %"));
        QCOMPARE(line.detailLine(), QStringLiteral("Staff −10 %  (€10.00)"));
        QCOMPARE(line.amountText, QStringLiteral("€9.00"));
        // With no label the detail is empty.
        QCOMPARE(purchaseLineRow(1, QStringLiteral("Services"), 5, 5, std::nullopt).detailLine(), QString());

        // A manual row keeps its own kind and shows the label with the original amount. With
        // neither a label nor an original amount it shows no detail.
        const SaleItemRow manual = manualAmountRow(18.0, 20.0, QStringLiteral("−10 %"));
        QCOMPARE(manual.kind, SaleItemRow::Kind::manualAmount);
        QCOMPARE(manual.detailLine(), QStringLiteral("−10 %  (€20.00)"));
        QCOMPARE(manualAmountRow(7.5, std::nullopt, QString()).detailLine(), QString());
    }
};

// Registers the class with the project's test runner. The moc include follows it because the
// Q_OBJECT class is declared in this .cpp.
MIREVO_TEST(TestSaleTotals)
#include "tst_sale_totals.moc"
