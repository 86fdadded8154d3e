// What the till shows against what it sends: the totals and the pay figure while a line is
// typed, a free-value discount's money on its pill and row, and the customer record a
// scanned coupon leaves on the till.
#include "test_registry.h"

#include "till_fixture.h"

#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/sale/transaction_request.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/sale_discount_steps.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/widgets/pos_side_panel.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/widgets/totals_panel.h"

#include <QKeyEvent>
#include <QRegularExpression>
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

// "€1,234.50" or "-€2.00" back to a number.
double shownMoney(QString text)
{
    const bool minus = text.startsWith(u'-');
    text.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    return (minus ? -1 : 1) * text.toDouble();
}

// Shop 1 as the development backend's shops are set up: goods (the default, 5 % off) and
// services, the "Kava" key booked to goods and a €5 key without a part, two sale discounts.
Json saleSettings()
{
    Json settings = shopSettings(true);
    settings["quick_keys"] = Json::parse(R"([{"type": "amount", "label": "Kava", "amount": 2.5, "part": "goods"},
                                              {"type": "amount", "label": "€5", "amount": 5}])");
    settings["discount_rules"] = Json::parse(R"([{"id": 11, "name": "Staff", "type": "percent", "value": 10},
                                                  {"id": 12, "name": "Regular", "type": "fixed", "value": 2}])");
    return settings;
}

const Json kKava = Json::parse(R"({"id": 101, "name": "Kava su pienu", "price": 3.2, "regular_price": 3.2})");

// A till of shop 1 connected to the realtime service, worked through the till's own operations
// by short steps: "product" (Kava su pienu into the cart), "raise", "lower", "remove" (its row
// swiped away), "key N" (the Nth quick key; a part chooser answered with the first part),
// "type DIGITS", "enter" (a part chooser answered likewise), "card CODE", "coupon" (a 10 %
// coupon's bun, as its sheet hands it over), "points N", "pill" (Staff, the pill's rule), "F6"
// (the picker, Regular chosen), "automatic" (Staff given by itself from then on), "park" and
// "resume".
struct SaleTill : TillFixture
{
    explicit SaleTill(const QString &kind)
        : TillFixture([] {
            TillOptions o(Json::object(), saleSettings());
            o.instantPauses = true;
            o.realtime = true;
            return o;
        }())
    {
        if (kind == u"full")
            s().setState([&] { s()._posType = QStringLiteral("full"); });
    }
    void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void step(const QString &step)
    {
        PosScreenState &st = s();
        const QString verb = step.section(u' ', 0, 0);
        const QString arg = step.section(u' ', 1);
        if (verb == u"product") {
            st._addToCart(kKava);
        } else if (verb == u"raise") {
            st._increaseQuantity(kKava);
        } else if (verb == u"lower") {
            st._decreaseQuantity(kKava);
        } else if (verb == u"remove") {
            const std::optional<int> at = st._cartItemIndex(kKava["id"]);
            QVERIFY(at);
            st._cartRowSwiped(*at, cartRowIdentity(st._cart()[std::size_t(*at)]));
        } else if (verb == u"key") {
            dialogs.partAnswers.push_back(0);
            awaitTask(st._quickKeyPressed(st._quickKeys[std::size_t(arg.toInt() - 1)]));
        } else if (verb == u"type") {
            type(arg);
        } else if (verb == u"enter") {
            dialogs.partAnswers.push_back(0);
            awaitTask(st._onEnterPressed());
        } else if (verb == u"card") {
            awaitTask(st._handleCardScan(arg));
        } else if (verb == u"coupon") {
            const Json coupon = Json::parse(R"({"id": 3001, "code": "K10PROC", "status": "active",
                "offer": {"discount_type": "percentage", "discount_value": 10, "reward_type": "discount"}})");
            const Json bun = Json::parse(R"({"id": 201, "name": "Cinamono bandelė", "price": 2.5, "regular_price": 2.5})");
            st._addCouponProductLine(coupons::couponLine(coupon, bun));
        } else if (verb == u"points") {
            dialogs.pointsAnswers.push_back(arg.toLongLong());
            awaitTask(st._showPointsRedemptionDialog());
            QCOMPARE(st._pointsToRedeem(), arg.toDouble());
        } else if (verb == u"pill") {
            dialogs.giveAnswers.push_back(GivenDiscount{st._discountRules.front(), std::nullopt, QString(), QString()});
            awaitTask(st._toggleDiscount(st._discountRules.front()));
        } else if (verb == u"F6") {
            dialogs.pickAnswers.push_back(DiscountChoice{false, 1});
            dialogs.giveAnswers.push_back(GivenDiscount{st._discountRules.back(), std::nullopt, QString(), QString()});
            QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
            QVERIFY(st._handleShortcut(&f6));
            QTRY_VERIFY(!st._lines().isEmpty() && st._lines().back().discount);
        } else if (verb == u"automatic") {
            st.setState([&] { st._discountRules.front().automatic = true; });
        } else if (verb == u"park") {
            QVERIFY(awaitTask(st._parkSale()));
        } else if (verb == u"resume") {
            const QList<ParkedSale> parked = st._parkedSalesStore().all();
            QVERIFY(!parked.isEmpty());
            awaitTask(st._resumeSale(parked.front().id));
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
        settle();
    }
    // The last session update that names the sale's amount, and the last one at all.
    std::optional<Json> lastUpdate(const char *key) const
    {
        std::optional<Json> last;
        for (const FakeRealtime::Frame &f : published(QStringLiteral("session_update")))
            if (const Json &data = jsonAt(f.json, "data"); jsonAt(data, key).is_string() || jsonAt(data, key).is_number())
                last = data;
        return last;
    }
};

} // namespace

class TestTillFigures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // The totals and the pay button before F12, against the sheet's amount and the request
    // F12 sends: a line being typed counts as booked to the part the chooser offers first,
    // and a free-value discount takes the money it names, never more than the amount; its
    // pill names it as typed.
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
                                                << "€0.00" << "Free −€15.00";
        QTest::newRow("free €15 on a €20 sale") << false << QList<double>{} << "2000" << 15.0 << "€20.00"
                                                << "-€0.13 (2.5%)" << "€4.87" << "Free −€15.00";
        QTest::newRow("free €15 on a typed €10 line") << true << QList<double>{5.0} << "1000" << 15.0 << "€15.00"
                                                      << "-€0.25 (5%)" << "€4.75" << "Free −€15.00";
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
        // The customer's app hears of the same sale: with parts all of it is booked to goods,
        // the line being typed too.
        const Json told = s._sessionTotals();
        QCOMPARE(money::format(decimal(jsonAt(told, "payableAmount"))), pay);
        if (parts)
            QCOMPARE(decimal(jsonAt(told, "goodsAmount")), SaleTotals::compute(in).amount);
        QCOMPARE(rowValue(rows, QStringLiteral("subtotal")), subtotal);
        QCOMPARE(rowValue(rows, QStringLiteral("tierDiscount")), tier);
        QCOMPARE(rowValue(rows, QStringLiteral("total")), pay);
        const QString shownPay = money::format(s._payableAmount());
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

    // The sale's figures on every surface, on the till kind where its steps happen: the
    // totals panel (its sum and "total"), the Pay button, the parked list's row, the payment
    // sheet, the customer's app (the last session update) and the request all show the one
    // amount the sale comes to and the one amount due, "final_amount" being "amount" less the
    // tier discount and the points; where lines are sent they add up to "amount", and so do
    // the items. A catalogue till's quick-key lines count with its cart, as a simple till's
    // cart counts with its lines.
    void everySurfaceShowsTheSaleItSends_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<double>("amount");
        const QString full = QStringLiteral("full");
        const QString simple = QStringLiteral("simple");
        const QString ruta = QStringLiteral("card MRV-100001");
        QTest::newRow("catalogue: a product, then a key") << full << QStringList{"product", "key 1", ruta} << 5.7;
        QTest::newRow("catalogue: a key, then a product") << full << QStringList{"key 1", "product", ruta} << 5.7;
        QTest::newRow("catalogue: a key without a part") << full << QStringList{"product", "key 2", ruta} << 8.2;
        QTest::newRow("catalogue: a product raised after a key") << full << QStringList{"key 1", "product", "raise", ruta} << 8.9;
        QTest::newRow("catalogue: a product lowered after a key")
            << full << QStringList{"key 1", "product", "product", "lower", ruta} << 5.7;
        QTest::newRow("catalogue: a product removed after a key") << full << QStringList{"key 1", "product", "remove", ruta} << 2.5;
        QTest::newRow("catalogue: a coupon line with a key") << full << QStringList{ruta, "key 1", "coupon"} << 4.75;
        QTest::newRow("catalogue: points with a key")
            << full << QStringList{ruta, "key 1", "key 2", "product", "raise", "points 50"} << 13.9;
        QTest::newRow("catalogue: a customer taken over")
            << full << QStringList{"card 100200300", "key 1", "product", ruta} << 5.7;
        QTest::newRow("catalogue: a key under an automatic discount")
            << full << QStringList{"automatic", "product", "key 1", ruta} << 5.45;
        QTest::newRow("simple: a typed amount with a cart coupon line")
            << simple << QStringList{ruta, "type 1000", "enter", "coupon"} << 12.25;
        QTest::newRow("simple: a quick key after a typed line") << simple << QStringList{"type 1000", "enter", "key 1", ruta} << 12.5;
        QTest::newRow("simple: a sale-discount pill") << simple << QStringList{"type 2000", "enter", "pill", ruta} << 18.0;
        QTest::newRow("simple: an F6 rule") << simple << QStringList{"type 2000", "enter", "F6", ruta} << 18.0;
        QTest::newRow("simple: a resumed sale")
            << simple << QStringList{"type 1500", "enter", ruta, "key 1", "park", "resume"} << 17.5;
    }
    void everySurfaceShowsTheSaleItSends()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, steps);
        QFETCH(double, amount);
        SaleTill till(kind);
        PosScreenState &s = till.s();
        for (const QString &step : steps) {
            till.step(step);
            if (QTest::currentTestFailed())
                return;
        }
        QTRY_VERIFY(!s._couponsLoading && !s._gamesLoading);
        const SaleTotals figures = s._saleFigures();
        QCOMPARE(figures.amount, amount);
        const double due = figures.total;
        QVERIFY(due > 0 && due <= amount);

        // The goods are the money booked to goods; the sale discounts are out of the amount.
        const auto goodsIn = [](const Json &lines) {
            double goods = 0;
            for (const Json &line : lines)
                if (jsonText(line["part"]) == u"goods")
                    goods += decimal(line["amount"]);
            return money::round(goods);
        };

        // What the panel shows.
        const auto shown = [&](const QString &when) {
            PosSidePanel panel(s);
            const TotalsPanel *totals = panel.totals();
            double sum = shownMoney(totals->valueOf(QStringLiteral("subtotal")));
            for (const char *row : {"saleDiscount", "productDiscounts"})
                sum += shownMoney(totals->valueOf(QString::fromLatin1(row)));
            QVERIFY2(qFuzzyCompare(sum, amount), qPrintable(when));
            QVERIFY2(totals->valueOf(QStringLiteral("total")) == money::format(due), qPrintable(when));
            auto *pay = panel.findChild<PayAmountButton *>(QStringLiteral("paymentBlockPay"));
            QVERIFY(pay);
            QVERIFY2(pay->amountText() == money::format(due), qPrintable(when));
        };
        shown(QStringLiteral("before parking"));
        if (QTest::currentTestFailed())
            return;

        // Parked, its row names the amount; resumed, it is the same sale.
        till.step(QStringLiteral("park"));
        const QList<ParkedSale> parked = s._parkedSalesStore().all();
        QCOMPARE(parked.size(), 1);
        QCOMPARE(parked[0].amount, amount);
        const QList<ParkedSaleRow> rows = PosScreenState::_parkedRows(parked, till.clock.now());
        QVERIFY2(rows[0].subtitle.startsWith(money::format(amount)), qPrintable(rows[0].subtitle));
        const std::size_t updatesBefore = till.published(QStringLiteral("session_update")).size();
        till.step(QStringLiteral("resume"));
        QCOMPARE(s._saleFigures().amount, amount);
        QCOMPARE(s._saleFigures().total, due);
        shown(QStringLiteral("after resuming"));
        if (QTest::currentTestFailed())
            return;

        // The customer's app is told the same.
        QTRY_VERIFY(till.published(QStringLiteral("session_update")).size() > updatesBefore);
        const std::optional<Json> told = till.lastUpdate("purchaseAmount");
        QVERIFY(told);
        QCOMPARE(decimal(jsonAt(*told, "purchaseAmount")), amount);
        QCOMPARE(decimal(jsonAt(*told, "payableAmount")), due);
        const Json toldGoods = jsonAt(*told, "goodsAmount");

        // What the sale's lines' discounts took off, as the request must record it.
        double linesOff = 0;
        for (const PurchaseLine &l : s._lines())
            linesOff += l.gross - l.amount;

        // The payment sheet and the request.
        till.dialogs.pressPay = true;
        awaitTask(s._showPaymentModal());
        QCOMPARE(till.dialogs.payRequests.size(), 1);
        QCOMPARE(till.dialogs.payRequests[0].amount, due);
        const auto sent = till.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction"));
        QCOMPARE(sent.size(), std::size_t(1));
        const Json body = sent[0].json();
        QCOMPARE(jsonText(body["amount"]), money::toText(amount));
        QCOMPARE(jsonText(body["final_amount"]), money::toText(due));
        QCOMPARE(money::round(amount - decimal(jsonAt(body, "tier_discount_amount")) - decimal(jsonAt(body, "points_discount_amount"))),
                 due);
        double items = 0;
        for (const Json &item : jsonAt(body, "cart_items"))
            items += decimal(item["total_price"]);
        QCOMPARE(money::round(items), amount);
        if (body.contains("lines")) {
            double lines = 0;
            for (const Json &line : body["lines"])
                lines += decimal(line["amount"]);
            QCOMPARE(money::round(lines), amount);
        }
        QCOMPARE(decimal(toldGoods), goodsIn(jsonAt(body, "lines")));
        QCOMPARE(decimal(jsonAt(body, "sale_discount_amount")), figures.saleDiscount);
        QCOMPARE(figures.saleDiscount, money::round(linesOff));
        if (figures.saleDiscount > 0)
            QVERIFY(jsonAt(body, "discounts").is_array() && !body["discounts"].empty());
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
