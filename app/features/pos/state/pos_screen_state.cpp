// The till's lifecycle: start, settings, connectivity watch, reset, refresh and end.
#include "features/pos/state/pos_screen_state.h"

#include "core/models/api_response.h"
#include "core/providers/notification_provider.h"
#include "core/services/api_service.h"
#include "core/services/before_leave_hook.h"
#include "core/services/device_preferences.h"
#include "core/services/offline_service.h"
#include "core/services/preferences.h"
#include "core/services/shop_pos_type.h"
#include "core/services/sync_service.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/scan_input.h"

#include <cmath>
#include <stdexcept>

#include "moc_pos_screen_state.cpp"

namespace mirevo {

namespace {

// The plain percentage rule of the older "discounts" list.
SaleDiscount legacyPercentRule(std::int64_t percent)
{
    SaleDiscount rule;
    rule.id = 0;
    rule.name = QString(money::kMinusSign) + QString::number(percent) + QStringLiteral(" %");
    rule.type = DiscountType::percent;
    rule.value = double(percent);
    return rule;
}

} // namespace

PosScreenState::PosScreenState(Config config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_sale(std::make_unique<Sale>())
{
    bool ok = false;
    const qint64 id = m_config.shopId.toLongLong(&ok);
    shopId = ok ? id : 1;
    _onlineTimer.setInterval(kOnlineCheckMs);
    connect(&_onlineTimer, &QTimer::timeout, this, [this] { _checkOnlineStatus(); });
}

PosScreenState::~PosScreenState()
{
    if (m_mounted)
        dispose();
}

void PosScreenState::setState(const std::function<void()> &change)
{
    if (change)
        change();
    if (m_mounted)
        _keepSessionWithCustomer();
    // A new customer, a cleared one or a reset gives a new session id: the customer's
    // updates are heard on the new session's channel only.
    if (m_sessionListening && _sessionId != m_listenedSessionId)
        _followSessionChannel();
    emit changed();
    if (_cartModalSetState)
        _cartModalSetState();
    // A payment that got its answer, or a sale that is no longer open (parked, finished,
    // cleared by whoever works the till now), may let a refused way out be taken (the reset
    // of an accepted sale ends its phase first).
    bool tell = false;
    if (const SalePayment now = _salePayment(); now != m_phaseTold) {
        m_phaseTold = now;
        tell = now == SalePayment::open || now == SalePayment::unknown;
    }
    if (const bool open = _hasOpenSale(); open != m_saleOpenTold) {
        m_saleOpenTold = open;
        tell = tell || !open;
    }
    if (tell)
        QTimer::singleShot(0, &leaveAnswers(), [] { emit leaveAnswers().changed(); });
}

void PosScreenState::initState()
{
    if (m_mounted)
        return;
    m_mounted = true;

    m_sale->takeCustomer(m_config.scanData);

    QPointer<PosScreenState> self(this);
    setBeforeLeaveHook(this, [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->_beforeLeave();
    });

    if (const Json &sid = jsonAt(_currentScanData(), "sessionId"); !sid.is_null()) {
        _sessionId = jsonText(sid);
    } else {
        const Json &cardId = jsonAt(jsonAt(_currentScanData(), "card"), "id");
        _sessionId = QStringLiteral("session_%1_%2")
                         .arg(Clock::instance().now().toMSecsSinceEpoch())
                         .arg(cardId.is_null() ? QStringLiteral("unknown") : jsonText(cardId));
    }

    m_sessionCustomer = _currentScanData();
    m_sessionOf = _sessionId;

    _initializeSyncMonitoring();
    _preventDeviceKeyboard();

    // A settings file that cannot be read (staff are told once, app-wide) leaves the till
    // with the defaults of absent keys.
    _askPaymentMethod = Preferences::orDefault(&DevicePreferences::askPaymentMethod, false);

    _loadPosPreferences();
    m_listeners << connect(&DevicePreferences::posChanges(), &PosChangeCounter::changed, this,
                           [this] { _loadPosPreferences(); });

    _refreshParkedCount();
    _loadQuickKeys();
    _resetDiscountForNewCustomer();
    _setupKeyboardListener();

    // What the till does once it is on screen.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_mounted)
            return;
        self->_loadPosType();
        self->_initializeSession();
        // A sale whose answer never came (the program stopped, or the connection was lost)
        // is shown before anything else is rung up.
        self->_reviewSalesInFlight(std::nullopt, true);
        self->_initializeRealtimeSubscriptions();
        self->_loadCoupons();
        self->_loadGames();
        if (self->m_config.autoOpenCoupon)
            self->_autoOpenCouponDetails();
        if (self->m_config.onRegisterReset)
            self->m_config.onRegisterReset(
                [self] { return self && self->m_mounted ? self->_resetFullPOS() : TillReset::kept; });
    });
}

void PosScreenState::_preventDeviceKeyboard()
{
    // After the first frame no text field keeps the focus: the scanner's bursts and the
    // till's keys reach the till, and a touch till opens no on-screen keyboard.
    QPointer<PosScreenState> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_mounted && self->dialogs())
            self->dialogs()->unfocusTextFields();
    });
}

void PosScreenState::dispose()
{
    if (!m_mounted)
        return;
    clearBeforeLeaveHook(this);
    _handleBackNavigation();
    _sendSessionEndSignal();

    for (const auto &c : m_listeners)
        disconnect(c);
    m_listeners.clear();
    _onlineTimer.stop();
    delete _scanFlushTimer.data();
    delete _couponTimer.data();

    if (_unsubscribeRealtime) {
        try {
            _unsubscribeRealtime();
        } catch (...) {
        }
        _unsubscribeRealtime = nullptr;
    }
    _stopSessionListening();
    m_mounted = false;
}

QCoro::Task<void> PosScreenState::_beforeLeave()
{
    // In the till's own words: the way out may be asked from a page that covers the till.
    if (const std::optional<QString> refusal = _parkBeforeLeaving())
        throw ParkFailedError(refusal->toStdString());
    co_return;
}

std::optional<QString> PosScreenState::_parkBeforeLeaving()
{
    if (!m_mounted)
        return std::nullopt;
    if (m_sale->phase() == SalePhase::sending) {
        // Its answer decides whether it was paid: the sale can neither be parked nor dropped.
        const QString text = t(QStringLiteral("pos.leave_payment_running"));
        _showTopSnackBar(text, kErrorColor, 5000);
        return text;
    }
    if (m_sale->phase() == SalePhase::accepted || !_hasOpenSale())
        return std::nullopt; // a paid sale is recorded; its reset is all that was left to do
    QString refusal;
    if (_parkOpenSale(t(QStringLiteral("pos.parked_saved")), &refusal))
        return std::nullopt;
    return refusal;
}

bool PosScreenState::_hasOpenSale() const
{
    return _saleAmount() > 0 || !_cart().empty() || !_lines().empty();
}

PosProfile PosScreenState::_profile() const
{
    PosProfile::Options o;
    o.mode = _posModePref;
    o.keypad = _keypadPref;
    o.largeButtons = _largeButtons;
    o.cartOnLeft = _cartOnLeft;
    return PosProfile::resolve(_windowWidth, o);
}

void PosScreenState::_loadPosPreferences()
{
    const QString mode = Preferences::orDefault(&DevicePreferences::posMode, QStringLiteral("auto"));
    const QString keypad = Preferences::orDefault(&DevicePreferences::posKeypad, QStringLiteral("auto"));
    const bool large = Preferences::orDefault(&DevicePreferences::posLargeButtons, false);
    const bool left = Preferences::orDefault(&DevicePreferences::posCartOnLeft, false);
    if (!m_mounted)
        return;
    setState([&] {
        _posModePref = mode;
        _keypadPref = keypad;
        _largeButtons = large;
        _cartOnLeft = left;
    });
}

void PosScreenState::_loadPosType()
{
    const QString type = Preferences::orDefault(&ShopPosType::current, QStringLiteral("simple"));
    if (!m_mounted)
        return;
    setState([&] {
        _posType = type;
        _posTypeLoaded = true;
        _tabIndex = type == u"games" ? 1 : 0;
    });
    if (type == u"full")
        _loadCategories();
}

QCoro::Task<void> PosScreenState::_loadQuickKeys()
{
    QPointer<PosScreenState> self(this);
    try {
        auto request = ApiService::get(QStringLiteral("/shops/%1/pos-settings").arg(shopId));
        const ApiResponse response = co_await std::move(request);
        if (!self || !m_mounted)
            co_return;

        Json settings; // null: no settings object
        if (response.success && response.data) {
            settings = *response.data;
            if (settings.is_object() && jsonAt(settings, "data").is_object())
                settings = Json(settings["data"]);
        }
        const bool isMap = settings.is_object();
        const Json none;
        const Json &quickKeys = isMap ? jsonAt(settings, "quick_keys") : none;
        const Json &parts = isMap ? jsonAt(settings, "purchase_parts") : none;
        const Json &discounts = isMap ? jsonAt(settings, "discounts") : none;
        const Json &rules = isMap ? jsonAt(settings, "discount_rules") : none;

        // Each field is stored as soon as it is read: a malformed later field leaves the
        // earlier ones in place and the rest as they were.
        std::vector<SaleDiscount> newRules;
        if (rules.is_array() && !rules.empty()) {
            for (const Json &r : rules)
                if (r.is_object())
                    newRules.push_back(SaleDiscount::fromJson(r));
        } else if (discounts.is_array()) {
            for (const Json &d : discounts) {
                const std::optional<double> n = d.is_number() ? std::optional<double>(d.get<double>()) : std::nullopt;
                if (n && *n >= 1 && *n <= 99)
                    newRules.push_back(legacyPercentRule(std::int64_t(std::trunc(*n))));
            }
        }
        _discountRules = std::move(newRules);
        if (parts.is_array())
            _purchaseParts = parts;
        if (quickKeys.is_array()) {
            Json kept = Json::array();
            for (const Json &k : quickKeys) {
                if (!k.is_object() || jsonAt(k, "type") != Json("amount"))
                    continue;
                if (jsonReal(jsonAt(k, "amount")).value_or(0) > 0)
                    kept.push_back(k);
            }
            _quickKeys = std::move(kept);
        }
        setState();
    } catch (...) {
        if (self && m_mounted)
            setState();
    }
    if (self)
        emit settingsLoaded();
}

void PosScreenState::_initializeSyncMonitoring()
{
    m_listeners << connect(&SyncService::instance(), &SyncService::statusChanged, this,
                           [this](SyncStatus) { _onSyncStatusChanged(); });
    _checkInitialSyncStatus();
    _onlineTimer.start();
}

void PosScreenState::_onSyncStatusChanged()
{
    if (!m_mounted)
        return;
    setState();
    // A catalogue till shows what a full sync brought: after the first one its categories
    // come in, instead of "no categories" until the next sign-in. Only a full sync: the quick
    // one pulls nothing, and it is what a category read answered by the backend (an empty
    // store) starts, so reading again after it would ask the backend over and over.
    const SyncService &sync = SyncService::instance();
    if (_posType == u"full" && sync.status() == SyncStatus::success && sync.lastEndedWasFull()) {
        if (_categoriesLoading)
            m_categoriesStale = true;
        else
            _loadCategories();
    }
}

QCoro::Task<void> PosScreenState::_checkInitialSyncStatus()
{
    QPointer<PosScreenState> self(this);
    try {
        const bool online = co_await OfflineService::instance().isOnline();
        if (!self || !m_mounted)
            co_return;
        setState([&] { _isOnline = online; });
        if (online && co_await SyncService::instance().needsSync())
            _startSync();
    } catch (...) {
    }
}

QCoro::Task<void> PosScreenState::_startSync()
{
    SyncService &sync = SyncService::instance();
    // One that runs already is someone else's to report.
    if (sync.status() == SyncStatus::syncing)
        co_return;
    QPointer<PosScreenState> self(this);
    auto syncing = sync.syncAll();
    const bool ok = co_await std::move(syncing);
    // A catalogue that stopped part-way for a full disk is said as a forced sync says it:
    // otherwise the tiles show the backend's counts over what the till could not keep.
    if (!ok && sync.status() == SyncStatus::error && sync.lastFailureWasDiskFull() && self && m_mounted)
        _showTopSnackBar(t(QStringLiteral("pos.forceSyncDiskFull")), kErrorColor, 10000);
}

QCoro::Task<void> PosScreenState::_checkOnlineStatus()
{
    QPointer<PosScreenState> self(this);
    try {
        const bool online = co_await OfflineService::instance().isOnline();
        if (!self || !m_mounted || online == _isOnline)
            co_return;
        setState([&] { _isOnline = online; });
        // Only the change to online starts a sync; staying online does not.
        if (online)
            _startSync();
    } catch (...) {
    }
}

TillReset PosScreenState::_resetFullPOS()
{
    // A sale that may be recorded is not dropped: it is parked whole, with its mark, and the
    // park clears the till. One whose answer is awaited stays: the answer decides.
    if (m_sale->ruleFor(SaleChange::reset) == SaleRule::parkFirst)
        return _parkOpenSale(t(QStringLiteral("pos.parked_may_be_recorded"))) ? TillReset::parked : TillReset::kept;
    if (_refuses(SaleChange::reset))
        return TillReset::kept;
    const TillReset outcome = m_sale->phase() == SalePhase::accepted ? TillReset::ended : TillReset::cleared;
    // One reset per sale: a reset by hand in the paid sale's last moments leaves nothing due.
    _saleEndTimer.stop();
    _saleEndStage = 0;
    m_resetAwaitsAnnouncement = false;
    _cancelCouponReservations();

    // The session of the customer held now ends, whatever the state change below clears.
    _sendSessionEndSignal();

    _customerChanged();
    setState([&] {
        m_sale->reset();
        _coupons.clear();
        _games.clear();
        _tabIndex = _defaultTabIndex();
        _searchQuery.clear();
        _searchController.clear();
        _showingCategories = true;
        _categoryPage = 0;
        _categoryPageController.jumpToPage(0);
        // The catalogue leaves its products view; a product load still running is dropped.
        ++m_catalogueGeneration;
        _selectedCategoryId.reset();
        _products = Json::array();
        _productFilter = {};
        _productsLoading = false;
        _searchResults.clear();
        m_searchPaged = false;
        m_searchNext.reset();
        m_searchReading = false;
        _sessionId = QStringLiteral("session_%1_reset").arg(Clock::instance().now().toMSecsSinceEpoch());
        _gamesLoading = false;
        _couponsLoading = false;
        _scanInProgress = false;
    });

    _loadQuickKeys();
    _loadCoupons();
    _loadGames();
    _loadCategories();
    return outcome;
}

QCoro::Task<void> PosScreenState::_refreshPOSData(bool announce)
{
    if (!m_mounted)
        co_return;
    QPointer<PosScreenState> self(this);
    const std::uint64_t askedFor = m_customerGeneration;
    try {
        co_await _refreshCustomerData();
    } catch (...) {
    }
    // A refresh that outlived its customer refreshed nothing: the new customer's loads
    // report for themselves.
    if (!self || !m_mounted || m_customerGeneration != askedFor)
        co_return;
    if (announce)
        _showTopSnackBar(t(QStringLiteral("pos.data_refreshed")), kSuccessColor);
    setState([&] {
        _couponsLoading = false;
        _gamesLoading = false;
    });
}

void PosScreenState::_handleBackNavigation()
{
    // The coupons of a paid sale were redeemed with it: nothing of it is to be released.
    if (m_sale->phase() == SalePhase::accepted)
        return;
    // The till ends as every way out of it does: the sheet nobody paid goes first, and its
    // reservations are released with the rest.
    if (m_sale->ruleFor(SaleChange::park) == SaleRule::closeSheetFirst)
        _closePaymentSheet();
    try {
        if (couponReservations(_cart()).isEmpty())
            return;
        _cancelCouponReservations();
        if (m_sale->changeCart(SaleChange::releaseCoupons, withoutCouponLines(_cart())))
            _calculateCartTotal();
    } catch (...) {
    }
}

void PosScreenState::_showError(const QString &message)
{
    NotificationProvider::instance().showError(message);
}

void PosScreenState::_showSuccess(const QString &message)
{
    NotificationProvider::instance().showSuccess(message);
}

void PosScreenState::_showTopSnackBar(const QString &message, std::optional<QColor> backgroundColor,
                                      std::optional<int> durationMs)
{
    emit topBanner(message, backgroundColor.value_or(kSuccessColor), durationMs.value_or(3000));
}

} // namespace mirevo
