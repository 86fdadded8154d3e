// The registration sheet, the purchase history with its refund dialog, and the tier panel,
// driven as a person would against the fake backend.
#include "test_registry.h"

#include "async_test.h"
#include "paint_count.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "stale_pixels.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/providers/auth_provider.h"
#include "core/services/api_service.h"
#include "core/services/mirevo_card_api.h"
#include "core/services/quick_login_service.h"
#include "core/utils/localization.h"
#include "core/utils/phone_utils.h"
#include "features/pos/widgets/client_tier_info.h"
#include "features/pos/sheets/purchases_history_sheet.h"
#include "features/pos/sheets/register_customer_sheet.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/phone_number_field.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

QStringList bannerTexts(OverlayHost *host)
{
    QStringList out;
    for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
        out << static_cast<TopBanner *>(w)->message();
    return out;
}

// A shown window over the fake backend, with the contract routes installed.
struct World
{
    // Members are built in declaration order and destroyed in reverse. The environment, clock and
    // backend therefore exist before the window is made, and the window in host is destroyed
    // first, before any of them.
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    // Held by unique_ptr so the window is built in the constructor body, after the backend has
    // started and the till points at it. Every sheet and dialog in these tests opens inside it.
    std::unique_ptr<OverlayHost> host;

    // Routes are installed before start, so the very first request already finds an answer. The
    // page is a bare widget, so a sheet opens over something that can be painted and counted. The
    // test waits for exposure, so geometry and repaint checks run against a real mapped window of
    // 900x800.
    World()
    {
        backend.installContractRoutes();
        backend.start();
        // Done after start, once the backend is listening. Requests sent by the sheets from here
        // on reach this backend and show up in backend.requests().
        aimTillAt(backend);
        host = std::make_unique<OverlayHost>();
        host->setPage(new QWidget);
        host->resize(900, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
    // Requests to a path under any language segment.
    std::vector<const RecordedRequest *> to(const char *path) const
    {
        // Pointers into backend.requests(). They stay valid only while that recorded list is left
        // alone, which holds within a single check.
        std::vector<const RecordedRequest *> out;
        for (const RecordedRequest &r : backend.requests())
            if (r.method == "POST" && r.path.endsWith(QStringLiteral("/partner-staff") + QLatin1String(path)))
                out.push_back(&r);
        return out;
    }
    // Counting several times in one test is how the tests prove a request went out once, twice, or
    // not at all.
    int count(const char *path) const { return int(to(path).size()); }
    // Returns the newest matching body. When nothing matched, it returns a default Json, so a test
    // that expected a request gets a failed comparison instead of a missing value.
    Json lastBody(const char *path) const
    {
        const auto list = to(path);
        return list.empty() ? Json() : list.back()->json();
    }
    // Posted events are sent first, then any remaining ones are processed. Layout and visibility
    // changes made through queued calls have then landed before a test reads sizes or visibility.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

// The shared world plus what a registration test watches: the records handed to the till, whether
// the till's callback should fail, and the sheet last opened.
struct RegWorld : World
{
    // Each record passed to onRegistered, in call order. Its size tells a test how many times the
    // sheet handed a customer over, even when the callback then threw.
    QList<Json> registered;
    bool callbackThrows = false;
    // QPointer turns null once the sheet is deleted, so a closed sheet is not read through a
    // dangling pointer.
    QPointer<RegisterCustomerSheet> sheet;

    // Empty optionals mean "not handed in". Called with only a phone, the sheet starts without a
    // known state and must ask the backend itself. The shop is always 1, which the request checks
    // compare against.
    RegisterCustomerSheet *open(std::optional<QString> phone, std::optional<CustomerState> state = std::nullopt,
                                std::optional<QString> card = std::nullopt)
    {
        RegisterCustomerSheet::Args a;
        a.shopId = 1;
        a.phone = phone;
        a.state = state;
        a.cardNumber = card;
        // The record is appended before the optional throw. In the "till failed after" case the
        // hand-over is still counted, while the sheet sees the callback fail.
        a.onRegistered = [this](Json record) -> QCoro::Task<void> {
            registered << record;
            if (callbackThrows)
                throw std::runtime_error("the till could not take the customer over");
            co_return;
        };
        sheet = new RegisterCustomerSheet(std::move(a));
        // A transparent background and scroll control are the options these registration tests
        // open with. registerSellAndRefundPart opens without them.
        SheetOptions o;
        o.backgroundColor = QColor(Qt::transparent);
        o.isScrollControlled = true;
        adaptive_sheet::openAdaptiveSheet(host.get(), sheet, o);
        // Settled so the sheet's first layout and any work queued on opening are done before the
        // caller checks layout or request counts.
        settle();
        return sheet;
    }
    // Runs the debounced check at once, as the timer would 500 ms after the last edit.
    void fireDebounce()
    {
        QVERIFY(sheet->debounceTimer()->isActive());
        QCOMPARE(sheet->debounceTimer()->interval(), 500);
        // Stopped before the direct call, so the timer cannot fire later and send a second
        // customer-state request that would break the counts.
        sheet->debounceTimer()->stop();
        waitOrThrow(sheet->_checkPhone());
    }
};

// Builds a state as the backend would report it. For example, stateOf("new", false) is a new
// number with no e-mail on file, which makes the sheet show both the name fields and the e-mail
// field.
CustomerState stateOf(const char *state, bool hasEmail)
{
    CustomerState s;
    s.state = QString::fromLatin1(state);
    s.hasEmail = hasEmail;
    return s;
}

// Keys come out in the Json's own iteration order. A comparison with a literal list therefore
// checks which keys were sent and also their order, e.g. shop_id, phone, language,
// send_notification.
QStringList keysOf(const Json &body)
{
    QStringList out;
    for (auto it = body.begin(); it != body.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

// A history of one transaction, answered instead of the card's own.
void answerHistory(FakeBackend &backend, const Json &transactions)
{
    // The "*" stands for the language segment. The card id 9001 matches HistoryWorld::open's
    // default, so opening the history with no argument gets exactly these transactions.
    backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/transaction-history"), 200,
                   Json{{"data", {{"card", {{"id", 9001}}}, {"owner", {{"name", "Rūta"}}}, {"transactions", transactions}}}});
}

// The refund block is derived from the amounts. For example, purchase(3, 20, [], 5) has remaining
// 15 and refunded_amount 5, which the sheet shows as partly refunded with its button. purchase(4,
// 8, [], 8, "refunded") has nothing left and gets the refunded mark. Points are text, as some
// answers send them.
Json purchase(std::int64_t id, double amount, Json lines, double refunded = 0, const char *status = "completed")
{
    return Json{{"id", id},
                {"type", "purchase"},
                {"status", status},
                {"amount", amount},
                {"currency", "EUR"},
                {"points", "10"},
                {"description", "Pirkimas"},
                {"shop", {{"name", "Kavinė"}}},
                {"transaction_date", "2026-12-01T10:15:00"},
                {"refund", {{"remaining", amount - refunded}, {"refunded_amount", refunded}, {"lines", lines}}}};
}

// A refundable line. The code is "K" plus the index, e.g. line(1, …) gives "K1". The name may be
// plain text or a per-language object, which lets the dialog's name choice be tested.
Json line(int index, double remaining, Json name = "Kava")
{
    return Json{{"index", index}, {"remaining", remaining}, {"name", name}, {"code", "K" + std::to_string(index)}};
}

struct HistoryWorld : World
{
    QPointer<PurchasesHistorySheet> sheet;

    // The till asks signed in: the backend shows a card's purchases to its partner's staff.
    HistoryWorld() { signInAs(QStringLiteral("STAFF-0001")); }

    // Waits up to 20 s for loading to end. The result of qWaitFor is dropped, so a sheet still
    // loading is caught by the caller's own checks on transactions or errors.
    PurchasesHistorySheet *open(qint64 cardId = 9001)
    {
        sheet = new PurchasesHistorySheet(cardId, QStringLiteral("Rūta Petraitienė"));
        SheetOptions o;
        o.isScrollControlled = true;
        adaptive_sheet::openAdaptiveSheet(host.get(), sheet, o);
        (void)QTest::qWaitFor([this] { return !sheet->isLoading(); }, 20000);
        settle();
        return sheet;
    }
    // Only a visible dialog counts. A closed dialog still in the widget tree reads as none, so
    // QTRY_VERIFY(w.dialog()) waits for the dialog a refund press opens.
    RefundDialog *dialog() const
    {
        RefundDialog *d = host->findChild<RefundDialog *>();
        return d && d->isVisible() ? d : nullptr;
    }
};

} // namespace

class TestCustomerSheets : public QObject
{
    Q_OBJECT
private slots:
    // English is set once for the whole class. Every t() and plural() expectation, and names such
    // as "Coffee", resolve in the same language the widgets show. tierDetails switches away only
    // briefly and always restores it.
    void initTestCase()
    {
        PhoneNumberController::resetForTesting(false);
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // ---- registration ----

    // A state handed in shows its fields at once and asks nothing; editing the number drops
    // them until the answer for the new number, which is asked 500 ms after the last edit.
    void knownStateShowsFieldsUntilThePhoneChanges()
    {
        RegWorld w;
        // With a state handed in, the new customer's fields show at once and no request goes out.
        // The debounce timer is not armed, because nothing has been typed.
        RegisterCustomerSheet *sheet = w.open(QStringLiteral("+37060055555"), stateOf("new", false));
        QCOMPARE(sheet->layout(), RegisterCustomerSheet::Layout::newCustomer);
        QVERIFY(sheet->firstNameField()->isVisibleTo(sheet));
        QVERIFY(sheet->emailField()->isVisibleTo(sheet));
        QVERIFY(!sheet->debounceTimer()->isActive());
        QCOMPARE(w.count("/mirevo-cards/customer-state"), 0);
        saveShot(w.host.get(), QStringLiteral("register_new_customer"));

        // A different number drops the held state. The sheet falls back to the layout without a
        // state, which shows the SMS language choice instead of names, and it only arms the 500 ms
        // timer.
        sheet->phoneController()->setText(QStringLiteral("+37061234567"));
        QCOMPARE(sheet->layout(), RegisterCustomerSheet::Layout::noState);
        QVERIFY(!sheet->firstNameField()->isVisibleTo(sheet));
        QVERIFY(sheet->smsLanguageBox()->isVisibleTo(sheet));
        QCOMPARE(w.count("/mirevo-cards/customer-state"), 0);
        saveShot(w.host.get(), QStringLiteral("register_no_state"));

        // The check runs for the new number. The contract route answers that it belongs to a
        // customer, so the sheet moves to the "already a customer" step with its continue label.
        w.fireDebounce();
        QCOMPARE(w.count("/mirevo-cards/customer-state"), 1);
        QCOMPARE(jd(w.lastBody("/mirevo-cards/customer-state")["phone"]), jd(Json("+37061234567")));
        QCOMPARE(sheet->layout(), RegisterCustomerSheet::Layout::customer);
        QCOMPARE(sheet->submitLabel(), t(QStringLiteral("registerCustomer.continue")));
        QVERIFY(!sheet->smsLanguageBox()->isVisibleTo(sheet));
        saveShot(w.host.get(), QStringLiteral("register_already_customer"));

        // Back to the number whose state is held: nothing is dropped or asked again.
        sheet->phoneController()->setText(QStringLiteral("+37061234567"));
        // Setting the number whose answer is already held arms no new check and keeps the customer
        // layout.
        QVERIFY(!sheet->debounceTimer()->isActive());
        QCOMPARE(sheet->layout(), RegisterCustomerSheet::Layout::customer);
    }

    // The number belongs to a customer: the form drops its language choice and the dialog
    // shrinks to the "already a customer" step, leaving nothing of its taller frame behind.
    void alreadyCustomerStepLeavesNoGhost()
    {
        RegWorld w;
        // 1366 wide is at least 600, so the sheet opens as a centred dialog rather than a bottom
        // sheet, as the assertion below requires.
        w.host->resize(1366, 768);
        RegisterCustomerSheet *sheet = w.open(std::nullopt);
        QCOMPARE(AdaptiveSheet::of(sheet)->form(), AdaptiveSheet::Form::dialog);
        // Painted now so the taller frame is really on screen before the customer step shrinks the
        // card. The check afterwards looks for any of it left behind.
        w.host->repaint();
        QWidget *card = AdaptiveSheet::of(sheet)->card();
        const int before = card->height();
        sheet->phoneController()->setText(QStringLiteral("+37061234567"));
        w.fireDebounce();
        w.settle();
        QCOMPARE(sheet->layout(), RegisterCustomerSheet::Layout::customer);
        QVERIFY(card->height() < before);
        // The phone field's caret blinks: its box is left out.
        const QRect caret(sheet->phoneField()->mapTo(w.host.get(), QPoint(0, 0)), sheet->phoneField()->size());
        const QRect stale = stalePixels(w.host.get(), caret);
        saveShot(w.host.get(), QStringLiteral("register_already_customer_shrunk"));
        // An empty rectangle means nothing stale was found. Otherwise the message gives the stale
        // area's position and size in the window.
        QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("left on screen: %1,%2 %3x%4")
                                                 .arg(stale.x()).arg(stale.y()).arg(stale.width()).arg(stale.height())));
    }

    // Opened from an unknown card, the form learns that the number is new and shows the name
    // fields: the card grows with them as far as the window lets it, scrolls only beyond that,
    // and its scrolling stays clear of the card's rounded corners.
    void registrationFormGrowsWithItsFields_data()
    {
        // The form follows the width: at 600 and above a dialog, below it a bottom sheet. Only the
        // two low heights, 768 and 560, leave too little room, so only their content scrolls.
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("desk with room") << QSize(1366, 1024) << false;
        QTest::newRow("desk 768 high") << QSize(1366, 768) << true;
        QTest::newRow("narrow, a bottom sheet") << QSize(480, 1000) << false;
        QTest::newRow("narrow and low") << QSize(480, 560) << true;
    }
    void registrationFormGrowsWithItsFields()
    {
        QFETCH(QSize, window);
        QFETCH(bool, scrolls);
        RegWorld w;
        w.host->resize(window);
        // Every state request answers "new" without an e-mail. Whatever number is typed, the sheet
        // then shows the name fields and grows.
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/customer-state"), 200,
                         Json{{"data", {{"state", "new"}, {"has_email", false}}}});
        // Opened from a card number with neither phone nor state, the sheet starts short. It
        // learns the state only after a number is typed and checked.
        RegisterCustomerSheet *sheet = w.open(std::nullopt, std::nullopt, QStringLiteral("7700123"));
        AdaptiveSheet *adaptive = AdaptiveSheet::of(sheet);
        QCOMPARE(adaptive->form(), window.width() >= 600 ? AdaptiveSheet::Form::dialog : AdaptiveSheet::Form::bottomSheet);
        QWidget *card = adaptive->card();
        const int before = card->height();
        sheet->phoneController()->setText(QStringLiteral("+37060077777"));
        w.fireDebounce();
        w.settle();
        QVERIFY(sheet->firstNameField()->isVisibleTo(sheet));
        const QString tag = QStringLiteral("register_grown_%1x%2").arg(window.width()).arg(window.height());
        saveShot(w.host.get(), tag);

        QVERIFY(card->height() > before);
        auto *scroll = sheet->findChild<QAbstractScrollArea *>(QStringLiteral("registerScroll"));
        // A maximum above zero means the content is taller than the scroll area. That must happen
        // exactly where the window is too low for the grown card.
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        // However much the card grows, it stays within the window's height, so growth beyond the
        // window becomes scrolling.
        QVERIFY(card->geometry().top() >= 0 && card->geometry().bottom() < w.host->height());
        // Scrolled to its end, the submit button is reachable and nothing is cut at the corners.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        w.settle();
        const QRect submit(sheet->submitButton()->mapTo(card, QPoint(0, 0)), sheet->submitButton()->size());
        QVERIFY(card->rect().contains(submit));
        if (adaptive->form() == AdaptiveSheet::Form::dialog) {
            const QRect area(scroll->mapTo(card, QPoint(0, 0)), scroll->size());
            // The scroll area has to end above the rounded corners. For a card 700 high with a
            // radius of 16, its bottom must lie below row 684, or content would show through the
            // curve. Only the dialog form is checked this way.
            QVERIFY2(area.bottom() < card->height() - adaptive->cardRadius(),
                     qPrintable(QStringLiteral("the scroll area ends at %1 of %2").arg(area.bottom()).arg(card->height())));
        }
        saveShot(w.host.get(), tag + QStringLiteral("_end"));
    }

    // Without a state the first press asks; "new" and "other" stop there and show their
    // fields, so the second press registers; "customer" registers at once. A state request
    // that fails counts as a new customer without an e-mail: the new customer's fields.
    void twoPressSubmit_data()
    {
        // Each row fixes the backend's state answer. "incomplete" reports a state other than new
        // or customer, and "failed" makes the request answer 500.
        QTest::addColumn<QString>("answer"); // "failed": the request fails
        QTest::addColumn<int>("pressesToRegister");
        QTest::addColumn<int>("layout");
        QTest::newRow("new") << "new" << 2 << int(RegisterCustomerSheet::Layout::newCustomer);
        QTest::newRow("other") << "incomplete" << 2 << int(RegisterCustomerSheet::Layout::other);
        QTest::newRow("customer") << "customer" << 1 << int(RegisterCustomerSheet::Layout::customer);
        QTest::newRow("state request failed") << "failed" << 2 << int(RegisterCustomerSheet::Layout::newCustomer);
    }
    void twoPressSubmit()
    {
        QFETCH(QString, answer);
        QFETCH(int, pressesToRegister);
        QFETCH(int, layout);
        RegWorld w;
        // A 500 for the state request. The sheet treats it as a new customer without an e-mail, so
        // the expectation is the same as the "new" row.
        if (answer == u"failed")
            w.backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/customer-state"), 500,
                             Json{{"message", "Server Error"}});
        else
            w.backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/customer-state"), 200,
                             Json{{"data", {{"state", answer.toStdString()}, {"has_email", false}}}});
        // Only a phone is given, so the sheet holds no state and its first press must ask before
        // it can register.
        RegisterCustomerSheet *sheet = w.open(QStringLiteral("+37060077777"));
        QCOMPARE(w.count("/mirevo-cards/customer-state"), 0); // nothing asked at opening

        waitOrThrow(sheet->_submit());
        QCOMPARE(w.count("/mirevo-cards/customer-state"), 1);
        QCOMPARE(int(sheet->layout()), layout);
        // Only the "customer" state registers on the first press. The others stop after showing
        // their fields, with no registration request yet.
        QCOMPARE(w.count("/mirevo-cards/register"), pressesToRegister == 1 ? 1 : 0);
        if (layout == int(RegisterCustomerSheet::Layout::other)) {
            QVERIFY(!sheet->firstNameField()->isVisibleTo(sheet));
            // The "other" layout hides the names and instead shows the widget named
            // registerHasAccount.
            QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("registerHasAccount"))->isVisibleTo(sheet));
            saveShot(w.host.get(), QStringLiteral("register_other"));
        }
        if (pressesToRegister == 2) {
            // Typed in lower case and with blanks around the e-mail, to prove the request carries
            // capitalised names and a trimmed address.
            QTest::keyClicks(sheet->firstNameField(), QStringLiteral("jonas"));
            QTest::keyClicks(sheet->lastNameField(), QStringLiteral("kazlauskas"));
            QTest::keyClicks(sheet->emailField(), QStringLiteral("  jonas@example.lt "));
            sheet->smsConsentBox()->setChecked(true);
            waitOrThrow(sheet->_submit());
            // The second press reuses the state it already has: still one state request, now one
            // registration.
            QCOMPARE(w.count("/mirevo-cards/customer-state"), 1);
            QCOMPARE(w.count("/mirevo-cards/register"), 1);
        }
        const Json body = w.lastBody("/mirevo-cards/register");
        QCOMPARE(jd(body["phone"]), jd(Json("+37060077777")));
        QCOMPARE(jd(body["shop_id"]), jd(Json(1)));
        // send_notification goes out as false in every row.
        QCOMPARE(jd(body["send_notification"]), jd(Json(false)));
        if (answer == u"customer") {
            // A known customer: no names, e-mail or consents, whatever the fields hold.
            QCOMPARE(keysOf(body), (QStringList{"shop_id", "phone", "language", "send_notification"}));
        } else {
            QCOMPARE(jd(body["email"]), jd(Json("jonas@example.lt")));
            QCOMPARE(jd(body["sms_marketing_consent"]), jd(Json(true)));
            // The e-mail consent box was never ticked, so the key is absent rather than false.
            QVERIFY(!body.contains("email_marketing_consent"));
            // Names are sent only for a new customer. The "other" layout hides those fields, so
            // typing into them sends nothing.
            const bool named = layout == int(RegisterCustomerSheet::Layout::newCustomer);
            QCOMPARE(body.contains("first_name"), named);
            if (named) {
                QCOMPARE(jd(body["first_name"]), jd(Json("Jonas")));
                QCOMPARE(jd(body["last_name"]), jd(Json("Kazlauskas")));
            }
        }
        // One hand-over to the till in every row, and the sheet is no longer busy.
        QCOMPARE(w.registered.size(), 1);
        QVERIFY(!sheet->isBusy());
    }

    // The e-mail consent needs an address unless the backend already has one.
    void emailRule_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("hasEmail");
        QTest::addColumn<bool>("refused");
        // Refused exactly where the backend has no e-mail on file. With one on file, the consent
        // may be ticked without typing an address.
        QTest::newRow("new without e-mail") << "new" << false << true;
        QTest::newRow("other without e-mail") << "incomplete" << false << true;
        QTest::newRow("other with e-mail on file") << "incomplete" << true << false;
        QTest::newRow("new with e-mail on file") << "new" << true << false;
    }
    void emailRule()
    {
        QFETCH(QString, state);
        QFETCH(bool, hasEmail);
        QFETCH(bool, refused);
        RegWorld w;
        RegisterCustomerSheet *sheet = w.open(QStringLiteral("+37060088888"), stateOf(state.toLatin1().constData(), hasEmail));
        // The e-mail field is shown only when the backend has no address, so an address on file is
        // never asked for again.
        QCOMPARE(sheet->emailField()->isVisibleTo(sheet), !hasEmail);
        sheet->emailConsentBox()->setChecked(true);
        waitOrThrow(sheet->_submit());
        if (refused) {
            // The consent with no address is refused before anything is sent, with the emailNeeded
            // message.
            QCOMPARE(sheet->errorText(), std::optional<QString>(t(QStringLiteral("registerCustomer.emailNeeded"))));
            QCOMPARE(w.count("/mirevo-cards/register"), 0);
        } else {
            QCOMPARE(w.count("/mirevo-cards/register"), 1);
            const Json body = w.lastBody("/mirevo-cards/register");
            QCOMPARE(jd(body["email_marketing_consent"]), jd(Json(true)));
            // With an address on file, the consent is sent alone, with no e-mail key.
            QVERIFY(!body.contains("email"));
        }
    }

    // Empty fields and unticked consents stay out of the request; a consent is never false.
    void requestCarriesOnlyWhatWasGiven()
    {
        RegWorld w;
        // A card number of blanks only counts as no card. Together with empty names and unticked
        // consents, nothing optional goes into the request.
        RegisterCustomerSheet *sheet = w.open(QStringLiteral("+37060011111"), stateOf("new", false), QStringLiteral("  "));
        // The second entry of the SMS language box. The expected value below shows it maps to
        // "en".
        sheet->smsLanguageBox()->setCurrentIndex(1);
        waitOrThrow(sheet->_submit());
        // Same four keys as for a known customer. Every other field was empty or unticked, so none
        // is sent at all, not even as false or blank.
        QCOMPARE(keysOf(w.lastBody("/mirevo-cards/register")),
                 (QStringList{"shop_id", "phone", "language", "send_notification"}));
        QCOMPARE(jd(w.lastBody("/mirevo-cards/register")["language"]), jd(Json("en")));
    }

    // A refused registration keeps every entry and shows why; a registration that went
    // through is never reported as failed, even when the till then cannot take the customer
    // over (that is the till's to tell), and it cannot be sent a second time.
    void registrationOutcome_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("callbackThrows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("registered");
        // The backend's own refusal message is expected verbatim as the sheet's error.
        QTest::newRow("refused by the backend") << QStringLiteral("+37060011111") << false
                                                << QStringLiteral("Klientas su šiuo telefono numeriu jau yra") << false;
        // An empty error column means no error text is expected.
        QTest::newRow("registered, the till failed after") << QStringLiteral("+37060022222") << true << QString() << true;
    }
    void registrationOutcome()
    {
        QFETCH(QString, phone);
        QFETCH(bool, callbackThrows);
        QFETCH(QString, error);
        QFETCH(bool, registered);
        RegWorld w;
        w.callbackThrows = callbackThrows;
        if (!callbackThrows) {
            // The number is taken first, so the backend refuses the one under test.
            RegisterCustomerSheet *first = w.open(phone, stateOf("new", false));
            waitOrThrow(first->_submit());
            // The first sheet is closed and events settled, so its widgets cannot be found in
            // place of the second sheet's.
            AdaptiveSheet::close(first);
            w.settle();
        }
        RegisterCustomerSheet *sheet = w.open(phone, stateOf("new", false));
        QTest::keyClicks(sheet->firstNameField(), QStringLiteral("Ona"));
        // Taken after any registration made by the first sheet, so the counts below are about the
        // sheet under test only.
        const int before = w.count("/mirevo-cards/register");
        waitOrThrow(sheet->_submit());
        QCOMPARE(w.count("/mirevo-cards/register"), before + 1);
        // Refused: the server's message shows. Registered but the till's callback threw: no error,
        // because the registration itself succeeded.
        QCOMPARE(sheet->errorText(), error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        QCOMPARE(sheet->isRegistered(), registered);
        QCOMPARE(sheet->findChild<QWidget *>(QStringLiteral("registerDone"))->isVisible(), registered);
        // The typed name survives either outcome, so a refused form can be corrected and sent
        // again.
        QCOMPARE(sheet->firstNameField()->text(), QStringLiteral("Ona"));
        QVERIFY(!sheet->isBusy());
        // Once registered, the submit button is disabled, so the same customer cannot be sent
        // twice.
        QCOMPARE(sheet->submitButton()->isEnabled(), !registered);
        saveShot(w.host.get(), registered ? QStringLiteral("register_done_till_failed") : QStringLiteral("register_failed"));
        // A second press registers again only where the first was refused.
        waitOrThrow(sheet->_submit());
        // Registered: the second press sends nothing, giving before + 1. Refused: it sends again,
        // giving before + 2.
        QCOMPARE(w.count("/mirevo-cards/register"), before + (registered ? 1 : 2));
    }

    // A registration that went out without a readable answer may have created the customer:
    // the sheet says so in the staff's language and looks the card up (a lookup that
    // creates no one) before it lets the form register again. A customer found is handed
    // to the till as registered; one not found leaves the form to register again.
    void unknownRegistrationLooksUpFirst_data()
    {
        // recorded says whether the backend created the customer before dropping the answer. An
        // empty card means the lookup has to fall back to the phone number.
        QTest::addColumn<bool>("recorded"); // the backend did register the customer
        QTest::addColumn<QString>("card");
        QTest::newRow("registered, looked up by card") << true << "MRV-555001";
        QTest::newRow("registered, looked up by phone") << true << "";
        QTest::newRow("not registered") << false << "MRV-555002";
    }
    void unknownRegistrationLooksUpFirst()
    {
        QFETCH(bool, recorded);
        QFETCH(QString, card);
        RegWorld w;
        // The backend does its work, then the connection drops before the answer.
        w.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/register"), [&w, recorded](const RecordedRequest &) {
            if (recorded)
                w.backend.state()["registered"] = true;
            return FakeReply::drop();
        });
        // The lookup finds card 9100 only if the dropped registration was recorded. Otherwise it
        // answers 404, as a card that does not exist would.
        w.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/scan"), [&w](const RecordedRequest &) {
            if (w.backend.state().value("registered", false))
                return FakeReply::json(Json{{"data", {{"card", {{"id", 9100}, {"card_number", "MRV-555001"}}}, {"owner", {{"id", 700}, {"name", "Ona"}}}}}});
            return FakeReply::json(404, Json{{"message", "Not found"}});
        });
        RegisterCustomerSheet *sheet = w.open(QStringLiteral("+37060055555"), stateOf("new", false), card);
        QTest::keyClicks(sheet->firstNameField(), QStringLiteral("Ona"));
        // One press: the registration goes out, its answer is lost, and the sheet looks the
        // customer up before returning.
        waitOrThrow(sheet->_submit());

        QCOMPARE(w.count("/mirevo-cards/register"), 1);
        QCOMPARE(w.count("/mirevo-cards/scan"), 1);
        const Json lookup = w.lastBody("/mirevo-cards/scan");
        // The lookup is sent as qr_code: the card number handed in, or the phone number when no
        // card was given.
        QCOMPARE(jd(lookup["qr_code"]), jd(Json(card.isEmpty() ? "+37060055555" : card.toStdString())));
        // No ask_new key, so the lookup asks for nothing to be created.
        QVERIFY(!lookup.contains("ask_new"));
        QVERIFY(!sheet->isBusy());
        if (recorded) {
            QCOMPARE(w.registered.size(), 1);
            // The found customer is handed to the till as if registered, carrying the looked-up
            // card's id 9100.
            QCOMPARE(jd(w.registered[0]["card"]["id"]), jd(Json(9100)));
            return;
        }
        QCOMPARE(w.registered.size(), 0);
        // Not found: nothing is handed over, and the error says the customer was not registered
        // and may be tried again.
        QCOMPARE(sheet->errorText(), std::optional<QString>(t(QStringLiteral("registerCustomer.not_registered_retry"))));
        saveShot(w.host.get(), QStringLiteral("register_unknown_not_found"));
        // Now the form registers again, and this time the answer comes.
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/mirevo-cards/register"), 200,
                         Json{{"data", {{"card", {{"id", 9101}, {"card_number", "MRV-555002"}}}, {"owner", {{"id", 701}}}, {"new_user", true}}}});
        waitOrThrow(sheet->_submit());
        // The second press registers directly, without another lookup first, because the previous
        // lookup settled that no customer exists.
        QCOMPARE(w.count("/mirevo-cards/register"), 2);
        QCOMPARE(w.registered.size(), 1);
    }

    // While the lookup itself cannot be answered, the form keeps looking first: a press
    // checks again instead of registering.
    void unknownRegistrationKeepsLookingWhileTheLookupFails()
    {
        RegWorld w;
        // A 504 with an HTML body gives no readable answer, so the registration's outcome is
        // unknown.
        w.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/register"),
                     [](const RecordedRequest &) { return FakeReply::text(504, "Gateway Timeout", "text/html"); });
        // The lookup itself fails with 500. Whether the customer exists stays unknown after every
        // press.
        w.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/scan"),
                     [](const RecordedRequest &) { return FakeReply::json(500, Json{{"message", "Klaida"}}); });
        RegisterCustomerSheet *sheet = w.open(QStringLiteral("+37060066666"), stateOf("new", false));
        QTest::keyClicks(sheet->firstNameField(), QStringLiteral("Ona"));
        waitOrThrow(sheet->_submit());
        QCOMPARE(sheet->errorText(), std::optional<QString>(t(QStringLiteral("registerCustomer.check_failed"))));
        // The second press only looks again. It must not register while the first registration
        // might have created the customer.
        waitOrThrow(sheet->_submit());
        QCOMPARE(w.count("/mirevo-cards/register"), 1);
        // Still one registration, but two lookups: one after the lost answer and one for this
        // press.
        QCOMPARE(w.count("/mirevo-cards/scan"), 2);
        QVERIFY(!sheet->isBusy());
        QCOMPARE(w.registered.size(), 0);
    }

    // An invalid number is named under the form; nothing is sent.
    void invalidPhoneOnSubmit()
    {
        RegWorld w;
        // Opened with no phone at all, the press fails locally with the phoneRequired message.
        // Neither a state request nor a registration goes out, as their sum of zero shows.
        RegisterCustomerSheet *sheet = w.open(std::nullopt);
        waitOrThrow(sheet->_submit());
        QCOMPARE(sheet->errorText(), std::optional<QString>(t(QStringLiteral("scan.phoneRequired"))));
        QCOMPARE(w.count("/mirevo-cards/customer-state") + w.count("/mirevo-cards/register"), 0);
    }

    void namesAreCappedAndCapitalised()
    {
        RegWorld w;
        RegisterCustomerSheet *sheet = w.open(QStringLiteral("+37060033333"), stateOf("new", false));
        // Seventy letters typed one key at a time are capped at sixty.
        QTest::keyClicks(sheet->firstNameField(), QString(70, u'a'));
        QCOMPARE(sheet->firstNameField()->text().size(), 60);
        QTest::keyClicks(sheet->lastNameField(), QStringLiteral("van der berg-smith"));
        // Each word split by blanks gets a capital first letter. A hyphen does not start a word,
        // so "berg-smith" becomes "Berg-smith".
        QCOMPARE(sheet->lastNameField()->text(), QStringLiteral("Van Der Berg-smith"));
        // Leading and doubled blanks are kept as they are. Lithuanian letters are uppercased, and
        // the letter after an apostrophe stays lower case.
        QCOMPARE(RegisterCustomerSheet::capitaliseWords(QStringLiteral("  ąžuolas  o'neil")), QStringLiteral("  Ąžuolas  O'neil"));
    }

    // The till awaits both sheets; each completes when it is closed, whatever it held.
    void sheetsCompleteWhenClosed()
    {
        // The history world signs the till in, which the history request needs. Both sheets then
        // open over the same window.
        HistoryWorld w;
        RegisterCustomerSheet::Args a;
        a.phone = QStringLiteral("+37060055555");
        a.state = stateOf("new", false);
        // show opens the sheet and returns a task that completes when it closes. This Args carries
        // no shop or callback, which closing does not need.
        auto registration = RegisterCustomerSheet::show(w.host.get(), a);
        auto history = PurchasesHistorySheet::show(w.host.get(), 9001, QStringLiteral("Rūta"));
        // QTRY waits for the history sheet to appear and then to finish loading, so it is closed
        // with its content in place rather than mid-request.
        QTRY_VERIFY(w.host->findChild<PurchasesHistorySheet *>());
        QTRY_VERIFY(!w.host->findChild<PurchasesHistorySheet *>()->isLoading());
        AdaptiveSheet::close(w.host->findChild<PurchasesHistorySheet *>());
        AdaptiveSheet::close(w.host->findChild<RegisterCustomerSheet *>());
        waitOrThrow(std::move(history));
        // Both tasks must finish after their sheets close, whatever each sheet held when it
        // closed.
        waitOrThrow(std::move(registration));
    }

    // ---- purchase history and refunds ----

    void rowTexts_data()
    {
        QTest::addColumn<QByteArray>("transaction");
        QTest::addColumn<QString>("text");
        // Amounts show two decimals and the currency. Text amounts are read as numbers, a missing
        // currency shows as EUR, an unreadable amount shows as 0.00, and a refund is shown
        // negated.
        QTest::newRow("purchase") << QByteArray(R"({"type":"purchase","amount":12.5,"currency":"EUR"})") << "12.50 EUR";
        QTest::newRow("amount as text, no currency") << QByteArray(R"({"type":"purchase","amount":"7"})") << "7.00 EUR";
        QTest::newRow("unreadable amount") << QByteArray(R"({"type":"purchase","amount":"x"})") << "0.00 EUR";
        QTest::newRow("refund") << QByteArray(R"({"type":"refund","amount":5,"currency":"EUR"})") << "-5.00 EUR";
        // With no amount, the points are shown. With neither, the text is N/A.
        QTest::newRow("points only") << QByteArray(R"({"type":"bonus","points":"24"})") << "24 taškų";
        QTest::newRow("nothing") << QByteArray(R"({"type":"bonus"})") << "N/A";
    }
    void rowTexts()
    {
        QFETCH(QByteArray, transaction);
        QFETCH(QString, text);
        // parseJson's result is dereferenced. Every row's data is literal JSON that reads.
        QCOMPARE(PurchasesHistorySheet::amountText(*parseJson(transaction)), text);
    }

    // Refunded purchases show their mark instead of a button; partly refunded ones say how
    // much and still offer it; refund rows and rows without an id offer nothing.
    void rowsOfferRefundsWhereTheyCan()
    {
        HistoryWorld w;
        Json list = Json::array();
        // A refund row, which never offers a refund.
        list.push_back(Json{{"id", 2}, {"type", "refund"}, {"amount", 5.0}, {"currency", "EUR"}});
        list.push_back(purchase(3, 20, Json::array(), 5));
        // Fully refunded, with status "refunded" and nothing remaining. It shows the refunded mark
        // instead of a button.
        list.push_back(purchase(4, 8, Json::array(), 8, "refunded"));
        // The id is text, not a number. The row gets no refund button and no widget named
        // refundButton5.
        list.push_back(Json{{"id", "5"}, {"type", "purchase"}, {"amount", 3.0}});
        answerHistory(w.backend, list);
        PurchasesHistorySheet *sheet = w.open();
        QCOMPARE(sheet->transactions().size(), 4);
        QVERIFY(!sheet->refundButtonFor(2));
        QVERIFY(sheet->refundButtonFor(3));
        QVERIFY(!sheet->refundButtonFor(4));
        // Looked up by name because refundButtonFor takes a numeric id, and this row has none.
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("refundButton5")));
        QCOMPARE(sheet->findChildren<QLabel *>(QStringLiteral("historyRefunded")).size(), 1);
        const auto partly = sheet->findChildren<QLabel *>(QStringLiteral("historyPartly"));
        QCOMPARE(partly.size(), 1);
        // The partly refunded row names both sums: 5.00 EUR refunded of 20.00 EUR.
        QCOMPARE(partly[0]->text(), t(QStringLiteral("pos.refund_partly"), {{"refunded", "5.00 EUR"}, {"amount", "20.00 EUR"}}));
        saveShot(w.host.get(), QStringLiteral("history_rows"));
    }

    // A description longer than two lines of the row shows its first two, the second cut
    // with an ellipsis, and the row is as tall as those two; a short one shows whole.
    void aLongDescriptionIsCutAfterTwoLines()
    {
        HistoryWorld w;
        Json list = Json::array();
        Json long_ = purchase(3, 20, Json::array());
        // Far longer than two lines at the row's width, so it must be cut.
        long_["description"] =
            "Kava su pienu, du cinamono bandeliai, sausainiai su šokoladu, arbata su citrina ir medumi, "
            "pyragas su obuoliais, sultys iš apelsinų, vanduo su burbuliukais ir dar kartą kava su pienu";
        list.push_back(long_);
        list.push_back(purchase(4, 8, Json::array()));
        answerHistory(w.backend, list);
        PurchasesHistorySheet *sheet = w.open();
        const auto descriptions = sheet->findChildren<QLabel *>(QStringLiteral("historyDescription"));
        QCOMPARE(descriptions.size(), 2);
        QLabel *cut = descriptions[0];
        // QTRY because the cut follows layout: the ellipsis appears once the label knows its
        // width.
        QTRY_VERIFY2(cut->text().endsWith(QChar(0x2026)), qPrintable(cut->text()));
        const QStringList lines = cut->text().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("Kava su pienu")));
        const QFontMetrics fm(cut->font());
        // Each kept line must fit the label's contents width in its own font, so nothing is
        // clipped at the right edge.
        for (const QString &l : lines)
            QVERIFY2(fm.horizontalAdvance(l) <= cut->contentsRect().width(), qPrintable(l));
        // Waited for as well. The row grows to two line heights only after the cut text is laid
        // out.
        QTRY_VERIFY2(cut->height() >= 2 * fm.height(), qPrintable(QString::number(cut->height())));
        // The short second purchase shows its description whole.
        QCOMPARE(descriptions[1]->text(), QStringLiteral("Pirkimas"));
        saveShot(w.host.get(), QStringLiteral("history_long_description"));
    }

    // The history's rows come in after it opened: the spinner giving way to them, a row or
    // a refund button hovered, the list scrolled repaint the sheet alone, never the page
    // beneath it.
    void aRepaintInTheHistoryPaintsNothingBeneath()
    {
        HistoryWorld w;
        Json list = Json::array();
        // Twelve purchases, so the list must scroll. Amounts are 5 × i and every third is partly
        // refunded by 2. For i = 3 that is id 103, amount 15 and 13 remaining.
        for (int i = 1; i <= 12; ++i)
            list.push_back(purchase(100 + i, 5.0 * i, Json::array(), i % 3 == 0 ? 2.0 : 0.0));
        answerHistory(w.backend, list);
        // The history request is held, so the sheet opens still loading with its spinner. Its rows
        // then arrive while the sheet is already on screen.
        w.backend.hold("POST", QStringLiteral("/*/partner-staff/mirevo-cards/transaction-history"));
        w.sheet = new PurchasesHistorySheet(9001, QStringLiteral("Rūta Petraitienė"));
        SheetOptions o;
        o.isScrollControlled = true;
        adaptive_sheet::openAdaptiveSheet(w.host.get(), w.sheet, o);
        QTRY_COMPARE(w.backend.heldCount(), 1);
        // The sheet's opening paints are flushed and the window repainted before counting begins,
        // so they are not counted as paints of the page.
        w.settle();
        w.host->repaint();
        w.settle();

        // Counts paints of the page beneath the sheet from here on. Everything after this point
        // must repaint the sheet alone.
        PaintCount beneath(w.host->page());
        // Releasing the held answer replaces the spinner with the twelve rows, the first change
        // under watch.
        QVERIFY(w.backend.releaseHeld());
        QTRY_VERIFY(!w.sheet->isLoading());
        w.settle();
        QCOMPARE(w.sheet->transactions().size(), 12);
        // Hovering every visible child covers rows and refund buttons alike. Each move is
        // processed so its hover repaint happens now.
        for (QWidget *child : w.sheet->findChildren<QWidget *>())
            if (child->isVisible()) {
                QTest::mouseMove(child, child->rect().center());
                QCoreApplication::processEvents();
            }
        auto *scroll = w.sheet->findChild<QAbstractScrollArea *>(QStringLiteral("historyList"));
        // The list must really scroll; otherwise the scroll step below would prove nothing.
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        w.settle();
        // Zero paints of the page. On failure the message names what was painted.
        QVERIFY2(beneath.count == 0, qPrintable(beneath.names.join(u' ')));
        saveShot(w.host.get(), QStringLiteral("history_scrolled"));
    }

    // Two or more lines with something left give the lines form; fewer, the amount form.
    void refundFormChoice_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("linesForm");
        // Two lines both with something left give the lines form.
        QTest::newRow("two lines") << QByteArray(R"([{"index":0,"remaining":5},{"index":1,"remaining":5}])") << true;
        QTest::newRow("one line") << QByteArray(R"([{"index":0,"remaining":10}])") << false;
        // The remaining of the second line is text and is read as 10. The first line has nothing
        // left, so one usable line remains and the amount form is chosen.
        QTest::newRow("one line left of two") << QByteArray(R"([{"index":0,"remaining":0},{"index":1,"remaining":"10"}])") << false;
        QTest::newRow("no lines") << QByteArray("[]") << false;
    }
    void refundFormChoice()
    {
        QFETCH(QByteArray, lines);
        QFETCH(bool, linesForm);
        HistoryWorld w;
        answerHistory(w.backend, Json::array({purchase(3, 10, *parseJson(lines))}));
        PurchasesHistorySheet *sheet = w.open();
        // _refund opens the dialog and returns a task that finishes only when the dialog closes.
        // QTRY waits for the dialog.
        auto task = sheet->_refund(sheet->transactions()[0]);
        QTRY_VERIFY(w.dialog());
        QCOMPARE(w.dialog()->linesForm(), linesForm);
        if (linesForm)
            saveShot(w.host.get(), QStringLiteral("refund_dialog_lines"));
        else
            saveShot(w.host.get(), QStringLiteral("refund_dialog_amount"));
        // Cancel closes the dialog with no choice, so the task ends with no refund request.
        QTest::mouseClick(w.dialog()->findChild<QWidget *>(QStringLiteral("refundCancel")), Qt::LeftButton);
        waitOrThrow(std::move(task));
        QCOMPARE(w.count("/mirevo-cards/transactions/3/refund"), 0);
    }

    // The prefilled dialog confirmed as it is refunds everything: neither amount nor lines,
    // only the till's device (its own id, made on first use). The banner reports the points
    // and the list comes back with the refund at its head.
    void prefilledConfirmIsAFullRefund()
    {
        HistoryWorld w;
        // The device id is fetched first, so the test knows the exact value the refund body must
        // carry.
        const QString device = waitOrThrow(QuickLoginService::deviceId());
        // Contract routes only: the first transaction is 7001 with lines and 24.50 EUR remaining,
        // as the button text shows.
        PurchasesHistorySheet *sheet = w.open(9001);
        QSignalSpy refunded(sheet, &PurchasesHistorySheet::refunded);
        QCOMPARE(w.count("/mirevo-cards/transaction-history"), 1);
        saveShot(w.host.get(), QStringLiteral("history_list"));
        auto task = sheet->_refund(sheet->transactions()[0]);
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialog()->linesForm());
        // The refunded signal must not fire before anything is confirmed.
        QCOMPARE(refunded.size(), 0);
        QVERIFY(w.dialog()->refundButton()->isEnabled());
        QCOMPARE(w.dialog()->refundButton()->text(), t(QStringLiteral("pos.refund_button"), {{"amount", "24.50 EUR"}}));
        QTest::mouseClick(w.dialog()->refundButton(), Qt::LeftButton);
        waitOrThrow(std::move(task));

        // Confirming the prefilled values unchanged sends only the device, with neither amount nor
        // lines, which means a full refund.
        QCOMPARE(jd(w.lastBody("/mirevo-cards/transactions/7001/refund")), jd(Json{{"device_id", device.toStdString()}}));
        // After the refund the history is read a second time, and the rows below come from that
        // reload.
        QCOMPARE(w.count("/mirevo-cards/transaction-history"), 2);
        QCOMPARE(bannerTexts(w.host.get()),
                 QStringList{t(QStringLiteral("pos.refund_done"), {{"reversed", "24"}, {"returned", "0"}})});
        QCOMPARE(jd(sheet->transactions()[0]["type"]), jd(Json("refund")));
        // The reloaded list starts with the refund row, followed by the purchase, now marked
        // refunded and offering no button.
        QCOMPARE(jd(sheet->transactions()[1]["status"]), jd(Json("refunded")));
        // The in-flight marker is cleared once the refund and the reload are done.
        QVERIFY(!sheet->refundingId());
        QVERIFY(!sheet->refundButtonFor(7001));
        QCOMPARE(refunded.size(), 1); // the till reads the customer's card again
    }

    // The keyboard stays on the history while its list is read again after a refund: Esc
    // closes it then as before, and does not reach the till's field beneath.
    void escClosesTheHistoryAfterARefund()
    {
        HistoryWorld w;
        // A page with its own text field replaces the blank one, so a key that leaks past the
        // sheet would show up in that field.
        auto *page = new QWidget;
        auto *tillField = new QLineEdit(page); // the till beneath takes keys when it has the focus
        tillField->setObjectName(QStringLiteral("tillField"));
        w.host->setPage(page);
        // Focused before the sheet opens, as the till's field would be when staff open the
        // history.
        tillField->setFocus();
        w.settle();
        PurchasesHistorySheet *sheet = w.open(9001);
        QWidget *rowButton = sheet->refundButtonFor(7001);
        QVERIFY(rowButton);
        // Clicked with the mouse rather than through _refund, so the row's button takes the
        // keyboard focus the way a person's click gives it.
        QTest::mouseClick(rowButton, Qt::LeftButton); // as a person does: the button takes the focus
        QTRY_VERIFY(w.dialog());
        QTest::mouseClick(w.dialog()->refundButton(), Qt::LeftButton);
        // Waits until the list has been read again, the moment when the focused row button is
        // rebuilt.
        QTRY_COMPARE(w.count("/mirevo-cards/transaction-history"), 2);
        QTRY_VERIFY(!sheet->refundingId());
        w.settle();

        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // After the reload the focus must still be inside the history's own sheet, not back on the
        // page or nowhere.
        QVERIFY2(AdaptiveSheet::of(focus) == AdaptiveSheet::of(sheet), qPrintable(focus->objectName()));
        QTest::keyClick(focus, Qt::Key_Escape);
        w.settle();
        QVERIFY(AdaptiveSheet::of(sheet)->isClosed());
        // Esc closed the sheet, and the till's field received nothing.
        QVERIFY(tillField->text().isEmpty());
    }

    // A refund that failed (or whose answer was lost) may still have gone through: the list
    // is read again before the row can be pressed again, so a retry sees what remains. Staff
    // read the server's refusal, or why the outcome is unknown and what it means.
    void failedRefundReloadsTheList_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("banner");
        // A readable refusal shows refund_failed_check with the server's message.
        QTest::newRow("refused") << "500" << t(QStringLiteral("pos.refund_failed_check"), {{"message", "Serverio klaida"}});
        // An unknown outcome shows the reason the answer is unknown, then a space, then what that
        // means for the refund.
        QTest::newRow("connection dropped") << "drop"
                                            << t(QStringLiteral("api.unknown.connection_lost")) + u' '
                                                   + t(QStringLiteral("pos.refund_outcome_unknown"));
        QTest::newRow("gateway time-out") << "504"
                                          << t(QStringLiteral("api.unknown.gateway"), {{"status", "504"}}) + u' '
                                                 + t(QStringLiteral("pos.refund_outcome_unknown"));
        QTest::newRow("unreadable 200") << "text"
                                        << t(QStringLiteral("api.unknown.unreadable")) + u' '
                                               + t(QStringLiteral("pos.refund_outcome_unknown"));
    }
    void failedRefundReloadsTheList()
    {
        QFETCH(QString, server);
        QFETCH(QString, banner);
        HistoryWorld w;
        // The route answers according to the row: a dropped connection, a 504 with an HTML body, a
        // 200 whose body is plain text, or a readable 500 refusal.
        w.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/transactions/7001/refund"), [server](const RecordedRequest &) {
            if (server == u"drop")
                return FakeReply::drop();
            if (server == u"504")
                return FakeReply::text(504, "Gateway Timeout", "text/html");
            if (server == u"text")
                return FakeReply::text(200, "OK");
            return FakeReply::json(500, Json{{"message", "Serverio klaida"}});
        });
        // Held as well, so the test can look at the row while the refund is in flight.
        w.backend.hold("POST", QStringLiteral("/*/partner-staff/mirevo-cards/transactions/7001/refund"));
        PurchasesHistorySheet *sheet = w.open(9001);
        QSignalSpy refunded(sheet, &PurchasesHistorySheet::refunded);
        QCOMPARE(w.count("/mirevo-cards/transaction-history"), 1);
        auto task = sheet->_refund(sheet->transactions()[0]);
        QTRY_VERIFY(w.dialog());
        QTest::mouseClick(w.dialog()->refundButton(), Qt::LeftButton);
        QTRY_COMPARE(w.backend.heldCount(), 1);
        // While the request is held, the sheet marks the refund as running. The row's button is
        // either gone or disabled, so it cannot be pressed twice.
        QVERIFY(sheet->refundingId());
        QVERIFY(!sheet->refundButtonFor(7001) || !sheet->refundButtonFor(7001)->isEnabled());
        QVERIFY(w.backend.releaseHeld());
        waitOrThrow(std::move(task));
        QCOMPARE(w.count("/mirevo-cards/transactions/7001/refund"), 1);
        // Every failure, readable or not, triggers a second read of the history.
        QCOMPARE(w.count("/mirevo-cards/transaction-history"), 2);
        QVERIFY(!sheet->refundingId());
        // The contract history still lists transaction 7001 as open, so its button is back after
        // the reload.
        QVERIFY(sheet->refundButtonFor(7001)); // the reload shows it still open
        QCOMPARE(bannerTexts(w.host.get()), QStringList{banner});
        // Emitted even though the refund failed. The refund may have gone through, so the till
        // reads the balance again.
        QCOMPARE(refunded.size(), 1); // it may have gone through: the balance is read again
    }

    // What the dialog closes with for what was typed: "," reads as ".", amounts in cents
    // with half a cent of slack both ways, and anything refused keeps the button off and
    // says why.
    void refundDialogRules_data()
    {
        QTest::addColumn<QStringList>("amounts"); // amount field, or one per line
        // Ticked boxes per line. An empty list means the dialog gets no lines and shows the amount
        // field.
        QTest::addColumn<QList<bool>>("ticked");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("buttonAmount");
        // The amount or lines the dialog closes with. "{}" means neither, i.e. a full refund. An
        // empty array means the dialog must not close at all.
        QTest::addColumn<QByteArray>("choice"); // lines or amount sent; "{}" for a full refund
        QTest::addColumn<QString>("reason");    // the red line under the fields

        const QList<bool> none;
        const QString letters = t(QStringLiteral("pos.refund_amount_unreadable"));
        const QString small = t(QStringLiteral("pos.refund_amount_too_small"), {{"amount", "0.01 EUR"}});
        auto large = [](const char *most) { return t(QStringLiteral("pos.refund_amount_too_large"), {{"amount", most}}); };
        // "12,5" reads as 12.5 and is sent as such, being below the remaining 24.50.
        QTest::newRow("comma decimal") << QStringList{"12,5"} << none << true << "12.50 EUR" << QByteArray(R"({"amount":12.5})") << "";
        QTest::newRow("prefilled amount") << QStringList{"24.50"} << none << true << "24.50 EUR" << QByteArray("{}") << "";
        // 24.504 rounds to 2450 cents, which equals the remaining 2450, so it is a full refund
        // sent as "{}". The same holds for 24.496 below.
        QTest::newRow("within half a cent above") << QStringList{"24.504"} << none << true << "24.50 EUR" << QByteArray("{}") << "";
        QTest::newRow("within half a cent below") << QStringList{"24.496"} << none << true << "24.50 EUR" << QByteArray("{}") << "";
        // Rounded to whole cents before sending: 3.456 is 345.6 cents, which rounds to 346, so
        // 3.46 is sent.
        QTest::newRow("sent in cents") << QStringList{"3.456"} << none << true << "3.46 EUR" << QByteArray(R"({"amount":3.46})") << "";
        QTest::newRow("half a cent is a cent") << QStringList{"0.005"} << none << true << "0.01 EUR"
                                               << QByteArray(R"({"amount":0.01})") << "";
        // 0.004 rounds to 0 cents, under the smallest refund of 0.01. The button is off with the
        // too-small reason.
        QTest::newRow("under half a cent") << QStringList{"0.004"} << none << false << "0.00 EUR" << QByteArray() << small;
        // 2451 cents is over the remaining 2450. The button still shows the typed sum but is off,
        // and the reason names the most allowed, 24.50 EUR.
        QTest::newRow("above the remaining") << QStringList{"24.51"} << none << false << "24.51 EUR" << QByteArray()
                                             << large("24.50 EUR");
        QTest::newRow("zero") << QStringList{"0"} << none << false << "0.00 EUR" << QByteArray() << small;
        // Negative amounts are too small, not unreadable. Zero and an empty field get the same
        // reason.
        QTest::newRow("negative") << QStringList{"-3"} << none << false << "-3.00 EUR" << QByteArray() << small;
        QTest::newRow("letters") << QStringList{"abc"} << none << false << "0.00 EUR" << QByteArray() << letters;
        // Letters anywhere make the whole entry unreadable, even after figures, and so does "inf".
        QTest::newRow("letters after figures") << QStringList{"12x"} << none << false << "0.00 EUR" << QByteArray() << letters;
        QTest::newRow("infinity is no amount") << QStringList{"inf"} << none << false << "0.00 EUR" << QByteArray() << letters;
        QTest::newRow("empty") << QStringList{""} << none << false << "0.00 EUR" << QByteArray() << small;

        // 14.50 + 9.997 is 1450 + 1000 cents, exactly the 2450 the two lines hold together, so it
        // is sent as a full refund with no lines.
        QTest::newRow("lines adding up to the remaining") << QStringList{"14.50", "9.997"} << QList<bool>{true, true} << true
                                                          << "24.50 EUR" << QByteArray("{}") << "";
        // Only ticked lines are sent, each with its index and amount.
        QTest::newRow("one line of two") << QStringList{"5", "10"} << QList<bool>{true, false} << true << "5.00 EUR"
                                         << QByteArray(R"({"lines":[{"index":0,"amount":5.0}]})") << "";
        QTest::newRow("smaller amounts") << QStringList{"4,25", "1"} << QList<bool>{true, true} << true << "5.25 EUR"
                                         << QByteArray(R"({"lines":[{"index":0,"amount":4.25},{"index":1,"amount":1.0}]})") << "";
        // A ticked line that rounds to 0 cents refuses the whole dialog. The reason is prefixed
        // with that line's name.
        QTest::newRow("a ticked line at zero") << QStringList{"5", "0"} << QList<bool>{true, true} << false << "0.00 EUR"
                                               << QByteArray() << "Pyragas: " + small;
        QTest::newRow("a ticked line under half a cent") << QStringList{"5", "0.001"} << QList<bool>{true, true} << false
                                                         << "0.00 EUR" << QByteArray() << "Pyragas: " + small;
        // Letters on a ticked line give the unreadable reason with no line name in front.
        QTest::newRow("letters on a ticked line") << QStringList{"5", "1x"} << QList<bool>{true, true} << false << "0.00 EUR"
                                                  << QByteArray() << letters;
        // Unticked lines are not read at all, so letters or a zero there change nothing.
        QTest::newRow("letters on an unticked line") << QStringList{"5", "zz"} << QList<bool>{true, false} << true << "5.00 EUR"
                                                     << QByteArray(R"({"lines":[{"index":0,"amount":5.0}]})") << "";
        QTest::newRow("the zero line unticked") << QStringList{"5", "0"} << QList<bool>{true, false} << true << "5.00 EUR"
                                                << QByteArray(R"({"lines":[{"index":0,"amount":5.0}]})") << "";
        // 14.51 exceeds the first line's remaining 14.50. The reason names the line in English,
        // because the dialog was opened in "en".
        QTest::newRow("a line above its remaining") << QStringList{"14.51", "1"} << QList<bool>{true, true} << false << "0.00 EUR"
                                                    << QByteArray() << "Coffee: " + large("14.50 EUR");
        // 14.504 rounds to 1450 cents, within that line's remaining, so 14.5 is sent and the total
        // shows 15.50.
        QTest::newRow("a line within half a cent") << QStringList{"14.504", "1"} << QList<bool>{true, true} << true
                                                   << "15.50 EUR"
                                                   << QByteArray(R"({"lines":[{"index":0,"amount":14.5},{"index":1,"amount":1.0}]})")
                                                   << "";
        // With every box unticked there is nothing to refund, so the reason is refund_no_lines.
        QTest::newRow("nothing ticked") << QStringList{"5", "5"} << QList<bool>{false, false} << false << "0.00 EUR" << QByteArray()
                                        << t(QStringLiteral("pos.refund_no_lines"));
    }
    void refundDialogRules()
    {
        QFETCH(QStringList, amounts);
        QFETCH(QList<bool>, ticked);
        QFETCH(bool, valid);
        QFETCH(QString, buttonAmount);
        QFETCH(QByteArray, choice);
        QFETCH(QString, reason);
        // A plain world: the dialog is opened directly, with no history sheet and no sign-in.
        World w;
        QList<Json> lines;
        // The first line's name is a per-language object and the second's plain text, so reasons
        // can show both kinds of name. Their remainings, 14.5 and 10, add up to the dialog's 24.5.
        if (!ticked.isEmpty())
            lines = {line(0, 14.5, Json{{"lt", "Kava"}, {"en", "Coffee"}}), line(1, 10, "Pyragas")};
        // Opened with 24.5 remaining in EUR and language "en". The task yields the choice, or
        // nothing when the dialog is closed without one.
        auto task = RefundDialog::show(w.host.get(), 24.5, QStringLiteral("EUR"), lines, QStringLiteral("en"));
        w.settle();
        RefundDialog *dialog = w.host->findChild<RefundDialog *>();
        QVERIFY(dialog);
        if (ticked.isEmpty()) {
            // Typed as a person types, so letters arrive one key at a time.
            dialog->amountField()->clear();
            QTest::keyClicks(dialog->amountField(), amounts[0]);
        } else {
            for (int i = 0; i < amounts.size(); ++i) {
                // The text is set before the tick. The check after it proves a line's field is
                // enabled only while its box is ticked.
                dialog->lineFields()[i]->setText(amounts[i]);
                dialog->lineBoxes()[i]->setChecked(ticked[i]);
                QCOMPARE(dialog->lineFields()[i]->isEnabled(), ticked[i]);
            }
        }
        QCOMPARE(dialog->refundButton()->isEnabled(), valid);
        QCOMPARE(dialog->refundButton()->text(), t(QStringLiteral("pos.refund_button"), {{"amount", buttonAmount}}));
        QCOMPARE(dialog->refusalText(), reason);
        if (!reason.isEmpty()) {
            // The reason is in sight, not scrolled below the dialog's fold.
            w.settle();
            auto *line = dialog->findChild<QLabel *>(QStringLiteral("refundRefusal"));
            QVERIFY(line->isVisible());
            if (QTest::currentDataTag() == QByteArray("letters"))
                saveShot(w.host.get(), QStringLiteral("refund_dialog_refused_letters"));
            // The refusal must be wholly in sight: its visible part covers its whole rectangle.
            QCOMPARE(line->visibleRegion().boundingRect(), line->rect());
        }
        if (!valid) {
            // With the button off, confirming directly does nothing and the dialog stays open.
            dialog->_confirm(); // does nothing
            QVERIFY(dialog->isVisible());
            AdaptiveSheet::close(dialog);
            // Closed without a choice, the task yields an empty optional.
            QVERIFY(!waitOrThrow(std::move(task)));
            return;
        }
        // Return in a field confirms, the same as the button does.
        QTest::keyClick(ticked.isEmpty() ? dialog->amountField() : dialog->lineFields()[0], Qt::Key_Return);
        const std::optional<RefundChoice> result = waitOrThrow(std::move(task));
        QVERIFY(result);
        // The result's fields are rebuilt into Json and compared with the choice column. A full
        // refund has neither and matches "{}".
        Json sent = Json::object();
        if (result->lines)
            sent["lines"] = *result->lines;
        if (result->amount)
            sent["amount"] = *result->amount;
        QCOMPARE(jd(sent), jd(*parseJson(choice)));
    }

    // The refund dialog is a plain dialog 380 wide at every width, also where sheets rise
    // from the bottom; a long list of lines scrolls inside it.
    void refundDialogIsAPlainDialog_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("lineCount");
        QTest::newRow("desk") << QSize(900, 800) << 2;
        // A 480-wide window is where other sheets rise from the bottom. The dozen lines of 2.5
        // overflow a height of 520.
        QTest::newRow("narrow, many lines") << QSize(480, 520) << 12;
    }
    void refundDialogIsAPlainDialog()
    {
        QFETCH(QSize, window);
        QFETCH(int, lineCount);
        World w;
        w.host->resize(window);
        w.settle();
        QList<Json> lines;
        for (int i = 0; i < lineCount; ++i)
            lines << line(i, 2.5, "Kava");
        auto task = RefundDialog::show(w.host.get(), 30, QStringLiteral("EUR"), lines, QStringLiteral("en"));
        w.settle();
        RefundDialog *dialog = w.host->findChild<RefundDialog *>();
        QVERIFY(dialog);
        AdaptiveSheet *sheet = AdaptiveSheet::of(dialog);
        QCOMPARE(sheet->form(), AdaptiveSheet::Form::dialog);
        // 380 wide at both window sizes, and shown in dialog form even where other sheets use the
        // bottom form.
        QCOMPARE(sheet->card()->width(), 380);
        QVERIFY(sheet->card()->geometry().bottom() < window.height());
        // The button stays in sight: the many lines scroll inside the dialog instead of pushing it
        // out.
        QVERIFY(dialog->refundButton()->isVisible());
        // The file name comes from the data tag, with blanks made underscores and commas removed.
        saveShot(w.host.get(), QStringLiteral("refund_dialog_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').remove(u','));
        AdaptiveSheet::close(dialog);
        QVERIFY(!waitOrThrow(std::move(task)));
    }

    void lineNames_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        // The name is chosen in this order: the dialog's language, then lt, then the first entry,
        // plain text, the line's code, and finally an empty string.
        QTest::newRow("current language") << QByteArray(R"({"name":{"lt":"Kava","en":"Coffee"}})") << "Coffee";
        QTest::newRow("lt fallback") << QByteArray(R"({"name":{"de":"Kaffee","lt":"Kava"}})") << "Kava";
        QTest::newRow("first entry") << QByteArray(R"({"name":{"de":"Kaffee"}})") << "Kaffee";
        QTest::newRow("plain text") << QByteArray(R"({"name":"Pyragas"})") << "Pyragas";
        QTest::newRow("code") << QByteArray(R"({"code":"PYR"})") << "PYR";
        QTest::newRow("nothing") << QByteArray(R"({})") << "";
    }
    void lineNames()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        // Built directly with no lines and no window, just to call the name helper with the "en"
        // given here.
        RefundDialog dialog(10, QStringLiteral("EUR"), {}, QStringLiteral("en"));
        QCOMPARE(dialog._name(*parseJson(line)), name);
    }

    // A history that cannot be loaded is an error with a retry, never "no purchases".
    void failedHistoryOffersRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::newRow("server error") << 500 << false;
        // A 404 counts as a failure too. Whatever the cause, the sheet offers a retry and never
        // says the customer has no purchases.
        QTest::newRow("refused") << 404 << false;
        QTest::newRow("connection lost") << 0 << true;
    }
    void failedHistoryOffersRetry()
    {
        QFETCH(int, status);
        QFETCH(bool, drop);
        HistoryWorld w;
        const QString route = QStringLiteral("/*/partner-staff/mirevo-cards/transaction-history");
        w.backend.on("POST", route, [status, drop](const RecordedRequest &) {
            return drop ? FakeReply::drop() : FakeReply::json(status, Json{{"message", "Klaida"}});
        });
        PurchasesHistorySheet *sheet = w.open();
        QVERIFY(sheet->hasError());
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("historyError")));
        // The error view replaces the empty view; the two are never shown together.
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("historyEmpty")));
        saveShot(w.host.get(), QStringLiteral("history_error"));

        // The failing route is removed and the contract routes reinstalled, so the retry gets the
        // normal answer.
        w.backend.removeRoutes("POST", route);
        w.backend.installContractRoutes();
        QTest::mouseClick(sheet->retryButton(), Qt::LeftButton);
        // Waits up to 20 s for the retried load. It brings back the contract's single transaction
        // and clears the error.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isLoading(), 20000);
        QVERIFY(!sheet->hasError());
        QCOMPARE(sheet->transactions().size(), 1);
    }

    // A failed refund says so, with the server's message where it gave one, and tells staff
    // to look at the history before trying again; the row's button works again.
    void failedRefundSendsStaffToTheHistory_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << false << "Pirkimas jau grąžintas";
        QTest::newRow("connection lost") << true << "";
    }
    void failedRefundSendsStaffToTheHistory()
    {
        QFETCH(bool, drop);
        QFETCH(QString, message);
        HistoryWorld w;
        // The "*" covers any transaction id. Each refund either fails with 422 and the given
        // message, or drops the connection.
        w.backend.on("POST", QStringLiteral("/*/partner-staff/mirevo-cards/transactions/*/refund"), [drop, message](const RecordedRequest &) {
            return drop ? FakeReply::drop() : FakeReply::json(422, Json{{"message", message.toStdString()}});
        });
        PurchasesHistorySheet *sheet = w.open();
        auto task = sheet->_refund(sheet->transactions()[0]);
        QTRY_VERIFY(w.dialog());
        // The second line is unticked, so only the first line's 14.5 is sent, as the body check
        // below shows.
        w.dialog()->lineBoxes()[1]->setChecked(false);
        QTest::mouseClick(w.dialog()->refundButton(), Qt::LeftButton);
        // While it runs every refund button rests and the row shows its spinner.
        QTRY_COMPARE(sheet->refundingId(), std::optional<qint64>(7001));
        QVERIFY(!sheet->refundButtonFor(7001)->isEnabled());
        waitOrThrow(std::move(task));

        QCOMPARE(jd(w.lastBody("/mirevo-cards/transactions/7001/refund")["lines"]), jd(Json::parse(R"([{"index":0,"amount":14.5}])")));
        const QStringList banners = bannerTexts(w.host.get());
        QCOMPARE(banners.size(), 1);
        // A refusal with a message shows refund_failed_check. A dropped connection shows why the
        // answer was lost, then a space, then the unknown-outcome text.
        if (!message.isEmpty())
            QCOMPARE(banners[0], t(QStringLiteral("pos.refund_failed_check"), {{"message", message}}));
        else
            QCOMPARE(banners[0], t(QStringLiteral("api.unknown.connection_lost")) + u' ' + t(QStringLiteral("pos.refund_outcome_unknown")));
        QCOMPARE(w.count("/mirevo-cards/transaction-history"), 2); // read again: the refund may have gone through
        QVERIFY(!sheet->refundingId());
        // After the reload, the row's button works again.
        QVERIFY(sheet->refundButtonFor(7001)->isEnabled());
        saveShot(w.host.get(), QStringLiteral("history_refund_failed"));
    }

    // A customer registered from an unknown number buys something; the sale is in their
    // history, and part of it can be refunded, which shows as a refund row and a partly
    // refunded purchase.
    void registerSellAndRefundPart()
    {
        HistoryWorld w;
        Json record;
        {
            // Only a phone is given. The first press learns the state and the second registers the
            // customer.
            RegisterCustomerSheet::Args a;
            a.shopId = 1;
            a.phone = QStringLiteral("+37060044444");
            a.onRegistered = [&record](Json r) -> QCoro::Task<void> {
                record = std::move(r);
                co_return;
            };
            auto *sheet = new RegisterCustomerSheet(std::move(a));
            adaptive_sheet::openAdaptiveSheet(w.host.get(), sheet);
            waitOrThrow(sheet->_submit());
            // Typed in lower case, the name reaches the record capitalised, as checked below.
            QTest::keyClicks(sheet->firstNameField(), QStringLiteral("ona"));
            waitOrThrow(sheet->_submit());
            AdaptiveSheet::close(sheet);
        }
        const std::optional<std::int64_t> cardId = jsonInt(record["card"]["id"]);
        QVERIFY(cardId);
        QCOMPARE(jd(record["owner"]["name"]), jd(Json("Ona")));

        // A sale of 20.00 split into goods 12.00 and services 8.00, all as text. These become the
        // two refund lines of the purchase.
        Json sale = Json::parse(R"({"shop_id":"1","amount":"20.00","currency":"EUR","description":"",
            "pos_type":"simple","final_amount":"20.00",
            "lines":[{"part":"goods","amount":"12.00"},{"part":"services","amount":"8.00"}]})");
        // Sent as text like the other numbers in the sale, carrying the new customer's card id.
        sale["card_id"] = std::to_string(*cardId);
        // The sale must be booked by a signed-in staff member, so this login must happen before
        // the post. awaitTask's result is dropped; the post's success is checked instead.
        AuthProvider auth; // the sale is booked by a signed-in staff member
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        QVERIFY(waitOrThrow(ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"), sale)).success);

        // The history of the new card holds exactly the sale just booked.
        PurchasesHistorySheet *sheet = w.open(*cardId);
        QCOMPARE(sheet->transactions().size(), 1);
        const std::int64_t saleId = sheet->transactions()[0]["id"].get<std::int64_t>();
        auto task = sheet->_refund(sheet->transactions()[0]);
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialog()->linesForm());
        // The goods line is unticked and 5,5 is typed on the services line. This sends 5.50 from
        // that line alone.
        w.dialog()->lineBoxes()[0]->setChecked(false);
        w.dialog()->lineFields()[1]->setText(QStringLiteral("5,5"));
        QTest::mouseClick(w.dialog()->refundButton(), Qt::LeftButton);
        waitOrThrow(std::move(task));

        QCOMPARE(sheet->transactions().size(), 2);
        QCOMPARE(jd(sheet->transactions()[0]["type"]), jd(Json("refund")));
        // After the reload, the refund row leads with its amount negated.
        QCOMPARE(PurchasesHistorySheet::amountText(sheet->transactions()[0]), QStringLiteral("-5.50 EUR"));
        // The purchase keeps its button, with 14.50 still left of 20.00, and shows the partly
        // refunded mark.
        QVERIFY(sheet->refundButtonFor(saleId));
        QCOMPARE(sheet->findChildren<QLabel *>(QStringLiteral("historyPartly")).size(), 1);
        saveShot(w.host.get(), QStringLiteral("history_after_partial_refund"));
    }

    // ---- tier panel ----

    void tierNames_data()
    {
        QTest::addColumn<QByteArray>("tier");
        QTest::addColumn<QString>("name"); // "-" for none
        // Tried in this order: the given language, then lt, then en, then the first entry. A null
        // entry is skipped.
        QTest::newRow("current language") << QByteArray(R"({"id":1,"name":{"lt":"Auksinis","en":"Gold"}})") << "Gold";
        QTest::newRow("lt next") << QByteArray(R"({"id":1,"name":{"de":"Gold","lt":"Auksinis"}})") << "Auksinis";
        QTest::newRow("en next") << QByteArray(R"({"id":1,"name":{"de":"Golden","en":"Gold"}})") << "Gold";
        QTest::newRow("first entry") << QByteArray(R"({"id":1,"name":{"de":"Golden","fr":"Or"}})") << "Golden";
        QTest::newRow("null entry skipped") << QByteArray(R"({"id":1,"name":{"en":null,"lt":"Auksinis"}})") << "Auksinis";
        // The id may be text, but a missing or null id, an empty name, or a value that is not an
        // object means no tier name.
        QTest::newRow("plain text") << QByteArray(R"({"id":"t1","name":"Gold"})") << "Gold";
        QTest::newRow("no id") << QByteArray(R"({"name":"Gold"})") << "-";
        QTest::newRow("null id") << QByteArray(R"({"id":null,"name":"Gold"})") << "-";
        QTest::newRow("empty name") << QByteArray(R"({"id":1,"name":""})") << "-";
        QTest::newRow("not a tier") << QByteArray(R"("Gold")") << "-";
    }
    void tierNames()
    {
        QFETCH(QByteArray, tier);
        QFETCH(QString, name);
        const std::optional<QString> got = ClientTierInfo::_tierName(*parseJson(tier), QStringLiteral("en"));
        // No name reads as "-", so one column can hold both outcomes.
        QCOMPARE(got.value_or(QStringLiteral("-")), name);
    }

    void tierColours_data()
    {
        QTest::addColumn<QByteArray>("tier");
        QTest::addColumn<QColor>("colour");
        const QColor green(0x65A949);
        // Six hex digits with or without a leading "#" give the colour. Three or eight digits,
        // non-hex letters, or a missing value give the same fallback colour.
        QTest::newRow("with #") << QByteArray("{\"color\":\"#D4A017\"}") << QColor(0xD4A017);
        QTest::newRow("without #") << QByteArray(R"({"color":"9e9e9e"})") << QColor(0x9E9E9E);
        QTest::newRow("three digits") << QByteArray("{\"color\":\"#abc\"}") << green;
        QTest::newRow("not hexadecimal") << QByteArray("{\"color\":\"#GGHHII\"}") << green;
        QTest::newRow("eight digits") << QByteArray("{\"color\":\"#FFD4A017\"}") << green;
        QTest::newRow("missing") << QByteArray(R"({})") << green;
        // A number is read through its decimal digits as hex: 123456 gives the colour 0x123456.
        QTest::newRow("a number") << QByteArray(R"({"color":123456})") << QColor(0x123456);
        // What a number reader would take in front of the digits is not a colour.
        QTest::newRow("0x prefix") << QByteArray(R"({"color":"0x12AB"})") << green;
        QTest::newRow("0X prefix") << QByteArray(R"({"color":"0X1234"})") << green;
        QTest::newRow("sign") << QByteArray(R"({"color":"+12345"})") << green;
        QTest::newRow("leading blank") << QByteArray(R"({"color":" 12AB5"})") << green;
        // (escaped, not raw: the meta-object compiler reads a "#" in a raw string as a directive)
        // Only the first "#" goes, wherever it stands.
        QTest::newRow("# inside") << QByteArray("{\"color\":\"12#AB56\"}") << QColor(0x12AB56);
        QTest::newRow("# at the end") << QByteArray("{\"color\":\"D4A017#\"}") << QColor(0xD4A017);
        QTest::newRow("two #") << QByteArray("{\"color\":\"##D4A017\"}") << green;
        QTest::newRow("# on each side") << QByteArray("{\"color\":\"#D4A017#\"}") << green;
    }
    void tierColours()
    {
        QFETCH(QByteArray, tier);
        QFETCH(QColor, colour);
        QCOMPARE(ClientTierInfo::_tierColor(*parseJson(tier)), colour);
    }

    void tierTexts_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        auto tier = [](const char *json) { return *parseJson(QByteArray(json)); };
        // The chip joins the tier name and the discount with " · -". The discount may come as a
        // number or text; 10 and "12" read the same way.
        QTest::newRow("chip with 10") << ClientTierInfo::chipText("Gold", ClientTierInfo::_tierDiscount(tier(R"({"discount_percent":10})")))
                                      << "Gold · -10%";
        // Fractions are kept as given: 7.5 shows as -7.5%, not rounded.
        QTest::newRow("chip with 7.5") << ClientTierInfo::chipText("Gold", 7.5) << "Gold · -7.5%";
        QTest::newRow("chip with text 12") << ClientTierInfo::chipText("Gold", ClientTierInfo::_tierDiscount(tier(R"({"discount_percent":"12"})")))
                                           << "Gold · -12%";
        // A zero discount leaves the name alone, and an unreadable discount reads as 0.
        QTest::newRow("chip without discount") << ClientTierInfo::chipText("Gold", 0) << "Gold";
        QTest::newRow("unreadable discount") << QString::number(ClientTierInfo::_tierDiscount(tier(R"({"discount_percent":"lots"})"))) << "0";
        // Amounts spent show with the euro sign and two decimals.
        QTest::newRow("amount spent") << ClientTierInfo::_metricValue("amount_spent", 123.4) << "€123.40";
        // Visits and points round up to whole counts: 2.2 visits is 3 and 0.5 points is 1. A
        // metric not recognised is shown as points.
        QTest::newRow("visits round up") << ClientTierInfo::_metricValue("visits", 2.2) << plural("pos.visits_count", 3);
        QTest::newRow("points round up") << ClientTierInfo::_metricValue("points_earned", 0.5) << plural("pos.points_count", 1);
        QTest::newRow("unknown metric counts points") << ClientTierInfo::_metricValue("stamps", 4) << plural("pos.points_count", 4);
        // A null value takes the fallback given, here 1. Text with blanks around a number is read
        // as that number.
        QTest::newRow("multiplier fallback") << QString::number(ClientTierInfo::_toDouble(Json(), 1)) << "1";
        QTest::newRow("numeric text") << QString::number(ClientTierInfo::_toDouble(Json(" 2.5 "))) << "2.5";
    }
    // The values were computed while the data rows were built, in the English set up in
    // initTestCase. Here they are only compared.
    void tierTexts()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    // The panel: a nameless tier shows no chip and no benefits; the birthday chip alone
    // still shows; benefits start closed.
    void tierPanel()
    {
        World w;
        // With no tier and no birthday, the panel is empty and asks for no space at all.
        ClientTierInfo none(Json{{"owner", {{"birthday_this_month", false}}}, {"tier", Json()}});
        QVERIFY(none.isEmptyPanel());
        QCOMPARE(none.sizeHint(), QSize(0, 0));

        // The tier has a name but no id, so it counts as nameless: no tier chip and no benefits.
        // The birthday chip still shows.
        ClientTierInfo birthday(*parseJson(QByteArray(R"({"owner":{"birthday_this_month":true},
                                                          "tier":{"name":"Gold","benefits":["x"]}})")));
        QVERIFY(!birthday.isEmptyPanel());
        QVERIFY(!birthday.tierChip());
        QVERIFY(birthday.birthdayChip());
        QVERIFY(!birthday.benefitsToggle());

        // Benefits are given as a padded text, a null, an empty text, and one more text. Only two
        // count as benefits, and the toggle's "(2)" shows that count.
        auto *panel = new ClientTierInfo(*parseJson(QByteArray("{\"owner\":{\"birthday_this_month\":true}, \"tier\":{\"id\":2,\"name\":{\"lt\":\"Auksinis\",\"en\":\"Gold\"},\"discount_percent\":5,\"color\":\"#D4A017\", \"benefits\":[\" 5 % off \", null, \"\", \"Double points\"]}}")));
        w.host->page()->resize(340, 400);
        panel->setParent(w.host->page());
        panel->setGeometry(16, 16, 300, 200);
        panel->show();
        QCOMPARE(panel->tierChip()->text(), QStringLiteral("Gold · -5%"));
        QVERIFY(panel->birthdayChip());
        QCOMPARE(panel->benefitsToggle()->text(), t(QStringLiteral("pos.tier_benefits")) + QStringLiteral(" (2)"));
        // Benefits start closed. One click on the toggle opens them.
        QVERIFY(!panel->benefitsBody()->isVisible());
        QTest::mouseClick(panel->benefitsToggle(), Qt::LeftButton);
        QVERIFY(panel->benefitsBody()->isVisible());
        QCOMPARE(panel->benefitsBody()->findChildren<QLabel *>(QStringLiteral("tierBenefit")).size(), 2);
        saveShot(w.host->page(), QStringLiteral("tier_panel"));
    }

    // The details sheet: discount, multiplier in the language's decimals, progress and the
    // way to the next tier with its bar.
    void tierDetails_data()
    {
        QTest::addColumn<QByteArray>("tier");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("next");
        // Share is the bar's expected fill. -1 means no bar at all; -2 means a bar that moves
        // because it has no share.
        QTest::addColumn<double>("share"); // -1: no bar, -2: a moving bar
        // 250 points toward a threshold of 500 fill the bar halfway, 0.5. The multiplier and the
        // valid-until date are checked only for this row.
        QTest::newRow("points, half way") << QByteArray(R"({"id":2,"name":"Gold","discount_percent":5,"points_multiplier":1.5,
            "metric":"points_earned","progress_value":250,"expires_at":"2027-03-31T12:00:00",
            "next_tier":{"id":3,"name":{"en":"Platinum"},"threshold":500,"remaining":250}})")
            << "5%" << plural("pos.points_count", 250)
            << t("pos.tier_next", {{"tier", "Platinum"}, {"remaining", plural("pos.points_count", 250)}}) << 0.5;
        // 612.50 spent against a threshold of 500 would be over one, so the bar is capped full at
        // 1.0. The discount arrives as the text "2.5".
        QTest::newRow("amount spent past the threshold") << QByteArray(R"({"id":2,"name":"Silver","discount_percent":"2.5",
            "metric":"amount_spent","progress_value":"612.5",
            "next_tier":{"id":3,"name":"Gold","threshold":500,"remaining":0}})")
            << "2.5%" << "€612.50" << t("pos.tier_next", {{"tier", "Gold"}, {"remaining", "€0.00"}}) << 1.0;
        // A threshold of 0 gives no share to draw, so the bar moves instead. The distance to the
        // next tier is still shown as 2 visits.
        QTest::newRow("no threshold") << QByteArray(R"({"id":2,"name":"Silver","metric":"visits","progress_value":3,
            "next_tier":{"id":3,"name":"Gold","threshold":0,"remaining":2}})")
            << "0%" << plural("pos.visits_count", 3) << t("pos.tier_next", {{"tier", "Gold"}, {"remaining", plural("pos.visits_count", 2)}})
            << -2.0;
        // With next_tier null, the tier is the top one: no bar, the top-tier text, and the manual
        // marker for is_manual.
        QTest::newRow("top tier") << QByteArray(R"({"id":3,"name":"Platinum","discount_percent":10,"is_manual":true,"next_tier":null})")
                                  << "10%" << plural("pos.points_count", 0) << t("pos.tier_top") << -1.0;
        // A next tier without a name counts as no next tier, so this row reads exactly like the
        // top tier.
        QTest::newRow("next tier without a name") << QByteArray(R"({"id":3,"name":"Gold","next_tier":{"threshold":9}})")
                                                  << "0%" << plural("pos.points_count", 0) << t("pos.tier_top") << -1.0;
    }
    void tierDetails()
    {
        QFETCH(QByteArray, tier);
        QFETCH(QString, discount);
        QFETCH(QString, progress);
        QFETCH(QString, next);
        QFETCH(double, share);
        World w;
        const Json customer = Json{{"owner", {{"birthday_this_month", false}}}, {"tier", *parseJson(tier)}};
        auto *panel = new ClientTierInfo(customer, w.host->page());
        panel->setGeometry(0, 0, 320, 120);
        panel->show();
        // Clicking the chip opens the details sheet over the window. It is found by its type once
        // events have settled.
        QTest::mouseClick(panel->tierChip(), Qt::LeftButton);
        w.settle();
        auto *sheet = w.host->findChild<TierDetailsSheet *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->rowValue("pos.tier_discount"), discount);
        QCOMPARE(sheet->rowValue("pos.tier_progress"), progress);
        QCOMPARE(sheet->nextText(), next);
        if (share == -1.0) {
            QVERIFY(!sheet->progressBar());
        } else if (share == -2.0) {
            QVERIFY(!sheet->progressBar()->share());
        } else {
            // A missing share reads as -1 and fails the comparison against a real share.
            QCOMPARE(sheet->progressBar()->share().value_or(-1), share);
        }
        if (QTest::currentDataTag() == QLatin1String("points, half way")) {
            QCOMPARE(sheet->rowValue("pos.tier_points_multiplier"), QStringLiteral("× 1.5"));
            // Only the date part of expires_at is shown; the time is dropped.
            QCOMPARE(sheet->rowValue("pos.tier_valid_until"), QStringLiteral("2027-03-31"));
            saveShot(w.host.get(), QStringLiteral("tier_details"));
            // Built in Lithuanian and switched back to English before comparing. A failing compare
            // returns at once, and this order keeps later tests from running in the wrong
            // language.
            Localization::instance().setLanguage(QStringLiteral("lt"));
            TierDetailsSheet lt(*parseJson(tier), QStringLiteral("Gold"));
            Localization::instance().setLanguage(QStringLiteral("en"));
            // In Lithuanian the multiplier uses a decimal comma.
            QCOMPARE(lt.rowValue("pos.tier_points_multiplier"), QStringLiteral("× 1,5"));
        }
        if (QTest::currentDataTag() == QLatin1String("top tier"))
            QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("tierManual")));
    }
};

MIREVO_TEST(TestCustomerSheets)
#include "tst_customer_sheets.moc"
