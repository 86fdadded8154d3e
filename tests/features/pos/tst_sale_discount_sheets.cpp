/*
 * Drives the discount sheets of the point-of-sale screen and the pure helpers behind them. Value
 * typing, subtitles, colours and the reading of an approval answer are checked directly. The
 * giveDiscount and pickDiscount flows run on a shown OverlayHost window inside World, which signs
 * a cashier in against a FakeBackend with quick-login PINs enrolled. Each flow is a coroutine
 * launched by start(), which records its answer in a shared Outcome. Meanwhile the test finds the
 * open sheet with openSheet, taps or types on it, and waits with QTRY_VERIFY until the outcome is
 * done.
 */
#include "test_registry.h"

#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/providers/auth_provider.h"
#include "core/services/app_storage.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "features/auth/pin_dots.h"
#include "features/auth/pin_pad.h"
#include "features/pos/sheets/sale_discount_sheets.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Shorthand for reading a rule from JSON, used throughout the tests below.
SaleDiscount rule(const Json &j) { return SaleDiscount::fromJson(j); }

// A task's answer once it has ended.
template <typename T>
struct Outcome
{
    // Set only after the awaited task has returned, so a test polls this before reading value.
    bool done = false;
    // Empty both while the task runs and when the task itself gave nothing; done tells the two
    // cases apart.
    std::optional<T> value;
};

// Runs the task without blocking the caller. The coroutine lambda has no captures and takes the
// task and the outcome as parameters, so both live in the coroutine frame rather than in a
// temporary lambda object that ends with this call. The shared_ptr keeps the Outcome alive for
// both the coroutine and the test, which learns of completion only through done.
template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<std::optional<T>> task)
{
    auto out = std::make_shared<Outcome<T>>();
    [](QCoro::Task<std::optional<T>> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
        o->value = co_await std::move(t);
        o->done = true;
    }(std::move(task), out);
    return out;
}

// The open sheet content of a type (one whose sheet has not been closed), or null.
template <typename T>
T *openSheet(QWidget *host)
{
    // A sheet's content sits somewhere below its AdaptiveSheet, so each candidate's parent chain
    // is walked. Sheets already closed are skipped so that a finished step is not mistaken for the
    // current one, and the first match found is returned.
    for (T *w : host->findChildren<T *>()) {
        for (QWidget *p = w; p; p = p->parentWidget())
            if (auto *sheet = qobject_cast<AdaptiveSheet *>(p); sheet && !sheet->isClosed())
                return w;
    }
    return nullptr;
}

// The name is read as UTF-8 because the names contain non-ASCII letters, and the token as Latin-1.
RememberedStaff staff(std::int64_t id, const char *name, const char *token) { return {id, QString::fromUtf8(name), QString::fromLatin1(token)}; }

// A shown window on the fake backend, signed in as Ona (staff 11), with staff remembered on
// the till and enrolled on the backend: Jonas (12, manager, PIN 4321), Rūta (13, PIN 1357).
struct World
{
    // Members are declared so that the temporary environment, clock and backend exist before auth
    // is built and are destroyed after it.
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    std::unique_ptr<OverlayHost> host;
    // This device's id as the quick-login service reports it. Enrolments on the backend are keyed
    // by it, and the approval body must carry it.
    QString deviceId;

    World()
    {
        // The backend must serve its routes before the till is aimed at it and logs in.
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        Json &staffList = backend.state()["staff"];
        // Adds a staff record with id 103 for staff 13. The quick_login map below is keyed by
        // record ids such as 103, not by staff ids.
        staffList.push_back(Json{{"id", 103}, {"staff_id", 13}, {"name", "Rūta Barista"}, {"role", "staff"}, {"partner_id", 1}});
        deviceId = awaitTask(QuickLoginService::deviceId());
        // Enrols tokens and PINs for this device. The approval test relies on 1111 belonging to
        // another record, so that it fails for staff 12.
        backend.state()["quick_login"][deviceId.toStdString()] =
            Json{{"101", {{"quick_token", "qt-ona"}, {"pin", "1111"}}},
                 {"102", {{"quick_token", "qt-jonas"}, {"pin", "4321"}}},
                 {"103", {{"quick_token", "qt-ruta"}, {"pin", "1357"}}}};
        // The page is a bare widget that the flows open their sheets over. Waiting for the window
        // to be exposed lets mouse clicks reach the keys.
        host = std::make_unique<OverlayHost>();
        host->setPage(new QWidget);
        host->resize(900, 760);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
    // Destroys the window while the backend and auth are still alive.
    ~World() { host.reset(); }

    // Stores the given staff, as JSON text under the quick-login key, as the till's remembered
    // list. The approval sheet offers approvers from this list, leaving out the signed-in cashier.
    void remember(const QList<RememberedStaff> &members)
    {
        Json list = Json::array();
        for (const RememberedStaff &m : members)
            list.push_back(m.toJson());
        awaitTask(AppStorage::write(QString::fromLatin1(storage_keys::quickLoginStaff), QString::fromUtf8(toBytes(list))));
    }
    QWidget *page() const { return host->page(); }
    // Clicks one pad key per PIN digit, looking each key up by its digit.
    void tapPin(DiscountManagerSheet *sheet, const QString &pin)
    {
        auto *pad = sheet->findChild<PinPad *>(QStringLiteral("approverPinPad"));
        for (QChar c : pin)
            QTest::mouseClick(pad->key(QString(c)), Qt::LeftButton);
    }
};

// A percent rule with its own value of 10 and manager_approval set, so giving it leads to the
// approval sheet. Tests copy and change it.
const Json kManagerRule{{"id", 18}, {"name", "Vadovo nuolaida"}, {"type", "percent"}, {"value", 10}, {"manager_approval", true}};

} // namespace

class TestSaleDiscountSheets : public QObject
{
    Q_OBJECT
private slots:
    // The sheets show translated text, so the language is fixed to English for comparisons such as
    // the money format.
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // Typing a value: cents for money, whole percent otherwise, with its length and bounds.
    void valueEntry_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        // "value": null makes the cashier type the amount, and max20 adds a bound of 20.
        const QByteArray fixed = R"({"type": "fixed", "value": null})";
        const QByteArray percent = R"({"type": "percent", "value": null})";
        const QByteArray max20 = R"({"type": "fixed", "value": null, "max_value": 20})";
        // Money digits are cents, so 250 is 2.50.
        QTest::newRow("250 is 2.50") << fixed << "250" << "−€2.50" << true << 2.5;
        // Entry stops at seven digits, 1234567 cents, which is shown with a thousands separator.
        QTest::newRow("eighth digit ignored") << fixed << "12345678" << "−€12,345.67" << true << 12345.67;
        QTest::newRow("a zero first is dropped") << fixed << "0250" << "−€2.50" << true << 2.5;
        // With nothing typed the entry is invalid but still shows zero.
        QTest::newRow("nothing typed") << fixed << "" << "−€0.00" << false << 0.0;
        QTest::newRow("15 percent") << percent << "15" << "−15 %" << true << 15.0;
        // 150 % is over 100 and invalid, though its value is still reported. Percent entry stops
        // at three digits, so 1005 reads as 100.
        QTest::newRow("150 percent refused") << percent << "150" << "−150 %" << false << 150.0;
        QTest::newRow("fourth percent digit ignored") << percent << "1005" << "−100 %" << true << 100.0;
        // The bound accepts exactly 20.00 and refuses one cent more.
        QTest::newRow("2000 cents under max 20") << max20 << "2000" << "−€20.00" << true << 20.0;
        QTest::newRow("2001 cents over max 20") << max20 << "2001" << "−€20.01" << false << 20.01;
    }
    void valueEntry()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QString, typed);
        QFETCH(QString, display);
        QFETCH(bool, valid);
        QFETCH(double, value);
        // ::rule reaches the file's helper past the QFETCH variable named rule. The digits are
        // then fed one by one, as the keypad would send them.
        DiscountValueEntry entry(::rule(*parseJson(rule)));
        for (QChar c : typed)
            entry.append(c);
        QCOMPARE(entry.display(), display);
        QCOMPARE(entry.valid(), valid);
        QCOMPARE(entry.value(), value);
        // An error shows only when the entry is invalid and something was typed, so an empty entry
        // stays quiet.
        QCOMPARE(entry.showsError(), !valid && !typed.isEmpty());
    }

    void valueSubtitle_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("limit");
        // The bound in the subtitle follows the rule's type: money with two decimals, whole
        // percents bare, and fractional percents with two decimals.
        QTest::newRow("money") << QByteArray(R"({"type": "fixed", "max_value": 20})") << "€20.00";
        QTest::newRow("whole percent") << QByteArray(R"({"type": "percent", "max_value": 50})") << "50 %";
        QTest::newRow("part percent") << QByteArray(R"({"type": "percent", "max_value": 12.5})") << "12.50 %";
        // Without max_value the subtitle is empty.
        QTest::newRow("no bound") << QByteArray(R"({"type": "percent"})") << "";
    }
    void valueSubtitle()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QString, limit);
        // The expected text is built from the same translation key with limit filled in.
        const QString expected = limit.isEmpty() ? QString() : t(QStringLiteral("pos.sale_discount_up_to"), {{QStringLiteral("limit"), limit}});
        QCOMPARE(DiscountValueEntry(::rule(*parseJson(rule))).subtitle(), expected);
    }

    // The value sheet on screen: keys typed on its keypad, submit only while valid.
    void valueSheetGivesTheTypedValue()
    {
        World w;
        // A fixed rule with no own value and a bound of 20, given by staff 11.
        const SaleDiscount free = rule(Json{{"id", 13}, {"name", "Laisva nuolaida"}, {"type", "fixed"}, {"value", nullptr}, {"max_value", 20}});
        auto out = start(sale_discount_sheets::giveDiscount(w.page(), free, 11));
        DiscountValueSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet<DiscountValueSheet>(w.host.get())));
        // Keypad keys are found by the object name key_ followed by the key.
        auto click = [&](const QString &key) { QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("key_") + key), Qt::LeftButton); };
        // 2001 cents exceeds the bound, so submit stays disabled.
        for (const char *k : {"2", "0", "0", "1"})
            click(QString::fromLatin1(k));
        QCOMPARE(sheet->display()->text(), QStringLiteral("−€20.01"));
        QVERIFY(!sheet->keypad()->submitButton()->isEnabled());
        saveShot(w.host.get(), QStringLiteral("discount_value_refused"));
        // Backspace followed by clear leaves the entry empty before 250 is typed.
        click(QStringLiteral("backspace"));
        click(QStringLiteral("clear"));
        for (const char *k : {"2", "5", "0"})
            click(QString::fromLatin1(k));
        QCOMPARE(sheet->display()->text(), QStringLiteral("−€2.50"));
        QVERIFY(sheet->keypad()->submitButton()->isEnabled());
        saveShot(w.host.get(), QStringLiteral("discount_value"));
        // Submitting ends the flow with the typed 2.50, and the label joins the name and the size.
        QTest::mouseClick(sheet->keypad()->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->typed, std::optional<double>(2.5));
        QCOMPARE(out->value->label(), QStringLiteral("Laisva nuolaida −€2.50"));
    }

    // Picker keys: arrows wrap, Enter and 1..n choose, 0 and digits past the list do nothing.
    void pickerKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("text"); // a digit typed last, or ""
        QTest::addColumn<int>("chosen");   // -2: still open
        QTest::addColumn<int>("highlighted");
        QTest::newRow("up from the first wraps") << QList<int>{Qt::Key_Up} << "" << -2 << 3;
        QTest::newRow("down from the last wraps") << QList<int>{Qt::Key_Up, Qt::Key_Down} << "" << -2 << 0;
        QTest::newRow("enter chooses") << QList<int>{Qt::Key_Down, Qt::Key_Return} << "" << 1 << 1;
        QTest::newRow("2 chooses the second") << QList<int>{} << "2" << 1 << 0;
        QTest::newRow("4 chooses the last") << QList<int>{} << "4" << 3 << 0;
        QTest::newRow("5 is ignored") << QList<int>{} << "5" << -2 << 0;
        QTest::newRow("0 is ignored") << QList<int>{} << "0" << -2 << 0;
    }
    void pickerKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, text);
        QFETCH(int, chosen);
        QFETCH(int, highlighted);
        World w;
        // Four percent rules, R1 to R4, with no current discount, so there is no remove row and
        // the highlight starts on the first.
        std::vector<SaleDiscount> rules;
        for (int i = 1; i <= 4; ++i)
            rules.push_back(rule(Json{{"id", i}, {"name", "R" + std::to_string(i)}, {"value", 5}}));
        auto out = start(sale_discount_sheets::pickDiscount(w.page(), std::nullopt, {}, rules));
        DiscountPickerSheet *picker = nullptr;
        QTRY_VERIFY((picker = openSheet<DiscountPickerSheet>(w.host.get())));
        QVERIFY(!picker->removeRow());
        for (int k : keys)
            QTest::keyClick(picker, Qt::Key(k));
        // The digit is sent as a character so that the key event carries its text.
        if (!text.isEmpty())
            QTest::keyClick(picker, text[0].toLatin1());
        // -2 means the picker must stay open. Pending events are run once, so an early answer
        // would already have been recorded.
        if (chosen == -2) {
            QCoreApplication::processEvents();
            QVERIFY(!out->done);
            QCOMPARE(picker->highlighted(), highlighted);
        } else {
            QTRY_VERIFY(out->done);
            QVERIFY(out->value);
            QVERIFY(!out->value->none);
            // The answer names the chosen row by its index in the list, not by rule id: the digit
            // 4 picks index 3.
            QCOMPARE(out->value->rule, std::optional<int>(chosen));
        }
    }

    // The list: a dot in each rule's colour (error red when it has none or an unreadable
    // one), the refusal under a blocked rule, the size on the right, the remove row.
    void pickerRowsAndRemoveRow()
    {
        World w;
        // The colours are a normal hex value with #, one without #, and text that is not a colour.
        std::vector<SaleDiscount> rules{
            rule(Json{{"id", 11}, {"name", "Personalo nuolaida"}, {"value", 10}, {"color", "#2196F3"}}),
            rule(Json{{"id", 13}, {"name", "Laisva nuolaida"}, {"type", "fixed"}, {"value", nullptr}, {"color", "F59E0B"}}),
            rule(Json{{"id", 14}, {"name", "Klubo nariams"}, {"value", 7}, {"requires_customer", true}, {"color", "zz"}}),
        };
        DiscountBlockedFn blocked = [](const SaleDiscount &r) -> std::optional<QString> {
            if (r.requires_customer)
                return t(QStringLiteral("pos.sale_discount_customer"));
            return std::nullopt;
        };
        // The current discount is index 1, so the highlight starts there and a remove row is
        // offered. blocked refuses rules that need a customer.
        auto out = start(sale_discount_sheets::pickDiscount(w.page(), 1, blocked, rules));
        DiscountPickerSheet *picker = nullptr;
        QTRY_VERIFY((picker = openSheet<DiscountPickerSheet>(w.host.get())));
        QCOMPARE(picker->highlighted(), 1);
        // A missing # is accepted, and so is one inside the digits, but a doubled # falls back to
        // the error colour, as unreadable text does.
        QCOMPARE(discountColor(rules[0]), QColor(0x2196F3));
        QCOMPARE(discountColor(rules[1]), QColor(0xF59E0B));
        QCOMPARE(discountColor(rules[2]), AppColors::error());
        QCOMPARE(discountColor(rule(Json{{"id", 15}, {"name", "Kita"}, {"value", 5}, {"color", "F5#9E0B"}})), QColor(0xF59E0B));
        QCOMPARE(discountColor(rule(Json{{"id", 15}, {"name", "Kita"}, {"value", 5}, {"color", "##F59E0B"}})), AppColors::error());
        // A rule without its own value shows only the currency sign as its size.
        QCOMPARE(picker->row(1)->findChild<QLabel *>(QStringLiteral("discountSize"))->text(), QStringLiteral("€"));
        QCOMPARE(picker->row(0)->findChild<QLabel *>(QStringLiteral("discountSize"))->text(), QStringLiteral("−10 %"));
        // Only a blocked row carries the discountBlocked label, which holds the refusal text.
        QVERIFY(!picker->row(0)->findChild<QLabel *>(QStringLiteral("discountBlocked")));
        QCOMPARE(picker->row(2)->findChild<QLabel *>(QStringLiteral("discountBlocked"))->text(), t(QStringLiteral("pos.sale_discount_customer")));
        QVERIFY(picker->removeRow());
        saveShot(w.host.get(), QStringLiteral("discount_picker"));
        // Choosing the remove row answers with none set and no rule index.
        QTest::mouseClick(picker->removeRow(), Qt::LeftButton);
        QTRY_VERIFY(out->done);
        QVERIFY(out->value && out->value->none && !out->value->rule);
    }

    // A manager's rule without a value of its own: the reason and the approval sheets are
    // titled with the rule's label (its name and bare "%"), whatever value was typed.
    void laterSheetsAreTitledWithTheRulesLabel()
    {
        World w;
        // Only staff 12 is remembered, so the approval sheet goes straight to the PIN pad.
        w.remember({staff(12, "Jonas Kazlauskas", "qt-jonas")});
        Json j = kManagerRule;
        // With no own value and a bound of 50, the value sheet comes first; a reason is also
        // required.
        j["value"] = nullptr;
        j["max_value"] = 50;
        j["reason_required"] = true;
        auto out = start(sale_discount_sheets::giveDiscount(w.page(), rule(j), 11));
        DiscountValueSheet *value = nullptr;
        QTRY_VERIFY((value = openSheet<DiscountValueSheet>(w.host.get())));
        for (const char *k : {"1", "5"})
            QTest::mouseClick(value->findChild<QWidget *>(QStringLiteral("key_") + QLatin1String(k)), Qt::LeftButton);
        QTest::mouseClick(value->keypad()->submitButton(), Qt::LeftButton);
        // The title is the rule's label with no typed value, the name and a bare %, not the typed
        // 15 %.
        const QString title = QStringLiteral("Vadovo nuolaida %");
        DiscountReasonSheet *reason = nullptr;
        QTRY_VERIFY((reason = openSheet<DiscountReasonSheet>(w.host.get())));
        QCOMPARE(reason->findChild<QLabel *>(QStringLiteral("discountSheetTitle"))->text(), title);
        reason->field()->setText(QStringLiteral("pažeista pakuotė"));
        QTest::keyClick(reason->field(), Qt::Key_Return);
        DiscountManagerSheet *manager = nullptr;
        QTRY_VERIFY((manager = openSheet<DiscountManagerSheet>(w.host.get())));
        QCOMPARE(manager->findChild<QLabel *>(QStringLiteral("discountSheetTitle"))->text(), title);
        // Closing the approval sheet still ends the flow.
        AdaptiveSheet::close(manager);
        QTRY_VERIFY(out->done);
    }

    // A rule with its own value that needs a reason and an approval: the reason comes first
    // (blanks alone do not close it, the text is trimmed), then the approval; dismissing the
    // approval gives nothing.
    void reasonThenManager()
    {
        World w;
        // The cashier is remembered too but is not offered as an approver, which leaves staff 12
        // alone.
        w.remember({staff(11, "Ona Petraitienė", "qt-ona"), staff(12, "Jonas Kazlauskas", "qt-jonas")});
        Json j = kManagerRule;
        j["reason_required"] = true;
        auto out = start(sale_discount_sheets::giveDiscount(w.page(), rule(j), 11));
        DiscountReasonSheet *reason = nullptr;
        // The rule has its own value, so the reason sheet opens first, and neither the value sheet
        // nor the approval sheet is open.
        QTRY_VERIFY((reason = openSheet<DiscountReasonSheet>(w.host.get())));
        QVERIFY(!openSheet<DiscountValueSheet>(w.host.get()));
        QVERIFY(!openSheet<DiscountManagerSheet>(w.host.get()));
        QCOMPARE(reason->field()->maxLength(), 200);
        // Blanks alone are refused: after Return and a round of events, the same reason sheet is
        // still the open one.
        reason->field()->setText(QStringLiteral("   "));
        QTest::keyClick(reason->field(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(openSheet<DiscountReasonSheet>(w.host.get()), reason);
        // Text with spaces around it is accepted, and the flow moves on to the approval sheet.
        reason->field()->setText(QStringLiteral("  pažeista pakuotė  "));
        saveShot(w.host.get(), QStringLiteral("discount_reason"));
        QTest::keyClick(reason->field(), Qt::Key_Return);

        DiscountManagerSheet *manager = nullptr;
        QTRY_VERIFY((manager = openSheet<DiscountManagerSheet>(w.host.get())));
        // Dismissing the approval ends the flow with no discount at all.
        AdaptiveSheet::close(manager);
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
    }

    // One other remembered staff member: the PIN pad at once, no way back to a list; two:
    // the list first. The signed-in staff member is never offered; nobody else: no rows.
    void approvers_data()
    {
        QTest::addColumn<int>("remembered"); // how many of Ona, Jonas, Rūta
        QTest::addColumn<int>("offered");
        QTest::addColumn<bool>("padAtOnce");
        QTest::addColumn<QString>("subtitle");
        // remembered takes a prefix of the three staff, with the cashier first: 2 leaves one other
        // approver, 3 leaves two, and 1 leaves none. subtitle is a translation key.
        QTest::newRow("one other") << 2 << 1 << true << "pos.sale_discount_manager_pin";
        QTest::newRow("two others") << 3 << 2 << false << "pos.sale_discount_pick_manager";
        QTest::newRow("only the cashier") << 1 << 0 << false << "pos.sale_discount_no_manager";
    }
    void approvers()
    {
        QFETCH(int, remembered);
        QFETCH(int, offered);
        QFETCH(bool, padAtOnce);
        QFETCH(QString, subtitle);
        World w;
        const QList<RememberedStaff> all{staff(11, "Ona Petraitienė", "qt-ona"), staff(12, "Jonas Kazlauskas", "qt-jonas"),
                                         staff(13, "Rūta Barista", "qt-ruta")};
        w.remember(all.mid(0, remembered));
        auto out = start(sale_discount_sheets::giveDiscount(w.page(), rule(kManagerRule), 11));
        DiscountManagerSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet<DiscountManagerSheet>(w.host.get())));
        // With a single approver the sheet chooses them at once; otherwise nobody is chosen yet.
        QCOMPARE(sheet->chosen().has_value(), padAtOnce);
        // Only the PIN subtitle names the approver, so the other keys get an empty name.
        const QString name = padAtOnce ? QStringLiteral("Jonas Kazlauskas") : QString();
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("discountSheetSubtitle"))->text(),
                 t(subtitle, {{QStringLiteral("name"), name}}));
        QStringList names;
        for (QLabel *l : sheet->findChildren<QLabel *>(QStringLiteral("approverName")))
            names << l->text();
        QCOMPARE(names.size(), offered);
        QVERIFY(!names.contains(QStringLiteral("Ona Petraitienė")));
        // The back button exists only when there is a list to go back to.
        QCOMPARE(sheet->findChild<QWidget *>(QStringLiteral("approverBack")) != nullptr, offered > 1);
        saveShot(w.host.get(), QStringLiteral("discount_manager_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));

        // With a list, keys are ignored until a row is chosen, and going back clears both the
        // choice and any digits typed.
        if (offered > 1) {
            QTest::keyClick(sheet, '4'); // no one chosen: keys do nothing
            QVERIFY(sheet->pin().isEmpty());
            // approverRow1 is the second row, index 1.
            QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("approverRow1")), Qt::LeftButton);
            QCOMPARE(sheet->chosen(), std::optional<int>(1));
            QTest::keyClick(sheet, '1');
            QCOMPARE(sheet->pin(), QStringLiteral("1"));
            QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("approverBack")), Qt::LeftButton);
            QVERIFY(!sheet->chosen());
            QVERIFY(sheet->pin().isEmpty());
        }
        AdaptiveSheet::close(sheet);
        QTRY_VERIFY(out->done);
    }

    // A wrong PIN shows the backend's message and clears the digits; the right one yields
    // the approval, sent with the body the backend expects.
    void approvalAgainstTheBackend()
    {
        World w;
        // With the cashier and staff 12 remembered, the PIN pad for staff 12 opens at once.
        w.remember({staff(11, "Ona Petraitienė", "qt-ona"), staff(12, "Jonas Kazlauskas", "qt-jonas")});
        auto out = start(sale_discount_sheets::giveDiscount(w.page(), rule(kManagerRule), 11));
        DiscountManagerSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet<DiscountManagerSheet>(w.host.get())));
        // 1111 belongs to another enrolment, so the backend refuses it. The sheet is busy while
        // the request runs.
        w.tapPin(sheet, QStringLiteral("1111"));
        QVERIFY(sheet->busy());
        QTRY_VERIFY(!sheet->busy());
        // The backend's message is shown as it came, and the digits and dots are cleared for
        // another try.
        QCOMPARE(sheet->message(), QStringLiteral("Neteisingas PIN kodas."));
        QVERIFY(sheet->pin().isEmpty());
        QCOMPARE(sheet->findChild<PinDots *>()->count(), 0);
        saveShot(w.host.get(), QStringLiteral("discount_manager_wrong_pin"));

        // Typing again clears the message, and backspace then removes the digit.
        QTest::keyClick(sheet, '4');
        QVERIFY(sheet->message().isEmpty());
        QTest::keyClick(sheet, Qt::Key_Backspace);
        QVERIFY(sheet->pin().isEmpty());
        // With the right PIN the flow ends with the approval token the fake backend issues.
        w.tapPin(sheet, QStringLiteral("4321"));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QVERIFY(out->value->approval.startsWith(u"apr-"));
        // Both PIN attempts were posted, and the last body carries the device, staff, token, PIN
        // and discount id.
        const auto sent = w.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/auth/quick-login/approve"));
        QCOMPARE(int(sent.size()), 2);
        QCOMPARE(jd(sent.back().json()),
                 jd(Json{{"device_id", w.deviceId.toStdString()}, {"staff_id", 12}, {"quick_token", "qt-jonas"}, {"pin", "4321"}, {"discount_id", 18}}));
    }

    // The approval is read inside "data" or at the top; anything but a text is a failure.
    void readApproval_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QByteArray>("body"); // "" no data
        QTest::addColumn<QString>("approval");
        QTest::addColumn<QString>("message"); // "pin_failed": the generic text
        // An approval found inside data or at the top of a successful answer is read.
        QTest::newRow("inside data") << true << QByteArray(R"({"data": {"approval": "a1"}})") << "a1" << "";
        QTest::newRow("at the top") << true << QByteArray(R"({"approval": "a2"})") << "a2" << "";
        // A successful answer whose approval is not text fails with the generic PIN text.
        QTest::newRow("not a text") << true << QByteArray(R"({"data": {"approval": 5}})") << "" << "pin_failed";
        // A refused answer gives its own message and no approval, even when it holds one.
        QTest::newRow("refused with message") << false << QByteArray(R"({"message": "Neteisingas PIN kodas."})") << ""
                                              << "Neteisingas PIN kodas.";
        QTest::newRow("approval in a failure") << false << QByteArray(R"({"approval": "a3", "message": "Ne"})") << "" << "Ne";
        // With no body at all the generic text is used, not the transport error.
        QTest::newRow("transport failure") << false << QByteArray() << "" << "pin_failed";
    }
    void readApproval()
    {
        QFETCH(bool, success);
        QFETCH(QByteArray, body);
        QFETCH(QString, approval);
        QFETCH(QString, message);
        // The failure text passed here is not what these rows expect as message.
        ApiResponse answer = success ? ApiResponse::ok() : ApiResponse::fail(QStringLiteral("Connection timeout"));
        // An empty body leaves data as ApiResponse built it.
        if (!body.isEmpty())
            answer.data = *parseJson(body);
        const DiscountApproval read = readDiscountApproval(answer);
        QCOMPARE(read.approval, approval.isEmpty() ? std::optional<QString>() : std::optional<QString>(approval));
        QCOMPARE(read.message, message == u"pin_failed" ? t(QStringLiteral("auth.pin_failed")) : message);
    }
};

MIREVO_TEST(TestSaleDiscountSheets)
#include "tst_sale_discount_sheets.moc"
