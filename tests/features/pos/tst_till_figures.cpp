// What the till shows against what it sends: the totals and the pay figure while a line is
// typed, a free-value discount's money on its pill and row, and the customer record a
// scanned coupon leaves on the till.
#include "test_registry.h"

#include "till_fixture.h"

#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/sale/transaction_request.h"
#include "features/pos/state/sale_discount_steps.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/widgets/pos_side_panel.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/widgets/totals_panel.h"

#include <QKeyEvent>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Jonas as his card's scan gives him: a silver tier of 2.5 %, no rules of his own.
Json silverCustomer()
{
    return Json::parse(R"({"card": {"id": 9002, "card_number": "MRV-100002", "points_balance": 85},
                           "owner": {"id": 502, "name": "Jonas Kazlauskas"},
                           "tier": {"id": 1, "name": "Silver", "discount_percent": "2.5"}})");
}

// Shop settings: a free-value rule, and with `parts` goods (the default, at 5 %) and services.
Json shopSettings(bool parts)
{
    Json settings = Json::parse(R"({"discount_rules": [{"id": 13, "name": "Free", "type": "fixed", "value": null, "max_value": 20}]})");
    if (parts)
        settings["purchase_parts"] = Json::parse(R"([
            {"id": 1, "code": "goods", "name": {"lt": "Prekės", "en": "Goods"}, "is_default": true, "discount_percent": 5},
            {"id": 2, "code": "services", "name": {"lt": "Paslaugos", "en": "Services"}}])");
    return settings;
}

TillOptions figuresTill(bool parts)
{
    TillOptions o(silverCustomer(), shopSettings(parts));
    o.instantPauses = true;
    return o;
}

QString rowValue(const QList<TotalRow> &rows, const QString &id)
{
    for (const TotalRow &r : rows)
        if (r.id == id)
            return r.value;
    return {};
}

double decimal(const Json &v) { return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump()).toDouble(); }

} // namespace

class TestTillFigures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // The totals and the pay button before F12, against the sheet's amount and the request
    // F12 sends: a line being typed counts as booked to the part the chooser offers first,
    // and a free-value discount shows the money it takes, never more than the amount.
    void figuresShownAreWhatIsSent_data()
    {
        QTest::addColumn<bool>("parts");
        QTest::addColumn<QList<double>>("booked"); // lines booked to goods before
        QTest::addColumn<QString>("typed");        // digits typed after them
        QTest::addColumn<double>("free");          // a free-value discount given to the typed amount; 0 none
        QTest::addColumn<QString>("subtotal");
        QTest::addColumn<QString>("tier");
        QTest::addColumn<QString>("pay");
        QTest::addColumn<QString>("pill"); // the discount's pill and its row in the items list

        QTest::newRow("a line typed after a booked one") << true << QList<double>{20.0} << "500" << 0.0 << "€25.00"
                                                         << "-€1.25 (5%)" << "€23.75" << "";
        QTest::newRow("a small line after a large one") << true << QList<double>{949999.99} << "525" << 0.0 << "€950,005.24"
                                                        << "-€47,500.26 (5%)" << "€902,504.98" << "";
        QTest::newRow("the first line typed") << true << QList<double>{} << "1000" << 0.0 << "€10.00" << "-€0.50 (5%)"
                                              << "€9.50" << "";
        QTest::newRow("free €15 on a €10 sale") << false << QList<double>{} << "1000" << 15.0 << "€10.00" << ""
                                                << "€0.00" << "Free −€10.00";
        QTest::newRow("free €15 on a €20 sale") << false << QList<double>{} << "2000" << 15.0 << "€20.00"
                                                << "-€0.13 (2.5%)" << "€4.87" << "Free −€15.00";
        QTest::newRow("free €15 on a typed €10 line") << true << QList<double>{5.0} << "1000" << 15.0 << "€15.00"
                                                      << "-€0.25 (5%)" << "€4.75" << "Free −€10.00";
    }
    void figuresShownAreWhatIsSent()
    {
        QFETCH(bool, parts);
        QFETCH(QList<double>, booked);
        QFETCH(QString, typed);
        QFETCH(double, free);
        QFETCH(QString, subtotal);
        QFETCH(QString, tier);
        QFETCH(QString, pay);
        QFETCH(QString, pill);
        TillFixture till(figuresTill(parts));
        PosScreenState &s = till.s();
        QCOMPARE(s._hasParts(), parts);
        for (double amount : booked) {
            s._seedSale({.lines = SaleSeed::withLine(s._lines(), s._lineFor(s._parts().front(), std::nullopt, amount))});
            s._syncAmountLines();
        }
        till.type(typed);
        if (!parts)
            awaitTask(s._onEnterPressed());
        if (free > 0) {
            till.dialogs.giveAnswers.push_back(GivenDiscount{s._discountRules.front(), free, QString(), QString()});
            awaitTask(s._toggleDiscount(s._discountRules.front()));
        }

        // What the screen shows.
        const SaleTotalsInput in = s._saleTotalsInput();
        const QList<TotalRow> rows = totalsRows(SaleTotals::compute(in), in, nullptr);
        QCOMPARE(rowValue(rows, QStringLiteral("subtotal")), subtotal);
        QCOMPARE(rowValue(rows, QStringLiteral("tierDiscount")), tier);
        QCOMPARE(rowValue(rows, QStringLiteral("total")), pay);
        const QString shownPay = money::format(s._shownPayable());
        QCOMPARE(shownPay, pay);
        const SaleDiscountPillRow pills = s._saleDiscountPills();
        QCOMPARE(pills.pills.isEmpty() ? QString() : (pills.pills[0].selected ? pills.pills[0].label : QString()), pill);
        if (!parts && !pill.isEmpty() && s._saleAmount() > 0) {
            // The items list's row of the confirmed amount names the same money.
            const QList<SaleItemRow> items = s._saleItemRows();
            QCOMPARE(items.size(), 1);
            QVERIFY2(items[0].detail.startsWith(pill), qPrintable(items[0].detail));
        }

        // F12: a typed line is booked first (to the part offered first), then the sheet opens.
        // (A sale the discount takes whole asks for an amount instead: nothing to send.)
        if (pay == u"€0.00")
            return;
        if (s._typingNewLine() && !(s._saleAmount() > 0)) {
            // A typed line its discount takes whole is not booked, and Pay says so.
            till.dialogs.partAnswers.push_back(0);
            awaitTask(s._showPaymentModal());
            QVERIFY(till.dialogs.payRequests.isEmpty());
            QCOMPARE(till.banners.last().first, QStringLiteral("The discount takes the whole amount, so there is nothing to book: "
                                                               "remove the discount or type a larger amount."));
            QCOMPARE(s._lines().size(), booked.size());
            return;
        }
        till.dialogs.partAnswers.push_back(0);
        awaitTask(s._showPaymentModal());
        if (s.dialogs() && till.dialogs.payRequests.isEmpty())
            awaitTask(s._showPaymentModal());
        QCOMPARE(till.dialogs.payRequests.size(), 1);
        QCOMPARE(money::format(till.dialogs.payRequests[0].amount), pay);
        const Json body = createTransactionBody(s._transactionSale());
        QCOMPARE(money::format(decimal(jsonAt(body, "final_amount"))), pay);
        QCOMPARE(money::format(decimal(jsonAt(body, "amount")) + s._saleDiscountAmount()), subtotal);
    }

    // The row of the money the purchase parts or the tier take off is named for what gives
    // it: the customer's tier, or (no customer, or one without a tier) the kind of purchase.
    void theTierRowNamesWhatGivesTheDiscount_data()
    {
        QTest::addColumn<Json>("customer");
        QTest::addColumn<QString>("label");
        QTest::newRow("a customer's tier") << silverCustomer() << "pos.tier_discount";
        QTest::newRow("no customer, the goods part's 5 %") << Json::object() << "pos.parts_discount";
        Json noTier = silverCustomer();
        noTier.erase("tier");
        QTest::newRow("a customer without a tier") << noTier << "pos.parts_discount";
    }
    void theTierRowNamesWhatGivesTheDiscount()
    {
        QFETCH(Json, customer);
        QFETCH(QString, label);
        TillOptions options(customer, shopSettings(true));
        options.instantPauses = true;
        TillFixture till(options);
        PosScreenState &s = till.s();
        s._seedSale({.lines = SaleSeed::withLine(s._lines(), s._lineFor(s._parts().front(), std::nullopt, 20))});
        s._syncAmountLines();
        const SaleTotalsInput in = s._saleTotalsInput();
        const QList<TotalRow> rows = totalsRows(SaleTotals::compute(in), in, nullptr);
        QString shown;
        for (const TotalRow &r : rows)
            if (r.id == u"tierDiscount")
                shown = r.labelKey;
        QCOMPARE(shown, label);
    }

    // A new amount typed over what the sale holds and erased again, key by key: the panel
    // shows the sale as it was (its lines or cart listed, the same totals, Pay as before,
    // never the empty notice over lines), the amount typed meanwhile counts on top of the
    // lines, and the pay keys (one rule with the Pay button) then pay what the sale holds.
    void erasingANewAmountKeepsTheSale_data()
    {
        QTest::addColumn<QList<double>>("booked"); // lines booked to goods
        QTest::addColumn<bool>("cart");            // a coupon's free product in the cart
        QTest::addColumn<QString>("whileTyped");   // the subtotal while 20.01 is typed
        QTest::addColumn<int>("mods");             // with Ctrl: Ctrl+Enter, else F12
        QTest::newRow("nothing booked, empty cart") << QList<double>{} << false << "€20.01" << 0;
        QTest::newRow("lines only") << QList<double>{10.0, 10.0} << false << "€40.01" << 0;
        QTest::newRow("lines only, Ctrl+Enter") << QList<double>{10.0, 10.0} << false << "€40.01" << int(Qt::ControlModifier);
        QTest::newRow("lines and a cart") << QList<double>{10.0, 10.0} << true << "€43.21" << 0;
        QTest::newRow("cart only") << QList<double>{} << true << "€23.21" << 0;
    }
    void erasingANewAmountKeepsTheSale()
    {
        QFETCH(QList<double>, booked);
        QFETCH(bool, cart);
        QFETCH(QString, whileTyped);
        QFETCH(int, mods);
        TillFixture till(figuresTill(true));
        PosScreenState &s = till.s();
        for (double amount : booked) {
            s._seedSale({.lines = SaleSeed::withLine(s._lines(), s._lineFor(s._parts().front(), std::nullopt, amount))});
            s._syncAmountLines();
        }
        if (cart) // what a simple till's cart holds: a coupon's free product
            s._seedSale({.cart = Json::array({Json{{"id", 101}, {"product_id", 101}, {"name", "Kava su pienu (KUPON-KAVA1)"},
                                                   {"price", 0.0}, {"regular_price", 3.2}, {"quantity", 1},
                                                   {"is_coupon_product", true}, {"coupon_id", 3001},
                                                   {"pending_coupon_redemption", true}}})});
        PosSidePanel panel(s);
        auto *list = panel.findChild<SaleItemsList *>();
        auto *pay = panel.findChild<PayAmountButton *>(QStringLiteral("paymentBlockPay"));
        QVERIFY(list && pay);
        const auto view = [&] {
            return QStringList{list->showsEmptyNotice() ? QStringLiteral("notice") : QStringLiteral("rows"),
                               QString::number(list->rowWidgets().size()),
                               panel.totals()->valueOf(QStringLiteral("subtotal")),
                               panel.totals()->valueOf(QStringLiteral("tierDiscount")),
                               panel.totals()->valueOf(QStringLiteral("points")),
                               panel.totals()->valueOf(QStringLiteral("total")),
                               pay->amountText(),
                               pay->isEnabled() ? QStringLiteral("pay") : QStringLiteral("no pay")};
        };
        const QStringList before = view();
        const bool empty = booked.isEmpty() && !cart;
        QCOMPARE(before.first(), empty ? QStringLiteral("notice") : QStringLiteral("rows"));
        QCOMPARE(before.last(), empty ? QStringLiteral("no pay") : QStringLiteral("pay"));

        till.type(QStringLiteral("2001"));
        QCOMPARE(panel.totals()->valueOf(QStringLiteral("subtotal")), whileTyped);
        for (int i = 0; i < 4; ++i)
            s._onBackspacePressed();
        QCOMPARE(view(), before);
        QCOMPARE(s._lines().size(), booked.size());

        QKeyEvent key(QEvent::KeyPress, mods ? Qt::Key_Return : Qt::Key_F12, Qt::KeyboardModifiers(mods));
        QVERIFY(s._handleShortcut(&key));
        if (empty) {
            QCoreApplication::processEvents();
            QVERIFY(till.dialogs.payRequests.isEmpty());
            return;
        }
        QTRY_COMPARE(till.dialogs.payRequests.size(), 1);
        QCOMPARE(QStringLiteral("€") + QString::number(till.dialogs.payRequests[0].amount, 'f', 2), before[6]);
        QCOMPARE(s._lines().size(), booked.size()); // nothing booked of the erased amount
    }

    // A coupon code scanned while a customer is held: her own coupon leaves her whole record
    // on the till (tier, rules, counts: the points promised stay hers) and opens for her;
    // another customer's coupon, or one scanned with nobody held, takes its owner over with
    // the rules and counts her own card's scan gives.
    void couponForTheHeldCustomer_data()
    {
        QTest::addColumn<QString>("held"); // card scanned first; "" nobody
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("ownerCard");
        QTest::addColumn<bool>("kept");
        QTest::newRow("her own coupon") << "MRV-100001" << "KUPON-KAVA1" << "MRV-100001" << true;
        QTest::newRow("her own coupon, rules of her own") << "100200300" << "KAISTE-504" << "100200300" << true;
        QTest::newRow("another customer's coupon") << "100200300" << "KUPON-KAVA1" << "MRV-100001" << false;
        QTest::newRow("a coupon of a customer with her own rules") << "MRV-100001" << "KAISTE-504" << "100200300" << false;
        QTest::newRow("nobody held") << "" << "KAISTE-504" << "100200300" << false;
    }
    void couponForTheHeldCustomer()
    {
        QFETCH(QString, held);
        QFETCH(QString, coupon);
        QFETCH(QString, ownerCard);
        QFETCH(bool, kept);
        TillOptions options;
        options.instantPauses = true;
        TillFixture till(options);
        Json &coupons = till.backend.state()["coupons"]["list"];
        coupons.push_back(Json::parse(R"({"id": 3504, "code": "KAISTE-504", "user_id": 504, "card_id": 9004, "status": "active",
            "is_pending": false, "offer": {"title": "Kava", "discount_type": "free_product", "reward_type": "product"},
            "product": {"id": 101, "name": "Kava su pienu", "price": 3.2}})"));
        PosScreenState &s = till.s();

        if (!held.isEmpty())
            awaitTask(s._handleCardScan(held));
        QTRY_VERIFY(!s._couponsLoading && !s._gamesLoading);
        const Json before = s._currentScanData();
        awaitTask(s._handleScannedInput(coupon));
        QTRY_COMPARE(till.dialogs.couponRequests.size(), 1);
        QCOMPARE(jsonText(jsonAt(till.dialogs.couponRequests[0].coupon, "code")), coupon);
        const Json after = s._currentScanData();
        const Json sheetCustomer = till.dialogs.couponRequests[0].customer;
        till.type(QStringLiteral("1000"));
        const long long promised = s._saleTotalsInput().pointsToReceive;
        s._onClearPressed();

        // The owner's own record, as her card's scan gives it, and the points it promises.
        awaitTask(s._handleCardScan(ownerCard));
        QTRY_VERIFY(!s._couponsLoading && !s._gamesLoading);
        const Json owner = s._currentScanData();
        till.type(QStringLiteral("1000"));
        const long long ownerPoints = s._saleTotalsInput().pointsToReceive;

        if (kept) {
            QCOMPARE(jd(after), jd(before));
            QCOMPARE(promised, ownerPoints);
        } else {
            QCOMPARE(jsonText(jsonAt(after, "type")), QStringLiteral("coupon"));
        }
        for (const char *key : {"points_rules", "coupons_count", "games_count"})
            QVERIFY2(jd(jsonAt(after, key)) == jd(jsonAt(owner, key)), key);
        // The sheet opens for the coupon's owner.
        QCOMPARE(jd(jsonAt(sheetCustomer, "id")), jd(jsonAt(jsonAt(owner, "owner"), "id")));
    }
};

MIREVO_TEST(TestTillFigures)
#include "tst_till_figures.moc"
