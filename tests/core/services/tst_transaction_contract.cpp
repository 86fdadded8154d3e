/*
 * Tests the card sale and refund contract against a fake backend that has contract routes and
 * sample data. Each test builds a fresh TransactionWorld, which starts the backend, points
 * ApiService at it, initializes it and signs a cashier in. The test then posts sales, reads
 * history or asks for refunds, and checks both the ApiResponse and the backend's live state.
 * Refusals must leave that state as it was.
 */
#include "test_registry.h"
#include "sample_data.h"
#include "test_paths.h"
#include "fake_backend.h"
#include "temp_env.h"
#include "till_session.h"
#include "async_test.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/mirevo_card_api.h"

#include <QCoroTask>
#include <QFile>
#include <QTest>

// Registering Json as a metatype lets refusals_data use it as a QTest data column.
Q_DECLARE_METATYPE(mirevo::Json)

using namespace mirevo;
using namespace mirevo::test;

namespace {

// The development backend's world: contract routes, sample data, a signed-in cashier.
struct TransactionWorld
{
    // Members are built in declaration order, so env exists before the backend and is destroyed
    // after it.
    TempEnv env;
    FakeBackend backend;

    TransactionWorld()
    {
        // Routes, sample data and the discount rule go into the backend before start(). Its
        // baseUrl is read only after start(), and sign-in comes after initialize has finished.
        backend.installContractRoutes();
        mirevo::test::loadSampleData(backend);
        // Shop 1 offers only discount rule 3, so a sale that cites rule 9 is refused as no longer
        // valid.
        backend.state()["pos_settings"]["1"]["discount_rules"] = Json::array({Json{{"id", 3}, {"name", "Studentams"}}});
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        mirevo::test::awaitTask(ApiService::initialize());
        signIn(QStringLiteral("20260001"));
    }

    void signIn(const QString &barcode) { signInAs(barcode); }

    // Returns a reference into the backend's live state, so reads made after a request see what
    // that request changed.
    Json &customer() { return backend.state()["customers"]["list"][0]; }
};

// A paid sale of 20.00 on the sample customer's card (balance 640) with 100 points.
Json sale()
{
    return Json{{"card_id", "9001"}, {"shop_id", "1"}, {"amount", "20.0"}, {"currency", "EUR"}, {"payment_method", "card"},
                {"description", ""}, {"pos_type", "simple"},
                {"cart_items", Json::array({Json{{"product_id", nullptr}, {"product_name", "Suma"}, {"quantity", 1},
                                                 {"unit_price", "20.0"}, {"regular_price", "20.0"}, {"total_price", "20.0"},
                                                 {"is_coupon_product", false}, {"coupon_id", nullptr}}})},
                {"lines", Json::array({Json{{"purchase_part_id", 1}, {"part", "GOODS"}, {"amount", "20.00"}}})},
                {"points_redeemed", "100"}, {"points_discount_amount", "10.0"}, {"final_amount", "10.0"}};
}

// A sale of 20.00 on laura's card (no tier, no points), booked by the given shop.
Json lauraSale(const char *shopId)
{
    // laura's card has no points, so both points fields are dropped and the final amount equals
    // the full 20.0.
    Json body = sale();
    body["card_id"] = "9006";
    body["shop_id"] = shopId;
    body.erase("points_redeemed");
    body.erase("points_discount_amount");
    body["final_amount"] = "20.0";
    return body;
}

} // namespace

class TestTransactionContract : public QObject
{
    Q_OBJECT
private slots:
    void acceptedSaleIsBookedOnTheCard()
    {
        TransactionWorld w;
        const ApiResponse r = mirevo::test::awaitTask(ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"), sale()));
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        const Json data = jsonAt(*r.data, "data");
        QVERIFY(jsonAt(data, "transaction_id").is_number_integer());
        // Balance trace: 640 − 100 redeemed + 15 awarded = 555.
        QCOMPARE(jd(jsonAt(data, "points_redeemed")), jd(Json(100)));
        // 1 point per euro of the 10.00 paid, times the gold tier's 1.5
        QCOMPARE(jd(jsonAt(data, "points_awarded")), jd(Json(15)));
        QCOMPARE(jd(jsonAt(data, "new_balance")), jd(Json(555)));

        // The sale heads the card's history, where the purchase history reads it.
        const Json &latest = w.customer()["transactions"][0];
        QCOMPARE(jd(latest["id"]), jd(data["transaction_id"]));
        // The history stores 10.0, the final amount paid, not the 20.00 gross.
        QCOMPARE(jd(latest["amount"]), jd(Json(10.0)));
        QCOMPARE(jd(latest["request"]["payment_method"]), jd(Json("card")));
        QCOMPARE(latest["refund"]["lines"].size(), std::size_t(1));
        QCOMPARE(jd(w.customer()["card"]["points_balance"]), jd(Json(555)));
    }

    void refusals_data()
    {
        QTest::addColumn<Json>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Each row changes one field of a valid sale, so only that one rule can cause the refusal.
        Json missing = sale();
        missing.erase("final_amount");
        QTest::newRow("missing key") << missing << 422 << "The final_amount field is required.";
        Json number = sale();
        number["amount"] = 20.0;
        QTest::newRow("amount as a number") << number << 422 << "The amount field must be a number given as text.";
        Json item = sale();
        item["cart_items"][0]["quantity"] = "1";
        QTest::newRow("quantity as text") << item << 422 << "A cart item is not valid.";
        Json points = sale();
        // 700 points is more than the card's balance of 640.
        points["points_redeemed"] = "700";
        QTest::newRow("more points than the card holds") << points << 422 << QStringLiteral("Kliento taškų nepakanka");
        Json rule = sale();
        rule["sale_discount_amount"] = "2.00";
        rule["discounts"] = Json::array({Json{{"discount_id", 9}, {"gross_amount", "22.00"}}});
        QTest::newRow("discount rule no longer offered") << rule << 422 << QStringLiteral("Nuolaidos taisyklė nebegalioja");
        Json card = sale();
        card["card_id"] = "1";
        QTest::newRow("unknown card") << card << 404 << QStringLiteral("Kortelė nerasta");
    }
    void refusals()
    {
        QFETCH(Json, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        TransactionWorld w;
        const ApiResponse r = mirevo::test::awaitTask(ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"), body));
        QVERIFY(!r.success);
        QCOMPARE(r.statusCode, std::optional<int>(status));
        QCOMPARE(r.message.value_or(QString()), message);
        // An unchanged balance and an unchanged head of history (7001) show that the refused sale
        // booked nothing.
        QCOMPARE(jd(w.customer()["card"]["points_balance"]), jd(Json(640)));
        QCOMPARE(jd(w.customer()["transactions"][0]["id"]), jd(Json(7001)));
    }

    // A card's purchases belong to the partner whose shop booked them: staff of another
    // partner neither see them nor refund them, and the refusal is a plain "not found"
    // that keeps the asking till signed in.
    void purchasesAreShownAndRefundedToTheirPartnerOnly_data()
    {
        QTest::addColumn<QString>("asker");
        QTest::addColumn<QStringList>("shopsListed");
        QTest::addColumn<bool>("refundsFirstPartners");
        QTest::addColumn<bool>("refundsSecondPartners");
        QTest::newRow("first partner's staff") << "20260001" << QStringList{QStringLiteral("Pušis Centras")} << true << false;
        QTest::newRow("second partner's staff") << "20260004" << QStringList{QStringLiteral("Ąžuolas Kalvarijų")} << false << true;
    }
    void purchasesAreShownAndRefundedToTheirPartnerOnly()
    {
        QFETCH(QString, asker);
        QFETCH(QStringList, shopsListed);
        QFETCH(bool, refundsFirstPartners);
        QFETCH(bool, refundsSecondPartners);
        TransactionWorld w;
        // Partner 2's agreement is unblocked before booking, so its shop 5 can book the second
        // sale.
        for (Json &partner : w.backend.state()["partners"])
            if (jsonAt(partner, "id") == Json(2))
                partner["agreement"]["status"]["blocked"] = false;

        const auto book = [&](const char *shopId) {
            const ApiResponse r = mirevo::test::awaitTask(ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"), lauraSale(shopId)));
            // A failed booking yields 0, which the check below catches for either sale.
            return r.success ? jsonInt(jsonAt(jsonAt(*r.data, "data"), "transaction_id")).value_or(0) : 0;
        };
        const qint64 first = book("1"); // Ona at Pušis Centras
        // The second sale is booked by partner 2's staff, so the two purchases belong to different
        // partners.
        w.signIn(QStringLiteral("20260004"));
        const qint64 second = book("5"); // Vytautas at Ąžuolas Kalvarijų
        QVERIFY(first > 0 && second > 0);

        // The sign-in is switched to the row's asker only after both sales exist, so each row sees
        // the same two purchases.
        w.signIn(asker);
        // 9006 is laura's card, the one both sales were booked on.
        const auto history = mirevo::test::awaitTask(MirevoCardApi::getTransactionHistory(9006));
        QVERIFY(history);
        QStringList shops;
        for (const Json &row : (*history)["transactions"])
            shops << jsonText(jsonAt(jsonAt(row, "shop"), "name"));
        QCOMPARE(shops, shopsListed);

        // Maps the outcome to a string, either "refunded" or the ApiFailure's message, so success
        // and refusal compare the same way.
        const auto refunds = [](qint64 id) {
            try {
                mirevo::test::awaitTask(MirevoCardApi::refundTransaction(id));
                return QStringLiteral("refunded");
            } catch (const ApiFailure &e) {
                return e.message.value_or(QString());
            }
        };
        const QString notFound = QStringLiteral("Pirkimas nerastas");
        // Refunds run in a fixed order, first sale then second. A refund the asker may make
        // succeeds, and the other gets the not-found message.
        QCOMPARE(refunds(first), refundsFirstPartners ? QStringLiteral("refunded") : notFound);
        QCOMPARE(refunds(second), refundsSecondPartners ? QStringLiteral("refunded") : notFound);
        // Still signed in: the refusal is no 401.
        QVERIFY(!mirevo::test::awaitTask(AppStorage::read(QStringLiteral("auth_token"))).value_or(QString()).isEmpty());
    }
};

MIREVO_TEST(TestTransactionContract)
#include "tst_transaction_contract.moc"
