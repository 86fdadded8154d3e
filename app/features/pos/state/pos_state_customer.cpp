// Who the customer is: the card scan, taking a customer record over, refreshing and
// clearing the held customer, and the registration and purchase-history openers.
#include "features/pos/state/pos_screen_state.h"

#include "core/providers/auth_provider.h"
#include "core/services/mirevo_card_api.h"
#include "core/utils/clock.h"
#include "core/theme/responsive_utils.h"
#include "core/utils/localization.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/till_pause.h"

#include <functional>

namespace mirevo {

bool PosScreenState::_answerStillCurrent(std::uint64_t askedFor, const char *refusedKey)
{
    if (m_customerGeneration == askedFor)
        return true;
    if (m_mounted)
        _showTopSnackBar(t(QString::fromLatin1(refusedKey)), kWarningColor);
    return false;
}

AuthProvider &PosScreenState::auth() const
{
    return m_config.auth ? *m_config.auth : AuthProvider::instance();
}

QString PosScreenState::_customerName() const
{
    const Json &owner = jsonAt(_currentScanData(), "owner");
    const Json &name = jsonAt(owner, "name");
    return owner.is_object() && !name.is_null() ? jsonText(name) : QString();
}

std::optional<std::int64_t> PosScreenState::_tierId() const
{
    return tierIdOf(_currentScanData());
}

bool PosScreenState::_hasCustomerData() const
{
    return _currentScanData().is_object() && !_currentScanData().empty() && _currentScanData().contains("card");
}

QCoro::Task<void> PosScreenState::_handleCardScan(QString code, QString source)
{
    // A card read while a sale is being sent or was paid is refused, not kept: the paid
    // sale keeps its customer and the next one starts empty.
    if (_refuses(SaleChange::customer))
        co_return;
    if (_scanInProgress)
        co_return; // one card scan at a time; a second one is dropped, not queued
    QPointer<PosScreenState> self(this);
    setState([&] { _scanInProgress = true; });

    std::optional<QString> unregisteredCard;
    std::optional<CustomerNotRegistered> newCustomer;
    // The card is read for the sale on the till now; a clear, a resumed sale or the reset
    // meanwhile put another sale there, which neither the answer nor its failure may touch.
    const std::uint64_t askedAt = m_customerGeneration;
    try {
        const std::optional<std::int64_t> shop = auth().currentShopId();
        if (!shop) {
            _showError(t(QStringLiteral("scan.shop_not_selected")));
        } else {
            ScanOptions options;
            options.askNew = true;
            options.source = source;
            const std::optional<Json> record = co_await MirevoCardApi::scanCard(code, *shop, options);
            if (self && m_mounted && _answerStillCurrent(askedAt, "scan.customer_changed")) {
                if (!record)
                    _showError(t(QStringLiteral("scan.cardNotFound")));
                else
                    co_await _applyScanResult(*record, *shop);
            }
        }
    } catch (const CardNotRegistered &e) {
        unregisteredCard = e.cardNumber.isEmpty() ? code : e.cardNumber;
    } catch (const CustomerNotRegistered &e) {
        newCustomer = e;
    } catch (...) {
        if (self && m_mounted)
            _showError(t(QStringLiteral("scan.scanFailed")));
    }
    if (!self)
        co_return;
    setState([&] { _scanInProgress = false; });
    if (!m_mounted || (!unregisteredCard && !newCustomer))
        co_return;
    // A failure opens the registration (and a typed number closes its sheet): only for the
    // sale it was read for.
    if (!_answerStillCurrent(askedAt, "scan.customer_changed"))
        co_return;
    // Registration would take a customer over: not while a sale is sent or paid, and no
    // sheet lying over the payment is closed for it.
    if (_refuses(SaleChange::customer))
        co_return;

    if (unregisteredCard)
        _showError(t(QStringLiteral("registerCustomer.cardNotRegistered")));
    // A typed number came from the manual entry sheet: the registration takes its place.
    if (source == u"manual" && dialogs() && dialogs()->canCloseTopRoute())
        dialogs()->closeTopRoute();
    if (unregisteredCard)
        co_await _showRegisterCustomerSheet(*unregisteredCard);
    else
        co_await _showRegisterCustomerSheet(std::nullopt, newCustomer->phone, newCustomer->data);
}

QCoro::Task<void> PosScreenState::_applyScanResult(Json record, std::int64_t recordShopId,
                                                   std::optional<QString> successMessage, const char *notTakenKey)
{
    // Checked before anything is closed: the payment sheet of a sale being sent stays.
    if (_refuses(SaleChange::customer))
        co_return;
    QPointer<PosScreenState> self(this);
    const std::uint64_t askedFor = m_customerGeneration;
    PosDialogs *view = dialogs();
    // A person answering the part chooser keeps it: it is asked again for the new customer
    // at the take-over, and nothing above the till is closed before.
    if (view && !m_partChoiceOpen) {
        if (_windowWidth >= ResponsiveUtils::desktopWidth || jsonAt(record, "owner").is_null()) {
            while (view->canCloseTopRoute())
                view->closeTopRoute();
        } else if (view->canCloseTopRoute()) {
            view->closeTopRoute();
        }
    }
    co_await tillPause(100);
    if (!self || !m_mounted || !_answerStillCurrent(askedFor, notTakenKey) || _refuses(SaleChange::customer))
        co_return;
    // The session announcement needs the signed-in staff member.
    if (!auth().user())
        throw std::runtime_error("no signed-in staff member");
    // Not waited for; it writes the new session id into the record before returning.
    _sendSessionCreated(record, recordShopId, *auth().user());
    _updatePOSWithScanData(record, jsonAt(record, "type") == "coupon");
    setState();
    _showSuccess(successMessage.value_or(t(QStringLiteral("scan.cardScannedSuccessfully"))));
}

void PosScreenState::_updatePOSWithScanData(Json map, bool isCoupon)
{
    if (_refuses(SaleChange::customer))
        return;
    try {
        PosDialogs *view = dialogs();
        const bool closeThenPanel = _windowWidth < ResponsiveUtils::desktopWidth && view && view->canCloseTopRoute();
        // Free products reserved by coupons belong to the customer whose coupons they are:
        // another customer's sale does not take them (the same card scanned again keeps them).
        const std::optional<std::int64_t> heldCard = cardIdOf(_currentScanData());
        if (!heldCard || heldCard != cardIdOf(map))
            _cancelPendingCouponsOnly();
        _customerChanged();
        const std::uint64_t generation = m_customerGeneration;
        setState([&] {
            m_sale->takeCustomer(map); // a new customer starts without redeemed points
            if (const Json &sid = jsonAt(_currentScanData(), "sessionId"); !sid.is_null())
                _sessionId = jsonText(sid);
            // The previous customer's coupons and games go at once: none of them is this
            // customer's to tap while theirs load.
            _coupons = Json::array();
            _games = Json::array();
        });
        // The sale stays: its lines are bound to what applies to this customer now.
        _remapLines();

        QPointer<PosScreenState> self(this);
        if (m_partChoiceOpen && view) {
            // The chooser was open for the previous customer: it is asked again at once for
            // this one's parts, the amount still pending, so the cashier's next key lands in it.
            view->closePartChoice();
            _addAmountLine();
        } else if (_hasParts() && _amountConfirmed() && _lines().empty() && _saleAmount() > 0) {
            // The amount typed before the customer came becomes the sale's first line.
            QTimer::singleShot(0, this, [self] {
                if (self && self->m_mounted)
                    self->_addAmountLine();
            });
        }

        auto panelChain = [](QPointer<PosScreenState> self, bool closeThenPanel) -> QCoro::Task<void> {
          try {
            if (closeThenPanel) {
                co_await tillPause(100);
                if (!self || !self->m_mounted)
                    co_return;
                // Nothing to close (or a part chooser the take-over asked, which stays): the
                // customer's lists are loaded all the same, never left as the previous one's.
                if (self->dialogs() && self->dialogs()->canCloseTopRoute() && !self->m_partChoiceOpen) {
                    self->dialogs()->closeTopRoute();
                    co_await tillPause(200);
                    if (!self || !self->m_mounted)
                        co_return;
                    self->setState([&] {
                        self->_couponsLoading = false;
                        self->_gamesLoading = false;
                    });
                    self->dialogs()->showCustomerPanel();
                    co_await tillPause(50);
                    if (!self || !self->m_mounted)
                        co_return;
                }
            }
            self->_loadCoupons();
            self->_loadGames();
          } catch (...) {
            if (self)
                self->_showError(QStringLiteral("Klaida atnaujinant POS sistemą"));
          }
        };
        panelChain(self, closeThenPanel);
        if (isCoupon) {
            // The scanned coupon opens on its own clock: whether the panel chain ran, ended
            // early because nothing could be closed, or is still waiting.
            auto openCoupon = [](QPointer<PosScreenState> self, std::uint64_t generation) -> QCoro::Task<void> {
                co_await tillPause(300);
                if (self && self->m_mounted && self->m_customerGeneration == generation)
                    co_await self->_autoOpenCouponDetails();
            };
            openCoupon(self, generation);
        }
    } catch (...) {
        _showError(QStringLiteral("Klaida atnaujinant POS sistemą"));
    }
}

QCoro::Task<void> PosScreenState::_refreshCustomerData()
{
    QPointer<PosScreenState> self(this);
    const std::uint64_t askedFor = m_customerGeneration;
    try {
        co_await _refreshCustomerStatistics();
        // Another customer came meanwhile: their own change loads their lists.
        if (!self || !m_mounted || m_customerGeneration != askedFor)
            co_return;
        auto coupons = _loadCoupons();
        auto games = _loadGames();
        co_await std::move(coupons);
        co_await std::move(games);
    } catch (...) {
    }
}

QCoro::Task<void> PosScreenState::_refreshCustomerStatistics()
{
    if (_currentScanData().empty())
        co_return;
    QPointer<PosScreenState> self(this);
    try {
        const std::optional<std::int64_t> shop = auth().currentShopId();
        if (!shop)
            co_return;
        const Json &card = jsonAt(_currentScanData(), "card");
        const Json &qr = jsonAt(card, "qr_code");
        const Json &number = jsonAt(card, "card_number");
        const QString code = !qr.is_null() ? jsonText(qr) : (!number.is_null() ? jsonText(number) : QString());
        if (code.isEmpty())
            co_return;
        // The answer belongs to the customer held now; another one may be scanned meanwhile.
        const std::uint64_t askedFor = m_customerGeneration;
        const std::optional<Json> answer = co_await MirevoCardApi::scanCard(code, *shop);
        if (!answer || !self || !m_mounted || m_customerGeneration != askedFor || _currentScanData().empty())
            co_return;
        // Points set before are checked against the balance and rules read now (a refund
        // may have taken some back), as the app's and the panel's points are; the points the
        // sale earns follow the rules and tier read now.
        const bool hadPoints = _pointsToRedeem() > 0;
        setState([&] {
            if (m_sale->refreshCustomerRecord(*answer))
                _workOutPoints();
        });
        // Points the card no longer covers were dropped: the customer's app stops showing them.
        if (hadPoints && !(_pointsToRedeem() > 0))
            _sendSessionUpdate(Json{{"pointsToRedeem", "0"}, {"calculatedPoints", std::int64_t(_calculatedPoints())}});
    } catch (...) {
        // A refresh that fails leaves the customer as held; the till's refresh reports itself.
    }
}

QCoro::Task<void> PosScreenState::_clearSelectedClient()
{
    // A second press while the first waits for the customer's app changes nothing more.
    if (m_clearingCustomer || _refuses(SaleChange::customer))
        co_return;
    QPointer<PosScreenState> self(this);
    // Coupon lines belong to the customer; the rest of the sale stays.
    _cancelPendingCouponsOnly();
    if (_realtime && !_sessionId.isEmpty() && !_sessionId.contains(QStringLiteral("_cleared"))) {
        // The customer's app hears that the session was cancelled before the till lets the
        // customer go; a failure to tell it does not keep the customer on the till.
        const std::uint64_t clearing = m_customerGeneration;
        m_clearingCustomer = true;
        m_sessionEnded = _sessionId; // the cancellation is this session's end
        auto cancelled = _sendSessionUpdate(Json{{"status", "cancelled"}, {"lastUpdatedBy", "staff"}});
        co_await std::move(cancelled);
        if (!self)
            co_return;
        m_clearingCustomer = false;
        // Another customer taken over meanwhile is not the one staff cleared; a sale sent
        // meanwhile keeps its customer.
        if (m_customerGeneration != clearing || !m_sale->allows(SaleChange::customer))
            co_return;
    }
    _customerChanged();
    setState([&] {
        m_sale->clearCustomer();
        _sessionId = QStringLiteral("session_%1_cleared").arg(Clock::instance().now().toMSecsSinceEpoch());
        _tabIndex = _isGamesPos() ? 1 : 0;
    });
    if (m_mounted)
        _remapLines(); // the sale stays, bound to what applies without a customer
    _loadCoupons();
    _loadGames();
}

QCoro::Task<void> PosScreenState::_showRegisterCustomerSheet(std::optional<QString> cardNumber,
                                                             std::optional<QString> phone,
                                                             std::optional<CustomerState> state)
{
    if (_refuses(SaleChange::customer))
        co_return;
    const std::optional<std::int64_t> shop = auth().currentShopId();
    if (!shop) {
        _showError(t(QStringLiteral("scan.shop_not_selected")));
        co_return;
    }
    if (!dialogs())
        co_return;
    QPointer<PosScreenState> self(this);
    const std::int64_t sheetShop = *shop;
    setState([&] { _registrationOpen = true; });
    RegisterCustomerRequest request;
    request.cardNumber = cardNumber;
    request.phone = phone;
    request.state = state;
    request.shopId = sheetShop;
    // The new customer belongs to the sale held when the sheet asked for the registration.
    auto askedFor = std::make_shared<std::uint64_t>(m_customerGeneration);
    request.onAsking = [self, askedFor] {
        if (self)
            *askedFor = self->m_customerGeneration;
    };
    request.onRegistered = [self, sheetShop, askedFor](Json record) -> QCoro::Task<void> {
        if (!self || !self->_answerStillCurrent(*askedFor, "registerCustomer.customer_changed"))
            co_return;
        self->setState([&] { self->_registrationOpen = false; });
        try {
            co_await self->_applyScanResult(std::move(record), sheetShop, t(QStringLiteral("registerCustomer.success")),
                                            "pos.registered_not_taken_over");
        } catch (...) {
            // The customer is registered; what failed is the till taking them over, and the
            // till says so itself. The sheet learns it was not handed over and offers no second
            // registration.
            if (self)
                self->_showTopSnackBar(t(QStringLiteral("pos.registered_not_taken_over")), kErrorColor, 6000);
            throw;
        }
    };
    std::exception_ptr failure;
    try {
        co_await dialogs()->showRegisterCustomer(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setState([&] { _registrationOpen = false; });
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> PosScreenState::_openPurchasesHistory()
{
    const std::optional<std::int64_t> cardId = cardIdOf(_currentScanData());
    const std::optional<QString> name = jsonString(jsonAt(jsonAt(_currentScanData(), "owner"), "name"));
    if (!cardId || !name || !dialogs()) {
        _showTopSnackBar(QStringLiteral("Nepavyko atidaryti pirkimų istorijos"), kErrorColor);
        co_return;
    }
    // A refund moves the customer's points: the card on the till is read again, unless
    // another customer is held by then.
    QPointer<PosScreenState> self(this);
    const std::uint64_t askedFor = m_customerGeneration;
    std::function<void()> onRefunded = [self, askedFor] {
        if (self && self->m_mounted && self->m_customerGeneration == askedFor)
            self->_refreshCustomerStatistics();
    };
    co_await dialogs()->showPurchasesHistory(*cardId, *name, std::move(onRefunded));
}

} // namespace mirevo
