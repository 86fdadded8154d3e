// A seeded random walk over the till: thousands of operations a cashier can do in any order
// (typing, Enter, clearing, scanning one customer or another, clearing the customer,
// discounts, points, parking and resuming, cart rows, a coupon's free product, answers that
// arrive late, scanner bursts, Pay with the answer at once, held for later steps, refused or
// lost, a payment sheet left open while the rest goes on and then paid or closed, the review
// of sales whose answer was lost with each of its choices, and the end of a paid sale), with
// the sale checked after every step: its totals are those of its lines, every discount fits,
// the points fit their limit, nothing of one customer sits in another's sale, the request Pay
// would send is what the till shows, nothing changes a sale behind its open sheet, every
// accepted sale went out once on the card, for the amount and with the lines its sheet
// showed, each was announced on its own customer's channel, and every redeemed coupon is one
// of a sale the backend accepted or staff found recorded.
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
#include "core/services/sales_in_flight.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/transaction_request.h"

#include <QMap>
#include <QSet>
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
const QString kCreate = QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction");

// Whose channel hears of a customer's sale: the owner, else the card's user.
std::optional<std::int64_t> channelOwner(const Json &customer)
{
    if (const std::optional<std::int64_t> owner = ownerIdOf(customer))
        return owner;
    const Json &user = jsonAt(jsonAt(customer, "card"), "user_id");
    return user.is_number_integer() ? std::optional<std::int64_t>(user.get<std::int64_t>()) : std::nullopt;
}

// A sale as it stood when Pay was pressed.
struct PaidSale
{
    std::optional<std::int64_t> card;
    std::optional<std::int64_t> customer; // whose channel hears of it
    double shown = 0;                     // the amount the sheet showed
    int request = -1;                     // its create-transaction among all sent
    std::optional<Json> lines;            // the lines the open sheet's sale held, when known
};

// The coupons a create-transaction body sells free, by id (as text).
QStringList couponsOf(const Json &body)
{
    QStringList ids;
    for (const Json &item : jsonAt(body, "cart_items"))
        if (jsonAt(item, "is_coupon_product") == Json(true))
            ids << jsonText(jsonAt(item, "coupon_id"));
    return ids;
}

bool near(double a, double b) { return std::abs(a - b) < 0.0051; }

// The cart at its prices, read line by line as the cart reads them.
double cartTotal(const Json &cart)
{
    double total = 0;
    for (const Json &line : cart)
        total += linePrice(line) * double(lineQuantity(line));
    return total;
}

struct Walk : TillFixture
{
    Kind kind;
    std::mt19937 rng;
    QStringList steps;
    QString failure;

    // Pay pressed, its outcome not known yet; the sales the backend accepted, in order.
    std::optional<PaidSale> paying;
    bool payingSent = false;
    QList<PaidSale> accepted;
    int sends = 0; // sales that went to the backend
    // The payment sheet left open: the sale as it showed it, which nothing may change.
    std::optional<QString> sheetSale;
    std::optional<PaidSale> sheetShown;
    // Sales of unknown outcome, by record: the bodies of those the review settled, and which
    // staff found recorded, cancelled, or sent again from elsewhere than the till (a sale on
    // the till sent again is followed as a payment).
    QMap<QString, Json> reviewed;
    QSet<QString> foundRecorded, cancelled, resent;

    static TillOptions options(Kind k)
    {
        TillOptions o(Json::object(), settingsFor(k));
        o.instantPauses = true;
        o.realtime = true;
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
        // Where each payment stands, as the till moves through it.
        QObject::connect(state.get(), &PosScreenState::changed, state.get(), [this] {
            if (!paying)
                return;
            const PosScreenState::SalePayment now = state->_salePayment();
            if (now == PosScreenState::SalePayment::sending && !payingSent) {
                payingSent = true;
                paying->request = sends++;
            } else if (now == PosScreenState::SalePayment::accepted && payingSent) {
                accepted << *paying;
                paying.reset();
            } else if (now != PosScreenState::SalePayment::sending && payingSent) {
                paying.reset(); // refused or lost: not a paid sale
            }
        });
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
        const Json &id = jsonAt(jsonAt(state->_currentScanData(), "card"), "id");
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
        const int op = pick(25);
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
                if (!state->_cart().empty()) {
                    const Json line = state->_cart()[std::size_t(pick(int(state->_cart().size())))];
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
                if (!state->_cart().empty()) {
                    const int i = pick(int(state->_cart().size()));
                    steps << QStringLiteral("swipe cart row %1").arg(i);
                    state->_cartRowSwiped(i, cartRowIdentity(state->_cart()[std::size_t(i)]));
                }
            } else {
                steps << QStringLiteral("backspace");
                state->_onBackspacePressed();
            }
            break;
        case 5:
            if (kind == Kind::full) {
                if (!state->_cart().empty()) {
                    const Json line = state->_cart()[std::size_t(pick(int(state->_cart().size())))];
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
            // Its own answer is the one held: none other may be waiting.
            if (backend.heldCount() == 0)
                pick(4) == 0 ? lateScan() : lateAnswer();
            break;
        case 13:
            freeBun();
            break;
        case 14:
            if (!state->_lines().isEmpty()) {
                const int i = pick(int(state->_lines().size()));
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
            if (kind == Kind::full)
                break; // a catalogue till has no sale-discount pills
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
        case 17:
            pay();
            break;
        case 18:
            if (backend.heldCount() > 0) {
                steps << QStringLiteral("the oldest held answer arrives");
                backend.releaseHeld();
                settle();
            }
            break;
        case 19:
            if (state->_saleEndStage != 0) {
                steps << QStringLiteral("the paid sale's end comes due");
                for (int i = 0; i < 3 && state->_saleEndStage != 0; ++i)
                    state->_saleEndStep();
                settle();
            }
            break;
        case 20:
            burst();
            break;
        case 21:
            openTheSheet();
            break;
        case 22:
            answerTheSheet();
            break;
        case 23:
            if (dialogs.heldSheet) {
                steps << QStringLiteral("close the open sheet");
                dialogs.finishHeldSheet(false);
                settle();
            }
            break;
        case 24:
            review();
            break;
        }
        if (!dialogs.heldSheet) {
            sheetSale.reset();
            sheetShown.reset();
        }
    }

    // What of the sale its open sheet holds still: customer, figures, lines, cart, points.
    QString saleNow() const
    {
        const PosScreenState &st = *state;
        return QString::fromStdString(Json{{"customer", st._currentScanData()},
                                           {"amount", st._saleAmount()},
                                           {"lines", jsonAt(createTransactionBody(st._transactionSale()), "lines")},
                                           {"cart", st._cart()},
                                           {"points", st._pointsToRedeem()}}
                                          .dump());
    }

    // The payment sheet opened and left open: the rest of the walk goes on behind it.
    void openTheSheet()
    {
        if (dialogs.heldSheet || state->_paymentLocked() || state->_paymentSheetOpen())
            return;
        const qsizetype asked = dialogs.payRequests.size();
        dialogs.holdSheet = true;
        dialogs.partAnswers = {pick(2)};
        state->_showPaymentModal();
        dialogs.holdSheet = false;
        dialogs.partAnswers.clear();
        settle();
        if (!dialogs.heldSheet || dialogs.payRequests.size() == asked)
            return; // nothing to pay, no customer, a line booked first, or the review instead
        steps << QStringLiteral("open the sheet and leave it open");
        sheetSale = saleNow();
        sheetShown = PaidSale{cardId(), channelOwner(state->_currentScanData()), dialogs.payRequests.last().amount, -1,
                              jsonAt(createTransactionBody(state->_transactionSale()), "lines")};
    }

    // How the backend answers the next sale sent: at once (0), held for later steps (1),
    // refused (2) or lost (3); the step is logged under `step`.
    int answerCreate(const QString &step)
    {
        const int how = pick(4);
        const char *hows[] = {"answered", "held", "refused", "lost"};
        steps << QStringLiteral("%1, %2").arg(step, QLatin1String(hows[how]));
        if (how == 1)
            backend.hold("POST", kCreate);
        else if (how == 2)
            backend.onJson("POST", kCreate, 500, Json{{"message", "Serverio klaida"}});
        else if (how == 3)
            backend.on("POST", kCreate, [](const RecordedRequest &) { return FakeReply::drop(); });
        return how;
    }

    // Pay on the sheet left open: the answer at once, held, refused or lost.
    void answerTheSheet()
    {
        if (!dialogs.heldSheet || !sheetShown)
            return;
        const int how = answerCreate(QStringLiteral("pay on the open sheet"));
        paying = sheetShown;
        payingSent = false;
        dialogs.finishHeldSheet(true);
        for (int i = 0; i < 400 && state->_paymentSheetOpen() && backend.heldCount() == 0; ++i)
            QTest::qWait(5);
        if (how == 2 || how == 3)
            backend.removeRoutes("POST", kCreate);
        if (paying && !payingSent && !state->_paymentSheetOpen())
            paying.reset();
        settle();
    }

    // The review of the sales whose answer was lost, and one of its choices for the sale it
    // shows first (asked once more where it ends the sale: yes).
    void review()
    {
        const QList<SaleInFlight> toCheck = SalesInFlight::toCheck();
        if (toCheck.isEmpty() || state->_paymentLocked() || dialogs.heldSheet)
            return;
        const SaleInFlight first = toCheck.front();
        const int choice = pick(5);
        const char *names[] = {"purchases, then later", "recorded", "send again", "cancel", "later"};
        steps << QStringLiteral("review: %1").arg(QLatin1String(names[choice]));
        const SaleInFlightAction actions[] = {SaleInFlightAction::showPurchases, SaleInFlightAction::recorded,
                                              SaleInFlightAction::sendAgain, SaleInFlightAction::cancel,
                                              SaleInFlightAction::later};
        dialogs.inFlightAnswers = {actions[choice], SaleInFlightAction::later};
        const bool onTill = state->_unknownSaleId() == first.id;
        const int before = backend.countOf("POST", kCreate);
        reviewed[first.id] = first.request;
        if (choice == 1)
            foundRecorded << first.id;
        else if (choice == 3)
            cancelled << first.id;
        else if (choice == 2) {
            if (onTill) {
                // The sale on the till goes again: followed as a payment of its own.
                paying = PaidSale{cardId(), channelOwner(state->_currentScanData()), first.amount, -1, std::nullopt};
                payingSent = false;
            } else {
                resent << first.id;
                ++sends;
            }
        }
        auto reviewing = state->_reviewSalesInFlight();
        // Until the review has ended, or a sale sent again waits at the backend.
        for (int i = 0; i < 400 && !reviewing.isReady() && backend.heldCount() == 0; ++i)
            QTest::qWait(5);
        if (choice == 2)
            for (int i = 0; i < 400 && backend.countOf("POST", kCreate) == before; ++i)
                QTest::qWait(5);
        // A sale sent again whose answer was held (a hold Pay armed and nothing took) gets it
        // now: the later steps hold their own answers.
        if (!reviewing.isReady())
            releaseAll();
        dialogs.inFlightAnswers.clear();
        settle();
    }

    // Pay on the sheet: the answer at once, held for later steps, refused, or lost. A sale
    // being sent or already paid is not paid again.
    void pay()
    {
        const int how = answerCreate(QStringLiteral("pay"));
        const bool again = state->_paymentLocked() || state->_paymentSheetOpen();
        const qsizetype asked = dialogs.payRequests.size();
        if (!again)
            paying = PaidSale{cardId(), channelOwner(state->_currentScanData()), 0, -1};
        if (!again)
            payingSent = false;
        dialogs.pressPay = true;
        auto sheet = state->_showPaymentModal();
        dialogs.pressPay = false;
        if (again && dialogs.payRequests.size() != asked)
            failure = QStringLiteral("a second payment sheet opened for a sale being paid");
        if (paying && dialogs.payRequests.size() > asked)
            paying->shown = dialogs.payRequests.last().amount;
        // Until the sheet has closed, or its sale waits at the backend.
        for (int i = 0; i < 400 && state->_paymentSheetOpen() && backend.heldCount() == 0; ++i)
            QTest::qWait(5);
        if (how == 2 || how == 3)
            backend.removeRoutes("POST", kCreate);
        if (paying && !payingSent && !state->_paymentSheetOpen())
            paying.reset(); // nothing went out (no card, nothing to pay, sent again unasked)
        settle();
    }

    // A scanner's burst: codes one after another, without waiting for the answers.
    void burst()
    {
        const QStringList codes{QString::fromLatin1(kRuta), QString::fromLatin1(kAiste), QStringLiteral("KBANDELE-501"),
                                QStringLiteral("4770000000011")};
        QStringList read;
        for (int i = 0, n = 2 + pick(3); i < n; ++i) {
            const QString code = codes[pick(int(codes.size()))];
            read << code;
            state->_handleScannedInput(code);
        }
        steps << QStringLiteral("scanner burst %1").arg(read.join(u' '));
        settle();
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
        if (state->_salePhase() != SalePhase::editing && state->_salePhase() != SalePhase::reset) {
            // A sale behind its open sheet, being paid, or one that may be recorded, takes no
            // card: nothing is asked, nothing changes.
            const std::optional<std::int64_t> held = cardId();
            const int scans = backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan"));
            steps << QStringLiteral("scan %1 while paying").arg(QString::fromLatin1(code));
            mirevo::test::awaitTask(state->_handleCardScan(QString::fromLatin1(code)));
            if (cardId() != held || backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan")) != scans)
                failure = QStringLiteral("a card read while paying reached the sale");
            return;
        }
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
        if (cardId() != kRutaCard || kind != Kind::full || backend.heldCount() > 0)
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
        // Behind its open sheet the sale is what the sheet shows.
        if (sheetSale && st._salePhase() == SalePhase::paymentSheetOpen && saleNow() != *sheetSale)
            return fail(QStringLiteral("the sale changed behind its open sheet: %1, the sheet showed %2").arg(saleNow(), *sheetSale));
        // The amount is its lines' sum while no new line is being typed.
        if (!st._lines().isEmpty() && !st._typingNewLine()) {
            double sum = 0;
            for (const PurchaseLine &l : st._lines())
                sum += l.amount;
            if (!near(st._saleAmount(), money::round(sum)))
                return fail(QStringLiteral("amount %1 is not its lines' sum %2").arg(st._saleAmount()).arg(sum));
        }
        // What the sale comes to, on either till kind: its lines (without lines, the amount
        // typed) with the cart on top, while no amount waits to become a line.
        if (!st._pendingLine()) {
            double own = st._saleAmount();
            if (!st._lines().isEmpty()) {
                own = 0;
                for (const PurchaseLine &l : st._lines())
                    own += l.amount;
            }
            const double total = money::round(money::round(own) + cartTotal(st._cart()));
            if (!near(st._saleTotal(), total))
                return fail(QStringLiteral("the sale comes to %1, not its lines or amount with the cart, %2").arg(st._saleTotal()).arg(total));
        }
        if (st._saleAmount() < 0)
            return fail(QStringLiteral("negative amount"));
        // Every discount fits where it is.
        for (const PurchaseLine &l : st._lines())
            if (l.discount && !st._discountFits(l.discount->rule, l.part))
                return fail(QStringLiteral("line discount %1 does not fit").arg(l.discount->rule.name));
        // With parts the typed amount's discount is checked when it is booked to a part.
        if (kind == Kind::simple && st._saleDiscount() && !st._discountFits(st._saleDiscount()->rule, std::nullopt))
            return fail(QStringLiteral("sale discount %1 does not fit").arg(st._saleDiscount()->rule.name));
        // Points fit the limit and the balance, and need a customer.
        // An empty sale holds points without a limit; they are checked once it has an amount.
        const bool started = st._saleAmount() > 0 || !st._cart().empty() || !st._lines().isEmpty();
        if (st._pointsToRedeem() > 0) {
            if (!st._hasCustomerData())
                return fail(QStringLiteral("points without a customer"));
            if (st._pointsToRedeem() > double(pointsBalance(st._currentScanData())))
                return fail(QStringLiteral("points above the balance"));
            if (started && dropPointsOverLimit(st._pointsContext()) != st._pointsToRedeem())
                return fail(QStringLiteral("points %1 over the limit").arg(st._pointsToRedeem()));
        }
        // Nothing of another customer: coupons, games, free products.
        const std::optional<std::int64_t> card = cardId();
        for (const Json &c : st._coupons)
            if (!card || jsonAt(c, "card_id") != Json(*card))
                return fail(QStringLiteral("coupon %1 of another customer shown").arg(jsonText(jsonAt(c, "code"))));
        for (const Json &line : st._cart()) {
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
        if (body["amount"] != Json(money::toText(st._saleTotal()).toStdString()))
            return fail(QStringLiteral("the request's amount %1, the till's %2")
                            .arg(QString::fromStdString(body["amount"].dump()))
                            .arg(st._saleTotal()));
        const double shown = st._payableAmount();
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
            // Pay books an amount still typed first: the request then has it among its lines.
            const double amount = QString::fromStdString(body["amount"].get<std::string>()).toDouble();
            if (!st._pendingLine() && !near(sum, amount))
                return fail(QStringLiteral("the request's lines come to %1, its amount is %2").arg(sum).arg(amount));
        }
        return paidSalesHold(false);
    }

    // Each sale went out once, and each accepted one on the card and for the amount shown when
    // Pay was pressed, announced on its own customer's channel (`all`: every announcement is in).
    bool paidSalesHold(bool all)
    {
        const auto sent = backend.requestsTo("POST", kCreate);
        // One still on its way may not have reached the backend yet.
        if (int(sent.size()) != sends && !(int(sent.size()) == sends - 1 && state->_salePayment() == PosScreenState::SalePayment::sending)) {
            failure = QStringLiteral("%1 sales sent for %2 payments").arg(sent.size()).arg(sends);
            return false;
        }
        QMap<QString, int> redeemable; // coupon id: how many sales sold it free and were recorded
        for (const PaidSale &sale : accepted) {
            const Json body = sent[std::size_t(sale.request)].json();
            const Json card = sale.card ? Json(std::to_string(*sale.card)) : Json();
            if (body["card_id"] != card || body["final_amount"] != Json(money::toText(money::round(sale.shown)).toStdString())
                || (sale.lines && jsonAt(body, "lines") != *sale.lines)) {
                failure = QStringLiteral("a paid sale went out as %1, Pay showed card %2, %3 and lines %4")
                              .arg(QString::fromStdString(body.dump()))
                              .arg(sale.card ? QString::number(*sale.card) : QStringLiteral("none"))
                              .arg(sale.shown)
                              .arg(sale.lines ? QString::fromStdString(sale.lines->dump()) : QString());
                return false;
            }
            for (const QString &c : couponsOf(body))
                ++redeemable[c];
        }
        // Found recorded, or sent again and settled (its record gone) without being cancelled.
        for (const QString &id : resent)
            if (!SalesInFlight::find(id) && !cancelled.contains(id) && !foundRecorded.contains(id))
                for (const QString &c : couponsOf(reviewed.value(id)))
                    ++redeemable[c];
        for (const QString &id : foundRecorded)
            for (const QString &c : couponsOf(reviewed.value(id)))
                ++redeemable[c];
        QMap<QString, int> redeemed;
        for (const RecordedRequest &r : backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/coupons/redeem")))
            ++redeemed[jsonText(jsonAt(r.json(), "coupon_id"))];
        for (auto it = redeemed.cbegin(); it != redeemed.cend(); ++it)
            if (it.value() > redeemable.value(it.key())) {
                failure = QStringLiteral("coupon %1 redeemed %2 times, sold with %3 recorded sales")
                              .arg(it.key())
                              .arg(it.value())
                              .arg(redeemable.value(it.key()));
                return false;
            }
        QList<std::int64_t> heard;
        for (const PaidSale &sale : accepted)
            if (sale.customer)
                heard << *sale.customer;
        const auto announced = published(QStringLiteral("transaction_completed"));
        if (int(announced.size()) > heard.size() || (all && int(announced.size()) != heard.size())) {
            failure = QStringLiteral("%1 sales announced for %2 paid (%3 accepted; sent %4 of %5; first on %6)")
                          .arg(announced.size())
                          .arg(heard.size())
                          .arg(accepted.size())
                          .arg(sent.size())
                          .arg(sends)
                          .arg(announced.empty() ? QString() : QString::fromStdString(announced[0].json.dump()));
            return false;
        }
        for (std::size_t i = 0; i < announced.size(); ++i) {
            const QString channel = jsonText(jsonAt(announced[i].json, "channel"));
            if (channel != QStringLiteral("private-user.%1").arg(heard[qsizetype(i)])) {
                failure = QStringLiteral("paid sale %1 announced on %2").arg(i + 1).arg(channel);
                return false;
            }
        }
        return true;
    }

    // The end of the walk: every held answer arrives, a paid sale ends, and its announcement is in.
    bool finish()
    {
        releaseAll();
        for (int i = 0; i < 3 && state->_saleEndStage != 0; ++i)
            state->_saleEndStep();
        std::size_t expected = 0;
        for (const PaidSale &sale : accepted)
            expected += sale.customer.has_value();
        for (int i = 0; i < 400 && published(QStringLiteral("transaction_completed")).size() < expected; ++i)
            QTest::qWait(5);
        return check() && paidSalesHold(true);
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
        for (int i = 0; i <= count; ++i) {
            if (i < count)
                w.step();
            if (!(i < count ? w.check() : w.finish())) {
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
