/*
 * Lets a signed-in staff member choose the shop to work in, from the shops held in the session or,
 * when it holds none, from shops fetched from the backend. ShopSelectionScreenState owns the data
 * and the asynchronous operations (fetch, choose, filter, refresh, logout), and every change ends
 * in its onChanged callback, which the screen points at rebuild(). rebuild() picks one of four
 * stacked views (error, loading, no shops, list), and rebuildCards() recreates one ShopCard per
 * shown shop. Loading starts only once the page is first shown, and choosing a shop writes that
 * shop's till type first and puts the previous type back when the choice fails.
 */
#include "features/main/screens/shop_selection_screen.h"

#include "core/navigation/app_router.h"
#include "core/providers/auth_provider.h"
#include "core/providers/environment_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/api_service.h"
#include "core/services/preferences.h"
#include "core/services/shop_pos_type.h"
#include "core/utils/log.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/notification_toast.h"
#include "shared/widgets/skeletons.h"
#include "shared/widgets/unified_app_bar.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace mirevo {

namespace {

// A load that cannot go on; its text stays internal (staff see the translated toast).
class LoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString prefKey()
{
    // Wraps the shared preference key under which the chosen till type is stored, so reads, writes
    // and removals all use the same QString.
    return QString::fromLatin1(selectedShopPosTypeKey);
}

QString addressLine(const Shop &shop)
{
    // Empty parts are left out: address "A" with city "B" gives "A, B", a city alone gives just
    // the city, and neither gives an empty string.
    QStringList parts;
    if (!shop.address.isEmpty())
        parts << shop.address;
    if (!shop.city.isEmpty())
        parts << shop.city;
    return parts.join(QStringLiteral(", "));
}

// needle must already be lower case; _filterShops() lowers it once before its loop.
bool matches(const Shop &shop, const QString &needle)
{
    // Name, then city, then address: the first hit decides (the order only matters for speed).
    return shop.name.toLower().contains(needle) || shop.city.toLower().contains(needle)
        || shop.address.toLower().contains(needle);
}

// A label whose style the page sets on each restyle.
QLabel *plainLabel(const QString &text) { return wt::textLabel(text, AppTextStyles::body2()); }

} // namespace

// ---------------------------------------------------------------------------------------
// State: the operations of the page and the fields the body is built from. Every change
// ends in onChanged(); after each wait an operation first checks that the page still
// exists (a QPointer on the state, which dies with the page).

class ShopSelectionScreen::ShopSelectionScreenState : public QObject
{
public:
    // A null auth or notifications option falls back to the singleton, so both pointers start
    // non-null; being guarded, they can still become null later.
    ShopSelectionScreenState(ShopSelectionOptions options, QObject *parent)
        : QObject(parent)
        , force(options.force)
        , auth(options.auth ? options.auth : &AuthProvider::instance())
        , notifications(options.notifications ? options.notifications : &NotificationProvider::instance())
        , initializeDatabase(std::move(options.initializeDatabase))
    {
    }

    const bool force;
    QPointer<AuthProvider> auth;
    QPointer<NotificationProvider> notifications;
    // Optional; when empty, no database is opened after a shop is chosen.
    std::function<QCoro::Task<void>()> initializeDatabase;

    // The id whose card shows the chosen mark; set by tap() and reset when a choice fails.
    std::optional<std::int64_t> shopBeingChosen;
    bool loading = true; // from the moment the page is inserted
    // What the list shows: the session's shops, a filtered subset, or after a failed fetch
    // whatever the session still holds.
    QList<Shop> shownShops;
    std::function<void()> onChanged;

    // Returns a reference to a static empty optional when the session is gone, so callers can
    // always hold a reference.
    const std::optional<User> &user() const
    {
        static const std::optional<User> none;
        return auth ? auth->user() : none;
    }

    void notify()
    {
        if (onChanged)
            onChanged();
    }

    void setLoading(bool on)
    {
        loading = on;
        notify();
    }

    // After the first frame: the session's shops when it holds any, else the backend's.
    void open()
    {
        const auto &u = user();
        if (u && !u->shops.isEmpty()) {
            // A single shop is not chosen here: the staff member taps it.
            shownShops = u->shops;
            setLoading(false);
            return;
        }
        // The fetch coroutine's task is not awaited here.
        _fetchShops();
    }

    QCoro::Task<void> _fetchShops()
    {
        // Copies of the guarded pointers are taken because the state itself may be deleted during
        // a wait; the copies let the error path still reach the notifications.
        QPointer<ShopSelectionScreenState> self(this);
        QPointer<AuthProvider> session = auth;
        QPointer<NotificationProvider> notes = notifications;
        setLoading(true);
        try {
            // No session or no user goes straight to the error path, which shows the fetch-failed
            // toast.
            if (!session || !session->user())
                throw LoadError("nobody is signed in");
            // A copy of the user who asked, so the session check after the wait can compare ids.
            const User asked = *session->user();
            const ApiResponse answer = co_await ApiService::getShops(asked.staffDetails.partnerId);
            if (!self)
                co_return;
            // A failed call, a missing body or a null body all count as a failed load; the
            // server's message becomes the internal text when present.
            if (!answer.success || !answer.data || answer.data->is_null())
                throw LoadError(answer.message.value_or(QStringLiteral("Failed to fetch shops")).toStdString());
            // The shops sit under the "data" key of the response body; anything but an array
            // there, or any item that is not an object, fails the whole load.
            const Json &list = jsonAt(*answer.data, "data");
            if (!list.is_array())
                throw LoadError("the shop list is not a list");
            QList<Shop> shops;
            for (const Json &item : list) {
                if (!item.is_object())
                    throw LoadError("a shop is not an object");
                shops.append(Shop::fromJson(item));
            }
            // The session may have ended or changed hands during the wait: saving the shops
            // onto it then would bring a signed-out user back.
            if (!session || !session->user() || session->user()->id != asked.id)
                throw LoadError("the session changed during the load");
            // The fetched shops are saved into the session before the page shows them.
            co_await session->updateUserData(session->user()->copyWith(shops));
            if (!self)
                co_return;
            shownShops = shops;
            // Exactly one shop and no force: it is chosen without a tap; with force, a single shop
            // still waits for the staff member.
            if (shops.size() == 1 && !force)
                co_await _selectShop(shops.first().id);
        } catch (...) {
            // Every failure ends here, the LoadErrors thrown above included; nothing is shown if
            // the page has gone.
            if (!self)
                co_return;
            if (notes)
                notes->showError(t(QStringLiteral("settings.failedToFetchShops")));
            // After a failure the list falls back to the session's own shops, if any; otherwise it
            // keeps what it held.
            const auto &u = user();
            if (u && !u->shops.isEmpty())
                shownShops = u->shops;
        }
        // Loading ends on both paths; when a single shop was chosen above, this runs after
        // _selectShop() has finished.
        if (self)
            setLoading(false);
    }

    QCoro::Task<void> _selectShop(std::int64_t shopId)
    {
        QPointer<ShopSelectionScreenState> self(this);
        // Loading hides the cards behind the placeholders and makes tap() ignore further taps
        // until the choice ends.
        setLoading(true);
        // Kept for the rest of the choice: the toasts below are shown even when the
        // redirect has replaced this page meanwhile.
        QPointer<AuthProvider> session = auth;
        QPointer<NotificationProvider> notes = notifications;
        const std::function<QCoro::Task<void>()> openDatabase = initializeDatabase;
        // A change of shop asked for from the settings is told even though the router
        // leaves this page as soon as the session has the new shop.
        const bool forced = force;

        // The till type in force before this attempt comes back when the choice fails, so
        // the till never runs one shop with another shop's type. Read as the till reads it: a
        // file that cannot be read (staff have been told once, with its path) takes no
        // write either, so the type then holds for this run and the choice goes on.
        using Stored = std::optional<QString>;
        // Outer empty: the stored preference could not be read; inner empty: it was read and holds
        // no value.
        const std::optional<Stored> previousPosType = Preferences::orDefault(
            [] { return std::optional<Stored>(Preferences::getString(prefKey())); }, std::nullopt);
        // The till type this run uses now, falling back to "simple" when it cannot be read.
        const QString previousRunType = Preferences::orDefault(&ShopPosType::current, QStringLiteral("simple"));
        bool posTypeWritten = false;
        bool posTypeKeptForRun = false;
        bool chosen = false;
        try {
            if (!session)
                throw LoadError("no session");
            const auto &u = session->user();
            // With no shops in the session no till type is written, and the choice goes straight
            // to selectShop().
            if (u && !u->shops.isEmpty()) {
                auto it = std::find_if(u->shops.cbegin(), u->shops.cend(), [&](const Shop &s) { return s.id == shopId; });
                // An id not found in the list takes the first shop's till type.
                const Shop &shop = it != u->shops.cend() ? *it : u->shops.first();
                // A readable preference is overwritten and remembered for restoring; an unreadable
                // one is only kept for this run.
                if (previousPosType) {
                    ShopPosType::store(shop.posType);
                    posTypeWritten = true;
                } else {
                    ShopPosType::storeOrKeepForRun(shop.posType);
                    posTypeKeptForRun = true;
                }
            }
            // chosen becomes true only when the session accepts the shop without an exception.
            co_await session->selectShop(shopId);
            chosen = true;
        } catch (...) {
            // told below as a failed choice
        }

        if (!chosen) {
            // Each restore matches what was written: the run type if it was only kept for the run,
            // the stored value or its absence if the preference was written.
            if (posTypeKeptForRun)
                ShopPosType::storeOrKeepForRun(previousRunType);
            if (posTypeWritten) {
                try {
                    // A stored type is written back as it was; when nothing was stored before, the
                    // key is removed rather than left holding the new shop's type.
                    if (*previousPosType)
                        Preferences::setString(prefKey(), **previousPosType);
                    else
                        Preferences::remove(prefKey());
                } catch (const PreferencesWriteError &) {
                    // A failed restore is only logged; the failure toast below is still shown.
                    logCaught(lcStorage, "the previous till type could not be put back");
                }
            }
            // The restore above runs even when the page has gone; only the toast and the page's
            // own fields need it.
            if (self) {
                if (notes)
                    notes->showError(t(QStringLiteral("shopSelection.failedToSelectShop")));
                shopBeingChosen.reset();
                setLoading(false);
            }
            co_return;
        }

        // Database setup runs only after a successful choice; its failure is told in a fixed
        // English toast and does not undo the choice.
        if (openDatabase) {
            try {
                co_await openDatabase();
            } catch (...) {
                if (notes)
                    notes->showError(QStringLiteral("Database initialization failed. Some features may not work offline."));
            }
        }
        // The arrival toast needs the notifications provider and either the page still present or
        // a forced change.
        if (notes && (self || forced))
            notes->showArrival(t(QStringLiteral("shopSelection.shopSelected")));
        if (self)
            setLoading(false);
    }

    void _filterShops(const QString &text)
    {
        const auto &u = user();
        // No user: the list is left unchanged and nothing is notified.
        if (!u)
            return;
        // Empty text shows every session shop. Otherwise the text is lowered once: "Nor" becomes
        // "nor" and keeps each shop whose name, city or address contains it in any case.
        if (text.isEmpty()) {
            shownShops = u->shops;
        } else {
            const QString needle = text.toLower();
            shownShops.clear();
            for (const Shop &shop : u->shops)
                if (matches(shop, needle))
                    shownShops.append(shop);
        }
        notify();
    }

    QCoro::Task<void> _refreshShops()
    {
        // loading is set directly so notify() is sent once; _fetchShops() then sets it again
        // through setLoading().
        loading = true;
        shownShops.clear(); // the session's own list stays as it is
        notify();
        co_await _fetchShops();
    }

    QCoro::Task<void> _logout()
    {
        // The session pointer is copied so the logout does not touch the state after its wait.
        QPointer<AuthProvider> session = auth;
        if (session)
            co_await session->logout();
    }

    // A tap on a card: marked at once, then chosen (the tap does not wait).
    void tap(std::int64_t shopId)
    {
        // Taps while a fetch or a choice is running are ignored.
        if (loading)
            return;
        // Set before _selectShop() notifies, so the cards rebuilt from that notification already
        // carry the mark.
        shopBeingChosen = shopId;
        // The task is not awaited; the tap handler returns while the choice goes on.
        _selectShop(shopId);
    }
};

// ---------------------------------------------------------------------------------------
// One shop as a tap target: icon tile, name, address and city, shop id, and a check or an
// arrow at the end; a green border while it is the shop being chosen.

class ShopSelectionScreen::ShopCard : public QAbstractButton
{
public:
    // Outer padding, icon tile side and trailing mark side in pixels; paintEvent() and
    // heightForWidth() use the same values, so layout and drawing agree.
    static constexpr int kPad = 16;
    static constexpr int kTile = 48;
    static constexpr int kTrail = 24;

    ShopCard(const Shop &shop, bool chosen, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_shop(shop)
        , m_chosen(chosen)
    {
        setObjectName(QStringLiteral("shopCard"));
        // The id and the chosen state are also exposed as dynamic properties readable from
        // outside.
        setProperty("shopId", qint64(shop.id));
        setProperty("chosen", chosen);
        setCursor(Qt::PointingHandCursor);
        // A Tab stop only: a mouse click does not take focus.
        setFocusPolicy(Qt::TabFocus);
        // WA_Hover makes Qt repaint the card when the mouse enters or leaves, so the hover fill
        // follows the mouse.
        setAttribute(Qt::WA_Hover);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Height depends on width because the address wraps onto up to two lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(shop.name);
    }

    std::int64_t shopId() const { return m_shop.id; }
    bool isChosen() const { return m_chosen; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // At least one address line is reserved even when the shop has no address, matching the
        // empty-line step in paintEvent().
        const int lines = std::max<int>(1, addressLines(w).size());
        // Text block: name line (font px + 8), a 4 px gap, the address lines, a 4 px gap and the
        // id line. With a 20 px name font, 20 px address spacing, 18 px id spacing and two address
        // lines it is 28 + 4 + 40 + 4 + 18 = 94, so the card is 32 + 94 = 126 px high.
        const int textH = nameFont().pixelSize() + 8 + 4 + lines * QFontMetrics(addressFont()).lineSpacing() + 4
            + QFontMetrics(idFont()).lineSpacing();
        return 2 * kPad + std::max(kTile, textH);
    }
    // Size hints are the heights computed for 480 and 200 px of width.
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }
    QSize minimumSizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppColors::isDark();
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath outline;
        outline.addRoundedRect(box, 12, 12);
        QColor fill = AppColors::surface();
        // The hover fill applies only to cards that are not chosen; in the dark theme the surface
        // is lightened to 112 % instead of taking the hover colour.
        if (underMouse() && !m_chosen)
            fill = dark ? fill.lighter(112) : AppColors::surfaceHover();
        p.fillPath(outline, fill);
        const QColor border = m_chosen ? AppColors::primaryFixed() : AppColors::neutralLine();
        const qreal bw = m_chosen ? 2 : 1;
        p.setPen(QPen(border, bw));
        p.setBrush(Qt::NoBrush);
        // The rectangle is inset by half the pen width less half a pixel: 0.5 px for the 2 px
        // chosen border, none for the 1 px one, so the thicker line stays inside the card.
        p.drawRoundedRect(box.adjusted(bw / 2 - 0.5, bw / 2 - 0.5, -(bw / 2 - 0.5), -(bw / 2 - 0.5)), 12, 12);
        if (wt::showsFocusRing(this))
            wt::drawFocusRing(p, box, 12);

        // Icon tile, vertically centred.
        const QRectF tile(kPad, (height() - kTile) / 2.0, kTile, kTile);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::lightPrimary());
        p.drawRoundedRect(tile, 12, 12);
        // The 11 px inset leaves a 26 px icon in the 48 px tile.
        MaterialIcon::paint(&p, tile.adjusted(11, 11, -11, -11), QStringLiteral("store"), AppColors::primary());

        // Trailing mark.
        const QRectF trail(width() - kPad - kTrail, (height() - kTrail) / 2.0, kTrail, kTrail);
        // A chosen card shows a full-size check; the others show an arrow inset 4 px to 16 px.
        if (m_chosen)
            MaterialIcon::paint(&p, trail, QStringLiteral("check_circle"), AppColors::primaryFixed());
        else
            MaterialIcon::paint(&p, trail.adjusted(4, 4, -4, -4), QStringLiteral("arrow_forward_ios"), AppColors::grayText());

        // Texts.
        const int x = textX();
        const int w = textWidth(width());
        // Address lines are computed for the current width with the same call heightForWidth()
        // uses.
        const QStringList address = addressLines(width());
        const int lines = std::max<int>(1, address.size());
        const QFontMetrics nameFm(nameFont()), addrFm(addressFont()), idFm(idFont());
        const int textH = nameFont().pixelSize() + 8 + 4 + lines * addrFm.lineSpacing() + 4 + idFm.lineSpacing();
        int y = (height() - textH) / 2;
        p.setFont(nameFont());
        p.setPen(AppColors::ink());
        p.drawText(QRect(x, y, w, nameFont().pixelSize() + 8), Qt::AlignLeft | Qt::AlignVCenter,
                   nameFm.elidedText(m_shop.name, Qt::ElideRight, w));
        y += nameFont().pixelSize() + 8 + 4;
        p.setFont(addressFont());
        p.setPen(AppColors::grayText());
        for (const QString &line : address) {
            p.drawText(QRect(x, y, w, addrFm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += addrFm.lineSpacing();
        }
        // No address still advances one line, keeping the id where heightForWidth() reserved it.
        if (address.isEmpty())
            y += addrFm.lineSpacing();
        y += 4;
        p.setFont(idFont());
        p.drawText(QRect(x, y, w, idFm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                   idFm.elidedText(idText(), Qt::ElideRight, w));
    }

    void changeEvent(QEvent *event) override
    {
        // Enabled and palette changes repaint the card, since all its colours are drawn here.
        if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
            update();
        QAbstractButton::changeEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!wt::clickOnReturn(this, event))
            QAbstractButton::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        wt::noteFocusIn(this, event);
        QAbstractButton::focusInEvent(event);
    }

private:
    static QFont nameFont() { return AppTextStyles::heading6().withWeight(600).font(); }
    static QFont addressFont() { return AppTextStyles::body2().font(); }
    static QFont idFont() { return AppTextStyles::body3().font(); }
    static int textX() { return kPad + kTile + 16; }
    // Space left for text: the card width less tile, gaps, trailing mark and padding, 136 px in
    // all; at 480 px it is 344, and never below 0.
    static int textWidth(int w) { return std::max(0, w - textX() - 16 - kTrail - kPad); }
    QString idText() const
    {
        // Translated at paint time, so a language change shows on the next repaint.
        return t(QStringLiteral("shopSelection.shopId")) + QStringLiteral(": ") + QString::number(m_shop.id);
    }
    // elideLines() is asked for at most two lines at the text width.
    QStringList addressLines(int w) const { return elideLines(addressLine(m_shop), addressFont(), textWidth(w), 2); }

    Shop m_shop;
    bool m_chosen;
};

// ---------------------------------------------------------------------------------------

ShopSelectionScreen::ShopSelectionScreen(ShopSelectionOptions options, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shopSelectionScreen"));
    // Taken before options is moved into the state.
    QPointer<EnvironmentProvider> environment = options.environment;
    m_state = new ShopSelectionScreenState(std::move(options), this);
    m_auth = m_state->auth;
    build();
    if (environment)
        m_appBar->followEnvironment(environment);
    // Set after build() so no notification reaches rebuild() before the views exist.
    m_state->onChanged = [this] { rebuild(); };
    // The body follows every change of the session (a sign-out shows the error view).
    if (m_auth)
        connect(m_auth, &AuthProvider::changed, this, &ShopSelectionScreen::rebuild);
    // A language switch only resets texts; the view shown stays.
    connect(&Localization::instance(), &Localization::languageChanged, this, &ShopSelectionScreen::retranslate);
    rebuild();
    // open() runs only when the router reports the page first shown, not at construction; loading
    // stays true until then.
    AppRouter::whenFirstShown(this, m_state, [state = m_state] { state->open(); });
}

ShopSelectionScreen::~ShopSelectionScreen()
{
    // The state is a child and is deleted only by QObject's destructor after this body; clearing
    // onChanged keeps anything it does meanwhile from calling rebuild() on a page being torn down.
    m_state->onChanged = nullptr;
}

bool ShopSelectionScreen::isForced() const
{
    return m_state->force;
}

bool ShopSelectionScreen::isLoading() const
{
    return m_state->loading;
}

std::optional<std::int64_t> ShopSelectionScreen::chosenShopId() const
{
    return m_state->shopBeingChosen;
}

QList<std::int64_t> ShopSelectionScreen::shownShopIds() const
{
    QList<std::int64_t> ids;
    for (const Shop &s : m_state->shownShops)
        ids.append(s.id);
    return ids;
}

QString ShopSelectionScreen::currentView() const
{
    // The no-results view sits inside the list view's own stack, so it is reported by its own name
    // instead of the list view's.
    if (m_body->currentWidget() == m_listView && m_listStack->currentWidget() == m_noResults)
        return m_noResults->objectName();
    return m_body->currentWidget() ? m_body->currentWidget()->objectName() : QString();
}

void ShopSelectionScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header bar: centred title, no back arrow, refresh and logout at the end. The actions
    // share the bar's cell so the title stays centred on the whole width.
    auto *header = new QWidget;
    auto *headerGrid = new QGridLayout(header);
    headerGrid->setContentsMargins(0, 0, 0, 0);
    m_appBar = new UnifiedAppBar(QString(), nullptr, AppBarFlags{false, true});
    m_appBar->setObjectName(QStringLiteral("shopSelectionAppBar"));
    headerGrid->addWidget(m_appBar, 0, 0);
    auto *actions = new QWidget;
    actions->setFixedHeight(56);
    actions->setAttribute(Qt::WA_TranslucentBackground);
    auto *actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 0, 8, 0);
    actionsRow->setSpacing(0);
    m_refresh = new IconButton(QStringLiteral("refresh"), 24);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_logout = new IconButton(QStringLiteral("logout"), 24);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    actionsRow->addWidget(m_refresh);
    actionsRow->addWidget(m_logout);
    headerGrid->addWidget(actions, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    column->addWidget(header);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        // A click while loading does nothing; rebuild() also disables the button then.
        if (!m_state->loading)
            m_state->_refreshShops();
    });
    connect(m_logout, &QAbstractButton::clicked, this, &ShopSelectionScreen::confirmLogout);

    // Body: centred, at most 640 wide.
    auto *bodyRow = new QHBoxLayout;
    bodyRow->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("shopSelectionBody"));
    m_body->setMaximumWidth(640);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Zero-stretch spacers around the body at stretch 1: the body takes the width up to its 640 px
    // maximum and the spacers share the rest, centring it.
    bodyRow->addStretch(0);
    bodyRow->addWidget(m_body, 1);
    bodyRow->addStretch(0);
    column->addLayout(bodyRow, 1);

    // Each keyed label stores its translation key for retranslate() and joins m_texts, which
    // restyle() walks.
    const auto keyed = [this](const char *key) {
        QLabel *label = plainLabel(QString());
        label->setProperty("key", QString::fromLatin1(key));
        m_texts.append(label);
        return label;
    };
    // Builds one centred message view; the icon label is named after the view plus "Icon".
    const auto centredMessage = [&](const char *name, const QString &icon, QColor iconColor, QList<QLabel *> texts) {
        auto *view = new QWidget;
        view->setObjectName(QString::fromLatin1(name));
        auto *v = new QVBoxLayout(view);
        v->setContentsMargins(24, 24, 24, 24);
        v->setSpacing(12);
        v->addStretch(1);
        QLabel *iconLbl = wt::iconLabel(icon, 64, iconColor);
        iconLbl->setObjectName(QString::fromLatin1(name) + QStringLiteral("Icon"));
        v->addWidget(iconLbl, 0, Qt::AlignHCenter);
        for (QLabel *label : texts) {
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            v->addWidget(label);
        }
        v->addStretch(1);
        return view;
    };

    // Nobody signed in.
    QLabel *errorTitle = keyed("common.error");
    errorTitle->setProperty("role", QStringLiteral("title"));
    QLabel *errorText = keyed("shopSelection.failedToLoadShops");
    errorText->setProperty("role", QStringLiteral("body"));
    m_errorView = centredMessage("errorView", QStringLiteral("error_outline"), AppColors::error(), {errorTitle, errorText});

    // Loading placeholders.
    m_loadingView = new QWidget;
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    {
        auto *v = new QVBoxLayout(m_loadingView);
        v->setContentsMargins(0, 24, 0, 0);
        v->setSpacing(12);
        v->addWidget(new SkeletonLoader(48, 48, 24), 0, Qt::AlignHCenter);
        v->addWidget(new SkeletonLoader(20, 200, 4), 0, Qt::AlignHCenter);
        v->addSpacing(12);
        v->addWidget(new SearchBarSkeleton);
        v->addSpacing(4);
        auto *cards = new QVBoxLayout;
        cards->setContentsMargins(16, 0, 16, 0);
        cards->setSpacing(0);
        for (int i = 0; i < 3; ++i)
            cards->addWidget(new ShopCardSkeleton);
        v->addLayout(cards);
        v->addStretch(1);
    }

    // The session holds no shops.
    QLabel *noShops = keyed("shopSelection.noShopsAvailable");
    noShops->setProperty("role", QStringLiteral("title"));
    // This text has no key, so retranslate() leaves it as it is; it still joins m_texts to be
    // styled.
    QLabel *contact = plainLabel(QStringLiteral("Please contact your administrator."));
    contact->setProperty("role", QStringLiteral("body"));
    m_texts.append(contact);
    m_noShopsView = centredMessage("noShopsView", QStringLiteral("store"), AppColors::grayText(), {noShops, contact});

    // The list: header text, search field, cards (or the no-results view).
    m_listView = new QWidget;
    m_listView->setObjectName(QStringLiteral("listView"));
    {
        auto *v = new QVBoxLayout(m_listView);
        v->setContentsMargins(16, 24, 16, 0);
        v->setSpacing(16);
        QLabel *heading = keyed("shopSelection.selectYourShop");
        heading->setObjectName(QStringLiteral("selectYourShopLabel"));
        heading->setProperty("role", QStringLiteral("heading"));
        v->addWidget(heading);

        m_search = new QLineEdit;
        m_search->setObjectName(QStringLiteral("shopSearchField"));
        m_search->setFixedHeight(48);
        m_search->setClearButtonEnabled(false);
        // An action with an empty icon takes the leading slot; restyle() gives it the search icon
        // in the current theme's colour.
        m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
        m_searchIcon->setObjectName(QStringLiteral("searchIcon"));
        // Each keystroke filters the session's shops and notifies, which rebuilds the cards.
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_state->_filterShops(text); });
        v->addWidget(m_search);

        m_listStack = new QStackedWidget;
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("shopListScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The cards are the Tab stops; the list itself would be one more stop that shows
        // nothing when focused. It still scrolls to the focused card.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        m_cards = new QWidget;
        m_cards->setObjectName(QStringLiteral("shopList"));
        m_cards->setAutoFillBackground(false);
        m_cardsLayout = new QVBoxLayout(m_cards);
        m_cardsLayout->setContentsMargins(0, 0, 0, 16);
        m_cardsLayout->setSpacing(12);
        // The trailing stretch stays last: rebuildCards() removes everything before it and inserts
        // cards ahead of it, keeping them at the top.
        m_cardsLayout->addStretch(1);
        scroll->setWidget(m_cards);
        // Index 0 is the scroll area and index 1 the no-results view; rebuildCards() switches
        // between them by these indices.
        m_listStack->addWidget(scroll);

        QLabel *noneFound = keyed("shopSelection.noShopsFound");
        noneFound->setProperty("role", QStringLiteral("body"));
        m_noResults = centredMessage("noResultsView", QStringLiteral("search_off"), AppColors::grayText(), {noneFound});
        m_listStack->addWidget(m_noResults);
        v->addWidget(m_listStack, 1);
    }

    // rebuild() picks among these four views by pointer.
    m_body->addWidget(m_errorView);
    m_body->addWidget(m_loadingView);
    m_body->addWidget(m_noShopsView);
    m_body->addWidget(m_listView);
    // Colours are reapplied on each theme change, and once below together with the texts.
    wt::followTheme(this, [this] { restyle(); });
    retranslate();
    restyle();
}

void ShopSelectionScreen::retranslate()
{
    m_appBar->setTitle(t(QStringLiteral("shopSelection.selectShop")));
    m_refresh->setToolTip(t(QStringLiteral("common.refresh")));
    m_logout->setToolTip(t(QStringLiteral("common.logout")));
    m_search->setPlaceholderText(t(QStringLiteral("shopSelection.searchShops")));
    for (QLabel *label : std::as_const(m_texts)) {
        const QString key = label->property("key").toString();
        if (!key.isEmpty())
            label->setText(t(key));
    }
    // The cards are rebuilt so their texts follow the new language.
    rebuildCards();
}

void ShopSelectionScreen::rebuild()
{
    const auto &user = m_state->user();
    QWidget *view = nullptr;
    // Checks run in order: no user shows the error view even while loading, then loading, then an
    // empty session list, then the list. For example, a signed-in user with shops and loading
    // false gets the list view even when the filter hides every card.
    if (!user)
        view = m_errorView;
    else if (m_state->loading)
        view = m_loadingView;
    else if (user->shops.isEmpty())
        view = m_noShopsView;
    else
        view = m_listView;

    // Cleared only on the switch into the placeholders; the signal is blocked so clearing does not
    // filter and notify again in the middle of rebuild().
    if (view == m_loadingView && m_body->currentWidget() != m_loadingView) {
        // The search text does not outlive the placeholders: the list comes back unfiltered.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    m_body->setCurrentWidget(view);
    // Refresh is disabled for the whole load, and its icon turns grey with it.
    m_refresh->setEnabled(!m_state->loading);
    m_refresh->setIconColor(!m_refresh->isEnabled() ? AppColors::grayText() : AppColors::ink());

    // Cards are rebuilt on every change, filter keystrokes included.
    rebuildCards();
}

void ShopSelectionScreen::restyle()
{
    // Colours follow the theme in force.
    m_refresh->setIconColor(!m_refresh->isEnabled() ? AppColors::grayText() : AppColors::ink());
    m_logout->setIconColor(AppColors::ink());
    m_searchIcon->setIcon(MaterialIcon::icon(QStringLiteral("search"), AppColors::grayText()));
    // Labels are styled by their "role" property: heading, title, or grey body text for any other
    // value.
    for (QLabel *label : std::as_const(m_texts)) {
        const QString role = label->property("role").toString();
        if (role == QLatin1String("heading")) {
            AppTextStyles::dialogTitle().applyTo(label);
        } else if (role == QLatin1String("title")) {
            AppTextStyles::sectionTitle().applyTo(label);
        } else {
            AppTextStyles::body2().withColor(AppColors::grayText()).applyTo(label);
        }
    }
    // Icons are found by their "iconName" property and redrawn at their "iconPx" size:
    // error_outline in the error colour, any other in grey.
    for (QLabel *icon : findChildren<QLabel *>()) {
        const QString name = icon->property("iconName").toString();
        if (name.isEmpty())
            continue;
        const QColor color = name == QLatin1String("error_outline") ? AppColors::error() : AppColors::grayText();
        icon->setPixmap(MaterialIcon::pixmap(name, icon->property("iconPx").toInt(), color));
    }
    update();
}

void ShopSelectionScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The whole page is filled with the screen background; the child views draw over it.
    p.fillRect(rect(), AppColors::screenBg());
}

void ShopSelectionScreen::rebuildCards()
{
    // Null until build() has created the list.
    if (!m_cardsLayout)
        return;
    // Cheap to rebuild: a partner has a handful of shops.
    while (m_cardsLayout->count() > 1) {
        // count() > 1 keeps the trailing stretch, the last item.
        QLayoutItem *item = m_cardsLayout->takeAt(0);
        if (QWidget *w = item->widget()) {
            // Out of the page at once (a card may be the one whose click runs this).
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    int index = 0;
    for (const Shop &shop : std::as_const(m_state->shownShops)) {
        // A card is marked chosen when its id equals shopBeingChosen; an empty optional marks
        // none.
        auto *card = new ShopCard(shop, m_state->shopBeingChosen == shop.id);
        const std::int64_t id = shop.id;
        // Each card captures its shop's id rather than the Shop and routes the click to tap().
        connect(card, &QAbstractButton::clicked, this, [this, id] { m_state->tap(id); });
        m_cardsLayout->insertWidget(index++, card);
    }
    // No shown shops, whether the session list is empty or the filter has no hit, shows the
    // no-results view.
    m_listStack->setCurrentIndex(m_state->shownShops.isEmpty() ? 1 : 0);
}

void ShopSelectionScreen::confirmLogout()
{
    // Only one logout sheet at a time; a second click while it is open does nothing.
    if (m_logoutOpen)
        return;
    m_logoutOpen = true;
    QPointer<ShopSelectionScreen> self(this);
    // A captureless lambda taking self as a parameter: parameters are copied into the coroutine
    // frame, whereas captures would live in the lambda object, which is destroyed when
    // confirmLogout() returns while the coroutine may still be waiting.
    auto run = [](QPointer<ShopSelectionScreen> self) -> QCoro::Task<void> {
        try {
            const auto answer = co_await adaptive_sheet::showAdaptiveSheetFor<bool>(self, [] {
                auto *content = new DialogCard(t(QStringLiteral("common.logout")));
                content->setObjectName(QStringLiteral("logoutConfirmDialog"));
                content->setSpacing(AppDimensions::spacingMd());
                content->addContent(wt::textLabel(t(QStringLiteral("shopSelection.confirmLogout")),
                                                  AppTextStyles::body2(), nullptr, true));
                auto *cancel = new CustomButton(t(QStringLiteral("common.cancel")), {}, ButtonVariant::text);
                cancel->setObjectName(QStringLiteral("logoutCancel"));
                // Cancel closes with false and confirm with true; a sheet closed any other way
                // gives no answer.
                cancel->setOnPressed([cancel] { AdaptiveSheet::close(cancel, QVariant(false)); });
                auto *confirm = new CustomButton(t(QStringLiteral("common.logout")), {}, ButtonVariant::primary);
                confirm->setObjectName(QStringLiteral("logoutConfirm"));
                confirm->setOnPressed([confirm] { AdaptiveSheet::close(confirm, QVariant(true)); });
                content->addAction(cancel);
                content->addAction(confirm);
                return content;
            });
            // The page may be gone after the sheet; then nothing more runs.
            if (!self)
                co_return;
            // The flag is cleared before the logout so the button works again at once.
            self->m_logoutOpen = false;
            // Only an explicit true logs out: no answer or false keeps the staff member signed in.
            if (answer && *answer)
                co_await self->m_state->_logout();
        } catch (...) {
            // Logging out never fails; a sheet that could not open leaves the staff member signed in.
            if (self)
                self->m_logoutOpen = false;
        }
    };
    // The task is not awaited; confirmLogout() returns while the sheet is open.
    run(self);
}

} // namespace mirevo
