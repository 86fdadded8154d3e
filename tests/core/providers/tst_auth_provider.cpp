/*
 * Drives AuthProvider end to end against a FakeBackend in a temporary environment. It covers
 * barcode sign-in, failure messages, refused or full storage, shop choice, quick login for
 * remembered staff, locking and logout, start-up device checks and keeping secrets out of the log.
 * Each test builds a World, calls provider coroutines to completion through awaitTask, then
 * inspects stored keys and the backend's recorded requests. Shop loading and device registration
 * run in the background, so tests wait for them with QTRY macros or by draining
 * AuthProvider::backgroundWork(). The Till helper takes the place of the global before-leave hook,
 * so a lock can be held mid-way until the test emits release.
 */
#include "async_test.h"
#include "fake_backend.h"
#include "injected_faults.h"
#include "refusing_store.h"
#include "temp_env.h"
#include "test_registry.h"
#include "till_session.h"

#include "core/providers/auth_provider.h"
#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/before_leave_hook.h"
#include "core/services/quick_login_service.h"
#include "core/services/realtime_service.h"
#include "core/services/recovery_notices.h"
#include "core/services/shop_pos_type.h"
#include "core/utils/localization.h"
#include "fake_auth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <QCoroSignal>
#include <QCoroTask>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A till on a fresh store, talking to the fake backend; realtime points at a closed port.
struct World
{
    TempEnv env;
    FakeBackend backend;

    // Routes are installed before the server starts, then the till is aimed at it, so every
    // provider created later in the test talks to this backend.
    World()
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
    }
    // The hook is global and a Till installs a lambda capturing its own this; resetting it here
    // keeps a destroyed Till from being called by a later test.
    ~World() { beforeLeaveHook().reset(); }

    // Each helper runs a storage or quick-login coroutine to completion with awaitTask, so the
    // test can check plain values between steps.
    void store(const QString &key, const QString &value) { mirevo::test::awaitTask(AppStorage::write(key, value)); }
    std::optional<QString> stored(const QString &key) { return mirevo::test::awaitTask(AppStorage::read(key)); }
    QString deviceId() { return mirevo::test::awaitTask(QuickLoginService::deviceId()); }
    int count(const char *method, const char *path) { return backend.countOf(method, QString::fromLatin1(path)); }
};

// Sign-in with a barcode as the only credential, blocking until the LoginResult is ready.
LoginResult signIn(AuthProvider &auth, const char *barcode)
{
    return mirevo::test::awaitTask(auth.login(UserCredentials{QString::fromLatin1(barcode)}));
}

// Turns a SessionError from selectShop into its text; an empty string means the selection went
// through. Other exceptions are not caught.
QCoro::Task<QString> selectShopError(AuthProvider &auth, std::int64_t id)
{
    try {
        co_await auth.selectShop(id);
    } catch (const SessionError &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// Staff ids of the remembered list, in the order the service returns them.
QList<qint64> rememberedIds()
{
    QList<qint64> ids;
    for (const auto &s : mirevo::test::awaitTask(QuickLoginService::remembered()))
        ids.append(s.staffId);
    return ids;
}

// The open till's hook stand-in: parks only when released, counts its runs.
class Till : public QObject
{
    Q_OBJECT
public:
    // Number of times the hook has started; a lock that shares an ongoing park must not raise it.
    int runs = 0;
    // Logout requests the backend had seen when the hook began; -1 until it runs. A value of 0
    // shows the hook ran before the sign-out request.
    int logoutsSeenAtStart = -1;
    // When set, the hook throws after release, to check that a failed park still ends in a logout.
    bool fail = false;
    bool parked = false;
    // Must be set before the hook runs, since park dereferences it unconditionally.
    FakeBackend *backend = nullptr;

    void install()
    {
        beforeLeaveHook() = [this]() -> QCoro::Task<void> { return park(); };
    }
    // Counts the run, notes the logout count, then suspends until release is emitted; it then
    // throws or marks the sale parked.
    QCoro::Task<void> park()
    {
        ++runs;
        logoutsSeenAtStart = backend->countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout"));
        // Awaits only the next emission, so tests let the event loop run and check runs before
        // emitting release.
        co_await qCoro(this, &Till::release);
        if (fail)
            throw std::runtime_error("parking failed");
        parked = true;
    }

signals:
    void release();
};

} // namespace

class TestAuthProvider : public QObject
{
    Q_OBJECT
private slots:
    // A staff member with default shop 1 signs in; the session, the stored keys and the one
    // background registration are all checked.
    void barcodeLoginWithDefaultShop()
    {
        World w;
        AuthProvider auth;
        int notes = 0;
        connect(&auth, &AuthProvider::changed, this, [&] { ++notes; });

        const LoginResult r = signIn(auth, "STAFF-0001");
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.message, QStringLiteral("Login successful"));
        QVERIFY(auth.isInitialized() && auth.isAuthenticated());
        QCOMPARE(auth.currentShopId(), std::optional<std::int64_t>(1));
        QVERIFY(!auth.requiresShopSelection());
        QCOMPARE(notes, 2); // loading, then the outcome
        QCOMPARE(auth.user()->staffDetails.id, std::optional<std::int64_t>(11));

        // The token is stored twice, under "token" and "auth_token", with the same value; user_id
        // holds the user id 101, not the staff id 11 checked above.
        const auto token = w.stored("token");
        QVERIFY(token && token->startsWith("tok-"));
        QCOMPARE(w.stored("auth_token"), token);
        QCOMPARE(w.stored("user_id"), std::optional<QString>("101"));
        QCOMPARE(w.stored("current_shop_id"), std::optional<QString>("1"));
        QCOMPARE(w.stored("device_shop"), std::optional<QString>("1:1"));
        QVERIFY(parseJson(*w.stored("user"))->at("name") == "Ona Kasininkė");

        // The shop name arrives with the background shop load; registration carries the shop.
        QTRY_COMPARE(auth.currentShopName(), std::optional<QString>(QStringLiteral("Pušis Centras")));
        // Registration runs in the background; once the device record is set, exactly one request
        // must have gone out carrying shop 1, the platform and this till's device id.
        QTRY_VERIFY(QuickLoginService::device().value().has_value());
        const auto reg = w.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/auth/device"));
        QCOMPARE(reg.size(), size_t(1));
        QVERIFY(reg[0].json()["shop_id"] == 1);
        QVERIFY(reg[0].json()["platform"] == "Windows");
        QCOMPARE(QString::fromStdString(reg[0].json()["device_id"].get<std::string>()), w.deviceId());
    }

    // Each row pairs a backend answer with the expected message; an empty expected message means
    // only that some message is given.
    void loginFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // "drop": connection closed without an answer
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown card") << 401 << R"({"message": "Darbuotojo kortelė nerasta."})"
                                      << "Darbuotojo kortelė nerasta.";
        QTest::newRow("server error, no message") << 500 << "{}" << "Server error: 500";
        QTest::newRow("wrong success status") << 201 << R"({"data": {}})" << "Login failed with status: 201";
        // The status is unused here: the route closes the connection before answering.
        QTest::newRow("network failure") << 0 << "drop" << "";
        QTest::newRow("no data") << 200 << R"({"data": null})" << "Unexpected response format";
        QTest::newRow("missing token") << 200 << R"({"data": {"user": {"id": 5, "staff_details": {"default_shop_id": 1}}}})"
                                       << "Unexpected response format";
        QTest::newRow("null token") << 200
                                    << R"({"data": {"access_token": null, "user": {"id": 5}}})"
                                    << "Unexpected response format";
        QTest::newRow("user not a map") << 200 << R"({"data": {"access_token": "t", "user": [1]}})"
                                        << "Unexpected response format";
        // A user record of the right shape but a mistyped field gets a message naming that field
        // rather than the generic one.
        QTest::newRow("malformed user") << 200 << R"({"data": {"access_token": "t", "user": {"id": "5"}}})"
                                        << "User field \"id\" must be an integer";
    }
    // Whatever the failure, the provider ends initialized but signed out, with no token written
    // and no device registration sent.
    void loginFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        World w;
        // Replaces the contract login route for any path prefix; the fetched row values are
        // captured by reference and live for the whole test.
        w.backend.on("POST", QStringLiteral("/*/partner-staff/auth/login-barcode"), [&](const RecordedRequest &) {
            return body == u"drop" ? FakeReply::drop() : FakeReply::text(status, body.toUtf8(), "application/json");
        });
        AuthProvider auth;
        const LoginResult r = signIn(auth, "STAFF-0001");
        QVERIFY(!r.success);
        // The text of a network failure is not fixed by this test, so only its presence is
        // checked.
        if (message.isEmpty())
            QVERIFY(!r.message.isEmpty());
        else
            QCOMPARE(r.message, message);
        QVERIFY(auth.isInitialized());
        QVERIFY(!auth.isAuthenticated() && !auth.user() && !auth.currentShopId());
        QCOMPARE(w.stored("token"), std::optional<QString>());
        QCOMPARE(w.stored("auth_token"), std::optional<QString>());
        QCOMPARE(w.count("POST", "/lt/partner-staff/auth/device"), 0);
    }

    // Every later request reads the bearer token from the store: a till that cannot keep it
    // must not show a signed-in screen. The user record is only needed after a restart.
    void storeRefusesAWrite_data()
    {
        // Each row names the one key the store refuses to write, and whether the sign-in is still
        // expected to succeed.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("token") << "token" << false;
        QTest::newRow("auth_token") << "auth_token" << false;
        QTest::newRow("user") << "user" << true;
    }
    void storeRefusesAWrite()
    {
        QFETCH(QString, refused);
        QFETCH(bool, signedIn);
        World w;
        // AppStorage's backend is global and World does not restore it, so the real one is kept
        // and put back before the checks read through it.
        const auto real = AppStorage::backend();
        // RefusingStore wraps the real store and refuses writes to the key named by the row.
        AppStorage::setBackend(std::make_shared<RefusingStore>(real, refused));
        AuthProvider auth;
        const LoginResult r = signIn(auth, "STAFF-0001");
        // The shop list loaded after the sign-in meets the same store.
        QTRY_COMPARE(AuthProvider::backgroundWork(), 0);
        AppStorage::setBackend(real);
        // Only the two token keys decide the outcome; losing the user record leaves the session
        // usable.
        QCOMPARE(r.success, signedIn);
        QCOMPARE(auth.isAuthenticated(), signedIn);
        QVERIFY(auth.isInitialized());
        if (signedIn) {
            QVERIFY(w.stored("auth_token").has_value());
            // A list that cannot be stored is not kept: the session goes on with what the
            // sign-in gave it.
            QCOMPARE(w.count("GET", "/lt/partner-staff/shops"), 1);
            QCOMPARE(auth.currentShopName(), std::optional<QString>());
            return;
        }
        // The message is the localized text for the session-not-saved key.
        QCOMPARE(r.message, t(QStringLiteral("auth.session_not_saved")));
        QVERIFY(!auth.user() && !auth.currentShopId());
        // No half-written session is left behind for the next start to pick up.
        QCOMPARE(w.stored("token"), std::optional<QString>());
        QCOMPARE(w.stored("auth_token"), std::optional<QString>());
        QCOMPARE(w.count("POST", "/lt/partner-staff/auth/device"), 0);
    }

    // The token meets a full disk: the sign-in is refused, and says the disk is full.
    void fullDiskAtTheToken()
    {
        // A full disk at the token write gives its own message, apart from the generic refusal.
        World w;
        AuthProvider auth;
        LoginResult r;
        {
            // The faults apply to writes of secure_storage.bin and only while this object is
            // alive; leaving the block removes them.
            InjectedFaults full(QStringLiteral("write:noSpace write:noSpace write:noSpace"), QStringLiteral("secure_storage.bin"));
            r = signIn(auth, "STAFF-0001");
        }
        QVERIFY(!r.success);
        QCOMPARE(r.message, t(QStringLiteral("auth.session_not_saved_disk_full")));
        QVERIFY(!auth.isAuthenticated());
    }

    // A disk that refuses the shop's till type does not undo a sign-in: it completes with
    // everything a sign-in starts, the till runs with the type read from the shop for this
    // run, and staff are told once that it could not be saved.
    void preferencesRefuseTheTillType()
    {
        // The first shop's till type is set to games at the backend, so the type read from the
        // shop can be told from any default.
        World w;
        fakeauth::seedDefaults(w.backend);
        w.backend.state()["shops"][0]["pos_type"] = "games";
        // A regular file is created next to the preferences file, then the preferences path is put
        // beneath it; with a file where a folder must be, every preference write fails.
        const QString blocker = QFileInfo(Preferences::filePath()).dir().filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString savedPath = Preferences::filePath();
        Preferences::setFilePath(blocker + QStringLiteral("/preferences.ini"));
        // Clears the cached till type and any pending notices, so the checks below see only this
        // sign-in's effects.
        ShopPosType::resetForTesting();
        RecoveryNotices::take();

        AuthProvider auth;
        int notes = 0;
        connect(&auth, &AuthProvider::changed, this, [&] { ++notes; });
        const LoginResult r = signIn(auth, "STAFF-0001");
        QVERIFY2(r.success, qPrintable(r.message));
        QVERIFY(auth.isAuthenticated());
        QCOMPARE(auth.currentShopId(), std::optional<std::int64_t>(1));
        // The till type comes from the shop even though it could not be saved, and sign-in, shop
        // name and registration all still complete.
        QTRY_COMPARE(ShopPosType::current(), QStringLiteral("games"));
        QTRY_COMPARE(auth.currentShopName(), std::optional<QString>(QStringLiteral("Pušis Centras")));
        QTRY_COMPARE(w.count("POST", "/lt/partner-staff/auth/device"), 1);
        const auto notices = RecoveryNotices::take();
        // Exactly one notice, even though the type reaches the provider through more than one
        // path.
        QCOMPARE(int(std::count(notices.begin(), notices.end(), RecoveryNotice::shopPosTypeNotSaved)), 1);

        // Room again: the next sign-in saves it, and the preference is what counts.
        Preferences::setFilePath(savedPath);
        QVERIFY(signIn(auth, "STAFF-0001").success);
        QTRY_COMPARE(Preferences::getString(QString::fromLatin1(ShopPosType::kKey)), std::optional<QString>("games"));
        // The cached type is cleared again so later tests do not start with games.
        ShopPosType::resetForTesting();
    }

    // A shop list that arrives after another staff member signed in belongs to the session
    // before: the new session keeps its own.
    void lateShopListAfterAnotherSignIn()
    {
        World w;
        AuthProvider auth;
        // The first sign-in's shop list request is held unanswered, to be released only after a
        // second staff member has signed in.
        w.backend.hold("GET", QStringLiteral("/*/partner-staff/shops"));
        QVERIFY(signIn(auth, "STAFF-0001").success);
        QTRY_COMPARE(w.backend.heldCount(), 1);
        // Renamed at the backend before the next staff member's list is asked for.
        w.backend.state()["shops"][0]["name"] = "Pušis Naujoji";
        QVERIFY(signIn(auth, "STAFF-0002").success);
        QTRY_COMPARE(auth.currentShopName(), std::optional<QString>(QStringLiteral("Pušis Naujoji")));

        // Releasing the stale list must change nothing: the checks below find user 102, the new
        // shop name and the second staff member's stored record.
        QVERIFY(w.backend.releaseHeld());
        // Both sign-ins' writes reach the disk, each one synced: on a busy disk that takes
        // longer than QTRY's 5 s, and nothing here is about time.
        QTRY_COMPARE_WITH_TIMEOUT(AuthProvider::backgroundWork(), 0, 60000);
        QCOMPARE(auth.user()->id, 102);
        QCOMPARE(auth.user()->shops.first().name, QStringLiteral("Pušis Naujoji"));
        QCOMPARE(auth.currentShopName(), std::optional<QString>(QStringLiteral("Pušis Naujoji")));
        QVERIFY(parseJson(*w.stored("user"))->at("name") == "Jonas Vadovas");
    }

    void shopChoiceRequired()
    {
        World w;
        AuthProvider auth;
        // Before any sign-in, selectShop is refused and the provider still counts as initialized.
        QCOMPARE(mirevo::test::awaitTask(selectShopError(auth, 1)), QStringLiteral("User must be authenticated"));
        QVERIFY(auth.isInitialized());

        QVERIFY(signIn(auth, "STAFF-0002").success); // no default shop, the backend asks for a choice
        QVERIFY(auth.isAuthenticated());
        QVERIFY(auth.requiresShopSelection());
        QVERIFY(!auth.currentShopId());
        // No shop is stored while a choice is pending.
        QCOMPARE(w.stored("current_shop_id"), std::optional<QString>());

        // An id outside the user's shops is refused and the choice stays pending.
        QCOMPARE(mirevo::test::awaitTask(selectShopError(auth, 99)), QStringLiteral("Selected shop ID 99 not found in user's shops"));
        QVERIFY(auth.requiresShopSelection());

        // A valid choice clears the pending flag, stores device_shop as partner 1 and shop 2, and
        // writes requires_shop_selection as the text false.
        QCOMPARE(mirevo::test::awaitTask(selectShopError(auth, 2)), QString());
        QVERIFY(!auth.requiresShopSelection());
        QCOMPARE(auth.currentShopId(), std::optional<std::int64_t>(2));
        QCOMPARE(auth.currentShopName(), std::optional<QString>(QStringLiteral("Pušis Žirmūnai")));
        QCOMPARE(w.stored("device_shop"), std::optional<QString>("1:2"));
        QCOMPARE(w.stored("requires_shop_selection"), std::optional<QString>("false"));
        QTRY_COMPARE(w.count("POST", "/lt/partner-staff/auth/device"), 2); // after sign-in and after the choice
        // Both run in the background, each on a connection of its own: either may arrive first.
        const auto registrations = w.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/auth/device"));
        QVERIFY(std::any_of(registrations.begin(), registrations.end(), [](const RecordedRequest &r) { return r.json()["shop_id"] == 2; }));

        // The user record is replaced through updateUserData with user.copyWith({}); selectShop
        // then reports that the user has no shops.
        auto user = *auth.user();
        mirevo::test::awaitTask(auth.updateUserData(user.copyWith({})));
        QCOMPARE(mirevo::test::awaitTask(selectShopError(auth, 2)), QStringLiteral("User has no shops available"));
    }

    // The till's own shop spares the staff member the choice when it is one of theirs.
    void shopFromTheTill_data()
    {
        // Stored device_shop values take the form partner:shop. A stored shop is used only when
        // the partner matches and the shop is one of the staff member's, a malformed value is
        // ignored, and the till's own record wins over the stored value.
        QTest::addColumn<QString>("deviceShop");  // stored "device_shop"
        QTest::addColumn<QString>("deviceRecord"); // the till's record, "" for none
        QTest::addColumn<qint64>("shop");          // -1: a choice is required
        QTest::newRow("same partner, allowed shop") << "1:2" << "" << qint64(2);
        QTest::newRow("shop not among staff's") << "1:5" << "" << qint64(-1);
        QTest::newRow("other partner") << "4:2" << "" << qint64(-1);
        QTest::newRow("malformed") << "1:2:3" << "" << qint64(-1);
        QTest::newRow("record wins over stored") << "1:1" << R"({"code": "K7Q-2MX", "partner_id": 1, "shop_id": 2})"
                                                 << qint64(2);
        QTest::newRow("record of other partner") << "1:1" << R"({"code": "K7Q-2MX", "partner_id": 3, "shop_id": 9})"
                                                 << qint64(-1);
    }
    // Staff member STAFF-0002 has no default shop, so any shop set after sign-in came from the
    // till itself.
    void shopFromTheTill()
    {
        QFETCH(QString, deviceShop);
        QFETCH(QString, deviceRecord);
        QFETCH(qint64, shop);
        World w;
        w.store("device_shop", deviceShop);
        // The device notifier is global; clearing it first keeps a record left by another test
        // from deciding the outcome.
        QuickLoginService::device().setValue(std::nullopt);
        if (!deviceRecord.isEmpty())
            QuickLoginService::device().setValue(PosDeviceInfo::fromJson(*parseJson(deviceRecord)));
        AuthProvider auth;
        QVERIFY(signIn(auth, "STAFF-0002").success);
        // A -1 in the row means the choice must stay pending and no shop is set.
        QCOMPARE(auth.currentShopId().value_or(-1), shop);
        QCOMPARE(auth.requiresShopSelection(), shop < 0);
        QTRY_COMPARE(w.count("POST", "/lt/partner-staff/auth/device"), 1);
        // A till already bound to a shop of this partner registers without naming one.
        const Json sent = w.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/auth/device"))[0].json();
        // When a choice is still pending, the registration body is not checked.
        if (!deviceRecord.isEmpty() && shop > 0)
            QVERIFY(!sent.contains("shop_id"));
        else if (shop > 0)
            QVERIFY(sent.contains("shop_id") && sent.at("shop_id") == shop);
    }

    void quickLoginOutcomes()
    {
        World w;
        AuthProvider auth;
        QVERIFY(signIn(auth, "STAFF-0001").success);
        // An empty optional from enroll is what this test takes as a successful enrolment.
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Kasininkė"), QStringLiteral("4821"), 11)),
                 std::optional<QString>());
        // After the logout, the refresh loads the remembered list into the provider so
        // hasRememberedStaff reflects the enrolment.
        mirevo::test::awaitTask(auth.logout());
        mirevo::test::awaitTask(auth.refreshRememberedStaff());
        QVERIFY(auth.hasRememberedStaff());
        const RememberedStaff ona = mirevo::test::awaitTask(QuickLoginService::remembered()).first();

        // A wrong PIN fails with reason pin_invalid and the backend's message, and the staff
        // member stays remembered.
        const QuickLoginResult wrong = mirevo::test::awaitTask(auth.quickLogin(ona, QStringLiteral("0000")));
        QVERIFY(!wrong.ok);
        QCOMPARE(wrong.reason, std::optional<QString>("pin_invalid"));
        QCOMPARE(wrong.message, std::optional<QString>("Neteisingas PIN kodas."));
        QCOMPARE(rememberedIds(), QList<qint64>{11});

        // The right PIN signs in as user 101, with no reason set.
        const QuickLoginResult ok = mirevo::test::awaitTask(auth.quickLogin(ona, QStringLiteral("4821")));
        QVERIFY(ok.ok);
        QCOMPARE(ok.message, std::optional<QString>("Login successful"));
        QVERIFY(!ok.reason);
        QVERIFY(auth.isAuthenticated());
        QCOMPARE(auth.user()->id, 101);
    }

    void quickLoginOnUnknownDeviceForgetsLocally()
    {
        World w;
        // Two staff are written straight into the store; this till was never registered with the
        // backend, so it is unknown there.
        w.store("quick_login_staff",
                QStringLiteral(R"([{"staff_id": 11, "name": "Ona", "token": "qt-a"}, {"staff_id": 12, "name": "Jonas", "token": "qt-b"}])"));
        AuthProvider auth;
        mirevo::test::awaitTask(auth.refreshRememberedStaff());
        QVERIFY(auth.hasRememberedStaff());

        const auto staff = mirevo::test::awaitTask(QuickLoginService::remembered());
        // device_unknown forgets only the staff member tried, locally; no delete request reaches
        // the backend.
        QuickLoginResult r = mirevo::test::awaitTask(auth.quickLogin(staff[0], QStringLiteral("1234")));
        QVERIFY(!r.ok);
        QCOMPARE(r.reason, std::optional<QString>("device_unknown"));
        QCOMPARE(r.message, std::optional<QString>("Įrenginys nežinomas."));
        QCOMPARE(rememberedIds(), QList<qint64>{12});
        QVERIFY(auth.hasRememberedStaff());
        QCOMPARE(w.count("DELETE", "/lt/partner-staff/auth/quick-login/device"), 0); // this till only

        int notes = 0;
        connect(&auth, &AuthProvider::changed, this, [&] { ++notes; });
        // Forgetting the last remembered staff member empties the list and emits changed exactly
        // once, and nobody is signed in.
        r = mirevo::test::awaitTask(auth.quickLogin(staff[1], QStringLiteral("1234")));
        QCOMPARE(r.reason, std::optional<QString>("device_unknown"));
        QVERIFY(rememberedIds().isEmpty());
        QVERIFY(!auth.hasRememberedStaff());
        QCOMPARE(notes, 1);
        QVERIFY(!auth.isAuthenticated());
    }

    // Rows cover a hook that parks, a hook that throws after release, and no hook at all.
    void lockParksThenLogsOut_data()
    {
        QTest::addColumn<bool>("withHook");
        QTest::addColumn<bool>("hookFails");
        QTest::newRow("hook parks") << true << false;
        QTest::newRow("hook fails") << true << true;
        QTest::newRow("no hook") << false << false;
    }
    void lockParksThenLogsOut()
    {
        QFETCH(bool, withHook);
        QFETCH(bool, hookFails);
        World w;
        AuthProvider auth;
        QVERIFY(signIn(auth, "STAFF-0001").success);
        // Waiting for the sign-in's registration first means the single device/state request
        // counted at the end comes from the lock.
        QTRY_COMPARE(w.count("POST", "/lt/partner-staff/auth/device"), 1);
        Till till;
        till.backend = &w.backend;
        till.fail = hookFails;
        if (withHook)
            till.install();

        bool done = false;
        // A coroutine reaches its captures through the lambda object, which must therefore
        // outlive the task: never call a capturing coroutine lambda as a temporary.
        auto lockAndNote = [&]() -> QCoro::Task<void> {
            co_await auth.lock();
            done = true;
        };
        auto locking = lockAndNote();
        // qWait(0) lets the lock reach the hook; until release is emitted, nobody is signed out.
        if (withHook) {
            // The sale is still being parked: nobody has been signed out yet.
            QTest::qWait(0);
            QCOMPARE(till.runs, 1);
            QVERIFY(!done);
            QVERIFY(auth.isAuthenticated());
            emit till.release();
        }
        QTRY_VERIFY(done);
        if (withHook) {
            // No logout had been sent when the hook started, so parking comes before the sign-out.
            QCOMPARE(till.logoutsSeenAtStart, 0);
            QCOMPARE(till.parked, !hookFails);
        }
        // The logout goes out once in every row, including after a hook that threw.
        QCOMPARE(w.count("POST", "/lt/partner-staff/auth/logout"), 1);
        QVERIFY(!auth.isAuthenticated() && !auth.user() && !auth.currentShopId());
        QCOMPARE(w.stored("token"), std::optional<QString>());
        QCOMPARE(w.stored("current_shop_id"), std::optional<QString>());
        // The lock clears the token and current shop but keeps the till's own shop binding.
        QCOMPARE(w.stored("device_shop"), std::optional<QString>("1:1"));
        // The device state is checked again in the background.
        QTRY_COMPARE(w.count("POST", "/lt/partner-staff/auth/device/state"), 1);
    }

    void twoLocksAtOnceParkOnce()
    {
        World w;
        AuthProvider auth;
        QVERIFY(signIn(auth, "STAFF-0001").success);
        Till till;
        till.backend = &w.backend;
        till.install();

        // Two locks started together share one park and one logout, and both finish after a single
        // release.
        int finished = 0;
        auto lockOnce = [&]() -> QCoro::Task<void> {
            co_await auth.lock();
            ++finished;
        };
        auto first = lockOnce();
        auto second = lockOnce(); // F2 pressed while the idle lock is parking the sale
        QTest::qWait(0);
        QCOMPARE(finished, 0);
        emit till.release();
        QTRY_COMPARE(finished, 2);
        QCOMPARE(till.runs, 1);
        QCOMPARE(w.count("POST", "/lt/partner-staff/auth/logout"), 1);

        // A later lock is a new lock and parks again.
        auto third = lockOnce();
        QTest::qWait(0);
        emit till.release();
        QTRY_COMPARE(finished, 3);
        QCOMPARE(till.runs, 2);
    }

    // With no usable token, logout sends no request and leaves the till's binding, device id and
    // remembered staff alone.
    void logoutWithoutTokenKeepsTheTill()
    {
        World w;
        // The stored token is the literal text null, which logout treats as no token at all.
        w.store("token", QStringLiteral("null"));
        w.store("device_shop", QStringLiteral("1:2"));
        w.store("quick_login_staff", QStringLiteral(R"([{"staff_id": 11, "name": "Ona", "token": "qt-a"}])"));
        const QString id = w.deviceId();
        AuthProvider auth;
        mirevo::test::awaitTask(auth.logout());
        QCOMPARE(w.count("POST", "/lt/partner-staff/auth/logout"), 0);
        QVERIFY(auth.isInitialized() && !auth.isAuthenticated());
        QCOMPARE(w.stored("token"), std::optional<QString>());
        QCOMPARE(w.stored("device_shop"), std::optional<QString>("1:2"));
        QCOMPARE(w.deviceId(), id);
        QCOMPARE(rememberedIds(), QList<qint64>{11});
    }

    void startWithDeviceState_data()
    {
        // Rows pair whether the backend knows this till with the staff ids expected to remain.
        QTest::addColumn<bool>("known");
        QTest::addColumn<QList<qint64>>("left");
        QTest::newRow("unknown till forgets everyone") << false << QList<qint64>{};
        QTest::newRow("known till keeps the enrolled") << true << QList<qint64>{11};
    }
    void startWithDeviceState()
    {
        QFETCH(bool, known);
        QFETCH(QList<qint64>, left);
        World w;
        // The device id is the key under which the fake backend keeps this till's record and
        // quick-login entries.
        const std::string id = w.deviceId().toStdString();
        if (known) {
            // The known till gets a device record and, for user 101, a quick-login entry with
            // token qt-a and a PIN.
            w.backend.state()["devices"]["known"][id] =
                Json{{"code", "K7Q-2MX"}, {"partner_id", 1}, {"shop_id", 2}, {"name", " Kasa 1 "}};
            w.backend.state()["quick_login"][id] = Json{{"101", Json{{"quick_token", "qt-a"}, {"pin", "4821"}}}};
        }
        // Both staff are remembered locally, with tokens qt-a and qt-b; only qt-a exists at the
        // backend.
        w.store("quick_login_staff",
                QStringLiteral(R"([{"staff_id": 11, "name": "Ona", "token": "qt-a"}, {"staff_id": 12, "name": "Jonas", "token": "qt-b"}])"));
        w.env.resetSecureStore(); // a new run

        AuthProvider auth;
        // The provider is not initialized until start() has finished.
        QVERIFY(!auth.isInitialized());
        mirevo::test::awaitTask(auth.start());
        QVERIFY(auth.isInitialized());
        QVERIFY(!auth.isAuthenticated()); // every run starts signed out
        // An unknown till forgets everyone; a known one keeps staff 11, whose token the backend
        // holds, and drops 12.
        QCOMPARE(rememberedIds(), left);
        QCOMPARE(auth.hasRememberedStaff(), !left.isEmpty());
        QCOMPARE(QuickLoginService::device().value().has_value(), known);
        if (known)
            QCOMPARE(QuickLoginService::device().value()->label(), QStringLiteral("K7Q-2MX (Kasa 1)"));
    }

    void rememberedStaffSurviveRestart()
    {
        World w;
        {
            AuthProvider auth;
            QVERIFY(signIn(auth, "STAFF-0001").success);
            QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Kasininkė"), QStringLiteral("4821"), 11)),
                     std::optional<QString>());
            mirevo::test::awaitTask(auth.lock());
            QVERIFY(auth.hasRememberedStaff());
            // Waiting for the lock's device-state check keeps it from overlapping the restart.
            QTRY_COMPARE(w.count("POST", "/lt/partner-staff/auth/device/state"), 1);
        }
        w.env.resetSecureStore(); // the program starts again
        AuthProvider auth;
        mirevo::test::awaitTask(auth.start());
        QVERIFY(auth.hasRememberedStaff());
        QVERIFY(!auth.isAuthenticated());
        const auto staff = mirevo::test::awaitTask(QuickLoginService::remembered());
        QCOMPARE(staff.size(), 1);
        QCOMPARE(staff[0].name, QStringLiteral("Ona Kasininkė"));
        // The quick-login token issued by the fake backend begins with qt-, and it survives the
        // restart together with the name.
        QVERIFY(staff[0].token.startsWith("qt-"));
        QVERIFY(mirevo::test::awaitTask(auth.quickLogin(staff[0], QStringLiteral("4821"))).ok);
    }

    // A lock right after a sign-in, before the till's registration has reached the backend:
    // the registration still goes out with the session's token, so the backend knows the till
    // and the device-state check after the lock keeps the staff remembered on it.
    void lockBeforeTheRegistrationKeepsTheTillKnown()
    {
        World w;
        AuthProvider auth;
        // The sign-in's registration request is held unanswered, so the lock below comes before
        // the backend knows the till.
        w.backend.holdUnhandled("POST", QStringLiteral("/*/partner-staff/auth/device"));
        QVERIFY(signIn(auth, "STAFF-0001").success);
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Kasininkė"), QStringLiteral("4821"), 11)),
                 std::optional<QString>());
        QTRY_COMPARE(w.backend.heldCount(), 1);

        int signOuts = 0;
        connect(&auth, &AuthProvider::changed, &auth, [&] { ++signOuts; });
        int deviceAnswers = 0;
        // Counts device notifier updates: one for the registration's answer and one for the state
        // check after the lock.
        connect(&QuickLoginService::device(), &PosDeviceNotifier::changed, &auth, [&] { ++deviceAnswers; });
        auto locking = auth.lock();
        QTRY_VERIFY(signOuts > 0); // the sign-out has begun
        // Room for a sign-out that does not wait to go out first; the check never depends
        // on speed, a waiting one cannot go out at all.
        QTest::qWait(200);
        // No logout goes out while the registration is held; the sign-out waits for it, so the
        // registration still carries the session's token.
        QCOMPARE(w.count("POST", "/lt/partner-staff/auth/logout"), 0);
        QVERIFY(w.backend.releaseHeld());
        mirevo::test::awaitTask(std::move(locking));

        // The registration's answer, then the state check's.
        QTRY_COMPARE(deviceAnswers, 2);
        QVERIFY(QuickLoginService::device().value().has_value());
        // Because the till became known before the state check, staff 11 stays remembered.
        QCOMPARE(rememberedIds(), QList<qint64>{11});
        QVERIFY(auth.hasRememberedStaff());
    }

    void secretsStayOutOfLogs()
    {
        // The handler is a lambda without captures, converted to a plain function pointer, so it
        // can reach only static storage.
        static QStringList messages;
        messages.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            messages << m;
        });
        // The secrets are the session token, the quick-login token, the right PIN and a wrong one.
        QStringList secrets;
        {
            World w;
            AuthProvider auth;
            QVERIFY(signIn(auth, "STAFF-0001").success);
            secrets << *w.stored("token");
            mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona"), QStringLiteral("4821"), 11));
            const auto ona = mirevo::test::awaitTask(QuickLoginService::remembered()).first();
            secrets << ona.token << QStringLiteral("4821") << QStringLiteral("7395");
            mirevo::test::awaitTask(auth.lock());
            const auto r = mirevo::test::awaitTask(auth.quickLogin(ona, QStringLiteral("7395")));
            QVERIFY(!r.ok);
            // The failed quick login's message contains none of the secrets either.
            for (const auto &s : secrets)
                QVERIFY(!r.message.value_or(QString()).contains(s));
            QVERIFY(mirevo::test::awaitTask(auth.quickLogin(ona, QStringLiteral("4821"))).ok);
            mirevo::test::awaitTask(auth.lock());
        }
        // The previous handler is put back first, so the capture covers only the work done in the
        // block above.
        qInstallMessageHandler(previous);
        for (const auto &m : std::as_const(messages))
            for (const auto &s : secrets)
                QVERIFY2(!m.contains(s), qPrintable(QStringLiteral("a secret reached the log")));
    }
};

MIREVO_TEST(TestAuthProvider)
#include "tst_auth_provider.moc"
