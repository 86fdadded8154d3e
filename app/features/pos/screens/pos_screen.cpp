/*
 * Builds the till screen, which owns the PosScreenState and the sheet dialogs and rebuilds its
 * body from that state. The state's changed signal, resizes, shows, language changes and palette
 * changes all lead to refresh. refresh derives a LayoutKey from the state and rebuilds the body
 * only when the key differs from the last one. It then pushes current values into the mode tabs,
 * quick keys, phone action bar and cart page. The phone layout stacks the content over an action
 * bar and shows the side panel as a separate cart page; the other layouts put a main column and a
 * fixed-width side card in one row. Keys reach the state through an AppKeyHandler, and focus is
 * claimed again, through queued calls, after rebuilds and after sheets close.
 */
#include "features/pos/screens/pos_screen.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/phone_parts.h"
#include "features/pos/widgets/pos_amount_entry.h"
#include "features/pos/widgets/pos_pill.h"
#include "features/pos/widgets/pos_side_panel.h"
#include "features/pos/widgets/pos_ui.h"
#include "features/pos/widgets/quick_keys.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/app_key_handler.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QApplication>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "moc_pos_screen.cpp"

namespace mirevo {

namespace {

// Space around the columns and between them.
constexpr int kOuterMargin = 16;
constexpr int kGap = 16;
// Inset of the phone layout's content on every side; the phone body itself has no outer margin.
constexpr int kPhoneMargin = 12;

// The till's page colour, read at paint time so a theme change repaints it.
class TillBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::screenBg());
    }
};

} // namespace

// Goes from the variant map to the app's Json by serialising a QJsonObject and parsing the compact
// text back.
Json POSScreen::scanDataFrom(const QVariantMap &map)
{
    // An empty map, a failed parse and a non-object result all answer an empty JSON object, never
    // null, so the state always receives an object.
    if (map.isEmpty())
        return Json::object();
    const std::optional<Json> j = parseJson(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
    return j && j->is_object() ? *j : Json::object();
}

// Packs the arguments into a Config; the new screen has no parent, so the caller owns it.
POSScreen *POSScreen::create(const QVariantMap &scanData, QString shopId, bool autoOpenCoupon,
                             std::function<void(TillResetFn reset)> onRegisterReset)
{
    Config config;
    config.scanData = scanDataFrom(scanData);
    config.shopId = std::move(shopId);
    config.autoOpenCoupon = autoOpenCoupon;
    config.onRegisterReset = std::move(onRegisterReset);
    return new POSScreen(std::move(config));
}

POSScreen::POSScreen(Config config, QWidget *parent)
    : QWidget(parent)
    , m_dialogs(std::make_unique<SheetPosDialogs>(this))
{
    setObjectName(QStringLiteral("posScreen"));
    // The state gets the screen's settings plus the dialogs, which this screen owns through
    // m_dialogs; the state itself is a child of the screen.
    PosScreenState::Config sc;
    sc.scanData = std::move(config.scanData);
    sc.shopId = std::move(config.shopId);
    sc.autoOpenCoupon = config.autoOpenCoupon;
    sc.onRegisterReset = std::move(config.onRegisterReset);
    sc.dialogs = m_dialogs.get();
    m_state = new PosScreenState(std::move(sc), this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Until the till type is known only this shows.
    m_loading = new posui::ThemedLabel(t(QStringLiteral("common.loading")),
                                       [] { return AppTextStyles::body1().withColor(AppColors::grayText()); }, this);
    m_loading->setObjectName(QStringLiteral("posLoading"));
    m_loading->setAlignment(Qt::AlignCenter);
    root->addWidget(m_loading, 1);

    // Every state change goes through refresh, the one path from the state to the widgets.
    connect(m_state, &PosScreenState::changed, this, &POSScreen::refresh);
    qApp->installEventFilter(this); // the application's palette change: see eventFilter
    connect(m_state, &PosScreenState::topBanner, this, [this](const QString &message, const QColor &color, int ms) {
        TopNotification::show(this, message, color, ms);
    });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        // Region texts are taken when a region is built: build them again.
        m_key.reset();
        refresh();
    });
    // The width is given to the state before initState runs; while the screen has no window this
    // is its own width.
    m_state->setWindowWidth(windowWidth());
    // After a paid sale a narrow till closes what lies over it: the full-window cart page
    // first, then the sheets.
    QPointer<POSScreen> view(this);
    // Each call closes at most one layer and answers true, or answers false when the view is gone
    // or the top sheet refuses to close.
    m_state->_closeRoute = [view] {
        if (!view)
            return false;
        if (view->_cartModalContext) {
            view->closeCartPage();
            return true;
        }
        if (!view->m_dialogs->canCloseTopRoute())
            return false;
        view->m_dialogs->closeTopRoute();
        return true;
    };
    // Started only once the width and _closeRoute are in place.
    m_state->initState();
    // Keys reach the till before any focused widget: scanner bursts, shortcuts, amounts.
    m_dialogs->setAmountKeys([this]() -> HardwareKeys * { return _amountKeysKey(); });
    // On a narrow till a customer taken over gets the panel as a page of its own.
    SheetPosDialogs::CustomerPanel panel;
    panel.open = [this] { _showRightSidebarModal(); };
    // The page counts as open while the guarded pointer is alive; QPointer clears itself when the
    // page is deleted.
    panel.isOpen = [this] { return !_cartModalContext.isNull(); };
    panel.close = [this] { closeCartPage(); };
    m_dialogs->setCustomerPanel(std::move(panel));
    QPointer<PosScreenState> keyState(m_state);
    // The handler answers false once the state or the view is destroyed, and while the overlay
    // host keeps the screen's page away; only then does the state see the key.
    m_keyHandler = std::make_unique<AppKeyHandler>([keyState, view](QKeyEvent *event) {
        return keyState && view && !view->isKeptAway() && keyState->_handleKeyEvent(event);
    });
    // The claim check uses the same guards before it asks the state whether it claims the key.
    m_keyHandler->setClaim([keyState, view](const QKeyEvent *event) {
        return keyState && view && !view->isKeptAway() && keyState->_claimsShellKey(event);
    });
    // If the till type is not loaded yet, this first refresh leaves only the loading label in
    // view.
    refresh();

    // The start: the till comes up from the bottom edge in 300 ms, easing out.
    _slideAnimation = new QVariantAnimation(this);
    // The value is the fraction of the height still to travel: 1 starts the body one full height
    // down, 0 is its resting place.
    _slideAnimation->setStartValue(1.0);
    _slideAnimation->setEndValue(0.0);
    _slideAnimation->setDuration(300);
    _slideAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slideAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_slideOffset = v.toDouble();
        placeForSlide();
    });
    // Zeroing the offset and running the layout again puts every widget back where the layout
    // places it, undoing the manual moves.
    connect(_slideAnimation, &QVariantAnimation::finished, this, [this] {
        m_slideOffset = 0;
        layout()->invalidate();
        layout()->activate();
    });
    _slideAnimation->start();
}

// Example: an offset of 0.25 on an 800-pixel screen gives dy 200, so the visible label or body
// sits 200 pixels lower, with its x unchanged.
void POSScreen::placeForSlide()
{
    // Moved after the layout placed them; the layout puts them back when the slide ends.
    const int dy = int(m_slideOffset * height());
    for (QWidget *w : {static_cast<QWidget *>(m_loading), m_body})
        if (w && w->isVisible())
            w->move(w->x(), dy);
}

POSScreen::~POSScreen()
{
    // The state ends before the widgets it may still report to.
    m_keyHandler.reset();
    // These bodies were unparented, so the screen's destruction would not take them; deleting them
    // here stops them outliving it, and QPointer skips those already gone.
    for (const QPointer<QWidget> &old : std::as_const(m_oldBodies))
        delete old.data();
    // Both hooks point into this screen; they are cleared before dispose so the state cannot call
    // them during teardown.
    m_state->_cartModalSetState = nullptr;
    m_state->_closeRoute = nullptr;
    m_state->dispose();
}

// Null while no amount entry is built, since each rebuild resets m_amount and only the amount
// content creates one.
HardwareKeys *POSScreen::_amountKeysKey() const
{
    return m_amount ? m_amount->keys() : nullptr;
}

// Falls back to the screen's own width while it is its own window, that is, before it is placed in
// one.
double POSScreen::windowWidth() const
{
    const QWidget *w = window();
    return w && w != this ? w->width() : width();
}

// Until the till type is known only loaded is filled in and the other fields keep their defaults;
// every filled field decides which widgets get built, and refresh compares the whole key.
POSScreen::LayoutKey POSScreen::layoutKey() const
{
    const PosScreenState &s = *m_state;
    LayoutKey k;
    k.loaded = s._posTypeLoaded;
    if (!k.loaded)
        return k;
    const PosProfile profile = s._profile();
    k.layout = PosLayout::forWidth(s._windowWidth, profile);
    k.cartOnLeft = profile.cartOnLeft;
    k.largeButtons = profile.largeButtons;
    k.showKeypad = profile.showKeypad;
    k.posType = s._posType;
    k.content = posTabContent(s._tabIndex, s._posType);
    k.quickPanel = quickKeysInPanel(k.layout, s._tabIndex, s._posType);
    return k;
}

void POSScreen::refresh()
{
    // A refresh started while one is running returns at once, so a rebuild never begins inside
    // another.
    if (m_refreshing)
        return;
    m_refreshing = true;
    PosScreenState &s = *m_state;
    // The width is written first so that layoutKey reads the current window width.
    s.setWindowWidth(windowWidth());
    const LayoutKey key = layoutKey();
    if (!m_key || *m_key != key)
        _buildPOSInterface(key);
    // Set on every refresh so that a language change also reaches the loading label.
    m_loading->setText(t(QStringLiteral("common.loading")));

    // These updates run on every refresh, rebuilt or not; m_tabs and m_actionBar are null when the
    // current layout has no such widget.
    if (m_tabs)
        m_tabs->setTabs(_posTabs(s._posType), s._tabIndex, key.largeButtons);
    if (m_quickPanel)
        m_quickPanel->setKeys(s._quickKeys, s._profile());
    if (m_actionBar)
        m_actionBar->setValues(s._isGamesPos(), money::format(s._payableAmount()),
                               !s._gamesLoading && !s._couponsLoading);
    if (_cartModalContext) {
        _cartModalContext->setGamesTill(s._isGamesPos());
        _cartModalContext->setLoading(s._gamesLoading || s._couponsLoading);
    }
    scheduleTabOrder();
    m_refreshing = false;
}

// Folds any number of requests in one event-loop pass into a single queued orderTabStops, so the
// chain is made once, after all rebuilds of that pass.
void POSScreen::scheduleTabOrder()
{
    if (m_tabOrderDue)
        return;
    m_tabOrderDue = true;
    QMetaObject::invokeMethod(this, &POSScreen::orderTabStops, Qt::QueuedConnection);
}

void POSScreen::orderTabStops()
{
    // Clearing the flag first lets later changes schedule another pass; regions deleted since they
    // were registered are skipped.
    m_tabOrderDue = false;
    QList<QWidget *> regions;
    for (const QPointer<QWidget> &region : std::as_const(m_tabRegions))
        if (region)
            regions << region.data();
    wt::chainInReadingOrder(regions);
}

void POSScreen::_buildPOSInterface(const LayoutKey &key)
{
    m_key = key;
    // The old widgets may be the ones whose click led here: they go after this event.
    if (m_body) {
        // The old body is hidden and unparented at once, so it leaves the layout and the screen
        // now, and it is kept in m_oldBodies so the destructor can delete it if the screen goes
        // first.
        m_body->hide();
        layout()->removeWidget(m_body);
        m_body->setParent(nullptr);
        m_body->deleteLater();
        // Entries for bodies already deleted are pruned before the new one is added, so the list
        // does not keep growing.
        m_oldBodies.removeAll(nullptr);
        m_oldBodies << m_body;
    }
    // Every region pointer is cleared; the builders below set again only those the new layout has.
    m_body = nullptr;
    m_tabs = nullptr;
    m_amount = nullptr;
    m_actionBar = nullptr;
    m_tabRegions.clear();
    m_loading->setVisible(!key.loaded);
    // Without a loaded till type only the loading label shows, and an open cart page is closed
    // too.
    if (!key.loaded) {
        closeCartPage();
        return;
    }

    auto *body = new TillBackground(this);
    body->setObjectName(QStringLiteral("posBody"));
    if (key.layout.kind == PosLayoutKind::phone) {
        auto *col = new QVBoxLayout(body);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto *content = new QWidget(body);
        content->setObjectName(QStringLiteral("posPhoneContent"));
        auto *cc = new QVBoxLayout(content);
        cc->setContentsMargins(kPhoneMargin, kPhoneMargin, kPhoneMargin, kPhoneMargin);
        cc->addWidget(_buildMainContentArea(key, content));
        col->addWidget(content, 1);
        m_actionBar = new PhoneActionBar(body);
        // The action bar's handlers hold a guarded pointer, so a press after the state is gone
        // does nothing.
        QPointer<PosScreenState> guard(m_state);
        connect(m_actionBar, &PhoneActionBar::scanPressed, this, [guard] {
            if (guard)
                guard->_showQRScannerBottomSheet();
        });
        connect(m_actionBar, &PhoneActionBar::registerPressed, this, [guard] {
            if (guard)
                guard->_showRegisterCustomerSheet();
        });
        connect(m_actionBar, &PhoneActionBar::refreshPressed, this, [guard] {
            if (guard)
                guard->_refreshPOSData();
        });
        // The menu and the cart page are opened by the screen, not by the state.
        connect(m_actionBar, &PhoneActionBar::menuPressed, this, &POSScreen::_showLeftSidebarModal);
        connect(m_actionBar, &PhoneActionBar::cartPressed, this, &POSScreen::_showRightSidebarModal);
        col->addWidget(m_actionBar);
        m_tabRegions << m_actionBar;
    } else {
        // Leaving the phone layout: its cart page has no place in the others.
        closeCartPage();
        auto *row = new QHBoxLayout(body);
        row->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
        row->setSpacing(kGap);
        QWidget *main = buildMainColumn(key, body);
        QWidget *side = buildSideCard(key, body);
        // Only the main column stretches; the side card keeps the fixed width set in
        // buildSideCard, and cartOnLeft only decides which side it takes.
        if (key.cartOnLeft) {
            row->addWidget(side);
            row->addWidget(main, 1);
        } else {
            row->addWidget(main, 1);
            row->addWidget(side);
        }
    }
    m_body = body;
    // The root layout holds the loading label and this body; the body takes the stretch.
    static_cast<QVBoxLayout *>(layout())->addWidget(body, 1);
    body->show();
    scheduleTabOrder();
    // The old layout may have held the focus; it went with it.
    QMetaObject::invokeMethod(this, &POSScreen::claimKeyboard, Qt::QueuedConnection);
}

// Mode tabs over the content area; it sets m_tabs, which refresh then fills with the tabs for the
// till type.
QWidget *POSScreen::buildMainColumn(const LayoutKey &key, QWidget *parent)
{
    auto *main = new QWidget(parent);
    main->setObjectName(QStringLiteral("posMainColumn"));
    auto *col = new QVBoxLayout(main);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_tabs = new PosModeTabs(main);
    QPointer<PosScreenState> guard(m_state);
    // The pills can be chosen with or without a customer.
    connect(m_tabs, &PosModeTabs::tabChosen, this, [guard](int index) {
        if (guard)
            guard->_selectTab(index);
    });
    col->addWidget(m_tabs);
    m_tabRegions << m_tabs;
    col->addWidget(_buildMainContentArea(key, main), 1);
    return main;
}

QWidget *POSScreen::_buildMainContentArea(const LayoutKey &key, QWidget *parent)
{
    PosScreenState &s = *m_state;
    QWidget *area = nullptr;
    bool twoColumns = false; // the amount entry and the quick keys each a column of their own
    switch (key.content) {
    case PosTabContent::games:
        area = pos_areas::_buildGamesMainContent(s, parent);
        break;
    case PosTabContent::coupons:
        area = pos_areas::_buildCouponsMainContent(s, parent);
        break;
    case PosTabContent::catalogue:
        area = pos_areas::_buildProductSelectionContent(s, parent);
        break;
    case PosTabContent::amount:
        if (key.quickPanel) {
            // Wide simple till: the amount entry in its own column, the quick keys beside it.
            area = new QWidget(parent);
            auto *row = new QHBoxLayout(area);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kGap);
            m_amount = new PosAmountEntry(s, false, false, area);
            // The amount column's width comes from the layout; the quick keys take the rest of the
            // row.
            m_amount->setFixedWidth(key.layout.amountColumnWidth);
            row->addWidget(m_amount);
            auto *panel = new QuickKeysPanel(area);
            m_quickPanel = panel;
            QPointer<PosScreenState> guard(m_state);
            // The index is checked against the state's current keys, since they may have changed
            // after the panel was filled.
            connect(panel, &QuickKeysView::keyPressed, this, [guard](int i) {
                if (guard && guard->_quickKeys.is_array() && i < int(guard->_quickKeys.size()))
                    guard->_quickKeyPressed(guard->_quickKeys[std::size_t(i)]);
            });
            panel->setKeys(s._quickKeys, s._profile());
            row->addWidget(panel, 1);
            m_tabRegions << m_amount << panel;
            twoColumns = true;
        } else {
            m_amount = new PosAmountEntry(s, true, key.layout.kind == PosLayoutKind::phone, parent);
            area = m_amount;
        }
        break;
    }
    // Keeps a name a builder already gave the widget, and names it posContentArea otherwise.
    area->setObjectName(area->objectName().isEmpty() ? QStringLiteral("posContentArea") : area->objectName());
    // In the two-column case the entry and the panel were registered one by one, so their wrapper
    // is not added as well.
    if (!twoColumns)
        m_tabRegions << area;
    return area;
}

QWidget *POSScreen::buildSideCard(const LayoutKey &key, QWidget *parent)
{
    auto *card = new posui::Card(parent, 16);
    card->setObjectName(QStringLiteral("posSideCard"));
    // The side card is registered below as one region for the tab order, so the whole panel takes
    // one place in that chain.
    card->setFixedWidth(key.layout.sidePanelWidth);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    auto *panel = new PosSidePanel(*m_state, card);
    // Tab requests from the panel go through onTabRequested, which also closes any cart page.
    connect(panel, &PosSidePanel::tabRequested, this, &POSScreen::onTabRequested);
    col->addWidget(panel);
    m_tabRegions << card;
    return card;
}

void POSScreen::onTabRequested(int index)
{
    m_state->_selectTab(index);
    // On the phone the chosen tab lies under the cart page.
    closeCartPage();
}

// A fresh menu sheet is built on each call, with the current tabs, tab index and whether a
// customer is held; a chosen tab goes straight to the state.
void POSScreen::_showLeftSidebarModal()
{
    const PosScreenState &s = *m_state;
    auto *menu = new PosMenuSheet(_posTabs(s._posType), s._tabIndex, s._hasCustomerData());
    QPointer<PosScreenState> guard(m_state);
    connect(menu, &PosMenuSheet::chosen, this, [guard](int index) {
        if (guard)
            guard->_selectTab(index);
    });
    SheetOptions options;
    options.isScrollControlled = true;
    options.backgroundColor = QColor(Qt::transparent);
    adaptive_sheet::openAdaptiveSheet(this, menu, options);
}

void POSScreen::_showRightSidebarModal()
{
    // At most one cart page exists at a time: a second request only raises the open one.
    if (_cartModalContext) {
        _cartModalContext->raise();
        return;
    }
    // The side panel is made without a parent and handed to the CartPage.
    auto *panel = new PosSidePanel(*m_state);
    connect(panel, &PosSidePanel::tabRequested, this, &POSScreen::onTabRequested);
    _cartModalContext = new CartPage(this, m_state->_isGamesPos(), panel);
    QPointer<PosScreenState> guard(m_state);
    connect(_cartModalContext, &CartPage::closeRequested, this, &POSScreen::closeCartPage);
    connect(_cartModalContext, &CartPage::refreshPressed, this, [guard] {
        if (guard)
            guard->_refreshPOSData();
    });
    // Every change of the till repaints the page while it is open.
    QPointer<CartPage> page(_cartModalContext);
    // This hook updates only the loading flag; refresh also sets games-till and loading while the
    // page is open.
    m_state->_cartModalSetState = [page, guard] {
        if (page && guard)
            page->setLoading(guard->_gamesLoading || guard->_couponsLoading);
    };
    _cartModalContext->setLoading(m_state->_gamesLoading || m_state->_couponsLoading);
    _cartModalContext->show();
    _cartModalContext->raise();
    // The page takes the focus, so keys go to it.
    _cartModalContext->setFocus();
}

CartPage *POSScreen::cartPage() const
{
    return _cartModalContext.data();
}

void POSScreen::closeCartPage()
{
    // The hook is cleared even when no page is open, so it never points at a dead page.
    m_state->_cartModalSetState = nullptr;
    if (!_cartModalContext)
        return;
    _cartModalContext->hide();
    // Deletion waits for the event loop because the close may come from closeRequested, that is,
    // from inside the page.
    _cartModalContext->deleteLater();
    _cartModalContext = nullptr;
}

void POSScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize works out the key again; a width that leads to another layout kind rebuilds the
    // body.
    refresh();
}

void POSScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's width is known only once the till is in it.
    refresh();
    if (OverlayHost *host = OverlayHost::of(this))
        connect(host, &OverlayHost::sheetClosed, this, &POSScreen::claimKeyboard,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // After the page it lies on came to the front (a sign-in), once the focus has settled.
    QMetaObject::invokeMethod(this, &POSScreen::claimKeyboard, Qt::QueuedConnection);
}

bool POSScreen::isKeptAway() const
{
    const OverlayHost *host = OverlayHost::of(this);
    // While this is true, the key handlers set up in the constructor answer false.
    return host && host->isKept(host->pageOf(this));
}

void POSScreen::claimKeyboard()
{
    // The keyboard is taken only while the till is visible and its route is the current one.
    if (!isVisible() || !m_dialogs->tillRouteIsCurrent())
        return;
    QWidget *focus = QApplication::focusWidget();
    // Focus already inside the screen, in a text field, or showing a focus ring elsewhere is left
    // where it is.
    if (focus && (focus == this || isAncestorOf(focus)))
        return;
    if (focus && (focusIsInTextField() || wt::showsFocusRing(focus)))
        return;
    // The amount entry's keys are preferred when they are shown; otherwise the screen itself takes
    // the focus.
    HardwareKeys *keys = _amountKeysKey();
    if (keys && keys->isVisible())
        keys->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool POSScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Region colours, like their texts, are taken when a region is built: a theme switch
    // (a new application palette) builds them again, or totals and headings keep the old
    // theme's ink on the new ground.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && m_key) {
        // m_key is set only once a body has been built; before that there is nothing to rebuild.
        m_key.reset();
        refresh();
    }
    // The event is never consumed, so the rest of the application still gets it.
    return QWidget::eventFilter(watched, event);
}

} // namespace mirevo
