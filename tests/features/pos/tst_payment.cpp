/*
 * Tests the payment sheet both on its own and as opened by a signed-in till, each against a fake
 * backend whose request log and stored state are checked. SheetWorld shows a PaymentModal directly
 * from a PaymentRequest whose callbacks count cancels, successes and method changes. TillWorld
 * builds a TillFixture whose view is the real SheetPosDialogs, then drives the till state's sale
 * methods and inspects which backend paths were called and in what order. Closing a sheet reports
 * its cancel only after the closing frame, so tests call settle before checking callback counts.
 * Held and failing backend routes are used to check what happens while a sale is being sent and
 * after it is refused.
 */
#include "test_registry.h"
#include "screenshot.h"

#include "async_test.h"
#include "gui_defaults.h"
#include "sale_test_types.h"
#include "till_fixture.h"

#include "core/services/device_preferences.h"
#include "core/theme/app_colors.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace mirevo;
using namespace mirevo::test;

// Registers std::optional<QString> so it can be used as a QTest data column in methodChoice.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// These are the request paths whose counts and order in the fake backend's log are checked below.
const char *kCreate = "/lt/partner-staff/mirevo-cards/create-transaction";
const char *kRedeem = "/lt/partner-staff/coupons/redeem";
const char *kCancelPending = "/lt/partner-staff/coupons/cancel-pending";
const char *kSettingsPath = "/lt/partner-staff/shops/1/pos-settings";

// Finds every TopBanner child of the host, so the count includes each banner shown over the
// window.
QList<TopBanner *> banners(QWidget *host) { return host->findChildren<TopBanner *>(); }

// Builds a coupon line priced 0.0 that is marked as pending redemption. selected_product_id is set
// only when given, and outcomes checks that the redemption sends it.
Json couponLine(int couponId, std::optional<int> productId = std::nullopt)
{
    Json line{{"product_id", 101}, {"name", "Kava su pienu"}, {"price", 0.0}, {"regular_price", 3.2}, {"quantity", 1},
              {"is_coupon_product", true}, {"pending_coupon_redemption", true}, {"coupon_id", couponId}};
    if (productId)
        line["selected_product_id"] = *productId;
    return line;
}

// A shown window with the fake backend behind it; the sheet's callbacks are counted.
struct SheetWorld
{
    // Members are destroyed in reverse order, so the host and its sheets go before the backend and
    // the temporary environment.
    TempEnv env;
    FakeBackend backend;
    OverlayHost host;
    QWidget *page = new QWidget;
    int cancels = 0, successes = 0;
    QStringList methods;
    // By default the transaction is accepted at once. Tests replace this to throw or to return
    // other outcomes.
    std::function<QCoro::Task<TransactionOutcome>()> process = []() -> QCoro::Task<TransactionOutcome> {
        co_return TransactionOutcome::accepted;
    };

    // The backend is started and the till aimed at it before the window is shown and exposed.
    explicit SheetWorld(QSize size = QSize(1280, 800))
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        host.setPage(page);
        host.resize(size);
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
    }
    ~SheetWorld()
    {
        // Sheets still open report their cancel while this world still counts them.
        for (AdaptiveSheet *sheet : host.findChildren<AdaptiveSheet *>())
            sheet->finish(std::nullopt);
        // Flushes the cancels that the finished sheets defer, while the counters still exist.
        settle();
    }
    PaymentRequest request(bool ask, std::optional<QString> method = std::nullopt)
    {
        // Each request is for 12.5 in shop 1. The lambdas capture this, so the world must outlive
        // any open sheet, which the destructor ensures by finishing them.
        PaymentRequest r;
        r.amount = 12.5;
        r.askPaymentMethod = ask;
        r.paymentMethod = method;
        r.shopId = 1;
        r.onPaymentMethodChanged = [this](const QString &m) { methods << m; };
        r.onProcessTransaction = [this] { return process(); };
        r.onCancel = [this] { ++cancels; };
        r.onSuccess = [this] { ++successes; };
        return r;
    }
    void open(PaymentRequest r) { PaymentModal::show(page, std::move(r)); }
    PaymentModal *sheet() const { return host.findChild<PaymentModal *>(); }
    template <typename T = QAbstractButton>
    T *button(const char *name) const { return sheet()->findChild<T *>(QString::fromLatin1(name)); }
    void pay() { QTest::mouseClick(button("paymentPay"), Qt::LeftButton); }
    // Lets the frame that closed a sheet end, so a deferred cancel has run.
    static void settle()
    {
        // Runs exactly three passes of the event loop instead of waiting on a condition, so only
        // work queued within those passes is flushed.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// A shown window over which the till opens its real sheets.
struct SheetWindow
{
    // The host is held in a unique_ptr so TillWorld can destroy it explicitly, before the base
    // that holds the shop.
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    QWidget *page = new QWidget;
    // The sheets are built on the page here. Because SheetWindow is the first base, they exist
    // before TillFixture receives sheets.get() in its options.
    std::unique_ptr<SheetPosDialogs> sheets = std::make_unique<SheetPosDialogs>(page);

    explicit SheetWindow(int width)
    {
        host->setPage(page);
        host->resize(width, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
};

// A signed-in till of shop 1 in a window, with the real sheets and a customer.
struct TillWorld : SheetWindow, TillFixture
{
    int routeCloses = 0;

    explicit TillWorld(int width = 1280)
        : SheetWindow(width)
        , TillFixture(options(sheets.get()))
    {
        state->setWindowWidth(width);
        // The first two calls report a route closed and later calls do not, which the
        // narrow-window row of paidSaleEndsAfterTheSheet counts.
        state->_closeRoute = [this] { return ++routeCloses <= 2; };
    }
    ~TillWorld()
    {
        // The till and its window go before the shop they were signed in to.
        state.reset();
        host.reset();
    }
    static TillOptions options(PosDialogs *view)
    {
        TillOptions o(customer());
        o.view = view;
        return o;
    }
    static Json customer()
    {
        // The points rules give 10 points per 1.00 redeemed, capped at half the sale. For example,
        // 60 points is 6.00, within the 6.25 that half of 12.5 allows.
        return Json{{"owner", {{"id", 501}, {"name", "Rūta Petraitienė"}}},
                    {"card", {{"id", 9001}, {"card_number", "MRV-100001"}, {"points_balance", 240}}},
                    {"points_rules", {{"points_enabled", true}, {"points_per_currency", 1}, {"currency_amount", 1.0},
                                      {"points_redemption_enabled", true}, {"points_per_currency_redemption", 10},
                                      {"currency_amount_redemption", 1.0}, {"min_points_for_redemption", 0},
                                      {"max_redemption_percent", 50}}}};
    }
    void typeSale(double amount)
    {
        // Seeds the amount as already confirmed, so the sale can proceed without the amount step.
        s()._seedSale({.saleAmount = amount, .amountConfirmed = true});
    }
    PaymentModal *sheet() const { return host->findChild<PaymentModal *>(); }
    // Returns the index of the first logged request to the path, or -1 if there is none, so tests
    // can compare the order of calls.
    int indexOf(const char *path) const
    {
        const auto &all = backend.requests();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].path == QLatin1String(path))
                return int(i);
        return -1;
    }
};

} // namespace

class TestPayment : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useLightThemeInEnglish();
    }

    void methodChoice_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<std::optional<QString>>("method");
        QTest::addColumn<bool>("payEnabled");
        QTest::newRow("not asked: no choice, pay at once") << false << std::optional<QString>() << true;
        QTest::newRow("asked, nothing chosen yet") << true << std::optional<QString>() << false;
        QTest::newRow("asked, cash chosen before") << true << std::optional<QString>(QStringLiteral("cash")) << true;
        // A sheet closed unpaid leaves "": that chooses nothing.
        QTest::newRow("asked, empty after a closed sheet") << true << std::optional<QString>(QString()) << false;
    }
    // Method buttons exist only when the request asks for a method. Pay is enabled when no method
    // is asked for or a non-empty one was passed in.
    void methodChoice()
    {
        QFETCH(bool, ask);
        QFETCH(std::optional<QString>, method);
        QFETCH(bool, payEnabled);
        SheetWorld w;
        w.open(w.request(ask, method));
        QVERIFY(w.sheet());
        auto *cash = w.button<PaymentMethodButton>("paymentMethod_cash");
        auto *card = w.button<PaymentMethodButton>("paymentMethod_card");
        QCOMPARE(cash != nullptr, ask);
        QCOMPARE(card != nullptr, ask);
        QCOMPARE(w.button("paymentPay")->isEnabled(), payEnabled);
        if (!ask)
            return;
        // Cash starts selected only when it was passed in. Clicking card moves the selection,
        // enables Pay and reports "card" exactly once.
        QCOMPARE(cash->isSelected(), method == QStringLiteral("cash"));
        QVERIFY(!card->isSelected());
        QTest::mouseClick(card, Qt::LeftButton);
        QVERIFY(card->isSelected());
        QVERIFY(!cash->isSelected());
        QVERIFY(w.button("paymentPay")->isEnabled());
        QCOMPARE(w.methods, QStringList{QStringLiteral("card")});
        // The screenshot is taken only for the row where nothing was chosen before.
        if (!method)
            saveShot(&w.host, QStringLiteral("payment_sheet_desk"));
    }

    void cancelOnceAndNeverAfterPayment()
    {
        SheetWorld w;
        w.open(w.request(false));
        QTest::mouseClick(w.button("paymentClose"), Qt::LeftButton);
        QTRY_VERIFY(!w.sheet());
        // The cancel is told once the frame that closed the sheet is finished.
        QTRY_COMPARE(w.cancels, 1);
        SheetWorld::settle();
        // After a further settle the count is unchanged, so the cancel is not reported a second
        // time.
        QCOMPARE(w.cancels, 1);

        // A paid sheet in the same world reports one success and adds no cancel.
        w.open(w.request(false));
        w.pay();
        QTRY_VERIFY(!w.sheet());
        QTRY_COMPARE(w.successes, 1);
        SheetWorld::settle();
        QCOMPARE(w.successes, 1);
        QCOMPARE(w.cancels, 1);
    }

    // A sale the backend refused gives every reservation back (their lines are then taken
    // out by the till); a payment refused before anything left the till keeps them all, for
    // the next try. Either way the sheet says why and stays open.
    void failureReleasesOnlyWhatWasSent_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("banner");
        QTest::newRow("the backend refused the sale") << true << "Payment failed: Transaction failed";
        QTest::newRow("nothing left the till") << false << "Payment failed: Amount changed";
    }
    void failureReleasesOnlyWhatWasSent()
    {
        QFETCH(bool, sent);
        QFETCH(QString, banner);
        SheetWorld w;
        // A backend refusal after sending is modelled by std::runtime_error, and a refusal before
        // anything was sent by PaymentNotSent. The unreachable co_return is what makes this lambda
        // a coroutine at all.
        w.process = [sent]() -> QCoro::Task<TransactionOutcome> {
            if (sent)
                throw std::runtime_error("Transaction failed");
            throw PaymentNotSent("Amount changed");
            co_return TransactionOutcome::accepted;
        };
        QList<Json> released;
        PaymentRequest r = w.request(false);
        // With two pending coupons, a sent-and-refused payment posts one cancel-pending for each,
        // in cart order.
        r.pendingCouponLines = QList<Json>{couponLine(3001), couponLine(3002)};
        r.onReservationsReleased = [&released](QList<Json> lines) { released = lines; };
        w.open(std::move(r));
        w.pay();
        // Waits for processing to end, not for the sheet to close, because a failure keeps the
        // sheet open.
        QTRY_VERIFY(!w.sheet()->isProcessing());
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kCancelPending)), sent ? 2 : 0);
        if (sent) {
            const auto cancels = w.backend.requestsTo("POST", QString::fromLatin1(kCancelPending));
            QCOMPARE(jd(jsonAt(cancels[0].json(), "coupon_id")), jd(Json(3001)));
            QCOMPARE(jd(jsonAt(cancels[1].json(), "coupon_id")), jd(Json(3002)));
        }
        QCOMPARE(released.size(), sent ? 2 : 0);
        // After either failure Pay is enabled again for a retry and nothing is redeemed. One error
        // banner shows "Payment failed: " followed by the exception's text.
        QVERIFY(w.button("paymentPay")->isEnabled());
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kRedeem)), 0);
        QCOMPARE(banners(&w.host).size(), 1);
        QCOMPARE(banners(&w.host).first()->message(), banner);
        QCOMPARE(banners(&w.host).first()->color(), AppColors::bannerError());
        SheetWorld::settle();
        // Neither callback fires, so the till sees neither a paid nor a cancelled sheet.
        QCOMPARE(w.successes + w.cancels, 0);
    }

    // The coupons a payment redeems are the sale's reserved lines when Pay is pressed, not
    // the ones the sheet opened with.
    void redeemsTheLinesReservedAtPay()
    {
        SheetWorld w;
        // Marks the fake backend's first coupon as pending, the reserved state a redemption needs.
        // Without it the redemption is refused, as in failedRedemptionAfterSaleIsShown.
        w.backend.state()["coupons"]["list"][0]["status"] = "pending";
        PaymentRequest r = w.request(false);
        r.pendingCouponLines = QList<Json>{couponLine(3002)};
        // Pay asks this callback for the lines. It returns coupon 3001 while the sheet opened with
        // 3002, and only 3001 is redeemed.
        r.reservedCouponLines = [] { return QList<Json>{couponLine(3001, 55)}; };
        w.open(std::move(r));
        w.pay();
        QTRY_VERIFY(!w.sheet());
        const auto redeemed = w.backend.requestsTo("POST", QString::fromLatin1(kRedeem));
        QCOMPARE(redeemed.size(), std::size_t(1));
        QCOMPARE(jd(jsonAt(redeemed[0].json(), "coupon_id")), jd(Json(3001)));
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("closes");
        QTest::newRow("accepted: redeemed, closed as paid") << int(TransactionOutcome::accepted) << true;
        QTest::newRow("left to the customer's app: redeemed, closed as paid") << int(TransactionOutcome::leftToCustomerApp) << true;
        QTest::newRow("nothing to send") << int(TransactionOutcome::nothingToSend) << false;
    }
    void outcomes()
    {
        QFETCH(int, outcome);
        QFETCH(bool, closes);
        SheetWorld w;
        w.backend.state()["coupons"]["list"][0]["status"] = "pending";
        // The row's int is cast back to the enum the sheet's process step returns.
        w.process = [outcome]() -> QCoro::Task<TransactionOutcome> { co_return TransactionOutcome(outcome); };
        // The app's own method is passed in already chosen, so no method change should be
        // reported.
        PaymentRequest r = w.request(true, QStringLiteral("app_payment"));
        r.pendingCouponLines = QList<Json>{couponLine(3001, 55)};
        w.open(std::move(r));
        w.pay();
        if (closes) {
            QTRY_VERIFY(!w.sheet());
            const auto redeemed = w.backend.requestsTo("POST", QString::fromLatin1(kRedeem));
            QCOMPARE(redeemed.size(), std::size_t(1));
            QCOMPARE(jd(jsonAt(redeemed[0].json(), "coupon_id")), jd(Json(3001)));
            QCOMPARE(jd(jsonAt(redeemed[0].json(), "selected_product_id")), jd(Json(55)));
        } else {
            // With nothingToSend the sheet stays open with its method still selected, and no
            // redemption is sent.
            QTRY_VERIFY(!w.sheet()->isProcessing());
            QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kRedeem)), 0);
            QCOMPARE(w.sheet()->selectedMethod(), std::optional<QString>(QStringLiteral("app_payment")));
        }
        SheetWorld::settle();
        QCOMPARE(w.successes, closes ? 1 : 0);
        QCOMPARE(w.cancels, 0);
        // No outcome releases a reservation, so no cancel-pending is posted.
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kCancelPending)), 0);
        QVERIFY(w.methods.isEmpty());
    }

    void failedRedemptionAfterSaleIsShown()
    {
        // The redemption fails after the sale was accepted, yet the sheet still closes as paid.
        SheetWorld w; // the coupon is not reserved on the backend: its redemption is refused
        PaymentRequest r = w.request(false);
        r.pendingCouponLines = QList<Json>{couponLine(99)};
        w.open(std::move(r));
        w.pay();
        QTRY_VERIFY(!w.sheet());
        QCOMPARE(w.successes, 1);
        QCOMPARE(banners(&w.host).size(), 1);
        QVERIFY(banners(&w.host).first()->message().contains(QStringLiteral("Kava su pienu")));
        // The failed redemption is shown as one banner naming the product, in a colour set apart
        // from the error colour used for refused payments.
        QCOMPARE(banners(&w.host).first()->color(), QColor(0xF59E0B));
    }

    void paidSaleEndsAfterTheSheet_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("closes");
        QTest::newRow("narrow window closes two routes") << 800 << 2;
        QTest::newRow("wide window closes none") << 1280 << 0;
    }
    void paidSaleEndsAfterTheSheet()
    {
        QFETCH(int, width);
        QFETCH(int, closes);
        TillWorld w(width);
        w.backend.state()["coupons"]["list"][0]["status"] = "pending";
        w.typeSale(12.5);
        // Adds a coupon line for product 101 to the typed sale, reserving the pending coupon.
        w.s()._seedSale({.cart = SaleSeed::withLine(w.s()._cart(), couponLine(3001, 101))});
        w.s()._seedSale({.pointsToRedeem = 60}); // 6.00 of the 6.25 that half the sale allows
        // Going through the till opens the sheet with the till's own callbacks instead of a
        // hand-built request.
        w.s()._showPaymentModal();
        QTRY_VERIFY(w.sheet());
        QTest::mouseClick(w.sheet()->findChild<QAbstractButton *>(QStringLiteral("paymentPay")), Qt::LeftButton);
        // Stage 1 is reached once the paid sheet has reported back to the till.
        QTRY_COMPARE(w.s()._saleEndStage, 1);

        // The sheet redeemed and closed as paid before anything of the reset ran.
        QTRY_VERIFY(!w.sheet());
        // The redemption follows create-transaction, and no reservation is released for a paid
        // sale.
        QVERIFY(w.indexOf(kRedeem) > w.indexOf(kCreate));
        QCOMPARE(w.indexOf(kCancelPending), -1);
        // The reset is scheduled 1500 ms later instead of running at once.
        QVERIFY(w.s()._saleEndTimer.isActive());
        QCOMPARE(w.s()._saleEndTimer.interval(), 1500);
        QCOMPARE(w.banners.last(), (std::pair{QStringLiteral("Payment recorded"), AppColors::bannerSuccess()}));
        // The sent final amount is 12.5 minus the 6.00 of 60 points, which is 6.5, written as
        // text.
        QCOMPARE(jd(w.backend.state()["customers"]["list"][0]["transactions"][0]["request"]["final_amount"]), jd(Json("6.5")));

        const int settingsBefore = w.backend.countOf("GET", QString::fromLatin1(kSettingsPath));
        // Runs the scheduled reset step by hand instead of waiting for the timer.
        w.s()._saleEndStep();
        QVERIFY(w.s()._currentScanData().empty());
        QCOMPARE(w.s()._saleAmount(), 0.0);
        // The reset's own requests went out; the coupon it redeemed was not released again.
        QTRY_VERIFY(w.backend.countOf("GET", QString::fromLatin1(kSettingsPath)) > settingsBefore);
        SheetWorld::settle();
        QCOMPARE(w.indexOf(kCancelPending), -1);
        QCOMPARE(w.s()._salePayment(), PosScreenState::SalePayment::open);
        // After one step a narrow window has closed one route and the timer is rescheduled at 100
        // ms, and a second step closes the other. A wide window closes none.
        QCOMPARE(w.routeCloses, closes ? 1 : 0);
        if (closes) {
            QCOMPARE(w.s()._saleEndTimer.interval(), 100);
            w.s()._saleEndStep();
        }
        QCOMPARE(w.routeCloses, closes);
        SheetWorld::settle();
        QVERIFY(!w.s()._paymentMethod()); // never wiped by a cancel after the paid sale
    }

    void refusedSale_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("settingsReloads");
        QTest::newRow("422 shows the backend's word and reloads the rules") << 422 << "Nuolaidos taisyklė nebegalioja" << 1;
        QTest::newRow("500 shows the till's own text") << 500 << "The transaction could not be recorded. Try again." << 0;
    }
    void refusedSale()
    {
        QFETCH(int, status);
        QFETCH(QString, banner);
        QFETCH(int, settingsReloads);
        TillWorld w;
        // Answers every create-transaction with the row's status and a fixed message body.
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"), status,
                         Json{{"message", "Nuolaidos taisyklė nebegalioja"}});
        w.typeSale(20);
        const int settingsBefore = w.backend.countOf("GET", QString::fromLatin1(kSettingsPath));
        // _processTransaction fails with the same error for both statuses. Only the banner and the
        // settings reload differ: 422 shows the backend's message and reloads once, while 500
        // shows the till's own text and reloads nothing.
        QCOMPARE(errorOf(w.s()._processTransaction()), QStringLiteral("Transaction failed"));
        QCOMPARE(w.banners.last(), (std::pair{banner, AppColors::bannerError()}));
        QTRY_COMPARE(w.backend.countOf("GET", QString::fromLatin1(kSettingsPath)) - settingsBefore, settingsReloads);
        // A refused sale keeps its amount and is not moved to the end stage.
        QCOMPARE(w.s()._saleAmount(), 20.0); // the sale stays for another try
        QCOMPARE(w.s()._saleEndStage, 0);
    }

    void nothingSent_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("banner");
        QTest::newRow("customer pays in the app") << 9.0 << "app_payment" << int(TransactionOutcome::leftToCustomerApp)
                                                  << "The customer pays in the app: the sale is closed at the till";
        QTest::newRow("no amount, no cart") << 0.0 << "cash" << int(TransactionOutcome::nothingToSend) << "Enter an amount first";
    }
    void nothingSent()
    {
        QFETCH(double, amount);
        QFETCH(QString, method);
        QFETCH(int, outcome);
        QFETCH(QString, banner);
        TillWorld w;
        w.typeSale(amount);
        w.s()._seedSale({.paymentMethod = method});
        // Both outcomes return without posting a transaction, and each shows its own banner.
        QCOMPARE(int(mirevo::test::awaitTask(w.s()._processTransaction())), outcome);
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kCreate)), 0);
        QCOMPARE(w.banners.last().first, banner);
    }

    void paymentNeedsACustomer()
    {
        TillWorld w;
        // An empty customer object stops the sheet from opening, even with an amount typed.
        w.s()._seedSale({.customer = Json::object()});
        w.typeSale(5);
        mirevo::test::awaitTask(w.s()._showPaymentModal());
        QVERIFY(!w.sheet());
    }

    void payableAmountAndCanProceed()
    {
        TillWorld w; // tier-less customer, 10 points per 1.00
        // With 20.9 points seeded, a 12.5 sale becomes payable as 10.5, and a 1.00 sale becomes
        // payable as 0.0.
        w.s()._seedSale({.pointsToRedeem = 20.9});
        w.typeSale(12.5);
        QCOMPARE(w.s()._payableAmount(), 10.5);
        w.typeSale(1.0);
        QCOMPARE(w.s()._payableAmount(), 0.0);
        w.typeSale(0);
        w.s()._seedSale({.amountConfirmed = false});
        QVERIFY(!w.s()._canProceed());
        // A coupon line alone lets the sale proceed even with no confirmed amount.
        w.s()._seedSale({.cart = SaleSeed::withLine(w.s()._cart(), couponLine(3001))}); // a free product alone is still a sale
        QVERIFY(w.s()._canProceed());
        // Once a method must be asked, no method blocks, an empty method still blocks, and "card"
        // lets the sale proceed.
        w.s()._askPaymentMethod = true;
        QVERIFY(!w.s()._canProceed());
        w.s()._handlePaymentMethodChanged(QString());
        QVERIFY(!w.s()._canProceed()); // "" is what a closed sheet leaves: no method
        w.s()._handlePaymentMethodChanged(QStringLiteral("card"));
        QVERIFY(w.s()._canProceed());
    }

    // While create-transaction runs the sheet stays whatever staff press, a second payment
    // of the sale is refused, and the late answer still ends this sale, once.
    void sheetStaysWhileTheSaleIsSent_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("close button") << "close";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("press outside") << "outside";
    }
    void sheetStaysWhileTheSaleIsSent()
    {
        QFETCH(QString, way);
        TillWorld w;
        // Holds the create-transaction request unanswered until releaseHeld, so the sheet can be
        // tested while the sale is sending.
        w.backend.hold("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"));
        const std::size_t recordedBefore = w.backend.state()["customers"]["list"][0]["transactions"].size();
        w.typeSale(12.5);
        w.s()._showPaymentModal();
        QTRY_VERIFY(w.sheet());
        QTest::mouseClick(w.sheet()->payButton(), Qt::LeftButton);
        // One held request shows that Pay sent the sale, and the payment state is now sending.
        QTRY_COMPARE(w.backend.heldCount(), 1);
        QCOMPARE(w.s()._salePayment(), PosScreenState::SalePayment::sending);

        AdaptiveSheet *sheet = AdaptiveSheet::of(w.sheet());
        QVERIFY(sheet);
        // Tries each way of dismissing the sheet: its close button, Escape, and a press near the
        // sheet's top-left corner.
        if (way == u"close")
            QTest::mouseClick(w.sheet()->findChild<QAbstractButton *>(QStringLiteral("paymentClose")), Qt::LeftButton);
        else if (way == u"esc")
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(3, 3));
        SheetWorld::settle();
        QVERIFY(w.sheet());
        QVERIFY(w.sheet()->isProcessing());
        // Staff are told what they wait for and what follows when no answer comes.
        QVERIFY(w.sheet()->processingNote()->isVisible());
        QCOMPARE(w.sheet()->processingNote()->text(),
                 QStringLiteral("Waiting for the backend to confirm the payment. If no answer comes within 30 s, the sale is "
                                "marked as possibly recorded, for you to check and settle."));
        saveShot(w.host.get(), QStringLiteral("payment_sheet_sending"));

        // Pay again by key or button: nothing more opens, nothing more is sent.
        QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
        w.s()._handleShortcut(&f12);
        w.s()._payShortcut();
        w.s()._showPaymentModal();
        QTest::mouseClick(w.sheet()->payButton(), Qt::LeftButton);
        SheetWorld::settle();
        QCOMPARE(w.host->findChildren<PaymentModal *>().size(), 1);

        // Releasing the answer ends the sale once. The stage reaches 1, the sheet closes, one
        // create request was sent and exactly one transaction was recorded.
        QVERIFY(w.backend.releaseHeld());
        QTRY_COMPARE(w.s()._saleEndStage, 1);
        QTRY_VERIFY(!w.sheet());
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kCreate)), 1);
        QCOMPARE(w.backend.state()["customers"]["list"][0]["transactions"].size(), recordedBefore + 1);
        QCOMPARE(w.s()._salePayment(), PosScreenState::SalePayment::accepted);

        // Accepted, not yet reset: F12, Ctrl+Enter and the pay call do nothing.
        QKeyEvent again(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
        w.s()._handleShortcut(&again);
        QKeyEvent ctrlEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        w.s()._handleShortcut(&ctrlEnter);
        // In the accepted state even a direct request to open the sheet does nothing.
        w.s()._showPaymentModal();
        SheetWorld::settle();
        QVERIFY(!w.sheet());
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kCreate)), 1);
        QCOMPARE(w.s()._saleAmount(), 12.5); // still shown until the reset
        // Nor can it be parked, to be resumed and paid again.
        mirevo::test::awaitTask(w.s()._parkSale());
        // The parked count stays 0, so the paid sale was not parked.
        QCOMPARE(w.s()._parkedCount, 0);

        // The reset step returns the payment state to open, ready for the next sale.
        w.s()._saleEndStep();
        QCOMPARE(w.s()._salePayment(), PosScreenState::SalePayment::open);
    }

    // A failed payment released the coupon's reservation: its product leaves the sale, and
    // the retry neither sells it nor redeems the coupon. A line the coupon priced takes its
    // price with it: the open sheet shows the amount the sale comes to now, and its Pay pays
    // that (on a catalogue till the cart was the whole amount).
    void failedPaymentTakesOutTheReleasedCouponLine_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::addColumn<double>("price");   // the coupon line's price
        QTest::addColumn<QString>("before"); // the sheet's amount before the refusal
        QTest::addColumn<QString>("after");  // ... and after it; what the retry sends as "final_amount"
        QTest::newRow("a free product") << "simple" << 0.0 << "€12.50" << "€12.50";
        QTest::newRow("a priced coupon line") << "simple" << 2.25 << "€14.75" << "€12.50";
        QTest::newRow("a priced coupon line on a catalogue till") << "full" << 2.25 << "€14.75" << "€12.50";
    }
    void failedPaymentTakesOutTheReleasedCouponLine()
    {
        QFETCH(QString, posType);
        QFETCH(double, price);
        QFETCH(QString, before);
        QFETCH(QString, after);
        TillWorld w;
        // The till type is set directly. "full" stands for a catalogue till whose cart makes up
        // the whole amount.
        w.s()._posType = posType;
        w.backend.state()["coupons"]["list"][0]["status"] = "pending";
        const QString exact = QString::fromLatin1(kCreate);
        // Every create-transaction fails with 500 until the route is removed.
        w.backend.onJson("POST", exact, 500, Json{{"message", "Serverio klaida"}});
        Json line = couponLine(3001, 101);
        line["price"] = price;
        // On a catalogue till the cart is an ordinary 12.5 line plus the coupon line. On a simple
        // till 12.5 is typed and the coupon line added. With a price of 2.25 the sheet first shows
        // 12.5 + 2.25 = 14.75.
        if (posType == u"full") {
            const Json ordinary{{"product_id", 102}, {"name", "Žalioji arbata"}, {"price", 12.5}, {"regular_price", 12.5}, {"quantity", 1}};
            w.s()._seedSale({.cart = Json::array({ordinary, line})});
        } else {
            w.typeSale(12.5);
            w.s()._seedSale({.cart = SaleSeed::withLine(w.s()._cart(), line)});
        }
        w.s()._showPaymentModal();
        QTRY_VERIFY(w.sheet());
        const auto shown = [&w] { return w.sheet()->findChild<QLabel *>(QStringLiteral("paymentAmount"))->text(); };
        QCOMPARE(shown(), before);
        QTest::mouseClick(w.sheet()->payButton(), Qt::LeftButton);
        // The failed payment posts one cancel-pending, and the till then takes every reserved
        // coupon line out of the cart.
        QTRY_COMPARE(w.backend.countOf("POST", QString::fromLatin1(kCancelPending)), 1);
        QTRY_VERIFY(reservedCouponLines(w.s()._cart()).isEmpty());
        QTRY_VERIFY(!w.sheet()->isProcessing());
        // The payment state returns to open, so the same sheet can pay again.
        QCOMPARE(w.s()._salePayment(), PosScreenState::SalePayment::open);
        QVERIFY(std::any_of(w.banners.cbegin(), w.banners.cend(), [](const auto &b) {
            return b.first.startsWith(QStringLiteral("The payment failed, so the coupon"));
        }));
        QCOMPARE(shown(), after);
        // The title contains the new amount without its first character, the euro sign.
        QVERIFY(w.sheet()->findChild<QLabel *>(QStringLiteral("paymentTitle"))->text().contains(after.mid(1)));

        // The retry is the second create-transaction. No item in it is a coupon product, both
        // amounts equal the reduced total, and no coupon is redeemed.
        w.backend.removeRoutes("POST", exact); // the backend answers again
        QTest::mouseClick(w.sheet()->payButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.sheet());
        const auto sent = w.backend.requestsTo("POST", exact);
        QCOMPARE(sent.size(), std::size_t(2));
        const Json body = sent.back().json();
        for (const Json &item : jsonAt(body, "cart_items"))
            QCOMPARE(jd(jsonAt(item, "is_coupon_product")), jd(Json(false)));
        // The sent text amount is reformatted with two decimals and a euro sign so it can be
        // compared with the sheet's label.
        QCOMPARE(QStringLiteral("€") + money::twoDecimals(jsonText(jsonAt(body, "final_amount")).toDouble()), after);
        QCOMPARE(QStringLiteral("€") + money::twoDecimals(jsonText(jsonAt(body, "amount")).toDouble()), after);
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kRedeem)), 0);
    }

    // The customer's app chooses only among the methods the till knows: anything else leaves
    // the method as it was (here cash, chosen before the sheet opened), on the open sheet too,
    // and Pay sends that. A known method comes through as the sheet allows it.
    void onlyKnownMethodsComeFromTheApp_data()
    {
        QTest::addColumn<QByteArray>("method"); // as the app publishes it
        QTest::addColumn<bool>("sheetOpen");
        QTest::addColumn<QString>("expected");
        // Each value is tried with the sheet closed and open. Card is accepted only while the
        // sheet is closed, and app_payment is accepted in both cases.
        struct Row { const char *name; const char *json; const char *closed; const char *open; };
        const Row rows[] = {
            {"empty text", R"("")", "cash", "cash"},
            {"a number", "2", "cash", "cash"},
            {"capitals", R"("CASH")", "cash", "cash"},
            {"an unknown word", R"("crypto")", "cash", "cash"},
            {"card", R"("card")", "card", "cash"}, // the sheet takes only the app's own payment
            {"app payment", R"("app_payment")", "app_payment", "app_payment"},
        };
        for (const Row &r : rows) {
            QTest::addRow("%s, sheet closed", r.name) << QByteArray(r.json) << false << QString::fromLatin1(r.closed);
            QTest::addRow("%s, sheet open", r.name) << QByteArray(r.json) << true << QString::fromLatin1(r.open);
        }
    }
    void onlyKnownMethodsComeFromTheApp()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, sheetOpen);
        QFETCH(QString, expected);
        TillWorld w;
        DevicePreferences::setAskPaymentMethod(true); // in this till's own preferences
        w.typeSale(20);
        // Cash is chosen first, so a rejected value leaves cash in place.
        w.s()._handlePaymentMethodChanged(QStringLiteral("cash"));
        if (sheetOpen) {
            w.s()._showPaymentModal();
            QTRY_VERIFY(w.sheet());
        }
        // The update is marked as coming from the customer and carries the app's value as parsed
        // from the row's JSON.
        w.s()._handleSessionUpdate(Json{{"lastUpdatedBy", "customer"}, {"paymentMethod", *parseJson(method)}});
        QCOMPARE(w.s()._paymentMethod(), std::optional<QString>(expected));
        if (!sheetOpen) {
            w.s()._showPaymentModal();
            QTRY_VERIFY(w.sheet());
        }
        QCOMPARE(w.sheet()->selectedMethod(), std::optional<QString>(expected));
        // The sheet shows the same method, and Pay is enabled because a method is chosen.
        QVERIFY(w.sheet()->payButton()->isEnabled());
        QTest::mouseClick(w.sheet()->payButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.sheet());
        const auto sent = w.backend.requestsTo("POST", QString::fromLatin1(kCreate));
        if (expected == u"app_payment") {
            // With app_payment the till posts no transaction.
            QVERIFY(sent.empty()); // the customer pays in the app
            return;
        }
        QCOMPARE(sent.size(), std::size_t(1));
        // Otherwise exactly one transaction is posted, carrying the expected method.
        QCOMPARE(jsonText(jsonAt(sent.back().json(), "payment_method")), expected);
    }

    // While the sheet shows its amount, the customer's app cannot change what is sent.
    void appChangesWaitForTheSheet()
    {
        TillWorld w;
        w.typeSale(20);
        w.s()._showPaymentModal();
        QTRY_VERIFY(w.sheet());
        // Points and a method arrive while the sheet is open. Both are ignored, so the post
        // carries the full 20 and no points_redeemed key.
        w.s()._handleSessionUpdate(Json{{"lastUpdatedBy", "customer"}, {"pointsToRedeem", "60"}, {"paymentMethod", "card"}});
        QCOMPARE(w.s()._pointsToRedeem(), 0.0);
        QVERIFY(!w.s()._paymentMethod());
        QTest::mouseClick(w.sheet()->payButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.sheet());
        const Json body = w.backend.requestsTo("POST", QString::fromLatin1(kCreate)).back().json();
        QCOMPARE(jd(jsonAt(body, "final_amount")), jd(Json("20.0")));
        QVERIFY(!body.contains("points_redeemed"));
    }
};

MIREVO_TEST(TestPayment)
#include "tst_payment.moc"
