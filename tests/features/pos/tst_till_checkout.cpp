// The till's way to the end of a sale: the points opener, the payment and parking keys,
// the payment block under the sale panel and the parked-sales list.
#include "test_registry.h"

#include "async_test.h"
#include "fake_backend.h"
#include "till_fixture.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/sheets/parked_sales_sheet.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Builds the scanned-customer data; balance is Json so rows can pass a number, a list or a
// fraction, and a null rules argument gets a default set (10 points per 1.0, at most 50 % of the
// sale).
Json customer(Json balance = 240, Json rules = nullptr)
{
    // Explicit rules replace the defaults whole rather than being merged with them, so a row that
    // omits max_redemption_percent really has none.
    if (rules.is_null())
        rules = Json{{"points_enabled", true}, {"points_redemption_enabled", true}, {"points_per_currency_redemption", 10},
                     {"currency_amount_redemption", 1.0}, {"max_redemption_percent", 50}};
    return Json{{"owner", {{"id", 501}, {"name", "Rūta Petraitienė"}}},
                {"card", {{"id", 9001}, {"card_number", "MRV-100001"}, {"points_balance", balance}}},
                {"points_rules", rules}};
}

// A signed-in, offline till of shop 1 whose sheets answer from a script.
struct Till : TillFixture
{
    // The customer map is moved into the fixture options; every test here builds its till through
    // this constructor.
    explicit Till(Json customerMap = customer()) : TillFixture(TillOptions{std::move(customerMap), std::nullopt}) {}
    void sale(double amount)
    {
        // A sale is only confirmed when it has an amount, so sale(0) leaves a till with nothing to
        // pay, which the F12 and F8 rows rely on to be refused quietly.
        s()._seedSale({.saleAmount = amount, .amountConfirmed = amount > 0});
    }
    bool press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The key event goes straight to the state's shortcut handler, so no widget needs focus
        // and the result is whether the till claimed the key.
        QKeyEvent e(QEvent::KeyPress, key, mods);
        return s()._handleShortcut(&e);
    }
};

} // namespace

class TestTillCheckout : public QObject
{
    Q_OBJECT
private slots:
    // Theme and language are set once for every test, since the banner texts and labels below are
    // compared in English.
    void initTestCase()
    {
        AppTheme::apply(qApp, AppTheme::lightTheme());
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // What the points opener does with the customer's balance, rules and the sale's limit.
    void pointsOpener_data()
    {
        // Balance and rules are kept as raw JSON bytes and parsed in the test, so a row can give a
        // list or a fractional balance.
        QTest::addColumn<QByteArray>("balance");
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("banner");        // "" when the panel opens
        // The balance the panel is asked to show; 0 on rows where it must not open.
        QTest::addColumn<qlonglong>("shownBalance");
        // Money limit is amount times max_redemption_percent: 20.00 at 50 % gives 10.00; with no
        // amount yet the limit is 0.
        QTest::addColumn<double>("limit");
        const QByteArray rules = R"({"points_redemption_enabled": true, "max_redemption_percent": 50})";
        QTest::newRow("half of 20.00 may be paid") << QByteArray("240") << rules << 20.0 << "" << 240LL << 10.0;
        // A balance stored as a one-element list is still shown as its value, 120 here, with the
        // same 10.00 limit.
        QTest::newRow("balance as a list") << QByteArray("[120]") << rules << 20.0 << "" << 120LL << 10.0;
        QTest::newRow("no amount yet: opens without a limit") << QByteArray("240") << rules << 0.0 << "" << 240LL << 0.0;
        // 0.9 is below one whole point, so the opener warns instead of opening.
        QTest::newRow("a point short of one") << QByteArray("0.9") << rules << 20.0
                                              << "The customer has no points to redeem" << 0LL << 0.0;
        QTest::newRow("redemption off") << QByteArray("240") << QByteArray(R"({"points_redemption_enabled": false})") << 20.0
                                        << "Points cannot be redeemed on this sale" << 0LL << 0.0;
        // The panel would read a limit of 0 as none and take points up to the balance.
        QTest::newRow("limit 0 on an amount") << QByteArray("240")
                                              << QByteArray(R"({"points_redemption_enabled": true, "max_redemption_percent": 0})")
                                              << 20.0 << "Points cannot be redeemed on this sale" << 0LL << 0.0;
    }
    void pointsOpener()
    {
        QFETCH(QByteArray, balance);
        QFETCH(QByteArray, rules);
        QFETCH(double, amount);
        QFETCH(QString, banner);
        QFETCH(qlonglong, shownBalance);
        QFETCH(double, limit);
        // Both byte columns are parsed and dereferenced, so each row must hold valid JSON.
        Till till(customer(*parseJson(balance), *parseJson(rules)));
        till.sale(amount);
        // One empty answer queued, so if the panel does open it closes without applying anything.
        till.dialogs.pointsAnswers.push_back(std::nullopt);
        till.banners.clear();
        QVERIFY(till.press(Qt::Key_F4));
        // Waits for whichever comes first, a panel request or a banner, since the opener answers
        // one way or the other.
        QTRY_VERIFY(!till.dialogs.pointsRequests.isEmpty() || !till.banners.isEmpty());
        if (!banner.isEmpty()) {
            // A warning row must not also have opened the panel.
            QVERIFY(till.dialogs.pointsRequests.isEmpty());
            // Banners carry text and colour; the colour is compared as well so a warning is told
            // from other banners.
            QCOMPARE(till.banners.last(), (std::pair{banner, QColor(0xF59E0B)}));
            return;
        }
        QCOMPARE(till.dialogs.pointsRequests.size(), 1);
        const PointsRedemptionRequest &r = till.dialogs.pointsRequests.first();
        QCOMPARE(r.pointsBalance, shownBalance);
        QCOMPARE(r.moneyLimit, limit);
        // Nothing was applied before, so the panel starts from 0 points.
        QCOMPARE(r.initialPoints, 0);
        // The rules handed to the panel must be the customer's rules exactly as the row gave them.
        QCOMPARE(jd(r.pointsRules), jd(*parseJson(rules)));
    }

    // A sale of only a coupon's free product has nothing for points to pay: a base of 0 is a
    // limit of 0, so the panel (which reads 0 as no limit) does not open.
    void nothingToPayAllowsNoPoints()
    {
        // A large balance, so the only reason left for refusing is that the sale has nothing to
        // pay.
        Till till(customer(1520));
        till.s()._addCouponProductLine(Json{{"product_id", 7}, {"name", "Free Product (K-COFFEE1)"}, {"price", 0.0},
                                            {"regular_price", 4.5}, {"quantity", 1}, {"coupon_id", 9},
                                            {"is_coupon_product", true}, {"pending_coupon_redemption", true}});
        // The coupon's product is the cart's only line, at price 0, so the points base is 0.
        QCOMPARE(till.s()._cart().size(), std::size_t(1));
        till.banners.clear();
        QVERIFY(till.press(Qt::Key_F4));
        QTRY_VERIFY(!till.banners.isEmpty());
        QVERIFY(till.dialogs.pointsRequests.isEmpty());
        QCOMPARE(till.banners.last().first, QStringLiteral("Points cannot be redeemed on this sale"));
        // No points were taken on the way to the refusal.
        QCOMPARE(till.s()._pointsToRedeem(), 0.0);
    }

    void appliedPointsComeBackAsTheInitialOnes()
    {
        Till till;
        till.sale(20);
        // The first answer applies 60 points; the second, empty, closes the panel when it opens
        // again.
        till.dialogs.pointsAnswers = {60, std::nullopt};
        mirevo::test::awaitTask(till.s()._showPointsRedemptionDialog());
        QCOMPARE(till.s()._pointsToRedeem(), 60.0);
        // 60 points at 10 per 1.0 are 6.00 off, so 20.00 becomes 14.00.
        QCOMPARE(till.s()._payableAmount(), 14.0);
        // The amount keyboard's action key opens the same panel, showing what was applied.
        till.s()._onDiscountPressed();
        QTRY_COMPARE(till.dialogs.pointsRequests.size(), 2);
        // The second opening is handed the 60 already applied as its starting points.
        QCOMPARE(till.dialogs.pointsRequests[1].initialPoints, 60);
        QCOMPARE(till.s()._pointsToRedeem(), 60.0); // closed without applying: unchanged
    }

    // Points are checked again as the panel applies them: the sale may have shrunk meanwhile
    // (here the customer's app changed its amount), and points past its new limit are not
    // applied; points that still fit are.
    void pointsCheckedAgainWhenApplied_data()
    {
        QTest::addColumn<qlonglong>("points");
        QTest::addColumn<double>("applied");
        QTest::newRow("past the new limit of 5.00") << 100LL << 0.0;
        QTest::newRow("within it") << 50LL << 50.0;
    }
    void pointsCheckedAgainWhenApplied()
    {
        QFETCH(qlonglong, points);
        QFETCH(double, applied);
        Till till;
        till.sale(20);
        // The single answer is given after the update below has run, so it is checked against the
        // shrunk sale.
        till.dialogs.pointsAnswers = {points};
        // Runs while the panel is open: an update marked as the customer's sets the amount to 10,
        // so the limit drops to 50 % of 10, 5.00.
        till.dialogs.duringPoints = [&] {
            till.s()._handleSessionUpdate(Json{{"lastUpdatedBy", "customer"}, {"purchaseAmount", "10"}});
        };
        till.banners.clear();
        mirevo::test::awaitTask(till.s()._showPointsRedemptionDialog());
        // The request still shows the limit of the 20.00 sale the panel opened on.
        QCOMPARE(till.dialogs.pointsRequests.first().moneyLimit, 10.0); // opened on 20.00
        QCOMPARE(till.s()._saleAmount(), 10.0);
        // 100 points are 10.00, past 5.00, so none are applied; 50 points are exactly 5.00 and are
        // applied.
        QCOMPARE(till.s()._pointsToRedeem(), applied);
        if (applied == 0)
            QCOMPARE(till.banners.last(), (std::pair{QStringLiteral("These points no longer fit this sale (it changed while the "
                                                                    "panel was open): points may pay at most €5.00."),
                                                     QColor(0xF59E0B)}));
    }

    // Which keys open what; every one of them is the till's, also when it does nothing.
    void checkoutKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("pays");
        QTest::addColumn<int>("lists");
        QTest::addColumn<int>("parked");
        // Columns after handled count pay requests, parked-list requests and sales stored as
        // parked.
        QTest::newRow("F12 with an amount") << int(Qt::Key_F12) << 0 << 7.5 << true << 1 << 0 << 0;
        // With nothing to pay the key is still taken, but no payment opens.
        QTest::newRow("F12 with nothing to pay") << int(Qt::Key_F12) << 0 << 0.0 << true << 0 << 0 << 0;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 7.5 << true << 1 << 0 << 0;
        QTest::newRow("Ctrl+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << 7.5
                                           << true << 1 << 0 << 0;
        // Plain Enter is left unhandled, for the amount entry to use.
        QTest::newRow("Enter alone is the amount's") << int(Qt::Key_Return) << 0 << 7.5 << false << 0 << 0 << 0;
        QTest::newRow("F8 parks") << int(Qt::Key_F8) << 0 << 7.5 << true << 0 << 0 << 1;
        // F8 with no open sale is taken and parks nothing.
        QTest::newRow("F8 with nothing open") << int(Qt::Key_F8) << 0 << 0.0 << true << 0 << 0 << 0;
        QTest::newRow("F9 lists the parked sales") << int(Qt::Key_F9) << 0 << 7.5 << true << 0 << 1 << 0;
    }
    void checkoutKeys()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(double, amount);
        QFETCH(bool, handled);
        QFETCH(int, pays);
        QFETCH(int, lists);
        QFETCH(int, parked);
        Till till;
        till.sale(amount);
        QCOMPARE(till.press(Qt::Key(key), Qt::KeyboardModifiers(mods)), handled);
        // Counts are polled because the key actions may finish after the handler returns.
        QTRY_COMPARE(till.dialogs.payRequests.size(), pays);
        QTRY_COMPARE(till.dialogs.parkedRequests.size(), lists);
        // Shop 1 is the fixture's shop, so parked sales are read from its store.
        QTRY_COMPARE(int(ParkedSales(1).all().size()), parked);
        if (pays)
            QCOMPARE(till.dialogs.payRequests.first().amount, amount);
    }

    // Without a closer of the view's own, a narrow till closes what lies over it itself.
    void saleEndClosesTheSheetsOverANarrowTill_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("left");
        // At 800 wide the till closes two of the three routes above it itself, leaving one; at
        // 1024 it closes none.
        QTest::newRow("800 wide: two of three closed") << 800.0 << 1;
        QTest::newRow("1024 wide: none") << 1024.0 << 3;
    }
    void saleEndClosesTheSheetsOverANarrowTill()
    {
        QFETCH(double, width);
        QFETCH(int, left);
        Till till;
        till.s().setWindowWidth(width);
        // Three routes stacked over the till, for the sale end to close.
        till.dialogs.routesAbove = 3;
        till.sale(9);
        // Starts the sale end at stage 1 and takes one step by hand rather than waiting for it.
        till.s()._saleEndStage = 1;
        till.s()._saleEndStep();
        // The sale is reset on the first step, before anything is closed.
        QCOMPARE(till.s()._saleAmount(), 0.0); // reset first
        // A narrow till may stop at stage 2, which needs a second step to close the sheets.
        if (till.s()._saleEndStage == 2)
            till.s()._saleEndStep();
        QCOMPARE(till.dialogs.routesAbove, left);
        // Whatever path was taken, the sale end finishes back at stage 0.
        QCOMPARE(till.s()._saleEndStage, 0);
    }

    void paymentBlockFollowsTheSale()
    {
        Till till;
        // 1000 wide is a desk till whose width measure keeps every shortcut label.
        till.s().setWindowWidth(1000); // desk, with room for every shortcut label
        OverlayHost host;
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addStretch();
        // Builds the compact payment region straight from the areas helper, then checks below that
        // it is a PaymentBlock.
        QWidget *region = pos_areas::_buildCompactPaymentMethods(till.s(), page);
        column->addWidget(region);
        host.setPage(page);
        host.resize(400, 150);
        host.show();
        auto *block = qobject_cast<PaymentBlock *>(region);
        QVERIFY(block);

        QCOMPARE(block->payButton()->text(), QStringLiteral("Pay (F12)"));
        // With no sale the pay button shows €0.00 and pay, park and parked are all disabled.
        QCOMPARE(block->payButton()->amountText(), QStringLiteral("€0.00"));
        QVERIFY(!block->payButton()->isEnabled());
        QVERIFY(!block->parkButton()->isEnabled());
        QVERIFY(!block->parkedButton()->isEnabled());
        QVERIFY(block->pointsButton()->isEnabled()); // 240 points, redemption on
        // The points button reads Discount because the shop has no sale-discount rules.
        QCOMPARE(block->pointsButton()->text(), QStringLiteral("Discount (F4)")); // the shop has no sale-discount rules

        till.sale(20);
        // 60 points on 20.00 leave 14.00, the amount the button must show and the payment must ask
        // for.
        till.s()._seedSale({.pointsToRedeem = 60});
        QCOMPARE(block->payButton()->amountText(), QStringLiteral("€14.00"));
        QVERIFY(block->payButton()->isEnabled());
        QVERIFY(block->parkButton()->isEnabled());
        saveShot(&host, QStringLiteral("payment_block_desk"));

        QTest::mouseClick(block->payButton(), Qt::LeftButton);
        QTRY_COMPARE(till.dialogs.payRequests.size(), 1);
        QCOMPARE(till.dialogs.payRequests.first().amount, 14.0);

        // Parking stores the sale, so the parked counter becomes 1 and enables the parked button.
        QTest::mouseClick(block->parkButton(), Qt::LeftButton);
        QTRY_COMPARE(till.s()._parkedCount, 1);
        QVERIFY(block->parkedButton()->isEnabled());
        QCOMPARE(block->parkedButton()->text(), QStringLiteral("Parked (1) (F9)"));
        // Parking also cleared the customer, so no points are left to redeem.
        QVERIFY(!block->pointsButton()->isEnabled()); // parking cleared the customer
        QTest::mouseClick(block->parkedButton(), Qt::LeftButton);
        QTRY_COMPARE(till.dialogs.parkedRequests.size(), 1);

        // Touch tills show no shortcut labels; a games till shows no block at all.
        till.s().setState([&] { till.s()._posModePref = QStringLiteral("touch"); });
        QCOMPARE(block->payButton()->text(), QStringLiteral("Pay"));
        QCOMPARE(block->parkedButton()->text(), QStringLiteral("Parked (1)"));
        till.s().setState([&] { till.s()._posType = QStringLiteral("games"); });
        // A games till hides the whole block.
        QVERIFY(block->isHidden());
    }

    void shortcutLabelsFollowTheWidthMeasure_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("measure");
        // Below 1100 the measure is a fixed 400.
        QTest::newRow("below 1100: fixed 400") << 1000.0 << 400.0;
        // At 1100, 30 % is 330, raised to a floor of 380.
        QTest::newRow("1100: 30 % raised to 380") << 1100.0 << 380.0;
        // At 1600, 30 % is exactly 480, between the floor and the cap.
        QTest::newRow("1600: 480") << 1600.0 << 480.0;
        // At 2400, 30 % is 720, capped at 520.
        QTest::newRow("2400: capped at 520") << 2400.0 << 520.0;
    }
    void shortcutLabelsFollowTheWidthMeasure()
    {
        QFETCH(double, window);
        QFETCH(double, measure);
        QCOMPARE(PaymentBlock::widthMeasure(window), measure);
        Till till;
        till.s().setWindowWidth(window);
        PaymentBlock block(till.s());
        // The pay button keeps its key on every desk till; the small ones need the room.
        QCOMPARE(block.payButton()->text(), QStringLiteral("Pay (F12)"));
        // The park button keeps its F8 only at a measure of 400 or more, so the 1100 row (380)
        // loses it while the 1000 row (400) keeps it.
        QCOMPARE(block.parkButton()->text().endsWith(QStringLiteral("(F8)")), measure >= 400);
    }

    void parkedListResumesAndDeletes()
    {
        TempEnv env;
        OverlayHost host;
        auto *page = new QWidget;
        host.setPage(page);
        host.resize(1280, 800);
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
        SheetPosDialogs dialogs(page);
        ParkedSalesRequest request;
        // Each row is id, customer, amount and time, and a flag that is true on the rows shown as
        // over a day old.
        request.rows = {{QStringLiteral("300"), QStringLiteral("Rūta Petraitienė"), QStringLiteral("€12.50 · 14:05"), false},
                        {QStringLiteral("200"), QStringLiteral("No customer"), QStringLiteral("€3.00 · 09:40"), false},
                        {QStringLiteral("100"), QStringLiteral("Aistė Vaitkutė"),
                         QStringLiteral("€48.10 · 2026-12-12 17:20 · over a day old"), true},
                        // A stored sale without an id reads back as "": chosen by it all the same.
                        {QString(), QStringLiteral("Jonas Kazlauskas"), QStringLiteral("€7.20 · 2026-12-11 08:05 · over a day old"), true}};

        auto open = [&] {
            // The task is kept in a shared pointer so the sheet opens now and the result is
            // awaited after the clicks; each await moves it out.
            auto task = std::make_shared<QCoro::Task<std::optional<ParkedSaleChoice>>>(dialogs.chooseParkedSale(request));
            return task;
        };
        auto sheet = [&] { return host.findChild<ParkedSalesSheet *>(); };

        auto first = open();
        QTRY_VERIFY(sheet());
        QCOMPARE(sheet()->rowCount(), 4);
        saveShot(&host, QStringLiteral("parked_sales_sheet"));
        // Row 1 is the sale with id 200, chosen to be resumed, not removed.
        QTest::mouseClick(sheet()->row(1), Qt::LeftButton);
        auto chosen = mirevo::test::awaitTask(std::move(*first));
        QTRY_VERIFY(!sheet());
        QVERIFY(chosen);
        QCOMPARE(chosen->id, QStringLiteral("200"));
        QVERIFY(!chosen->remove);

        auto second = open();
        QTRY_VERIFY(sheet());
        // The delete button of row 2 returns id 100 with remove set.
        QTest::mouseClick(sheet()->deleteButton(2), Qt::LeftButton);
        auto deleted = mirevo::test::awaitTask(std::move(*second));
        QTRY_VERIFY(!sheet());
        QVERIFY(deleted);
        QCOMPARE(deleted->id, QStringLiteral("100"));
        QVERIFY(deleted->remove);

        // Keys: Delete deletes nothing (only a row's own button does); Down then Enter
        // resumes the second row; Esc chooses nothing.
        auto third = open();
        QTRY_VERIFY(sheet());
        // Delete on the sheet itself leaves it open, since only a row's own button deletes.
        QTest::keyClick(sheet(), Qt::Key_Delete);
        QVERIFY(sheet());
        QTest::keyClick(sheet(), Qt::Key_Down);
        // Down moves to the second row, and Return resumes it.
        QTest::keyClick(sheet(), Qt::Key_Return);
        auto keyed = mirevo::test::awaitTask(std::move(*third));
        QTRY_VERIFY(!sheet());
        QVERIFY(keyed);
        QCOMPARE(keyed->id, QStringLiteral("200"));
        QVERIFY(!keyed->remove);

        // The row whose id is "": tapped, it is resumed; its delete button deletes it.
        for (const bool remove : {false, true}) {
            auto blank = open();
            QTRY_VERIFY(sheet());
            QTest::mouseClick(remove ? sheet()->deleteButton(3) : sheet()->row(3), Qt::LeftButton);
            auto chosenBlank = mirevo::test::awaitTask(std::move(*blank));
            QTRY_VERIFY(!sheet());
            QVERIFY(chosenBlank);
            QCOMPARE(chosenBlank->id, QString());
            QCOMPARE(chosenBlank->remove, remove);
        }

        // The lambda captures the request by reference, so this sheet opens with no rows and shows
        // its empty label.
        request.rows.clear();
        auto empty = open();
        QTRY_VERIFY(sheet());
        QVERIFY(sheet()->findChild<QLabel *>(QStringLiteral("parkedEmpty")));
        // Finishing every sheet with no choice closes it, and the task then yields an empty
        // result.
        for (AdaptiveSheet *s : host.findChildren<AdaptiveSheet *>())
            s->finish(std::nullopt);
        QVERIFY(!mirevo::test::awaitTask(std::move(*empty)));
    }
};

MIREVO_TEST(TestTillCheckout)
#include "tst_till_checkout.moc"
