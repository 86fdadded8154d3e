// A desk till worked from the keyboard alone, in the whole application against the
// development backend's sample data: every step is a key event sent where the keyboard focus
// is, as a keyboard or a keyboard-wedge scanner would send it.
#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "temp_env.h"
#include "test_paths.h"
#include "test_registry.h"
#include "desk_till.h"
#include "paint_count.h"
#include "sample_app.h"
#include "till_session.h"

#include "app.h"
#include "core/database/database_provider.h"
#include "core/navigation/app_router.h"
#include "core/navigation/app_window.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/app_update_service.h"
#include "core/services/device_preferences.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "features/auth/login_screen.h"
#include "features/auth/pin_setup_dialog.h"
#include "features/auth/staff_switch_screen.h"
#include "core/models/remembered_staff.h"
#include "core/services/app_storage.h"
#include "core/services/quick_login_service.h"
#include "features/main/main_navigation.h"
#include "features/main/pos_wrapper.h"
#include "features/pos/screens/pos_screen.h"
#include "features/pos/sheets/part_chooser_sheet.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/register_customer_sheet.h"
#include "core/utils/localization.h"
#include "shared/widgets/phone_number_field.h"
#include "features/pos/sheets/sale_discount_sheets.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/widgets/pos_side_panel.h"
#include "features/pos/widgets/totals_panel.h"
#include "features/pos/state/scan_input.h"
#include "features/pos/state/till_pause.h"
#include "features/pos/sale/scan_codes.h"
#include "features/pos/widgets/amount_display.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/widgets/totals_panel.h"
#include "core/utils/money.h"
#include "no_network.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

class TestKeyboardSale : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        NotificationProvider::instance().hideNotification();
        DevicePreferences::setAskPaymentMethod(false);
    }

    // A key of the amount repaints, in the side panel, what it changed and each of those
    // once: the figures whose text changed, the pay and park buttons, a totals row that comes (its
    // widgets), the ground of one that goes (the totals panel), the list whose notice goes;
    // nothing else there: no label beside them, no other row, no container beneath them.
    // The sample parts' own discount brings its row and the discounts' row at 0.12.
    void aDigitRepaintsOnlyTheFiguresItChanges_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("subtotal"); // after the key
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::addColumn<QString>("alsoPainted"); // a widget the change may paint, besides
        const QStringList three{QStringLiteral("subtotal"), QStringLiteral("pointsToReceive"), QStringLiteral("total")};
        const QStringList five{QStringLiteral("subtotal"), QStringLiteral("tierDiscount"), QStringLiteral("totalDiscounts"),
                               QStringLiteral("pointsToReceive"), QStringLiteral("total")};
        QTest::newRow("figures only") << QStringLiteral("123") << int(Qt::Key_4) << QStringLiteral("€12.34") << five << QString();
        QTest::newRow("a totals row comes") << QStringLiteral("1") << int(Qt::Key_2) << QStringLiteral("€0.12") << five << QString();
        QTest::newRow("a totals row goes") << QStringLiteral("12") << int(Qt::Key_Backspace) << QStringLiteral("€0.01") << three
                                           << QStringLiteral("totalsPanel/mirevo::TotalsPanel");
        QTest::newRow("the list's notice goes") << QString() << int(Qt::Key_1) << QStringLiteral("€0.01") << three
                                                << QStringLiteral("saleItemsList/mirevo::SaleItemsList");
    }
    void aDigitRepaintsOnlyTheFiguresItChanges()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, subtotal);
        QFETCH(QStringList, rowsAfter);
        QFETCH(QString, alsoPainted);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        d.type(typed);
        auto *panel = d.till()->findChild<PosSidePanel *>();
        QVERIFY(panel);
        QTRY_COMPARE(panel->totals()->valueOf(QStringLiteral("subtotal")), money::format(typed.toDouble() / 100));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const auto nameOf = [](const QWidget *w) { return w->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className()); };
        const auto shown = [&] {
            QMap<QString, QString> out; // a widget's name as the counter lists it, its text
            for (QLabel *label : panel->findChildren<QLabel *>())
                out.insert(nameOf(label), label->text());
            for (auto *pay : panel->findChildren<PayAmountButton *>())
                out.insert(nameOf(pay), pay->amountText());
            // Park is offered once the sale holds something.
            for (auto *button : panel->findChildren<PaymentSecondaryButton *>())
                out.insert(nameOf(button), button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)")));
            return out;
        };
        const QMap<QString, QString> before = shown();
        const QList<QWidget *> widgetsBefore = panel->findChildren<QWidget *>();

        PaintCount paints(panel);
        if (key == Qt::Key_Backspace)
            d.key(key);
        else
            d.type(QString(QChar(u'0' + (key - Qt::Key_0))));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCOMPARE(panel->totals()->valueOf(QStringLiteral("subtotal")), subtotal);
        QStringList rows;
        for (const TotalRow &row : panel->totals()->rows())
            rows << row.id;
        QCOMPARE(rows, rowsAfter);
        // What changed: texts, and widgets made for the key (a row that came).
        const QMap<QString, QString> after = shown();
        QStringList changed;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (before.value(it.key()) != it.value())
                changed << it.key();
        for (QWidget *w : panel->findChildren<QWidget *>())
            if (w->isVisible() && !widgetsBefore.contains(w))
                changed << nameOf(w);
        QVERIFY(changed.contains(QStringLiteral("totalValue_subtotal/mirevo::posui::ThemedLabel")));
        QVERIFY(changed.contains(QStringLiteral("paymentBlockPay/mirevo::PayAmountButton")));
        for (const QString &name : std::as_const(paints.names)) {
            QVERIFY2(changed.contains(name) || name == alsoPainted, qPrintable(QStringLiteral("repainted unchanged: ") + paints.names.join(u' ')));
            QVERIFY2(paints.names.count(name) == 1, qPrintable(QStringLiteral("repainted twice: ") + paints.names.join(u' ')));
        }
        for (const QString &name : std::as_const(changed))
            QVERIFY2(paints.names.contains(name), qPrintable(name));
    }

    // Sign-in by scan, a shop chosen, an amount, a customer's card, a typed sale discount,
    // payment by card: keys only, and the sale reaches the backend as typed.
    void wholeSaleByKeyboard()
    {
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        saveShot(d.window.get(), QStringLiteral("keyboard_sale_1_till"));
        PosScreenState &s = d.till()->state();

        // 10.00, booked to Goods with the chooser's key 1.
        d.type(QStringLiteral("1000"));
        QCOMPARE(s._saleAmount(), 10.0);
        d.enter();
        QTRY_VERIFY(d.openSheetContent<QWidget>() != nullptr);
        d.type(QStringLiteral("1"));
        QTRY_COMPARE(int(s._lines().size()), 1);
        QTRY_VERIFY(d.focusInTill());

        // The customer's card by the scanner.
        d.scan(QStringLiteral("MRV-100001"));
        QTRY_COMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "card"), "card_number")), QStringLiteral("MRV-100001"));
        QTRY_VERIFY(d.focusInTill());

        // F6: the rules; the typed-value rule by its number; 2.50 typed at once on the
        // hardware keys, Enter applies it.
        d.key(Qt::Key_F6);
        DiscountPickerSheet *picker = nullptr;
        QTRY_VERIFY((picker = d.openSheetContent<DiscountPickerSheet>()) != nullptr);
        // The picker lists the visible rules in the till's order.
        int typedRule = -1;
        const std::vector<SaleDiscount> rules = s._visibleDiscounts();
        for (int i = 0; i < int(rules.size()); ++i)
            if (rules[std::size_t(i)].name == u"Laisva nuolaida")
                typedRule = i;
        QCOMPARE(picker->rowCount(), int(rules.size()));
        QVERIFY2(typedRule >= 0 && typedRule < 9, "the typed-value rule is among the first nine");
        d.type(QString::number(typedRule + 1));
        QTRY_VERIFY(d.openSheetContent<DiscountValueSheet>() != nullptr);
        d.type(QStringLiteral("250"));
        QCOMPARE(d.openSheetContent<DiscountValueSheet>()->display()->text(), QStringLiteral("\u2212€2.50"));
        saveShot(d.window.get(), QStringLiteral("keyboard_sale_2_typed_discount"));
        d.enter();
        // With purchase lines the discount is given to the line.
        QTRY_VERIFY(s._lines().size() == 1 && s._lines()[0].discount.has_value());
        QTRY_VERIFY(d.focusInTill());
        QCOMPARE(s._lines()[0].amount, 7.5);

        // F12: the payment sheet has the keyboard; 2 chooses card, Enter pays.
        d.key(Qt::Key_F12);
        PaymentModal *payment = nullptr;
        QTRY_VERIFY((payment = d.openSheetContent<PaymentModal>()) != nullptr);
        QTRY_VERIFY(d.focus() && (d.focus() == payment || payment->isAncestorOf(d.focus())));
        QVERIFY(!payment->payButton()->isEnabled());
        d.type(QStringLiteral("2"));
        QCOMPARE(payment->selectedMethod(), std::optional<QString>(QStringLiteral("card")));
        QVERIFY(payment->payButton()->isEnabled());
        saveShot(d.window.get(), QStringLiteral("keyboard_sale_3_payment"));
        d.enter();

        const QString create = QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction");
        QTRY_COMPARE(int(d.backend.requestsTo("POST", create).size()), 1);
        const Json body = d.backend.requestsTo("POST", create).front().json();
        QCOMPARE(jsonText(jsonAt(body, "card_id")), QStringLiteral("9001"));
        QCOMPARE(jsonText(jsonAt(body, "shop_id")), QStringLiteral("1"));
        QCOMPARE(jsonText(jsonAt(body, "payment_method")), QStringLiteral("card"));
        QCOMPARE(jsonText(jsonAt(body, "sale_discount_amount")), QStringLiteral("2.50"));
        QCOMPARE(jsonText(jsonAt(jsonAt(body, "lines")[0], "amount")), QStringLiteral("7.50"));
        QCOMPARE(jsonAt(body, "discounts").size(), std::size_t(1));

        // The till resets for the next customer and keeps the keyboard; nobody signed out.
        QTRY_VERIFY(s._currentScanData().empty() && s._lines().empty());
        QTRY_VERIFY(!d.openSheetContent<PaymentModal>());
        QTRY_VERIFY(d.focusInTill());
        QCOMPARE(d.location(), QStringLiteral("/dashboard"));
        QVERIFY(AuthProvider::instance().isAuthenticated());
        saveShot(d.window.get(), QStringLiteral("keyboard_sale_4_reset"));
    }

    // Rūta's catalogue till (shop 2): a product scanned, the "Kava" key (Alt+1, booked to
    // Goods), her card, F12, card and Enter. The totals, the Pay button and the payment sheet
    // show the one amount due for both lines, and the backend gets the whole sale: "amount"
    // the lines' and the cart's sum, "final_amount" the figure shown.
    void aQuickKeyOnTheCatalogueTillIsPaidWithTheCart()
    {
        DeskTill d;
        OfflineService::instance().setResolverForTesting(std::make_shared<LoopbackResolver>());
        QVERIFY(d.signInAtTheCatalogueTill());
        PosScreenState &s = d.till()->state();
        QTRY_VERIFY(d.focusInTill());

        d.scan(QStringLiteral("4770001000011")); // Kava su pienu, €3.20
        QTRY_COMPARE(int(s._cart().size()), 1);
        d.key(Qt::Key_1, QStringLiteral("1"), Qt::AltModifier); // "Kava", €2.50 to Goods
        QTRY_COMPARE(int(s._lines().size()), 1);
        d.settle(scan_codes::kRepeatWindowMs);
        d.scan(QStringLiteral("MRV-100001"));
        QTRY_COMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "card"), "card_number")), QStringLiteral("MRV-100001"));
        QTRY_VERIFY(d.focusInTill());

        auto *totals = d.till()->findChild<TotalsPanel *>();
        auto *pay = d.till()->findChild<PayAmountButton *>(QStringLiteral("paymentBlockPay"));
        QVERIFY(totals && pay);
        QTRY_COMPARE(totals->valueOf(QStringLiteral("subtotal")), QStringLiteral("€5.70"));
        const QString due = totals->valueOf(QStringLiteral("total"));
        QCOMPARE(pay->amountText(), due);
        saveShot(d.window.get(), QStringLiteral("catalogue_key_and_product_totals"));

        d.key(Qt::Key_F12);
        PaymentModal *payment = nullptr;
        QTRY_VERIFY((payment = d.openSheetContent<PaymentModal>()) != nullptr);
        QCOMPARE(payment->findChild<QLabel *>(QStringLiteral("paymentAmount"))->text(), due);
        QTRY_VERIFY(d.focus() && (d.focus() == payment || payment->isAncestorOf(d.focus())));
        d.type(QStringLiteral("2"));
        saveShot(d.window.get(), QStringLiteral("catalogue_key_and_product_payment"));
        d.enter();

        const QString create = QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction");
        QTRY_COMPARE(int(d.backend.requestsTo("POST", create).size()), 1);
        const Json body = d.backend.requestsTo("POST", create).front().json();
        QCOMPARE(jsonText(jsonAt(body, "amount")), QStringLiteral("5.7"));
        QCOMPARE(QStringLiteral("€") + money::twoDecimals(jsonText(jsonAt(body, "final_amount")).toDouble()), due);
        QCOMPARE(jsonAt(body, "lines").size(), std::size_t(2));
    }

    // An amount typed before the customer came stays through the customer's card and
    // through clearing the customer with the panel's button, and is then booked as typed.
    void aTypedAmountOutlivesTheCustomer()
    {
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();
        // What the till shows: the amount box.
        auto shown = [&] { return d.till()->findChild<AmountDisplay *>(QStringLiteral("amountDisplay"))->amountText(); };
        d.type(QStringLiteral("1250"));
        QTRY_COMPARE(shown(), QStringLiteral("€12.50"));

        d.scan(QStringLiteral("MRV-100001"));
        QTRY_COMPARE(d.till()->findChild<QLabel *>(QStringLiteral("customerName"))->text(), QStringLiteral("Rūta Petraitienė"));
        QTRY_VERIFY(d.focusInTill());
        QCOMPARE(shown(), QStringLiteral("€12.50"));
        saveShot(d.window.get(), QStringLiteral("keyboard_amount_then_customer"));

        QAbstractButton *clear = d.till()->findChild<QAbstractButton *>(QStringLiteral("customerClear"));
        QVERIFY(clear && clear->isVisible());
        QTest::mouseClick(clear, Qt::LeftButton);
        QTRY_VERIFY(s._currentScanData().empty());
        QTRY_COMPARE(shown(), QStringLiteral("€12.50"));

        // Her again, and the amount booked as typed: the first Enter after the scan confirms
        // it (Goods with the chooser's key 1), and her Gold multiplier counts her points.
        QTRY_VERIFY(d.focusInTill());
        d.settle(scan_codes::kRepeatWindowMs); // a repeated code counts only after the repeat window
        d.scan(QStringLiteral("MRV-100001"));
        QTRY_COMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "card"), "card_number")), QStringLiteral("MRV-100001"));
        QTRY_VERIFY(d.focusInTill());
        QCOMPARE(shown(), QStringLiteral("€12.50"));
        d.enter();
        QTRY_VERIFY(d.openSheetContent<QWidget>() != nullptr);
        d.type(QStringLiteral("1"));
        QTRY_COMPARE(int(s._lines().size()), 1);
        QCOMPARE(s._lines()[0].amount, 12.5);
        QCOMPARE(s._tierPointsMultiplier(), 1.5);
    }

    // A burst too short to be a code, then its Enter, while the focus had fallen on the
    // staff-switch button: the Enter presses nothing; the sale stays and nobody is locked out.
    void enterAfterAnIncompleteBurstSignsNobodyOut()
    {
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();
        d.type(QStringLiteral("500"));
        auto *switchButton = d.shell()->findChild<CustomButton *>(QStringLiteral("switchStaffButton"));
        QVERIFY(switchButton && switchButton->isVisible());
        switchButton->setFocus(Qt::OtherFocusReason); // as when a page or sheet went away
        d.scan(QStringLiteral("1234"));
        QCoreApplication::processEvents();
        QCOMPARE(d.location(), QStringLiteral("/dashboard"));
        QVERIFY(AuthProvider::instance().isAuthenticated());
        QCOMPARE(s._saleAmount(), 5.0);
        QVERIFY(d.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/auth/logout")).empty());
    }

    // With an amount typed at the till, Enter is the amount's wherever Tab left the focus: a
    // tab or an action of the shell's header, the staff switch, the agreement reminder, a tab
    // of the till. The part chooser opens; the control is not pressed.
    void enterIsTheAmountsWhereverTabLeftTheFocus_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("Skydelis tab") << "pillTab0";
        QTest::newRow("Kasa tab") << "pillTab1";
        QTest::newRow("Nustatymai tab") << "pillTab2";
        QTest::newRow("refresh") << "posRefreshButton";
        QTest::newRow("till menu") << "posActionsButton";
        QTest::newRow("Keisti darbuotoją") << "switchStaffButton";
        QTest::newRow("Pasirašyti dabar") << "agreementSignNow";
        QTest::newRow("the till's Kuponai tab") << "posTab_2";
    }
    void enterIsTheAmountsWhereverTabLeftTheFocus()
    {
        QFETCH(QString, control);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();
        const int tabBefore = s._tabIndex;
        QStringList stops;
        QWidget *reached = d.tabTo([&](QWidget *w) { return w->objectName() == control; }, &stops);
        QVERIFY2(reached && wt::showsFocusRing(reached), qPrintable(stops.join(u' ')));
        d.type(QStringLiteral("1250"));
        QCOMPARE(s._saleAmount(), 12.5);
        d.enter();
        QTRY_VERIFY(d.openSheetContent<PartChooserSheet>() != nullptr);
        saveShot(d.window.get(), QStringLiteral("keyboard_enter_over_") + control);
        // Nothing else: the till's tab in front, its own tab as it was, nobody locked out,
        // no other sheet or page.
        QCOMPARE(d.location(), QStringLiteral("/dashboard"));
        QCOMPARE(d.shell()->tabIndex(), 1);
        QCOMPARE(s._tabIndex, tabBefore);
        QVERIFY(AuthProvider::instance().isAuthenticated());
        QCOMPARE(int(d.window->findChildren<AdaptiveSheet *>().size()), 1);
        // The chooser's key books it.
        d.type(QStringLiteral("1"));
        QTRY_COMPARE(int(s._lines().size()), 1);
        QCOMPARE(s._lines()[0].amount, 12.5);
    }

    // Digits and Enter typed while another tab is in front go nowhere into the till (no
    // amount builds up behind it); a scanner's code is still read there.
    void keysWhileAnotherTabIsInFront_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("Skydelis, typed") << 0 << false;
        QTest::newRow("Nustatymai, typed") << 2 << false;
        QTest::newRow("Skydelis, scanned") << 0 << true;
        QTest::newRow("Nustatymai, scanned") << 2 << true;
    }
    void keysWhileAnotherTabIsInFront()
    {
        QFETCH(int, tab);
        QFETCH(bool, scanned);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();
        auto *tabButton = d.shell()->findChild<QAbstractButton *>(QStringLiteral("pillTab%1").arg(tab));
        QVERIFY(tabButton);
        tabButton->click();
        QTRY_VERIFY(!d.till()->isVisible());
        if (scanned) {
            d.scan(QStringLiteral("MRV-100001"));
            QTRY_COMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "card"), "card_number")), QStringLiteral("MRV-100001"));
        } else {
            d.type(QStringLiteral("1250"));
            d.enter();
            d.settle(ScanInput::kFlushMs);
            QVERIFY(s._currentScanData().empty());
        }
        QCOMPARE(s._saleAmount(), 0.0);
        QVERIFY(!d.openSheetContent<PartChooserSheet>());
        QCOMPARE(d.shell()->tabIndex(), tab);
        d.shell()->findChild<QAbstractButton *>(QStringLiteral("pillTab1"))->click();
        QTRY_VERIFY(d.till()->isVisible());
        d.settle(HardwareKeys::kGuardMs);
        QCOMPARE(s._saleAmount(), 0.0);
        QVERIFY(s._lines().empty());
    }

    // Registering a phone that is already a customer's (Rūta's): the sheet shows she is one,
    // its button registers her at once with the phone, the card handed out (if any) and the
    // language, and the till takes her over.
    void registeringAKnownPhoneTakesTheCustomerOver_data()
    {
        QTest::addColumn<QString>("card"); // handed out with the registration, "" for none
        QTest::addColumn<QString>("heldCard");
        QTest::newRow("phone only") << "" << "MRV-100001";
        QTest::newRow("with a card handed out") << "MRV-900002" << "MRV-900002";
    }
    void registeringAKnownPhoneTakesTheCustomerOver()
    {
        QFETCH(QString, card);
        QFETCH(QString, heldCard);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();
        QVERIFY(d.tabTo([](QWidget *w) { return w->objectName() == u"scanRegisterButton"; }));
        d.enter();
        RegisterCustomerSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = d.openSheetContent<RegisterCustomerSheet>()) != nullptr);
        QTRY_COMPARE(d.focus(), sheet->phoneField()->lineEdit());
        d.type(QStringLiteral("61234567"));
        QTRY_COMPARE(sheet->layout(), RegisterCustomerSheet::Layout::customer);
        if (!card.isEmpty()) {
            QVERIFY(d.tabTo([](QWidget *w) { return w->objectName() == u"registerCardNumber"; }, nullptr, 20));
            d.type(card);
        }
        saveShot(d.window.get(), QStringLiteral("register_known_phone"));
        QCOMPARE(sheet->submitButton()->text(), t(QStringLiteral("registerCustomer.continue")));
        QVERIFY(d.tabTo([&](QWidget *w) { return w == static_cast<QWidget *>(sheet->submitButton()); }, nullptr, 20));
        d.enter();
        QTRY_COMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "card"), "card_number")), heldCard);
        QCOMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "owner"), "name")), QStringLiteral("Rūta Petraitienė"));
        QTRY_VERIFY(!d.openSheetContent<RegisterCustomerSheet>());
        const auto sent = d.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/register"));
        QCOMPARE(int(sent.size()), 1);
        const Json body = sent.front().json();
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, card.isEmpty() ? (QStringList{"shop_id", "phone", "language", "send_notification"})
                                      : (QStringList{"shop_id", "phone", "card_number", "language", "send_notification"}));
        QCOMPARE(jsonText(jsonAt(body, "phone")), QStringLiteral("+37061234567"));
    }

    // A lock while the PIN offer is open: the offer belongs to the page the lock replaces and
    // closes with it; the next person's digits reach the staff switch, not the offer.
    void lockClosesThePinOffer()
    {
        DeskTill d;
        QVERIFY(QTest::qWaitFor([&] { return d.location() == u"/login" && qobject_cast<QLineEdit *>(d.focus()); }));
        d.scan(QStringLiteral("20260001"));
        QTRY_VERIFY(d.till() != nullptr);
        QTRY_VERIFY(d.openSheetContent<PinSetupDialog>() != nullptr);
        saveShot(d.window.get(), QStringLiteral("keyboard_lock_1_pin_offer"));
        // Another staff member is remembered on this till, so F2 locks to the staff switch.
        Json list = Json::array();
        list.push_back(RememberedStaff{12, QStringLiteral("Jonas Kazlauskas"), QStringLiteral("qt-102")}.toJson());
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("quick_login_staff"), toQString(list)));
        const QString device = mirevo::test::awaitTask(QuickLoginService::deviceId());
        d.backend.state()["quick_login"][device.toStdString()]["102"] = Json{{"quick_token", "qt-102"}, {"pin", "1357"}};
        d.key(Qt::Key_F2);
        QTRY_COMPARE(d.location(), QStringLiteral("/switch"));
        QTRY_VERIFY(!d.openSheetContent<PinSetupDialog>());
        auto *staffSwitch = qobject_cast<StaffSwitchScreen *>(d.app->router()->currentPage());
        QVERIFY(staffSwitch);
        QTRY_VERIFY(!staffSwitch->isLoading() && !staffSwitch->staff().isEmpty());
        QTRY_VERIFY2(d.focus() == staffSwitch || staffSwitch->isAncestorOf(d.focus()),
                     d.focus() ? qPrintable(d.focus()->objectName()) : "nothing has the keyboard");
        d.type(QStringLiteral("1"));
        QVERIFY(staffSwitch->selected().has_value());
        QCOMPARE(staffSwitch->selected()->staffId, 12);
        saveShot(d.window.get(), QStringLiteral("keyboard_lock_2_staff_switch"));
    }
};

MIREVO_TEST(TestKeyboardSale)
#include "tst_keyboard_sale.moc"
