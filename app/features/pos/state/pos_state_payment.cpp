// Taking a sale to the backend: the amount to pay, the payment sheet and its method, the
// create-transaction request with its outcomes, the end of a paid sale, and the points
// panel. The sheets answer through PosDialogs.
#include "features/pos/state/pos_screen_state.h"

#include "core/models/api_response.h"
#include "core/services/unknown_outcome.h"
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
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/transaction_request.h"
#include "features/pos/state/coupon_redemption.h"
#include "features/pos/state/pos_dialogs.h"

#include <QSet>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace mirevo {

namespace {

constexpr int kSaleEndMs = 1500;
constexpr int kSecondCloseMs = 100;
// How much longer the reset waits for the paid sale's announcement still being sent: the
// customer's app hears of the sale before its session ends, and the till is never held long.
constexpr int kAnnouncementGraceMs = 500;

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
    // A sale sent or paid keeps the method it went with; a sheet going away then tells
    // the customer's app nothing.
    if (_paymentLocked())
        return;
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
        // The customer pays in the app and the till sends nothing. The sheet takes it as paid
        // and redeems the sale's coupons, so the sale ends here as a paid one: left open, its
        // redeemed coupons would still count as reserved, and a reset would release them.
        if (m_mounted)
            _showTopSnackBar(t(QStringLiteral("pos.awaiting_customer_payment")), kWarningColor, 5000);
        setState([&] { m_salePayment = SalePayment::accepted; });
        _completeTransaction(Json(), Json());
        co_return TransactionOutcome::leftToCustomerApp;
    }
    // A sale whose earlier sending may be recorded goes out again only as it was recorded
    // (its card, amount and body), and only when staff say so.
    std::optional<SaleInFlight> again;
    if (_unknownSaleId) {
        const QString earlier = *_unknownSaleId;
        const std::optional<SaleInFlight> recorded = SalesInFlight::find(earlier);
        if (recorded && !_holdsRecordedSale(*recorded)) {
            // Staff made another sale of it since: the earlier one stays to be checked, and
            // this one goes out as any sale.
            setState([&] {
                _unknownSaleId.reset();
                m_salePayment = SalePayment::open;
            });
        } else {
            SaleInFlightNotice notice;
            if (recorded)
                notice = _inFlightNotice(*recorded);
            bool confirmed = false;
            if (PosDialogs *view = dialogs())
                confirmed = co_await view->confirmResendUnknownSale(notice);
            if (!self || !confirmed)
                co_return TransactionOutcome::nothingToSend;
            if (_paymentLocked())
                throw std::runtime_error("Payment already sent"); // a second sheet sent it meanwhile
            if (_unknownSaleId != earlier)
                co_return TransactionOutcome::nothingToSend; // another sale is on the till now
            if (recorded) {
                const std::optional<SaleInFlight> still = SalesInFlight::find(earlier);
                if (!still || !_holdsRecordedSale(*still))
                    co_return TransactionOutcome::nothingToSend;
                again = *still;
            } else {
                // Its record was lost: what the till holds is all that is left of the sale.
                _unknownSaleId.reset();
            }
        }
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
    std::optional<UnknownCause> unknownCause; // none: a 2xx answer the till cannot read
    std::optional<int> unknownStatus;
    bool unrecorded = false; // the record could not be written: nothing was sent
    bool diskFull = false;   // ... because the disk had no room for it
    Json acceptedAnswer;
    QString inFlightId;
    Json paidCustomer; // the announcement of an accepted sale goes to this customer's channel
    try {
        TransactionSale sale = _transactionSale();
        paidCustomer = sale.customer;
        auto deviceTask = QuickLoginService::deviceIdOrNull();
        const std::optional<QString> deviceId = co_await std::move(deviceTask);
        if (!self)
            throw std::runtime_error("Transaction failed");
        sale.deviceId = deviceId;
        Json body;
        if (again) {
            // The record keeps the body without the device's identity: it comes back from the
            // secure store. The record is on disk already (as one to check) whatever happens.
            body = transactionBodyWithDeviceId(again->request, deviceId);
            inFlightId = again->id;
            try {
                SalesInFlight::sendAgain(inFlightId);
            } catch (const PreferencesWriteError &) {
                logCaught(lcPos, "a sale sent again could not be marked as in flight");
            }
        } else {
            body = createTransactionBody(sale);
            // The record is on disk before the request leaves: whatever happens to the answer
            // or to this program, the sale can be found again.
            SaleInFlight record;
            record.id = SalesInFlight::newId();
            record.startedAt = Clock::instance().now();
            record.amount = transactionFinalAmount(sale);
            record.shopId = sale.shopId;
            record.cardId = cardIdOf(_currentScanData);
            record.customer = jsonString(jsonAt(jsonAt(_currentScanData, "owner"), "name")).value_or(QString());
            record.request = transactionBodyWithoutDeviceId(body);
            try {
                SalesInFlight::begin(record);
            } catch (const PreferencesWriteError &e) {
                unrecorded = true;
                diskFull = e.diskFull();
                throw;
            }
            inFlightId = record.id;
        }

        // The record says "sent" once the request has left, in a second write: a record found
        // after a crash before that (a copy put in place at the next start) says it may not.
        const std::function<void()> markSent = [inFlightId] { SalesInFlight::markSent(inFlightId); };
        auto request = ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"), std::move(body), markSent);
        const ApiResponse response = co_await std::move(request);
        if (response.outcomeUnknown()) {
            unknown = true;
            unknownCause = response.unknownCause;
            unknownStatus = response.statusCode;
        } else if (!response.success) {
            if (response.statusCode == 422 && response.message && !response.message->isEmpty())
                refusal = response.message;
            failed = true;
        } else if (!response.data || !response.data->is_object()) {
            // A success whose answer cannot be read says nothing certain: not a paid sale.
            unknown = true;
        } else {
            acceptedAnswer = *response.data;
            if (answer)
                *answer = *response.data;
        }
    } catch (...) {
        failed = true;
    }
    // A refusal of the second sending says nothing of the first: the sale stays one whose
    // outcome is unknown, and its coupons are neither released nor redeemed.
    const bool stillUnknown = again && failed;
    if (!inFlightId.isEmpty()) {
        try {
            if (unknown || stillUnknown)
                SalesInFlight::markUnknown(inFlightId);
            else
                SalesInFlight::finish(inFlightId);
        } catch (const PreferencesWriteError &) {
            // The record stays on disk as it was: the sale is shown to check, which errs
            // on the safe side.
            logCaught(lcPos, "the record of a sent sale could not be updated");
        }
    }
    if (stillUnknown) {
        if (self) {
            self->setState([&] { self->m_salePayment = SalePayment::unknown; });
            if (self->m_mounted)
                self->_showTopSnackBar(refusal ? *refusal : t(QStringLiteral("pos.transaction_error")), kErrorColor);
        }
        co_return TransactionOutcome::unknown;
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
                self->_showTopSnackBar(unknownOutcomeText(unknownCause.value_or(UnknownCause::unreadable), unknownStatus,
                                                          QStringLiteral("pos.transaction_unknown")),
                                       kErrorColor, 8000);
            // Whatever became of the sheet meanwhile, staff are shown what they must check.
            if (self->m_mounted && !self->m_paymentSheetOpen)
                self->_reviewSalesInFlight();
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
    // Recorded: whatever became of the till meanwhile, the answer is the sheet's to finish.
    if (!self)
        co_return TransactionOutcome::accepted;
    self->setState([&] {
        self->_unknownSaleId.reset();
        self->m_salePayment = SalePayment::accepted;
    });
    self->_completeTransaction(std::move(acceptedAnswer), std::move(paidCustomer));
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
    n.sent = sale.sent;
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
            // Found recorded while it is still the sale on the till: staff close it here too.
            const bool onTill = _unknownSaleId == next->id && _holdsRecordedSale(*next);
            try {
                SalesInFlight::acknowledge(next->id);
            } catch (const PreferencesWriteError &) {
                logCaught(lcPos, "an acknowledged sale's record could not be removed");
                _showTopSnackBar(t(QStringLiteral("pos.in_flight_unsaved")), kErrorColor, 6000);
                putOff.insert(next->id);
                continue;
            }
            if (_unknownSaleId == next->id) {
                if (onTill && !_paymentLocked()) {
                    co_await _closeRecordedSale();
                    if (!self || !m_mounted || !dialogs())
                        co_return;
                } else {
                    // Staff made another sale of it meanwhile: that one is sent as any sale.
                    setState([&] {
                        _unknownSaleId.reset();
                        m_salePayment = SalePayment::open;
                    });
                }
            }
            continue;
        }
        putOff.insert(next->id);
    }
}

bool PosScreenState::_holdsRecordedSale(const SaleInFlight &recorded) const
{
    try {
        return sameRecordedSale(recorded.request, createTransactionBody(_transactionSale()));
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> PosScreenState::_closeRecordedSale()
{
    QPointer<PosScreenState> self(this);
    // The backend has the sale: nothing changes it any more, and its free products are the
    // customer's, as after an accepted sale.
    QList<Json> reserved;
    for (const CouponReservation &r : couponReservations(_cart))
        reserved << r.line;
    const std::int64_t shop = shopId;
    setState([&] {
        _unknownSaleId.reset();
        m_salePayment = SalePayment::accepted;
    });
    auto redeeming = redeemReservedCoupons(std::move(reserved), shop);
    const QList<Json> unredeemed = co_await std::move(redeeming);
    if (!self || !m_mounted)
        co_return;
    for (const Json &line : unredeemed) {
        const QString name = jsonString(jsonAt(line, "name")).value_or(QStringLiteral("#") + jsonText(jsonAt(line, "coupon_id")));
        _showTopSnackBar(t(QStringLiteral("pos.coupon_redeem_failed"), {{QStringLiteral("0"), name}}), kWarningColor, 5000);
    }
    _showTopSnackBar(t(QStringLiteral("pos.in_flight_closed")), kSuccessColor, 3000);
    // "transaction_completed" needs the backend's transaction id, which the till never got:
    // the reset ends the customer's session, and releases nothing of an accepted sale.
    _resetFullPOS();
}

void PosScreenState::_completeTransaction(Json answer, Json customer)
{
    if (!m_mounted)
        return;
    // No answer: the customer paid in the app, which keeps its own record and tells the
    // customer itself. Otherwise staff see at once that the sale is done, and the customer's
    // app is told alongside.
    m_announcing = !answer.is_null();
    if (m_announcing) {
        _showTopSnackBar(t(QStringLiteral("pos.transaction_success")), kSuccessColor, 3000);
        [](QPointer<PosScreenState> self, Json answer, Json customer) -> QCoro::Task<void> {
            QCoro::Task<void> sending = self->_sendTransactionCompletedEvent(std::move(answer), std::move(customer));
            co_await std::move(sending);
            if (!self)
                co_return;
            self->m_announcing = false;
            if (self->m_resetAwaitsAnnouncement && self->_saleEndStage == 1) {
                self->m_resetAwaitsAnnouncement = false;
                self->_saleEndStep();
            }
        }(QPointer<PosScreenState>(this), std::move(answer), std::move(customer));
    }
    _saleEndTimer.disconnect();
    _saleEndTimer.setSingleShot(true);
    connect(&_saleEndTimer, &QTimer::timeout, this, &PosScreenState::_saleEndStep);
    _saleEndStage = 1;
    m_resetAwaitsAnnouncement = false;
    _saleEndTimer.start(kSaleEndMs);
}

void PosScreenState::_saleEndStep()
{
    _saleEndTimer.stop();
    const int stage = _saleEndStage;
    if (stage == 1 && m_announcing && !m_resetAwaitsAnnouncement && m_mounted) {
        // The announcement is still on its way: a little longer, never more.
        m_resetAwaitsAnnouncement = true;
        _saleEndTimer.start(kAnnouncementGraceMs);
        return;
    }
    _saleEndStage = 0;
    m_resetAwaitsAnnouncement = false;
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
    if (_hasParts() && _typingNewLine && _grossAmount.value_or(_saleAmount) > 0) {
        // The typed amount becomes a line first; the next press opens the sheet.
        co_await _addAmountLine();
        co_return;
    }
    const bool ask = Preferences::orDefault(&DevicePreferences::askPaymentMethod, false);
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
    request.onProcessTransaction = [self]() -> QCoro::Task<TransactionOutcome> {
        if (!self)
            throw std::runtime_error("Transaction failed");
        co_return co_await self->_processTransaction();
    };
    request.onCancel = [self] {
        if (self)
            self->_handlePaymentMethodChanged(QString());
    };
    // The till ended an accepted sale when the backend accepted it; a payment left to the
    // customer's app leaves the sale open here.
    request.onSuccess = [] {};
    request.bindCustomerPayment = [self](std::function<void()> complete) {
        if (self)
            self->m_customerPaysInApp = std::move(complete);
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
        m_customerPaysInApp = nullptr;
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
    if (_editRefused())
        co_return;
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
    // The points are the customer's held now: another customer's sale does not get them.
    const std::uint64_t askedFor = m_customerGeneration;
    const std::optional<std::int64_t> points = co_await dialogs()->redeemPoints(std::move(request));
    if (!self || !self->m_mounted || !points || !_answerStillCurrent(askedFor, "pos.sheet_customer_changed") || _editRefused())
        co_return;
    setState([&] { _pointsToRedeem = double(*points); });
    _sendSessionUpdate(Json{{"pointsToRedeem", std::to_string(*points)}, {"lastUpdatedBy", "staff"}});
}

} // namespace mirevo
