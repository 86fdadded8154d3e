// A seeded random walk over the till: thousands of operations a cashier can do in any order
// (typing, Enter, clearing, scanning one customer or another, clearing the customer,
// discounts, points, parking and resuming, cart rows, a coupon's free product, answers that
// arrive late), with the sale checked after every step: its totals are those of its lines,
// every discount fits, the points fit their limit, nothing of one customer sits in another's
// sale, and the request Pay would send is what the till shows.
//
// A failure prints the kind, the seed and every step so far. MIREVO_WALK_SEED runs one seed,
// MIREVO_WALK_STEPS sets the length of each walk.
#include "async_test.h"
#include "test_registry.h"
#include "till_fixture.h"

#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/transaction_request.h"

#include <QTest>

#include <cmath>
#include <random>

using namespace mirevo;
using namespace mirevo::test;

namespace {

enum class Kind { simple, parts, full };

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::simple:
        return "simple";
    case Kind::parts:
        return "parts";
    case Kind::full:
        return "full";
    }
    return "?";
}

Json partJson(int id, const char *code, const char *name)
{
    return Json{{"id", id}, {"code", code}, {"name", {{"lt", name}, {"en", name}}}};
}

// Rules the walk gives: a plain one, one of the gold tier only, one from 20.00 and, with
// purchase parts, one for the services part.
Json discountRules(bool parts)
{
    Json rules = Json::array({Json{{"id", 1}, {"name", "Staff"}, {"type", "percent"}, {"value", 10}},
                              Json{{"id", 4}, {"name", "Gold"}, {"type", "percent"}, {"value", 10}, {"tier_ids", {2}}},
                              Json{{"id", 5}, {"name", "Big"}, {"type", "fixed"}, {"value", 2}, {"min_amount", 20}}});
    if (parts)
        rules.push_back(Json{{"id", 10}, {"name", "Spa"}, {"type", "percent"}, {"value", 15}, {"purchase_part_ids", {2}}});
    return rules;
}

Json settingsFor(Kind kind)
{
    Json s{{"discount_rules", discountRules(kind == Kind::parts)},
           {"quick_keys", Json::array({Json{{"label", "5"}, {"amount", 5}}, Json{{"label", "12.40"}, {"amount", 12.4}}})}};
    if (kind == Kind::parts)
        s["purchase_parts"] = Json::array({partJson(1, "goods", "Prekės"), partJson(2, "services", "Paslaugos")});
    if (kind == Kind::full)
        s["pos_type"] = "full";
    return s;
}

Json product(std::int64_t id, const char *name, double price)
{
    return Json{{"id", id}, {"name", name}, {"price", price}, {"currency", "EUR"}, {"category_id", 1}, {"is_active", true}};
}

const char *const kRuta = "MRV-100001";     // gold tier, shop rules, a free bun coupon
const char *const kAiste = "100200300";     // platinum tier, own rules and purchase parts
const std::int64_t kBunCoupon = 3012;       // Rūta's free bun
const std::int64_t kRutaCard = 9001;

bool near(double a, double b) { return std::abs(a - b) < 0.0051; }

struct Walk : TillFixture
{
    Kind kind;
    std::mt19937 rng;
    QStringList steps;
    QString failure;

    static TillOptions options(Kind k)
    {
        TillOptions o(Json::object(), settingsFor(k));
        o.instantPauses = true;
        return o;
    }

    Walk(Kind k, unsigned seed)
        : TillFixture(options(k))
        , kind(k)
        , rng(seed)
    {
        if (kind == Kind::full)
            s()._posType = QStringLiteral("full");
        dialogs.gameSheetClosesAtOnce = true;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // Lets the till's timed steps run and waits for the loads it started (coupons, games, a
    // scan) to be answered, unless their answers are held.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            clock.advanceMs(400);
        }
        for (int i = 0; i < 400 && backend.heldCount() == 0
                        && (state->_couponsLoading || state->_gamesLoading || state->_scanInProgress);
             ++i)
            QTest::qWait(5);
        QCoreApplication::processEvents();
    }
    // Waits until every request the till sent has its answer and nothing held is left.
    void releaseAll()
    {
        while (backend.releaseHeld())
            QCoreApplication::processEvents();
        QTest::qWait(1);
        settle();
    }

    std::optional<std::int64_t> cardId() const
    {
        const Json &id = jsonAt(jsonAt(state->_currentScanData, "card"), "id");
        return id.is_number_integer() ? std::optional<std::int64_t>(id.get<std::int64_t>()) : std::nullopt;
    }
    void scan(const char *code)
    {
        mirevo::test::awaitTask(state->_handleCardScan(QString::fromLatin1(code)));
        settle();
    }

    // ---- the operations ----
    void step()
    {
        const int op = pick(kind == Kind::full ? 15 : 17);
        switch (op) {
        case 0:
        case 1:
        case 2: {
            if (kind == Kind::full) {
                const int which = pick(3);
                const Json p = which == 0 ? product(11, "Juoda kava", 2.5)
                                          : which == 1 ? product(21, "Cinamono bandelė", 2.8) : product(31, "Sūris", 7.35);
                steps << QStringLiteral("add product %1").arg(jsonText(p["name"]));
                state->_addToCart(p);
            } else {
                const QString d = QString::number(pick(10));
                steps << QStringLiteral("digit %1").arg(d);
                state->_onNumberPressed(d);
            }
            break;
        }
        case 3:
            if (kind == Kind::full) {
                // A catalogue till has no amount keys: its counterpart is a product's "+".
                if (!state->_cart.empty()) {
                    const Json line = state->_cart[std::size_t(pick(int(state->_cart.size())))];
                    if (jsonAt(line, "is_coupon_product") != Json(true)) {
                        steps << QStringLiteral("plus %1").arg(jsonText(jsonAt(line, "name")));
                        state->_increaseQuantity(Json{{"id", jsonAt(line, "product_id")}});
                    }
                }
                break;
            }
            steps << QStringLiteral("enter");
            dialogs.partAnswers = {pick(2)};
            mirevo::test::awaitTask(state->_onEnterPressed());
            dialogs.partAnswers.clear();
            break;
        case 4:
            if (kind == Kind::full) {
                if (!state->_cart.empty()) {
                    const int i = pick(int(state->_cart.size()));
                    steps << QStringLiteral("swipe cart row %1").arg(i);
                    state->_cartRowSwiped(i, cartRowIdentity(state->_cart[std::size_t(i)]));
                }
            } else {
                steps << QStringLiteral("backspace");
                state->_onBackspacePressed();
            }
            break;
        case 5:
            if (kind == Kind::full) {
                if (!state->_cart.empty()) {
                    const Json line = state->_cart[std::size_t(pick(int(state->_cart.size())))];
                    if (jsonAt(line, "is_coupon_product") != Json(true)) {
                        steps << QStringLiteral("minus %1").arg(jsonText(jsonAt(line, "name")));
                        state->_decreaseQuantity(Json{{"id", jsonAt(line, "product_id")}});
                    }
                }
                break;
            }
            steps << QStringLiteral("clear key");
            state->_onClearPressed();
            break;
        case 6:
            steps << QStringLiteral("scan Rūta");
            scan(kRuta);
            break;
        case 7:
            steps << QStringLiteral("scan Aistė");
            scan(kAiste);
            break;
        case 8:
            steps << QStringLiteral("clear customer");
            mirevo::test::awaitTask(state->_clearSelectedClient());
            settle();
            break;
        case 9: {
            // Only what the points panel lets through: within the balance, the minimum and
            // the money limit it was opened with.
            const std::int64_t points = std::vector<std::int64_t>{50, 100, 240, 600, 1500}[std::size_t(pick(5))];
            dialogs.pointsRequests.clear();
            dialogs.pointsAnswers.clear();
            mirevo::test::awaitTask(state->_showPointsRedemptionDialog());
            if (dialogs.pointsRequests.isEmpty())
                break;
            const PointsRedemptionRequest asked = dialogs.pointsRequests.last();
            const double money = calculateAmountFromPoints(points, asked.pointsRules);
            const double minimum = jsonReal(jsonAt(asked.pointsRules, "min_points_for_redemption")).value_or(0);
            if (points > asked.pointsBalance || double(points) < minimum || (asked.moneyLimit > 0 && money > asked.moneyLimit))
                break;
            steps << QStringLiteral("redeem %1").arg(points);
            dialogs.pointsAnswers = {points};
            mirevo::test::awaitTask(state->_showPointsRedemptionDialog());
            dialogs.pointsAnswers.clear();
            break;
        }
        case 10:
            steps << QStringLiteral("park");
            (void)mirevo::test::awaitTask(state->_parkSale());
            settle();
            break;
        case 11: {
            const QList<ParkedSale> parked = ParkedSales(1).all();
            if (!parked.isEmpty()) {
                const ParkedSale &sale = parked[pick(int(parked.size()))];
                steps << QStringLiteral("resume %1").arg(sale.id);
                mirevo::test::awaitTask(state->_resumeSale(sale.id));
                settle();
            }
            break;
        }
        case 12:
            pick(4) == 0 ? lateScan() : lateAnswer();
            break;
        case 13:
            freeBun();
            break;
        case 14:
            if (!state->_lines.isEmpty()) {
                const int i = pick(int(state->_lines.size()));
                steps << QStringLiteral("remove line %1").arg(i);
                state->_removeAmountLine(i);
            } else if (pick(8) == 0) {
                steps << QStringLiteral("reset");
                state->_resetFullPOS();
                settle();
            }
            break;
        case 15:
        case 16: {
            // The rules the till offers now, as the pills and the picker show them.
            const std::vector<SaleDiscount> offered = state->_visibleDiscounts();
            if (offered.empty())
                break;
            const SaleDiscount rule = offered[std::size_t(pick(int(offered.size())))];
            steps << QStringLiteral("discount %1").arg(rule.name);
            dialogs.giveAnswers = {GivenDiscount{rule, std::nullopt, QString(), QString()}};
            mirevo::test::awaitTask(state->_toggleDiscount(rule));
            dialogs.giveAnswers.clear();
            break;
        }
        }
    }

    // An answer asked for the customer held now arrives after the customer changed.
    void lateAnswer()
    {
        if (!cardId())
            return; // nothing is asked without a customer
        const int what = pick(3);
        const int change = pick(3);
        const char *route = what == 0   ? "/*/partner-staff/mirevo-cards/scan"
                            : what == 1 ? "/*/partner-staff/coupons/get-card-coupons"
                                        : "/*/partner-staff/games/get-card-games";
        backend.hold("POST", route);
        if (what == 0) {
            steps << QStringLiteral("refresh held, then");
            state->_refreshCustomerData();
        } else {
            steps << QStringLiteral("%1 load held, then").arg(what == 1 ? u"coupon" : u"game");
            what == 1 ? state->_loadCoupons() : state->_loadGames();
        }
        // The request is at the backend, its answer held.
        for (int i = 0; i < 200 && backend.heldCount() == 0; ++i)
            QTest::qWait(5);
        if (backend.heldCount() == 0) {
            failure = QStringLiteral("the till asked nothing");
            return;
        }
        if (change == 0) {
            steps.last() += QStringLiteral(" clear customer");
            mirevo::test::awaitTask(state->_clearSelectedClient());
        } else {
            const char *code = change == 1 ? kRuta : kAiste;
            steps.last() += QStringLiteral(" scan %1").arg(QString::fromLatin1(code));
            mirevo::test::awaitTask(state->_handleCardScan(QString::fromLatin1(code)));
        }
        settle();
        releaseAll();
    }

    // A card read while the till changes sale (clear, resume, reset): its answer takes
    // nothing over.
    void lateScan()
    {
        const char *code = pick(2) ? kRuta : kAiste;
        backend.hold("POST", "/*/partner-staff/mirevo-cards/scan");
        state->_handleCardScan(QString::fromLatin1(code));
        for (int i = 0; i < 200 && backend.heldCount() == 0; ++i)
            QTest::qWait(5);
        if (backend.heldCount() == 0) {
            failure = QStringLiteral("the card scan asked nothing");
            return;
        }
        const QList<ParkedSale> parked = ParkedSales(1).all();
        const int change = pick(parked.isEmpty() ? 2 : 3);
        steps << QStringLiteral("scan %1 held, then %2")
                     .arg(QString::fromLatin1(code), change == 0 ? u"clear customer" : change == 1 ? u"reset" : u"resume");
        if (change == 0) {
            mirevo::test::awaitTask(state->_clearSelectedClient());
        } else if (change == 1) {
            state->_resetFullPOS();
        } else {
            mirevo::test::awaitTask(state->_resumeSale(parked[pick(int(parked.size()))].id));
        }
        settle();
        const std::optional<std::int64_t> held = cardId();
        releaseAll();
        if (cardId() != held)
            failure = QStringLiteral("a card read before the change took the sale over");
    }

    // Rūta's free bun from her coupon sheet: the reservation may be answered late, after
    // the customer changed.
    void freeBun()
    {
        if (cardId() != kRutaCard || kind != Kind::full)
            return;
        const Json *bun = nullptr;
        for (const Json &c : state->_coupons)
            if (jsonAt(c, "id") == kBunCoupon && jsonAt(c, "status") == "active")
                bun = &c;
        if (!bun)
            return;
        dialogs.couponRequests.clear();
        state->_handleCouponSelected(*bun);
        if (dialogs.couponRequests.isEmpty())
            return;
        const CouponDetailRequest request = dialogs.couponRequests.last();
        const bool late = pick(2) == 0;
        steps << (late ? QStringLiteral("free bun, answered after a customer change") : QStringLiteral("free bun"));
        if (late)
            backend.hold("POST", "/*/partner-staff/coupons/set-pending");
        // The sheet's own steps: reserve, tell the till, hand it the line.
        auto reserving = ScriptedPosDialogs::redeemAsTheSheetDoes(request);
        if (late) {
            for (int i = 0; i < 200 && backend.heldCount() == 0; ++i)
                QTest::qWait(5);
            mirevo::test::awaitTask(state->_clearSelectedClient());
            if (pick(2))
                scan(kAiste);
            releaseAll();
        }
        (void)mirevo::test::awaitTask(std::move(reserving));
        settle();
        releaseAll();
    }

    // ---- the checks ----
    bool check()
    {
        if (!failure.isEmpty())
            return false;
        const PosScreenState &st = *state;
        auto fail = [&](const QString &why) {
            failure = why;
            return false;
        };
        // The amount is its lines' sum while no new line is being typed.
        if (!st._lines.isEmpty() && !st._typingNewLine) {
            double sum = 0;
            for (const PurchaseLine &l : st._lines)
                sum += l.amount;
            if (!near(st._saleAmount, money::round(sum)))
                return fail(QStringLiteral("amount %1 is not its lines' sum %2").arg(st._saleAmount).arg(sum));
        }
        if (kind == Kind::full && st._lines.isEmpty() && !near(st._saleAmount, cartTotal(st._cart)))
            return fail(QStringLiteral("amount %1 is not the cart's total %2").arg(st._saleAmount).arg(cartTotal(st._cart)));
        if (st._saleAmount < 0)
            return fail(QStringLiteral("negative amount"));
        // Every discount fits where it is.
        for (const PurchaseLine &l : st._lines)
            if (l.discount && !st._discountFits(l.discount->rule, l.part))
                return fail(QStringLiteral("line discount %1 does not fit").arg(l.discount->rule.name));
        // With parts the typed amount's discount is checked when it is booked to a part.
        if (kind == Kind::simple && st._saleDiscount && !st._discountFits(st._saleDiscount->rule, std::nullopt))
            return fail(QStringLiteral("sale discount %1 does not fit").arg(st._saleDiscount->rule.name));
        // Points fit the limit and the balance, and need a customer.
        // An empty sale holds points without a limit; they are checked once it has an amount.
        const bool started = st._saleAmount > 0 || !st._cart.empty() || !st._lines.isEmpty();
        if (st._pointsToRedeem > 0) {
            if (!st._hasCustomerData())
                return fail(QStringLiteral("points without a customer"));
            if (st._pointsToRedeem > double(pointsBalance(st._currentScanData)))
                return fail(QStringLiteral("points above the balance"));
            if (started && dropPointsOverLimit(st._pointsContext()) != st._pointsToRedeem)
                return fail(QStringLiteral("points %1 over the limit").arg(st._pointsToRedeem));
        }
        // Nothing of another customer: coupons, games, free products.
        const std::optional<std::int64_t> card = cardId();
        for (const Json &c : st._coupons)
            if (!card || jsonAt(c, "card_id") != Json(*card))
                return fail(QStringLiteral("coupon %1 of another customer shown").arg(jsonText(jsonAt(c, "code"))));
        for (const Json &line : st._cart) {
            if (jsonAt(line, "is_coupon_product") != Json(true))
                continue;
            if (card != kRutaCard)
                return fail(QStringLiteral("Rūta's free product in another customer's cart"));
        }
        if (!st._games.empty()) {
            const Json &cards = backend.state()["games"]["cards"];
            const std::string key = card ? std::to_string(*card) : std::string();
            if (!card || !cards.contains(key) || cards[key].size() != st._games.size())
                return fail(QStringLiteral("games of another customer shown: card %1, %2")
                                .arg(card ? QString::number(*card) : QStringLiteral("none"), QString::fromStdString(st._games.dump())));
        }
        // What Pay would send is what the till shows.
        const Json body = createTransactionBody(st._transactionSale());
        const Json expectedCard = card ? Json(std::to_string(*card)) : Json();
        if (body["card_id"] != expectedCard)
            return fail(QStringLiteral("the request names card %1").arg(QString::fromStdString(body["card_id"].dump())));
        if (body["amount"] != Json(money::toText(st._saleAmount).toStdString()))
            return fail(QStringLiteral("the request's amount %1, the till's %2")
                            .arg(QString::fromStdString(body["amount"].dump()))
                            .arg(st._saleAmount));
        const double shown = st._payableAmount(st._saleAmount);
        if (body["final_amount"] != Json(money::toText(money::round(shown)).toStdString()))
            return fail(QStringLiteral("the request pays %1, the till shows %2")
                            .arg(QString::fromStdString(body["final_amount"].dump()))
                            .arg(shown));
        if (body.contains("points_redeemed") && !st._hasCustomerData())
            return fail(QStringLiteral("points sent without a customer"));
        if (body.contains("lines")) {
            double sum = 0;
            for (const Json &l : body["lines"])
                sum += QString::fromStdString(l["amount"].get<std::string>()).toDouble();
            if (!st._typingNewLine && !near(sum, st._saleAmount))
                return fail(QStringLiteral("the request's lines come to %1, the amount is %2").arg(sum).arg(st._saleAmount));
        }
        return true;
    }
};

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

} // namespace

class TestTillRandomWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    void walk_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<unsigned>("seed");
        const int only = envInt("MIREVO_WALK_SEED", -1);
        const QList<unsigned> seeds = only >= 0 ? QList<unsigned>{unsigned(only)} : QList<unsigned>{11, 12, 13};
        for (const Kind k : {Kind::simple, Kind::parts, Kind::full})
            for (const unsigned seed : seeds)
                QTest::addRow("%s seed %u", kindName(k), seed) << int(k) << seed;
    }

    void walk()
    {
        QFETCH(int, kind);
        QFETCH(unsigned, seed);
        Walk w(Kind(kind), seed);
        QVERIFY(w.signedIn);
        const int count = envInt("MIREVO_WALK_STEPS", 300);
        for (int i = 0; i < count; ++i) {
            w.step();
            if (!w.check()) {
                const QString trail = w.steps.mid(std::max<qsizetype>(0, w.steps.size() - 40)).join(QLatin1String("\n  "));
                QFAIL(qPrintable(QStringLiteral("%1 till, seed %2, step %3: %4\nlast steps:\n  %5")
                                     .arg(QLatin1String(kindName(Kind(kind))))
                                     .arg(seed)
                                     .arg(i + 1)
                                     .arg(w.failure, trail)));
            }
        }
    }
};

MIREVO_TEST(TestTillRandomWalk)
#include "tst_till_random_walk.moc"
