/*
 * Runs the coupon and product service calls against the fake backend from ApiFixture, which
 * records the method, path and body of the last request. Data rows pin the exact POST path under
 * "/lt/partner-staff/" and the JSON body of each coupon call, including which optional ids are
 * left out. Other cases check that server status codes and messages come through, that a dropped
 * connection becomes a failed result, the product GET paths and a 503 message, the local
 * short-query rule for search with its URL encoding, and price formatting.
 */
#include "async_test.h"
#include "test_registry.h"
#include "api_fixture.h"

#include "core/services/coupon_service.h"
#include "core/services/product_service.h"

#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestCouponProduct : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the call, the path after the prefix and the exact serialised body. The
    // comparison is textual, so key order and absent keys matter. For example, "cards-none" sends
    // only shop_id, and "pending" leaves out selected_product_id when no product is given.
    void couponRequests_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::newRow("verify") << "verify" << "coupons/verify" << R"({"coupon_code":"KUPON-KAVA1","shop_id":7})";
        QTest::newRow("card coupons, card and user") << "cards" << "coupons/get-card-coupons" << R"({"shop_id":7,"card_id":9001,"user_id":501})";
        QTest::newRow("card coupons, neither") << "cards-none" << "coupons/get-card-coupons" << R"({"shop_id":7})";
        QTest::newRow("set pending, no product") << "pending" << "coupons/set-pending" << R"({"coupon_id":3001,"shop_id":7})";
        QTest::newRow("set pending, product") << "pending-product" << "coupons/set-pending" << R"({"coupon_id":3001,"shop_id":7,"selected_product_id":101})";
        QTest::newRow("redeem") << "redeem" << "coupons/redeem" << R"({"coupon_id":3001,"shop_id":7,"selected_product_id":101})";
        QTest::newRow("cancel pending") << "cancel" << "coupons/cancel-pending" << R"({"coupon_id":3001,"shop_id":7})";
        QTest::newRow("products") << "products" << "coupons/get-products" << R"({"coupon_id":3001})";
    }
    void couponRequests()
    {
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(QString, body);
        // A fresh fixture per row, so the recorded method, path and body belong to this row's
        // request.
        ApiFixture f;
        ApiResponse r;
        if (op == u"verify") r = mirevo::test::awaitTask(CouponService::verifyCoupon(QStringLiteral("KUPON-KAVA1"), 7));
        if (op == u"cards") r = mirevo::test::awaitTask(CouponService::getCardCoupons(9001, 7, 501));
        if (op == u"cards-none") r = mirevo::test::awaitTask(CouponService::getCardCoupons(std::nullopt, 7));
        if (op == u"pending") r = mirevo::test::awaitTask(CouponService::setPending(3001, std::nullopt, 7));
        if (op == u"pending-product") r = mirevo::test::awaitTask(CouponService::setPending(3001, 101, 7));
        if (op == u"redeem") r = mirevo::test::awaitTask(CouponService::redeemCoupon(3001, 101, 7));
        // A reservation is made first so the cancel has something to undo; only the cancel is
        // checked, because it is the last request sent.
        if (op == u"cancel") {
            mirevo::test::awaitTask(CouponService::setPending(3001, std::nullopt, 7));
            r = mirevo::test::awaitTask(CouponService::cancelPending(3001, 7));
        }
        if (op == u"products") r = mirevo::test::awaitTask(CouponService::getCouponProducts(3001));
        // Every coupon call is a POST, including verify and get-products.
        QCOMPARE(f.lastMethod(), QByteArray("POST"));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/") + path);
        QCOMPARE(f.lastBody(), body);
        QVERIFY2(r.success, qPrintable(r.toString()));
        // The result keeps the decoded server JSON with its "data" object still inside, rather
        // than unwrapping it.
        QVERIFY(r.data && (*r.data)["data"].is_object()); // the decoded body, untouched
    }

    void couponLifecycleAgainstTheBackend()
    {
        ApiFixture f;
        // In the fixture's backend, coupon 3001 is active on card 9001, so reserving it with
        // product 101 and then redeeming it both succeed in that order.
        auto r = mirevo::test::awaitTask(CouponService::getCardCoupons(9001, 7));
        QVERIFY((*r.data)["data"]["coupons"][0]["status"] == "active");
        QVERIFY(mirevo::test::awaitTask(CouponService::setPending(3001, 101, 7)).success);
        QVERIFY(mirevo::test::awaitTask(CouponService::redeemCoupon(3001, 101, 7)).success);
        // A used coupon cannot be reserved again; the server's message comes through.
        r = mirevo::test::awaitTask(CouponService::setPending(3001, std::nullopt, 7));
        QVERIFY(!r.success);
        // The 422 here and the 404 for an unknown code show that HTTP statuses reach the result as
        // the server sent them.
        QCOMPARE(r.statusCode, std::optional<int>(422));
        QVERIFY(r.message && !r.message->isEmpty());
        QVERIFY(r.data && r.data->contains("message")); // the error body
        r = mirevo::test::awaitTask(CouponService::verifyCoupon(QStringLiteral("NO-SUCH"), 7));
        QCOMPARE(r.statusCode, std::optional<int>(404));
    }

    void couponTransportFailureIsAResult()
    {
        ApiFixture f;
        // FakeReply::drop ends the connection with no HTTP answer; the "*" path segment matches
        // any language prefix.
        f.backend.on("POST", "/*/partner-staff/coupons/verify", [](const RecordedRequest &) { return FakeReply::drop(); });
        const auto r = mirevo::test::awaitTask(CouponService::verifyCoupon(QStringLiteral("K1"), 7));
        QVERIFY(!r.success);
        QVERIFY(r.message && !r.message->isEmpty());
    }

    void productRequests()
    {
        ApiFixture f;
        // Product calls use GET under the same prefix, and the category id goes into the path, as
        // in ".../category/2".
        auto r = mirevo::test::awaitTask(ProductService::getAllProducts());
        QCOMPARE(f.lastMethod(), QByteArray("GET"));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/products"));
        QVERIFY(r.success && (*r.data)["data"]["products"].size() >= 2);
        r = mirevo::test::awaitTask(ProductService::getCategories());
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/products/categories"));
        QVERIFY((*r.data)["data"]["categories"][0]["products_count"].is_number_integer());
        r = mirevo::test::awaitTask(ProductService::getProductsByCategory(2));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/products/category/2"));
        QVERIFY((*r.data)["data"]["products"][0]["name"] == "Cinamono bandelė");

        // Replacing the route with a 503 shows that the server's "message" field becomes the
        // result's message.
        f.backend.onJson("GET", "/*/partner-staff/products", 503, Json{{"message", "Priežiūra"}});
        r = mirevo::test::awaitTask(ProductService::getAllProducts());
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>(QStringLiteral("Priežiūra")));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("sentQuery"); // empty = nothing sent
        QTest::addColumn<QString>("decoded");
        // Rows with an empty sentQuery must not reach the backend. The query is trimmed first, so
        // "  k " is a single letter and too short. The encoded rows show a space as %20, "ė" as
        // UTF-8 percent bytes, and &, =, +, / and ? escaped so they stay inside the q value.
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("one letter between spaces") << "  k " << "" << "";
        QTest::newRow("two letters") << "ka" << "q=ka" << "ka";
        QTest::newRow("two words, trimmed") << "  cinamono bandelė  " << "q=cinamono%20bandel%C4%97" << "cinamono bandelė";
        QTest::newRow("reserved characters") << "a&b=c+d/e?" << "q=a%26b%3Dc%2Bd%2Fe%3F" << "a&b=c+d/e?";
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QString, sentQuery);
        QFETCH(QString, decoded);
        ApiFixture f;
        const auto r = mirevo::test::awaitTask(ProductService::searchProducts(query));
        QVERIFY(r.success);
        // A too-short query still counts as a success, with a fixed empty result and a message,
        // and no request is recorded.
        if (sentQuery.isEmpty()) {
            QCOMPARE(f.backend.requests().size(), size_t(0));
            QCOMPARE(r.message, std::optional<QString>(QStringLiteral("Search query too short")));
            // Here data is the products/total_count object itself, without the "data" wrapper the
            // server's replies carry.
            QCOMPARE(dump(*r.data), QStringLiteral(R"({"products":[],"total_count":0})"));
            return;
        }
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/products/search"));
        // The fully encoded form checks the exact text sent; the decoded value checks that it
        // round-trips to the trimmed query.
        QCOMPARE(f.backend.last()->query.toString(QUrl::FullyEncoded), sentQuery);
        QCOMPARE(f.backend.last()->query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), decoded);
        if (decoded == u"cinamono bandelė")
            QCOMPARE((*r.data)["data"]["products"].size(), size_t(1));
    }

    void formatPrice_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        // Two decimals, a space, then the euro sign. For example, 2.499 rounds up to "2.50 €", and
        // negatives keep a leading minus.
        QTest::newRow("12.5") << 12.5 << "12.50 €";
        QTest::newRow("0") << 0.0 << "0.00 €";
        QTest::newRow("3") << 3.0 << "3.00 €";
        QTest::newRow("negative") << -4.2 << "-4.20 €";
        QTest::newRow("rounded to cents") << 2.499 << "2.50 €";
    }
    void formatPrice()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(ProductService::formatPrice(amount), text);
    }
};

MIREVO_TEST(TestCouponProduct)
#include "tst_coupon_product.moc"
