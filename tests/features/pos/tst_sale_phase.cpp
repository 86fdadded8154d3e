// A sale being paid is beyond reach. While create-transaction is out (its answer held at the
// fake backend) and after the backend accepted it until the reset, whatever a cashier, a
// scanner, a sheet or the shell brings is refused with a banner: the paid sale is sent once,
// on the card and amount its sheet showed, its coupon is redeemed and never released, and it
// is announced on its own customer's channel. After the reset the same event reaches the
// next sale as usual.
#include "test_registry.h"

#include "async_test.h"
#include "fake_realtime.h"
#include "gui_defaults.h"
#include "screenshot.h"
#include "till_fixture.h"

#include "core/services/before_leave_hook.h"
#include "core/services/preferences.h"
#include "core/utils/localization.h"
#include "core/services/mirevo_card_api.h"
#include "core/services/realtime_client.h"
#include "core/services/realtime_service.h"
#include "core/theme/colour_pairs.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/sales_in_flight_sheet.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedLayout>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const QString kCreate = QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction");
const QString kRedeem = QStringLiteral("/lt/partner-staff/coupons/redeem");
const QString kCancelPending = QStringLiteral("/lt/partner-staff/coupons/cancel-pending");
const QString kAiste = QStringLiteral("100200300"); // card 9004
const QString kAisteQr = QStringLiteral("0b7e6f7a-3c1d-4a8e-9f00-100200300000");
// What staff are told of a change refused in each phase of the payment.
const QString kSheetOpen = QStringLiteral("The payment sheet of this sale is open: close it first to change the sale");
const QString kBeingSent = QStringLiteral("This sale is being sent: it cannot be changed until its answer comes");
const QString kPaid = QStringLiteral("This sale is already paid: it can no longer be changed");
const QStringList kRefusals{kSheetOpen, kBeingSent, kPaid};

// Rūta's free coffee, reserved for the sale being paid.
Json freeCoffee()
{
    return Json{{"product_id", 101}, {"name", "Kava su pienu"}, {"price", 0.0}, {"regular_price", 3.2}, {"quantity", 1},
                {"is_coupon_product", true}, {"pending_coupon_redemption", true}, {"coupon_id", 3001}};
}

// Shows the window with `shown` as its page in front.
void showHost(OverlayHost &host, QWidget *pages, QWidget *shown)
{
    host.setPage(pages);
    host.setShownPage(shown);
    host.resize(1280, 800);
    host.show();
    (void)QTest::qWaitForWindowExposed(&host);
}

// Ends every sheet still open, so that none outlives the till it was opened for.
void finishSheets(OverlayHost &host)
{
    for (AdaptiveSheet *sheet : host.findChildren<AdaptiveSheet *>())
        sheet->finish(std::nullopt);
}

// A shown window whose till page the till opens its real sheets on, and a lock page.
struct TillWindow
{
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    QWidget *pages = new QWidget;
    QWidget *tillPage = new QWidget(pages);
    QWidget *lockPage = new QWidget(pages);
    std::unique_ptr<SheetPosDialogs> sheets = std::make_unique<SheetPosDialogs>(tillPage);

    TillWindow()
    {
        auto *stack = new QStackedLayout(pages);
        stack->addWidget(tillPage);
        stack->addWidget(lockPage);
        showHost(*host, pages, tillPage);
    }
};

// A signed-in till of shop 1 in that window, the realtime service on loopback, and Rūta (card
// 9001, customer 501) as the customer.
struct PhaseTill : TillWindow, TillFixture
{
    double shownPayable = 0;

    PhaseTill()
        : TillFixture(options(sheets.get()))
    {
        backend.state()["coupons"]["list"][0]["status"] = "pending"; // the free coffee is reserved
        backend.state()["coupons"]["list"].push_back(
            Json{{"id", 3100}, {"code", "KAISTE504"}, {"user_id", 504}, {"card_id", 9004}, {"status", "active"}});
        QTRY_VERIFY(!state->_couponsLoading && !state->_gamesLoading);
    }
    ~PhaseTill()
    {
        finishSheets(*host);
    }
    static TillOptions options(PosDialogs *view)
    {
        TillOptions o(Json::parse(R"({"card": {"id": 9001, "card_number": "MRV-100001", "user_id": 501, "points_balance": 240},
                                      "owner": {"id": 501, "name": "Rūta Petraitienė"}})"),
                      Json{{"discount_rules", Json::array({Json{{"id", 1}, {"name", "Staff"}, {"type", "percent"}, {"value", 10}}})},
                           {"quick_keys", Json::array({Json{{"label", "5"}, {"type", "amount"}, {"amount", 5}}})}});
        o.view = view;
        o.instantPauses = true;
        o.realtime = true;
        return o;
    }
    bool bannerShown(const QString &text) const
    {
        return std::any_of(banners.cbegin(), banners.cend(), [&](const auto &b) { return b.first == text; });
    }
    QString bannerList() const
    {
        QStringList all;
        for (const auto &b : banners)
            all << b.first;
        return all.join(u'|');
    }

    PaymentModal *sheet() const { return host->findChild<PaymentModal *>(); }

    // 12.50 typed and confirmed with the free coffee in the cart; Pay pressed on the sheet and
    // create-transaction on its way, its answer held.
    void payWithTheAnswerHeld()
    {
        for (const QChar c : QStringLiteral("1250"))
            s()._onNumberPressed(QString(c));
        awaitTask(s()._onEnterPressed());
        s()._seedSale({.cart = SaleSeed::withLine(s()._cart(), freeCoffee())});
        shownPayable = s()._payableAmount();
        backend.hold("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"));
        s()._showPaymentModal();
        QTRY_VERIFY(sheet());
        QTest::mouseClick(sheet()->payButton(), Qt::LeftButton);
        QTRY_COMPARE(backend.heldCount(), 1);
        QCOMPARE(s()._salePayment(), PosScreenState::SalePayment::sending);
    }
    // 12.50 typed and confirmed with the free coffee in the cart, the payment sheet open on it.
    void openTheSheet()
    {
        for (const QChar c : QStringLiteral("1250"))
            s()._onNumberPressed(QString(c));
        awaitTask(s()._onEnterPressed());
        s()._seedSale({.cart = SaleSeed::withLine(s()._cart(), freeCoffee())});
        shownPayable = s()._payableAmount();
        s()._showPaymentModal();
        QTRY_VERIFY(sheet());
        QCOMPARE(s()._salePhase(), SalePhase::paymentSheetOpen);
    }
    // The same sale paid, its answer lost: the sale may be recorded. The review that comes up
    // is put off; the backend answers as usual from then on.
    void payWithTheAnswerLost()
    {
        openTheSheet();
        backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"),
                   [](const RecordedRequest &) { return FakeReply::drop(); });
        QTest::mouseClick(sheet()->payButton(), Qt::LeftButton);
        QTRY_COMPARE(s()._salePhase(), SalePhase::unknown);
        QTRY_VERIFY(review());
        QTest::mouseClick(review()->button(SaleInFlightAction::later), Qt::LeftButton);
        QTRY_VERIFY(!review());
        backend.removeRoutes("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"));
        backend.installContractRoutes();
    }
    SalesInFlightSheet *review() const { return host->findChild<SalesInFlightSheet *>(); }
    // What of the sale an event could change: its card, figures, lines, cart (with the
    // reserved coffee) and points.
    QString saleNow() const
    {
        if (!state)
            return QStringLiteral("till closed");
        const PosScreenState &st = *state;
        return QStringLiteral("card %1, amount %2, lines %3, cart %4, points %5")
            .arg(cardIdOf(st._currentScanData()).value_or(0))
            .arg(money::twoDecimals(st._saleAmount()))
            .arg(st._lines().size())
            .arg(QString::fromStdString(st._cart().dump()))
            .arg(st._pointsToRedeem());
    }

    void releaseTheAnswer()
    {
        QVERIFY(backend.releaseHeld());
        QTRY_COMPARE(s()._salePayment(), PosScreenState::SalePayment::accepted);
        // The banner comes with the answer, not after the announcement or the sheet.
        QVERIFY(bannerShown(QStringLiteral("Payment recorded")));
        QCOMPARE(s()._saleEndStage, 1);
    }
    // The sale-end timer's steps, run now: the reset (after the announcement's short wait).
    void runTheReset()
    {
        for (int i = 0; i < 3 && s()._saleEndStage == 1; ++i)
            s()._saleEndStep();
        QCOMPARE(s()._salePayment(), PosScreenState::SalePayment::open);
        QTRY_VERIFY(!sheet());
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (state)
            QTRY_VERIFY(!state->_scanInProgress && !state->_couponsLoading && !state->_gamesLoading);
    }

    // The cashier, the scanner, a sheet or the shell.
    void event(const QString &name)
    {
        PosScreenState &st = s();
        if (name == u"card scan") {
            awaitTask(st._handleScannedInput(kAiste));
        } else if (name == u"QR") {
            awaitTask(st._handleCardScan(kAisteQr, QStringLiteral("scanner"))); // the QR sheet's result
        } else if (name == u"manual card") {
            st._cardController.text = kAiste;
            awaitTask(st._handleManualInput());
        } else if (name == u"coupon scan") {
            awaitTask(st._handleScannedInput(QStringLiteral("KAISTE504")));
        } else if (name == u"own coupon scan") {
            awaitTask(st._handleScannedInput(QStringLiteral("KUPON-BAND2"))); // Rūta's own bun
        } else if (name == u"product barcode") {
            // A catalogue till's scan of a product's barcode.
            st._posType = QStringLiteral("full");
            awaitTask(st._handleScannedInput(QStringLiteral("4770001000011")));
            st._posType = QStringLiteral("simple");
        } else if (name == u"customer refresh") {
            awaitTask(st._refreshPOSData());
        } else if (name == u"park") {
            (void)awaitTask(st._parkSale());
        } else if (name == u"phone or registration result") {
            // What the manual entry's phone look-up and the registration sheet hand back.
            const std::optional<Json> aiste = awaitTask(MirevoCardApi::scanCard(kAiste, 1));
            QVERIFY(aiste);
            awaitTask(st._applyScanResult(*aiste, 1, QStringLiteral("found")));
        } else if (name == u"digits") {
            st._onNumberPressed(QStringLiteral("7"));
        } else if (name == u"quick key") {
            awaitTask(st._quickKeyPressed(st._quickKeys[0]));
        } else if (name == u"discount pill") {
            awaitTask(st._toggleDiscount(st._discountRules.front()));
        } else if (name == u"points") {
            awaitTask(st._showPointsRedemptionDialog());
        } else if (name == u"clear") {
            st._onClearPressed();
            awaitTask(st._clearSelectedClient());
        } else if (name == u"swipe") {
            if (!st._cart().empty())
                st._cartRowSwiped(0, cartRowIdentity(st._cart()[0]));
        } else if (name == u"lock") {
            // As the session lock does: the hook, then the lock page over the till, and back.
            (void)awaitTask(runBeforeLeaveHook());
            host->setShownPage(lockPage);
            settle();
            host->setShownPage(tillPage);
        } else if (name == u"change shop or logout") {
            // Both leave the till only when the hook lets them; the till then goes.
            if (awaitTask(mayLeaveTill()))
                state.reset();
        }
        settle();
    }

    QString nextSale() const
    {
        if (!state)
            return QStringLiteral("till closed");
        const PosScreenState &st = *state;
        const std::optional<std::int64_t> card = cardIdOf(st._currentScanData());
        QString out = QStringLiteral("card %1, amount %2").arg(card ? QString::number(*card) : QStringLiteral("none"),
                                                               money::twoDecimals(st._saleAmount()));
        if (!st._lines().isEmpty() || !st._cart().empty() || st._pointsToRedeem() > 0)
            out += QStringLiteral(", more");
        if (st._saleDiscount())
            out += QStringLiteral(", discount ") + st._saleDiscount()->rule.name;
        return out;
    }
};

// A main screen whose tabs hold the till and another page, as the shell's: both lie on one
// page of the window, one shown at a time.
struct TabbedWindow
{
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    QWidget *pages = new QWidget;
    QWidget *main = new QWidget(pages);
    QWidget *tillTab = new QWidget(main);
    QWidget *otherTab = new QWidget(main);
    QStackedLayout *tabs = new QStackedLayout(main);
    std::unique_ptr<SheetPosDialogs> sheets = std::make_unique<SheetPosDialogs>(tillTab);

    TabbedWindow()
    {
        auto *stack = new QStackedLayout(pages);
        stack->addWidget(main);
        tabs->addWidget(tillTab);
        tabs->addWidget(otherTab);
        showHost(*host, pages, main);
    }
};

struct TabbedTill : TabbedWindow, TillFixture
{
    TabbedTill()
        : TillFixture(PhaseTill::options(sheets.get()))
    {
    }
    ~TabbedTill()
    {
        finishSheets(*host);
    }
};

} // namespace

class TestSalePhase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useLightThemeInEnglish(); }

    void nothingReachesASaleBeingPaid_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("banner"); // what the event was told; "" when nothing was refused
        QTest::addColumn<QString>("next");   // the next sale once the paid one has ended
        const QString empty = QStringLiteral("card none, amount 0.00");
        const QString aiste = QStringLiteral("card 9004, amount 0.00");
        struct Event
        {
            const char *name;
            QString afterReset;
        };
        const QList<Event> events{{"card scan", aiste},
                                  {"QR", aiste},
                                  {"manual card", aiste},
                                  {"coupon scan", aiste},
                                  {"phone or registration result", aiste},
                                  {"digits", QStringLiteral("card none, amount 0.07")},
                                  {"quick key", QStringLiteral("card none, amount 5.00")},
                                  {"discount pill", empty + QStringLiteral(", discount Staff")},
                                  {"points", empty},
                                  {"clear", empty},
                                  {"swipe", empty},
                                  {"lock", empty},
                                  {"change shop or logout", QStringLiteral("till closed")}};
        for (const Event &e : events) {
            const QString name = QString::fromLatin1(e.name);
            const bool leave = name == u"change shop or logout";
            // Leaving while the answer is awaited is refused with its own word; once paid,
            // leaving and locking are fine: the sale is recorded.
            const QString whileSending = leave || name == u"lock"
                                             ? QStringLiteral("A payment is being sent; wait for its answer")
                                             : kBeingSent;
            const QString whileAccepted = leave || name == u"lock" ? QString() : kPaid;
            QTest::addRow("%s while sending", e.name) << name << "sending" << whileSending << empty;
            QTest::addRow("%s once accepted", e.name) << name << "accepted" << whileAccepted << (leave ? e.afterReset : empty);
            QTest::addRow("%s after the reset", e.name) << name << "reset" << QString() << e.afterReset;
        }
    }
    void nothingReachesASaleBeingPaid()
    {
        QFETCH(QString, event);
        QFETCH(QString, phase);
        QFETCH(QString, banner);
        QFETCH(QString, next);
        PhaseTill till;
        QVERIFY(till.signedIn);
        till.payWithTheAnswerHeld();
        if (phase != u"sending")
            till.releaseTheAnswer();
        if (phase == u"reset")
            till.runTheReset();

        till.banners.clear();
        till.event(event);
        if (banner.isEmpty())
            for (const QString &refusal : kRefusals)
                QVERIFY2(!till.bannerShown(refusal), qPrintable(till.bannerList()));
        else
            QVERIFY2(till.bannerShown(banner), qPrintable(till.bannerList()));

        if (phase == u"sending") {
            // The sheet of the sale being sent is still there, still waiting for its answer.
            QVERIFY(till.sheet());
            QVERIFY(till.sheet()->isProcessing());
            QCOMPARE(till.s()._saleAmount(), 12.5);
            QCOMPARE(cardIdOf(till.s()._currentScanData()), std::optional<std::int64_t>(9001));
            till.releaseTheAnswer();
        }
        if (phase != u"reset" && till.state)
            till.runTheReset();
        till.settle();

        // The paid sale: sent once, on Rūta's card, for what its sheet showed.
        const auto sent = till.backend.requestsTo("POST", kCreate);
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(jd(jsonAt(sent[0].json(), "card_id")), jd(Json("9001")));
        QCOMPARE(jd(jsonAt(sent[0].json(), "final_amount")), jd(Json(money::toText(till.shownPayable).toStdString())));
        // Its coupon redeemed with it, never released.
        QTRY_COMPARE(till.backend.countOf("POST", kRedeem), 1);
        QCOMPARE(till.backend.countOf("POST", kCancelPending), 0);
        // Announced once, on Rūta's own channel; the customer's app never heard it was unpaid.
        QTRY_COMPARE(till.rt->countOf(QStringLiteral("client-transaction_completed")), 1);
        QCOMPARE(jsonText(till.rt->framesWithEvent(QStringLiteral("client-transaction_completed"))[0].json["channel"]),
                 QStringLiteral("private-user.501"));
        for (const auto &f : till.rt->framesWithEvent(QStringLiteral("client-session_update")))
            QVERIFY(jsonAt(jsonAt(f.json, "data"), "status") != Json("amount_entered"));

        QCOMPARE(till.nextSale(), next);
    }

    // Behind its open payment sheet, and once its outcome is unknown, nothing changes a sale:
    // every scan, key and answer is refused with the phase's own words, and the sale (its
    // customer, lines, cart with the reserved coffee, points) stays as it was. Parking and
    // locking close the open sheet first, as its close button does, and park the sale whole;
    // a sale that may be recorded is parked with its mark. Then Pay (after resuming a parked
    // sale) sends the sale as the sheet showed it, and redeems exactly its reserved coffee:
    // from the sheet, or, for the unknown sale, from the review's "not recorded, send it
    // again", which sends it once more as it was recorded.
    void nothingChangesASaleBehindItsSheetOrOfUnknownOutcome_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("banner"); // "" when nothing was refused
        const QString unknownText = QStringLiteral("This sale may already be recorded, so it cannot be changed. Settle it in "
                                                   "the review of unanswered sales (Pay opens it), or park it (F8) and serve the "
                                                   "next customer.");
        for (const char *event : {"card scan", "QR", "manual card", "coupon scan", "own coupon scan", "product barcode",
                                  "phone or registration result", "digits", "quick key", "discount pill", "points",
                                  "customer refresh", "clear", "swipe", "park", "lock"}) {
            const QString name = QString::fromLatin1(event);
            // The way out parks; a refresh of the customer asks the backend and keeps the answer
            // from the sale quietly (the refresh button is out of reach behind the sheet).
            const bool quiet = name == u"park" || name == u"lock" || name == u"customer refresh";
            QTest::addRow("%s, payment sheet open", event) << name << "sheet open" << (quiet ? QString() : kSheetOpen);
            QTest::addRow("%s, unknown outcome", event) << name << "unknown" << (quiet ? QString() : unknownText);
        }
    }
    void nothingChangesASaleBehindItsSheetOrOfUnknownOutcome()
    {
        QFETCH(QString, event);
        QFETCH(QString, phase);
        QFETCH(QString, banner);
        PhaseTill till;
        QVERIFY(till.signedIn);
        const bool sheetOpen = phase == u"sheet open";
        if (sheetOpen)
            till.openTheSheet();
        else
            till.payWithTheAnswerLost();
        const QString before = till.saleNow();
        const std::optional<QString> mark = till.s()._unknownSaleId();

        till.banners.clear();
        till.event(event);
        if (banner.isEmpty())
            for (const QString &refusal : kRefusals)
                QVERIFY2(!till.bannerShown(refusal), qPrintable(till.bannerList()));
        else
            QVERIFY2(till.bannerShown(banner), qPrintable(till.bannerList()));

        const bool parked = event == u"park" || event == u"lock";
        if (parked) {
            // Parked whole, the sheet closed as its close button does; resumed as it was.
            QTRY_VERIFY(!till.sheet());
            QCOMPARE(till.s()._saleAmount(), 0.0);
            const QList<ParkedSale> stored = ParkedSales(1).all();
            QCOMPARE(stored.size(), 1);
            awaitTask(till.s()._resumeSale(stored.front().id));
            till.settle();
            QCOMPARE(till.s()._salePhase(), sheetOpen ? SalePhase::editing : SalePhase::unknown);
            QCOMPARE(till.s()._unknownSaleId(), mark);
            if (sheetOpen) {
                // Resumed, the customer's record was loaded again (her tier came with it): the
                // new sheet shows what the sale comes to now, and Pay sends that.
                till.s()._showPaymentModal();
                QTRY_VERIFY(till.sheet());
                till.shownPayable = till.s()._payableAmount();
                QCOMPARE(till.sheet()->findChild<QLabel *>(QStringLiteral("paymentAmount"))->text(),
                         QStringLiteral("€") + money::twoDecimals(till.shownPayable));
            }
        } else {
            // Nothing moved: the sheet still shows the sale, or the sale still waits frozen.
            QCOMPARE(till.s()._salePhase(), sheetOpen ? SalePhase::paymentSheetOpen : SalePhase::unknown);
            QVERIFY(sheetOpen == (till.sheet() != nullptr));
        }
        QCOMPARE(till.saleNow(), before);
        QCOMPARE(till.backend.countOf("POST", kCancelPending), 0);

        // Pay: what goes out, and what is redeemed with it.
        if (sheetOpen) {
            QTest::mouseClick(till.sheet()->payButton(), Qt::LeftButton);
        } else {
            till.s()._showPaymentModal(); // opens the review, never the sheet
            QTRY_VERIFY(till.review());
            QVERIFY(!till.sheet());
            QTest::mouseClick(till.review()->button(SaleInFlightAction::sendAgain), Qt::LeftButton);
            // Sent twice, a recorded sale is booked twice: asked once more.
            QAbstractButton *sendIt = nullptr;
            QTRY_VERIFY((sendIt = till.host->findChild<QAbstractButton *>(QStringLiteral("messageDialogAction1"))) != nullptr);
            QTest::mouseClick(sendIt, Qt::LeftButton);
        }
        QTRY_COMPARE(till.s()._salePhase(), SalePhase::accepted);
        const auto sent = till.backend.requestsTo("POST", kCreate);
        QCOMPARE(sent.size(), std::size_t(sheetOpen ? 1 : 2));
        QCOMPARE(jd(jsonAt(sent.back().json(), "card_id")), jd(Json("9001")));
        QCOMPARE(jd(jsonAt(sent.back().json(), "final_amount")), jd(Json(money::toText(till.shownPayable).toStdString())));
        QCOMPARE(jd(jsonAt(sent.back().json(), "cart_items")), jd(jsonAt(sent.front().json(), "cart_items")));
        if (!sheetOpen)
            QCOMPARE(jd(sent[1].json()), jd(sent[0].json()));
        QTRY_COMPARE(till.backend.countOf("POST", kRedeem), 1);
        QCOMPARE(jd(jsonAt(till.backend.requestsTo("POST", kRedeem).front().json(), "coupon_id")), jd(Json(3001)));
        QCOMPARE(till.backend.countOf("POST", kCancelPending), 0);
    }

    // A card scanned while the sheet shows the sale is refused, and is no last scan: scanned
    // again as soon as the sheet has closed, it is taken.
    void aScanRefusedUnderTheSheetIsNoLastScan()
    {
        PhaseTill till;
        QVERIFY(till.signedIn);
        till.openTheSheet();
        till.banners.clear();
        awaitTask(till.s()._handleScannedInput(kAiste));
        QVERIFY(till.bannerShown(kSheetOpen));
        QCOMPARE(cardIdOf(till.s()._currentScanData()), std::optional<std::int64_t>(9001));

        QTest::mouseClick(till.sheet()->findChild<QAbstractButton *>(QStringLiteral("paymentClose")), Qt::LeftButton);
        QTRY_VERIFY(!till.sheet());
        QTRY_COMPARE(till.s()._salePhase(), SalePhase::editing);
        awaitTask(till.s()._handleScannedInput(kAiste)); // the same second on the clock
        QTRY_COMPARE(cardIdOf(till.s()._currentScanData()), std::optional<std::int64_t>(9004));
    }

    // A till ended while its payment sheet is open closes the sheet first, as every way out
    // does, and gives the sale's coupons back: the reserved coffee's release goes out.
    void endingTheTillWithItsSheetOpenReleasesTheCoupons()
    {
        PhaseTill till;
        QVERIFY(till.signedIn);
        till.openTheSheet();
        QPointer<PaymentModal> sheet(till.sheet());
        till.s().dispose();
        QTRY_COMPARE(till.backend.countOf("POST", kCancelPending), 1);
        QCOMPARE(jd(jsonAt(till.backend.requestsTo("POST", kCancelPending).front().json(), "coupon_id")), jd(Json(3001)));
        QTRY_VERIFY(!sheet);
        QCOMPARE(till.backend.countOf("POST", kCreate), 0);
    }

    // A method staff chose on the open sheet stands when the customer's app then chooses to
    // pay in the app: the sheet offers the customer's choice beside it, and Pay sends the sale
    // once, with the staff's method. One press on the offer takes the customer's choice.
    void staffsMethodStandsOverTheApp_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("takeTheOffer");
        QTest::newRow("cash") << "cash" << false;
        QTest::newRow("card") << "card" << false;
        QTest::newRow("card, then the customer's choice taken") << "card" << true;
    }
    void staffsMethodStandsOverTheApp()
    {
        QFETCH(QString, method);
        QFETCH(bool, takeTheOffer);
        PhaseTill till;
        QVERIFY(till.signedIn);
        Preferences::setBool(QStringLiteral("pos_ask_payment_method"), true);
        till.openTheSheet();
        PaymentModal *sheet = till.sheet();
        auto *offer = sheet->findChild<QWidget *>(QStringLiteral("paymentAppOffer"));
        auto *take = sheet->findChild<QAbstractButton *>(QStringLiteral("paymentMethod_app_payment"));
        QVERIFY(offer && take);
        QVERIFY(!offer->isVisible() && !take->isVisible());
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("paymentMethod_") + method), Qt::LeftButton);
        QCOMPARE(till.s()._paymentMethod(), std::optional<QString>(method));

        const Json update{{"lastUpdatedBy", "customer"}, {"paymentMethod", "app_payment"}};
        till.rt->broadcast(QStringLiteral("private-shopping-session.") + till.s()._sessionId,
                           QStringLiteral("client-session_update"), update);
        QTRY_VERIFY(till.bannerShown(t(QStringLiteral("pos.customer_offers_app"))));
        QCOMPARE(till.s()._paymentMethod(), std::optional<QString>(method));
        QCOMPARE(sheet->selectedMethod(), std::optional<QString>(method));
        QVERIFY(offer->isVisible() && take->isVisible());
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("paymentAppChoice"))->isVisible());
        test::saveShot(till.host.get(), QStringLiteral("payment_sheet_app_offered"));

        if (takeTheOffer) {
            QTest::mouseClick(take, Qt::LeftButton);
            QCOMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("app_payment")));
            QVERIFY(!offer->isVisible() && !take->isVisible());
            QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("paymentAppChoice"))->isVisible());
        }
        QTest::mouseClick(sheet->payButton(), Qt::LeftButton);
        QTRY_COMPARE(till.s()._salePhase(), SalePhase::accepted);
        if (takeTheOffer) {
            // Left to the customer's app, as when the app chose before staff did.
            QCOMPARE(till.backend.countOf("POST", kCreate), 0);
            return;
        }
        const auto sent = till.backend.requestsTo("POST", kCreate);
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(jsonText(jsonAt(sent[0].json(), "payment_method")), method);
        QTRY_COMPARE(till.backend.countOf("POST", kRedeem), 1);
    }

    // The customer chooses to pay in the app while the sheet shows the amount: nothing happens
    // until staff press Pay; the sheet and a banner say what the customer chose. Pay then
    // sends nothing, the sheet ends as paid (its coupon redeemed), and the sale ends as an
    // accepted one: beyond reach, then reset without releasing the coupon, leaving the next
    // sale no "app_payment". From sending on, the app's choice reaches nothing.
    void customerPaysInTheApp_data()
    {
        QTest::addColumn<bool>("sending");
        QTest::newRow("while the sheet is open") << false;
        QTest::newRow("while the sale is sent") << true;
    }
    void customerPaysInTheApp()
    {
        QFETCH(bool, sending);
        PhaseTill till;
        QVERIFY(till.signedIn);
        if (sending) {
            till.payWithTheAnswerHeld();
        } else {
            for (const QChar c : QStringLiteral("1250"))
                till.s()._onNumberPressed(QString(c));
            till.s()._seedSale({.cart = SaleSeed::withLine(till.s()._cart(), freeCoffee())});
            till.s()._showPaymentModal();
            QTRY_VERIFY(till.sheet());
        }
        const Json update{{"lastUpdatedBy", "customer"}, {"paymentMethod", "app_payment"}};
        till.rt->broadcast(QStringLiteral("private-shopping-session.") + till.s()._sessionId,
                          QStringLiteral("client-session_update"), update);
        if (sending) {
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            QVERIFY(till.sheet() && till.sheet()->isProcessing());
            QVERIFY(till.s()._paymentMethod() != std::optional<QString>(QStringLiteral("app_payment")));
            till.releaseTheAnswer();
            till.runTheReset();
            QCOMPARE(till.backend.countOf("POST", kCreate), 1);
            return;
        }
        QTRY_COMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("app_payment")));
        QVERIFY(till.bannerShown(QStringLiteral("The customer chose to pay in the app: press Pay to close the sale at the till")));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QVERIFY(till.sheet());
        auto *choice = till.sheet()->findChild<QLabel *>(QStringLiteral("paymentAppChoice"));
        QVERIFY(choice && choice->isVisible());
        // Its amber words read on the sheet (the plain amber measured 2.05:1 on white).
        const QColor ink = choice->palette().color(QPalette::WindowText);
        const QColor ground = till.sheet()->grab().toImage().pixelColor(choice->mapTo(till.sheet(), QPoint(1, 1)));
        QVERIFY2(contrastRatio(ink, ground) >= 4.5, qPrintable(ink.name() + QStringLiteral(" on ") + ground.name()));
        QCOMPARE(till.s()._salePhase(), SalePhase::paymentSheetOpen);
        QCOMPARE(till.backend.countOf("POST", kRedeem), 0);
        QVERIFY(till.sheet()->payButton()->isEnabled());
        QTest::mouseClick(till.sheet()->payButton(), Qt::LeftButton);
        QTRY_VERIFY(!till.sheet());
        QCOMPARE(till.s()._paymentMethod(), std::optional<QString>(QStringLiteral("app_payment")));
        QCOMPARE(till.backend.countOf("POST", kCreate), 0);
        QTRY_COMPARE(till.backend.countOf("POST", kRedeem), 1);
        QCOMPARE(till.backend.countOf("POST", kCancelPending), 0);
        QVERIFY(till.bannerShown(QStringLiteral("The customer pays in the app: the sale is closed at the till")));
        // Paid: the sale is beyond reach until its reset, as after the backend accepted it.
        QCOMPARE(till.s()._salePayment(), PosScreenState::SalePayment::accepted);
        QCOMPARE(till.s()._saleEndStage, 1);
        till.banners.clear();
        till.s()._onNumberPressed(QStringLiteral("7"));
        QVERIFY(till.bannerShown(kPaid));
        QCOMPARE(till.s()._saleAmount(), 12.5);
        till.runTheReset();
        till.settle();
        // The reset ended the sale and the customer's session; the redeemed coffee was not
        // released, nothing was sent and nothing announced a till transaction.
        QVERIFY(till.s()._cart().empty());
        QCOMPARE(till.s()._saleAmount(), 0.0);
        QVERIFY(till.s()._currentScanData().empty());
        QVERIFY(!till.s()._paymentMethod());
        QCOMPARE(till.backend.countOf("POST", kCancelPending), 0);
        QCOMPARE(till.backend.countOf("POST", kCreate), 0);
        QCOMPARE(till.backend.countOf("POST", kRedeem), 1);
        QTRY_COMPARE(till.rt->countOf(QStringLiteral("client-session_ended")), 1);
        QCOMPARE(till.rt->countOf(QStringLiteral("client-transaction_completed")), 0);
        for (const auto &f : till.rt->framesWithEvent(QStringLiteral("client-session_update")))
            QVERIFY(jsonAt(jsonAt(f.json, "data"), "status") != Json("amount_entered"));
    }

    // A card scanned while another tab is shown takes the customer over (the till works on
    // behind it) but closes no sheet of that tab: only the sheets over this till are its to
    // close. With the till shown, a sheet over it closes as the take-over asks.
    void aCardClosesOnlySheetsOverTheTill_data()
    {
        QTest::addColumn<bool>("otherTabShown");
        QTest::newRow("another tab shown: its sheet stays") << true;
        QTest::newRow("the till shown: the sheet over it closes") << false;
    }
    void aCardClosesOnlySheetsOverTheTill()
    {
        QFETCH(bool, otherTabShown);
        TabbedTill till;
        QVERIFY(till.signedIn);
        till.tabs->setCurrentWidget(otherTabShown ? till.otherTab : till.tillTab);
        std::function<QWidget *()> builder = [] {
            auto *content = new QWidget;
            content->setObjectName(QStringLiteral("openSheet"));
            return content;
        };
        auto showing = adaptive_sheet::showAdaptiveSheet(otherTabShown ? till.otherTab : till.tillTab, builder);
        QTRY_VERIFY(till.host->findChild<QWidget *>(QStringLiteral("openSheet")));
        awaitTask(till.s()._handleScannedInput(kAiste));
        QTRY_COMPARE(cardIdOf(till.s()._currentScanData()), std::optional<std::int64_t>(9004));
        QWidget *sheet = till.host->findChild<QWidget *>(QStringLiteral("openSheet"));
        QCOMPARE(sheet && !AdaptiveSheet::of(sheet)->isClosed(), otherTabShown);
        if (sheet && !AdaptiveSheet::of(sheet)->isClosed())
            AdaptiveSheet::close(sheet);
        awaitTask(std::move(showing));
    }

    // The till goes while create-transaction is out: the answer finds nothing to touch.
    void aTillGoneBeforeTheAnswer()
    {
        TillFixture till(TillOptions(Json::parse(R"({"card": {"id": 9001}, "owner": {"id": 501, "name": "Rūta"}})")));
        till.s()._seedSale({.saleAmount = 12.5, .amountConfirmed = true});
        till.backend.hold("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"));
        auto sending = till.s()._processTransaction();
        QTRY_COMPARE(till.backend.heldCount(), 1);
        till.state.reset();
        QVERIFY(till.backend.releaseHeld());
        QCOMPARE(int(awaitTask(std::move(sending))), int(TransactionOutcome::accepted));
    }
};

MIREVO_TEST(TestSalePhase)
#include "tst_sale_phase.moc"
