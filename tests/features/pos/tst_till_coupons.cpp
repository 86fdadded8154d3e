#include "test_registry.h"

#include "coupon_till.h"

#include <QCoroSignal>
#include <QTimer>

#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/widgets/pos_side_panel.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/widgets/totals_panel.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"

#include <QAbstractButton>

#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A reserved free-product line as the coupon sheet hands it over.
Json freeLine(std::int64_t productId, const Json &couponId, double regular = 9.99)
{
    return Json{{"id", productId},          {"product_id", productId},     {"name", "Kava su pienu (KVAL-501)"},
                {"price", 0.0},             {"regular_price", regular},    {"quantity", 1},
                {"is_coupon_product", true}, {"coupon_id", couponId},       {"pending_coupon_redemption", true}};
}

Json ordinaryLine(std::int64_t productId, const Json &regular, const Json &variant = Json())
{
    return Json{{"id", productId}, {"product_id", productId}, {"name", "Kava su pienu"}, {"price", 3.2},
                {"regular_price", regular}, {"quantity", 1}, {"variant_index", variant}};
}

// A shown window whose real sheets the till opens (the payment sheet releases reservations
// itself when a payment fails).
struct SheetWindow
{
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    QWidget *page = new QWidget;
    std::unique_ptr<SheetPosDialogs> sheets = std::make_unique<SheetPosDialogs>(page);
    SheetWindow()
    {
        host->setPage(page);
        host->resize(1280, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
    void closeSheets()
    {
        for (AdaptiveSheet *sheet : host->findChildren<AdaptiveSheet *>())
            sheet->finish(std::nullopt);
    }
};

} // namespace

class TestTillCoupons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // ---- loading ----

    void loadAsksWithTheIdsItHas_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("body"); // "" when no request may go out
        QTest::newRow("neither id") << R"({"owner": {"name": "Be kortelės"}})" << "";
        QTest::newRow("card id as a text") << R"({"card": {"id": "57"}})" << R"({"shop_id":1,"card_id":57})";
        QTest::newRow("owner only") << R"({"owner": {"id": 504}})" << R"({"shop_id":1,"user_id":504})";
        QTest::newRow("unreadable card id") << R"({"card": {"id": "x7"}, "owner": {"id": 5}})" << R"({"shop_id":1,"user_id":5})";
        QTest::newRow("a real number is no id") << R"({"card": {"id": 57.5}})" << "";
    }
    void loadAsksWithTheIdsItHas()
    {
        QFETCH(QString, customer);
        QFETCH(QString, body);
        CouponTill till;
        till.s()._coupons = Json::array({Json{{"code", "OLD"}}});
        const int before = till.requestsTo(kCardCouponsPath);
        till.hold(Json::parse(customer.toStdString()));
        if (body.isEmpty()) {
            QCOMPARE(till.requestsTo(kCardCouponsPath), before);
        } else {
            QCOMPARE(till.requestsTo(kCardCouponsPath), before + 1);
            QCOMPARE(jd(till.lastBodyTo(kCardCouponsPath)), body.toUtf8());
        }
        QVERIFY(till.s()._coupons.empty());
        QVERIFY(!till.s()._couponsLoading);
    }

    void loadTakesTheListAndAFailureEmptiesIt()
    {
        CouponTill till;
        till.hold(rutaCustomer());
        QCOMPARE(till.s()._coupons.size(), std::size_t(8)); // the used one is listed too
        QVERIFY(!till.coupon("KPANAUD-501").is_null());
        // A reservation among them starts the one-second countdown repaint.
        QVERIFY(till.s()._couponTimer && till.s()._couponTimer->isActive());
        QCOMPARE(till.s()._couponTimer->interval(), 1000);

        till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/get-card-coupons"), 500, Json{{"message", "down"}});
        till.hold(rutaCustomer());
        QVERIFY(till.s()._coupons.empty());
        QVERIFY(!till.s()._couponsLoading);
        QVERIFY(till.banners.isEmpty()); // a failed load shows nothing
    }

    // An answer asked for the previous customer arrives after the next customer's: dropped.
    void anAnswerForThePreviousCustomerIsDropped()
    {
        CouponTill till;
        till.backend.state()["coupons"]["list"].push_back(
            Json{{"id", 3200}, {"code", "AISTES"}, {"user_id", 504}, {"card_id", 9004}, {"status", "active"}});
        FakeBackend *b = &till.backend;
        const FakeHandler contract = [b](const RecordedRequest &r) {
            // The contract's list, later for Rūta's card.
            Json list = Json::array();
            for (const Json &c : b->state()["coupons"]["list"])
                if (jsonAt(c, "card_id") == jsonAt(r.json(), "card_id"))
                    list.push_back(c);
            FakeReply reply = FakeReply::json(Json{{"data", {{"coupons", list}}}});
            if (jsonAt(r.json(), "card_id") == Json(9001))
                reply.delayMs = 300;
            return reply;
        };
        till.backend.on("POST", QStringLiteral("/*/partner-staff/coupons/get-card-coupons"), contract);

        till.s()._seedSale({.customer = rutaCustomer()});
        bool rutaDone = false;
        auto rutaLoad = [](PosScreenState *s, bool *done) -> QCoro::Task<void> {
            co_await s->_loadCoupons();
            *done = true;
        };
        rutaLoad(till.state.get(), &rutaDone);
        // Aistė is scanned before Rūta's answer is in.
        till.s()._updatePOSWithScanData(
            Json::parse(R"({"card": {"id": 9004}, "owner": {"id": 504, "name": "Aistė Vaitkutė"}})"), false);
        QTRY_VERIFY(rutaDone);
        QTRY_VERIFY(!till.s()._couponsLoading);
        QCOMPARE(till.s()._coupons.size(), std::size_t(1));
        QCOMPARE(jd(till.s()._coupons[0]["code"]), QByteArray(R"("AISTES")"));
    }

    // ---- opening ----

    void onlyActiveOrPendingCouponsOpen_data()
    {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no status") << R"({"id": 1})" << true;
        QTest::newRow("pending") << R"({"id": 1, "status": "pending"})" << true;
        QTest::newRow("reserved here, other status") << R"({"id": 1, "status": "x", "is_pending": true, "pending_shop_id": 1})" << true;
        QTest::newRow("used") << R"({"id": 1, "status": "used"})" << false;
        QTest::newRow("expired") << R"({"id": 1, "status": "expired"})" << false;
    }
    void onlyActiveOrPendingCouponsOpen()
    {
        QFETCH(QString, coupon);
        QFETCH(bool, opens);
        CouponTill till;
        till.s()._handleCouponSelected(Json::parse(coupon.toStdString()));
        QCOMPARE(till.dialogs.couponRequests.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(till.dialogs.couponRequests[0].shopId, std::int64_t(1));
            QVERIFY(till.dialogs.couponRequests[0].customer.empty());
            QVERIFY(!till.dialogs.couponRequests[0].plainSheet);
        }
    }

    // A scanned coupon opens as the customer's list has it, else from the scan's own copy.
    void aScannedCouponOpensWithItsFullData_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("fromList");
        QTest::newRow("found in the list")
            << R"({"type": "coupon", "coupon": {"code": "KBANDELE-501"}, "card": {"id": 9001}, "owner": {"id": 501, "name": "Rūta"}})"
            << true << true;
        QTest::newRow("not in the list")
            << R"({"type": "coupon", "coupon": {"code": "NERA-1"}, "card": {"id": 9001}, "owner": {"id": 501, "name": "Rūta"}})"
            << true << false;
        QTest::newRow("no card id")
            << R"({"type": "coupon", "coupon": {"code": "KBANDELE-501"}, "owner": {"id": 501, "name": "Rūta"}})" << false << false;
    }
    void aScannedCouponOpensWithItsFullData()
    {
        QFETCH(QString, customer);
        QFETCH(bool, asks);
        QFETCH(bool, fromList);
        CouponTill till;
        till.s()._seedSale({.customer = Json::parse(customer.toStdString())});
        const int before = till.requestsTo(kCardCouponsPath);
        awaitTask(till.s()._autoOpenCouponDetails());
        QCOMPARE(till.requestsTo(kCardCouponsPath), before + (asks ? 1 : 0));
        QCOMPARE(till.dialogs.couponRequests.size(), 1);
        const CouponDetailRequest &r = till.dialogs.couponRequests[0];
        QCOMPARE(jd(r.coupon["user"]), QByteArray(R"({"id":501,"name":"Rūta"})"));
        QCOMPARE(jd(r.customer), jd(r.coupon["user"]));
        QCOMPARE(r.coupon.contains("product"), fromList);
    }

    // A coupon scanned on a narrow till opens 300 ms after the take-over (its sheet 500 ms
    // later), whatever the panel steps do meanwhile: also when no route could be closed.
    void aScannedCouponOpensOnItsOwnClock_data()
    {
        QTest::addColumn<bool>("routeStays");
        QTest::addColumn<int>("panels");
        QTest::newRow("the route closes, the panel opens") << true << 1;
        QTest::newRow("nothing left to close") << false << 0;
    }
    void aScannedCouponOpensOnItsOwnClock()
    {
        QFETCH(bool, routeStays);
        QFETCH(int, panels);
        CouponTill till;
        // Pauses on the fake clock, so each step shows when it runs.
        QList<std::shared_ptr<QTimer>> gates;
        setTillPauseForTesting([&](int ms) -> QCoro::Task<void> {
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            gates << gate;
            till.clock.callAfter(ms, nullptr, [gate] { gate->start(0); });
            co_await qCoro(gate.get(), &QTimer::timeout);
        });
        till.s().setWindowWidth(800);
        till.dialogs.routesAbove = 1;
        till.s()._updatePOSWithScanData(
            Json::parse(R"({"type": "coupon", "coupon": {"code": "KBANDELE-501"}, "card": {"id": 9001}, "owner": {"id": 501, "name": "Rūta"}})"),
            true);
        if (!routeStays)
            till.dialogs.routesAbove = 0; // closed by hand before the till came to it
        auto advance = [&](int ms) {
            till.clock.advanceMs(ms);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        advance(100);
        advance(200);
        QCOMPARE(till.dialogs.customerPanels, panels);
        advance(499);
        QCOMPARE(till.dialogs.couponRequests.size(), 0);
        advance(1);
        QTRY_COMPARE(till.dialogs.couponRequests.size(), 1);
        QCOMPARE(jsonText(till.dialogs.couponRequests[0].coupon["code"]), QStringLiteral("KBANDELE-501"));
        setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
    }

    void aCouponWithoutCustomerOpensOnItsOwn()
    {
        CouponTill till;
        till.s()._showCouponModalWithoutCustomer(Json::parse(
            R"({"coupon": {"id": 9, "code": "BE-SAVININKO"}, "product": {"id": 101, "name": "Kava"}, "game": {"name": "Ratas"}})"));
        QCOMPARE(till.dialogs.couponRequests.size(), 1);
        const CouponDetailRequest &r = till.dialogs.couponRequests[0];
        QVERIFY(r.plainSheet);
        QVERIFY(r.customer.empty());
        QCOMPARE(jd(r.coupon), QByteArray(R"({"id":9,"code":"BE-SAVININKO","game":{"name":"Ratas"},"product":{"id":101,"name":"Kava"}})"));
        // The sheet's callbacks reach the till: a line merges, a changed coupon reloads.
        r.onProductAdded(freeLine(101, 9));
        QCOMPARE(till.s()._cart().size(), std::size_t(1));
        till.s()._seedSale({.customer = rutaCustomer()});
        const int before = till.requestsTo(kCardCouponsPath);
        r.onCouponChanged();
        QTRY_COMPARE(till.requestsTo(kCardCouponsPath), before + 1);
    }

    // ---- merging free-product lines ----

    void theSameFreeProductTwiceIsOneLine()
    {
        CouponTill till;
        till.s()._seedSale({.cart = Json::array({ordinaryLine(101, "3.50")})});
        till.s()._handleCouponSelected(Json{{"id", 3011}, {"status", "active"}});
        const CouponDetailRequest r = till.dialogs.couponRequests.at(0);
        r.onProductAdded(freeLine(101, 3011));
        r.onProductAdded(freeLine(101, 3011));
        const Json &cart = till.s()._cart();
        QCOMPARE(cart.size(), std::size_t(2));
        QCOMPARE(jd(cart[0]["quantity"]), QByteArray("1")); // the ordinary line stays apart
        QCOMPARE(jd(cart[1]["quantity"]), QByteArray("2"));
        // The free line is worth what the customer would have paid for the ordinary one.
        QCOMPARE(jd(cart[1]["regular_price"]), QByteArray("3.5"));
        QCOMPARE(till.banners.size(), 2);
        QCOMPARE(till.banners[0].first, QStringLiteral("Kava su pienu (KVAL-501) ") + t(QStringLiteral("pos.addedToCart"))
                                            + QLatin1Char(' ') + t(QStringLiteral("pos.free_product")));
        QCOMPARE(till.banners[0].second, PosScreenState::kSuccessColor);
        // Another coupon's line of the same product is a line of its own.
        r.onProductAdded(freeLine(101, 3012));
        QCOMPARE(till.s()._cart().size(), std::size_t(3));
    }

    void theFreeLineTakesTheRegularPrice_data()
    {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<QString>("products");
        QTest::addColumn<QByteArray>("regular");
        QTest::newRow("ordinary line, number") << R"([{"product_id": 101, "regular_price": 4}])" << "[]" << QByteArray("4");
        QTest::newRow("ordinary line, no price") << R"([{"product_id": 101}])" << R"([{"id": 101, "price": 2}])" << QByteArray("0.0");
        QTest::newRow("open category, regular") << "[]" << R"([{"id": 101, "regular_price": "2.75", "price": 2}])" << QByteArray("2.75");
        QTest::newRow("open category, price") << "[]" << R"([{"id": 101, "price": 2.2}])" << QByteArray("2.2");
        QTest::newRow("nowhere: the sheet's") << R"([{"product_id": 7}])" << R"([{"id": 8, "price": 1}])" << QByteArray("9.99");
    }
    void theFreeLineTakesTheRegularPrice()
    {
        QFETCH(QString, cart);
        QFETCH(QString, products);
        QFETCH(QByteArray, regular);
        const Json merged = coupons::mergeCouponLine(Json::parse(cart.toStdString()), Json::parse(products.toStdString()),
                                                     freeLine(101, 3011));
        QCOMPARE(jd(merged.back()["regular_price"]), regular);
    }

    // Every offer is priced from one base: the price the product sells at in this till (its
    // ordinary line, else the open category, else what the sheet read), whatever else is in
    // the cart, so a coupon never makes the product dearer. The regular price says what the
    // product is worth (the items list shows the shelf discount and the coupon's together),
    // never less than the line costs; the banner names the price charged, and the sale goes
    // out at it. Varškės pyragas sells at 3.90, its regular price is 4.50.
    void everyOfferIsPricedFromWhatTheProductSellsAt_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("price");   // the coupon line's "price" ("unit_price" as sent)
        QTest::addColumn<QString>("regular"); // its "regular_price"
        QTest::addColumn<QString>("card");    // the reward line of the till's coupon card
        QTest::addColumn<QString>("sheet");   // the reward the coupon's sheet names
        struct Offer { const char *name; const char *json; const char *price; const char *card; const char *sheet; };
        const Offer offers[] = {
            {"€1 off", R"({"discount_type": "fixed", "discount_value": 1, "reward_type": "discount"})", "2.9", "-€1.00", "€1.00"},
            {"10 % off", R"({"discount_type": "percentage", "discount_value": 10, "reward_type": "discount"})", "3.51", "-10%", "10%"},
            {"free", R"({"discount_type": "free_product", "discount_value": 100, "reward_type": "product"})", "0.0", "", "€100.00"},
            // A free product is free whatever else the offer carries.
            {"free product with a percentage", R"({"discount_type": "percentage", "discount_value": 10, "reward_type": "free_product"})",
             "0.0", "", "10%"},
            // The offer's value under "discount_amount" alone: the card shows it and the line takes
            // it off, never the whole product.
            {"€1 off as its amount", R"({"discount_type": "fixed", "discount_amount": 1, "reward_type": "discount"})", "2.9", "-€1.00",
             "Reward"},
            // Both keys: the till's card and line read "discount_amount", the sheet "discount_value".
            {"€1 off with both keys", R"({"discount_type": "fixed", "discount_amount": 1, "discount_value": 2, "reward_type": "discount"})",
             "2.9", "-€1.00", "€2.00"},
        };
        for (const Offer &o : offers) {
            const bool free = QByteArray(o.price) == "0.0";
            QTest::addRow("%s, not in the cart", o.name) << o.json << "nowhere" << o.price << "3.9" << o.card << o.sheet;
            QTest::addRow("%s, already in the cart", o.name) << o.json << "cart" << o.price << "4.5" << o.card << o.sheet;
            QTest::addRow("%s, its category open", o.name) << o.json << "category" << o.price << "4.5" << o.card << o.sheet;
            // The ordinary line gives no regular price: the coupon's is what the line costs.
            QTest::addRow("%s, a line without a regular price", o.name) << o.json << "cart, no regular" << o.price
                                                                       << (free ? "0.0" : o.price) << o.card << o.sheet;
        }
        // The offer's own "original_price" (4.50) is above what the pie sells at here: the
        // till's price is the base wherever the till has it; only a till that sells the pie
        // nowhere takes the offer's.
        const char *dearer = R"({"discount_type": "percentage", "discount_value": 10, "original_price": 4.5, "reward_type": "discount"})";
        QTest::newRow("10 % off a dearer original price, already in the cart") << dearer << "cart" << "3.51" << "4.5" << "-10%" << "10%";
        QTest::newRow("10 % off a dearer original price, its category open") << dearer << "category" << "3.51" << "4.5" << "-10%" << "10%";
        QTest::newRow("10 % off a dearer original price, not in the cart") << dearer << "nowhere" << "4.05" << "4.5" << "-10%" << "10%";
    }
    void everyOfferIsPricedFromWhatTheProductSellsAt()
    {
        QFETCH(QString, offer);
        QFETCH(QString, place);
        QFETCH(QString, price);
        QFETCH(QString, regular);
        QFETCH(QString, card);
        QFETCH(QString, sheet);
        CouponTill till;
        PosScreenState &s = till.s();
        s._posType = QStringLiteral("full");
        till.hold(rutaCustomer());
        const Json pie = Json::parse(R"({"id": 202, "name": "Varškės pyragas", "price": 3.9, "regular_price": 4.5, "currency": "EUR"})");
        double ordinary = 0;
        if (place.startsWith(u"cart")) {
            Json line = catalogueLine(pie);
            if (place.endsWith(u"no regular"))
                line.erase("regular_price");
            s._seedSale({.cart = Json::array({line})});
            ordinary = 3.9;
        } else if (place == u"category") {
            s._products = Json::array({pie});
        }
        Json coupon = till.coupon("K1EUR-501");
        QVERIFY(coupon.is_object());
        coupon["offer"] = Json::parse(offer.toStdString());
        QCOMPARE(coupons::cardRewardLine(coupon).value_or(QString()), card);
        QCOMPARE(coupons::_formatReward(coupon), sheet);
        s._handleCouponSelected(coupon);
        QCOMPARE(till.dialogs.couponRequests.size(), 1);
        // The product as the product choice hands it over.
        QCOMPARE(awaitTask(ScriptedPosDialogs::redeemAsTheSheetDoes(till.dialogs.couponRequests[0], pie)), std::optional<bool>(true));

        const Json &line = s._cart().back();
        QVERIFY(isPendingCouponLine(line));
        QCOMPARE(jsonText(line["price"]), price);
        QCOMPARE(jsonText(line["regular_price"]), regular);
        const double charged = price.toDouble();
        const QString what = charged > 0 ? QStringLiteral("at €") + money::twoDecimals(charged) : t(QStringLiteral("pos.free_product"));
        QCOMPARE(till.banners.back().first, QStringLiteral("Varškės pyragas (K1EUR-501) ") + t(QStringLiteral("pos.addedToCart"))
                                                + QLatin1Char(' ') + what);

        // The totals panel and the pay button agree with the lines' prices.
        const QString total = QStringLiteral("€") + money::twoDecimals(ordinary + charged);
        PosSidePanel panel(s);
        QCOMPARE(panel.totals()->valueOf(QStringLiteral("total")), total);
        auto *payButton = panel.findChild<PayAmountButton *>(QStringLiteral("paymentBlockPay"));
        QVERIFY(payButton);
        QCOMPARE(payButton->amountText(), total);

        till.dialogs.pressPay = true;
        awaitTask(s._showPaymentModal());
        const auto sent = till.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction"));
        QCOMPARE(sent.size(), std::size_t(1));
        const Json body = sent[0].json();
        QCOMPARE(jsonText(body["amount"]), money::toText(money::round(ordinary + charged)));
        const Json &item = body["cart_items"].back();
        QCOMPARE(jsonText(item["unit_price"]), price);
        QCOMPARE(jsonText(item["regular_price"]), regular);
        QCOMPARE(jsonText(item["total_price"]), price);
        QCOMPARE(jd(item["is_coupon_product"]), QByteArray("true"));
    }

    // Each kind of offer, redeemed as the coupon sheet does it and paid: the pay button, the
    // payment sheet's amount and the sale the backend records agree, and the coupon's line
    // goes out at its price on top of the amount typed (a simple till) or as the catalogue's
    // cart (a full one). Rūta has a 20 % tier here: it is taken off the same amount.
    void eachOfferIsChargedAsItsLine_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("value");  // the offer's value changed to this; 0: as the backend has it
        QTest::addColumn<bool>("choose");   // the coupon asks for a product: the cinnamon bun is chosen
        QTest::addColumn<QString>("unit");   // the coupon line's "unit_price"
        QTest::addColumn<QString>("amount"); // "amount"
        QTest::addColumn<QString>("pay");    // the pay button, the sheet and "final_amount"
        QTest::addColumn<QString>("typed");  // digits typed and confirmed before the coupon
        for (const QString type : {QStringLiteral("simple"), QStringLiteral("full")}) {
            const bool simple = type == u"simple";
            const QString typed = simple ? QStringLiteral("1000") : QString();
            const auto row = [&](const char *name) -> QTestData & { return QTest::newRow((type + u' ' + QString::fromUtf8(name)).toUtf8().constData()); };
            row("free bun") << type << "KBANDELE-501" << 0.0 << false << "0.0" << (simple ? "10.0" : "0.0")
                            << (simple ? "€8.00" : "€0.00") << typed;
            row("10 % off tea") << type << "K10PROC-501" << 0.0 << false << "2.25" << (simple ? "12.25" : "2.25")
                                << (simple ? "€9.80" : "€1.80") << typed;
            row("€1 off the bun") << type << "K1EUR-501" << 0.0 << true << "1.8" << (simple ? "11.8" : "1.8")
                                  << (simple ? "€9.44" : "€1.44") << typed;
            row("€5 off the €2.80 bun") << type << "K1EUR-501" << 5.0 << true << "0.0" << (simple ? "10.0" : "0.0")
                                        << (simple ? "€8.00" : "€0.00") << typed;
        }
        // Nothing typed: the coupon's line is the whole sale, on the button as on the sheet.
        QTest::newRow("simple 10 % off tea, nothing typed") << "simple" << "K10PROC-501" << 0.0 << false << "2.25" << "2.25"
                                                            << "€1.80" << QString();
    }
    void eachOfferIsChargedAsItsLine()
    {
        QFETCH(QString, posType);
        QFETCH(QString, code);
        QFETCH(double, value);
        QFETCH(bool, choose);
        QFETCH(QString, unit);
        QFETCH(QString, amount);
        QFETCH(QString, pay);
        QFETCH(QString, typed);
        CouponTill till;
        PosScreenState &s = till.s();
        s._posType = posType;
        Json customer = rutaCustomer();
        customer["tier"] = Json{{"id", 3}, {"name", "Gold"}, {"discount_percent", 20}};
        till.hold(customer);
        if (!typed.isEmpty()) {
            till.type(typed);
            awaitTask(s._onEnterPressed());
        }
        Json coupon = till.coupon(code.toUtf8().constData());
        QVERIFY(coupon.is_object());
        if (value > 0)
            coupon["offer"]["discount_value"] = value;
        s._handleCouponSelected(coupon);
        QCOMPARE(till.dialogs.couponRequests.size(), 1);
        std::optional<Json> chosen;
        if (choose)
            chosen = Json{{"id", 201}, {"name", "Cinamono bandelė"}, {"price", 2.8}, {"currency", "EUR"}};
        QCOMPARE(awaitTask(ScriptedPosDialogs::redeemAsTheSheetDoes(till.dialogs.couponRequests[0], chosen)), std::optional<bool>(true));

        PosSidePanel panel(s);
        auto *payButton = panel.findChild<PayAmountButton *>(QStringLiteral("paymentBlockPay"));
        QVERIFY(payButton);
        QCOMPARE(payButton->amountText(), pay);
        QCOMPARE(panel.totals()->valueOf(QStringLiteral("total")), pay);

        till.dialogs.pressPay = true;
        awaitTask(s._showPaymentModal());
        QCOMPARE(till.dialogs.payRequests.size(), 1);
        QCOMPARE(QStringLiteral("€") + QString::number(till.dialogs.payRequests[0].amount, 'f', 2), pay);
        const auto sent = till.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction"));
        QCOMPARE(sent.size(), std::size_t(1));
        const Json body = sent[0].json();
        QCOMPARE(jsonText(body["amount"]), amount);
        QCOMPARE(QStringLiteral("€") + QString::number(jsonText(body["final_amount"]).toDouble(), 'f', 2), pay);
        // The items add up to the amount, the coupon's at its price.
        double items = 0;
        Json couponItem;
        for (const Json &item : body["cart_items"]) {
            items += jsonText(item["total_price"]).toDouble();
            if (item["is_coupon_product"] == Json(true))
                couponItem = item;
        }
        QCOMPARE(QString::number(items, 'f', 2), QString::number(amount.toDouble(), 'f', 2));
        QCOMPARE(jsonText(couponItem["unit_price"]), unit);
        QCOMPARE(jsonText(couponItem["total_price"]), unit);
        QCOMPARE(jsonText(couponItem["coupon_id"]), jsonText(coupon["id"]));
        // Redeemed with the paid sale, as every reserved line is.
        QCOMPARE(till.requestsTo(QStringLiteral("/lt/partner-staff/coupons/redeem")), 1);
        QCOMPARE(jd(till.lastBodyTo(QStringLiteral("/lt/partner-staff/coupons/redeem"))["coupon_id"]), jd(coupon["id"]));
    }

    // ---- removing lines ----

    void removingARowTakesThatRowOnly()
    {
        CouponTill till;
        till.s()._seedSale({.cart = Json::array({ordinaryLine(101, 3.2, 0), ordinaryLine(101, 3.2, 1), freeLine(101, 3011)})});
        awaitTask(till.s()._removeFromCartWithCouponCancel(till.s()._cart()[0]));
        QCOMPARE(till.s()._cart().size(), std::size_t(2));
        QCOMPARE(jd(till.s()._cart()[0]["variant_index"]), QByteArray("1"));
        QVERIFY(isCouponLine(till.s()._cart()[1]));
        QCOMPARE(till.requestsTo(kCancelPendingPath), 0);
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, QStringLiteral("Kava su pienu pašalintas iš krepšelio"));
        QCOMPARE(till.banners[0].second, PosScreenState::kErrorColor);
    }

    void removingACouponLineReleasesItsCoupon_data()
    {
        QTest::addColumn<int>("cancelStatus");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("released") << 200 << true;
        QTest::newRow("release fails") << 500 << false;
    }
    void removingACouponLineReleasesItsCoupon()
    {
        QFETCH(int, cancelStatus);
        QFETCH(bool, reloads);
        CouponTill till;
        till.s()._seedSale({.customer = rutaCustomer()});
        if (cancelStatus != 200)
            till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/cancel-pending"), cancelStatus, Json{{"message", "down"}});
        till.s()._seedSale({.cart = Json::array({ordinaryLine(101, 3.2), freeLine(101, "3015")})}); // the id as a text
        const int loads = till.requestsTo(kCardCouponsPath);
        awaitTask(till.s()._removeFromCartWithCouponCancel(till.s()._cart()[1]));
        QCOMPARE(till.s()._cart().size(), std::size_t(1));
        QVERIFY(!isCouponLine(till.s()._cart()[0]));
        QCOMPARE(till.requestsTo(kCancelPendingPath), 1);
        QCOMPARE(jd(till.lastBodyTo(kCancelPendingPath)), QByteArray(R"({"coupon_id":3015,"shop_id":1})"));
        QCOMPARE(till.requestsTo(kCardCouponsPath), loads + (reloads ? 1 : 0));
        QCOMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, QStringLiteral("Kuponas atšauktas ir pašalintas iš krepšelio"));
        QCOMPARE(till.banners[0].second, PosScreenState::kWarningColor);
    }

    // A swiped row goes the one removal way: only that row, its coupon released, the banner.
    void swipeTakesTheRemovalPath_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("releases");
        QTest::addColumn<QString>("banner");
        QTest::newRow("ordinary line") << 0 << 0 << "Kava su pienu pašalintas iš krepšelio";
        QTest::newRow("pending coupon line") << 1 << 1 << "Kuponas atšauktas ir pašalintas iš krepšelio";
    }
    void swipeTakesTheRemovalPath()
    {
        QFETCH(int, row);
        QFETCH(int, releases);
        QFETCH(QString, banner);
        CouponTill till;
        till.s()._seedSale({.customer = rutaCustomer()});
        till.s()._seedSale({.cart = Json::array({ordinaryLine(101, 3.2), freeLine(101, "3015")})});
        const Json kept = till.s()._cart()[std::size_t(1 - row)];
        PosSidePanel panel(till.s());
        auto *list = panel.findChild<SaleItemsList *>();
        QVERIFY(list);
        emit list->cartLineSwiped(row, cartRowIdentity(till.s()._cart()[std::size_t(row)]));
        QTRY_COMPARE(till.banners.size(), 1);
        QCOMPARE(till.banners[0].first, banner);
        QCOMPARE(till.s()._cart().size(), std::size_t(1));
        QCOMPARE(jd(till.s()._cart()[0]), jd(kept));
        QCOMPARE(till.requestsTo(kCancelPendingPath), releases);
        // A stale row (the list changed meanwhile) removes nothing.
        emit list->cartLineSwiped(0, QStringLiteral("gone"));
        QCOMPARE(till.s()._cart().size(), std::size_t(1));
    }

    // A coupon id held as text (as a stored sale or some answers give it) names the same
    // coupon on every way its line leaves the sale: the reservation is released by its id,
    // once, and the free product is not sold.
    void aTextCouponIdIsReleasedOnEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("reset") << "reset";
        QTest::newRow("row removal") << "remove";
        QTest::newRow("swipe") << "swipe";
        QTest::newRow("customer cleared") << "clear";
        QTest::newRow("failed payment") << "payment";
    }
    void aTextCouponIdIsReleasedOnEveryPath()
    {
        QFETCH(QString, path);
        SheetWindow window;
        CouponTill till(path == u"payment" ? window.sheets.get() : nullptr);
        PosScreenState &s = till.s();
        s._seedSale({.customer = rutaCustomer()});
        s._seedSale({.cart = Json::array({ordinaryLine(201, 2.8), freeLine(101, "3015")})});
        if (path == u"reset") {
            s._resetFullPOS();
        } else if (path == u"remove") {
            awaitTask(s._removeFromCartWithCouponCancel(s._cart()[1]));
        } else if (path == u"swipe") {
            s._cartRowSwiped(1, cartRowIdentity(s._cart()[1]));
        } else if (path == u"clear") {
            awaitTask(s._clearSelectedClient());
        } else {
            till.backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"), 500,
                                Json{{"message", "down"}});
            s._showPaymentModal();
            QTRY_VERIFY(window.host->findChild<PaymentModal *>());
            QTest::mouseClick(window.host->findChild<PaymentModal *>()->findChild<QAbstractButton *>(QStringLiteral("paymentPay")),
                              Qt::LeftButton);
        }
        QTRY_COMPARE(till.requestsTo(kCancelPendingPath), 1);
        QCOMPARE(jd(till.lastBodyTo(kCancelPendingPath)), QByteArray(R"({"coupon_id":3015,"shop_id":1})"));
        QTRY_VERIFY(couponReservations(s._cart()).isEmpty());
        QCOMPARE(till.requestsTo(kCancelPendingPath), 1);
        window.closeSheets();
    }

    void clearingTheCustomerReleasesEveryCouponLine()
    {
        CouponTill till;
        till.s()._seedSale({.customer = rutaCustomer()});
        till.s()._seedSale({.cart = Json::array({ordinaryLine(201, 2.8), freeLine(101, 3011), freeLine(102, "3012"), freeLine(103, "?")})});
        awaitTask(till.s()._clearSelectedClient());
        QCOMPARE(till.s()._cart().size(), std::size_t(1));
        QCOMPARE(jd(till.s()._cart()[0]["product_id"]), QByteArray("201"));
        QTRY_COMPARE(till.requestsTo(kCancelPendingPath), 2);
        QStringList released;
        for (const auto &r : till.backend.requestsTo("POST", kCancelPendingPath))
            released << QString::fromUtf8(jd(r.json()["coupon_id"]));
        released.sort();
        QCOMPARE(released, QStringList({"3011", "3012"}));
    }

    // A scanned customer takes the sale over, but not the free products another customer's
    // coupons reserved: those are released; the same card scanned again keeps them.
    void takingOverAnotherCustomerReleasesTheFreeLines_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("releases");
        QTest::newRow("another customer") << QStringLiteral("100200300") << 1 << 1;
        QTest::newRow("the same card again") << QStringLiteral("MRV-100001") << 2 << 0;
    }
    void takingOverAnotherCustomerReleasesTheFreeLines()
    {
        QFETCH(QString, code);
        QFETCH(int, lines);
        QFETCH(int, releases);
        CouponTill till;
        awaitTask(till.s()._handleCardScan(QStringLiteral("MRV-100001")));
        till.s().setState([&] {
            till.s()._seedSale({.cart = Json::array({ordinaryLine(201, 2.8), freeLine(102, "3012")})});
            till.s()._calculateCartTotal();
        });
        awaitTask(till.s()._handleCardScan(code));
        QCOMPARE(int(till.s()._cart().size()), lines);
        QCOMPARE(jd(till.s()._cart()[0]["product_id"]), QByteArray("201"));
        QTRY_COMPARE(till.requestsTo(kCancelPendingPath), releases);
        if (releases)
            QCOMPARE(jd(till.lastBodyTo(kCancelPendingPath)["coupon_id"]), QByteArray("3012"));
    }
};

MIREVO_TEST(TestTillCoupons)
#include "tst_till_coupons.moc"
