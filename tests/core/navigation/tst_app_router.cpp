#include "screenshot.h"
#include "test_registry.h"

#include "core/navigation/app_router.h"
#include "core/navigation/error_page.h"
#include "core/navigation/placeholder_page.h"
#include "core/services/status_notifier.h"
#include "core/theme/app_theme.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/unified_app_bar.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;

namespace {

RouterState makeState(bool init, bool in, bool remembered, bool shop, bool suspended, bool blocked)
{
    RouterState s;
    s.initialized = init;
    s.authenticated = in;
    s.rememberedStaff = remembered;
    s.requiresShopSelection = shop;
    s.suspended = suspended;
    s.blocked = blocked;
    return s;
}

// A router over a state the test changes; the notifier stands in for the holders.
struct Fixture
{
    RouterState state;
    StatusNotifier notifier;
    AppRouter router{[this] { return state; }};
    Fixture() { router.refreshOn(&notifier, &StatusNotifier::changed); }
    void notify() { notifier.setValue(Json::object()); }
    // Staff member 101 of shop 1 on the main screen; its page.
    QPointer<QWidget> onMainScreen(bool remembered)
    {
        state = makeState(true, true, remembered, false, false, false);
        state.staffId = 101;
        state.shopId = 1;
        router.go(QStringLiteral("/dashboard"));
        return router.currentPage();
    }
    // The session ends (a lock, or a logout).
    void signOut()
    {
        state.authenticated = false;
        state.staffId.reset();
        state.shopId.reset();
        notify();
    }
};

} // namespace

class TestAppRouter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { AppTheme::apply(qApp, AppTheme::lightTheme()); }

    void redirectTable_data()
    {
        QTest::addColumn<bool>("init");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("shopRequired");
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");

        auto row = [](const char *name, bool i, bool in, bool rem, bool shop, bool sus, bool blk, const char *loc,
                      const char *exp) {
            QTest::newRow(name) << i << in << rem << shop << sus << blk << QString::fromLatin1(loc)
                                << QString::fromLatin1(exp);
        };
        // Not initialised: nothing moves.
        row("uninit dashboard", false, false, false, false, false, false, "/dashboard", "/dashboard");
        row("uninit login", false, false, true, false, false, false, "/login", "/login");
        row("uninit suspended flag", false, true, false, false, true, true, "/pos", "/pos");
        // Signed out, staff remembered on the till.
        row("out remembered dashboard", true, false, true, false, false, false, "/dashboard", "/switch");
        row("out remembered login", true, false, true, false, false, false, "/login", "/switch");
        row("out remembered code=1", true, false, true, false, false, false, "/login?code=1", "/login?code=1");
        row("out remembered code=2", true, false, true, false, false, false, "/login?code=2", "/switch");
        row("out remembered switch", true, false, true, false, false, false, "/switch", "/switch");
        row("out remembered suspended", true, false, true, false, true, false, "/suspended", "/switch");
        // Signed out, nobody remembered.
        row("out nobody switch", true, false, false, false, false, false, "/switch", "/login");
        row("out nobody pos", true, false, false, false, false, false, "/pos", "/login");
        row("out nobody login", true, false, false, false, false, false, "/login", "/login");
        row("out nobody code=1", true, false, false, false, false, false, "/login?code=1", "/login?code=1");
        row("out nobody blocked", true, false, false, false, false, true, "/agreement", "/login");
        // Signed in, shop choice pending.
        row("shop dashboard", true, true, false, true, false, false, "/dashboard", "/shop-selection");
        row("shop settings", true, true, false, true, false, false, "/settings", "/shop-selection");
        row("shop switch", true, true, true, true, false, false, "/switch", "/shop-selection");
        row("shop login", true, true, false, true, false, false, "/login", "/shop-selection");
        row("shop blocked stays", true, true, false, true, false, true, "/shop-selection", "/shop-selection");
        // Signed in, nothing pending.
        row("in login", true, true, false, false, false, false, "/login", "/dashboard");
        row("in switch", true, true, true, false, false, false, "/switch", "/dashboard");
        row("in shop-selection", true, true, false, false, false, false, "/shop-selection", "/dashboard");
        row("in forced shop", true, true, false, false, false, false, "/shop-selection?force=true",
            "/shop-selection?force=true");
        row("in force=false", true, true, false, false, false, false, "/shop-selection?force=false", "/dashboard");
        row("in language", true, true, false, false, false, false, "/settings/language", "/settings/language");
        row("in edit-profile", true, true, false, false, false, false, "/settings/edit-profile",
            "/settings/edit-profile");
        row("in pos", true, true, false, false, false, false, "/pos", "/pos");
        // Agreement blocked.
        row("blocked login", true, true, false, false, false, true, "/login", "/agreement");
        row("blocked settings", true, true, false, false, false, true, "/settings", "/agreement");
        row("blocked agreement", true, true, false, false, false, true, "/agreement", "/agreement");
        row("blocked forced shop", true, true, false, false, false, true, "/shop-selection?force=true", "/agreement");
        // Suspended.
        row("suspended login", true, true, false, false, true, false, "/login", "/suspended");
        row("suspended switch", true, true, true, false, true, false, "/switch", "/suspended");
        row("suspended settings", true, true, false, false, true, false, "/settings", "/suspended");
        row("suspended forced shop", true, true, false, false, true, false, "/shop-selection?force=true", "/suspended");
        row("suspended stays", true, true, false, false, true, false, "/suspended", "/suspended");
        // Lifted: the page's own retry or sign-out leads on; the rules move it nowhere.
        row("suspension lifted", true, true, false, false, false, false, "/suspended", "/suspended");
        row("suspension lifted, shop to choose", true, true, false, true, false, false, "/suspended",
            "/shop-selection");
        row("suspension lifted, blocked", true, true, false, false, false, true, "/suspended", "/agreement");
        // Suspended while another rule would send it elsewhere: no ping-pong.
        row("suspended+shop stays", true, true, false, true, true, false, "/suspended", "/suspended");
        row("suspended+shop dashboard", true, true, false, true, true, false, "/dashboard", "/suspended");
        row("suspended+shop selection", true, true, false, true, true, false, "/shop-selection", "/suspended");
        row("suspended+blocked stays", true, true, false, false, true, true, "/suspended", "/suspended");
        row("suspended+blocked agreement", true, true, false, false, true, true, "/agreement", "/suspended");
        row("suspended+all login", true, true, true, true, true, true, "/login", "/suspended");
    }

    void redirectTable()
    {
        QFETCH(bool, init);
        QFETCH(bool, signedIn);
        QFETCH(bool, remembered);
        QFETCH(bool, shopRequired);
        QFETCH(bool, suspended);
        QFETCH(bool, blocked);
        QFETCH(QString, location);
        QFETCH(QString, expected);

        Fixture f;
        f.state = makeState(init, signedIn, remembered, shopRequired, suspended, blocked);
        f.router.go(location);
        QCOMPARE(f.router.location(), expected);
        QVERIFY(!f.router.isErrorPage());
        QVERIFY(f.router.currentPage());
        // The page shown is the one of the final location's route.
        QCOMPARE(f.router.currentPage()->property("routeLocation").toString(), expected);
        // The final location is one the rules keep.
        QString path;
        QUrlQuery query;
        splitLocation(expected, &path, &query);
        QVERIFY(!AppRouter::redirect(f.state, path, query));
    }

    void tenRoutesWithPlaceholders()
    {
        QCOMPARE(AppRouter::routePaths().size(), 10);
        QCOMPARE(AppRouter::routeName(QStringLiteral("/settings/edit-profile")), QStringLiteral("edit-profile"));
        QCOMPARE(AppRouter::routeName(QStringLiteral("/shop-selection")), QStringLiteral("shop-selection"));
        Fixture f; // not initialised: every route shows itself
        for (const QString &path : AppRouter::routePaths()) {
            f.router.go(path);
            auto *page = qobject_cast<PlaceholderPage *>(f.router.currentPage());
            QVERIFY2(page, qPrintable(path));
            QCOMPARE(page->title(), AppRouter::routeName(path));
        }
    }

    void unknownLocationShowsErrorPage()
    {
        Fixture f;
        f.state = makeState(true, true, false, false, false, false);
        f.router.go(QStringLiteral("/nowhere/x?y=1"));
        QVERIFY(f.router.isErrorPage());
        auto *page = qobject_cast<ErrorPage *>(f.router.currentPage());
        QVERIFY(page);
        QCOMPARE(page->messageText(), QStringLiteral("The page \"/nowhere/x\" does not exist."));
        auto *bar = page->findChild<UnifiedAppBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->title(), QStringLiteral("Error"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("errorHeading"))->text(), QStringLiteral("Page not found"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("errorMessage"))->textFormat(), Qt::PlainText);
        page->resize(800, 600);
        mirevo::test::saveShot(page, QStringLiteral("router_error_page"));

        // Its button goes to the dashboard, where the rules apply again.
        f.state.blocked = true;
        QTest::mouseClick(page->dashboardButton(), Qt::LeftButton);
        QCOMPARE(f.router.location(), QStringLiteral("/agreement"));
        QVERIFY(!f.router.isErrorPage());

        // Signed out, an unknown location is redirected before any route is looked for.
        f.state = makeState(true, false, false, false, false, false);
        f.router.go(QStringLiteral("/nowhere"));
        QCOMPARE(f.router.location(), QStringLiteral("/login"));
        QVERIFY(!f.router.isErrorPage());
    }

    void refreshFollowsTheHolders()
    {
        Fixture f;
        f.router.start();
        QCOMPARE(f.router.location(), QStringLiteral("/login"));

        // Initialised with staff remembered: on to the staff switch.
        f.state.initialized = true;
        f.state.rememberedStaff = true;
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/switch"));

        // A sign-in with a shop choice pending, then the shop chosen.
        f.state.authenticated = true;
        f.state.requiresShopSelection = true;
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/shop-selection"));
        f.state.requiresShopSelection = false;
        f.state.shopId = 4;
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));

        // A notification that moves nothing keeps the very same page (an open sale stays).
        QPointer<QWidget> dashboard = f.router.currentPage();
        f.notify();
        f.notify();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dashboard);
        QCOMPARE(f.router.currentPage(), dashboard.data());

        // Suspension takes the till to its page and keeps it there.
        f.state.suspended = true;
        f.state.requiresShopSelection = true;
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/suspended"));
        QPointer<QWidget> suspendedPage = f.router.currentPage();
        f.notify();
        QCOMPARE(f.router.currentPage(), suspendedPage.data());

        // Logout: back to the staff switch.
        f.state = makeState(true, false, true, false, false, false);
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/switch"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dashboard); // replaced pages are released
    }

    void forcedShopChangeReturnsToDashboard()
    {
        Fixture f;
        f.state = makeState(true, true, false, false, false, false);
        f.state.shopId = 1;
        f.router.go(QStringLiteral("/dashboard"));
        f.router.go(QStringLiteral("/shop-selection?force=true"));
        QCOMPARE(f.router.location(), QStringLiteral("/shop-selection?force=true"));

        // The choice starts (a loading notification): the page stays.
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/shop-selection?force=true"));
        // The choice is made: the refresh sees the new shop and returns to the dashboard.
        f.state.shopId = 2;
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
        // Back on the dashboard nothing more happens.
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));

        // Opening it again from shop 2 stays until another choice.
        f.router.go(QStringLiteral("/shop-selection?force=true"));
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/shop-selection?force=true"));
    }

    // Choosing in the forced shop change is a completed choice whichever shop it is; a
    // notification without a completed choice (a refused one) keeps the page.
    void forcedShopChoiceLeaves_data()
    {
        QTest::addColumn<qint64>("chosenShop");
        QTest::addColumn<int>("choicesMade");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another shop") << qint64(2) << 1 << "/dashboard";
        QTest::newRow("the current shop") << qint64(1) << 1 << "/dashboard";
        QTest::newRow("refused, nothing chosen") << qint64(1) << 0 << "/shop-selection?force=true";
    }
    void forcedShopChoiceLeaves()
    {
        QFETCH(qint64, chosenShop);
        QFETCH(int, choicesMade);
        QFETCH(QString, expected);
        Fixture f;
        f.state = makeState(true, true, false, false, false, false);
        f.state.shopId = 1;
        f.state.shopChoices = 3;
        f.router.go(QStringLiteral("/dashboard"));
        f.router.go(QStringLiteral("/shop-selection?force=true"));
        f.state.shopId = chosenShop;
        f.state.shopChoices += choicesMade;
        f.notify();
        QCOMPARE(f.router.location(), expected);
    }

    void redirectBound()
    {
        Fixture f;
        // A chain of exactly five redirects ends on its page; six show the error page.
        f.router.setRedirect([](const RouterState &, const QString &path, const QUrlQuery &) -> std::optional<QString> {
            if (path.startsWith(u"/c")) {
                const int n = path.mid(2).toInt();
                return n >= 5 ? QStringLiteral("/dashboard") : QStringLiteral("/c%1").arg(n + 1);
            }
            if (path == u"/a")
                return QStringLiteral("/b");
            if (path == u"/b")
                return QStringLiteral("/a");
            return std::nullopt;
        });
        f.router.go(QStringLiteral("/c1"));
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
        QVERIFY(!f.router.isErrorPage());
        f.router.go(QStringLiteral("/c0"));
        QVERIFY(f.router.isErrorPage());

        // A loop does not hang: it ends on the error page.
        f.router.go(QStringLiteral("/a"));
        QVERIFY(f.router.isErrorPage());
        QCOMPARE(f.router.path(), QStringLiteral("/a"));
    }

    void pushAndPopKeepThePageBelow()
    {
        Fixture f;
        f.state = makeState(true, true, false, false, false, false);
        f.router.go(QStringLiteral("/dashboard"));
        QPointer<QWidget> below = f.router.currentPage();
        QSignalSpy changed(&f.router, &AppRouter::pageChanged);
        f.router.push(QStringLiteral("/agreement"));
        QCOMPARE(f.router.depth(), 2);
        QCOMPARE(f.router.location(), QStringLiteral("/agreement"));
        f.router.pop();
        QCOMPARE(f.router.depth(), 1);
        QCOMPARE(f.router.currentPage(), below.data());
        QCOMPARE(changed.count(), 2);
        f.router.pop(); // nothing below: stays
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
        // A go replaces the whole stack.
        f.router.push(QStringLiteral("/settings"));
        f.router.go(QStringLiteral("/settings/language"));
        QCOMPARE(f.router.depth(), 1);
    }

    // The guard decides whether the pages may be replaced: a refusal keeps them; only an
    // ended session still gets its page, over them, and signing in again uncovers them.
    void leaveGuardKeepsThePages()
    {
        Fixture f;
        f.state = makeState(true, true, false, false, false, false);
        f.router.go(QStringLiteral("/dashboard"));
        QPointer<QWidget> till = f.router.currentPage();
        bool mayLeave = false;
        int asked = 0;
        f.router.setLeaveGuard([&]() -> QCoro::Task<bool> {
            ++asked;
            co_return mayLeave;
        });

        f.router.go(QStringLiteral("/shop-selection?force=true"));
        QCOMPARE(asked, 1);
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
        f.state.suspended = true;
        f.notify();
        QCOMPARE(asked, 2);
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
        f.state.suspended = false;

        f.state.authenticated = false; // a lock
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/login"));
        QCOMPARE(f.router.depth(), 2);
        QVERIFY(till);
        f.state.authenticated = true;
        f.notify();
        QCOMPARE(f.router.depth(), 1);
        QCOMPARE(f.router.currentPage(), till.data());

        mayLeave = true;
        f.router.go(QStringLiteral("/shop-selection?force=true"));
        QCOMPARE(f.router.location(), QStringLiteral("/shop-selection?force=true"));
        QTRY_VERIFY(!till);
    }

    // A lock that could not put the till's sale aside keeps its pages under the sign-in page.
    // Whoever signs in next, by the staff list or by the card page, reaches a page they can
    // use: the kept pages themselves only for their own person, or for the same shop while the
    // sale cannot be put aside (told why); a shop choice beside them; a page that says they
    // wait when their own main screen would be a second till; and once the sale allows it,
    // pages of their own. The notice of why stays while they wait and goes when they go on.
    void keptPagesAfterALock_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("byCard");
        for (const char *who : {"the same person", "another person of the shop", "a person who must choose a shop",
                                 "a person of another shop"})
            for (bool byCard : {false, true})
                QTest::addRow("%s, %s", who, byCard ? "card page" : "staff list") << QString::fromLatin1(who) << byCard;
    }
    void keptPagesAfterALock()
    {
        QFETCH(QString, who);
        QFETCH(bool, byCard);
        Fixture f;
        QPointer<QWidget> kept = f.onMainScreen(true);
        bool mayLeave = false;
        int asked = 0;
        QList<bool> notices;
        f.router.setLeaveGuard([&]() -> QCoro::Task<bool> {
            ++asked;
            co_return mayLeave;
        });
        f.router.setWaitingNotice([&](bool waiting) { notices << waiting; });
        QSignalSpy keptChanges(&f.router, &AppRouter::keptPagesChanged);

        f.signOut(); // the lock
        QCOMPARE(f.router.location(), QStringLiteral("/switch"));
        QCOMPARE(f.router.keptPages(), QList<QWidget *>{kept.data()});
        QCOMPARE(keptChanges.count(), 1);
        if (byCard) {
            // The card page takes the staff list's place over the kept pages.
            f.router.go(QStringLiteral("/login?code=1"));
            QCOMPARE(f.router.location(), QStringLiteral("/login?code=1"));
            QCOMPARE(f.router.depth(), 2);
        }
        QVERIFY(kept);
        QVERIFY(notices.isEmpty()); // nobody waits on a signed-out page
        QVERIFY(!f.router.waitingRecheck().isActive());

        f.state.authenticated = true;
        if (who == u"the same person") {
            f.state.staffId = 101;
            f.state.shopId = 1;
            f.notify();
            QCOMPARE(f.router.depth(), 1);
            QCOMPARE(f.router.currentPage(), kept.data());
            QVERIFY(f.router.keptPages().isEmpty());
            QVERIFY(notices.isEmpty());
            return;
        }
        f.state.staffId = 102;
        bool ownPage = true; // the person waits on a page of their own, asked again by the clock
        if (who == u"another person of the shop") {
            f.state.shopId = 1;
            f.notify();
            QCOMPARE(f.router.depth(), 1);
            QCOMPARE(f.router.currentPage(), kept.data()); // the shop's sale stays in sight
            QVERIFY(f.router.keptPages().isEmpty());
            ownPage = false;
        } else if (who == u"a person of another shop") {
            f.state.shopId = 2;
            f.notify();
            QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
            QCOMPARE(f.router.depth(), 2);
            QVERIFY(f.router.currentPage() != kept.data());
            QCOMPARE(f.router.currentPage()->objectName(), QStringLiteral("placeholder_waiting"));
        } else {
            f.state.requiresShopSelection = true;
            f.notify();
            QCOMPARE(f.router.location(), QStringLiteral("/shop-selection"));
            QCOMPARE(f.router.depth(), 2);
            f.state.requiresShopSelection = false; // another shop chosen
            f.state.shopId = 2;
            f.notify();
            QCOMPARE(f.router.location(), QStringLiteral("/shop-selection"));
            QCOMPARE(f.router.depth(), 2);
        }
        QVERIFY(kept);
        QVERIFY(!notices.isEmpty());
        QVERIFY(!notices.contains(false));
        QVERIFY(f.router.isWaiting());
        QCOMPARE(f.router.waitingRecheck().isActive(), ownPage);
        if (ownPage) {
            QCOMPARE(f.router.waitingRecheck().interval(), AppRouter::kWaitingRecheckMs);
            // Nothing announces it: the clock asks again (here without its pause).
            f.router.waitingRecheck().setInterval(0);
            const int before = asked;
            QTRY_VERIFY(asked > before);
            QVERIFY(kept);
            QCOMPARE(f.router.depth(), 2);
        }

        mayLeave = true; // the sale was answered, or parked
        if (!ownPage)
            f.notify();
        QTRY_COMPARE(f.router.depth(), 1);
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
        QVERIFY(f.router.currentPage() != kept.data());
        QCOMPARE(notices.last(), false);
        QVERIFY(!f.router.isWaiting());
        QVERIFY(!f.router.waitingRecheck().isActive());
        QVERIFY(f.router.keptPages().isEmpty());
        QTRY_VERIFY(!kept);
    }

    // Pages kept under the sign-in pages are never a page to go back to: a person of another
    // shop sent over them (by a suspension or a blocked agreement) can
    // neither pop onto them nor be handed them by "back"; once their page lets them go on,
    // they get the page that says they wait, and their own main screen when the sale allows.
    void nothingAboveKeptPagesPopsOntoThem_data()
    {
        QTest::addColumn<QString>("over");
        QTest::newRow("suspended") << "/suspended";
        QTest::newRow("agreement") << "/agreement";
    }
    void nothingAboveKeptPagesPopsOntoThem()
    {
        QFETCH(QString, over);
        Fixture f;
        QPointer<QWidget> kept = f.onMainScreen(true);
        bool mayLeave = false;
        f.router.setLeaveGuard([&]() -> QCoro::Task<bool> { co_return mayLeave; });
        f.signOut(); // a lock the sale refused
        QCOMPARE(f.router.depth(), 2);
        QVERIFY(!f.router.canPop()); // the sign-in page has nothing of its own below

        f.state = makeState(true, true, true, false, over == u"/suspended", over == u"/agreement");
        f.state.staffId = 202;
        f.state.shopId = 2;
        f.notify();
        QCOMPARE(f.router.location(), over);
        QVERIFY(!f.router.canPop());
        f.router.pop();
        QCOMPARE(f.router.location(), over);
        QVERIFY(f.router.currentPage() != kept.data());

        // The page lets them go on (retry, signed, back to the main screen).
        f.state.suspended = false;
        f.state.blocked = false;
        f.router.go(QStringLiteral("/dashboard"));
        QTRY_COMPARE(f.router.currentPage()->objectName(), QStringLiteral("placeholder_waiting"));
        QCOMPARE(f.router.depth(), 2);
        QVERIFY(!f.router.canPop());
        QVERIFY(kept);

        mayLeave = true;
        f.router.waitingRecheck().setInterval(0);
        QTRY_COMPARE(f.router.depth(), 1);
        QCOMPARE(f.router.location(), QStringLiteral("/dashboard"));
        QVERIFY(f.router.currentPage() != kept.data());
    }

    // Someone waiting beside the kept pages signs out: the notice goes, and the sign-in page
    // takes their page's place over the kept ones.
    void signingOutWhileWaiting()
    {
        Fixture f;
        QPointer<QWidget> kept = f.onMainScreen(false);
        QList<bool> notices;
        f.router.setLeaveGuard([]() -> QCoro::Task<bool> { co_return false; });
        f.router.setWaitingNotice([&](bool waiting) { notices << waiting; });
        f.signOut();
        f.state = makeState(true, true, false, false, false, false);
        f.state.staffId = 201;
        f.state.shopId = 2;
        f.notify();
        QCOMPARE(f.router.depth(), 2);
        QCOMPARE(notices, QList<bool>{true});

        f.state = makeState(true, false, false, false, false, false);
        f.notify();
        QCOMPARE(f.router.location(), QStringLiteral("/login"));
        QCOMPARE(f.router.depth(), 2);
        QCOMPARE(notices, (QList<bool>{true, false}));
        QVERIFY(!f.router.waitingRecheck().isActive());
        QCOMPARE(f.router.keptPages(), QList<QWidget *>{kept.data()});
    }

    void tillRouteArgs_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QString>("shopId");
        QTest::addColumn<bool>("autoOpen");
        QTest::addColumn<int>("scanKeys");
        QTest::newRow("none") << QVariantMap() << "1" << false << 0;
        QTest::newRow("all") << QVariantMap{{"scanData", QVariantMap{{"card", "A1"}}}, {"shopId", "7"}, {"autoOpenCoupon", true}}
                             << "7" << true << 1;
        QTest::newRow("shop only") << QVariantMap{{"shopId", "12"}} << "12" << false << 0;
        QTest::newRow("wrong types") << QVariantMap{{"scanData", "x"}, {"autoOpenCoupon", "yes"}} << "1" << false << 0;
    }

    void tillRouteArgs()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(QString, shopId);
        QFETCH(bool, autoOpen);
        QFETCH(int, scanKeys);
        Fixture f;
        f.state = makeState(true, true, false, false, false, false);
        std::optional<PosRouteArgs> seen;
        f.router.setPageFactory(QStringLiteral("/pos"), [&](const RouteMatch &m) -> QWidget * {
            seen = PosRouteArgs::fromExtra(m.extra);
            return new QWidget;
        });
        f.router.go(QStringLiteral("/pos"), extra);
        QVERIFY(seen);
        QCOMPARE(seen->shopId, shopId);
        QCOMPARE(seen->autoOpenCoupon, autoOpen);
        QCOMPARE(seen->scanData.size(), scanKeys);
    }
};

MIREVO_TEST(TestAppRouter)
#include "tst_app_router.moc"
