// A keyboard-wedge scanner is never a cashier's hand: whatever has the keyboard focus when a
// code is scanned (the amount keys, a sheet that acts on single keys, a field, the staff
// switch, the sign-in page), no key of the code acts there, and the code goes where a code
// belongs. Driven in the whole application on the development backend's sample data, each
// key stamped with its time: a scanner's keys 15 ms apart, a person's 200 ms.
#include "desk_till.h"
#include "no_network.h"
#include "screenshot.h"
#include "test_registry.h"

#include "core/models/remembered_staff.h"
#include "core/providers/auth_provider.h"
#include "core/services/app_storage.h"
#include "core/services/quick_login_service.h"
#include "core/services/sync_service.h"
#include "features/auth/login_screen.h"
#include "features/auth/staff_switch_screen.h"
#include "features/pos/screens/points_redemption_screen.h"
#include "features/pos/sheets/manual_input_bottom_sheet.h"
#include "features/pos/sheets/part_chooser_sheet.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/register_customer_sheet.h"
#include "features/pos/sheets/sale_discount_sheets.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/scan_codes.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "shared/widgets/field_scan_guard.h"
#include "shared/widgets/phone_number_field.h"
#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/responsive_number_keyboard.h"
#include "shared/widgets/snack_bar.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QSignalSpy>

using namespace mirevo;
using namespace mirevo::test;

namespace {

constexpr int kScannerGapMs = 15;

// Whether the till's scan path read `code`: it verified it as a coupon or looked it up as a
// card, by the scanner or by the manual entry.
bool scanPathRead(const FakeBackend &backend, const QString &code)
{
    for (const RecordedRequest &r : backend.requests()) {
        const Json body = r.json();
        if (r.path.endsWith(u"/coupons/verify") && jsonText(jsonAt(body, "coupon_code")) == code)
            return true;
        if (r.path.endsWith(u"/mirevo-cards/scan") && jsonText(jsonAt(body, "qr_code")) == code)
            return true;
    }
    return false;
}

int requestsEndingWith(const FakeBackend &backend, const QString &tail)
{
    int n = 0;
    for (const RecordedRequest &r : backend.requests())
        if (r.path.endsWith(tail))
            ++n;
    return n;
}

// Two staff members remembered on this till (Jonas, PIN 1357, and Rūta), so that a lock goes
// to the staff switch and a digit 2 of a card would choose someone.
void rememberJonas(DeskTill &d)
{
    Json list = Json::array();
    list.push_back(RememberedStaff{12, QStringLiteral("Jonas Kazlauskas"), QStringLiteral("qt-102")}.toJson());
    list.push_back(RememberedStaff{13, QStringLiteral("Rūta Jankauskienė"), QStringLiteral("qt-103")}.toJson());
    mirevo::test::awaitTask(AppStorage::write(QStringLiteral("quick_login_staff"), toQString(list)));
    const QString device = mirevo::test::awaitTask(QuickLoginService::deviceId());
    d.backend.state()["quick_login"][device.toStdString()]["102"] = Json{{"quick_token", "qt-102"}, {"pin", "1357"}};
    d.backend.state()["quick_login"][device.toStdString()]["103"] = Json{{"quick_token", "qt-103"}, {"pin", "2468"}};
}

QString signedInName()
{
    const std::optional<User> &user = AuthProvider::instance().user();
    return user ? user->name : QString();
}

} // namespace

class TestScannerBursts : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        NotificationProvider::instance().hideNotification();
        DevicePreferences::setAskPaymentMethod(false);
        DevicePreferences::setCustomerByPhone(false);
    }

    // The bursts of the table below, each scanned at each place of the till that has the
    // keyboard: nothing is typed, booked or chosen there, and the till's scan path reads the
    // code, except where it is off (the sale-discount sheets) or refused (the open payment sheet).
    void burstAtTheTill_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("code");
        const QStringList places{QStringLiteral("amount keys"), QStringLiteral("part chooser"), QStringLiteral("discount picker"),
                                 QStringLiteral("payment sheet"), QStringLiteral("points panel"), QStringLiteral("manual entry"),
                                 QStringLiteral("manual entry, phone field")};
        const QList<QPair<const char *, QString>> codes{
            {"customer card", QStringLiteral("MRV-100002")},
            {"staff card", QStringLiteral("20260001")},
            {"coupon", QStringLiteral("K10PROC-504")},
            {"product barcode", QStringLiteral("4770001000011")},
            {"ones and twos", QStringLiteral("2121212")},
        };
        for (const QString &place : places)
            for (const auto &[name, code] : codes)
                QTest::addRow("%s / %s", qPrintable(place), name) << place << code;
    }
    void burstAtTheTill()
    {
        QFETCH(QString, place);
        QFETCH(QString, code);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();

        // The place has the keyboard, with what a person typed there so far.
        std::function<void()> unchanged;
        bool scanPathOn = true;
        if (place == u"amount keys") {
            d.type(QStringLiteral("500"));
            QCOMPARE(s._saleAmount(), 5.0);
            unchanged = [&] { QCOMPARE(s._saleAmount(), 5.0); };
        } else if (place == u"part chooser") {
            d.type(QStringLiteral("1250"));
            d.enter();
            QTRY_VERIFY(d.openSheetContent<PartChooserSheet>() != nullptr);
            // A customer taken over may close the chooser; its digits book nothing either way.
            unchanged = [&] {
                QVERIFY(s._lines().empty());
                QCOMPARE(s._saleAmount(), 12.5);
            };
        } else if (place == u"discount picker") {
            d.type(QStringLiteral("1000"));
            d.key(Qt::Key_F6);
            QTRY_VERIFY(d.openSheetContent<DiscountPickerSheet>() != nullptr);
            scanPathOn = false;
            unchanged = [&] {
                QVERIFY(d.openSheetContent<DiscountPickerSheet>() != nullptr);
                QVERIFY(!d.openSheetContent<DiscountValueSheet>());
                QVERIFY(!s._saleDiscount().has_value());
            };
        } else if (place == u"payment sheet") {
            d.type(QStringLiteral("500"));
            d.enter();
            QTRY_VERIFY(d.openSheetContent<PartChooserSheet>() != nullptr);
            d.type(QStringLiteral("1"));
            QTRY_COMPARE(int(s._lines().size()), 1);
            QTRY_VERIFY(d.focusInTill());
            d.scan(QStringLiteral("MRV-100001"));
            QTRY_VERIFY(!s._currentScanData().empty());
            QTRY_VERIFY(d.focusInTill());
            d.key(Qt::Key_F12);
            QTRY_VERIFY(d.openSheetContent<PaymentModal>() != nullptr);
            // The sale behind its open sheet takes no code: no customer, coupon or product.
            scanPathOn = false;
            unchanged = [&] {
                QVERIFY(d.openSheetContent<PaymentModal>() != nullptr);
                QCOMPARE(d.openSheetContent<PaymentModal>()->selectedMethod(), std::optional<QString>());
                QCOMPARE(requestsEndingWith(d.backend, QStringLiteral("/create-transaction")), 0);
                QCOMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "card"), "card_number")), QStringLiteral("MRV-100001"));
                QCOMPARE(int(s._lines().size()), 1);
                QVERIFY(s._cart().empty());
            };
        } else if (place == u"points panel") {
            d.scan(QStringLiteral("MRV-100001"));
            QTRY_VERIFY(!s._currentScanData().empty());
            QTRY_VERIFY(d.focusInTill());
            d.key(Qt::Key_F4);
            QTRY_VERIFY(d.openSheetContent<PointsRedemptionScreen>() != nullptr);
            d.type(QStringLiteral("5"));
            QCOMPARE(d.openSheetContent<PointsRedemptionScreen>()->typedText(), QStringLiteral("5"));
            unchanged = [&] {
                if (PointsRedemptionScreen *points = d.openSheetContent<PointsRedemptionScreen>())
                    QCOMPARE(points->typedText(), QStringLiteral("5"));
                QCOMPARE(s._pointsToRedeem(), 0.0);
            };
        } else if (place == u"manual entry") {
            d.key(Qt::Key_F3);
            QTRY_VERIFY(d.openSheetContent<ManualInputBottomSheet>() != nullptr);
            d.type(QStringLiteral("7"));
            QTRY_COMPARE(d.openSheetContent<ManualInputBottomSheet>()->digits().join(QString()), QStringLiteral("7"));
            unchanged = [&] {
                if (ManualInputBottomSheet *manual = d.openSheetContent<ManualInputBottomSheet>())
                    QCOMPARE(manual->digits().join(QString()), QStringLiteral("7"));
            };
        } else if (place == u"manual entry, phone field") {
            // A code scanned into the phone field is the till's to read, never a wrong number.
            DevicePreferences::setCustomerByPhone(true);
            d.key(Qt::Key_F3);
            ManualInputBottomSheet *manual = nullptr;
            QTRY_VERIFY((manual = d.openSheetContent<ManualInputBottomSheet>()) != nullptr);
            QTRY_COMPARE(d.focus(), manual->phoneField()->lineEdit());
            d.type(QStringLiteral("86"));
            const QString typed = manual->phoneField()->lineEdit()->text();
            QVERIFY(typed.contains(QStringLiteral("86")));
            unchanged = [&, typed] {
                if (ManualInputBottomSheet *open = d.openSheetContent<ManualInputBottomSheet>())
                    QCOMPARE(open->phoneField()->lineEdit()->text(), typed);
                QCOMPARE(requestsEndingWith(d.backend, QStringLiteral("/mirevo-cards/customer-state")), 0);
                for (const SnackBar *bar : d.window->findChildren<SnackBar *>())
                    QVERIFY2(bar->message() != t(QStringLiteral("scan.phoneInvalid")), "the code was not refused as a phone");
            };
        }
        QVERIFY(d.focus() != nullptr);

        d.settle(scan_codes::kRepeatWindowMs); // a code scanned during the set-up counts again
        d.scan(code, kScannerGapMs);
        d.settle(int(KeyBurstGuard::kFlushMs));
        unchanged();
        if (QTest::currentTestFailed())
            return;
        if (scanPathOn)
            QTRY_VERIFY2(scanPathRead(d.backend, code), "the till reads the code");
        else
            QVERIFY2(!scanPathRead(d.backend, code), "the till reads no code while a sale-discount or payment sheet is open");
        d.settle(HardwareKeys::kGuardMs);
        unchanged();
        if (place != u"payment sheet" || QTest::currentTestFailed())
            return;
        // Pay then books the sale the sheet shows, on the card it was opened for.
        const QString shown = money::toText(s._payableAmount());
        d.type(QStringLiteral("1"));
        d.enter();
        const QString create = QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction");
        QTRY_COMPARE(int(d.backend.requestsTo("POST", create).size()), 1);
        const Json body = d.backend.requestsTo("POST", create).front().json();
        QCOMPARE(jsonText(jsonAt(body, "card_id")), QStringLiteral("9001"));
        QCOMPARE(jsonText(jsonAt(body, "final_amount")), shown);
        QCOMPARE(jsonAt(body, "lines").size(), std::size_t(1));
    }

    // A card scanned while the part chooser is open takes the customer over and books
    // nothing; the chooser is open again at once for the new customer's parts, with the
    // amount still pending and no key pressed, so the cashier's next key, the 2 meant for
    // it, books 12.50 to the second part (never 125.02 typed onto the amount).
    void cardWhileThePartChooserIsOpenBooksTheChosenPart()
    {
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();
        d.type(QStringLiteral("1250"));
        d.enter();
        PartChooserSheet *chooser = nullptr;
        QTRY_VERIFY((chooser = d.openSheetContent<PartChooserSheet>()) != nullptr);
        QVERIFY(chooser->rowCount() >= 2);
        d.scan(QStringLiteral("MRV-100001"), kScannerGapMs);
        QTRY_COMPARE(jsonText(jsonAt(jsonAt(s._currentScanData(), "card"), "card_number")), QStringLiteral("MRV-100001"));
        QVERIFY(s._lines().empty());
        QTRY_VERIFY(d.openSheetContent<PartChooserSheet>() != nullptr);
        QCOMPARE(s._saleAmount(), 12.5);
        saveShot(d.window.get(), QStringLiteral("burst_part_chooser_after_card"));
        d.type(QStringLiteral("2"));
        QTRY_COMPARE(int(s._lines().size()), 1);
        QCOMPARE(s._lines()[0].amount, 12.5);
        QCOMPARE(s._lines()[0].part.code.toLower(), QStringLiteral("services"));
        QCOMPARE(s._saleAmount(), 12.5);
        QVERIFY(!d.openSheetContent<PartChooserSheet>());
    }

    // On a full till with the catalogue search focused, a product's barcode scanned adds the
    // product and leaves the search as typed; a person's letters still reach it. The sample
    // barcodes of shop 2, the till online (the backend's catalogue) and offline after the
    // catalogue was synced to the till.
    void barcodeIntoTheCatalogueSearchAddsTheProduct_data()
    {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<qint64>("product");
        QTest::addColumn<bool>("offline");
        QTest::newRow("Kava su pienu, online") << "4770001000011" << qint64(101) << false;
        QTest::newRow("Cinamono bandelė, online") << "4770001000035" << qint64(201) << false;
        QTest::newRow("Kava su pienu, offline after a sync") << "4770001000011" << qint64(101) << true;
    }
    void barcodeIntoTheCatalogueSearchAddsTheProduct()
    {
        QFETCH(QString, barcode);
        QFETCH(qint64, product);
        QFETCH(bool, offline);
        DeskTill d;
        OfflineService::instance().setResolverForTesting(std::make_shared<LoopbackResolver>());
        QVERIFY(d.signInAtTheCatalogueTill());
        PosScreenState &s = d.till()->state();
        if (offline) {
            QVERIFY(mirevo::test::awaitTask(SyncService::instance().forceSync()));
            OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
        }
        auto *search = d.till()->findChild<QLineEdit *>(QStringLiteral("catalogueSearchField"));
        QVERIFY(search);
        d.key(Qt::Key_F2); // the catalogue's search, with the keyboard in it
        QTRY_VERIFY(search->isVisible());
        QTRY_COMPARE(d.focus(), search);
        d.type(QStringLiteral("ka"));
        QCOMPARE(search->text(), QStringLiteral("ka"));

        d.scan(barcode, kScannerGapMs);
        QTRY_COMPARE(int(s._cart().size()), 1);
        QCOMPARE(jsonInt(jsonAt(s._cart()[0], "product_id")).value_or(0), std::int64_t(product));
        d.settle(int(KeyBurstGuard::kFlushMs));
        QCOMPARE(search->text(), QStringLiteral("ka"));
        QCOMPARE(s._searchQuery, QStringLiteral("ka"));
        QCOMPARE(int(s._cart().size()), 1);
        QVERIFY(!scanPathRead(d.backend, barcode)); // nor read as a coupon or a card
        saveShot(d.window.get(), QStringLiteral("burst_barcode_into_search"));
    }

    // However fast the scanner, up to the burst rule's limit, a code scanned into the search
    // leaves the field as it was: its text, where the cursor stood and what was selected. The
    // till runs its timers between the keys, as it does at a real till. The keys reach the
    // field also when no window is the active one (an X session without a window manager has
    // none): they go to the focus widget of the window they are typed into.
    void searchFieldKeepsItsTextThroughBursts_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("active");
        for (const bool active : {true, false}) {
            const char *window = active ? "active window" : "no active window";
            QTest::addRow("2 ms, %s", window) << 2 << active;
            QTest::addRow("4 ms, %s", window) << 4 << active;
            QTest::addRow("8 ms, %s", window) << 8 << active;
            QTest::addRow("the limit, %s", window) << int(FieldScanGuard::kScannerGapMs) - 1 << active;
        }
    }
    void searchFieldKeepsItsTextThroughBursts()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, active);
        DeskTill d;
        OfflineService::instance().setResolverForTesting(std::make_shared<LoopbackResolver>());
        QVERIFY(QTest::qWaitFor([&] { return d.location() == u"/login" && qobject_cast<QLineEdit *>(d.focus()); }));
        d.scan(QStringLiteral("20260003"));
        QTRY_VERIFY(d.till() != nullptr && d.till()->state()._posTypeLoaded);
        PosScreenState &s = d.till()->state();
        if (QTest::qWaitFor([&] { return d.openSheetContent<PinSetupDialog>() != nullptr; }, 1000))
            d.key(Qt::Key_Escape);
        QTRY_VERIFY(!d.openSheetContent<PinSetupDialog>());
        auto *search = d.till()->findChild<QLineEdit *>(QStringLiteral("catalogueSearchField"));
        QVERIFY(search);
        d.key(Qt::Key_F2);
        QTRY_COMPARE(d.focus(), search);
        d.type(QStringLiteral("kava"));
        d.key(Qt::Key_Left);
        d.key(Qt::Key_Left); // the cursor inside the word
        if (!active) {
            QApplication::setActiveWindow(nullptr);
            QVERIFY(!d.focus());
            QCOMPARE(d.window->focusWidget(), search);
        }
        // As the window system hands a key on: to the focus widget of the window it is typed
        // into, stamped with its time.
        const auto key = [&](int k, const QString &text, Qt::KeyboardModifiers mods, int gap) {
            d.clock.advanceMs(gap);
            QWidget *target = d.window->focusWidget();
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent e(type, k, mods, text);
                e.setTimestamp(ulong(d.clock.monotonicMs()));
                QApplication::sendEvent(target, &e);
            }
            QCoreApplication::processEvents();
        };
        const auto burst = [&](const QString &code) {
            for (const QChar c : code)
                key(DeskTill::keyOf(c), QString(c), Qt::NoModifier, gapMs);
            key(Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier, gapMs);
            d.settle(int(KeyBurstGuard::kFlushMs));
        };

        burst(QStringLiteral("4770001000011"));
        QTRY_COMPARE(int(s._cart().size()), 1);
        QCOMPARE(search->text(), QStringLiteral("kava"));
        QCOMPARE(search->cursorPosition(), 2);
        QVERIFY(!search->hasSelectedText());
        QCOMPARE(s._searchQuery, QStringLiteral("kava"));

        key(Qt::Key_Left, {}, Qt::ShiftModifier, 200); // "a" before the cursor selected
        QCOMPARE(search->selectedText(), QStringLiteral("a"));
        burst(QStringLiteral("4770001000035"));
        QTRY_COMPARE(int(s._cart().size()), 2);
        QCOMPARE(search->text(), QStringLiteral("kava"));
        QCOMPARE(search->selectedText(), QStringLiteral("a"));
        QCOMPARE(search->selectionStart(), 1);
        QCOMPARE(search->cursorPosition(), 1);
        QCOMPARE(s._searchQuery, QStringLiteral("kava"));
        QCOMPARE(d.window->focusWidget(), search);
    }

    // A staff card scanned on the staff switch, on its list or in the PIN view of a
    // colleague, signs that person in with the card; nobody's PIN is tried. Digits typed by a
    // person keep their meaning.
    void staffCardOnTheStaffSwitch_data()
    {
        QTest::addColumn<bool>("pinView");
        QTest::addColumn<bool>("stallAfterFirstKey");
        QTest::newRow("list") << false << false;
        QTest::newRow("PIN view of a colleague") << true << false;
        // The till is busy when the card's first key comes: the hold runs out before the
        // next keys, stamped as the scanner sent them, are read. The first key has reached
        // the list as typed, and the card still signs in whole.
        QTest::newRow("list, the till stalls after the first key") << false << true;
    }
    void staffCardOnTheStaffSwitch()
    {
        QFETCH(bool, pinView);
        QFETCH(bool, stallAfterFirstKey);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop()); // Jonas
        rememberJonas(d);
        d.key(Qt::Key_F2);
        QTRY_COMPARE(d.location(), QStringLiteral("/switch"));
        auto *staffSwitch = qobject_cast<StaffSwitchScreen *>(d.app->router()->currentPage());
        QVERIFY(staffSwitch);
        QTRY_VERIFY(!staffSwitch->isLoading() && staffSwitch->staff().size() >= 2);
        QTRY_VERIFY(d.focus() == staffSwitch || staffSwitch->isAncestorOf(d.focus()));
        if (pinView) {
            d.type(QStringLiteral("1"));
            QVERIFY(staffSwitch->selected().has_value());
            QCOMPARE(staffSwitch->selected()->staffId, 12);
            d.type(QStringLiteral("1"));
            QCOMPARE(staffSwitch->pinLength(), 1);
        }
        const int pinTries = requestsEndingWith(d.backend, QStringLiteral("auth/quick-login"));

        const QString card = QStringLiteral("20260001");
        if (stallAfterFirstKey) {
            const auto press = [&](int key, const QString &text, qint64 stamp) {
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent e(type, key, Qt::NoModifier, text);
                    e.setTimestamp(ulong(stamp));
                    QApplication::sendEvent(d.focus() ? d.focus() : d.window.get(), &e);
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
            };
            d.clock.advanceMs(kScannerGapMs);
            qint64 stamp = d.clock.monotonicMs();
            press(DeskTill::keyOf(card.front()), card.left(1), stamp);
            d.clock.advanceMs(KeyBurstGuard::kGapMs);
            QVERIFY(staffSwitch->selected().has_value()); // the first key, handed on as typed
            for (const QChar c : card.mid(1))
                press(DeskTill::keyOf(c), QString(c), stamp += kScannerGapMs);
            press(Qt::Key_Return, QStringLiteral("\r"), stamp += kScannerGapMs);
        } else {
            d.scan(card, kScannerGapMs);
        }
        QTRY_COMPARE(signedInName(), QStringLiteral("Ona Petraitienė"));
        QTRY_VERIFY(d.location() != u"/switch");
        QCOMPARE(requestsEndingWith(d.backend, QStringLiteral("auth/quick-login")), pinTries);
        bool cardSignIn = false;
        for (const RecordedRequest &r : d.backend.requests())
            cardSignIn = cardSignIn || jsonText(jsonAt(r.json(), "barcode")) == card;
        QVERIFY(cardSignIn);
    }

    // The sign-in page: a scanned code keeps every character, whether the field has the
    // focus or the on-screen keyboard (which takes the focus only when pressed).
    void codeOnTheSignInPage_data()
    {
        QTest::addColumn<bool>("keyboardPressed");
        QTest::newRow("field") << false;
        QTest::newRow("on-screen keyboard pressed") << true;
    }
    void codeOnTheSignInPage()
    {
        QFETCH(bool, keyboardPressed);
        DeskTill d;
        QVERIFY(QTest::qWaitFor([&] { return d.location() == u"/login" && qobject_cast<QLineEdit *>(d.focus()); }));
        auto *login = qobject_cast<LoginScreen *>(d.app->router()->currentPage());
        QVERIFY(login);
        auto *field = login->findChild<QLineEdit *>(QStringLiteral("barcodeField"));
        auto *toggle = login->findChild<QAbstractButton *>(QStringLiteral("keyboardButton"));
        QVERIFY(field && toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        ResponsiveNumberKeyboard *keyboard = nullptr;
        QTRY_VERIFY((keyboard = login->findChild<ResponsiveNumberKeyboard *>()) != nullptr && keyboard->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(d.focus(), field); // shown, not pressed: the field keeps the keys
        if (keyboardPressed) {
            QAbstractButton *one = nullptr;
            for (QAbstractButton *b : keyboard->findChildren<QAbstractButton *>())
                if (b->text() == u"1")
                    one = b;
            QVERIFY(one);
            QTest::mouseClick(one, Qt::LeftButton);
            QVERIFY(keyboard->keys()->hasFocusInside());
            QCOMPARE(field->text(), QStringLiteral("1"));
            field->clear();
        }
        d.scan(QStringLiteral("STAFF-0001"), kScannerGapMs);
        const QString login_ = QStringLiteral("/auth/login-barcode");
        QTRY_VERIFY(requestsEndingWith(d.backend, login_) >= 1);
        QString sent;
        for (const RecordedRequest &r : d.backend.requests())
            if (r.path.endsWith(login_))
                sent = jsonText(jsonAt(r.json(), "barcode"));
        QCOMPARE(sent, QStringLiteral("STAFF-0001"));
    }

    // The till reads no code while the registration sheet is open: a code scanned into its
    // phone field types nothing there, and the cashier is told why.
    void burstIntoTheRegistrationPhoneField()
    {
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        auto *registerButton = d.till()->findChild<QAbstractButton *>(QStringLiteral("scanRegisterButton"));
        QVERIFY(registerButton && registerButton->isVisible());
        QTest::mouseClick(registerButton, Qt::LeftButton);
        RegisterCustomerSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = d.openSheetContent<RegisterCustomerSheet>()) != nullptr);
        QLineEdit *phone = sheet->phoneField()->lineEdit();
        QTRY_COMPARE(d.focus(), phone); // the sheet opens with the keys in it
        d.type(QStringLiteral("6"));
        const QString typed = phone->text();
        QVERIFY(typed.contains(u'6'));

        d.scan(QStringLiteral("MRV-100003"), kScannerGapMs);
        d.settle(int(KeyBurstGuard::kFlushMs));
        QCOMPARE(phone->text(), typed);
        QTRY_COMPARE(NotificationProvider::instance().current() ? NotificationProvider::instance().current()->message : QString(),
                     t(QStringLiteral("registerCustomer.scanNotPhone")));
        QVERIFY(!scanPathRead(d.backend, QStringLiteral("MRV-100003")));
        QVERIFY(d.openSheetContent<RegisterCustomerSheet>() != nullptr);
        saveShot(d.window.get(), QStringLiteral("burst_registration_phone"));
    }

    // A sale paid with its answer held at the backend: a second customer's card scanned while
    // the sale is sent, and again while its success banner shows, is refused with the banner
    // and takes nothing over. The sale is booked once, on the first card, for what the sheet
    // showed, and the next sale starts empty.
    void secondCardWhileTheSaleIsPaid()
    {
        DeskTill d;
        DevicePreferences::setAskPaymentMethod(false);
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();
        QSignalSpy banners(&s, &PosScreenState::topBanner);
        // Refused in the words of the phase: being sent, then paid.
        QString refusalKey = QStringLiteral("pos.sale_being_sent");
        const auto refused = [&] {
            for (const QList<QVariant> &b : banners)
                if (b.at(0).toString() == t(refusalKey))
                    return true;
            return false;
        };
        d.type(QStringLiteral("1250"));
        d.enter();
        QTRY_VERIFY(d.openSheetContent<PartChooserSheet>() != nullptr);
        d.type(QStringLiteral("1"));
        QTRY_COMPARE(int(s._lines().size()), 1);
        QTRY_VERIFY(d.focusInTill());
        d.scan(QStringLiteral("MRV-100001"), kScannerGapMs);
        QTRY_COMPARE(cardIdOf(s._currentScanData()), std::optional<std::int64_t>(9001));
        QTRY_VERIFY(d.focusInTill());

        const QString create = QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction");
        d.backend.hold("POST", QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction"));
        d.key(Qt::Key_F12);
        PaymentModal *payment = nullptr;
        QTRY_VERIFY((payment = d.openSheetContent<PaymentModal>()) != nullptr);
        QTRY_VERIFY(d.focus() && (d.focus() == payment || payment->isAncestorOf(d.focus())));
        d.enter();
        QTRY_COMPARE(d.backend.heldCount(), 1);
        QCOMPARE(s._salePayment(), PosScreenState::SalePayment::sending);

        const int scansBefore = requestsEndingWith(d.backend, QStringLiteral("/mirevo-cards/scan"));
        const auto secondCard = [&](const char *when) {
            banners.clear();
            d.settle(scan_codes::kRepeatWindowMs); // a code scanned again counts again
            d.scan(QStringLiteral("MRV-100002"), kScannerGapMs);
            d.settle(int(KeyBurstGuard::kFlushMs));
            QTRY_VERIFY2(refused(), when);
            QCOMPARE(cardIdOf(s._currentScanData()), std::optional<std::int64_t>(9001));
            QCOMPARE(requestsEndingWith(d.backend, QStringLiteral("/mirevo-cards/scan")), scansBefore);
            QCOMPARE(s._saleAmount(), 12.5);
        };
        secondCard("while the sale is sent");
        if (QTest::currentTestFailed())
            return;
        saveShot(d.window.get(), QStringLiteral("burst_second_card_while_sending"));

        QVERIFY(d.backend.releaseHeld());
        QTRY_COMPARE(s._salePayment(), PosScreenState::SalePayment::accepted);
        s._saleEndTimer.stop(); // the reset comes when this test says so
        refusalKey = QStringLiteral("pos.sale_paid");
        secondCard("while the success banner shows");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(s._salePayment(), PosScreenState::SalePayment::accepted);

        for (int i = 0; i < 3 && s._saleEndStage != 0; ++i)
            s._saleEndStep();
        QTRY_COMPARE(s._salePayment(), PosScreenState::SalePayment::open);
        QTRY_VERIFY(!d.openSheetContent<PaymentModal>());
        const auto sent = d.backend.requestsTo("POST", create);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(jsonText(jsonAt(sent[0].json(), "card_id")), QStringLiteral("9001"));
        // €12.50 of goods less the first card's own 5 % goods discount, as shown at Pay.
        QCOMPARE(jsonText(jsonAt(sent[0].json(), "final_amount")), QStringLiteral("11.87"));
        // The refused card is not carried into the next sale.
        QVERIFY(s._currentScanData().empty());
        QVERIFY(s._lines().empty());
        QCOMPARE(s._saleAmount(), 0.0);
    }

    // What the README promises: lock with F2, and Ona signs in by scanning her card on the
    // lock screen.
    void lockThenOnaScansHerCard()
    {
        DeskTill d;
        QVERIFY(d.signInAndChooseShop()); // Jonas
        rememberJonas(d);
        d.key(Qt::Key_F2);
        QTRY_COMPARE(d.location(), QStringLiteral("/switch"));
        saveShot(d.window.get(), QStringLiteral("burst_lock_screen"));
        d.scan(QStringLiteral("20260001"), kScannerGapMs);
        QTRY_COMPARE(signedInName(), QStringLiteral("Ona Petraitienė"));
        QTRY_VERIFY(d.till() != nullptr);
    }
};

MIREVO_TEST(TestScannerBursts)
#include "tst_scanner_bursts.moc"
