#pragma once
// The one router of the run: ten flat routes, a page stack, and the redirect that keeps
// the shown page consistent with the staff session, the agreement and the suspension.
// Screens do not navigate after a sign-in or a shop choice: they change the session, the
// holders notify, and refresh() moves the user on.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrlQuery>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace mirevo {

// What the redirect reads of the app-wide holders, taken fresh on every evaluation.
struct RouterState
{
    bool initialized = false;           // the session holder has finished its start
    bool authenticated = false;         // a staff member is signed in
    bool rememberedStaff = false;       // staff are remembered on this till (PIN quick login)
    bool requiresShopSelection = false; // the signed-in staff member must still choose a shop
    bool suspended = false;             // the partner is suspended
    bool blocked = false;               // the partner agreement blocks use
    std::optional<qint64> shopId;       // the shop the till works for (forced shop change)
    std::optional<qint64> staffId;      // who is signed in (the user's id)
    QString environment;                // the backend environment in force ("production", "staging")
    int shopChoices = 0;                // shop choices completed in this run, the current shop's too
};

// One navigation target as a page factory sees it.
struct RouteMatch
{
    QString path;      // without query
    QUrlQuery query;
    QVariantMap extra; // data handed with go/push (only the till reads any)
};

// What the till route reads of its extra data, with the defaults of missing keys.
struct PosRouteArgs
{
    QVariantMap scanData;
    QString shopId = QStringLiteral("1");
    bool autoOpenCoupon = false;

    static PosRouteArgs fromExtra(const QVariantMap &extra);
};

class AppRouter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;
    static QString initialLocation() { return QStringLiteral("/login"); }

    using StateSource = std::function<RouterState()>;
    using RedirectFn = std::function<std::optional<QString>(const RouterState &, const QString &path, const QUrlQuery &)>;
    using PageFactory = std::function<QWidget *(const RouteMatch &)>;
    // Asked before the page stack is replaced: true when its pages may go (the till puts its
    // open sale aside first). A refusal keeps the pages; only a session that has ended still
    // gets its sign-in page, put over the pages kept.
    using LeaveGuard = std::function<QCoro::Task<bool>()>;

    // The ten routes in table order, and a route's name (the last word of its path).
    static const QStringList &routePaths();
    static QString routeName(const QString &path);

    // The redirect rules: the next location, or none to stay on this one.
    static std::optional<QString> redirect(const RouterState &state, const QString &path, const QUrlQuery &query);

    // Every route starts with a titled placeholder page; screens replace theirs with
    // setPageFactory. The router of the run is also reachable through current().
    explicit AppRouter(StateSource state, QObject *parent = nullptr);
    ~AppRouter() override;

    // The router of the run (the last one created that still exists).
    static AppRouter *current();
    // Whether the widget is, or lies within, a page the router has replaced or popped: a
    // page's queued opening steps (its first load) do nothing then.
    static bool wasLetGo(const QWidget *widget);
    // A page's opening steps: run once the event loop has drawn the first frame (the shell
    // builds every tab at once), unless the router let the page go meanwhile (replaced or
    // popped: a sign-out) or `context` is gone.
    static void whenFirstShown(QWidget *page, QObject *context, std::function<void()> step);

    void setPageFactory(const QString &path, PageFactory factory);
    // Tests replace the rules to exercise the redirect bound.
    void setRedirect(RedirectFn redirect) { m_redirect = std::move(redirect); }
    void setLeaveGuard(LeaveGuard guard) { m_leaveGuard = std::move(guard); }
    // Told true whenever the guard refused while a signed-in person waits to go on beside
    // pages kept through a lock (the till's own word is out of sight): say why where they
    // look, until told false (they went on, or signed out).
    void setWaitingNotice(std::function<void(bool waiting)> notice) { m_waitingNotice = std::move(notice); }
    // The page shown to a signed-in person whose own main screen waits for the kept pages
    // (another shop's till). A placeholder when not set.
    void setWaitingPageFactory(std::function<QWidget *()> factory) { m_waitingPage = std::move(factory); }
    // While someone waits on a page of their own beside the kept pages, the way out is asked
    // again this often: a reason that nothing announces (a disk that has room again) is seen
    // within this time.
    static constexpr int kWaitingRecheckMs = 3000;
    bool isWaiting() const { return m_waiting; }
    QTimer &waitingRecheck() { return m_recheck; }

    // The pages kept under the sign-in pages by a lock whose way out was refused: built, with
    // what they hold, but asleep until signing in uncovers them.
    QList<QWidget *> keptPages() const;

    // Evaluates the redirect again whenever `sender` emits `signal`.
    template<typename Sender, typename Signal>
    void refreshOn(Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &AppRouter::refresh, Qt::UniqueConnection);
    }

    // Shows the initial location (redirected). Call once the holders are in place.
    void start(const QString &location = initialLocation());

    // Replaces the whole page stack by the location (after the redirect).
    void go(const QString &location, const QVariantMap &extra = {});
    // Puts the location's page on top of the current one (after the redirect).
    void push(const QString &location, const QVariantMap &extra = {});
    // Puts a page that has no route on top (the printer settings over the settings); it
    // goes with pop(), or with the stack when the location changes. The router owns it.
    void pushPage(QWidget *page);
    // A page to go back to: one below the top, never one of the pages kept under the sign-in
    // pages (they are another person's, and only the session that locked them uncovers them).
    bool canPop() const { return m_stack.size() > std::size_t(m_keptDepth) + 1; }
    // Removes the top page; the one below is shown again as it was left. Refused when
    // canPop() is false.
    void pop();

    QString location() const;  // path and query of the top page
    QString path() const;
    QUrlQuery query() const;
    QWidget *currentPage() const;
    int depth() const { return int(m_stack.size()); }
    bool isErrorPage() const;

public slots:
    // Evaluates the redirect on the current location; moves only when it gives a new one.
    void refresh();

signals:
    // The top page changed (a new one, or one uncovered by pop). The old one, when
    // replaced, is deleted later by the router.
    void pageChanged(QWidget *page);
    // keptPages() changed.
    void keptPagesChanged();

private:
    struct Entry
    {
        QString path;
        QUrlQuery query;
        QPointer<QWidget> page;
        bool error = false;
        // Who the page was built for, when someone was signed in: a page kept through a lock
        // is uncovered for that person and shop, in that environment, only.
        std::optional<qint64> staffId;
        std::optional<qint64> shopId;
        QString environment;
        // Stands in for its location (a main screen) until the kept pages let go.
        bool waiting = false;
    };

    // Follows the redirect from a location; none when the bound is exceeded.
    std::optional<QString> resolve(const QString &location, int *hops = nullptr) const;
    Entry build(const QString &location, const QVariantMap &extra);
    // The page for a location after the redirect (the error page past the bound).
    Entry entryFor(const QString &location, const QVariantMap &extra);
    void navigate(const QString &location, const QVariantMap &extra, bool replace);
    void rememberForcedShop(const Entry &entry);
    QCoro::Task<void> leaveThenGo(QString location, QVariantMap extra);
    // The guard refused while someone is signed in over pages kept through a lock: they reach
    // a page of their own, or the kept pages when those show the shop's sale in their shop.
    void goOnBesideKeptPages(const QString &location, const QVariantMap &extra);
    // Removes the pages above the kept ones, showing the kept top page again as it was left.
    void uncoverKeptPages();
    // Puts `entry` in place of the pages above the kept ones.
    void replaceAboveKeptPages(Entry entry);
    bool ownedByOther(const Entry &entry, const RouterState &state) const;
    // The kept pages' shop and environment are the session's: their sale may be shown.
    static bool keptForThisShop(const Entry &kept, const RouterState &state);
    // The timer's recheck of a person waiting beside kept pages.
    void recheckWaiting();
    bool keptPagesCovered() const { return m_keptDepth > 0 && int(m_stack.size()) > m_keptDepth; }
    // After every change of the stack: settle() and the top page shown.
    void showTop();
    // Tells which pages are kept and whether someone still waits beside them.
    void settle();

    StateSource m_state;
    RedirectFn m_redirect;
    LeaveGuard m_leaveGuard;
    std::function<void(bool)> m_waitingNotice;
    std::function<QWidget *()> m_waitingPage;
    bool m_waiting = false;
    QTimer m_recheck;
    QList<QPointer<QWidget>> m_kept;
    // The pages at the bottom of the stack that a refused leave kept under a sign-in page
    // (a lock whose sale could not be put aside); 0 when none are kept.
    int m_keptDepth = 0;
    bool m_leaving = false; // the guard runs; the latest way out asked waits in m_nextGo
    std::optional<std::pair<QString, QVariantMap>> m_nextGo;
    std::vector<std::pair<QString, PageFactory>> m_factories;
    std::vector<Entry> m_stack;
    // The shop in force and the count of completed choices when the forced shop selection
    // was opened; another shop or another count seen by a refresh means a choice was made
    // there (choosing the shop already in force is a choice like any other).
    struct ForcedFrom
    {
        std::optional<qint64> shopId;
        int shopChoices = 0;
    };
    std::optional<ForcedFrom> m_forcedFromShop;
};

// Parses "/path?query" into its path and query.
void splitLocation(const QString &location, QString *path, QUrlQuery *query);

} // namespace mirevo
