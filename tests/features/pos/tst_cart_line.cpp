/*
 * Checks the cart-line helpers on plain JSON: how a cart line becomes the item a sale request
 * carries, how a manual amount becomes such an item, how a line's price and quantity are read,
 * which flags make a coupon line, and how a catalogue product becomes a cart line. The data-driven
 * slots compare the exact serialized bytes from `toBytes`, so key order, number spelling and
 * text-versus-number all count.
 */
#include "test_registry.h"

#include "features/pos/sale/cart_line.h"
#include "sale_test_types.h"

#include <QTest>

using namespace mirevo;

class TestCartLine : public QObject
{
    Q_OBJECT
private slots:
    void requestItem_data()
    {
        // The `Json` column relies on the metatype declared in sale_test_types.h.
        QTest::addColumn<Json>("line");
        QTest::addColumn<QByteArray>("expected");
        // Integer price 2 times integer quantity 3 stays an integer: the total is written "6", and
        // every price goes out as text.
        QTest::newRow("int price times int quantity")
            << Json{{"product_id", 4}, {"name", "Tea"}, {"price", 2}, {"regular_price", 3}, {"quantity", 3}}
            << QByteArray(R"({"product_id":4,"product_name":"Tea","quantity":3,"unit_price":"2","regular_price":"3","total_price":"6","is_coupon_product":false,"coupon_id":null})");
        // A real price keeps a fractional digit in the total: 2.5 × 2 is written "5.0", not "5".
        QTest::newRow("real price")
            << Json{{"product_id", 4}, {"name", "Tea"}, {"price", 2.5}, {"regular_price", 2.5}, {"quantity", 2}}
            << QByteArray(R"({"product_id":4,"product_name":"Tea","quantity":2,"unit_price":"2.5","regular_price":"2.5","total_price":"5.0","is_coupon_product":false,"coupon_id":null})");
        // A plain double product 2.2 × 3 gives 6.6000000000000005, so the expected "6.6" only
        // holds if the total comes out at whole cents.
        QTest::newRow("real price times a quantity, in cents")
            << Json{{"product_id", 4}, {"name", "Tea"}, {"price", 2.2}, {"regular_price", 2.2}, {"quantity", 3}}
            << QByteArray(R"({"product_id":4,"product_name":"Tea","quantity":3,"unit_price":"2.2","regular_price":"2.2","total_price":"6.6","is_coupon_product":false,"coupon_id":null})");
        // A text price is echoed as written ("2.50") but read as 2.5 for the total, 5.0. With no
        // regular_price, that field becomes "0.0".
        QTest::newRow("decimal text price counts in the total")
            << Json{{"product_id", 4}, {"name", "Tea"}, {"price", "2.50"}, {"quantity", 2}}
            << QByteArray(R"({"product_id":4,"product_name":"Tea","quantity":2,"unit_price":"2.50","regular_price":"0.0","total_price":"5.0","is_coupon_product":false,"coupon_id":null})");
        // A missing quantity counts as 1 and a missing price as 0.0, so the total is "0.0".
        QTest::newRow("missing price and quantity")
            << Json{{"product_id", 4}, {"name", "Tea"}}
            << QByteArray(R"({"product_id":4,"product_name":"Tea","quantity":1,"unit_price":"0.0","regular_price":"0.0","total_price":"0.0","is_coupon_product":false,"coupon_id":null})");
        // A pending coupon line keeps is_coupon_product true and turns its numeric coupon_id 77
        // into the text "77".
        QTest::newRow("pending coupon line")
            << Json{{"product_id", 8}, {"name", "Cake (ABC)"}, {"price", 0.0}, {"regular_price", 3.0}, {"quantity", 1},
                    {"is_coupon_product", true}, {"pending_coupon_redemption", true}, {"coupon_id", 77}}
            << QByteArray(R"j({"product_id":8,"product_name":"Cake (ABC)","quantity":1,"unit_price":"0.0","regular_price":"3.0","total_price":"0.0","is_coupon_product":true,"coupon_id":"77"})j");
        QTest::newRow("coupon line at its coupon price")
            << Json{{"product_id", 102}, {"name", "Tea (K10)"}, {"price", 2.25}, {"regular_price", 2.5}, {"quantity", 1},
                    {"is_coupon_product", true}, {"pending_coupon_redemption", true}, {"coupon_id", 3013}}
            << QByteArray(R"j({"product_id":102,"product_name":"Tea (K10)","quantity":1,"unit_price":"2.25","regular_price":"2.5","total_price":"2.25","is_coupon_product":true,"coupon_id":"3013"})j");
        // is_coupon_product alone, without pending_coupon_redemption, is sent as false with a null
        // coupon_id. The integer price 0 gives "0" for both unit and total.
        QTest::newRow("coupon product not pending")
            << Json{{"product_id", 8}, {"name", "Cake"}, {"price", 0}, {"quantity", 1}, {"is_coupon_product", true}, {"coupon_id", nullptr}}
            << QByteArray(R"({"product_id":8,"product_name":"Cake","quantity":1,"unit_price":"0","regular_price":"0.0","total_price":"0","is_coupon_product":false,"coupon_id":null})");
    }
    void requestItem()
    {
        QFETCH(Json, line);
        QFETCH(QByteArray, expected);
        // Comparing bytes rather than Json values catches a number sent where text is expected.
        QCOMPARE(toBytes(cartRequestItem(line)), expected);
    }

    void manualAmountItem()
    {
        QCOMPARE(toBytes(mirevo::manualAmountItem(QStringLiteral("Suma"), 12.5)),
                 QByteArray(R"({"product_id":null,"product_name":"Suma","quantity":1,"unit_price":"12.5","regular_price":"12.5","total_price":"12.5","is_coupon_product":false,"coupon_id":null})"));
        // An integer amount 12 still gives a real total, "12.0".
        QCOMPARE(toBytes(mirevo::manualAmountItem(QStringLiteral("Suma"), 12)["total_price"]), QByteArray(R"("12.0")"));
    }

    // A line's price and quantity as the cart counts them: a price in text is read, one that
    // is not a number counts 0, a quantity in text counts 0 and a real one is cut.
    void linePriceAndQuantity()
    {
        // Traced per line: 5.0×2=10; "3.00"×1=3; "n/a" counts 0; quantity "2" counts 0, so 0;
        // 0.25×2 (2.9 cut to 2)=0.5. The non-object "junk" has price 0. The sum is 13.5.
        const Json cart = Json::array({Json{{"price", 5.0}, {"quantity", 2}},
                                       Json{{"price", "3.00"}, {"quantity", 1}},
                                       Json{{"price", "n/a"}, {"quantity", 4}},
                                       Json{{"price", 1.5}, {"quantity", "2"}},
                                       Json{{"price", 0.25}, {"quantity", 2.9}},
                                       Json("junk")});
        double total = 0;
        for (const Json &line : cart)
            total += linePrice(line) * double(lineQuantity(line));
        QCOMPARE(total, 13.5);
        QCOMPARE(linePrice(Json("junk")), 0.0);
        QCOMPARE(lineQuantity(Json{{"quantity", 2.9}}), std::int64_t(2));
    }

    void lineKinds()
    {
        QVERIFY(isCouponLine(Json{{"is_coupon_product", true}}));
        QVERIFY(isCouponLine(Json{{"pending_coupon_redemption", true}}));
        // Only a JSON true counts: the text "true" and a null pending flag leave the line
        // ordinary.
        QVERIFY(!isCouponLine(Json{{"is_coupon_product", "true"}, {"pending_coupon_redemption", nullptr}}));
        QVERIFY(isPendingCouponLine(Json{{"pending_coupon_redemption", true}}));
        // A pending line needs pending_coupon_redemption itself; is_coupon_product alone does not
        // make it pending.
        QVERIFY(!isPendingCouponLine(Json{{"is_coupon_product", true}}));
    }

    void catalogueLine_data()
    {
        QTest::addColumn<Json>("product");
        QTest::addColumn<QByteArray>("expected");
        // id becomes product_id. Price values pass through unchanged, so the text "3.00" stays
        // text. Quantity starts at 1, and any key the product lacks is null.
        QTest::newRow("full product")
            << Json{{"id", 3}, {"name", "Tea"}, {"price", 2.5}, {"regular_price", "3.00"}, {"discount_percentage", 10.0},
                    {"currency", "USD"}, {"image", "a.png"}, {"image_url", "img/a.png"}, {"sku", "T1"}}
            << QByteArray(R"({"product_id":3,"name":"Tea","price":2.5,"regular_price":"3.00","discount_percentage":10.0,"currency":"USD","quantity":1,"variant_index":null,"image":"a.png","image_url":"img/a.png","is_coupon_product":null,"pending_coupon_redemption":null,"coupon_id":null})");
        // Without prices, all three price fields are the number 0.0 and the currency falls back to
        // "EUR".
        QTest::newRow("no prices")
            << Json{{"id", 3}, {"name", "Tea"}}
            << QByteArray(R"({"product_id":3,"name":"Tea","price":0.0,"regular_price":0.0,"discount_percentage":0.0,"currency":"EUR","quantity":1,"variant_index":null,"image":null,"image_url":null,"is_coupon_product":null,"pending_coupon_redemption":null,"coupon_id":null})");
        // A missing regular_price is taken from price (4.0), and variant_index is carried over as
        // given.
        QTest::newRow("variant, regular price from price")
            << Json{{"id", 3}, {"name", "Tea – Large"}, {"price", 4.0}, {"discount_percentage", 0.0}, {"variant_index", 1}}
            << QByteArray(R"({"product_id":3,"name":"Tea – Large","price":4.0,"regular_price":4.0,"discount_percentage":0.0,"currency":"EUR","quantity":1,"variant_index":1,"image":null,"image_url":null,"is_coupon_product":null,"pending_coupon_redemption":null,"coupon_id":null})");
    }
    void catalogueLine()
    {
        QFETCH(Json, product);
        QFETCH(QByteArray, expected);
        QCOMPARE(toBytes(mirevo::catalogueLine(product)), expected);
    }
};

MIREVO_TEST(TestCartLine)
#include "tst_cart_line.moc"
