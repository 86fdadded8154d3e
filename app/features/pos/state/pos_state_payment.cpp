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
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/sale/transaction_request.h"
#include "features/pos/state/coupon_redemption.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/transaction_post.h"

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

double PosScreenState::_saleTotal() const
{
    return _saleFigures().amount;
}

double PosScreenState::_payableAmount() const
{
    // Coupons never lower the amount: they enter a sale as cart lines at their coupon prices.
    return _saleFigures().total;
}

bool PosScreenState::_canProceed() const
{
    const double amount = _saleTotal();
    const bool somethingToPay = amount > 0 || (_cart().is_array() && !_cart().empty());
    return somethingToPay && (!_askPaymentMethod || _paymentMethodChosen());
}

void PosScreenState::_handlePaymentMethodChanged(const QString &method)
{
    // A sale sent or paid keeps the method it went with; a sheet going away then tells
    // the customer's app nothing.
    if (!m_sale->allows(SaleChange::paymentMethod))
        return;
    setState([&] { m_sale->setPaymentMethod(method); });
    _sendSessionUpdate(Json{{"paymentMethod", method.toStdString()},
                            {"status", method.isEmpty() ? "amount_entered" : "payment_requested"},
                            {"lastUpdatedBy", "staff"}});
}

TransactionSale PosScreenState::_transactionSale() const
{
    TransactionSale sale;
    sale.customer = _currentScanData();
    sale.shopId = m_config.shopId; // as the till was given it
    const SaleTotals figures = _saleFigures();
    sale.saleAmount = figures.amount;
    // What the sale comes to before its cart, as the request's first item: the typed amount
    // or the lines' sum, on either till kind (a catalogue till's quick-key lines too).
    sale.typedAmount = ownAmountOf(_lines(), std::nullopt, _saleAmount(), _grossAmount()).amount;
    sale.paymentMethod = _paymentMethod();
    sale.description = _description();
    sale.posType = _posType;
    sale.amountConfirmed = _amountConfirmed();
    sale.cart = cartList(_cart());
    sale.lines = _lines();
    sale.purchaseLines = _purchaseLines();
    sale.grossAmount = _grossAmount();
    sale.saleDiscount = _saleDiscount();
    sale.goodsAmount = figures.goods;
    sale.excludedAmount = figures.excluded;
    // The same figure the totals show: the money the sale discounts took out of "amount".
    sale.saleDiscountAmount = figures.saleDiscount;
    sale.tierDiscount = figures.tierDiscount;
    sale.pointsToRedeem = _pointsToRedeem();
    sale.manualAmountLabel = t(QStringLiteral("pos.manual_amount"));
    return sale;
}

QCoro::Task<TransactionOutcome> PosScreenState::_processTransaction(std::shared_ptr<Json> answer)
{
    QPointer<PosScreenState> self(this);
    // One sale goes out once: a second press, key or sheet while it is sent or after it was
    // accepted sends nothing; a sale that may be recorded goes again only from the review.
    if (!m_sale->allows(SaleChange::send))
        throw PaymentNotSent("Payment already sent");
    if (!_canProceed()) {
        _showTopSnackBar(t(QStringLiteral("pos.enter_amount")));
        co_return TransactionOutcome::nothingToSend;
    }
    if (_paymentMethod() && *_paymentMethod() == u"app_payment") {
        // Staff pressed Pay on the customer's own payment in the app: the till sends nothing,
        // the sheet takes it as paid and redeems the sale's coupons, and the sale ends here.
        // Left open it would hold redeemed coupons as reserved lines that a reset or another
        // customer would release, and the till never hears when the app's payment is done.
        if (m_mounted)
            _showTopSnackBar(t(QStringLiteral("pos.awaiting_customer_payment")), kWarningColor, 5000);
        // Gone to the customer's app, and paid there.
        setState([&] {
            m_sale->startSending();
            m_sale->accepted();
        });
        _completeTransaction(Json(), Json());
        co_return TransactionOutcome::leftToCustomerApp;
    }
    if (const std::optional<double> shown = m_sale->shownPayable()) {
        // Staff agreed to the amount the sheet shows; a sale that no longer comes to it is
        // not sent behind their back.
        if (std::abs(_payableAmount() - *shown) > 0.004) {
            _showTopSnackBar(t(QStringLiteral("pos.payment_amount_changed")), kErrorColor);
            throw PaymentNotSent("Amount changed");
        }
    }
    setState([&] { m_sale->startSending(); });

    std::optional<PostedTransaction> posted; // none: nothing went out
    bool leftTill = false;
    bool unrecorded = false; // the record could not be written: nothing was sent
    bool diskFull = false;   // ... because the disk had no room for it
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
        Json body = createTransactionBody(sale);
        // The record is on disk before the request leaves: whatever happens to the answer or
        // to this program, the sale can be found again.
        SaleInFlight record;
        record.id = SalesInFlight::newId();
        record.startedAt = Clock::instance().now();
        record.amount = transactionFinalAmount(sale);
        record.shopId = sale.shopId;
        record.shopName = _knownShopName(sale.shopId);
        record.partnerId = _partnerId();
        record.cardId = cardIdOf(_currentScanData());
        record.customer = jsonString(jsonAt(jsonAt(_currentScanData(), "owner"), "name")).value_or(QString());
        record.request = transactionBodyWithoutDeviceId(body);
        try {
            SalesInFlight::begin(record);
        } catch (const PreferencesWriteError &e) {
            unrecorded = true;
            diskFull = e.diskFull();
            throw;
        }
        inFlightId = record.id;
        leftTill = true;
        // The record says "sent" once the request has left, in a second write: a record found
        // after a crash before that (a copy put in place at the next start) says it may not.
        // That write and the record's removal after the answer are off this thread: the
        // answer is shown without waiting for the disk.
        auto sending = postTransaction(std::move(body), [id = inFlightId] { SalesInFlight::markSentInBackground(id); });
        posted = co_await std::move(sending);
    } catch (...) {
        // Before the request left, nothing went out. After, nothing certain came back: the
        // sale may be recorded, and is kept to check.
        if (leftTill)
            posted = PostedTransaction{PostedTransaction::Outcome::unknown, Json(), std::nullopt, std::nullopt, std::nullopt};
    }
    const bool unknown = posted && posted->outcome == PostedTransaction::Outcome::unknown;
    if (!inFlightId.isEmpty()) {
        try {
            if (unknown)
                SalesInFlight::markUnknown(inFlightId);
            else
                SalesInFlight::finishInBackground(inFlightId);
        } catch (const PreferencesWriteError &) {
            // The record stays on disk as it was: the sale is shown to check, which errs
            // on the safe side.
            logCaught(lcPos, "the record of a sent sale could not be updated");
        }
    }
    if (unknown) {
        if (self) {
            // Not paid and not failed: the sale stays on the till as it was sent, and staff
            // say what became of it in the review.
            self->setState([&] { self->m_sale->outcomeUnknown(inFlightId); });
            if (self->m_mounted)
                self->_showTopSnackBar(unknownOutcomeText(posted->unknownCause.value_or(UnknownCause::unreadable), posted->status,
                                                          QStringLiteral("pos.transaction_unknown")),
                                       kErrorColor, 8000);
            // Whatever became of the sheet meanwhile, staff are shown what they must check.
            if (self->m_mounted && !self->m_paymentSheetOpen)
                self->_reviewSalesInFlight(inFlightId, true);
        }
        co_return TransactionOutcome::unknown;
    }
    if (!posted || posted->outcome == PostedTransaction::Outcome::refused) {
        if (self)
            self->setState([&] { self->m_sale->sendFailed(); });
        const QString unrecordedText =
            t(diskFull ? QStringLiteral("pos.transaction_unrecorded_disk_full") : QStringLiteral("pos.transaction_unrecorded"));
        const std::optional<QString> refusal = posted ? posted->refusal : std::nullopt;
        if (self && self->m_mounted) {
            // Shown in the failure colour: a refused sale must not look like a paid one.
            const QString text = unrecorded ? unrecordedText : refusal ? *refusal : t(QStringLiteral("pos.transaction_error"));
            self->_showTopSnackBar(text, kErrorColor);
            if (refusal)
                self->_loadQuickKeys(); // the discount rules may have changed
        }
        // The payment sheet shows this over the till's banner: a sale the device could not
        // record says why, not just that the payment failed. A sale that never went out keeps
        // its free products reserved.
        if (!posted)
            throw PaymentNotSent(unrecorded ? unrecordedText.toStdString() : "Transaction failed");
        throw std::runtime_error("Transaction failed");
    }
    if (answer)
        *answer = posted->answer;
    // Recorded: whatever became of the till meanwhile, the answer is the sheet's to finish.
    if (!self)
        co_return TransactionOutcome::accepted;
    self->setState([&] { self->m_sale->accepted(); });
    self->_completeTransaction(std::move(posted->answer), std::move(paidCustomer));
    co_return TransactionOutcome::accepted;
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

bool PosScreenState::_payOffered() const
{
    return !_paymentLocked() && !_saleIsEmpty();
}

void PosScreenState::_payShortcut()
{
    if (_payOffered() && !m_paymentSheetOpen)
        _showPaymentModal();
    else if (_inFlightToCheck > 0)
        _reviewSalesInFlight(); // nothing to pay: the sales left for later
}

QCoro::Task<void> PosScreenState::_showPaymentModal()
{
    QPointer<PosScreenState> self(this);
    // One sheet, one payment: a sale being sent or already paid waits for its reset.
    if (m_paymentSheetOpen || _paymentLocked())
        co_return;
    // A sale that may be recorded is paid, if at all, from the review: it is sent again only
    // as it was recorded, once staff found it was not.
    if (m_sale->phase() == SalePhase::unknown) {
        _reviewSalesInFlight(_unknownSaleId());
        co_return;
    }
    const Json &card = jsonAt(_currentScanData(), "card");
    if (!card.is_object() || jsonAt(card, "id").is_null()) {
        _showError(t(QStringLiteral("pos.sale_discount_customer")));
        co_return;
    }
    if (_pendingLine()) {
        // The typed amount becomes a line first; the next press opens the sheet.
        co_await _addAmountLine();
        co_return;
    }
    // Nothing typed over the lines: the 0 adds nothing, and the lines are paid.
    if (_typingOverLines() && !(_grossAmount().value_or(_saleAmount()) > 0))
        _syncAmountLines();
    const bool ask = Preferences::orDefault(&DevicePreferences::askPaymentMethod, false);
    if (!m_mounted)
        co_return;
    if (ask != _askPaymentMethod)
        setState([&] { _askPaymentMethod = ask; });

    const SaleTotals figures = _saleFigures();
    const bool cartFilled = _cart().is_array() && !_cart().empty();
    if (!(figures.amount > 0 || cartFilled)) {
        _showTopSnackBar(t(QStringLiteral("pos.enter_amount")));
        co_return;
    }
    if (!dialogs())
        co_return;

    // The sheet redeems these with the sale, or releases them when the backend refuses it.
    const QList<Json> pending = reservedCouponLines(_cart());

    PaymentRequest request;
    request.amount = figures.total;
    request.paymentMethod = _paymentMethod();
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
            throw PaymentNotSent("No payment method selected");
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
    // The till ended the sale when it was recorded, or when Pay left it to the customer's app.
    request.onSuccess = [] {};
    const std::uint64_t sheet = ++m_paymentSheetCount;
    request.bindSheet = [self, sheet](PaymentSheetHandle handle) {
        if (self && self->m_paymentSheetCount == sheet) {
            self->m_closePaymentSheet = std::move(handle.close);
            self->m_showSheetMethod = std::move(handle.showMethod);
            self->m_showSheetAmount = std::move(handle.showAmount);
            self->m_offerSheetMethod = std::move(handle.offerMethod);
        }
    };
    request.reservedCouponLines = [self] { return self ? reservedCouponLines(self->_cart()) : QList<Json>(); };
    // A failed payment released the reservations: those free products are no longer the
    // customer's, so a retry must not sell them.
    request.onReservationsReleased = [self](QList<Json> lines) {
        if (self && self->m_mounted)
            self->_takeOutReleasedCouponLines(std::move(lines));
    };
    const double shown = request.amount;
    setState([&] {
        m_paymentSheetOpen = true;
        m_sale->openPaymentSheet(shown);
    });
    try {
        co_await dialogs()->pay(std::move(request));
    } catch (...) {
        logCaught(lcPos, "payment sheet failed");
    }
    // Another sheet may be open by now (this one was closed for a way out of the till).
    if (!self || m_paymentSheetCount != sheet)
        co_return;
    setState([&] {
        m_paymentSheetOpen = false;
        m_sale->closePaymentSheet();
        m_closePaymentSheet = nullptr;
        m_showSheetMethod = nullptr;
        m_showSheetAmount = nullptr;
        m_offerSheetMethod = nullptr;
    });
    // A sale whose answer was lost is shown at once, once the sheet has closed.
    if (m_mounted && m_sale->phase() == SalePhase::unknown)
        _reviewSalesInFlight(_unknownSaleId(), true);
}

void PosScreenState::_closePaymentSheet()
{
    // The sheet is gone for the sale at once; its own closing (and its "closed unpaid" to the
    // customer's app) follows on the sheet's clock.
    if (m_closePaymentSheet)
        m_closePaymentSheet();
    setState([&] { m_sale->closePaymentSheet(); });
}

void PosScreenState::_takeOutReleasedCouponLines(QList<Json> lines)
{
    if (lines.isEmpty())
        return;
    // Taken out under the open sheet, the sale comes to less: it is offered again at what it
    // comes to now (its figures follow the cart as they would before the sheet opened), and
    // the sheet shows that amount, so its next Pay pays the sale as it stands.
    const bool underSheet = m_sale->phase() == SalePhase::paymentSheetOpen;
    std::optional<double> reoffered;
    setState([&] {
        Json kept = Json::array();
        for (const Json &held : _cart()) {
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
        if (underSheet)
            m_sale->closePaymentSheet();
        if (m_sale->changeCart(SaleChange::takeOutReleased, std::move(kept)))
            _calculateCartTotal();
        if (underSheet) {
            reoffered = _payableAmount();
            m_sale->reopenPaymentSheet(*reoffered);
        }
    });
    if (reoffered && m_showSheetAmount)
        m_showSheetAmount(*reoffered);
    _showTopSnackBar(t(QStringLiteral("pos.coupon_released_after_failure")), kWarningColor, 5000);
    _loadCoupons();
}

QCoro::Task<void> PosScreenState::_showPointsRedemptionDialog()
{
    if (_refuses(SaleChange::points))
        co_return;
    QPointer<PosScreenState> self(this);
    const std::int64_t balance = pointsBalance(_currentScanData());
    const std::optional<Json> rules = _pointsRules();
    if (!rules || jsonAt(*rules, "points_redemption_enabled") != Json(true)) {
        _showTopSnackBar(t(QStringLiteral("pos.points_redemption_disabled")), kWarningColor);
        co_return;
    }
    if (balance < 1) {
        _showTopSnackBar(t(QStringLiteral("pos.no_points_available")), kWarningColor);
        co_return;
    }
    const double base = _saleTotal();
    const double limit = _redemptionLimitFor(base);
    // The panel reads a limit of 0 as "no limit": with a sale that allows no redemption it
    // is not opened at all. A sale with nothing to pay (only free lines) allows none; only
    // an empty sale opens without a limit, and its points are checked once it has lines.
    const bool saleStarted = base > 0 || !_cart().empty() || !_lines().empty();
    if (saleStarted && limit <= 0) {
        _showTopSnackBar(t(QStringLiteral("pos.points_redemption_disabled")), kWarningColor);
        co_return;
    }
    if (!dialogs())
        co_return;
    // Built apart from the await: GCC destroys a temporary made inside a co_await twice.
    PointsRedemptionRequest request{balance, *rules, limit, wholePoints(_pointsToRedeem())};
    // The points are the customer's held now: another customer's sale does not get them.
    const std::uint64_t askedFor = m_customerGeneration;
    const std::optional<std::int64_t> points = co_await dialogs()->redeemPoints(std::move(request));
    if (!self || !self->m_mounted || !points || !_answerStillCurrent(askedFor, "pos.sheet_customer_changed")
        || _refuses(SaleChange::points))
        co_return;
    // Checked again as they are applied: the sale (an amount from the customer's app) or the
    // card's balance may have changed while the panel was open.
    const double nowBase = _saleTotal();
    const bool nowStarted = nowBase > 0 || !_cart().empty() || !_lines().isEmpty();
    const double nowLimit = _redemptionLimitFor(nowBase);
    const double pointsMoney = _calculateAmountFromPoints(*points, _pointsRules());
    if (*points > pointsBalance(_currentScanData()) || (nowStarted && pointsMoney > nowLimit + 0.001)) {
        _showTopSnackBar(t(QStringLiteral("pos.points_over_limit"), {{QStringLiteral("limit"), money::grouped(nowLimit)}}),
                         kWarningColor, 5000);
        co_return;
    }
    setState([&] { m_sale->setPointsToRedeem(double(*points)); });
    _sendSessionUpdate(Json{{"pointsToRedeem", std::to_string(*points)}, {"lastUpdatedBy", "staff"}});
}

} // namespace mirevo
