// Every POST the app sends, as the app sends it, against a backend that fails it after
// the request has arrived: the connection dropped, a 502 or 504 from a gateway, no answer
// within the time-outs, a 200 that cannot be read. The backend sees each request once
// (the network stack never sends it again by itself). A call that changes money or records
// comes back as "unknown" with its cause; one whose caller tells staff itself gives the
// text staff read; a read is a plain failure.
#include "async_test.h"
#include "test_registry.h"

#include "fake_backend.h"
#include "fake_clock.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/providers/auth_provider.h"
#include "core/services/agreement_service.h"
#include "core/services/api_service.h"
#include "core/services/coupon_service.h"
#include "core/services/game_service.h"
#include "core/services/mirevo_card_api.h"
#include "core/services/quick_login_service.h"
#include "core/services/unknown_outcome.h"
#include "core/utils/localization.h"
#include "features/pos/state/sale_discount_steps.h"

#include <QTest>

#include <functional>
#include <vector>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// What the caller of one POST gets when it fails after going out.
enum class Expect {
    unknown,   // the result says "unknown" and why
    staffText, // the caller's own text for staff: the cause, then what it means
    failed,    // a read, or a sign-in: a plain failure
};

// One row of the table: a POST as the test drives it, the path it reaches the backend on, and
// which of the three kinds of answer its caller must get back when that POST fails.
struct PostCall
{
    const char *name;
    // The sale row shows the app's "/mirevo-cards/create-transaction" arriving here as
    // "/lt/partner-staff/mirevo-cards/create-transaction". The failing route and the request count
    // are both keyed on this string.
    const char *path; // as it reaches the backend
    Expect expect;
    // Key of the localized meaning handed to unknownOutcomeText when the expected text is built;
    // it is null in every row that is not staffText.
    const char *meaningKey = nullptr; // for staffText
    // Sends the request as the app does and describes what the caller got back.
    std::function<QCoro::Task<QString>()> run;
};

// Both the expected and the actual strings take their cause words from here, so the two sides of a
// comparison always spell a cause the same way.
QString causeName(UnknownCause cause)
{
    switch (cause) {
    case UnknownCause::connectionLost: return QStringLiteral("connection lost");
    case UnknownCause::timedOut: return QStringLiteral("timed out");
    case UnknownCause::gateway: return QStringLiteral("gateway");
    case UnknownCause::unreadable: return QStringLiteral("unreadable");
    }
    // Reached only for a value outside the four causes listed above; it gives an empty name.
    return QString();
}

// "unknown (<cause>)", then a gateway's status.
QString unknownOf(UnknownCause cause, std::optional<int> status)
{
    // For example, a 502 from a gateway gives "unknown (gateway) 502", and a dropped connection
    // gives "unknown (connection lost)".
    QString out = QStringLiteral("unknown (%1)").arg(causeName(cause));
    // An unreadable 200 still appends its status, giving "unknown (unreadable) 200". Rows with no
    // answer pass nullopt and get no number.
    if (status)
        out += QStringLiteral(" %1").arg(*status);
    return out;
}

// Reduces an ApiResponse to "ok", "failed" or unknownOf's text. It relies on unknownCause being
// set whenever outcomeUnknown() is true, because that optional is dereferenced without a check.
QString describe(const ApiResponse &r)
{
    if (r.success)
        return QStringLiteral("ok");
    return r.outcomeUnknown() ? unknownOf(*r.unknownCause, r.statusCode) : QStringLiteral("failed");
}

// Lets a service call that returns an ApiResponse serve as a row's run, so it yields the described
// string instead.
QCoro::Task<QString> described(QCoro::Task<ApiResponse> call)
{
    const ApiResponse r = co_await std::move(call);
    co_return describe(r);
}

// A read: whatever the transport said, its caller sees a plain failure.
QCoro::Task<QString> readOf(QCoro::Task<ApiResponse> call)
{
    // Ignores outcomeUnknown entirely, so a read row passes only when its call reports a plain
    // failure, whatever cause the transport gave.
    const ApiResponse r = co_await std::move(call);
    co_return r.success ? QStringLiteral("ok") : QStringLiteral("failed");
}

// Body of the sale POST. The failing handler installed by the test never looks at the request, so
// its values only need to form a valid call.
Json stampsBody() { return Json{{"card_id", 9001}, {"amount", "1.0"}}; }

// A registration or refund: refusals and unknown outcomes arrive as ApiFailure.
QString describeFailure(const ApiFailure &e)
{
    // Same mapping as describe, for calls that throw instead of returning a response.
    return e.unknownCause ? unknownOf(*e.unknownCause, e.statusCode) : QStringLiteral("failed");
}

// The registration call throws ApiFailure both on a refusal and on an unknown outcome. Catching it
// turns either into a description rather than ending the test with an exception.
QCoro::Task<QString> registration()
{
    CustomerRegistration r;
    r.phone = QStringLiteral("+37060099999");
    r.shopId = 1;
    r.language = QStringLiteral("lt");
    try {
        co_await MirevoCardApi::registerCustomer(r);
        co_return QStringLiteral("ok");
    } catch (const ApiFailure &e) {
        co_return describeFailure(e);
    }
}

QCoro::Task<QString> refund()
{
    try {
        co_await MirevoCardApi::refundTransaction(7001, 2.5);
        co_return QStringLiteral("ok");
    } catch (const ApiFailure &e) {
        co_return describeFailure(e);
    }
}

// Gives "ok" or "none" from the optional and "failed" on ScanFailure. Its row expects "failed" for
// every kind of failure.
QCoro::Task<QString> scanAskingNew()
{
    ScanOptions options;
    options.askNew = true;
    options.source = QStringLiteral("scanner");
    try {
        const std::optional<Json> found = co_await MirevoCardApi::scanCard(QStringLiteral("MRV-100001"), 1, options);
        co_return found ? QStringLiteral("ok") : QStringLiteral("none");
    } catch (const ScanFailure &) {
        co_return QStringLiteral("failed");
    }
}

// An empty optional counts as the plain failure this read must show.
QCoro::Task<QString> customerState()
{
    const std::optional<CustomerState> s = co_await MirevoCardApi::customerState(1, QStringLiteral("+37060099999"));
    co_return s ? QStringLiteral("ok") : QStringLiteral("failed");
}

// Same rule as customerState: no value means "failed".
QCoro::Task<QString> history()
{
    const std::optional<Json> h = co_await MirevoCardApi::getTransactionHistory(9001);
    co_return h ? QStringLiteral("ok") : QStringLiteral("failed");
}

QCoro::Task<QString> gameHistory()
{
    // An empty list counts as "failed", so this row cannot tell an empty history apart from a
    // failed read.
    const QList<Json> games = co_await GameService::getCustomerGameHistory(9001, 1);
    co_return games.isEmpty() ? QStringLiteral("failed") : QStringLiteral("ok");
}

// The remembered staff member that both the manager approval and the PIN sign-in send.
RememberedStaff approver() { return RememberedStaff{12, QStringLiteral("Jonas Vadovas"), QStringLiteral("quick-token")}; }

QCoro::Task<QString> approval()
{
    const DiscountApproval a = co_await requestDiscountApproval(approver(), QStringLiteral("1234"), 3);
    // With no approval back, the caller's own message becomes the result, and the staffText row
    // compares it with unknownOutcomeText.
    co_return a.approval ? QStringLiteral("ok") : a.message;
}

QCoro::Task<QString> barcodeSignIn()
{
    // A fresh provider for each run, so its signed-in state comes only from this one call.
    AuthProvider auth;
    const UserCredentials card{QStringLiteral("STAFF-0001")};
    const LoginResult r = co_await auth.login(card);
    // The result and the provider's state are both checked, so "ok" would show up if either
    // reported a sign-in despite the failed POST.
    co_return r.success || auth.isAuthenticated() ? QStringLiteral("ok") : QStringLiteral("failed");
}

QCoro::Task<QString> pinSignIn()
{
    AuthProvider auth;
    const QuickLoginResult r = co_await auth.quickLogin(approver(), QStringLiteral("1234"));
    // On failure it returns the caller's message, or an empty string when there is none. That text
    // is what the staffText row compares.
    co_return r.ok || auth.isAuthenticated() ? QStringLiteral("ok") : r.message.value_or(QString());
}

QCoro::Task<QString> pinSetUp()
{
    // enroll gives back a refusal text on failure and nullopt on success, so the refusal itself is
    // the described result.
    const std::optional<QString> refusal = co_await QuickLoginService::enroll(QStringLiteral("Ona"), QStringLiteral("1234"), 11);
    co_return refusal ? *refusal : QStringLiteral("ok");
}

QCoro::Task<QString> deviceRegistration()
{
    // The outcome is read from QuickLoginService::device() after the call, not from anything the
    // call returns.
    co_await QuickLoginService::registerDevice(1);
    co_return QuickLoginService::device().value() ? QStringLiteral("ok") : QStringLiteral("failed");
}

QCoro::Task<QString> deviceState()
{
    // Judged the same way as deviceRegistration: by the device state left after sync.
    co_await QuickLoginService::sync();
    co_return QuickLoginService::device().value() ? QStringLiteral("ok") : QStringLiteral("failed");
}

// Every POST under test. It is built once on first use and shared by the data function and by each
// row through callNamed.
const std::vector<PostCall> &calls()
{
    static const std::vector<PostCall> all = {
        {"sale", "/lt/partner-staff/mirevo-cards/create-transaction", Expect::unknown, nullptr,
         [] { return described(ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"), stampsBody())); }},
        {"card scan asking for a new customer", "/lt/partner-staff/mirevo-cards/scan", Expect::failed, nullptr, scanAskingNew},
        {"customer state", "/lt/partner-staff/mirevo-cards/customer-state", Expect::failed, nullptr, customerState},
        {"registration", "/lt/partner-staff/mirevo-cards/register", Expect::unknown, nullptr, registration},
        {"purchase history", "/lt/partner-staff/mirevo-cards/transaction-history", Expect::failed, nullptr, history},
        {"refund", "/lt/partner-staff/mirevo-cards/transactions/7001/refund", Expect::unknown, nullptr, refund},
        {"coupon check", "/lt/partner-staff/coupons/verify", Expect::failed, nullptr,
         [] { return readOf(CouponService::verifyCoupon(QStringLiteral("CPN-1"), 1)); }},
        {"card coupons", "/lt/partner-staff/coupons/get-card-coupons", Expect::failed, nullptr,
         [] { return readOf(CouponService::getCardCoupons(9001, 1, 501)); }},
        {"coupon reservation", "/lt/partner-staff/coupons/set-pending", Expect::unknown, nullptr,
         [] { return described(CouponService::setPending(5, std::nullopt, 1)); }},
        {"coupon redemption", "/lt/partner-staff/coupons/redeem", Expect::unknown, nullptr,
         [] { return described(CouponService::redeemCoupon(5, 12, 1)); }},
        {"coupon release", "/lt/partner-staff/coupons/cancel-pending", Expect::unknown, nullptr,
         [] { return described(CouponService::cancelPending(5, 1)); }},
        {"coupon products", "/lt/partner-staff/coupons/get-products", Expect::failed, nullptr,
         [] { return readOf(CouponService::getCouponProducts(5)); }},
        {"card games", "/lt/partner-staff/games/get-card-games", Expect::failed, nullptr,
         [] { return readOf(GameService::getCardGames(1, 9001, 501)); }},
        {"game session start", "/lt/partner-staff/games/start-session", Expect::unknown, nullptr,
         [] { return described(GameService::startGameSession(3, 9001, 1)); }},
        {"game session restart", "/lt/partner-staff/games/restart-session", Expect::unknown, nullptr,
         [] { return described(GameService::restartGameSession(3, 9001, 1)); }},
        {"game progress", "/lt/partner-staff/games/get-progress", Expect::failed, nullptr,
         [] { return readOf(GameService::getGameProgress(3, 9001)); }},
        {"wheel", "/lt/partner-staff/games/play-wheel", Expect::unknown, nullptr,
         [] { return described(GameService::playWheel(3, 9001, 1)); }},
        {"scratch card", "/lt/partner-staff/games/play-scratch", Expect::unknown, nullptr,
         [] { return described(GameService::playScratch(3, 9001, 1)); }},
        {"memory game", "/lt/partner-staff/games/play-memory", Expect::unknown, nullptr,
         [] { return described(GameService::playMemory(3, 9001, 1, {1, 2})); }},
        {"quiz answer", "/lt/partner-staff/games/submit-quiz", Expect::unknown, nullptr,
         [] { return described(GameService::submitQuizAnswer(3, 9001, 1, QStringLiteral("A"), 4)); }},
        {"stamps", "/lt/partner-staff/games/add-stamps", Expect::unknown, nullptr,
         [] { return described(GameService::addStamps(3, 9001, 1, 2)); }},
        {"game history", "/lt/partner-staff/games/customer-history", Expect::failed, nullptr, gameHistory},
        {"manager approval", "/lt/partner-staff/auth/quick-login/approve", Expect::staffText, "pos.approval_outcome_unknown", approval},
        {"barcode sign-in", "/lt/partner-staff/auth/login-barcode", Expect::failed, nullptr, barcodeSignIn},
        {"sign-out", "/lt/partner-staff/auth/logout", Expect::failed, nullptr, [] { return readOf(ApiService::logout()); }},
        {"PIN sign-in", "/lt/partner-staff/auth/quick-login", Expect::staffText, "auth.pin_login_outcome_unknown", pinSignIn},
        {"PIN set-up", "/lt/partner-staff/auth/quick-login/enroll", Expect::staffText, "auth.pin_setup_outcome_unknown", pinSetUp},
        {"device registration", "/lt/partner-staff/auth/device", Expect::failed, nullptr, deviceRegistration},
        {"device state", "/lt/partner-staff/auth/device/state", Expect::failed, nullptr, deviceState},
        {"agreement code", "/lt/partner-staff/agreement/otp", Expect::unknown, nullptr,
         [] { return described(AgreementService::sendOtp(QStringLiteral("sms"))); }},
        {"agreement code check", "/lt/partner-staff/agreement/otp/verify", Expect::unknown, nullptr,
         [] { return described(AgreementService::confirmOtp(QStringLiteral("123456"))); }},
        {"agreement signature", "/lt/partner-staff/agreement/sign", Expect::unknown, nullptr,
         [] { return described(AgreementService::sign(QStringLiteral("abc"), QStringLiteral("123456"), QStringLiteral("data:"), QStringLiteral("Ona"))); }},
    };
    return all;
}

// Finds a row by the name the data function stored; qFatal stops the whole run if that name is not
// in the table.
const PostCall &callNamed(const QString &name)
{
    for (const PostCall &c : calls())
        if (name == QLatin1String(c.name))
            return c;
    qFatal("no such call");
}

// One way the backend can fail after a request has arrived.
struct Failure
{
    const char *name;
    UnknownCause cause;
    // The status the expected text carries: 502 or 504 for gateways, and 200 for the unreadable
    // reply.
    int status; // 0: no answer
};

// Rows refer to these by index, so changing the order here renames the data rows but alters no
// expectation.
const Failure kFailures[] = {
    {"connection dropped after the request", UnknownCause::connectionLost, 0},
    {"502 from a gateway", UnknownCause::gateway, 502},
    {"504 from a gateway", UnknownCause::gateway, 504},
    {"no answer in time", UnknownCause::timedOut, 0},
    {"a 200 that cannot be read", UnknownCause::unreadable, 200},
};

} // namespace

class TestPostsGoOnce : public QObject
{
    Q_OBJECT
private slots:
    // Set once for all rows; the staff-text rows check for Lithuanian letters in what they get
    // back.
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("lt")); }

    // The cross product of every call with each of the five failures. Rows are named "<call> /
    // <failure>" and carry the call's name and the failure's index.
    void failsOnceAndSaysWhat_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("failure");
        for (const PostCall &c : calls())
            for (int f = 0; f < int(std::size(kFailures)); ++f)
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(QLatin1String(c.name), QLatin1String(kFailures[f].name))))
                    << QString::fromLatin1(c.name) << f;
    }
    void failsOnceAndSaysWhat()
    {
        QFETCH(QString, call);
        QFETCH(int, failure);
        const PostCall &c = callNamed(call);
        const Failure &f = kFailures[failure];
        // Each row gets its own environment, its own backend with the contract routes and a till
        // aimed at it, so no request count or stored state carries over between rows.
        TempEnv env;
        FakeBackend backend;
        backend.installContractRoutes();
        QVERIFY(backend.start());
        aimTillAt(backend);
        // Awaited before the call starts, so the staff token is already in storage when the POST
        // goes out.
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("auth_token"), QStringLiteral("staff-token")));
        const QString path = QString::fromLatin1(c.path);
        // Replaces this path's contract route with one that fails in the chosen way.
        // Connection-lost, time-out and unreadable rows return before the gateway line, so only
        // the 502 and 504 rows reach it.
        backend.on("POST", path, [&f](const RecordedRequest &) {
            if (f.cause == UnknownCause::connectionLost)
                return FakeReply::drop();
            if (f.cause == UnknownCause::timedOut)
                return FakeReply::stall();
            if (f.cause == UnknownCause::unreadable)
                return FakeReply::text(200, "<html>OK</html>", "text/html");
            return FakeReply::json(f.status, Json{{"message", "Gateway"}});
        });

        // A fake clock is used only for the time-out rows; every other row runs on real time.
        std::optional<FakeClock> clock;
        if (f.cause == UnknownCause::timedOut)
            clock.emplace();
        // The call is started but not yet awaited, so the test can move the clock while the
        // request is still pending.
        auto sending = c.run();
        if (clock) {
            // Time is moved only once the request has reached the backend, so the time-out hits a
            // request that did arrive, as this row requires.
            QTRY_COMPARE(backend.countOf("POST", path), 1);
            QTest::qWait(50); // the request is out
            // Jumps the fake clock 30,000 ms ahead; the row then expects the stalled call to end
            // as timed out.
            clock->advanceMs(30'000);
        }
        const QString got = mirevo::test::awaitTask(std::move(sending));

        // Checked after the call has ended, so a second send made at any point during the failure
        // would show up as a count above one.
        QCOMPARE(backend.countOf("POST", path), 1);
        QString expected;
        // The expected text comes from the same helpers as the actual side. A status of 0 becomes
        // nullopt, so rows with no answer expect no number.
        switch (c.expect) {
        case Expect::unknown: expected = unknownOf(f.cause, f.status ? std::optional<int>(f.status) : std::nullopt); break;
        case Expect::staffText:
            expected = unknownOutcomeText(f.cause, f.status ? std::optional<int>(f.status) : std::nullopt, QString::fromLatin1(c.meaningKey));
            break;
        case Expect::failed: expected = QStringLiteral("failed"); break;
        }
        // The Lithuanian-letter check that follows only tells the staff's language from English if
        // this exact text carries one of those letters.
        QCOMPARE(got, expected);
        // The staff's language, never the client's English.
        if (c.expect == Expect::staffText)
            QVERIFY2(got.contains(u'ė') || got.contains(u'š') || got.contains(u'ų') || got.contains(u'į') || got.contains(u'ž'),
                     qPrintable(got));
    }
};

MIREVO_TEST(TestPostsGoOnce)
#include "tst_posts_go_once.moc"
