#include "core/navigation/app_router.h"

#include "core/navigation/error_page.h"
#include "core/navigation/placeholder_page.h"

#include <QWidget>

#include <algorithm>

namespace mirevo {

namespace {

const QString kLogin = QStringLiteral("/login");
const QString kSwitch = QStringLiteral("/switch");
const QString kShopSelection = QStringLiteral("/shop-selection");
const QString kDashboard = QStringLiteral("/dashboard");
const QString kSuspended = QStringLiteral("/suspended");
const QString kAgreement = QStringLiteral("/agreement");

AppRouter *&currentSlot()
{
    static AppRouter *router = nullptr;
    return router;
}

bool isForcedShopSelection(const QString &path, const QUrlQuery &query)
{
    return path == kShopSelection && query.queryItemValue(QStringLiteral("force")) == u"true";
}

QString joinLocation(const QString &path, const QUrlQuery &query)
{
    return query.isEmpty() ? path : path + u'?' + query.toString(QUrl::FullyEncoded);
}

const char *const kLetGo = "routeLetGo";

// A page the stack no longer holds: marked at once, deleted later (the press that replaced
// it may still be on the way out of it).
void letGo(QWidget *page)
{
    page->setProperty(kLetGo, true);
    page->deleteLater();
}

} // namespace

void splitLocation(const QString &location, QString *path, QUrlQuery *query)
{
    const qsizetype q = location.indexOf(u'?');
    QString p = q < 0 ? location : location.left(q);
    // A fragment never names a page.
    if (const qsizetype h = p.indexOf(u'#'); h >= 0)
        p.truncate(h);
    if (p.isEmpty())
        p = QStringLiteral("/");
    if (path)
        *path = p;
    if (query)
        *query = q < 0 ? QUrlQuery() : QUrlQuery(location.mid(q + 1).section(u'#', 0, 0));
}

PosRouteArgs PosRouteArgs::fromExtra(const QVariantMap &extra)
{
    PosRouteArgs args;
    const QVariant scan = extra.value(QStringLiteral("scanData"));
    if (scan.typeId() == QMetaType::QVariantMap)
        args.scanData = scan.toMap();
    const QVariant shop = extra.value(QStringLiteral("shopId"));
    if (shop.isValid() && !shop.toString().isEmpty())
        args.shopId = shop.toString();
    const QVariant coupon = extra.value(QStringLiteral("autoOpenCoupon"));
    if (coupon.typeId() == QMetaType::Bool)
        args.autoOpenCoupon = coupon.toBool();
    return args;
}

const QStringList &AppRouter::routePaths()
{
    static const QStringList paths = {kLogin,
                                      kSwitch,
                                      kShopSelection,
                                      kDashboard,
                                      QStringLiteral("/settings"),
                                      QStringLiteral("/settings/language"),
                                      QStringLiteral("/settings/edit-profile"),
                                      kSuspended,
                                      kAgreement,
                                      QStringLiteral("/pos")};
    return paths;
}

QString AppRouter::routeName(const QString &path)
{
    return path.section(u'/', -1);
}

std::optional<QString> AppRouter::redirect(const RouterState &s, const QString &path, const QUrlQuery &query)
{
    if (!s.initialized)
        return std::nullopt;

    if (!s.authenticated) {
        if (s.rememberedStaff) {
            const bool codeSignIn = path == kLogin && query.queryItemValue(QStringLiteral("code")) == u"1";
            if (path == kSwitch || codeSignIn)
                return std::nullopt;
            return kSwitch;
        }
        return path == kLogin ? std::nullopt : std::optional<QString>(kLogin);
    }

    if (path == kLogin || path == kSwitch)
        return s.requiresShopSelection ? kShopSelection : kDashboard;

    // A suspended till stays on the suspended page: neither the pending shop choice nor
    // the blocked agreement sends it away from there, which would only bounce back.
    const bool restingSuspended = s.suspended && path == kSuspended;

    if (s.requiresShopSelection && path != kShopSelection && !restingSuspended)
        return kShopSelection;
    if (!s.requiresShopSelection && path == kShopSelection && query.queryItemValue(QStringLiteral("force")) != u"true")
        return kDashboard;
    if (s.suspended && path != kSuspended)
        return kSuspended;
    if (!s.requiresShopSelection && s.blocked && path != kAgreement && !restingSuspended)
        return kAgreement;
    return std::nullopt;
}

AppRouter::AppRouter(StateSource state, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_redirect(&AppRouter::redirect)
{
    for (const QString &path : routePaths()) {
        m_factories.emplace_back(path, [](const RouteMatch &match) -> QWidget * {
            return new PlaceholderPage(routeName(match.path));
        });
    }
    currentSlot() = this;
    m_recheck.setInterval(kWaitingRecheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &AppRouter::recheckWaiting);
}

AppRouter::~AppRouter()
{
    if (currentSlot() == this)
        currentSlot() = nullptr;
    for (Entry &e : m_stack)
        delete e.page.data();
}

bool AppRouter::wasLetGo(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->property(kLetGo).toBool())
            return true;
    return false;
}

void AppRouter::whenFirstShown(QWidget *page, QObject *context, std::function<void()> step)
{
    QTimer::singleShot(0, context, [page = QPointer<QWidget>(page), step = std::move(step)] {
        if (page && !wasLetGo(page))
            step();
    });
}

AppRouter *AppRouter::current()
{
    return currentSlot();
}

void AppRouter::setPageFactory(const QString &path, PageFactory factory)
{
    for (auto &[p, f] : m_factories) {
        if (p == path) {
            f = std::move(factory);
            return;
        }
    }
    m_factories.emplace_back(path, std::move(factory));
}

void AppRouter::start(const QString &location)
{
    go(location.isEmpty() || location == u"/" ? initialLocation() : location);
}

std::optional<QString> AppRouter::resolve(const QString &location, int *hops) const
{
    const RouterState state = m_state ? m_state() : RouterState{};
    QString current = location;
    for (int n = 0;; ++n) {
        QString path;
        QUrlQuery query;
        splitLocation(current, &path, &query);
        const std::optional<QString> next = m_redirect(state, path, query);
        if (!next || *next == current) {
            if (hops)
                *hops = n;
            return current;
        }
        if (n == kMaxRedirects)
            return std::nullopt;
        current = *next;
    }
}

AppRouter::Entry AppRouter::build(const QString &location, const QVariantMap &extra)
{
    Entry e;
    splitLocation(location, &e.path, &e.query);
    for (const auto &[p, factory] : m_factories) {
        if (p == e.path) {
            e.page = factory(RouteMatch{e.path, e.query, extra});
            break;
        }
    }
    if (!e.page) {
        e.error = true;
        e.page = new ErrorPage(e.path, [this] { go(QStringLiteral("/dashboard")); });
    }
    e.page->setProperty("routeLocation", joinLocation(e.path, e.query));
    const RouterState state = m_state ? m_state() : RouterState{};
    if (state.authenticated) {
        e.staffId = state.staffId;
        e.shopId = state.shopId;
        e.environment = state.environment;
    }
    return e;
}

AppRouter::Entry AppRouter::entryFor(const QString &location, const QVariantMap &extra)
{
    const std::optional<QString> target = resolve(location);
    // A redirect that does not settle within the bound shows the error page for the
    // location asked for rather than bouncing without end.
    Entry entry = target ? build(*target, extra) : Entry{};
    if (!target) {
        splitLocation(location, &entry.path, &entry.query);
        entry.error = true;
        entry.page = new ErrorPage(entry.path, [this] { go(QStringLiteral("/dashboard")); });
        entry.page->setProperty("routeLocation", location);
    }
    return entry;
}

void AppRouter::navigate(const QString &location, const QVariantMap &extra, bool replace)
{
    Entry entry = entryFor(location, extra);
    rememberForcedShop(entry);

    std::vector<Entry> old;
    if (replace) {
        old.swap(m_stack);
        m_keptDepth = 0;
    }
    m_stack.push_back(entry);
    showTop();
    for (Entry &e : old) {
        if (e.page)
            letGo(e.page);
    }
}

void AppRouter::rememberForcedShop(const Entry &entry)
{
    if (isForcedShopSelection(entry.path, entry.query)) {
        const RouterState state = m_state ? m_state() : RouterState{};
        m_forcedFromShop = ForcedFrom{state.shopId, state.shopChoices};
    } else
        m_forcedFromShop.reset();
}

void AppRouter::go(const QString &location, const QVariantMap &extra)
{
    if (!m_leaveGuard || m_stack.empty()) {
        navigate(location, extra, true);
        return;
    }
    leaveThenGo(location, extra);
}

QCoro::Task<void> AppRouter::leaveThenGo(QString location, QVariantMap extra)
{
    m_nextGo = std::pair{std::move(location), std::move(extra)};
    if (m_leaving)
        co_return; // the guard already asked answers for the latest way out too
    m_leaving = true;
    QPointer<AppRouter> self(this);
    const LeaveGuard guard = m_leaveGuard;
    bool mayLeave = false;
    try {
        auto asked = guard();
        mayLeave = co_await std::move(asked);
    } catch (...) {
        mayLeave = false; // a guard that fails keeps the pages: what they hold is not lost
    }
    if (!self)
        co_return;
    m_leaving = false;
    if (!m_nextGo)
        co_return;
    auto [target, data] = std::move(*m_nextGo);
    m_nextGo.reset();
    if (mayLeave) {
        navigate(target, data, true);
        co_return;
    }
    // The pages stay with what they hold. A session that ended (a lock) is still honoured:
    // its page goes over them (in place of any sign-in page there already), and signing in
    // again comes back to them.
    const RouterState state = m_state ? m_state() : RouterState{};
    if (!state.authenticated) {
        if (m_keptDepth == 0) {
            m_keptDepth = int(m_stack.size());
            navigate(target, data, false);
        } else {
            Entry entry = entryFor(target, data);
            replaceAboveKeptPages(entry);
        }
        co_return;
    }
    // Someone signed in over the kept pages, or was shown them: the till's word lies out of
    // their sight, so it is said where they look.
    if (keptPagesCovered() || (m_waiting && ownedByOther(m_stack.back(), state))) {
        m_waiting = true;
        if (m_waitingNotice)
            m_waitingNotice(true);
        if (keptPagesCovered()) {
            goOnBesideKeptPages(target, data);
            co_return;
        }
    }
    settle();
}

bool AppRouter::ownedByOther(const Entry &entry, const RouterState &state) const
{
    return state.authenticated && entry.staffId && entry.staffId != state.staffId;
}

bool AppRouter::keptForThisShop(const Entry &kept, const RouterState &state)
{
    // The same shop id in the other environment is another shop, of another backend.
    return kept.shopId == state.shopId && kept.environment == state.environment;
}

void AppRouter::goOnBesideKeptPages(const QString &location, const QVariantMap &extra)
{
    const std::optional<QString> target = resolve(location);
    if (!target) {
        settle();
        return;
    }
    const RouterState state = m_state ? m_state() : RouterState{};
    const Entry &kept = m_stack[std::size_t(m_keptDepth - 1)];
    // In the kept pages' own shop they are shown: the sale they hold is that shop's, and it
    // stays in sight until it can be put aside.
    if (!kept.error && joinLocation(kept.path, kept.query) == *target && keptForThisShop(kept, state)) {
        uncoverKeptPages();
        return;
    }
    // A main screen of its own would be a second till beside the kept one: the person stays
    // on the page that says they wait, or on a shop choice they made there; from any other
    // page that sends them on (the sign-in pages, a suspension lifted, an agreement signed)
    // they get the page that says they wait, until the kept sale can be put aside.
    QString path;
    splitLocation(*target, &path, nullptr);
    if (path == kDashboard || path == QStringLiteral("/pos")) {
        const Entry &top = m_stack.back();
        if (top.waiting || top.path == kShopSelection) {
            settle();
            return;
        }
        Entry entry;
        splitLocation(*target, &entry.path, &entry.query);
        entry.waiting = true;
        entry.page = m_waitingPage ? m_waitingPage() : new PlaceholderPage(QStringLiteral("waiting"));
        entry.staffId = state.staffId;
        entry.shopId = state.shopId;
        entry.environment = state.environment;
        replaceAboveKeptPages(entry);
        return;
    }
    // Otherwise their page (a shop choice, the suspension or the agreement) takes the place
    // of the sign-in pages above the kept ones.
    replaceAboveKeptPages(build(*target, extra));
}

void AppRouter::replaceAboveKeptPages(Entry entry)
{
    rememberForcedShop(entry);
    std::vector<Entry> above(m_stack.begin() + m_keptDepth, m_stack.end());
    m_stack.erase(m_stack.begin() + m_keptDepth, m_stack.end());
    m_stack.push_back(entry);
    showTop();
    for (Entry &e : above) {
        if (e.page)
            letGo(e.page);
    }
}

QList<QWidget *> AppRouter::keptPages() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &page : m_kept)
        if (page)
            out << page.data();
    return out;
}

void AppRouter::showTop()
{
    settle();
    if (!m_stack.empty())
        emit pageChanged(m_stack.back().page);
}

void AppRouter::settle()
{
    QList<QPointer<QWidget>> kept;
    if (keptPagesCovered()) {
        for (int i = 0; i < m_keptDepth; ++i)
            kept << m_stack[std::size_t(i)].page;
    }
    if (kept != m_kept) {
        m_kept = kept;
        emit keptPagesChanged();
    }
    const RouterState state = m_state ? m_state() : RouterState{};
    const bool waits = m_waiting && state.authenticated && !m_stack.empty()
                       && (keptPagesCovered() || ownedByOther(m_stack.back(), state));
    if (!waits) {
        m_recheck.stop();
        if (m_waiting) {
            m_waiting = false;
            if (m_waitingNotice)
                m_waitingNotice(false);
        }
        return;
    }
    // Asked again from a page of their own; on the kept pages themselves the person sees the
    // till's own word and works with it.
    if (!keptPagesCovered())
        m_recheck.stop();
    else if (!m_recheck.isActive())
        m_recheck.start();
}

void AppRouter::uncoverKeptPages()
{
    const std::size_t keep = m_keptDepth > 0 ? std::size_t(m_keptDepth) : 1;
    if (m_stack.size() <= keep)
        return;
    std::vector<Entry> above(m_stack.begin() + std::ptrdiff_t(keep), m_stack.end());
    m_stack.erase(m_stack.begin() + std::ptrdiff_t(keep), m_stack.end());
    m_keptDepth = 0;
    rememberForcedShop(m_stack.back());
    showTop();
    for (Entry &e : above) {
        if (e.page)
            letGo(e.page);
    }
}

void AppRouter::push(const QString &location, const QVariantMap &extra)
{
    navigate(location, extra, false);
}

void AppRouter::pushPage(QWidget *page)
{
    if (!page)
        return;
    if (m_stack.empty()) {
        page->deleteLater();
        return;
    }
    // No location of its own: the redirect goes on judging the page it covers.
    Entry entry;
    entry.path = m_stack.back().path;
    entry.query = m_stack.back().query;
    entry.page = page;
    m_stack.push_back(entry);
    showTop();
}

void AppRouter::pop()
{
    if (!canPop())
        return;
    Entry top = m_stack.back();
    m_stack.pop_back();
    rememberForcedShop(m_stack.back());
    showTop();
    if (top.page)
        letGo(top.page);
}

QString AppRouter::location() const
{
    return m_stack.empty() ? QString() : joinLocation(m_stack.back().path, m_stack.back().query);
}

QString AppRouter::path() const
{
    return m_stack.empty() ? QString() : m_stack.back().path;
}

QUrlQuery AppRouter::query() const
{
    return m_stack.empty() ? QUrlQuery() : m_stack.back().query;
}

QWidget *AppRouter::currentPage() const
{
    return m_stack.empty() ? nullptr : m_stack.back().page.data();
}

bool AppRouter::isErrorPage() const
{
    return !m_stack.empty() && m_stack.back().error;
}

void AppRouter::recheckWaiting()
{
    // The suspended page leads on by itself once the suspension is lifted, for a person
    // waiting beside kept pages only: nobody may be there to press its retry. Its own
    // buttons (retry, sign out) go where they say, with no stop on the way.
    if (!m_stack.empty() && m_stack.back().path == kSuspended && keptPagesCovered()) {
        const RouterState state = m_state ? m_state() : RouterState{};
        if (state.authenticated && !state.suspended) {
            go(kDashboard);
            return;
        }
    }
    refresh();
}

void AppRouter::refresh()
{
    if (m_stack.empty())
        return;
    const Entry &top = m_stack.back();
    const RouterState state = m_state ? m_state() : RouterState{};

    // The forced shop change keeps its page by the rules; once the refresh sees a choice
    // made there (another shop, or the same one chosen again), the till goes back to the
    // dashboard.
    if (m_forcedFromShop && isForcedShopSelection(top.path, top.query) && state.authenticated
        && !state.requiresShopSelection && state.shopId
        && (state.shopId != m_forcedFromShop->shopId || state.shopChoices != m_forcedFromShop->shopChoices)) {
        go(kDashboard);
        return;
    }

    const QString here = joinLocation(top.path, top.query);
    const std::optional<QString> target = resolve(here);
    // The page stays (and keeps its state, e.g. an open sale) unless the rules move it, or
    // it was kept for someone else (shown only because its sale could not be put aside):
    // then it makes way for the person signed in as soon as the sale allows.
    if (target && *target == here && !ownedByOther(top, state) && !top.waiting)
        return;
    // The rules lead back to the page underneath, or to the pages kept under the sign-in
    // (a till whose sale could not be put aside): uncover them as they were left, for the
    // person and shop they were built for only.
    if (target && m_stack.size() > 1) {
        const bool kept = m_keptDepth > 0 && int(m_stack.size()) > m_keptDepth;
        const Entry &below = m_stack[kept ? std::size_t(m_keptDepth - 1) : m_stack.size() - 2];
        if (!below.error && joinLocation(below.path, below.query) == *target && !ownedByOther(below, state)
            && (!kept || !below.staffId || keptForThisShop(below, state))) {
            if (kept)
                uncoverKeptPages();
            else
                pop();
            return;
        }
    }
    go(here);
}

} // namespace mirevo
