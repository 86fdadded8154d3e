/*
 * Table-driven test of createTransactionBody: each row builds a TransactionSale, starting from
 * simpleSale and then changing a few fields, and body compares the serialized bytes exactly
 * against one expected JSON text. Because the comparison is byte for byte, every row pins the key
 * order, the string form of each amount, and which keys are left out for a given sale. The helpers
 * in the anonymous namespace build the customer JSON (optionally with points rules), purchase
 * parts and given discounts that the rows combine.
 */
#include "test_registry.h"

#include "features/pos/sale/transaction_request.h"
#include "sale_test_types.h"

#include <QTest>

using namespace mirevo;

// Lets TransactionSale be stored in a QTest data column and read back with QFETCH; without it
// addColumn<TransactionSale> does not compile.
Q_DECLARE_METATYPE(mirevo::TransactionSale)

namespace {

// The card id 9001 comes out as the string "9001" in card_id. points_rules is attached only when
// rules is non-null, so customer() with no argument is a card holder without points rules.
Json customer(Json rules = Json())
{
    Json c = Json{{"owner", {{"id", 501}, {"name", "Rūta"}}}, {"card", {{"id", 9001}, {"points_balance", 240}}}};
    if (!rules.is_null())
        c["points_rules"] = rules;
    return c;
}

// Both points flags are on. Rows using it get points_discount_amount in the body; the row without
// rules sends points_redeemed only.
const Json kRedemption = Json{{"points_enabled", true}, {"points_redemption_enabled", true}};

// amountConfirmed is true, so the body carries a single manual cart line: product_id null, the
// label as product_name, quantity 1 and the amount as unit, regular and total price. Rows that set
// amountConfirmed to false drop cart_items.
TransactionSale simpleSale(double amount)
{
    TransactionSale s;
    s.customer = customer();
    s.shopId = QStringLiteral("1");
    s.saleAmount = amount;
    s.typedAmount = amount;
    s.amountConfirmed = true;
    s.manualAmountLabel = QStringLiteral("Suma");
    return s;
}

// A nullopt id makes the line's purchase_part_id key disappear, as in the "excluded" line of the
// goods-only row.
PurchasePart part(std::optional<std::int64_t> id, const char *code)
{
    PurchasePart p;
    p.id = id;
    p.code = QString::fromLatin1(code);
    return p;
}

// value is the percentage. The discounted line amounts in the expected bytes follow from it: 10 at
// 10 % goes out as "9.00".
GivenDiscount given(std::int64_t id, double percent)
{
    GivenDiscount d;
    d.rule.id = id;
    d.rule.name = QStringLiteral("Rule");
    d.rule.value = percent;
    return d;
}

} // namespace

class TestTransactionRequest : public QObject
{
    Q_OBJECT
private slots:
    void body_data()
    {
        QTest::addColumn<TransactionSale>("sale");
        QTest::addColumn<QByteArray>("expected");

        // The cart line that simpleSale(12.5) produces. It is shared by the two rows whose amount
        // is confirmed.
        const QByteArray manual125 = R"({"product_id":null,"product_name":"Suma","quantity":1,"unit_price":"12.5","regular_price":"12.5","total_price":"12.5","is_coupon_product":false,"coupon_id":null})";
        {
            TransactionSale s = simpleSale(12.5);
            s.paymentMethod = QStringLiteral("cash");
            s.deviceId = QStringLiteral("abc123");
            QTest::newRow("typed amount, no deductions")
                << s << (R"({"card_id":"9001","shop_id":"1","amount":"12.5","currency":"EUR","payment_method":"cash","description":"","pos_type":"simple","device_id":"abc123","cart_items":[)"
                         + manual125 + R"(],"final_amount":"12.5"})");
        }
        {
            // Expected: 20 points give a points discount of "2.0", so final_amount is 12.5 - 1.25
            // - 2.0 = 9.25. No payment_method key appears because the method is never set.
            TransactionSale s = simpleSale(12.5);
            s.customer = customer(kRedemption);
            s.tierDiscount = 1.25;
            s.pointsToRedeem = 20;
            QTest::newRow("tier discount and points")
                << s << (R"({"card_id":"9001","shop_id":"1","amount":"12.5","currency":"EUR","description":"","pos_type":"simple","cart_items":[)"
                         + manual125 + R"(],"tier_discount_amount":"1.25","points_redeemed":"20","points_discount_amount":"2.0","final_amount":"9.25"})");
        }
        {
            // 50.7 points go out as "50" and give "5.0". 3 - 1 - 5 = -3, and final_amount is held
            // at "0.0" instead of going negative.
            TransactionSale s = simpleSale(3);
            s.amountConfirmed = false;
            s.customer = customer(kRedemption);
            s.tierDiscount = 1;
            s.pointsToRedeem = 50.7; // cut to whole points
            QTest::newRow("deductions above the amount")
                << s << QByteArray(R"({"card_id":"9001","shop_id":"1","amount":"3.0","currency":"EUR","description":"","pos_type":"simple","tier_discount_amount":"1.0","points_redeemed":"50","points_discount_amount":"5.0","final_amount":"0.0"})");
        }
        {
            // simpleSale(0) is followed by saleAmount 11, so amount is the cart total 5.0 + 6 =
            // 11. The amount is still confirmed, yet on a "full" till the cart lines come from
            // s.cart and no manual line is added.
            TransactionSale s = simpleSale(0);
            s.customer = customer();
            s.pointsToRedeem = 20; // no points rules: the points go out without their money
            s.posType = QStringLiteral("full");
            s.saleAmount = 11;
            // Each total_price is price times quantity: Tea 2.5 × 2 = "5.0". Whole numbers keep
            // their written form ("3", "6"). The coupon id 77 goes out as the string "77".
            s.cart = {Json{{"product_id", 4}, {"name", "Tea"}, {"price", 2.5}, {"regular_price", 3.0}, {"quantity", 2}},
                      Json{{"product_id", 5}, {"name", "Bun"}, {"price", 3}, {"regular_price", 3}, {"quantity", 2}},
                      Json{{"product_id", 8}, {"name", "Cake"}, {"price", 0.0}, {"regular_price", 2.0}, {"quantity", 1},
                           {"is_coupon_product", true}, {"pending_coupon_redemption", true}, {"coupon_id", 77}}};
            QTest::newRow("catalogue cart with a coupon line")
                << s << QByteArray(R"({"card_id":"9001","shop_id":"1","amount":"11.0","currency":"EUR","description":"","pos_type":"full","cart_items":[)"
                                   R"({"product_id":4,"product_name":"Tea","quantity":2,"unit_price":"2.5","regular_price":"3.0","total_price":"5.0","is_coupon_product":false,"coupon_id":null},)"
                                   R"({"product_id":5,"product_name":"Bun","quantity":2,"unit_price":"3","regular_price":"3","total_price":"6","is_coupon_product":false,"coupon_id":null},)"
                                   R"({"product_id":8,"product_name":"Cake","quantity":1,"unit_price":"0.0","regular_price":"2.0","total_price":"0.0","is_coupon_product":true,"coupon_id":"77"}],)"
                                   R"("points_redeemed":"20","final_amount":"11.0"})");
        }
        {
            // An empty customer object gives card_id null. Setting paymentMethod to an empty
            // string still sends "payment_method":"", unlike rows that never set it.
            TransactionSale s = simpleSale(4);
            s.amountConfirmed = false;
            s.customer = Json::object();
            s.paymentMethod = QString(); // the sheet was closed once unpaid
            s.description = QStringLiteral("Table 4");
            QTest::newRow("cancelled method, no customer card")
                << s << QByteArray(R"({"card_id":null,"shop_id":"1","amount":"4.0","currency":"EUR","payment_method":"","description":"Table 4","pos_type":"simple","final_amount":"4.0"})");
        }
        {
            // excluded_amount is capped at the sale amount, so 20 becomes "10.0". Line amounts use
            // two decimals ("6.50"), and the excluded part has no purchase_part_id.
            TransactionSale s = simpleSale(10);
            s.amountConfirmed = false;
            s.customer = customer(Json{{"discounts_goods_only", true}});
            s.goodsAmount = 6.5;
            s.excludedAmount = 20; // never more than the sale amount
            const PurchasePart goods = part(1, "goods");
            const PurchasePart excluded = part(std::nullopt, "excluded");
            s.lines = {PurchaseLine::of(goods, 6.5), PurchaseLine::of(excluded, 3.5)};
            s.purchaseLines = s.lines;
            QTest::newRow("goods-only fields and lines")
                << s << QByteArray(R"({"card_id":"9001","shop_id":"1","amount":"10.0","currency":"EUR","description":"","pos_type":"simple",)"
                                   R"("lines":[{"purchase_part_id":1,"part":"goods","amount":"6.50"},{"part":"excluded","amount":"3.50"}],)"
                                   R"("goods_amount":"6.5","excluded_amount":"10.0","final_amount":"10.0"})");
        }
        {
            // Line amounts are net of their discount: 10 at 10 % gives 9.00 and 5 at 10 % gives
            // 4.50. Only rule 3 is listed under discounts, with its line index 0 and gross 10.00.
            // The line with rule id 0 keeps its discounted amount but gets no entry.
            TransactionSale s = simpleSale(16.5);
            s.amountConfirmed = false;
            const PurchasePart goods = part(1, "goods");
            s.lines = {PurchaseLine::of(goods, 10).withDiscount(given(3, 10)), PurchaseLine::of(goods, 5).withDiscount(given(0, 10)),
                       PurchaseLine::of(goods, 3)};
            s.purchaseLines = s.lines;
            s.saleDiscountAmount = 1.5;
            QTest::newRow("line discounts, legacy rule not listed")
                << s << QByteArray(R"({"card_id":"9001","shop_id":"1","amount":"16.5","currency":"EUR","description":"","pos_type":"simple",)"
                                   R"("lines":[{"purchase_part_id":1,"part":"goods","amount":"9.00"},{"purchase_part_id":1,"part":"goods","amount":"4.50"},{"purchase_part_id":1,"part":"goods","amount":"3.00"}],)"
                                   R"("sale_discount_amount":"1.50","discounts":[{"discount_id":3,"line":0,"gross_amount":"10.00"}],"final_amount":"16.5"})");
        }
        {
            // A whole-sale discount is listed without a "line" key, carrying the gross amount
            // 20.00 and the taken amount 2.00. The amount sent is still 18.
            TransactionSale s = simpleSale(18);
            s.grossAmount = 20;
            s.saleDiscount = given(7, 10);
            s.saleDiscountAmount = 2;
            QTest::newRow("whole-sale discount")
                << s << QByteArray(R"({"card_id":"9001","shop_id":"1","amount":"18.0","currency":"EUR","description":"","pos_type":"simple","cart_items":[)"
                                   R"({"product_id":null,"product_name":"Suma","quantity":1,"unit_price":"18.0","regular_price":"18.0","total_price":"18.0","is_coupon_product":false,"coupon_id":null}],)"
                                   R"("sale_discount_amount":"2.00","discounts":[{"discount_id":7,"gross_amount":"20.00"}],"final_amount":"18.0"})");
            // The same sale again on a catalogue till with the amount unconfirmed: cart_items goes
            // away but the discount fields stay.
            s.posType = QStringLiteral("full");
            s.amountConfirmed = false;
            // A catalogue till's quick keys take discounts as a simple till's lines do: the
            // money is out of "amount" there too, and the record says what took it.
            QTest::newRow("a catalogue till records its sale discounts too")
                << s << QByteArray(R"({"card_id":"9001","shop_id":"1","amount":"18.0","currency":"EUR","description":"","pos_type":"full",)"
                                   R"("sale_discount_amount":"2.00","discounts":[{"discount_id":7,"gross_amount":"20.00"}],"final_amount":"18.0"})");
        }
    }
    // One run per row of body_data. toBytes serializes the Json that createTransactionBody
    // returns, and the bytes must match exactly.
    void body()
    {
        QFETCH(TransactionSale, sale);
        QFETCH(QByteArray, expected);
        QCOMPARE(toBytes(createTransactionBody(sale)), expected);
    }
};

MIREVO_TEST(TestTransactionRequest)
#include "tst_transaction_request.moc"
