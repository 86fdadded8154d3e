// Each screen walked with the keyboard alone: Tab reaches every action a person needs, the
// control reached shows the focus mark, and Enter or Space does what a click does. Driven
// in the whole application on the development backend's sample data.
#include "desk_till.h"
#include "screenshot.h"
#include "test_registry.h"

#include "core/models/remembered_staff.h"
#include "core/providers/auth_provider.h"
#include "core/services/app_storage.h"
#include "core/services/quick_login_service.h"
#include "core/utils/localization.h"
#include "features/auth/staff_switch_screen.h"
#include "features/pos/sheets/shortcuts_help_dialog.h"
#include "features/pos/widgets/number_keyboard.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/widgets/pos_pill.h"
#include "shared/widgets/toggle_switch.h"
#include "shared/widgets/widget_theme.h"

#include <functional>

using namespace mirevo;
using namespace mirevo::test;

namespace {

QWidget *tabTo(DeskTill &d, const std::function<bool(QWidget *)> &wanted, QStringList *stops = nullptr, int most = 120)
{
    return d.tabTo(wanted, stops, most);
}

template<typename T>
bool is(QWidget *w)
{
    return qobject_cast<T *>(w) != nullptr;
}

bool named(QWidget *w, const QString &prefix)
{
    return w->objectName().startsWith(prefix);
}

} // namespace

class TestKeyboardWalk : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        NotificationProvider::instance().hideNotification();
        DevicePreferences::setAskPaymentMethod(false);
    }

    // The till: Tab reaches the keypad, the sale-discount pills, the mode tabs, Pay and the
    // shell's tabs, each with the focus mark; a keypad key types with Space and Enter; the
    // shell's Settings tab opens with Enter, and "Ask payment method" is turned on with
    // Space, without the mouse.
    void tillAndSettings()
    {
        DeskTill d;
        DevicePreferences::setAskPaymentMethod(false);
        QVERIFY(d.signInAndChooseShop());
        PosScreenState &s = d.till()->state();

        struct Wanted
        {
            const char *what;
            std::function<bool(QWidget *)> accepts;
        };
        const QList<Wanted> wanted{
            {"a keypad key", [](QWidget *w) { return is<NumberKey>(w); }},
            {"a sale-discount pill", [](QWidget *w) { return is<PosPill>(w); }},
            {"Pay", [](QWidget *w) { return is<PayAmountButton>(w) || w->objectName() == u"numKey_action"; }},
            {"a tab of the shell", [](QWidget *w) { return named(w, QStringLiteral("pillTab")); }},
        };
        for (const Wanted &item : wanted) {
            QStringList stops;
            QWidget *reached = tabTo(d, item.accepts, &stops);
            QVERIFY2(reached, qPrintable(QStringLiteral("Tab never reached %1; stops: %2").arg(QLatin1String(item.what), stops.join(u' '))));
            QVERIFY2(wt::showsFocusRing(reached), item.what);
        }
        saveShot(d.window.get(), QStringLiteral("walk_till_focus"));

        // A keypad key reached with Tab types its digit with Space; Enter presses it too.
        auto *seven = qobject_cast<NumberKey *>(tabTo(d, [](QWidget *w) { return is<NumberKey>(w) && static_cast<NumberKey *>(w)->text() == u"7"; }));
        QVERIFY(seven);
        d.key(Qt::Key_Space, QStringLiteral(" "));
        d.settle(HardwareKeys::kGuardMs);
        QTRY_COMPARE(s._saleAmount(), 0.07);
        d.enter();
        d.settle(HardwareKeys::kGuardMs);
        QTRY_COMPARE(s._saleAmount(), 0.77);
        QVERIFY(!d.openSheetContent<QWidget>()); // Enter pressed the key, it confirmed nothing

        // F1 opens the shortcut help; Esc closes it.
        d.key(Qt::Key_F1);
        QTRY_VERIFY(d.openSheetContent<ShortcutsHelpDialog>() != nullptr);
        d.key(Qt::Key_Escape);
        QTRY_VERIFY(!d.openSheetContent<ShortcutsHelpDialog>());

        // The shell's Settings tab, then the switch. With an amount typed Enter would be the
        // amount's: the amount is cleared first.
        d.key(Qt::Key_Delete);
        QTRY_COMPARE(s._saleAmount(), 0.0);
        const QString settingsLabel = t(QStringLiteral("settings.title"));
        QWidget *settingsTab = tabTo(d, [&](QWidget *w) {
            auto *b = qobject_cast<QAbstractButton *>(w);
            return b && named(w, QStringLiteral("pillTab")) && b->text() == settingsLabel;
        });
        QVERIFY2(settingsTab, qPrintable(settingsLabel));
        d.enter();
        auto *ask = d.window->findChild<ToggleSwitch *>(QStringLiteral("askPaymentMethodSwitch"));
        QTRY_VERIFY(ask && ask->isVisible());
        QVERIFY(tabTo(d, [&](QWidget *w) { return w == ask; }));
        d.key(Qt::Key_Space, QStringLiteral(" "));
        QTRY_VERIFY(DevicePreferences::askPaymentMethod());
        saveShot(d.window.get(), QStringLiteral("walk_settings_ask_payment"));
    }

    // The staff switch: "other staff" on the list and "with code" in the PIN view are
    // reached with Tab and pressed with Enter: both lead to the card sign-in.
    void staffSwitchLinks_data()
    {
        QTest::addColumn<bool>("pinView");
        QTest::newRow("other staff") << false;
        QTest::newRow("with code") << true;
    }
    void staffSwitchLinks()
    {
        QFETCH(bool, pinView);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        Json list = Json::array();
        list.push_back(RememberedStaff{12, QStringLiteral("Jonas Kazlauskas"), QStringLiteral("qt-102")}.toJson());
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("quick_login_staff"), toQString(list)));
        const QString device = mirevo::test::awaitTask(QuickLoginService::deviceId());
        d.backend.state()["quick_login"][device.toStdString()]["102"] = Json{{"quick_token", "qt-102"}, {"pin", "1357"}};
        d.key(Qt::Key_F2);
        QTRY_COMPARE(d.location(), QStringLiteral("/switch"));
        auto *staffSwitch = qobject_cast<StaffSwitchScreen *>(d.app->router()->currentPage());
        QVERIFY(staffSwitch);
        QTRY_VERIFY(!staffSwitch->isLoading() && !staffSwitch->staff().isEmpty());
        if (pinView) {
            d.type(QStringLiteral("1"));
            QVERIFY(staffSwitch->selected().has_value());
        }
        const QString link = pinView ? QStringLiteral("withCode") : QStringLiteral("otherStaff");
        QWidget *reached = tabTo(d, [&](QWidget *w) { return w->objectName() == link; });
        QVERIFY2(reached, qPrintable(link));
        QVERIFY(wt::showsFocusRing(reached));
        saveShot(d.window.get(), QStringLiteral("walk_switch_") + link);
        d.enter();
        QTRY_COMPARE(d.location(), QStringLiteral("/login?code=1"));
    }

    // The sign-in page: the toolbar, the keyboard button, the sign-in button and
    // the help link are reached with Tab and show the mark; a click on the keyboard button
    // leaves the keys in the code field.
    void signInPage()
    {
        DeskTill d;
        QVERIFY(QTest::qWaitFor([&] { return d.location() == u"/login" && qobject_cast<QLineEdit *>(d.focus()); }));
        QWidget *field = d.focus();
        auto *keyboardButton = d.window->findChild<QAbstractButton *>(QStringLiteral("keyboardButton"));
        QVERIFY(keyboardButton);
        QTest::mouseClick(keyboardButton, Qt::LeftButton);
        QCOMPARE(d.focus(), field);
        for (const QString &name : {QStringLiteral("keyboardButton"), QStringLiteral("languageButton"), QStringLiteral("loginButton"),
                                    QStringLiteral("helpLink"), QStringLiteral("environmentPill")}) {
            QStringList stops;
            QWidget *reached = tabTo(d, [&](QWidget *w) { return w->objectName() == name; }, &stops, 40);
            QVERIFY2(reached, qPrintable(name + QStringLiteral(" not reached; stops: ") + stops.join(u' ')));
            QVERIFY2(wt::showsFocusRing(reached), qPrintable(name));
        }
        saveShot(d.window.get(), QStringLiteral("walk_sign_in"));
        // The sign-in button signs in with the typed code from the keyboard.
        field->setFocus(Qt::TabFocusReason);
        d.type(QStringLiteral("20260001"));
        QVERIFY(tabTo(d, [](QWidget *w) { return w->objectName() == u"loginButton"; }, nullptr, 40));
        d.enter();
        QTRY_VERIFY(d.till() != nullptr);
    }

    // Every stop of a whole round of Tab shows that it has the keys: the control looks
    // different with the focus than without it. On the till, with a customer's tier panel,
    // and on Settings.
    void everyStopIsMarked_data()
    {
        QTest::addColumn<QString>("card");     // scanned first, when not empty
        QTest::addColumn<QString>("openWith"); // a control pressed first, when not empty
        QTest::newRow("till") << "" << "";
        QTest::newRow("till with a customer") << "MRV-100001" << "";
        QTest::newRow("settings") << "" << "pillTab2";
    }
    void everyStopIsMarked()
    {
        QFETCH(QString, card);
        QFETCH(QString, openWith);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        if (!card.isEmpty()) {
            d.scan(card);
            QTRY_VERIFY(d.till()->state()._hasCustomerData());
            QTRY_VERIFY(d.focusInTill());
        }
        if (!openWith.isEmpty()) {
            d.window->findChild<QAbstractButton *>(openWith)->click();
            QTRY_VERIFY(!d.till()->isVisible());
        }
        QStringList unmarked;
        QSet<QWidget *> seen;
        for (int i = 0; i < 100; ++i) {
            d.key(Qt::Key_Tab);
            QWidget *f = d.focus();
            if (!f || seen.contains(f))
                break;
            seen.insert(f);
            // The stop with the keys, then without them (a stop that holds others, such as a
            // scroll area, is judged by its own look, not by the next stop's mark inside it).
            QCoreApplication::processEvents();
            const QImage withKeys = f->grab().toImage();
            f->clearFocus();
            QCoreApplication::processEvents();
            if (f->grab().toImage() == withKeys)
                unmarked << (f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className()) : f->objectName());
            f->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
        }
        QVERIFY(seen.size() > 5);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(u' ')));
    }

    // Tab on the till reads the screen: the header (the shell's tabs, the till's actions,
    // the staff switch, the agreement reminder under it), then the left column (the till's
    // tabs, the sale-discount pills, the keypad), the quick keys beside it, and the
    // customer's panel down to Pay; then round to the header again.
    void tillTabOrderReadsTheScreen()
    {
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        d.scan(QStringLiteral("MRV-100001"));
        QTRY_VERIFY(d.till()->state()._hasCustomerData());
        QTRY_VERIFY(d.focusInTill());
        d.type(QStringLiteral("12")); // Pay takes the keys only with something to pay
        QVERIFY(tabTo(d, [](QWidget *w) { return w->objectName() == u"pillTab0"; }));
        const QList<QPair<QString, QStringList>> groups{
            {QStringLiteral("header"), {QStringLiteral("pillTab"), QStringLiteral("posRefreshButton"), QStringLiteral("posActionsButton"),
                                        QStringLiteral("switchStaffButton"), QStringLiteral("agreementSignNow")}},
            {QStringLiteral("till tabs"), {QStringLiteral("posTab_")}},
            {QStringLiteral("pills"), {QStringLiteral("discountPill")}},
            {QStringLiteral("keypad"), {QStringLiteral("numKey_")}},
            {QStringLiteral("quick keys"), {QStringLiteral("quickKey_")}},
            {QStringLiteral("customer"), {QStringLiteral("tierChip"), QStringLiteral("tierBenefitsToggle"), QStringLiteral("stat"),
                                          QStringLiteral("purchasesHeader")}},
            {QStringLiteral("payment"), {QStringLiteral("paymentBlock")}},
        };
        auto groupOf = [&](const QWidget *w) {
            for (int g = 0; g < groups.size(); ++g)
                for (const QString &prefix : groups[g].second)
                    if (w->objectName().startsWith(prefix))
                        return groups[g].first;
            return QStringLiteral("other: ") + w->objectName();
        };
        QStringList round{groupOf(d.focus())};
        QStringList header{d.focus()->objectName()};
        for (int i = 0; i < 100; ++i) {
            d.key(Qt::Key_Tab);
            if (d.focus()->objectName() == u"pillTab0")
                break;
            const QString group = groupOf(d.focus());
            if (group == u"header")
                header << d.focus()->objectName();
            if (round.last() != group)
                round << group;
        }
        QStringList expected;
        for (const auto &group : groups)
            expected << group.first;
        QCOMPARE(round, expected);
        QCOMPARE(header, (QStringList{QStringLiteral("pillTab0"), QStringLiteral("pillTab1"), QStringLiteral("pillTab2"),
                                      QStringLiteral("posRefreshButton"), QStringLiteral("posActionsButton"),
                                      QStringLiteral("switchStaffButton"), QStringLiteral("agreementSignNow")}));
    }

    // Sheets opened from the keyboard open with the keys in their first field, and what a
    // person types lands there (never in the till's scanner path behind): the registration
    // sheet without a phone handed in, and the form that adds a printer.
    void sheetsOpenWithTheKeysInTheirFirstField_data()
    {
        QTest::addColumn<QStringList>("path"); // controls reached with Tab and pressed with Enter
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("registration, phone") << QStringList{QStringLiteral("scanRegisterButton")}
                                             << "registerPhoneField" << "61234567";
        QTest::newRow("new printer, name") << QStringList{QStringLiteral("pillTab2"), QStringLiteral("printersRow"),
                                                          QStringLiteral("addPrinterButton")}
                                           << "nameField" << "Kasa prie lango";
    }
    void sheetsOpenWithTheKeysInTheirFirstField()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        DeskTill d;
        QVERIFY(d.signInAndChooseShop());
        const PosScreenState &till = d.till()->state();
        for (const QString &control : path) {
            QStringList stops;
            QWidget *reached = nullptr;
            // A page opened by the step before may still be coming in.
            QTRY_VERIFY2((reached = tabTo(d, [&](QWidget *w) { return w->objectName() == control && w->isVisible(); }, &stops, 60)),
                         qPrintable(control + QStringLiteral(": ") + stops.join(u' ')));
            d.enter();
        }
        QLineEdit *edit = nullptr;
        QTRY_VERIFY((edit = qobject_cast<QLineEdit *>(d.focus())) != nullptr);
        const bool inField = edit->objectName() == field || (edit->parentWidget() && edit->parentWidget()->objectName() == field)
                             || d.window->findChild<QWidget *>(field)->isAncestorOf(edit);
        QVERIFY2(inField, qPrintable(edit->objectName()));
        d.type(typed);
        QVERIFY2(edit->text().remove(u' ').contains(QString(typed).remove(u' ')), qPrintable(edit->text()));
        d.settle(500);
        QVERIFY(till._scanBuffer.isEmpty());
        QVERIFY(d.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan")).empty());
        saveShot(d.window.get(), QStringLiteral("walk_first_field_") + field);
    }

    // The choosers a pointer opens, chosen with the keyboard: the language sheet from the
    // sign-in page's globe, and the environment switch from its information bar's pill.
    void choosersWithTheKeyboard()
    {
        DeskTill d;
        QVERIFY(QTest::qWaitFor([&] { return d.location() == u"/login" && qobject_cast<QLineEdit *>(d.focus()); }));
        QVERIFY(tabTo(d, [](QWidget *w) { return w->objectName() == u"languageButton"; }, nullptr, 40));
        d.enter();
        QTRY_VERIFY(d.openSheetContent<QWidget>());
        QStringList stops;
        QWidget *english = tabTo(d, [](QWidget *w) {
            auto *b = qobject_cast<QAbstractButton *>(w);
            return b && b->text() == t(QStringLiteral("language.english"));
        }, &stops, 10);
        QVERIFY2(english, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(english));
        saveShot(d.window.get(), QStringLiteral("walk_language_sheet"));
        d.enter();
        QTRY_COMPARE(Localization::instance().language(), QStringLiteral("en"));

        QWidget *pill = nullptr;
        QTRY_VERIFY((pill = tabTo(d, [](QWidget *w) { return w->objectName() == u"environmentPill"; }, nullptr, 40)));
        QVERIFY(wt::showsFocusRing(pill));
        d.key(Qt::Key_Space, QStringLiteral(" "));
        QWidget *staging = nullptr;
        QTRY_VERIFY((staging = tabTo(d, [](QWidget *w) {
            auto *b = qobject_cast<QAbstractButton *>(w);
            return b && b->text() == t(QStringLiteral("auth.staging_env"));
        }, nullptr, 10)));
        QVERIFY(wt::showsFocusRing(staging));
        saveShot(d.window.get(), QStringLiteral("walk_environment_chooser"));
        d.key(Qt::Key_Escape);
        Localization::instance().setLanguage(QStringLiteral("lt"));
    }

    // The pages that hold a till away from its sale: the agreement (Vytautas, 20260004) and
    // the suspension (Aistė, 20260005). Their logout, the only way out for someone else to
    // sign in, is reached with Tab, shows the mark and signs out with Enter or Space.
    void logoutOfAPageThatHoldsTheTill_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("logout");
        QTest::addColumn<int>("key");
        QTest::newRow("agreement, Enter") << "20260004" << "/agreement" << "agreementLogout" << int(Qt::Key_Return);
        QTest::newRow("suspended, Space") << "20260005" << "/suspended" << "suspendedLogout" << int(Qt::Key_Space);
    }
    void logoutOfAPageThatHoldsTheTill()
    {
        QFETCH(QString, card);
        QFETCH(QString, page);
        QFETCH(QString, logout);
        QFETCH(int, key);
        DeskTill d;
        QVERIFY(QTest::qWaitFor([&] { return d.location() == u"/login" && qobject_cast<QLineEdit *>(d.focus()); }));
        d.scan(card);
        QTRY_COMPARE(d.location(), page);
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        QStringList stops;
        QWidget *reached = tabTo(d, [&](QWidget *w) { return w->objectName() == logout && w->isVisible(); }, &stops, 60);
        QVERIFY2(reached, qPrintable(logout + QStringLiteral(" not reached; stops: ") + stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(reached));
        saveShot(d.window.get(), QStringLiteral("walk_") + logout);
        d.key(key, key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
        QTRY_VERIFY(!AuthProvider::instance().isAuthenticated());
        QTRY_COMPARE(d.location(), QStringLiteral("/login"));
    }
};

MIREVO_TEST(TestKeyboardWalk)
#include "tst_keyboard_walk.moc"
