// A sale survives every change of customer: scanning another customer, one of another tier,
// clearing the customer and parking the sale by resuming another. The expected figures are
// worked out here from the sale's rules (tier percent of the amount, points at one per euro
// times the tier multiplier, ten points to the euro, half the sale redeemable), not read from
// the till.
#include "async_test.h"
#include "test_registry.h"

#include "till_fixture.h"

#include "core/utils/localization.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/state/pos_screen_state.h"

#include <QTest>

#include <cmath>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// The sample customers of the fake backend, and two added for these tests.
const QString kGold = QStringLiteral("MRV-100001");     // Rūta: Gold, 5 %, points × 1.5, card 9001
const QString kGoldToo = QStringLiteral("MRV-100009");  // Gintarė: Gold as well, card 9009
const QString kSilver = QStringLiteral("MRV-100010");   // Sigita: Silver, 3 %, points × 1, card 9010

Json extraCustomer(int id, const char *name, int cardId, const char *number, Json tier)
{
    return Json{{"id", id},
                {"name", name},
                {"card", {{"id", cardId}, {"card_number", number}, {"qr_code", std::string("QR-") + number},
                          {"user_id", id}, {"points_balance", 400}}},
                {"tier", std::move(tier)},
                {"games", Json::array()},
                {"transactions", Json::array()}};
}

Json staffRule() { return Json{{"id", 1}, {"name", "Staff"}, {"type", "percent"}, {"value", 10}}; }
Json goldRule() { return Json{{"id", 4}, {"name", "GoldOnly"}, {"type", "percent"}, {"value", 10}, {"tier_ids", {2}}}; }

Json settings(bool parts)
{
    Json s{{"discount_rules", Json::array({staffRule(), goldRule()})}};
    if (parts)
        s["purchase_parts"] = Json::parse(R"([{"id": 1, "code": "goods", "name": {"en": "Goods"}, "is_default": true},
                                              {"id": 2, "code": "services", "name": {"en": "Services"}}])");
    return s;
}

Json product(int id, double price) { return Json{{"id", id}, {"name", "P" + std::to_string(id)}, {"price", price}}; }

// Money as the request writes it: the shortest decimal, a whole amount with ".0".
std::string moneyText(double v)
{
    QString s = QString::number(std::round(v * 100) / 100, 'g', 15);
    if (!s.contains(u'.'))
        s += QStringLiteral(".0");
    return s.toStdString();
}

// A key of the request body; null when the body leaves it out.
Json field(const Json &body, const char *key) { return body.contains(key) ? body[key] : Json(); }

double toCents(double v) { return std::round(v * 100) / 100; }

struct Till : TillFixture
{
    explicit Till(const QString &kind)
        : TillFixture([&] {
            TillOptions o(Json::object(), settings(kind != u"simple"));
            o.instantPauses = true;
            return o;
        }())
    {
        if (kind == u"full")
            s().setState([&] { s()._posType = QStringLiteral("full"); });
    }
    void scan(const QString &code)
    {
        awaitTask(s()._handleCardScan(code));
        settle();
    }
    void settle()
    {
        // The next frame's steps (a confirmed amount booked as a line) and the loads.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void enter() { awaitTask(s()._onEnterPressed()); }
    void give(const Json &rule)
    {
        const SaleDiscount r = SaleDiscount::fromJson(rule);
        dialogs.giveAnswers.push_back(GivenDiscount{r, std::nullopt, QString(), QString()});
        awaitTask(s()._toggleDiscount(r));
    }
    void redeem(std::int64_t points)
    {
        dialogs.pointsAnswers.push_back(points);
        awaitTask(s()._showPointsRedemptionDialog());
    }
    QStringList parkedIds()
    {
        QStringList ids;
        for (const ParkedSale &p : s()._parkedSalesStore().all())
            ids << p.id;
        return ids;
    }
    Json body() { return createTransactionBody(s()._transactionSale()); }
    bool bannerSays(const QString &key) const
    {
        for (const auto &b : banners)
            if (b.first.startsWith(t(key, {{QStringLiteral("name"), QStringLiteral("GoldOnly")}})))
                return true;
        return false;
    }
};

// What the customer after an event is, as the arithmetic reads them.
struct Customer
{
    const char *cardId = nullptr; // none: no customer
    double tierPercent = 0;
    double multiplier = 1;
    bool gold = false;
};

} // namespace

class TestTillCustomerChange : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    void saleSurvivesCustomerChange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("event");
        const QStringList events{"scan", "scan other tier", "clear", "resume"};
        const QList<QPair<QString, QStringList>> kinds{
            {"simple", {"typed", "confirmed", "whole-sale discount", "tier discount", "points"}},
            {"parts", {"typed", "confirmed", "lines", "whole-sale discount", "tier discount", "points"}},
            // A catalogue till takes its sale as the cart only; it has no discount pills.
            {"full", {"lines", "points"}}};
        for (const auto &[kind, sales] : kinds)
            for (const QString &sale : sales)
                for (const QString &event : events)
                    QTest::addRow("%s, %s, %s", qPrintable(kind), qPrintable(sale), qPrintable(event))
                        << kind << sale << event;
    }

    void saleSurvivesCustomerChange()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sale);
        QFETCH(QString, event);
        const bool simple = kind == u"simple";
        const bool full = kind == u"full";
        Till till(kind);

        // The backend's customers section exists after a first scan; two more customers join.
        till.scan(kGold);
        QVERIFY(till.s()._hasCustomerData());
        Json &list = till.backend.state()["customers"]["list"];
        list.push_back(extraCustomer(509, "Gintarė", 9009, "MRV-100009",
                                     Json{{"id", 2}, {"name", "Gold"}, {"discount_percent", 5}, {"points_multiplier", 1.5}}));
        list.push_back(extraCustomer(510, "Sigita", 9010, "MRV-100010",
                                     Json{{"id", 1}, {"name", "Silver"}, {"discount_percent", 3}, {"points_multiplier", 1}}));

        // Another customer's sale waits parked, to be resumed by the event "resume".
        till.scan(kSilver);
        if (full) {
            till.s()._addToCart(product(3, 5));
        } else {
            till.type(QStringLiteral("750"));
            if (!simple)
                till.dialogs.partAnswers.push_back(0);
            till.enter();
        }
        QVERIFY(awaitTask(till.s()._parkSale()));
        QCOMPARE(till.parkedIds().size(), 1);
        const QString otherSale = till.parkedIds().front();

        // The sale under test, with the Gold customer: 20.00 in each of its forms.
        till.scan(kGold);
        QCOMPARE(till.s()._customerName(), QStringLiteral("Rūta Petraitienė"));
        if (full) {
            till.s()._addToCart(product(1, 5));
            till.s()._addToCart(product(1, 5));
            till.s()._addToCart(product(2, 10));
        } else if (sale == u"lines") {
            till.type(QStringLiteral("1200"));
            till.dialogs.partAnswers.push_back(0);
            till.enter();
            till.type(QStringLiteral("800"));
            till.dialogs.partAnswers.push_back(1);
            till.enter();
        } else {
            till.type(QStringLiteral("2000"));
            if (sale != u"typed" && !(sale == u"whole-sale discount" && !simple)) {
                if (!simple)
                    till.dialogs.partAnswers.push_back(0);
                till.enter();
            }
            if (sale == u"whole-sale discount")
                till.give(staffRule());
            else if (sale == u"tier discount")
                till.give(goldRule());
        }
        if (sale == u"points")
            till.redeem(100); // €10.00: half of 20.00, the most the sale allows
        QCOMPARE(till.s()._saleTotal(), sale.contains(u"discount") ? 18.0 : 20.0);
        QCOMPARE(till.s()._pointsToRedeem(), sale == u"points" ? 100.0 : 0.0);
        till.banners.clear();

        // The event.
        Customer after;
        const Customer gold{"9001", 5, 1.5, true};
        if (event == u"scan") {
            till.scan(kGoldToo);
            after = Customer{"9009", 5, 1.5, true};
        } else if (event == u"scan other tier") {
            till.scan(kSilver);
            after = Customer{"9010", 3, 1, false};
        } else if (event == u"clear") {
            awaitTask(till.s()._clearSelectedClient());
            till.settle();
        } else {
            awaitTask(till.s()._resumeSale(otherSale));
            till.settle();
            QCOMPARE(till.s()._customerName(), QStringLiteral("Sigita"));
            QCOMPARE(till.s()._saleTotal(), full ? 5.0 : 7.5);
            const QStringList parked = till.parkedIds();
            QCOMPARE(parked.size(), 1);
            awaitTask(till.s()._resumeSale(parked.front()));
            till.settle();
            QCOMPARE(till.s()._customerName(), QStringLiteral("Rūta Petraitienė"));
            after = gold;
        }

        // What the sale is now, by the rules.
        const bool points = sale == u"points" && event == u"resume"; // a new customer starts without
        const bool tierRuleKept = sale == u"tier discount" && after.gold;
        const bool discounted = sale == u"whole-sale discount" || tierRuleKept;
        const double gross = 20;
        const double amount = discounted ? 18 : gross;
        const bool booked = !simple && sale != u"typed" && sale != u"whole-sale discount"; // lines or cart
        const double tier = simple && after.cardId ? toCents(amount * after.tierPercent / 100) : 0; // parts give none here
        const double pointsMoney = points ? 10 : 0;
        // An amount typed with parts counts as booked to the first part, as the totals show it.
        double earned = 0;
        if (after.cardId)
            earned = std::round(std::floor(amount - tier - pointsMoney + 1e-9) * after.multiplier);

        QCOMPARE(till.s()._saleTotal(), amount);
        if (!full) // the amount field; a catalogue till's cart is no typed amount
            QCOMPARE(till.s()._grossAmount().value_or(till.s()._saleAmount()), booked ? amount : gross);
        QCOMPARE(till.s()._pointsToRedeem(), points ? 100.0 : 0.0);
        QCOMPARE(till.s()._calculatedPoints(), earned);
        const bool confirmed = sale != u"typed" && !(sale == u"whole-sale discount" && !simple) && !full;
        QCOMPARE(till.s()._amountConfirmed(), confirmed);
        // A simple till's discount sat on the typed amount: the warning speaks of the sale, not a line.
        const QString dropped = simple ? QStringLiteral("pos.sale_discount_dropped_sale") : QStringLiteral("pos.sale_discount_dropped");
        QCOMPARE(till.bannerSays(dropped), sale == u"tier discount" && !after.gold);

        // Lines, their parts and their discounts.
        QStringList lines;
        for (const PurchaseLine &l : till.s()._purchaseLines())
            lines << QStringLiteral("%1 %2 %3").arg(l.part.code, QString::number(l.amount),
                                                    l.discount ? l.discount->rule.name : QStringLiteral("-"));
        QStringList expectedLines;
        if (full || (!simple && sale != u"typed" && sale != u"whole-sale discount" && sale != u"lines"))
            expectedLines << QStringLiteral("goods %1 %2").arg(QString::number(amount), tierRuleKept ? "GoldOnly" : "-");
        if (kind == u"parts" && sale == u"lines")
            expectedLines << QStringLiteral("goods 12 -") << QStringLiteral("services 8 -");
        QCOMPARE(lines, expectedLines);
        const std::optional<GivenDiscount> whole = till.s()._saleDiscount();
        QCOMPARE(whole ? whole->rule.name : QString(), sale == u"whole-sale discount" || (simple && tierRuleKept)
                                                           ? (sale == u"whole-sale discount" ? "Staff" : "GoldOnly")
                                                           : QString());
        QCOMPARE(till.s()._saleDiscountAmount(), discounted ? 2.0 : 0.0);

        // The request Pay sends.
        const Json body = till.body();
        QCOMPARE(jd(field(body, "card_id")), jd(after.cardId ? Json(after.cardId) : Json()));
        QCOMPARE(jd(field(body, "amount")), jd(Json(moneyText(amount))));
        if (confirmed) {
            // A simple till, with parts or without, lists its confirmed amount as one item.
            QCOMPARE(field(body, "cart_items").size(), std::size_t(1));
            QCOMPARE(jd(field(body, "cart_items")[0]["total_price"]), jd(Json(moneyText(amount))));
        } else if (full) {
            QCOMPARE(field(body, "cart_items").size(), std::size_t(2));
        } else {
            QVERIFY(!body.contains("cart_items"));
        }
        Json bodyLines = Json::array();
        for (const QString &l : expectedLines) {
            const QStringList f = l.split(u' ');
            bodyLines.push_back(Json{{"purchase_part_id", f[0] == u"goods" ? 1 : 2},
                                     {"part", f[0].toStdString()},
                                     {"amount", QString::number(f[1].toDouble(), 'f', 2).toStdString()}});
        }
        QCOMPARE(jd(field(body, "lines")), jd(bodyLines.empty() ? Json() : bodyLines));
        if (discounted && !full) {
            QCOMPARE(jd(field(body, "sale_discount_amount")), jd(Json("2.00")));
            QCOMPARE(field(body, "discounts").size(), std::size_t(1));
            QCOMPARE(jd(field(body, "discounts")[0]["discount_id"]), jd(Json(sale == u"whole-sale discount" ? 1 : 4)));
        } else {
            QVERIFY(!body.contains("sale_discount_amount"));
            QVERIFY(!body.contains("discounts"));
        }
        QCOMPARE(jd(field(body, "tier_discount_amount")), jd(tier > 0 ? Json(moneyText(tier)) : Json()));
        QCOMPARE(jd(field(body, "points_redeemed")), jd(points ? Json("100") : Json()));
        QCOMPARE(jd(field(body, "points_discount_amount")), jd(points ? Json(moneyText(10)) : Json()));
        QCOMPARE(jd(field(body, "final_amount")), jd(Json(moneyText(std::max(0.0, amount - tier - pointsMoney)))));
    }

    // A confirmed amount on a till without parts becomes the first line once a customer with
    // parts of their own is taken over; cleared again, the line keeps that part, and digits
    // typed then start a new line instead of replacing the lines' sum.
    void confirmedAmountBecomesLineAndOutlivesTheCustomer()
    {
        Till till(QStringLiteral("simple"));
        till.type(QStringLiteral("1250"));
        till.enter();
        QVERIFY(till.s()._amountConfirmed());
        till.dialogs.partAnswers.push_back(1);
        till.scan(QStringLiteral("100200300")); // Aistė: goods, services and excluded parts of her own
        QCOMPARE(till.dialogs.partRequests.size(), 1);
        QCOMPARE(till.dialogs.partRequests.front().amount, 12.5);
        QCOMPARE(till.s()._lines().size(), 1);
        QCOMPARE(till.s()._lines().front().part.code, QStringLiteral("services"));
        QCOMPARE(till.s()._saleAmount(), 12.5);

        awaitTask(till.s()._clearSelectedClient());
        till.settle();
        QVERIFY(!till.s()._hasCustomerData());
        QCOMPARE(till.s()._lines().size(), 1);
        QCOMPARE(till.s()._lines().front().part.code, QStringLiteral("services"));
        QCOMPARE(till.s()._saleAmount(), 12.5);

        till.type(QStringLiteral("5"));
        QVERIFY(till.s()._typingNewLine());
        QCOMPARE(till.s()._saleAmount(), 0.05);
        QCOMPARE(till.s()._lines().front().amount, 12.5);
        till.enter(); // the one part the sale holds: booked without asking
        QCOMPARE(till.dialogs.partRequests.size(), 1);
        QCOMPARE(till.s()._lines().size(), 2);
        QCOMPARE(till.s()._saleAmount(), 12.55);
        const Json body = till.body();
        QCOMPARE(jd(field(body, "card_id")), jd(Json()));
        QCOMPARE(jd(field(body, "amount")), jd(Json("12.55")));
        QCOMPARE(jd(field(body, "lines")), jd(Json::parse(R"([{"purchase_part_id": 2, "part": "services", "amount": "12.50"},
                                                 {"purchase_part_id": 2, "part": "services", "amount": "0.05"}])")));
    }

    // Redeemed points follow every change of a catalogue till's cart and of the card's record:
    // they stay while half the cart still covers them and the card still holds them, and go
    // when it no longer does, also from the request.
    void cartChangesDropPointsOverTheLimit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a product more") << "add" << 25.0 << true;
        QTest::newRow("quantity up") << "increase" << 30.0 << true;
        QTest::newRow("quantity down") << "decrease" << 10.0 << false;
        QTest::newRow("row swiped away") << "swipe" << 0.0 << false;
        // A refund read the card again (the refresh reads its balance anew).
        QTest::newRow("the card's balance still holds them") << "balance 150" << 20.0 << true;
        QTest::newRow("the card's balance fell below them") << "balance 60" << 20.0 << false;
    }
    void cartChangesDropPointsOverTheLimit()
    {
        QFETCH(QString, change);
        QFETCH(double, amount);
        QFETCH(bool, kept);
        Till till(QStringLiteral("simple")); // no parts: half the cart total may be paid by points
        till.s().setState([&] { till.s()._posType = QStringLiteral("full"); });
        till.scan(kGold);
        till.s()._addToCart(product(1, 10));
        till.s()._addToCart(product(1, 10));
        till.redeem(100); // €10.00 of €20.00
        QCOMPARE(till.s()._pointsToRedeem(), 100.0);

        if (change == u"add")
            till.s()._addToCart(product(2, 5));
        else if (change == u"increase")
            till.s()._increaseQuantity(product(1, 10));
        else if (change == u"decrease")
            till.s()._decreaseQuantity(product(1, 10));
        else if (change == u"swipe")
            till.s()._cartRowSwiped(0, cartRowIdentity(till.s()._cart()[0]));
        else {
            for (Json &c : till.backend.state()["customers"]["list"])
                if (jsonAt(jsonAt(c, "card"), "id") == Json(9001))
                    c["card"]["points_balance"] = change.mid(8).toInt();
            awaitTask(till.s()._refreshCustomerStatistics());
            QCOMPARE(jd(till.s()._currentScanData()["card"]["points_balance"]), QByteArray::number(change.mid(8).toInt()));
        }
        till.settle();

        QCOMPARE(till.s()._saleTotal(), amount);
        QCOMPARE(till.s()._pointsToRedeem(), kept ? 100.0 : 0.0);
        const double tier = toCents(amount * 5 / 100);
        const double pointsMoney = kept ? 10 : 0;
        QCOMPARE(till.s()._calculatedPoints(), std::round(std::floor(std::max(0.0, amount - tier - pointsMoney)) * 1.5));
        const Json body = till.body();
        QCOMPARE(jd(field(body, "points_redeemed")), jd(kept ? Json("100") : Json()));
        QCOMPARE(jd(field(body, "points_discount_amount")), jd(kept ? Json(moneyText(10)) : Json()));
        QCOMPARE(jd(field(body, "final_amount")), jd(Json(moneyText(std::max(0.0, amount - tier - pointsMoney)))));
    }

    // The next sale starts with no line picked: a discount then goes to its last line, not to
    // the line that was picked in the sale before.
    void nextSaleStartsWithoutSelectedLine_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("clear key") << "clear";
        QTest::newRow("parked, the till reset") << "park";
    }
    void nextSaleStartsWithoutSelectedLine()
    {
        QFETCH(QString, how);
        Till till(QStringLiteral("parts"));
        for (const char *digits : {"100", "200", "300"}) {
            till.type(QString::fromLatin1(digits));
            till.dialogs.partAnswers.push_back(0);
            till.enter();
        }
        till.s()._selectLine(0);
        QCOMPARE(till.s()._discountLine(), std::optional<int>(0));
        if (how == u"clear")
            till.s()._onClearPressed();
        else
            QVERIFY(awaitTask(till.s()._parkSale()));
        QCOMPARE(till.s()._selectedLine(), std::optional<int>());
        QVERIFY(till.s()._lines().isEmpty());

        for (const char *digits : {"400", "500"}) {
            till.type(QString::fromLatin1(digits));
            till.dialogs.partAnswers.push_back(0);
            till.enter();
        }
        QCOMPARE(till.s()._discountLine(), std::optional<int>(1));
        till.give(staffRule());
        QCOMPARE(till.s()._lines()[0].amount, 4.0);
        QCOMPARE(till.s()._lines()[1].amount, 4.5);
    }
};

MIREVO_TEST(TestTillCustomerChange)
#include "tst_till_customer_change.moc"
