/*
 * GUI tests of the till screen in a shown OverlayHost window, with the fake backend answering. The
 * cases cover the part chooser sheet, booking typed amounts, the shell's cancel action, layout by
 * width and mode, batched keys versus scanner detection, manual card entry, the side panel and
 * tier discount, a theme switch, the keypad and quick keys, the line menu, the phone action bar,
 * F2, and screenshots. The JSON helpers build customers, carts, discounts, quick keys and parts.
 * The Screen fixture writes the shop's settings and the till type before building the screen, then
 * waits for the settings to load. Tests drive the screen through keys, clicks and PosScreenState
 * calls, then read its state and named child widgets.
 */
#include "test_registry.h"

#include "fake_backend.h"
#include "fake_clock.h"
#include "file_size_limit.h"
#include "gui_defaults.h"
#include "screenshot.h"
#include "till_fixture.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/device_preferences.h"
#include "core/services/offline_service.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "features/main/main_navigation.h"
#include "features/main/pos_wrapper.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/screens/pos_screen.h"
#include "features/pos/widgets/amount_display.h"
#include "features/pos/widgets/client_tier_info.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sheets/manual_input_bottom_sheet.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/sales_in_flight_sheet.h"
#include "features/pos/sheets/part_chooser_sheet.h"
#include "features/pos/widgets/phone_parts.h"
#include "features/pos/widgets/totals_panel.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QVariantAnimation>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A held customer with a card, as a scan answer gives it.
Json customer()
{
    // The shape a card scan answer takes: a card with a number and a points balance, an owner, and
    // store statistics counts.
    return Json{{"type", "card"},
                {"card", {{"id", 9001}, {"card_number", "MRV-100001"}, {"points_balance", 1250}}},
                {"owner", {{"name", "Ona Petraitienė"}}},
                {"games_count", 2},
                {"coupons_count", 3}};
}

// The same customer with a tier, a birthday and points that pay for purchases.
Json tierCustomer()
{
    // Starts from the plain customer, then adds a tier with a 5 % discount and benefits, a
    // birthday flag, and points rules that earn and redeem.
    Json c = customer();
    c["owner"]["birthday_this_month"] = true;
    c["tier"] = Json{{"id", 2},
                     {"name", {{"lt", "Auksinis"}, {"en", "Gold"}}},
                     {"discount_percent", 5},
                     {"color", "#B8860B"},
                     {"benefits", {"Free coffee refill", "Birthday gift"}}};
    c["points_rules"] = Json{{"points_enabled", true},
                             {"points_per_currency", 1},
                             {"currency_amount", 1},
                             {"points_redemption_enabled", true}};
    return c;
}

// A full till's cart: a reduced line of two, a plain line and a coupon's free product.
Json cartLines()
{
    // The first line sells 2 at 5.00, down from 6.00; the second is at its regular price; the
    // third is a coupon's free product at 0.00, against a regular 4.50, still pending redemption.
    return Json::array({Json{{"product_id", 1}, {"name", "Kavos pupelės, 1 kg"}, {"price", 5.0}, {"regular_price", 6.0}, {"quantity", 2}},
                        Json{{"product_id", 2}, {"name", "Pieno putų plaktuvas su ilga rankena"}, {"price", 3.0}, {"regular_price", 3.0}, {"quantity", 1}},
                        Json{{"product_id", 7}, {"name", "Free Product (K-COFFEE1)"}, {"price", 0.0}, {"regular_price", 4.5},
                             {"quantity", 1}, {"coupon_id", 9}, {"is_coupon_product", true}, {"pending_coupon_redemption", true}}});
}

Json autoDiscount()
{
    // The first rule is an automatic 10 % discount; the second is a fixed 2 that is not marked
    // automatic.
    return Json::array({Json{{"id", 6}, {"name", "Happy hour"}, {"type", "percent"}, {"value", 10}, {"automatic", true}},
                        Json{{"id", 2}, {"name", "Regular"}, {"type", "fixed"}, {"value", 2}}});
}

Json quickKeys(int count)
{
    // Labels repeat every six keys, and amounts rise by one from 1.50: key 0 is 1.50, key 2 is
    // 3.50.
    const char *labels[] = {"Kava", "Kava su pienu ir sirupu, didelė", "Arbata", "Bandelė", "Sumuštinis", "Sultys"};
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"type", "amount"}, {"label", labels[i % 6]}, {"amount", 1.5 + i}});
    return list;
}

Json parts(int count)
{
    const char *codes[] = {"goods", "services", "excluded", "rental"};
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        // The first three parts get fixed names and later ones "Dalis N". The code index is capped
        // at 3, so every part past the fourth is also "rental". Only the first part is default and
        // carries a 5 % discount.
        const QString name = i < 3 ? QStringList{"Prekės", "Paslaugos", "Dovanų kuponai"}[i] : QStringLiteral("Dalis %1").arg(i + 1);
        list.push_back(Json{{"id", i + 1},
                            {"code", codes[std::min(i, 3)]},
                            {"name", {{"lt", name.toStdString()}, {"en", name.toStdString()}}},
                            {"is_default", i == 0},
                            {"discount_percent", i == 0 ? 5 : 0}});
    }
    return list;
}

PartChoiceRequest request(int rows, bool desk)
{
    // A chooser request for 12.50 whose first row is "goods" and whose other rows share the code
    // "other"; desk decides whether key caps are drawn.
    PartChoiceRequest r;
    r.amount = 12.5;
    r.desk = desk;
    for (int i = 0; i < rows; ++i)
        r.rows << PartChoiceRow{i == 0 ? QStringLiteral("goods") : QStringLiteral("other"), QStringLiteral("Part %1").arg(i + 1),
                                QStringLiteral("No discount · Earns points")};
    return r;
}

// A signed-in till of shop 1 in a shown window, on a fake clock, offline.
struct Screen : SignedInShop
{
    std::unique_ptr<OverlayHost> host;
    POSScreen *screen = nullptr;

    explicit Screen(const QString &posType, const Json &settings, QSize size = QSize(1280, 800),
                    const Json &customer = Json::object())
    {
        // The settings must be in the backend before the screen is built, since the screen loads
        // them as it starts.
        backend.state()["pos_settings"]["1"] = settings;
        Preferences::setString(QStringLiteral("selected_shop_pos_type"), posType);

        host = std::make_unique<OverlayHost>();
        POSScreen::Config config;
        config.scanData = customer;
        screen = new POSScreen(config);
        // The spy is made before the page is set and shown, so a settingsLoaded emitted while
        // showing is still caught.
        QSignalSpy loaded(&screen->state(), &PosScreenState::settingsLoaded);
        host->setPage(screen);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        (void)loaded.wait(5000);
        // Layout and input depend on the till type, so tests start only once it has loaded.
        QTRY_VERIFY(screen->state()._posTypeLoaded);
    }
    ~Screen() { host.reset(); } // the till goes before the shop it was signed in to

    HardwareKeys *keys() const { return screen->_amountKeysKey(); }
    // Keys as a person types them: apart enough not to look like a scanner. A full till
    // shows its catalogue instead of the amount entry, so there the amounts go in directly.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            // 200 ms on the fake clock between keys keeps them slow enough to read as a person
            // typing.
            clock.advanceMs(200);
            if (!keys()) {
                screen->state()._onNumberPressed(QString(c));
                continue;
            }
            QTest::keyClick(keys(), c.toLatin1());
            // Flushes the key the handler holds back, so the display shows each digit before the
            // next one.
            keys()->deliverPending();
        }
    }
    void enter()
    {
        clock.advanceMs(200);
        if (keys())
            QTest::keyClick(keys(), Qt::Key_Return);
        else
            screen->state()._onEnterPressed();
    }
    // Keys as the window system queues them while the till is busy: each stamped with when it
    // was typed (`gapMs` apart), all handled in one pass while the clock stands still. They go
    // to the focused widget, through the application's key handlers, as typed keys do.
    void typeWhileBusy(const QString &text, int gapMs, bool thenEnter = false)
    {
        // Stamps start at 200000 ms and step by gapMs: "1250" at 150 ms is stamped 200000, 200150,
        // 200300 and 200450.
        quint64 stamp = 200000;
        for (const QChar c : text) {
            // Digits map to Qt::Key_0 onward and letters to their upper-case key code; an
            // upper-case letter also carries Shift, and the event text keeps the character as
            // typed.
            const Qt::Key key = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue()) : Qt::Key(c.toUpper().unicode());
            auto *e = new QKeyEvent(QEvent::KeyPress, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
            e->setTimestamp(stamp);
            QCoreApplication::postEvent(target(), e);
            stamp += quint64(gapMs);
        }
        if (thenEnter) {
            auto *e = new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            e->setTimestamp(stamp);
            QCoreApplication::postEvent(target(), e);
        }
        // Delivers every queued key in one pass without moving the fake clock, so only the stamps
        // tell the keys apart.
        QCoreApplication::sendPostedEvents();
    }
    // Falls back to the window itself when no widget has focus.
    QWidget *target() const { return QApplication::focusWidget() ? QApplication::focusWidget() : host.get(); }
    // Counts card-scan posts the fake backend received; typing that is not a scan must leave this
    // at zero.
    int scans() const { return backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan")); }
    PartChooserSheet *chooser() const { return host->findChild<PartChooserSheet *>(); }
    QString amount() const { return screen->findChild<AmountDisplay *>(QStringLiteral("amountDisplay"))->amountText(); }
    QString subtotal() const { return screen->findChild<TotalsPanel *>(QStringLiteral("totalsPanel"))->valueOf(QStringLiteral("subtotal")); }
    QString total() const { return screen->findChild<TotalsPanel *>(QStringLiteral("totalsPanel"))->valueOf(QStringLiteral("total")); }
};

} // namespace

class TestPosScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A light theme in English, so texts such as "€12.50" and "Transaction cancelled" compare
        // as written.
        useLightThemeInEnglish();
    }

    void chooserKeysOnADeskTill()
    {
        OverlayHost host;
        host.resize(1280, 800);
        host.show();
        auto *content = new QWidget;
        host.setPage(content);
        // Twelve rows on a desk till: more rows than digit keys, so some rows get no cap.
        auto *chooser = new PartChooserSheet(request(12, true));
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(content, chooser);
        QVERIFY(sheet);
        // The outer optional is set once the sheet finishes; an empty inner value means it was
        // dismissed without a choice.
        std::optional<std::optional<QVariant>> result;
        QObject::connect(sheet, &AdaptiveSheet::finished, sheet, [&](std::optional<QVariant> v) { result = v; });
        // Keys are sent to the chooser, so the test waits until it has focus.
        QTRY_VERIFY(chooser->hasFocus());

        // Caps on the first nine rows only, and the hint says "1–9".
        for (int i = 0; i < 12; ++i)
            QCOMPARE(bool(chooser->row(i)->findChild<QLabel *>(QStringLiteral("keyCap"))), i < 9);
        QVERIFY(chooser->findChild<QWidget *>(QStringLiteral("partKeysDirect"))
                    ->findChild<QLabel *>(QStringLiteral("keyCap"))
                    ->text()
                == QStringLiteral("1–9"));
        saveShot(&host, QStringLiteral("pos_part_chooser_12"));

        QCOMPARE(chooser->selected(), 0);
        QTest::keyClick(chooser, Qt::Key_Up);
        QCOMPARE(chooser->selected(), 11); // wraps to the last row
        QTest::keyClick(chooser, Qt::Key_Down);
        QCOMPARE(chooser->selected(), 0);
        // Digit keys count rows from 1: '0' matches no row and leaves the sheet open, while '3'
        // picks index 2.
        QTest::keyClick(chooser, '0');
        QVERIFY(!result);
        QTest::keyClick(chooser, '3');
        QVERIFY(result && *result);
        QCOMPARE((*result)->toInt(), 2);
    }

    void chooserOnAPhoneHasNoKeyCapsAndEscChoosesNothing()
    {
        OverlayHost host;
        host.resize(480, 800);
        host.show();
        auto *content = new QWidget;
        host.setPage(content);
        PartChoiceRequest r = request(3, false);
        // Row 1 is preselected and must show as checked; the pending discount text must appear as
        // given.
        r.selected = 1;
        r.pendingDiscount = QStringLiteral("Staff −10 %");
        auto *chooser = new PartChooserSheet(r);
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(content, chooser);
        std::optional<std::optional<QVariant>> result;
        QObject::connect(sheet, &AdaptiveSheet::finished, sheet, [&](std::optional<QVariant> v) { result = v; });
        QTRY_VERIFY(chooser->hasFocus());
        QVERIFY(!chooser->findChild<QLabel *>(QStringLiteral("keyCap")));
        QVERIFY(!chooser->findChild<QWidget *>(QStringLiteral("partChooserHint")));
        QCOMPARE(chooser->findChild<QLabel *>(QStringLiteral("partChooserDiscount"))->text(), r.pendingDiscount);
        QVERIFY(chooser->row(1)->isChecked());
        saveShot(&host, QStringLiteral("pos_part_chooser_phone"));
        QTest::keyClick(chooser, Qt::Key_Escape);
        QVERIFY(result);
        // Escape finishes the sheet with an empty choice rather than leaving it open.
        QVERIFY(!*result);
    }

    void typedAmountIsBookedThroughTheChooser_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::newRow("simple") << "simple";
        QTest::newRow("full") << "full";
    }
    void typedAmountIsBookedThroughTheChooser()
    {
        QFETCH(QString, posType);
        Screen s(posType, Json{{"purchase_parts", parts(3)}});
        const bool simple = posType == u"simple";
        // Only a simple till has the hardware amount keys; a full till shows its catalogue, and
        // type() then calls the state directly.
        QCOMPARE(bool(s.keys()), simple);
        if (simple)
            QCOMPARE(s.amount(), QStringLiteral("€0.00"));
        s.type(QStringLiteral("1250"));
        if (simple)
            QCOMPARE(s.amount(), QStringLiteral("€12.50"));
        s.enter();
        QTRY_VERIFY(s.chooser());
        QCOMPARE(s.chooser()->rowCount(), 3);
        saveShot(s.host.get(), QStringLiteral("pos_%1_chooser").arg(posType));
        // '2' picks the second row, "services".
        QTest::keyClick(s.chooser(), '2');
        QTRY_COMPARE(s.screen->state()._lines().size(), 1);
        QTRY_VERIFY(s.screen->findChild<QWidget *>(QStringLiteral("itemLine_0")));
        // "1250" is booked as 12.50.
        QCOMPARE(s.screen->state()._saleAmount(), 12.5);
        // A full till's totals count its lines with its cart, as a simple till's do.
        QCOMPARE(s.subtotal(), QStringLiteral("€12.50"));

        // A second line to the default part with Enter in the chooser.
        s.type(QStringLiteral("380"));
        s.enter();
        QTRY_VERIFY(s.chooser());
        // Enter in the chooser takes the selected row, which starts on the default part, "goods".
        QTest::keyClick(s.chooser(), Qt::Key_Return);
        QTRY_COMPARE(s.screen->state()._lines().size(), 2);
        QCOMPARE(s.screen->state()._lines()[1].part.code, QStringLiteral("goods"));
        // 12.50 + 3.80 = 16.30.
        QCOMPARE(s.screen->state()._saleAmount(), 16.3);
        if (simple)
            QCOMPARE(s.subtotal(), QStringLiteral("€16.30"));
        saveShot(s.host.get(), QStringLiteral("pos_%1_lines").arg(posType));

        // Removing a line from the list.
        s.screen->findChild<QAbstractButton *>(QStringLiteral("itemLineRemove_0"))->click();
        QCOMPARE(s.screen->state()._lines().size(), 1);
        // Removing the first line leaves only the 3.80 one.
        QCOMPARE(s.screen->state()._saleAmount(), 3.8);
        if (simple)
            QCOMPARE(s.subtotal(), QStringLiteral("€3.80"));
    }

    // The shell's cancel action hands the till's reset on and says "cancelled" only when the
    // sale was cleared. A sale being sent stays, one that may be recorded is parked with its
    // mark, and one whose park cannot be written stays: the till's own banner says which. The
    // question asked first says what the reset will do: clear the sale, or park it.
    void shellCancelSaysWhatTheTillDid_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("tillSays"); // the till's banner; "" for none
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("parked");
        // The question's wording says what confirming will do: clear the sale, or park it when the
        // sale may already be recorded.
        const QString clears = QStringLiteral("Cancel this transaction? The cart and the customer will be cleared.");
        const QString parks = QStringLiteral("This sale may already be recorded, so it will not be cleared: it will be parked "
                                             "with its mark and the till made ready for the next one. Go on?");
        QTest::newRow("editing") << "editing" << clears << "" << true << 0;
        QTest::newRow("payment sheet open") << "sheet" << clears << "" << true << 0;
        QTest::newRow("sending") << "sending" << clears << "This sale is being sent: it cannot be changed until its answer comes"
                                 << false << 0;
        QTest::newRow("unknown outcome") << "unknown" << parks
                                         << "The sale that may already be recorded was parked with its mark: settle it when you resume it."
                                         << true << 1;
        QTest::newRow("unknown outcome, full disk")
            << "unknown, full disk" << parks
            << "The sale could not be parked: the device's disk is full. The sale stays open in the till; free up disk space and try again."
            << false << 0;
    }
    void shellCancelSaysWhatTheTillDid()
    {
        QFETCH(QString, phase);
        QFETCH(QString, question);
        QFETCH(QString, tillSays);
        QFETCH(bool, cleared);
        QFETCH(int, parked);
        SignedInShop shop;
        QVERIFY(shop.signedIn);
        AuthProvider &auth = shop.auth;
        // The till made by the app's factory reads who is signed in from the session of the run
        // (a sale that may be recorded is shown only to its partner's staff).
        QVERIFY(mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{QStringLiteral("STAFF-0001")})).success);
        auto signOut = qScopeGuard([] { (void)mirevo::test::awaitTask(AuthProvider::instance().logout()); });

        POSWrapper::Options options;
        options.tillFactory = &POSScreen::create;
        auto host = std::make_unique<OverlayHost>();
        // The wrapper's first callback deletes the widget it is given; the second is a no-op.
        auto *wrapper = new POSWrapper(auth, [](QWidget *a) { delete a; }, [](POSWrapper *) {}, options);
        host->setPage(wrapper);
        host->resize(1280, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        auto *till = qobject_cast<POSScreen *>(wrapper->till());
        QVERIFY(till);
        QCOMPARE(till->state().shopId, *auth.currentShopId());
        QTRY_VERIFY(wrapper->hasResetCallback());
        PosScreenState &st = till->state();
        // Reads the messages of the TopBanner widgets in the host's banner layer, which is where
        // the shell's own notices go.
        const auto shellBanners = [&host] {
            QStringList out;
            for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
                if (auto *b = qobject_cast<TopBanner *>(w))
                    out << b->message();
            return out;
        };

        st._seedSale({.customer = customer()});
        for (const QChar c : QStringLiteral("500"))
            st._onNumberPressed(QString(c));
        QVERIFY(st._hasOpenSale());
        const QString create = QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction");
        if (phase != u"editing") {
            // Holding the create-transaction request keeps the sale in sending; dropping its reply
            // leaves the outcome unknown.
            if (phase == u"sending")
                shop.backend.hold("POST", create);
            else if (phase.startsWith(u"unknown"))
                shop.backend.on("POST", create, [](const RecordedRequest &) { return FakeReply::drop(); });
            st._showPaymentModal();
            PaymentModal *sheet = nullptr;
            QTRY_VERIFY((sheet = host->findChild<PaymentModal *>()));
            if (phase == u"sending") {
                QTest::mouseClick(sheet->payButton(), Qt::LeftButton);
                QTRY_COMPARE(shop.backend.heldCount(), 1);
            } else if (phase.startsWith(u"unknown")) {
                QTest::mouseClick(sheet->payButton(), Qt::LeftButton);
                QTRY_COMPARE(st._salePhase(), SalePhase::unknown);
                SalesInFlightSheet *review = nullptr;
                QTRY_VERIFY((review = host->findChild<SalesInFlightSheet *>()));
                // "Later" closes the review sheet and leaves the sale in its unknown phase, ready
                // for the cancel.
                QTest::mouseClick(review->button(SaleInFlightAction::later), Qt::LeftButton);
                QTRY_VERIFY(!host->findChild<SalesInFlightSheet *>());
            }
        }
        // The spy starts only now, so only banners raised by the cancel are counted.
        QSignalSpy tillBanners(&st, &PosScreenState::topBanner);
        // A snapshot of the shell's banners, so only a new "Transaction cancelled" counts below.
        const QStringList before = shellBanners();

        std::optional<FileSizeLimit> diskFull;
        if (phase.endsWith(u"full disk"))
            diskFull.emplace(QFileInfo(Preferences::filePath()).size() + 16);
        wrapper->_handlePOSAction(QStringLiteral("cancel_transaction"));
        QAbstractButton *confirm = nullptr;
        QTRY_VERIFY((confirm = host->findChild<QAbstractButton *>(QStringLiteral("confirmCancelTransactionButton"))));
        QCOMPARE(host->findChild<QLabel *>(QStringLiteral("dialogText"))->text(), question);
        if (phase == u"unknown")
            saveShot(host.get(), QStringLiteral("pos_wrapper_cancel_parks"));
        confirm->click();
        QTRY_VERIFY(!host->findChild<QAbstractButton *>(QStringLiteral("confirmCancelTransactionButton")));
        // The limit is lifted once the dialog has closed, so later steps and tests can write
        // again.
        diskFull.reset();

        QStringList said;
        for (const QList<QVariant> &banner : tillBanners)
            said << banner.at(0).toString();
        if (tillSays.isEmpty())
            QVERIFY2(said.isEmpty() || said == QStringList{t(QStringLiteral("pos.parked_saved"))}, qPrintable(said.join(u'|')));
        else
            QVERIFY2(said.contains(tillSays), qPrintable(said.join(u'|')));
        const bool cancelledSaid = shellBanners().count(QStringLiteral("Transaction cancelled")) > before.count(QStringLiteral("Transaction cancelled"));
        // "Cancelled" is said only for a sale that was cleared and not parked; the unknown row
        // clears the till but parks, so it stays silent.
        QCOMPARE(cancelledSaid, cleared && parked == 0);
        QCOMPARE(!st._hasOpenSale(), cleared);
        // ParkedSales(1) reads shop 1's parked sales.
        QCOMPARE(int(ParkedSales(1).all().size()), parked);
        if (cleared)
            QCOMPARE(till->findChild<AmountDisplay *>(QStringLiteral("amountDisplay"))->amountText(), QStringLiteral("€0.00"));
        QVERIFY(!host->findChild<PaymentModal *>() || phase == u"sending");
        if (phase == u"sending") {
            // Releasing the held request lets the send finish and be accepted, so nothing is left
            // in flight when the host goes.
            QVERIFY(shop.backend.releaseHeld());
            QTRY_COMPARE(st._salePayment(), PosScreenState::SalePayment::accepted);
        }

        host.reset();
        // With the host gone, no before-leave hook may remain set.
        QVERIFY(!beforeLeaveHook());
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("kind"); // phone, two, wide
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("amountColumn");
        // Each row gives a window size and mode, the expected layout kind, the side card's width
        // and the amount column's width; a 0 skips that width check.
        QTest::newRow("1920") << QSize(1920, 1080) << "auto" << "wide" << 520 << 440;
        QTest::newRow("1366") << QSize(1366, 768) << "auto" << "wide" << 410 << 355;
        QTest::newRow("1024") << QSize(1024, 768) << "auto" << "two" << 400 << 0;
        QTest::newRow("800 touch") << QSize(800, 600) << "touch" << "two" << 360 << 0;
        QTest::newRow("599") << QSize(599, 800) << "auto" << "phone" << 0 << 0;
        QTest::newRow("phone forced at 1920") << QSize(1920, 1080) << "phone" << "phone" << 0 << 0;
    }
    void layoutFollowsTheWidth()
    {
        QFETCH(QSize, size);
        QFETCH(QString, mode);
        QFETCH(QString, kind);
        QFETCH(int, side);
        QFETCH(int, amountColumn);
        Screen s(QStringLiteral("simple"), Json{{"quick_keys", quickKeys(4)}}, size);
        // Set after the screen is built: the screen follows a preference change, as the next test
        // also shows.
        DevicePreferences::setPosMode(mode);
        auto *card = s.screen->findChild<QWidget *>(QStringLiteral("posSideCard"));
        QCOMPARE(bool(card), kind != u"phone");
        QCOMPARE(bool(s.screen->findChild<QWidget *>(QStringLiteral("phoneActionBar"))), kind == u"phone");
        QCOMPARE(bool(s.screen->findChild<QWidget *>(QStringLiteral("posModeTabs"))), kind != u"phone");
        if (card)
            QCOMPARE(card->width(), side);
        // The quick keys sit in their own panel beside the amount on a wide till, else in a row above it.
        QCOMPARE(bool(s.screen->findChild<QWidget *>(QStringLiteral("quickKeysPanel"))), kind == u"wide");
        QCOMPARE(bool(s.screen->findChild<QWidget *>(QStringLiteral("quickKeysRow"))), kind != u"wide");
        if (amountColumn)
            QCOMPARE(s.screen->findChild<QWidget *>(QStringLiteral("amountEntry"))->width(), amountColumn);
        // Put back to auto so later tests start from the width-driven layout.
        DevicePreferences::setPosMode(QStringLiteral("auto"));
    }

    void layoutChangesKeepTheSaleAndTheTab()
    {
        Screen s(QStringLiteral("simple"), Json::object(), QSize(1366, 768));
        // "725" is 7.25.
        s.type(QStringLiteral("725"));
        s.screen->findChild<QAbstractButton *>(QStringLiteral("posTab_2"))->click();
        QCOMPARE(s.screen->state()._tabIndex, 2);
        // 560 is under 600, so the till switches to the phone layout while keeping the tab and the
        // amount.
        s.host->resize(560, 800);
        QTRY_VERIFY(s.screen->findChild<QWidget *>(QStringLiteral("phoneActionBar")));
        QCOMPARE(s.screen->state()._tabIndex, 2);
        QCOMPARE(s.screen->state()._saleAmount(), 7.25);
        // A preference change switches the layout just as well.
        DevicePreferences::setPosMode(QStringLiteral("desk"));
        QTRY_VERIFY(s.screen->findChild<QWidget *>(QStringLiteral("posSideCard")));
        // A forced desk mode gives the 400-wide side card even at 560.
        QCOMPARE(s.screen->findChild<QWidget *>(QStringLiteral("posSideCard"))->width(), 400);
        s.screen->findChild<QAbstractButton *>(QStringLiteral("posTab_0"))->click();
        QTRY_VERIFY(s.screen->findChild<AmountDisplay *>(QStringLiteral("amountDisplay")));
        QCOMPARE(s.amount(), QStringLiteral("€7.25"));
        DevicePreferences::setPosMode(QStringLiteral("auto"));
    }

    // Keys typed at a person's pace while the till was busy reach it in one batch: every digit
    // lands, none is taken for a scanner.
    void digitsTypedDuringAStallAllLand()
    {
        Screen s(QStringLiteral("simple"), Json::object(), QSize(1366, 768));
        // 150 ms apart, person speed, but all four keys arrive in one pass.
        s.typeWhileBusy(QStringLiteral("1250"), 150);
        s.keys()->deliverPending(); // the last digit's 60 ms
        QCOMPARE(s.amount(), QStringLiteral("€12.50"));
        QCOMPARE(s.scans(), 0);
    }

    // A name typed fast into a text field is that field's text, not a card to look up.
    void fastTypingIntoATextFieldIsNoScan()
    {
        Screen s(QStringLiteral("simple"), Json::object(), QSize(1366, 768));
        auto *field = new QLineEdit(s.host.get());
        field->setObjectName(QStringLiteral("printerName"));
        field->show();
        field->setFocus();
        QVERIFY(field->hasFocus());
        // 40 ms apart is scanner speed, yet the keys go to the focused text field and must stay
        // its text.
        s.typeWhileBusy(QStringLiteral("Kassa12"), 40, /*thenEnter=*/true);
        QCOMPARE(field->text(), QStringLiteral("Kassa12"));
        // Moves the fake clock on and runs events, so any timed handling of the keys has had its
        // chance before the checks.
        s.clock.advanceMs(600);
        QCoreApplication::processEvents();
        QCOMPARE(s.scans(), 0);
        QVERIFY(s.screen->state()._scanBuffer.isEmpty());
        QCOMPARE(s.amount(), QStringLiteral("€0.00"));
    }

    // Nine digits typed at 8 keys a second into the manual entry land in order and look the
    // card up; after it is not found (no card 100-200-399), the submit key looks the same
    // digits up again.
    void manualCardEntryTypedDuringAStall()
    {
        Screen s(QStringLiteral("simple"), Json::object(), QSize(1366, 768));
        // The till looks cards up for the session of the run.
        QVERIFY(mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{QStringLiteral("STAFF-0001")})).success);
        auto signOut = qScopeGuard([] { (void)mirevo::test::awaitTask(AuthProvider::instance().logout()); });
        s.screen->state()._showManualInputBottomSheet();
        ManualInputBottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = s.host->findChild<ManualInputBottomSheet *>()));
        // The posted keys go to the focused widget, so the keypad must hold focus first.
        QTRY_VERIFY(sheet->keypad()->keys()->hasFocusInside());
        s.typeWhileBusy(QStringLiteral("100200399"), 125);
        sheet->keypad()->keys()->deliverPending();
        QCOMPARE(sheet->digits().join(QString()), QStringLiteral("100200399"));
        QTRY_COMPARE(s.scans(), 1);
        QCOMPARE(jd(s.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan")).back().json()["qr_code"]),
                 QByteArray(R"("100-200-399")"));
        QTRY_VERIFY(!s.screen->state()._scanInProgress);
        QVERIFY(s.host->findChild<ManualInputBottomSheet *>());
        // The sheet stayed open after the miss; its submit key sends the same digits again.
        sheet->findChild<QAbstractButton *>(QStringLiteral("keypadSubmit"))->click();
        QTRY_COMPARE(s.scans(), 2);
        QCOMPARE(jd(s.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan")).back().json()["qr_code"]),
                 QByteArray(R"("100-200-399")"));
    }

    // The tier-discount row shows the percent the money was taken at: the parts' own when
    // the till books to parts, none when the lines take different percents.
    // The side panel's top: the customer's header, tier and statistics only with a card held;
    // a customer map without a card (an owner found some other way) shows the scanning card.
    void sidePanelTopByCustomer_data()
    {
        QTest::addColumn<QByteArray>("customer");
        QTest::addColumn<bool>("held");
        Json noCard = tierCustomer();
        noCard.erase("card");
        // The customer goes into the table as JSON text and is parsed back in the test.
        QTest::newRow("card and tier") << QByteArray(tierCustomer().dump().c_str()) << true;
        QTest::newRow("tier without card") << QByteArray(noCard.dump().c_str()) << false;
        QTest::newRow("no customer") << QByteArray("{}") << false;
    }
    void sidePanelTopByCustomer()
    {
        QFETCH(QByteArray, customer);
        QFETCH(bool, held);
        Screen s(QStringLiteral("simple"), Json::object(), QSize(1366, 768), *parseJson(customer));
        QCoreApplication::processEvents();
        const auto shown = [&s](const char *name) {
            QWidget *w = s.screen->findChild<QWidget *>(QString::fromLatin1(name));
            // isVisibleTo the screen judges the widget within the till, whatever the window's own
            // state.
            return w && w->isVisibleTo(s.screen);
        };
        // Only a held card brings the tier panel, the customer header and the stats row; otherwise
        // the scanning card shows.
        QCOMPARE(shown("tierPanelRegion"), held);
        QCOMPARE(shown("compactClientHeader"), held);
        QCOMPARE(shown("storeStatsRow"), held);
        QCOMPARE(shown("scanningCard"), !held);
    }

    void tierRowShowsThePercentTakenTheChipTheTiersOwn_data()
    {
        QTest::addColumn<QList<int>>("rows"); // the chooser row of each 5.00 line
        QTest::addColumn<QString>("value");
        // Each line is 5.00 under a 2.5 % tier: one 5 % line takes 0.25; two take 0.50; 5 % plus
        // 10 % gives 0.25 + 0.50 = 0.75, with no single percent to show.
        QTest::newRow("one part at 5 % under a 2.5 % tier") << QList<int>{1} << "-€0.25 (5%)";
        QTest::newRow("two lines at 5 %") << QList<int>{1, 1} << "-€0.50 (5%)";
        QTest::newRow("lines at 5 % and 10 %") << QList<int>{1, 2} << "-€0.75";
    }
    void tierRowShowsThePercentTakenTheChipTheTiersOwn()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QString, value);
        Json partList = Json::array();
        partList.push_back(Json{{"id", 1}, {"code", "goods"}, {"name", {{"lt", "Prekės"}, {"en", "Goods"}}}, {"is_default", true},
                                {"discount_percent", 5}});
        partList.push_back(Json{{"id", 2}, {"code", "services"}, {"name", {{"lt", "Paslaugos"}, {"en", "Services"}}},
                                {"discount_percent", 10}});
        Json held = tierCustomer();
        // The tier's percent differs from both parts', so the test can tell which one the row
        // shows.
        held["tier"]["discount_percent"] = 2.5;
        Screen s(QStringLiteral("simple"), Json{{"purchase_parts", partList}}, QSize(1366, 768), held);
        for (const int row : rows) {
            s.type(QStringLiteral("500"));
            s.enter();
            QTRY_VERIFY(s.chooser());
            // The digit key picks the chooser row from 1: 1 is "goods" at 5 %, 2 is "services" at
            // 10 %.
            QTest::keyClick(s.chooser(), char('0' + row));
            QTRY_VERIFY(!s.chooser());
        }
        QTRY_COMPARE(s.screen->state()._lines().size(), rows.size());
        QTRY_COMPARE(s.screen->findChild<TotalsPanel *>(QStringLiteral("totalsPanel"))->valueOf(QStringLiteral("tierDiscount")), value);
        // The chip names the tier, and with it the tier's own discount, whatever the parts take.
        auto *panel = s.screen->findChild<ClientTierInfo *>(QStringLiteral("clientTierInfo"));
        QVERIFY(panel && panel->tierChip());
        // The chip keeps the tier's own 2.5 % whatever the lines were charged.
        QCOMPARE(panel->tierChip()->text(), QStringLiteral("Gold · -2.5%"));
    }

    // A theme switch with a sale open: the totals and the customer's name take the new
    // theme's ink at once, not at the next sign-in.
    void themeSwitchRecoloursAnOpenSale()
    {
        Screen s(QStringLiteral("simple"), Json::object(), QSize(1366, 768), tierCustomer());
        s.type(QStringLiteral("1250"));
        s.enter();
        QTRY_VERIFY(s.screen->state()._amountConfirmed());
        // Takes the last label with that name, since more than one may exist.
        auto inkOf = [&](const char *name) {
            QLabel *label = nullptr;
            for (QLabel *l : s.screen->findChildren<QLabel *>(QString::fromLatin1(name)))
                label = l;
            return label ? label->palette().color(QPalette::WindowText) : QColor();
        };
        const QColor lightTotal = inkOf("totalValue_total");
        QVERIFY(lightTotal.isValid());
        AppTheme::apply(qApp, AppTheme::darkTheme());
        QCoreApplication::processEvents();
        const QColor darkTotal = inkOf("totalValue_total");
        const QColor darkInk = AppTextStyles::payAmount().color;
        AppTheme::apply(qApp, AppTheme::lightTheme());
        QCoreApplication::processEvents();
        // The two themes must differ in ink, or the recolour check would pass without proving
        // anything.
        QVERIFY(lightTotal != darkInk);
        // The open sale's total took the dark ink at once, and took the light ink back once
        // switched again.
        QCOMPARE(darkTotal, darkInk);
        QCOMPARE(inkOf("totalValue_total"), lightTotal);
    }

    void keypadKeysAndQuickKeysBookTheAmount()
    {
        Screen s(QStringLiteral("simple"), Json{{"quick_keys", quickKeys(3)}}, QSize(1024, 768));
        auto click = [&](const char *name) {
            s.clock.advanceMs(200);
            QTest::mouseClick(s.screen->findChild<QAbstractButton *>(QString::fromLatin1(name)), Qt::LeftButton);
        };
        // Clicks are 200 ms apart on the fake clock, like typing.
        click("numKey_5");
        click("numKey_00");
        click("numKey_decimal");
        // 5 then 00 reads 5.00; the decimal key changes nothing shown.
        QCOMPARE(s.amount(), QStringLiteral("€5.00"));
        click("quickKey_0"); // 1.50
        // Quick key 0 adds 1.50, making 6.50, and confirms the amount so a manual-amount item
        // appears.
        QCOMPARE(s.amount(), QStringLiteral("€6.50"));
        QVERIFY(s.screen->state()._amountConfirmed());
        QTRY_VERIFY(s.screen->findChild<QWidget *>(QStringLiteral("itemManualAmount")));
        QCOMPARE(s.total(), QStringLiteral("€6.50"));
        click("numKey_clear");
        // Clear empties the amount and the items list.
        QCOMPARE(s.amount(), QStringLiteral("€0.00"));
        QTRY_VERIFY(s.screen->findChild<QWidget *>(QStringLiteral("itemsEmpty"))->isVisible());
    }

    void rightClickSelectsTheLineBeforeItsMenu()
    {
        // With a single part, Enter books each typed amount without a chooser step.
        Screen s(QStringLiteral("simple"), Json{{"purchase_parts", parts(1)}}, QSize(1366, 768));
        s.type(QStringLiteral("300"));
        s.enter();
        s.type(QStringLiteral("450"));
        s.enter();
        QTRY_COMPARE(s.screen->state()._lines().size(), 2);
        QWidget *row = nullptr;
        QTRY_VERIFY((row = s.screen->findChild<QWidget *>(QStringLiteral("itemLine_1"))));
        // A right click on the second line selects it before its menu opens.
        QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 10));
        QCOMPARE(s.screen->state()._selectedLine(), std::optional<int>(1));
        auto *menu = s.screen->findChild<QMenu *>(QStringLiteral("lineMenu"));
        QVERIFY(menu);
        // Closed without a choice: the selection and the line stay.
        menu->close();
        QCOMPARE(s.screen->state()._lines().size(), 2);
        QCOMPARE(s.screen->state()._selectedLine(), std::optional<int>(1));
        QTest::mouseClick(s.screen->findChild<QWidget *>(QStringLiteral("itemLine_1")), Qt::RightButton, {}, QPoint(20, 10));
        // The menu's first action removes the selected line.
        s.screen->findChild<QMenu *>(QStringLiteral("lineMenu"))->actions().first()->trigger();
        QCOMPARE(s.screen->state()._lines().size(), 1);
    }

    // After a paid sale a narrow till closes its full-window cart page, with the real closer.
    void paidSaleClosesTheCartPageOfANarrowTill()
    {
        Screen s(QStringLiteral("simple"), Json::object(), QSize(420, 800), customer());
        auto *bar = s.screen->findChild<PhoneActionBar *>(QStringLiteral("phoneActionBar"));
        QVERIFY(bar);
        s.type(QStringLiteral("1000"));
        emit bar->cartPressed();
        QVERIFY(s.screen->cartPage());
        PosScreenState &state = s.screen->state();
        state._saleEndStage = 1; // what an accepted sale leaves due
        // One step clears the sale and closes the cart page.
        state._saleEndStep();
        QCOMPARE(state._saleAmount(), 0.0);
        QTRY_VERIFY(!s.screen->cartPage());
        // The step may leave a second stage due; running it must close nothing more.
        if (state._saleEndStage == 2)
            state._saleEndStep(); // nothing more lies over the till: nothing else closes
        QVERIFY(!s.screen->cartPage());
    }

    void phoneBarOpensTheMenuAndTheCartPage()
    {
        Screen s(QStringLiteral("simple"), Json::object(), QSize(420, 800), customer());
        auto *bar = s.screen->findChild<PhoneActionBar *>(QStringLiteral("phoneActionBar"));
        QVERIFY(bar);
        s.type(QStringLiteral("1000"));
        // The cart button shows the sale amount: "1000" gives €10.00.
        QCOMPARE(bar->cartButton()->text(), QStringLiteral("€10.00"));
        emit bar->cartPressed();
        QVERIFY(s.screen->cartPage());
        saveShot(s.host.get(), QStringLiteral("pos_phone_cart_page"));
        // A statistics item picks its tab and closes the page.
        QTest::mouseClick(s.screen->cartPage()->findChild<QAbstractButton *>(QStringLiteral("statCoupons")), Qt::LeftButton);
        // The coupons statistic opens tab 2 and closes the cart page.
        QCOMPARE(s.screen->state()._tabIndex, 2);
        QTRY_VERIFY(!s.screen->cartPage());
        emit bar->menuPressed();
        PosMenuSheet *menu = nullptr;
        QTRY_VERIFY((menu = s.host->findChild<PosMenuSheet *>()));
        saveShot(s.host.get(), QStringLiteral("pos_phone_menu"));
        // The menu's first card opens tab 0.
        QTest::mouseClick(menu->card(0), Qt::LeftButton);
        QCOMPARE(s.screen->state()._tabIndex, 0);
    }

    // F2 belongs to a shown full till (its product search); elsewhere the shell locks with
    // it. The key goes in at the window, where the shell sees it first.
    void f2SearchesOnAFullTillAndLocksElsewhere_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::newRow("full") << "full";
        QTest::newRow("simple") << "simple";
    }
    void f2SearchesOnAFullTillAndLocksElsewhere()
    {
        QFETCH(QString, posType);
        SignedInShop shop;
        QVERIFY(shop.signedIn);
        AuthProvider &auth = shop.auth;
        FakeBackend &backend = shop.backend;
        // A staff member remembered on the till: the shell's F2 really locks.
        QVERIFY(!mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Kasininkė"), QStringLiteral("1234"), 11)));
        mirevo::test::awaitTask(auth.refreshRememberedStaff());
        QVERIFY(auth.hasRememberedStaff());
        backend.state()["pos_settings"]["1"] = Json::object();
        Preferences::setString(QStringLiteral("selected_shop_pos_type"), posType);

        MainNavigation::Options options;
        options.pos.tillFactory = &POSScreen::create;
        auto host = std::make_unique<OverlayHost>();
        auto *shell = new MainNavigation(auth, options);
        host->setPage(shell);
        host->resize(1280, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        QTRY_VERIFY(shell->posWrapper());
        auto *till = qobject_cast<POSScreen *>(shell->posWrapper()->till());
        QVERIFY(till);
        QTRY_VERIFY(till->state()._posTypeLoaded);
        // The shell opens on its till tab.
        QCOMPARE(shell->tabIndex(), 1);
        QVERIFY(till->state()._showingCategories);

        QTest::keyClick(host->windowHandle(), Qt::Key_F2);
        const bool full = posType == u"full";
        // On a full till F2 goes to the product search and leaves the categories view with the
        // staff still signed in. On a simple till the shell locks, which ends the session.
        QCOMPARE(shell->isLocking(), !full);
        QCOMPARE(till->state()._showingCategories, !full);
        QTRY_VERIFY(!shell->isLocking());
        QCOMPARE(auth.isAuthenticated(), full);

        if (full) {
            // With the settings tab in front the till's shortcuts are off: F2 locks there.
            shell->_onTabChanged(2);
            QTest::keyClick(host->windowHandle(), Qt::Key_F2);
            QVERIFY(shell->isLocking());
            QTRY_VERIFY(!shell->isLocking());
            QVERIFY(!auth.isAuthenticated());
        }

        host.reset();
        // Drops the enrolled staff member so later tests start with none remembered.
        QuickLoginService::device().setValue(std::nullopt);
    }

    // Not a check: the till at the usual window sizes and a phone, in both themes, empty
    // and with sales, for a person to look at.
    void shots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("scene");
        // Six sizes × two themes × six scenes make 72 rows.
        const QStringList scenes{"empty", "lines", "amount", "coupon", "cart", "games"};
        // 800x600 twice: a desk till's 400-wide side panel and a touch till's 360.
        const QList<std::pair<QSize, QString>> sizes{{QSize(1920, 1080), "auto"}, {QSize(1366, 768), "auto"},
                                                     {QSize(1024, 768), "auto"},   {QSize(800, 600), "auto"},
                                                     {QSize(800, 600), "touch"},   {QSize(400, 780), "auto"}};
        for (const auto &[size, mode] : sizes)
            for (const bool dark : {false, true})
                for (const QString &scene : scenes)
                    QTest::newRow(QStringLiteral("%1x%2%3 %4 %5")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(mode == u"auto" ? QString() : QLatin1Char('_') + mode)
                                      .arg(dark ? u"dark" : u"light", scene)
                                      .toUtf8())
                        << size << mode << dark << scene;
    }
    void shots()
    {
        // Skipped unless screenshots are asked for through the environment.
        if (!screenshotsWanted())
            QSKIP("MIREVO_SCREENSHOTS is not set");
        QFETCH(QSize, size);
        QFETCH(QString, mode);
        QFETCH(bool, dark);
        QFETCH(QString, scene);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        // AppColors.brightness is set along with the palette and put back to light at the end, so
        // later tests see the light theme.
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        {
            // empty: a simple till before anyone is identified; lines: purchase lines with an
            // automatic discount, a tier and redeemed points; amount: one typed amount without
            // parts, discounted; coupon: a typed amount and a 10 % coupon's tea; cart: a full
            // till's cart; games: a games till.
            const QString posType = scene == u"cart" ? QStringLiteral("full") : scene == u"games" ? QStringLiteral("games") : QStringLiteral("simple");
            Json settings{{"quick_keys", quickKeys(6)}};
            if (scene == u"lines" || scene == u"empty")
                settings["purchase_parts"] = parts(1);
            if (scene == u"lines" || scene == u"amount")
                settings["discount_rules"] = autoDiscount();
            Screen s(posType, settings, size, scene == u"empty" ? Json::object() : tierCustomer());
            PosScreenState &st = s.screen->state();
            if (mode != u"auto") {
                DevicePreferences::setPosMode(mode);
                // A forced touch mode at 800 wide narrows the side card to 360.
                QTRY_COMPARE(s.screen->findChild<QWidget *>(QStringLiteral("posSideCard"))->width(), 360);
            }
            if (scene == u"lines") {
                s.type(QStringLiteral("1250"));
                s.enter();
                s.type(QStringLiteral("380"));
                s.enter();
                QTRY_COMPARE(st._lines().size(), 2);
            } else if (scene == u"amount") {
                s.type(QStringLiteral("2500"));
                s.enter();
                QTRY_VERIFY(st._amountConfirmed());
            } else if (scene == u"coupon") {
                // Shot with the coupon's banner on: the till's slide in has ended first.
                const auto *slide = s.screen->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
                QTRY_VERIFY(!slide || slide->state() == QAbstractAnimation::Stopped);
                s.type(QStringLiteral("1000"));
                s.enter();
                QTRY_VERIFY(st._amountConfirmed());
                const Json coupon{{"id", 3013}, {"code", "K10PROC-501"},
                                  {"offer", {{"discount_type", "percentage"}, {"discount_value", 10}}}};
                // Builds the coupon's tea line from the coupon's 10 % offer and the product at
                // 2.50, then adds it to the sale.
                st._addCouponProductLine(coupons::couponLine(coupon, Json{{"id", 102}, {"name", "Žalioji arbata"}, {"price", 2.5}}));
            } else if (scene == u"cart") {
                // Seeding the cart and recomputing its total happen in one state change.
                st.setState([&] {
                    st._seedSale({.cart = cartLines()});
                    st._calculateCartTotal();
                });
            }
            if (scene == u"lines" || scene == u"amount" || scene == u"cart")
                st._seedSale({.pointsToRedeem = 50});
            // Lets queued updates run and paint before the shot.
            QTest::qWait(0);
            // For example "till_coupon_800x600_touch_dark".
            const QString name = QStringLiteral("till_%1_%2x%3%4_%5")
                                     .arg(scene)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(mode == u"auto" ? QString() : QLatin1Char('_') + mode)
                                     .arg(dark ? u"dark" : u"light");
            saveShot(s.host.get(), name);
            // On a phone the sale lives on the cart page.
            if (auto *bar = s.screen->findChild<PhoneActionBar *>(QStringLiteral("phoneActionBar")); bar && scene != u"empty") {
                emit bar->cartPressed();
                QTest::qWait(0);
                saveShot(s.host.get(), name + QStringLiteral("_cartpage"));
            }
            DevicePreferences::setPosMode(QStringLiteral("auto"));
        }
        AppColors::brightness = Brightness::light;
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void bannersOfTheStateShowOverTheWindow()
    {
        Screen s(QStringLiteral("simple"), Json::object());
        s.screen->state()._showTopSnackBar(QStringLiteral("Saved"), PosScreenState::kWarningColor);
        // A state banner lands in the host's banner layer, over the window, and not inside the
        // till.
        const auto banners = s.host->widgetsIn(OverlayHost::Layer::banner);
        QCOMPARE(banners.size(), 1);
    }
};

// Registers the class with the suite's test registry; the moc include follows for the Q_OBJECT
// class defined here.
MIREVO_TEST(TestPosScreen)
#include "tst_pos_screen.moc"
