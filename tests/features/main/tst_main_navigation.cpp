/*
 * Tests the main navigation shell of a till against a fake backend and a fake clock: idle locking
 * from the shop's lock time, locking by F2 or the switch button, the periodic device re-check, the
 * PIN quick-login offer, tabs, layout by window size, bottom bar text, title bar fit and
 * screenshots. Each test builds a World that starts the fake backend, signs in through the real
 * AuthProvider and opens a MainNavigation inside an OverlayHost. Time-driven behaviour is not left
 * to real timers: the test moves the fake clock and then calls the shell's underscore methods
 * (_checkIdle, _loadLockTime, _checkDevice, _onPinOfferDue) directly, so each check runs at an
 * exact moment. Tests that install a global before-leave hook capture their locals by reference,
 * so World's destructor clears that hook and the stored device record before the next test.
 */
#include "async_test.h"
#include "test_registry.h"
#include "gui_defaults.h"
#include "till_session.h"
#include "fake_auth.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "painted_text.h"
#include "screenshot.h"
#include "temp_env.h"

#include "core/providers/auth_provider.h"
#include "core/services/api_service.h"
#include "core/services/before_leave_hook.h"
#include "core/services/quick_login_service.h"
#include "core/services/realtime_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/main/main_navigation.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QTest>

#include <memory>
#include <optional>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Paths whose requests the fake backend counts; shop 1 is the shop whose pos_settings setLockAfter
// writes, and each re-read of the lock time adds one GET here.
const char *kPosSettings = "/lt/partner-staff/shops/1/pos-settings";
const char *kLogout = "/lt/partner-staff/auth/logout";
const char *kDeviceState = "/lt/partner-staff/auth/device/state";
const char *kEnroll = "/lt/partner-staff/auth/quick-login/enroll";

// Lets the test decide when the till's hook has parked its sale.
class Gate : public QObject
{
    Q_OBJECT
signals:
    // Emitted by the test; a hook awaiting it through qCoro stays suspended until then, which
    // keeps a lock under way.
    void release();
};

// A till signed in as STAFF-0001 (shop 1, may use quick login) against the fake backend,
// on a fake clock; the shell opens on demand inside a shown window.
struct World
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    // host owns the shown window; shell only points at the page last handed to it, and World never
    // deletes it itself.
    std::unique_ptr<OverlayHost> host;
    MainNavigation *shell = nullptr;

    // Routes are installed before the server starts, and the till is aimed at it only once it
    // runs.
    World()
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
    }
    // The host goes first so the shell is torn down while auth, a member destroyed later, still
    // exists; the global hook is reset because tests assign lambdas that capture their own locals
    // by reference and would dangle in the next test.
    ~World()
    {
        host.reset();
        beforeLeaveHook().reset();
        QuickLoginService::device().setValue(std::nullopt);
    }

    // A discarded Json means "leave the key out", giving an empty settings object; any other value
    // is stored as given, whatever its JSON type, so the data rows can feed a real number, text or
    // null.
    void setLockAfter(const Json &value)
    {
        Json settings = Json::object();
        if (!value.is_discarded())
            settings["lock_after_minutes"] = value;
        backend.state()["pos_settings"]["1"] = settings;
    }
    bool signIn()
    {
        // awaitTask runs the login to completion before returning, so the shell opens on a
        // signed-in session.
        const LoginResult r = mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        return r.success;
    }
    // Staff member 11 enrolled for PIN quick login on this till.
    bool remember()
    {
        // Returns true only if enrolment gave no error and auth, after refreshing, reports
        // remembered staff; tests that lock need this, since without remembered staff neither idle
        // time nor F2 starts a lock.
        const auto error = mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Kasininkė"), QStringLiteral("1234"), 11));
        mirevo::test::awaitTask(auth.refreshRememberedStaff());
        return !error && auth.hasRememberedStaff();
    }
    // Each call builds a new host and a new shell in place of the old ones, so a second call gives
    // a fresh opening.
    MainNavigation *open(MainNavigation::Options options = {}, QSize size = QSize(1280, 800))
    {
        host = std::make_unique<OverlayHost>();
        shell = new MainNavigation(auth, std::move(options));
        host->setPage(shell);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        return shell;
    }
    int count(const char *method, const char *path) { return backend.countOf(method, QString::fromLatin1(path)); }
    // Waits until the lock time has been read once more than `before`.
    bool lockTimeLoaded(int before) { return QTest::qWaitFor([&] { return count("GET", kPosSettings) > before; }); }
    // Advances the fake clock, then runs the idle check at once; for example tick(40'000) then
    // tick(21'000) leaves 61 s without input.
    void tick(std::int64_t advanceMs)
    {
        clock.advanceMs(advanceMs);
        shell->_checkIdle();
    }
    // Waits for a lock started by the shell to end, either way.
    bool lockSettled() { return QTest::qWaitFor([&] { return !shell->isLocking(); }); }
    // Takes the newest widget on the banner layer, or an empty string when no banner has been
    // shown.
    QString lastBanner() const
    {
        const auto all = host->widgetsIn(OverlayHost::Layer::banner);
        return all.isEmpty() ? QString() : static_cast<TopBanner *>(all.last())->message();
    }
};

// Options whose PIN offer counts each asking in `asked` and is answered "not now".
MainNavigation::Options notNowCounted(int &asked)
{
    MainNavigation::Options options;
    // Answering std::nullopt is the "not now" reply; the bool argument is what pinOffer records as
    // hasPin.
    options.pinSetup = [&asked](QWidget *, bool) -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return std::nullopt;
    };
    return options;
}

} // namespace

class TestMainNavigation : public QObject
{
    Q_OBJECT
private slots:
    // Other tests that switch theme or language put back the light theme and English at their end.
    void initTestCase()
    {
        useLightThemeInEnglish();
    }

    void lockTime_data()
    {
        QTest::addColumn<QString>("settings"); // JSON of "lock_after_minutes"; "missing" = absent
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("locksAfter61s");
        QTest::newRow("missing") << "missing" << 0 << false;
        QTest::newRow("zero") << "0" << 0 << false;
        QTest::newRow("one minute") << "1" << 1 << true;
        // Neither 1.5 nor the text "1" nor null is taken as a lock time: each reads as 0 and never
        // locks, as for a missing key.
        QTest::newRow("real number") << "1.5" << 0 << false;
        QTest::newRow("text") << "\"1\"" << 0 << false;
        QTest::newRow("null") << "null" << 0 << false;
    }
    void lockTime()
    {
        QFETCH(QString, settings);
        QFETCH(int, minutes);
        QFETCH(bool, locksAfter61s);
        World w;
        // "missing" becomes a discarded Json so setLockAfter drops the key; every other row is
        // parsed and dereferenced, so each must be valid JSON.
        w.setLockAfter(settings == u"missing" ? Json(Json::value_t::discarded) : *parseJson(settings.toUtf8()));
        QVERIFY(w.signIn());
        QVERIFY(w.remember());
        w.open();
        QVERIFY(w.lockTimeLoaded(0));
        QTRY_COMPARE(w.shell->lockAfterMinutes(), minutes);

        // 40 s is short of the one-minute rows, so nothing locks yet in any row.
        w.tick(40'000);
        QVERIFY(!w.shell->isLocking());
        QVERIFY(w.auth.isAuthenticated());
        w.tick(21'000); // 61 s without a key or pointer event
        // Only the one-minute row locks here: 61 s exceeds 60 s, while a lock time of 0 never
        // locks.
        QCOMPARE(w.shell->isLocking(), locksAfter61s);
        QVERIFY(w.lockSettled());
        // A finished lock ends in a sign-out, with exactly one logout sent to the backend.
        QCOMPARE(w.auth.isAuthenticated(), !locksAfter61s);
        QCOMPARE(w.count("POST", kLogout), locksAfter61s ? 1 : 0);
    }

    // A failed re-read of the lock time keeps the last good value rather than resetting it.
    void lockTimeFailureKeepsTheValue()
    {
        World w;
        w.setLockAfter(3);
        QVERIFY(w.signIn());
        w.open();
        QVERIFY(w.lockTimeLoaded(0));
        QTRY_COMPARE(w.shell->lockAfterMinutes(), 3);
        // The wildcard route answers every pos-settings read with 500 from now on, including the
        // path in kPosSettings.
        w.backend.onJson("GET", QStringLiteral("/*/partner-staff/shops/*/pos-settings"), 500, Json{{"message", "boom"}});
        const int before = w.count("GET", kPosSettings);
        // Awaiting the load directly ensures the failing request has finished before the counts
        // and value are compared.
        mirevo::test::awaitTask(w.shell->_loadLockTime());
        QCOMPARE(w.count("GET", kPosSettings), before + 1);
        QCOMPARE(w.shell->lockAfterMinutes(), 3);
    }

    // Idle time runs on the fake monotonic clock and is reset by mouse and key input; wall clock
    // changes in either direction neither add idle time nor hold off the lock.
    void activityAndWallClock()
    {
        World w;
        w.setLockAfter(1);
        QVERIFY(w.signIn());
        QVERIFY(w.remember());
        w.open();
        QTRY_COMPARE(w.shell->lockAfterMinutes(), 1);

        // Pointer movement counts as activity.
        w.clock.advanceMs(50'000);
        // Moved at 50 s, so the next tick leaves only 50 s of idle time against the 60 s limit.
        QTest::mouseMove(w.host->windowHandle(), QPoint(400, 300));
        w.tick(50'000); // 100 s since opening, 50 s since the mouse moved
        QVERIFY(!w.shell->isLocking());

        // So does a key, and a jump of the wall clock does not count as idle time.
        QTest::keyClick(w.host.get(), Qt::Key_A);
        // The key at 100 s resets idle time; the wall clock then jumps three hours ahead, yet the
        // next tick sees only 20 s of idle.
        w.clock.setWall(w.clock.now().addSecs(3 * 3600));
        w.tick(20'000);
        QVERIFY(!w.shell->isLocking());

        // Nor does a wall clock set back hold off the lock.
        w.clock.setWall(w.clock.now().addSecs(-6 * 3600));
        // 20 s plus 41 s is 61 s since the key, past the one-minute limit, despite the wall clock
        // being set six hours back.
        w.tick(41'000);
        QVERIFY(w.shell->isLocking());
        QVERIFY(w.lockSettled());
        QVERIFY(!w.auth.isAuthenticated());
    }

    // Once a lock has started, further F2 presses and idle timeouts start no second lock: the hook
    // runs once and one logout is sent.
    void oneLockAtATime()
    {
        World w;
        w.setLockAfter(1);
        QVERIFY(w.signIn());
        QVERIFY(w.remember());
        // The till's hook parks only when told, so the lock stays under way meanwhile.
        int parks = 0;
        Gate gate;
        // beforeLeaveHook is global; World's destructor resets it so this lambda's references to
        // parks and gate do not outlive the test.
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            ++parks;
            co_await qCoro(&gate, &Gate::release);
        };
        w.open();
        QTRY_COMPARE(w.shell->lockAfterMinutes(), 1);

        // F2 starts the lock at once, while the hook itself runs later, hence the QTRY wait on
        // parks.
        QTest::keyClick(w.host.get(), Qt::Key_F2);
        QVERIFY(w.shell->isLocking());
        QTRY_COMPARE(parks, 1);
        // A second F2, 61 s of idle time and a third F2 all fall while the first lock is still
        // waiting on the gate.
        QTest::keyClick(w.host.get(), Qt::Key_F2);
        w.tick(61'000);
        QTest::keyClick(w.host.get(), Qt::Key_F2);
        QVERIFY(w.shell->isLocking());
        // Releasing the gate lets the hook return, after which the single lock finishes with its
        // logout.
        emit gate.release();
        QVERIFY(w.lockSettled());
        QCOMPARE(parks, 1);
        QCOMPARE(w.count("POST", kLogout), 1);
        QVERIFY(!w.auth.isAuthenticated());
    }

    // Without remembered staff there is no lock at all: idle time and F2 leave the session signed
    // in and never call the hook.
    void withoutRememberedStaff()
    {
        World w;
        w.setLockAfter(1);
        QVERIFY(w.signIn());
        int parks = 0;
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            ++parks;
            co_return;
        };
        w.open();
        QTRY_COMPARE(w.shell->lockAfterMinutes(), 1);
        QVERIFY(!w.auth.hasRememberedStaff());

        w.tick(61'000);
        QVERIFY(w.lockSettled());
        QTest::keyClick(w.host.get(), Qt::Key_F2);
        QVERIFY(w.lockSettled());
        QVERIFY(w.auth.isAuthenticated());
        QCOMPARE(parks, 0);

        // The switch button signs out instead of locking (no sale is parked).
        auto *button = w.shell->findChild<QAbstractButton *>(QStringLiteral("switchStaffButton"));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->toolTip(), QStringLiteral("Switch staff (F2)"));
        // Sign-out completes asynchronously, so the following checks poll.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!w.auth.isAuthenticated());
        QCOMPARE(parks, 0);
        QTRY_COMPARE(w.count("POST", kLogout), 1); // told to the backend behind the sign-in page
    }

    // With remembered staff the switch button starts a lock, running the hook once before signing
    // out.
    void switchButtonLocksWithRememberedStaff()
    {
        World w;
        QVERIFY(w.signIn());
        QVERIFY(w.remember());
        int parks = 0;
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            ++parks;
            co_return;
        };
        w.open();
        // The label shows the signed-in staff member's name, which titleBarFits sets through the
        // backend's staff record.
        auto *name = w.shell->findChild<QLabel *>(QStringLiteral("staffName"));
        QCOMPARE(name->text(), QStringLiteral("Ona Kasininkė"));
        QTest::mouseClick(w.shell->findChild<QAbstractButton *>(QStringLiteral("switchStaffButton")), Qt::LeftButton);
        QVERIFY(w.shell->isLocking());
        QVERIFY(w.lockSettled());
        QCOMPARE(parks, 1);
        QVERIFY(!w.auth.isAuthenticated());
    }

    void deviceRecheck_data()
    {
        QTest::addColumn<bool>("hadRecord");
        QTest::newRow("till had a record") << true;
        QTest::newRow("till had no record") << false;
    }
    // The till's device record appears after sign-in; once the backend forgets the till, a due
    // re-check signs out only if the till still held a local record.
    void deviceRecheck()
    {
        QFETCH(bool, hadRecord);
        World w;
        QVERIFY(w.signIn());
        // Waits for the record that sign-in stores before opening, so the shell starts with it.
        QTRY_VERIFY(QuickLoginService::device().value().has_value());
        w.open();
        QVERIFY(w.lockTimeLoaded(0));
        // The backend forgets the till.
        w.backend.state()["devices"]["known"] = Json::object();
        // Clearing the local record covers the case of a till that never held one.
        if (!hadRecord)
            QuickLoginService::device().setValue(std::nullopt);
        const int states = w.count("POST", kDeviceState);
        const int loads = w.count("GET", kPosSettings);

        // 119 s is one second short of the re-check interval, so the call below makes no request.
        w.clock.advanceMs(119'000);
        mirevo::test::awaitTask(w.shell->_checkDevice());
        QCOMPARE(w.count("POST", kDeviceState), states); // not yet: at most every 120 s

        // The extra second brings the total to 120 s, so this call does query the backend.
        w.clock.advanceMs(1'000);
        mirevo::test::awaitTask(w.shell->_checkDevice());
        QVERIFY(w.count("POST", kDeviceState) > states);
        QVERIFY(w.lockTimeLoaded(loads)); // the lock time is read again with each re-check
        QCOMPARE(w.auth.isAuthenticated(), !hadRecord);
        // A till that held a record is signed out with one logout; one without a record stays
        // signed in and sends none.
        QCOMPARE(w.count("POST", kLogout), hadRecord ? 1 : 0);
    }

    void pinOffer_data()
    {
        QTest::addColumn<bool>("hasPinElsewhere");
        QTest::addColumn<QString>("answer"); // "none" = not now
        QTest::addColumn<bool>("enrolls");
        QTest::addColumn<QString>("sentPin"); // "" = no PIN sent
        // An empty answer still enrols, sending no PIN, which keeps the PIN the staff member
        // already has.
        QTest::newRow("keep the PIN") << true << "" << true << "";
        QTest::newRow("new PIN") << false << "4321" << true << "4321";
        QTest::newRow("not now") << false << "none" << false << "";
    }
    void pinOffer()
    {
        QFETCH(bool, hasPinElsewhere);
        QFETCH(QString, answer);
        QFETCH(bool, enrolls);
        QFETCH(QString, sentPin);
        World w;
        if (hasPinElsewhere) {
            // The quick-login record on another till is what makes the signed-in user's hasPin
            // true, as checked below.
            fakeauth::seedDefaults(w.backend);
            w.backend.state()["quick_login"]["another-till-0000000000000000"]["101"] = Json{{"quick_token", "qt-x"}, {"pin", "2468"}};
        }
        QVERIFY(w.signIn());
        QCOMPARE(w.auth.user()->staffDetails.hasPin, hasPinElsewhere);

        int asked = 0;
        bool askedHasPin = false;
        MainNavigation::Options options;
        // Records the hasPin flag passed to the offer and answers with the row's PIN, or
        // std::nullopt for "none".
        options.pinSetup = [&](QWidget *, bool hasPin) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            askedHasPin = hasPin;
            if (answer == u"none")
                co_return std::nullopt;
            co_return answer;
        };
        w.open(std::move(options));
        // Opening arms a 600 ms timer for the offer rather than asking at once.
        QTRY_VERIFY(w.shell->pinOfferTimer().isActive());
        QCOMPARE(w.shell->pinOfferTimer().interval(), 600);
        QCOMPARE(asked, 0);

        // Stopping the timer and calling its handler makes the offer happen exactly here.
        w.shell->pinOfferTimer().stop();
        w.shell->_onPinOfferDue();
        QCOMPARE(asked, 1);
        QCOMPARE(askedHasPin, hasPinElsewhere);
        if (enrolls) {
            QTRY_COMPARE(w.count("POST", kEnroll), 1);
            const Json body = w.backend.requestsTo("POST", QString::fromLatin1(kEnroll))[0].json();
            // A missing or non-string "pin" yields an empty string, matching rows that send no
            // PIN.
            QCOMPARE(jsonString(jsonAt(body, "pin")).value_or(QString()), sentPin);
            QTRY_COMPARE(w.lastBanner(), QStringLiteral("PIN saved"));
            QVERIFY(w.auth.hasRememberedStaff());
            // The signed-in staff member ends up remembered under id 11, the id remember() enrols.
            QVERIFY(mirevo::test::awaitTask(QuickLoginService::isRemembered(11)));
        } else {
            QCOMPARE(w.count("POST", kEnroll), 0);
            QVERIFY(w.lastBanner().isEmpty());
        }
    }

    // An already remembered staff member gets no offer; a PIN the backend refuses shows the
    // backend's message and remembers nobody.
    void pinOfferSkippedAndFailed()
    {
        // Already remembered: no offer.
        {
            World w;
            QVERIFY(w.signIn());
            QVERIFY(w.remember());
            int asked = 0;
            MainNavigation::Options options;
            options.pinSetup = [&](QWidget *, bool) -> QCoro::Task<std::optional<QString>> {
                ++asked;
                co_return QStringLiteral("1111");
            };
            w.open(std::move(options));
            // After this run finishes, the timer is confirmed never armed and the offer never
            // asked.
            mirevo::test::awaitTask(w.shell->_offerPinSetup()); // joins the one run per opening
            QVERIFY(!w.shell->pinOfferTimer().isActive());
            QCOMPARE(asked, 0);
        }
        // The backend refuses the PIN: its message as an error banner.
        {
            World w;
            QVERIFY(w.signIn());
            MainNavigation::Options options;
            options.pinSetup = [](QWidget *, bool) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("12a4"); };
            w.open(std::move(options));
            QTRY_VERIFY(w.shell->pinOfferTimer().isActive());
            w.shell->pinOfferTimer().stop();
            w.shell->_onPinOfferDue();
            // The banner text is compared verbatim with the fake backend's refusal message.
            QTRY_COMPARE(w.lastBanner(), QStringLiteral("PIN kodą sudaro 4 skaitmenys."));
            QVERIFY(!w.auth.hasRememberedStaff());
        }
    }

    // The PIN offer waits for a sheet open on the main screen; the screen goes with that sheet
    // still open (another staff member's screen replaces it). The sheet closes after the
    // screen's own parts are gone, and the wait must not reach them (a sanitiser build or
    // valgrind shows the read of the freed timer; the offer is never made either way).
    void screenGoesWhileThePinOfferWaitsForASheet()
    {
        World w;
        QVERIFY(w.signIn());
        int asked = 0;
        MainNavigation::Options options = notNowCounted(asked);
        // As the router holds it: one of the pages, the one shown.
        w.host = std::make_unique<OverlayHost>();
        // pages stands for the router's stack: the shell is a child inside it and marked as the
        // shown page.
        auto *pages = new QWidget;
        w.shell = new MainNavigation(w.auth, std::move(options));
        (new QVBoxLayout(pages))->addWidget(w.shell);
        w.host->setPage(pages);
        w.host->setShownPage(w.shell);
        w.host->resize(1280, 800);
        w.host->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.host.get()));
        QTRY_VERIFY(w.shell->pinOfferTimer().isActive());
        w.shell->pinOfferTimer().stop();
        // QPointer because the sheet may be deleted during teardown; the sheet's owner page is the
        // shell.
        QPointer<AdaptiveSheet> notice(adaptive_sheet::openAdaptiveSheet(w.shell, new QLabel(QStringLiteral("Pranešimas")), SheetOptions{}));
        QVERIFY(notice && !notice->isClosed());
        QCOMPARE(notice->ownerPage(), w.shell);
        // With the notice open the offer only waits, so nothing is asked yet.
        w.shell->_onPinOfferDue();
        QCOMPARE(asked, 0); // waits for the notice

        // The shell is deleted directly while the notice still waits; processEvents lets the
        // notice close afterwards.
        delete w.shell;
        w.shell = nullptr;
        QCoreApplication::processEvents();
        QVERIFY(!notice || notice->isClosed());
        QCOMPARE(asked, 0);
    }

    // The offer waits for a notice open on the main screen; the till locks before the notice
    // closes. Closed while the screen sleeps under the lock, the notice starts no offer: it
    // would lie over the next person's sign-in and take their keys.
    void noPinOfferWhileLocked()
    {
        // Once the shell is asleep, neither the notice closing nor a later due time makes the
        // offer.
        World w;
        QVERIFY(w.signIn());
        int asked = 0;
        MainNavigation::Options options = notNowCounted(asked);
        w.open(std::move(options));
        QTRY_VERIFY(w.shell->pinOfferTimer().isActive());
        w.shell->pinOfferTimer().stop();
        QPointer<AdaptiveSheet> notice(adaptive_sheet::openAdaptiveSheet(w.shell, new QLabel(QStringLiteral("Pranešimas")), SheetOptions{}));
        QVERIFY(notice && !notice->isClosed());
        w.shell->_onPinOfferDue();
        QCOMPARE(asked, 0); // waits for the notice

        // Marks the screen as lying under the lock before the notice it waits for is finished.
        w.shell->setAsleep(true);
        notice->finish(std::nullopt);
        QTRY_VERIFY(!notice || notice->isClosed());
        QCoreApplication::processEvents();
        // The notice's closing did not re-arm the offer timer.
        QVERIFY(!w.shell->pinOfferTimer().isActive());
        w.shell->_onPinOfferDue(); // a due time that slipped past the lock
        QCOMPARE(asked, 0);
    }

    // The till tab is the default and keeps its page and sale across tab switches; header actions
    // and the POS wrapper are active only while it is shown.
    void tabsKeepPagesAndTillActions()
    {
        World w;
        QVERIFY(w.signIn());
        w.open();
        QCOMPARE(w.shell->tabIndex(), 1);
        QWidget *till = w.shell->page(1);
        QTRY_VERIFY(w.shell->headerActions());
        QVERIFY(w.shell->headerActions()->findChild<QWidget *>(QStringLiteral("posActionsButton")));

        QTest::mouseClick(w.shell->findChild<QWidget *>(QStringLiteral("pillTab0")), Qt::LeftButton);
        QCOMPARE(w.shell->tabIndex(), 0);
        QVERIFY(w.shell->page(0)->isVisible() && !till->isVisible());
        QTRY_VERIFY(!w.shell->headerActions());
        // Leaving the till tab deactivates the POS wrapper as well as hiding its header actions.
        QTRY_VERIFY(!w.shell->posWrapper()->isActive());

        QTest::mouseClick(w.shell->findChild<QWidget *>(QStringLiteral("pillTab1")), Qt::LeftButton);
        QCOMPARE(w.shell->page(1), till); // the same till, with its sale
        QVERIFY(till->isVisible());
        QTRY_VERIFY(w.shell->headerActions());
        QVERIFY(w.shell->posWrapper()->isActive());

        // A new opening starts on the till again.
        QTest::mouseClick(w.shell->findChild<QWidget *>(QStringLiteral("pillTab2")), Qt::LeftButton);
        QCOMPARE(w.shell->tabIndex(), 2);
        // Reopening builds a new shell, which starts on tab 1 even though tab 2 was last chosen.
        w.open();
        QCOMPARE(w.shell->tabIndex(), 1);
    }

    void layoutByWindowSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        // Width 1024 is wide even in portrait, 1023 in portrait is narrow, yet 1023x768 landscape
        // counts as wide.
        QTest::newRow("1024 portrait") << QSize(1024, 1300) << true;
        QTest::newRow("1023 portrait") << QSize(1023, 1300) << false;
        QTest::newRow("1023 landscape tablet") << QSize(1023, 768) << true;
        QTest::newRow("phone") << QSize(420, 800) << false;
    }
    void layoutByWindowSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        World w;
        QVERIFY(w.signIn());
        // Waits for the device record before opening, as the wide rows expect deviceCode to be
        // visible.
        QTRY_VERIFY(QuickLoginService::device().value().has_value());
        w.open({}, size);
        QCOMPARE(w.shell->isWide(), wide);
        auto visible = [&](const char *name) {
            auto *widget = w.shell->findChild<QWidget *>(QString::fromLatin1(name));
            return widget && widget->isVisible();
        };
        QCOMPARE(visible("pillTabs"), wide);
        QCOMPARE(visible("staffSwitcher"), wide);
        QCOMPARE(visible("deviceCode"), wide);
        QCOMPARE(visible("bottomTabBar"), !wide);
        QCOMPARE(visible("navTitle"), !wide);
        QVERIFY(w.shell->agreementReminderSlot());
        // The narrow layout names the shown tab in navTitle, and the bottom bar switches tabs like
        // the pill tabs.
        if (!wide) {
            QCOMPARE(w.shell->findChild<QLabel *>(QStringLiteral("navTitle"))->text(), QStringLiteral("POS"));
            QTest::mouseClick(w.shell->findChild<QWidget *>(QStringLiteral("bottomTab2")), Qt::LeftButton);
            QCOMPARE(w.shell->tabIndex(), 2);
            QCOMPARE(w.shell->findChild<QLabel *>(QStringLiteral("navTitle"))->text(), QStringLiteral("Settings"));
        }
    }

    // The bottom bar's labels are in the tab bar's own type: 12 px at weight 500, grey, and
    // the selected one green (the dark theme's green in the dark).
    void bottomBarLabels_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        QTest::newRow("selected, light") << false << 1 << "POS" << QColor(0x65A949);
        QTest::newRow("not selected, light") << false << 0 << "Dashboard" << QColor(0x6B7280);
        QTest::newRow("selected, dark") << true << 1 << "POS" << QColor(0x7BBC63);
        QTest::newRow("not selected, dark") << true << 2 << "Settings" << QColor(0x9BA5A0);
    }
    void bottomBarLabels()
    {
        QFETCH(bool, dark);
        QFETCH(int, tab);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        // The theme is applied before World so the shell is built in it.
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        World w;
        QVERIFY(w.signIn());
        w.open({}, QSize(600, 900));
        QVERIFY(!w.shell->isWide());
        auto *item = w.shell->findChild<QWidget *>(QStringLiteral("bottomTab%1").arg(tab));
        QVERIFY(item && item->isVisible());
        std::optional<PaintedText> drawn;
        // Keeps the painted run equal to the whole label; a label drawn in pieces leaves drawn
        // empty.
        for (const PaintedText &text : TextRecorder::of(item))
            if (text.text == label)
                drawn = text;
        if (tab == 1)
            test::saveShot(w.host.get(), QStringLiteral("main_navigation_bottom_bar_%1").arg(dark ? "dark" : "light"));
        // The light theme is restored before the checks, so a failing check does not leave the
        // dark theme for later tests.
        AppTheme::apply(qApp, AppTheme::lightTheme());
        QVERIFY2(drawn, qPrintable(label + QStringLiteral(" is not drawn whole")));
        QCOMPARE(drawn->font.pixelSize(), 12);
        QCOMPARE(drawn->font.weight(), QFont::Medium);
        QCOMPARE(drawn->color, color);
    }

    // Where no window manager holds the minimum size, the title bar still fits: the name
    // gives way (cut with an ellipsis), the tabs and every button stay whole and apart.
    void titleBarFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        const QString longName = QStringLiteral("Aleksandra Labai-Ilgapavardė-Kazlauskienė");
        // Each language gets two cramped sizes with a long name and one roomy size with a short
        // name.
        for (const char *lang : {"lt", "en"}) {
            QTest::addRow("%s 800x600 long name", lang) << QSize(800, 600) << QString::fromLatin1(lang) << longName;
            QTest::addRow("%s 1023x768 long name", lang) << QSize(1023, 768) << QString::fromLatin1(lang) << longName;
            QTest::addRow("%s 1280x800 short name", lang) << QSize(1280, 800) << QString::fromLatin1(lang) << QStringLiteral("Ona Kasininkė");
        }
    }
    void titleBarFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        QFETCH(QString, name);
        World w;
        Localization::instance().setLanguage(language);
        // Renames the STAFF-0001 record in the fake backend before sign-in, so the shell shows the
        // row's name.
        for (auto &staff : w.backend.state()["staff"])
            if (staff["barcode"] == "STAFF-0001")
                staff["name"] = name.toStdString();
        QVERIFY(w.signIn());
        w.open({}, size);
        QTRY_VERIFY(w.shell->headerActions());
        QApplication::processEvents();
        QWidget *bar = w.shell->findChild<QWidget *>(QStringLiteral("titleBar"));
        // Maps a widget's box into titleBar coordinates so every part is compared in one frame.
        const auto box = [bar](const QWidget *widget) { return QRect(widget->mapTo(bar, QPoint(0, 0)), widget->size()); };
        QList<QRect> parts;
        for (int i = 0; i < 3; ++i)
            parts << box(w.shell->findChild<QWidget *>(QStringLiteral("pillTab%1").arg(i)));
        parts << box(w.shell->headerActions());
        auto *button = w.shell->findChild<CustomButton *>(QStringLiteral("switchStaffButton"));
        QVERIFY(button && button->isVisible());
        // The switch button's shown text equals its full label, so it is never shortened to make
        // room.
        QCOMPARE(button->shownLabel(), button->label());
        parts << box(button);
        auto *label = w.shell->findChild<QLabel *>(QStringLiteral("staffName"));
        // A name label squeezed to zero width has given way entirely and is left out of the
        // overlap checks.
        if (label->width() > 0)
            parts << box(label);
        for (int i = 0; i < parts.size(); ++i) {
            // Every part must lie inside the bar, and each pair is checked once for overlap.
            QVERIFY2(bar->rect().contains(parts[i]), qPrintable(QStringLiteral("part %1 leaves the bar").arg(i)));
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts[i].intersects(parts[j]), qPrintable(QStringLiteral("parts %1 and %2 overlap").arg(i).arg(j)));
        }
        // The name shows whole where there is room, else cut with an ellipsis, never clipped.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        if (label->text() != name)
            QVERIFY(label->text().endsWith(QChar(0x2026)) || label->text().isEmpty());
        QCOMPARE(label->toolTip(), name);
        // At 1280 px and wider the whole name fits.
        if (size.width() >= 1280)
            QCOMPARE(label->text(), name);
        test::saveShot(w.host.get(), QStringLiteral("main_navigation_fit_%1_%2x%3").arg(language).arg(size.width()).arg(size.height()));
        // Reached by Tab, the switch button shows its focus ring.
        button->setFocus(Qt::TabFocusReason);
        test::saveShot(w.host.get(), QStringLiteral("main_navigation_focus_%1_%2x%3").arg(language).arg(size.width()).arg(size.height()));
        // Puts back English, the language initTestCase chose.
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Five window sizes, each in light and dark, give ten rows.
        for (const QSize s : {QSize(1280, 800), QSize(1023, 768), QSize(800, 600), QSize(1023, 1280), QSize(600, 900)}) {
            for (bool dark : {false, true}) {
                const QString name = QStringLiteral("%1x%2_%3").arg(s.width()).arg(s.height()).arg(dark ? "dark" : "light");
                QTest::newRow(qPrintable(name)) << s << dark;
            }
        }
    }
    void screenshots()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        World w;
        QVERIFY(w.signIn());
        // Waits for the device record so the shots include it.
        QTRY_VERIFY(QuickLoginService::device().value().has_value());
        w.open({}, size);
        QTRY_VERIFY(w.shell->headerActions());
        test::saveShot(w.host.get(), QStringLiteral("main_navigation_%1x%2_%3")
                               .arg(size.width()).arg(size.height()).arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestMainNavigation)
#include "tst_main_navigation.moc"
