// Taking a sale to the backend: the amount to pay, the payment sheet and its method, the
// create-transaction request with its outcomes, the end of a paid sale, and the points
// panel. The sheets answer through PosDialogs.
#include "features/pos/state/pos_screen_state.h"

#include "core/services/api_service.h"
#include "core/services/device_preferences.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/services/sales_in_flight.h"
#include "core/theme/responsive_utils.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"

#include <QSet>

#include <cmath>
#include <stdexcept>

namespace mirevo {

namespace {

constexpr int kSaleEndMs = 1500;
constexpr int kSecondCloseMs = 100;

QList<Json> cartList(const Json &cart)
{
    QList<Json> list;
    if (cart.is_array())
        for (const Json &line : cart)
            list << line;
    return list;
}

} // namespace

double PosScreenState::_payableAmount(double amount) const
{
    double points = 0;
    if (_pointsToRedeem > 0) {
        if (const auto rules = _pointsRules())
            points = _calculateAmountFromPoints(wholePoints(_pointsToRedeem), rules);
    }
    // Coupons never lower the amount: they enter a sale as free-product cart lines.
    return std::max(0.0, money::round(amount - _tierDiscountFor(amount) - points));
}

bool PosScreenState::_canProceed() const
{
    const double amount = _saleAmount > 0 ? _saleAmount : cartTotal(_cart);
    const bool somethingToPay = amount > 0 || (_cart.is_array() && !_cart.empty());
    return somethingToPay && (!_askPaymentMethod || _paymentMethodChosen());
}

void PosScreenState::_handlePaymentMethodChanged(const QString &method)
{
    setState([&] { _paymentMethod = method; });
    _sendSessionUpdate(Json{{"paymentMethod", method.toStdString()},
                            {"status", method.isEmpty() ? "amount_entered" : "payment_requested"},
                            {"lastUpdatedBy", "staff"}});
}

TransactionSale PosScreenState::_transactionSale() const
{
    TransactionSale sale;
    sale.customer = _currentScanData;
    sale.shopId = QString::number(shopId);
    sale.saleAmount = _saleAmount;
    sale.paymentMethod = _paymentMethod;
    sale.description = _description;
    sale.posType = _posType;
    sale.amountConfirmed = _amountConfirmed;
    sale.cart = cartList(_cart);
    sale.lines = _lines;
    sale.purchaseLines = _purchaseLines();
    sale.grossAmount = _grossAmount;
    sale.saleDiscount = _saleDiscount;
    sale.goodsAmount = _goodsAmount;
    sale.excludedAmount = _excludedAmount;
    // The same figure the totals show: summing the lines' discounts and the typed amount's
    // here as well counted a discount that was not part of the amount sent.
    sale.saleDiscountAmount = _saleDiscountAmount();
    sale.tierDiscount = _tierDiscountFor(_saleAmount);
    sale.pointsToRedeem = _pointsToRedeem;
    sale.manualAmountLabel = t(QStringLiteral("pos.manual_amount"));
    return sale;
}

QCoro::Task<TransactionOutcome> PosScreenState::_processTransaction(std::shared_ptr<Json> answer)
{
    QPointer<PosScreenState> self(this);
    // One sale goes out once: a second press, key or sheet while it is sent or after it was
    // accepted sends nothing.
    if (_paymentLocked())
        throw std::runtime_error("Payment already sent");
    if (!_canProceed()) {
        _showTopSnackBar(t(QStringLiteral("pos.enter_amount")));
        co_return TransactionOutcome::nothingToSend;
    }
    if (_paymentMethod && *_paymentMethod == u"app_payment") {
        // The customer pays in the app; the sale stays open here.
        if (m_mounted)
            _showTopSnackBar(t(QStringLiteral("pos.awaiting_customer_payment")), kWarningColor, 5000);
        co_return TransactionOutcome::leftToCustomerApp;
    }
    if (_unknownSaleId) {
        // This sale went out before and may be recorded already: only staff, having been
        // told, may send it again.
        const QString earlier = *_unknownSaleId;
        SaleInFlightNotice notice;
        if (const auto record = SalesInFlight::find(earlier))
            notice = _inFlightNotice(*record);
        bool again = false;
        if (PosDialogs *view = dialogs())
            again = co_await view->confirmResendUnknownSale(notice);
        if (!self || !again)
            co_return TransactionOutcome::nothingToSend;
        if (_paymentLocked())
            throw std::runtime_error("Payment already sent"); // a second sheet sent it meanwhile
        try {
            SalesInFlight::acknowledge(earlier); // staff have decided about it
        } catch (const PreferencesWriteError &) {
            logCaught(lcPos, "the earlier sending's record could not be removed");
        }
        _unknownSaleId.reset();
    }
    if (m_shownPayable) {
        // Staff agreed to the amount the sheet shows; a sale that no longer comes to it is
        // not sent behind their back.
        const double amount = _saleAmount > 0 ? _saleAmount : cartTotal(_cart);
        if (std::abs(_payableAmount(amount) - *m_shownPayable) > 0.004) {
            _showTopSnackBar(t(QStringLiteral("pos.payment_amount_changed")), kErrorColor);
            throw std::runtime_error("Amount changed");
        }
    }
    setState([&] { m_salePayment = SalePayment::sending; });

    std::optional<QString> refusal; // the backend's word on a rule the sale broke
    bool failed = false;
    bool unknown = false;
    bool unrecorded = false; // the record could not be written: nothing was sent
    bool diskFull = false;   // ... because the disk had no room for it
    QString inFlightId;
    try {
        TransactionSale sale = _transactionSale();
        auto deviceTask = QuickLoginService::deviceIdOrNull();
        const std::optional<QString> deviceId = co_await std::move(deviceTask);
        if (!self)
            throw std::runtime_error("Transaction failed");
        sale.deviceId = deviceId;
        Json body = createTransactionBody(sale);

        // The record is on disk before the request leaves: whatever happens to the answer
        // or to this program, the sale can be found again.
        SaleInFlight record;
        record.id = SalesInFlight::newId();
        record.startedAt = Clock::instance().now();
        record.amount = transactionFinalAmount(sale);
        record.shopId = sale.shopId;
        record.cardId = cardIdOf(_currentScanData);
        record.customer = jsonString(jsonAt(jsonAt(_currentScanData, "owner"), "name")).value_or(QString());
        record.request = body;
        try {
            SalesInFlight::begin(record);
        } catch (const PreferencesWriteError &e) {
            unrecorded = true;
            diskFull = e.diskFull();
            throw;
        }
        inFlightId = record.id;

        auto request = ApiService::postOnce(QStringLiteral("/mirevo-cards/create-transaction"), std::move(body));
        const ApiResponse response = co_await std::move(request);
        if (response.outcomeUnknown()) {
            unknown = true;
        } else if (!response.success) {
            if (response.statusCode == 422 && response.message && !response.message->isEmpty())
                refusal = response.message;
            failed = true;
        } else if (!response.data || !response.data->is_object()) {
            // A success whose answer cannot be read says nothing certain: not a paid sale.
            unknown = true;
        } else if (answer) {
            *answer = *response.data;
        }
    } catch (...) {
        failed = true;
    }
    if (!inFlightId.isEmpty()) {
        try {
            if (unknown)
                SalesInFlight::markUnknown(inFlightId);
            else
                SalesInFlight::finish(inFlightId);
        } catch (const PreferencesWriteError &) {
            // The record stays on disk as it was: the sale is shown to check, which errs
            // on the safe side.
            logCaught(lcPos, "the record of a sent sale could not be updated");
        }
    }
    if (unknown) {
        if (self) {
            // Not paid and not failed: the sale stays on the till, and sending it again
            // asks staff first.
            self->setState([&] {
                self->_unknownSaleId = inFlightId;
                self->m_salePayment = SalePayment::unknown;
            });
            if (self->m_mounted)
                self->_showTopSnackBar(t(QStringLiteral("pos.transaction_unknown")), kErrorColor, 8000);
        }
        co_return TransactionOutcome::unknown;
    }
    if (failed) {
        if (self)
            self->setState([&] { self->m_salePayment = SalePayment::open; });
        const QString unrecordedText =
            t(diskFull ? QStringLiteral("pos.transaction_unrecorded_disk_full") : QStringLiteral("pos.transaction_unrecorded"));
        if (self && self->m_mounted) {
            // Shown in the failure colour: a refused sale must not look like a paid one.
            const QString text = unrecorded ? unrecordedText : refusal ? *refusal : t(QStringLiteral("pos.transaction_error"));
            self->_showTopSnackBar(text, kErrorColor);
            if (refusal)
                self->_loadQuickKeys(); // the discount rules may have changed
        }
        // The payment sheet shows this over the till's banner: a sale the device could not
        // record says why, not just that the payment failed.
        throw std::runtime_error(unrecorded ? unrecordedText.toStdString() : "Transaction failed");
    }
    setState([&] { m_salePayment = SalePayment::accepted; });
    co_return TransactionOutcome::accepted;
}

SaleInFlightNotice PosScreenState::_inFlightNotice(const SaleInFlight &sale)
{
    SaleInFlightNotice n;
    n.id = sale.id;
    n.amount = QStringLiteral("€") + money::twoDecimals(sale.amount);
    const QDateTime local = sale.startedAt.toLocalTime();
    const bool today = local.date() == Clock::instance().now().toLocalTime().date();
    n.time = local.isValid() ? local.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
    n.customer = sale.customer;
    n.cardId = sale.cardId;
    return n;
}

QCoro::Task<void> PosScreenState::_reviewSalesInFlight()
{
    if (!m_mounted)
        co_return;
    // A list that cannot be read may hold a sale the backend recorded: it is kept aside
    // before a new sale can write over it, and staff are told.
    try {
        if (SalesInFlight::keepDamagedAside())
            _showTopSnackBar(t(QStringLiteral("pos.in_flight_unreadable_kept")), kErrorColor, 10000);
    } catch (const PreferencesWriteError &e) {
        logCaught(lcPos, "the unreadable list of sales in flight could not be kept aside");
        _showTopSnackBar(t(e.diskFull() ? QStringLiteral("pos.in_flight_unreadable_disk_full")
                                        : QStringLiteral("pos.in_flight_unreadable")),
                         kErrorColor, 10000);
    }
    if (m_reviewingInFlight || !dialogs())
        co_return;
    QPointer<PosScreenState> self(this);
    m_reviewingInFlight = true;
    struct Done
    {
        QPointer<PosScreenState> till;
        ~Done()
        {
            if (till)
                till->m_reviewingInFlight = false;
        }
    } done{self};
    QSet<QString> putOff;
    for (;;) {
        std::optional<SaleInFlight> next;
        for (const SaleInFlight &s : SalesInFlight::toCheck())
            if (!putOff.contains(s.id)) {
                next = s;
                break;
            }
        if (!next)
            break;
        const SaleInFlightNotice notice = _inFlightNotice(*next);
        const std::optional<SaleInFlightAction> action = co_await dialogs()->reviewSaleInFlight(notice);
        if (!self || !m_mounted || !dialogs())
            co_return;
        if (action == SaleInFlightAction::showPurchases && next->cardId) {
            co_await dialogs()->showPurchasesHistory(*next->cardId, next->customer);
            if (!self || !m_mounted || !dialogs())
                co_return;
            continue; // the same sale again, now that staff have seen the purchases
        }
        if (action == SaleInFlightAction::checked) {
            try {
                SalesInFlight::acknowledge(next->id);
                continue;
            } catch (const PreferencesWriteError &) {
                logCaught(lcPos, "an acknowledged sale's record could not be removed");
                _showTopSnackBar(t(QStringLiteral("pos.in_flight_unsaved")), kErrorColor, 6000);
            }
        }
        putOff.insert(next->id);
    }
}

QCoro::Task<void> PosScreenState::_completeTransaction(Json answer)
{
    QPointer<PosScreenState> self(this);
    co_await _sendTransactionCompletedEvent(std::move(answer));
    if (!self || !self->m_mounted)
        co_return;
    _showTopSnackBar(t(QStringLiteral("pos.transaction_success")), kSuccessColor, 3000);
    _saleEndTimer.disconnect();
    _saleEndTimer.setSingleShot(true);
    connect(&_saleEndTimer, &QTimer::timeout, this, &PosScreenState::_saleEndStep);
    _saleEndStage = 1;
    _saleEndTimer.start(kSaleEndMs);
}

void PosScreenState::_saleEndStep()
{
    _saleEndTimer.stop();
    const int stage = _saleEndStage;
    _saleEndStage = 0;
    if (!m_mounted)
        return;
    if (stage == 1) {
        _resetFullPOS();
        // On a narrow window the till sits on a route of its own: go back to where the sale
        // began. A width that is not a number counts as narrow.
        const bool narrow = !std::isfinite(_windowWidth) || _windowWidth < ResponsiveUtils::desktopWidth;
        if (narrow && _closeTopRoute()) {
            _saleEndStage = 2;
            _saleEndTimer.start(kSecondCloseMs);
        }
    } else if (stage == 2) {
        _closeTopRoute();
    }
}

bool PosScreenState::_closeTopRoute()
{
    if (_closeRoute)
        return _closeRoute();
    PosDialogs *view = dialogs();
    if (!view || !view->canCloseTopRoute())
        return false;
    view->closeTopRoute();
    return true;
}

void PosScreenState::_payShortcut()
{
    if (_paymentLocked() || m_paymentSheetOpen)
        return;
    if (_saleAmount > 0 || (_cart.is_array() && !_cart.empty()))
        _showPaymentModal();
}

QCoro::Task<void> PosScreenState::_showPaymentModal()
{
    QPointer<PosScreenState> self(this);
    // One sheet, one payment: a sale being sent or already paid waits for its reset.
    if (m_paymentSheetOpen || _paymentLocked())
        co_return;
    const Json &card = jsonAt(_currentScanData, "card");
    if (!card.is_object() || jsonAt(card, "id").is_null()) {
        _showError(t(QStringLiteral("pos.sale_discount_customer")));
        co_return;
    }
    if (_hasParts() && _typingNewLine && _saleAmount > 0) {
        // The typed amount becomes a line first; the next press opens the sheet.
        co_await _addAmountLine();
        co_return;
    }
    const bool ask = DevicePreferences::askPaymentMethod();
    if (!m_mounted)
        co_return;
    if (ask != _askPaymentMethod)
        setState([&] { _askPaymentMethod = ask; });

    double amount = _saleAmount;
    const bool cartFilled = _cart.is_array() && !_cart.empty();
    if (amount <= 0 && cartFilled) {
        amount = cartTotal(_cart);
        if (amount > 0)
            setState([&] { _saleAmount = amount; });
    }
    if (!(amount > 0 || cartFilled)) {
        _showTopSnackBar(t(QStringLiteral("pos.enter_amount")));
        co_return;
    }
    if (!dialogs())
        co_return;

    // The sheet redeems these with the sale, or releases them when the payment fails.
    QList<Json> pending;
    for (const CouponReservation &r : couponReservations(_cart))
        pending << r.line;

    auto answer = std::make_shared<Json>(Json::object());
    PaymentRequest request;
    request.amount = _payableAmount(amount);
    request.paymentMethod = _paymentMethod;
    request.askPaymentMethod = _askPaymentMethod;
    request.shopId = shopId;
    if (!pending.isEmpty())
        request.pendingCouponLines = pending;
    request.onPaymentMethodChanged = [self](const QString &method) {
        if (self)
            self->_handlePaymentMethodChanged(method);
    };
    request.onValidate = [self] {
        if (self && self->_askPaymentMethod && !self->_paymentMethodChosen()) {
            self->_showTopSnackBar(t(QStringLiteral("pos.select_payment_method")));
            throw std::runtime_error("No payment method selected");
        }
    };
    request.onProcessTransaction = [self, answer]() -> QCoro::Task<TransactionOutcome> {
        if (!self)
            throw std::runtime_error("Transaction failed");
        co_return co_await self->_processTransaction(answer);
    };
    request.onCancel = [self] {
        if (self)
            self->_handlePaymentMethodChanged(QString());
    };
    // The sheet has redeemed the sale's coupons and closed as paid: now the till may end it.
    request.onSuccess = [self, answer] {
        if (self)
            self->_completeTransaction(*answer);
    };
    // A failed payment released the reservations: those free products are no longer the
    // customer's, so a retry must not sell them.
    request.onReservationsReleased = [self](QList<Json> lines) {
        if (self && self->m_mounted)
            self->_takeOutReleasedCouponLines(std::move(lines));
    };
    const double shown = request.amount;
    setState([&] {
        m_paymentSheetOpen = true;
        m_shownPayable = shown;
    });
    try {
        co_await dialogs()->pay(std::move(request));
    } catch (...) {
        logCaught(lcPos, "payment sheet failed");
    }
    if (!self)
        co_return;
    setState([&] {
        m_paymentSheetOpen = false;
        m_shownPayable.reset();
    });
    // A sale whose answer was lost is shown at once, once the sheet has closed.
    if (m_mounted && m_salePayment == SalePayment::unknown)
        _reviewSalesInFlight();
}

void PosScreenState::_takeOutReleasedCouponLines(QList<Json> lines)
{
    if (lines.isEmpty())
        return;
    setState([&] {
        Json kept = Json::array();
        for (const Json &held : _cart) {
            bool released = false;
            for (qsizetype i = 0; i < lines.size() && !released; ++i) {
                if (jsonAt(held, "coupon_id") == jsonAt(lines[i], "coupon_id")
                    && jsonAt(held, "product_id") == jsonAt(lines[i], "product_id") && couponReservation(held)) {
                    released = true;
                    lines.removeAt(i);
                }
            }
            if (!released)
                kept.push_back(held);
        }
        _cart = std::move(kept);
        _calculateCartTotal();
    });
    _showTopSnackBar(t(QStringLiteral("pos.coupon_released_after_failure")), kWarningColor, 5000);
    _loadCoupons();
}

QCoro::Task<void> PosScreenState::_showPointsRedemptionDialog()
{
    QPointer<PosScreenState> self(this);
    const std::int64_t balance = pointsBalance(_currentScanData);
    const std::optional<Json> rules = _pointsRules();
    if (!rules || jsonAt(*rules, "points_redemption_enabled") != Json(true)) {
        _showTopSnackBar(t(QStringLiteral("pos.points_redemption_disabled")), kWarningColor);
        co_return;
    }
    if (balance < 1) {
        _showTopSnackBar(t(QStringLiteral("pos.no_points_available")), kWarningColor);
        co_return;
    }
    const double base = _saleAmount > 0 ? _saleAmount : cartTotal(_cart);
    const double limit = _redemptionLimitFor(base);
    // The panel reads a limit of 0 as "no limit": with a sale that allows no redemption it
    // is not opened at all. A sale with nothing to pay (only free lines) allows none; only
    // an empty sale opens without a limit, and its points are checked once it has lines.
    const bool saleStarted = base > 0 || !_cart.empty() || !_lines.empty();
    if (saleStarted && limit <= 0) {
        _showTopSnackBar(t(QStringLiteral("pos.points_redemption_disabled")), kWarningColor);
        co_return;
    }
    if (!dialogs())
        co_return;
    // Built apart from the await: GCC destroys a temporary made inside a co_await twice.
    PointsRedemptionRequest request{balance, *rules, limit, wholePoints(_pointsToRedeem)};
    const std::optional<std::int64_t> points = co_await dialogs()->redeemPoints(std::move(request));
    if (!self || !self->m_mounted || !points)
        co_return;
    setState([&] { _pointsToRedeem = double(*points); });
    _sendSessionUpdate(Json{{"pointsToRedeem", std::to_string(*points)}, {"lastUpdatedBy", "staff"}});
}

} // namespace mirevo
