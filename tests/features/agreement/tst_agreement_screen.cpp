/*
 * Tests the partner agreement screen at three levels. AgreementScreenState is driven directly
 * through its hooks, the reminder banner is wrapped around a page, and the full AgreementScreen is
 * shown in an OverlayHost and driven by clicks and keys. World gives each test a fake backend with
 * the contract routes, a logged-in till and a seeded agreement status, and refuse() swaps one POST
 * route for an error reply. The tests follow the order load, identity step, send code, type six
 * digits, accept, confirm code, draw, sign. AgreementService keeps its status statically, so World
 * clears it on construction and destruction.
 */
#include "test_registry.h"
#include "async_test.h"
#include "fake_auth.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/providers/auth_provider.h"
#include "core/services/agreement_service.h"
#include "core/services/unknown_outcome.h"
#include "core/utils/localization.h"
#include "features/agreement/agreement_screen.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/responsive_number_keyboard.h"
#include "shared/widgets/timed_banner.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Paths under the lt locale, used both to override routes and to count recorded requests.
const char *kSign = "/lt/partner-staff/agreement/sign";
const char *kVerify = "/lt/partner-staff/agreement/otp/verify";
const char *kDocument = "/lt/partner-staff/agreement";
const char *kSendCode = "/lt/partner-staff/agreement/otp";

// The default status: signing is required, blocked and not yet done, with a grace date.
Json blockedStatus()
{
    return Json{{"required", true}, {"blocked", true}, {"grace_until", "2026-02-01T10:00:00Z"}, {"signed", false}};
}

// A signed-in till against the fake backend whose agreement section says what a test needs.
struct World
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    // Texts passed to the showError hook, in order.
    QStringList errors;
    // Number of calls to the leave hook.
    int leaves = 0;

    // Order matters. Routes are installed and the server started before the till is aimed at it,
    // the status is seeded before anything reads it, and login completes before the constructor
    // returns.
    World(Json status = blockedStatus())
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        backend.state()["agreement"]["status"] = std::move(status);
        // Clears the service's cached status so a previous test's value does not decide blocking.
        AgreementService::setStatus(std::nullopt);
        mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
    }
    ~World() { AgreementService::setStatus(std::nullopt); }

    // Each state's hooks capture this World, so the World must outlive the returned state; the
    // tests declare the World first.
    std::unique_ptr<AgreementScreenState> state()
    {
        AgreementScreenHooks hooks;
        hooks.leave = [this] { ++leaves; };
        hooks.showError = [this](const QString &text) { errors << text; };
        return std::make_unique<AgreementScreenState>(hooks);
    }
    // Replaces the POST route at path with one that always answers with status and body; body is
    // captured by value.
    void refuse(const char *path, int status, Json body)
    {
        backend.on("POST", QString::fromLatin1(path), [status, body](const RecordedRequest &) { return FakeReply::json(status, body); });
    }
};

// A stroke of a start and two more points on a 400×150 pad. signingWithoutADrawingSendsNothing
// shows that a start alone is not a signature.
void drawSignature(SignaturePadController *c)
{
    c->setSize({400, 150});
    c->_start({20, 100});
    c->_extend({80, 40});
    c->_extend({160, 110});
}

// Loaded, code sent, six digits typed, terms accepted.
void readyToConfirm(AgreementScreenState &s)
{
    awaitTask(s._load());
    s.setStep(AgreementStep::identity);
    awaitTask(s._sendCode());
    // Digits go in one at a time, as the keypad delivers them.
    for (QChar d : QStringLiteral("123456"))
        s.appendDigit(QString(d));
    s.setAccepted(true);
}

} // namespace

class TestAgreementScreen : public QObject
{
    Q_OBJECT
private slots:
    void loadingFollowsTheStatusAndTheDocument()
    {
        {
            // Each scenario has its own scope, so its World, and the static status it clears, is
            // gone before the next one begins.
            World w(Json{{"required", false}, {"blocked", false}, {"grace_until", nullptr}});
            auto s = w.state();
            awaitTask(s->_load());
            QCOMPARE(w.leaves, 1); // nothing to sign: straight to the dashboard
            // With nothing to sign, the document is never fetched.
            QCOMPARE(w.backend.countOf("GET", QString::fromLatin1(kDocument)), 0);
        }
        {
            // A status that cannot be loaded goes on to the document.
            World w;
            // The wildcard matches the status path under any locale.
            w.backend.on("GET", QStringLiteral("/*/partner-staff/agreement/status"),
                         [](const RecordedRequest &) { return FakeReply::json(500, Json{{"message", "down"}}); });
            // SMS is null, so e-mail is the only channel offered.
            w.backend.state()["agreement"]["channels"] = Json{{"sms", nullptr}, {"email", "p***@example.lt"}};
            auto s = w.state();
            awaitTask(s->_load());
            QCOMPARE(w.leaves, 0);
            QVERIFY(!s->loading());
            QVERIFY(s->document().has_value());
            QCOMPARE(s->signerName(), QStringLiteral("Ona Kasininkė"));
            QCOMPARE(s->channel(), QStringLiteral("email")); // only e-mail offered
            QVERIFY(!s->channelOffered(QStringLiteral("sms")));
        }
        {
            World w;
            // A refused document load keeps the server's message as the load error.
            w.backend.on("GET", QString::fromLatin1(kDocument),
                         [](const RecordedRequest &) { return FakeReply::json(503, Json{{"message", "Sutartis nepasiekiama"}}); });
            auto s = w.state();
            awaitTask(s->_load());
            QCOMPARE(s->loadError().value_or(QString()), QStringLiteral("Sutartis nepasiekiama"));
        }
    }

    // A '<' in typed stands for a backspace. The display shows the typed digits and a dot for each
    // missing one.
    void codeEntryAndTheConfirmRule_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("canConfirm");
        QTest::newRow("nothing typed") << true << "" << true << QStringLiteral("• • • • • •") << false;
        QTest::newRow("two digits") << true << "12" << true << QStringLiteral("1 2 • • • •") << false;
        QTest::newRow("six digits, ticked") << true << "123456" << true << QStringLiteral("1 2 3 4 5 6") << true;
        // Input stops at six digits.
        QTest::newRow("a seventh digit is ignored") << true << "1234567" << true << QStringLiteral("1 2 3 4 5 6") << true;
        QTest::newRow("not ticked") << true << "123456" << false << QStringLiteral("1 2 3 4 5 6") << false;
        // Six digits and the tick are not enough without a sent code.
        QTest::newRow("no code sent") << false << "123456" << true << QStringLiteral("1 2 3 4 5 6") << false;
        // The seventh digit was ignored, so the backspace removes the sixth.
        QTest::newRow("backspace") << true << "1234567<" << true << QStringLiteral("1 2 3 4 5 •") << false;
    }
    void codeEntryAndTheConfirmRule()
    {
        QFETCH(bool, sent);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        World w;
        auto s = w.state();
        awaitTask(s->_load());
        if (sent)
            awaitTask(s->_sendCode());
        // A masked target appears only once a code has been sent.
        QCOMPARE(s->maskedTarget().has_value(), sent);
        for (QChar c : typed)
            c == u'<' ? s->backspace() : s->appendDigit(QString(c));
        s->setAccepted(accepted);
        QTEST(s->codeDisplay(), "display");
        QTEST(s->canConfirm(), "canConfirm");
    }

    // Rows give the 422 body the verify route returns, the error shown, and whether the masked
    // target survives so the same code can be typed again.
    void confirmationRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("keepsTarget");
        QTest::newRow("wrong code, 2 left") << QByteArray(R"({"reason":"invalid_code","data":{"attempts_left":2}})")
                                            << t(QStringLiteral("agreement.errors.invalid_code"), {{QStringLiteral("left"), QStringLiteral("2")}}) << true;
        // Without attempts_left the count shown is 0.
        QTest::newRow("wrong code, no count") << QByteArray(R"({"reason":"invalid_code"})")
                                              << t(QStringLiteral("agreement.errors.invalid_code"), {{QStringLiteral("left"), QStringLiteral("0")}}) << true;
        // Expired or exhausted codes drop the target, so a new code must be sent.
        QTest::newRow("expired") << QByteArray(R"({"reason":"otp_expired"})") << t(QStringLiteral("agreement.errors.otp_expired")) << false;
        QTest::newRow("too many") << QByteArray(R"({"reason":"too_many_attempts"})") << t(QStringLiteral("agreement.errors.too_many_attempts")) << false;
        // An unknown reason falls back to the server's message. With neither a reason nor a
        // message, the API client's own text is shown.
        QTest::newRow("unknown reason, message") << QByteArray(R"({"reason":"weird","message":"Serverio klaida"})") << QStringLiteral("Serverio klaida") << true;
        QTest::newRow("no reason, no message: the API client's text") << QByteArray(R"({})") << QStringLiteral("Server error: 422") << true;
    }
    void confirmationRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, keepsTarget);
        World w;
        // Every verify call is refused with 422 and the row's body.
        w.refuse(kVerify, 422, *parseJson(body));
        auto s = w.state();
        readyToConfirm(*s);
        awaitTask(s->_confirmCode());
        // After any refusal exactly one error is shown, the step stays on identity, the code is
        // cleared and the tick is kept.
        QCOMPARE(w.errors, QStringList{error});
        QCOMPARE(s->step(), AgreementStep::identity);
        QCOMPARE(s->code(), QString());
        QCOMPARE(s->maskedTarget().has_value(), keepsTarget);
        QVERIFY(s->accepted());
    }

    // Rows give the refusal reason for the sign call and where the screen ends up: its step,
    // whether the masked target is kept, and how many times it left.
    void signingRefusalsRouteByReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("keepsTarget");
        QTest::addColumn<int>("leaves");
        const int identity = int(AgreementStep::identity), document = int(AgreementStep::document),
                  signature = int(AgreementStep::signature);
        QTest::newRow("invalid_code") << "invalid_code" << identity << true << 0;
        QTest::newRow("otp_expired") << "otp_expired" << identity << false << 0;
        QTest::newRow("otp_missing") << "otp_missing" << identity << false << 0;
        QTest::newRow("too_many_attempts") << "too_many_attempts" << identity << false << 0;
        // A changed document goes back to the document step, and the test also expects the
        // document to be fetched again.
        QTest::newRow("document_changed") << "document_changed" << document << true << 0;
        // Already signed stays on the signature step and leaves the screen once.
        QTest::newRow("already_signed") << "already_signed" << signature << true << 1;
        // Any other refusal needs the code again: an emptied code could never sign.
        QTest::newRow("invalid_signature") << "invalid_signature" << identity << true << 0;
        QTest::newRow("no reason") << "" << identity << true << 0;
    }
    void signingRefusalsRouteByReason()
    {
        QFETCH(QString, reason);
        World w;
        // Every refusal carries a message; the reason is added only when the row has one.
        Json body = Json{{"message", "Atmesta"}};
        if (!reason.isEmpty())
            body["reason"] = reason.toStdString();
        w.refuse(kSign, 422, body);
        auto s = w.state();
        readyToConfirm(*s);
        awaitTask(s->_confirmCode());
        // The verify route is not refused here, so confirming the code reaches the signature step.
        QCOMPARE(s->step(), AgreementStep::signature);
        drawSignature(s->signature());
        // Document requests are counted from here, so only a reload caused by the refusal is
        // measured.
        const int documentsBefore = w.backend.countOf("GET", QString::fromLatin1(kDocument));
        awaitTask(s->_sign());
        QTEST(int(s->step()), "step");
        QTEST(s->maskedTarget().has_value(), "keepsTarget");
        QTEST(w.leaves, "leaves");
        QCOMPARE(s->code(), QString());
        QVERIFY(s->accepted());
        QVERIFY(!s->busy());
        QCOMPARE(w.errors.size(), 1);
        // Only document_changed fetches the document again, and exactly once.
        QCOMPARE(w.backend.countOf("GET", QString::fromLatin1(kDocument)) - documentsBefore, reason == u"document_changed" ? 1 : 0);
        QVERIFY(!s->signature()->isEmpty()); // the drawing survives for the next attempt
    }

    // A signing whose answer was lost may have signed: the status is read again, and when it
    // says no signature is required any more the page goes on as after a signing; otherwise
    // the form stays as it was, the code kept for the next attempt.
    void unknownSigningOutcomeFollowsTheStatus_data()
    {
        QTest::addColumn<bool>("signedMeanwhile");
        QTest::newRow("signed by the lost request") << true;
        QTest::newRow("not signed") << false;
    }
    void unknownSigningOutcomeFollowsTheStatus()
    {
        QFETCH(bool, signedMeanwhile);
        World w;
        // A raw pointer for the route lambda; the backend lives as long as the World.
        FakeBackend *backend = &w.backend;
        w.backend.on("POST", QString::fromLatin1(kSign), [backend, signedMeanwhile](const RecordedRequest &) {
            // When signedMeanwhile is set, the backend's status changes before the reply is
            // dropped, as if the request had been applied and only the answer lost.
            if (signedMeanwhile)
                backend->state()["agreement"]["status"] =
                    Json{{"required", false}, {"blocked", false}, {"signed", true}};
            return FakeReply::drop();
        });
        auto s = w.state();
        readyToConfirm(*s);
        awaitTask(s->_confirmCode());
        drawSignature(s->signature());
        const int statusReads = w.backend.countOf("GET", QStringLiteral("/lt/partner-staff/agreement/status"));
        awaitTask(s->_sign());
        // Exactly one extra status read follows the lost answer.
        QCOMPARE(w.backend.countOf("GET", QStringLiteral("/lt/partner-staff/agreement/status")), statusReads + 1);
        QCOMPARE(w.errors.size(), 1);
        // Only the end of the message is fixed: the unknown-outcome text.
        QVERIFY(w.errors.first().endsWith(t(QStringLiteral("agreement.errors.sign_outcome_unknown"))));
        QCOMPARE(s->step(), signedMeanwhile ? AgreementStep::done : AgreementStep::signature);
        // The re-read status decides whether the till is still blocked.
        QCOMPARE(AgreementService::isBlocked(), !signedMeanwhile);
        // The code is kept so a retry needs no new one.
        QCOMPARE(s->code(), QStringLiteral("123456"));
        QVERIFY(!s->busy());
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kSign)), 1); // never sent again by itself
    }

    void signingWithoutADrawingSendsNothing()
    {
        World w;
        auto s = w.state();
        readyToConfirm(*s);
        awaitTask(s->_confirmCode());
        s->signature()->setSize({400, 150});
        s->signature()->_start({10, 10}); // a tap is no signature
        // With only a tap, the screen reports signatureRequired and sends nothing.
        awaitTask(s->_sign());
        QCOMPARE(w.errors, QStringList{t(QStringLiteral("agreement.signatureRequired"))});
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kSign)), 0);
    }

    void heldWhileBlockedUntilDone()
    {
        World w;
        auto s = w.state();
        awaitTask(s->_load());
        QVERIFY(AgreementService::isBlocked());
        // A blocked status after loading holds the screen; reaching the done step releases it.
        QVERIFY(s->held());
        s->setStep(AgreementStep::done);
        QVERIFY(!s->held());
    }

    void reminderBanner_data()
    {
        // status is raw JSON fed to the service; empty means no status was ever set.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("never loaded") << QByteArray() << false << QString();
        QTest::newRow("not required") << QByteArray(R"({"required":false,"blocked":false})") << false << QString();
        // A blocked status shows no banner and no text.
        QTest::newRow("blocked") << QByteArray(R"({"required":true,"blocked":true,"grace_until":"2026-03-01T12:00:00Z"})") << false << QString();
        // The grace time is shown as its date only.
        QTest::newRow("grace date") << QByteArray(R"({"required":true,"blocked":false,"grace_until":"2026-03-01T12:00:00Z"})") << true
                                    << t(QStringLiteral("agreement.reminder"), {{QStringLiteral("date"), QStringLiteral("2026-03-01")}});
        QTest::newRow("no date") << QByteArray(R"({"required":true,"blocked":false})") << true << t(QStringLiteral("agreement.reminderNoDate"));
        // A grace value that does not parse falls back to the no-date text.
        QTest::newRow("not a date") << QByteArray(R"({"required":true,"blocked":false,"grace_until":"soon"})") << true << t(QStringLiteral("agreement.reminderNoDate"));
    }
    void reminderBanner()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, shown);
        AgreementService::setStatus(std::nullopt);
        auto *page = new QWidget;
        // wrap returns the column holding the banner and the page; the unique_ptr deletes the
        // column at the end.
        std::unique_ptr<QWidget> column(AgreementReminderBanner::wrap(page));
        column->resize(800, 400);
        column->show();
        auto *banner = column->findChild<AgreementReminderBanner *>();
        int pushes = 0;
        // openAgreement is static and this lambda captures a local, so it is reset to nullptr
        // before the test ends.
        AgreementReminderBanner::openAgreement = [&] { ++pushes; };
        // The status is set after the banner is shown, so the banner's visibility must follow the
        // service's change.
        if (!status.isEmpty())
            AgreementService::setStatus(*parseJson(status));
        QCOMPARE(banner->isVisible(), shown);
        QTEST(AgreementReminderBanner::messageText(), "text");
        if (shown) {
            // The banner's strip shows the same text that messageText returns.
            QCOMPARE(column->findChild<InfoStrip *>()->message(), AgreementReminderBanner::messageText());
            QTest::mouseClick(column->findChild<QAbstractButton *>(QStringLiteral("agreementSignNow")), Qt::LeftButton);
            QCOMPARE(pushes, 1);
            saveShot(column.get(), QStringLiteral("agreement_reminder_banner"));
        }
        AgreementReminderBanner::openAgreement = nullptr;
        AgreementService::setStatus(std::nullopt);
    }

    // Sending the code fails: the page says why in a banner, stays on the identity step and
    // offers the send again. A send whose answer did not come may still bring a code, and
    // says so.
    void sendCodeFailuresOnThePage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("refused") << "refused";
        QTest::newRow("a gateway's error") << "gateway";
        QTest::newRow("connection lost") << "lost";
    }
    void sendCodeFailuresOnThePage()
    {
        QFETCH(QString, how);
        World w;
        // The meaning key passed to unknownOutcomeText for the two failures where a code may still
        // arrive.
        const QString meaning = QStringLiteral("agreement.errors.otp_outcome_unknown");
        QString expected;
        if (how == u"refused") {
            // A refusal with a known reason shows the localized reason text, not the server
            // message.
            w.refuse(kSendCode, 422, Json{{"message", "Negalima"}, {"reason", "channel_unavailable"}});
            expected = t(QStringLiteral("agreement.errors.channel_unavailable"));
        } else if (how == u"gateway") {
            w.backend.on("POST", QString::fromLatin1(kSendCode), [](const RecordedRequest &) {
                return FakeReply::json(502, Json{{"message", "Bad gateway"}});
            });
            // A 502 is treated as an unknown outcome, not as a refusal.
            expected = unknownOutcomeText(UnknownCause::gateway, 502, meaning);
        } else {
            w.backend.on("POST", QString::fromLatin1(kSendCode), [](const RecordedRequest &) { return FakeReply::drop(); });
            expected = unknownOutcomeText(UnknownCause::connectionLost, std::nullopt, meaning);
        }
        OverlayHost host;
        auto *screen = new AgreementScreen(AgreementScreenOptions{});
        host.setPage(screen);
        host.resize(1280, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *state = screen->state();
        // The screen loads on its own, so the test waits until loading ends before clicking.
        QTRY_VERIFY(!state->loading());
        auto find = [&](const char *name) { return screen->findChild<QWidget *>(QString::fromLatin1(name)); };
        QTest::mouseClick(find("agreementReadAndContinue"), Qt::LeftButton);
        QTest::mouseClick(find("agreementSendCode"), Qt::LeftButton);
        // The banner layer fills asynchronously; the newest banner is the last one.
        QTRY_VERIFY(!host.widgetsIn(OverlayHost::Layer::banner).isEmpty());
        auto *banner = qobject_cast<TimedBanner *>(host.widgetsIn(OverlayHost::Layer::banner).last());
        QVERIFY(banner);
        QCOMPARE(banner->message(), expected);
        QCOMPARE(state->step(), AgreementStep::identity);
        // No target is kept after a failed send, and the code section stays hidden.
        QVERIFY(!state->maskedTarget());
        QVERIFY(!find("agreementCodeSection")->isVisible());
        // The send button becomes enabled again, possibly after a delay, so the send can be
        // retried.
        QTRY_VERIFY(find("agreementSendCode")->isEnabled());
        // Spaces in the data tag are replaced so it fits a file name.
        saveShot(&host, QStringLiteral("agreement_send_failed_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    }

    // The page driven as an employee would: read, send, type, tick, draw, sign.
    void signsEndToEnd_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void signsEndToEnd()
    {
        QFETCH(QSize, size);
        World w;
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QStringList went;
        int backs = 0;
        int logouts = 0;
        AgreementScreenOptions options;
        // Each callback only records what the screen asked for.
        options.navigate = [&](const QString &l) { went << l; };
        options.canGoBack = [] { return true; };
        options.goBack = [&] { ++backs; };
        options.logout = [&] { ++logouts; };
        OverlayHost host;
        auto *screen = new AgreementScreen(options);
        host.setPage(screen);
        host.resize(size);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *state = screen->state();
        QTRY_VERIFY(!state->loading());
        auto find = [&](const char *name) { return screen->findChild<QWidget *>(QString::fromLatin1(name)); };
        auto click = [&](const char *name) {
            QWidget *b = find(name);
            QVERIFY2(b && b->isVisible() && b->isEnabled(), name);
            QTest::mouseClick(b, Qt::LeftButton);
        };

        // Held: the logout shows and back is refused.
        QVERIFY(find("agreementLogout")->isVisible());
        // While held, requestBack refuses, and Escape does not reach goBack either.
        QVERIFY(!screen->requestBack());
        QTest::keyClick(screen, Qt::Key_Escape);
        QCOMPARE(backs, 0);
        QVERIFY(!find("agreementGraceStrip")->isVisible()); // blocked: no reminder strip
        // The body label shows the document text served by the fake backend.
        QVERIFY(static_cast<QLabel *>(find("agreementBody"))->text().startsWith(QStringLiteral("Partnerio sutartis")));
        saveShot(&host, QStringLiteral("agreement_document_") + tag);

        click("agreementReadAndContinue");
        QCOMPARE(state->step(), AgreementStep::identity);
        QVERIFY(!find("agreementCodeSection")->isVisible());
        saveShot(&host, QStringLiteral("agreement_identity_") + tag);
        click("agreementSendCode");
        // The send is asynchronous; the masked target appears when it completes.
        QTRY_VERIFY(state->maskedTarget().has_value());
        QVERIFY(find("agreementCodeSection")->isVisible());
        // Next stays disabled until six digits are typed and the tick is set.
        QVERIFY(!find("agreementNext")->isEnabled());
        // Typed digits reach the keypad, which holds the focus.
        QTRY_VERIFY(QApplication::focusWidget() == static_cast<ResponsiveNumberKeyboard *>(find("agreementKeypad"))->keys());
        // Seven keys are typed and six are kept.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1234567"));
        QCOMPARE(state->code(), QStringLiteral("123456"));
        QCOMPARE(static_cast<QLabel *>(find("agreementCodeDisplay"))->text(), QStringLiteral("1 2 3 4 5 6"));
        // The terms are accepted with a click on the tick, as a person does it.
        auto *accept = static_cast<QCheckBox *>(find("agreementAccept"));
        // Clicked half a height in from the left edge, on the tick box rather than the label.
        QTest::mouseClick(accept, Qt::LeftButton, {}, QPoint(accept->height() / 2, accept->height() / 2));
        QVERIFY(accept->isChecked());
        QVERIFY(state->accepted());
        QVERIFY(find("agreementNext")->isEnabled());
        saveShot(&host, QStringLiteral("agreement_code_") + tag);
        click("agreementNext");
        QTRY_COMPARE(state->step(), AgreementStep::signature);

        auto *pad = find("signaturePad");
        // One drag across the pad: a press, then twelve moves zig-zagging right with the left
        // button held, then a release. The moves are sent directly as mouse events carrying the
        // held button.
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(30, 60));
        for (int i = 1; i <= 12; ++i) {
            const QPointF p(30 + i * 25, 60 + (i % 2 ? 40 : 0));
            QMouseEvent move(QEvent::MouseMove, p, pad->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pad, &move);
        }
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(330, 60));
        saveShot(&host, QStringLiteral("agreement_signature_") + tag);
        click("agreementSign");
        // Signing is asynchronous, so the step is polled.
        QTRY_COMPARE(state->step(), AgreementStep::done);
        QVERIFY(!find("agreementLogout")->isVisible());
        // The done page shows the agreement reference returned by the fake backend.
        QVERIFY(static_cast<QLabel *>(find("agreementReference"))->text().contains(QStringLiteral("SUT-")));
        saveShot(&host, QStringLiteral("agreement_done_") + tag);

        // Exactly one sign request was sent. Its body carries the typed code, the signer name, a
        // PNG data URL, the acceptance and the device text.
        const auto sent = w.backend.requestsTo("POST", QString::fromLatin1(kSign));
        QCOMPARE(int(sent.size()), 1);
        const Json body = sent.front().json();
        QCOMPARE(jsonText(body["otp"]), QStringLiteral("123456"));
        QCOMPARE(jsonText(body["signer_name"]), QStringLiteral("Ona Kasininkė"));
        QVERIFY(jsonText(body["signature_png"]).startsWith(QStringLiteral("data:image/png;base64,")));
        QVERIFY(body["accept"] == Json(true));
        QVERIFY(jsonText(body["device"]).startsWith(QStringLiteral("windows · Mirevo POS ")));
        QTRY_VERIFY(!AgreementService::isBlocked()); // the refresh after signing
        // Continue goes on to the main screen in place of the pages (the way out that puts an
        // open sale aside first), uncovering the page below for it when there is one.
        const int backsBefore = backs;
        click("agreementContinue");
        QCOMPARE(backs, backsBefore + 1);
        QCOMPARE(went, QStringList{QStringLiteral("/dashboard")});
        QCOMPARE(logouts, 0);
    }
};

MIREVO_TEST(TestAgreementScreen)
#include "tst_agreement_screen.moc"
