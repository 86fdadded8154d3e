// The customer's coupons in the till and the reservations of coupon lines in the cart.
#include "features/pos/state/pos_screen_state.h"

#include "core/models/api_response.h"
#include "core/services/coupon_service.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/till_pause.h"

namespace mirevo {

namespace {

const Json &couponList(const ApiResponse &answer)
{
    static const Json none = Json::array();
    const Json &list = jsonAt(jsonAt(*answer.data, "data"), "coupons");
    return list.is_array() ? list : none;
}

// A copy of the coupon with the customer map's owner as its "user".
Json withOwner(Json coupon, const Json &customer)
{
    const Json &owner = jsonAt(customer, "owner");
    coupon["user"] = owner.is_object() ? owner : Json::object();
    return coupon;
}

} // namespace

QCoro::Task<void> PosScreenState::_loadCoupons()
{
    QPointer<PosScreenState> self(this);
    // Loads overlap (a customer change during a reset): only the latest one is taken in, so
    // a slow answer for the previous customer never shows that customer's coupons.
    const std::uint64_t load = ++m_couponLoadGeneration;
    const std::uint64_t customer = m_customerGeneration;
    auto current = [&] {
        return self && m_mounted && m_couponLoadGeneration == load && m_customerGeneration == customer;
    };
    // An answer dropped because the customer changed: when no later load runs to clear the
    // spinner, this one does, or the tab spins and the refresh stays disabled.
    auto stopIfLatest = [&] {
        if (self && m_couponLoadGeneration == load && _couponsLoading)
            setState([&] { _couponsLoading = false; });
    };
    setState([&] { _couponsLoading = true; });

    Json list = Json::array();
    bool anyPending = false;
    try {
        const std::optional<std::int64_t> cardId = cardIdOf(_currentScanData());
        const std::optional<std::int64_t> userId = ownerIdOf(_currentScanData());
        if (cardId || userId) {
            const ApiResponse answer = co_await CouponService::getCardCoupons(cardId, shopId, userId);
            if (!current()) {
                stopIfLatest();
                co_return;
            }
            if (answer.success && answer.data && !answer.data->is_null()) {
                list = couponList(answer);
                for (const Json &c : list)
                    if (jsonAt(c, "is_pending") == Json(true) || jsonAt(c, "status") == "pending")
                        anyPending = true;
            }
        }
    } catch (...) {
        list = Json::array();
        anyPending = false;
    }
    if (!current()) {
        stopIfLatest();
        co_return;
    }
    setState([&] {
        _coupons = std::move(list);
        _couponsLoading = false;
    });
    if (anyPending)
        _startCouponTimer();
}

void PosScreenState::_startCouponTimer()
{
    delete _couponTimer.data();
    _couponTimer = new QTimer(this);
    _couponTimer->setInterval(1000);
    connect(_couponTimer, &QTimer::timeout, this, [this] {
        if (m_mounted)
            emit couponTick();
    });
    _couponTimer->start();
}

bool PosScreenState::_isCouponPending(const Json &coupon) { return coupons::isPending(coupon); }

std::optional<std::int64_t> PosScreenState::_getCouponRemainingTime(const Json &coupon) const
{
    return coupons::remainingSeconds(coupon, Clock::instance().now());
}

QString PosScreenState::_formatRemainingTime(std::int64_t seconds) { return coupons::formatRemainingTime(seconds); }

void PosScreenState::_bindCouponSheet(CouponDetailRequest &request)
{
    QPointer<PosScreenState> self(this);
    // The sheet reserves for the customer held now; its answer may come after another.
    const std::uint64_t askedFor = m_customerGeneration;
    const std::int64_t shop = shopId;
    request.onProductAdded = [self, askedFor, shop](Json line) {
        if (self && self->m_mounted)
            return self->_takeCouponLine(line, askedFor);
        // The till is gone: nobody will sell the free product, so its coupon goes back.
        if (const std::optional<CouponReservation> r = couponReservation(line); r && r->couponId)
            CouponService::cancelPending(*r->couponId, shop);
        return false;
    };
    request.onCouponChanged = [self, askedFor] {
        if (self && self->m_mounted && self->m_customerGeneration == askedFor)
            self->_loadCoupons();
    };
}

void PosScreenState::_handleCouponSelected(Json coupon)
{
    if (!coupons::isActive(coupon) && !coupons::isPending(coupon))
        return;
    if (_refuses(SaleChange::reserveCoupon))
        return;
    PosDialogs *view = dialogs();
    if (!view)
        return;
    CouponDetailRequest request;
    const Json &user = jsonAt(coupon, "user");
    request.customer = user.is_object() ? user : Json::object();
    request.coupon = std::move(coupon);
    request.shopId = shopId;
    _bindCouponSheet(request);
    view->showCouponDetail(std::move(request));
}

bool PosScreenState::_takeCouponLine(const Json &line, std::uint64_t askedFor)
{
    if (m_customerGeneration == askedFor && m_sale->allows(SaleChange::reserveCoupon)) {
        _addCouponProductLine(line);
        return true;
    }
    if (m_customerGeneration == askedFor) {
        // The sale went to the backend without it: the free product is not sold, its
        // coupon goes back to the customer.
        if (const std::optional<CouponReservation> r = couponReservation(line); r && r->couponId)
            CouponService::cancelPending(*r->couponId, shopId);
        _refuses(SaleChange::reserveCoupon);
        return false;
    }
    // Reserved for the customer the sheet was opened for, who is no longer on the till: the
    // free product is theirs, not this sale's. Released as every coupon line leaving a sale is.
    if (const std::optional<CouponReservation> r = couponReservation(line); r && r->couponId)
        CouponService::cancelPending(*r->couponId, shopId);
    _showTopSnackBar(t(QStringLiteral("pos.coupon_customer_changed")), kWarningColor, 3000);
    return false;
}

void PosScreenState::_addCouponProductLine(const Json &line)
{
    setState([&] {
        if (m_sale->changeCart(SaleChange::reserveCoupon, coupons::mergeCouponLine(_cart(), _products, line)))
            _calculateCartTotal();
    });
    const Json &name = jsonAt(line, "name");
    // A coupon that takes part of the price off says what the product now costs: the price
    // of its line as the cart charges it, not the one the sheet guessed.
    double price = 0;
    for (const Json &held : _cart())
        if (isCouponLine(held) && jsonAt(held, "product_id") == jsonAt(line, "product_id")
            && jsonAt(held, "coupon_id") == jsonAt(line, "coupon_id")) {
            price = linePrice(held);
            break;
        }
    const QString what = price > 0 ? t(QStringLiteral("pos.coupon_line_price"), {{QStringLiteral("price"), money::format(price)}})
                                   : t(QStringLiteral("pos.free_product"));
    _showTopSnackBar((name.is_string() ? jsonText(name) : QString()) + QLatin1Char(' ') + t(QStringLiteral("pos.addedToCart"))
                         + QLatin1Char(' ') + what,
                     kSuccessColor, 2000);
}

QCoro::Task<void> PosScreenState::_autoOpenCouponDetails(std::optional<Json> given)
{
    QPointer<PosScreenState> self(this);
    const std::uint64_t customer = m_customerGeneration;
    co_await tillPause(500);
    if (!self || !m_mounted || m_customerGeneration != customer)
        co_return;
    const Json scanData = _currentScanData();
    if (!given && (jsonAt(scanData, "type") != "coupon" || !jsonAt(scanData, "coupon").is_object()))
        co_return;
    const Json scanned = given ? *given : scanData["coupon"];
    std::optional<Json> found;
    try {
        const std::optional<std::int64_t> cardId = cardIdOf(scanData);
        if (cardId) {
            const ApiResponse answer = co_await CouponService::getCardCoupons(cardId, shopId, ownerIdOf(scanData));
            if (!self || !m_mounted || m_customerGeneration != customer)
                co_return;
            if (answer.success && answer.data && !answer.data->is_null())
                for (const Json &c : couponList(answer))
                    if (jsonAt(c, "code") == jsonAt(scanned, "code")) {
                        found = c;
                        break;
                    }
        }
    } catch (...) {
        found.reset();
    }
    if (!self || !m_mounted || m_customerGeneration != customer)
        co_return;
    // The customer's list has the coupon's full data; else the scan's own copy opens.
    if (found)
        _handleCouponSelected(withOwner(*found, scanData));
    else
        _handleBasicCouponData(scanned);
}

void PosScreenState::_handleBasicCouponData(Json coupon)
{
    _handleCouponSelected(withOwner(std::move(coupon), _currentScanData()));
}

void PosScreenState::_showCouponModalWithoutCustomer(Json data)
{
    PosDialogs *view = dialogs();
    if (!view || _refuses(SaleChange::reserveCoupon))
        return;
    const Json &coupon = jsonAt(data, "coupon");
    const Json &user = jsonAt(data, "user");
    CouponDetailRequest request;
    request.coupon = coupon.is_object() ? coupon : Json::object();
    request.customer = user.is_object() ? user : Json::object();
    for (const char *key : {"game", "product"})
        if (const Json &extra = jsonAt(data, key); !extra.is_null())
            request.coupon[key] = extra;
    if (!request.customer.empty())
        request.coupon["user"] = request.customer;
    request.shopId = shopId;
    request.plainSheet = true;
    _bindCouponSheet(request);
    view->showCouponDetail(std::move(request));
}

QCoro::Task<void> PosScreenState::_removeFromCartWithCouponCancel(Json line)
{
    const std::optional<CouponReservation> reservation = couponReservation(line);
    const bool pendingCoupon = reservation.has_value();
    if (_refuses(pendingCoupon ? SaleChange::releaseCoupons : SaleChange::cart))
        co_return;
    QPointer<PosScreenState> self(this);
    const Json &nameValue = jsonAt(line, "name");
    const QString name = nameValue.is_string() ? jsonText(nameValue) : t(QStringLiteral("pos.unknown_product"));
    const std::optional<std::int64_t> couponId = reservation ? reservation->couponId : std::nullopt;

    // Only that row goes: another variant of the product, or the same product as an
    // ordinary line next to its coupon line, stays in the sale.
    setState([&] {
        Json kept = Json::array();
        bool removed = false;
        for (const Json &held : _cart()) {
            const bool same = jsonAt(held, "product_id") == jsonAt(line, "product_id")
                              && jsonAt(held, "coupon_id") == jsonAt(line, "coupon_id")
                              && jsonAt(held, "variant_index") == jsonAt(line, "variant_index");
            if (same && !removed)
                removed = true;
            else
                kept.push_back(held);
        }
        if (m_sale->changeCart(pendingCoupon ? SaleChange::releaseCoupons : SaleChange::cart, std::move(kept)))
            _calculateCartTotal();
    });

    if (pendingCoupon && couponId) {
        try {
            const ApiResponse answer = co_await CouponService::cancelPending(*couponId, shopId);
            if (self && m_mounted && answer.success)
                co_await _loadCoupons();
        } catch (...) {
            // The reservation lapses on the backend by itself; the line is gone all the same.
        }
    }
    if (!self || !m_mounted)
        co_return;
    if (pendingCoupon)
        _showTopSnackBar(QStringLiteral("Kuponas atšauktas ir pašalintas iš krepšelio"), kWarningColor, 3000);
    else
        _showTopSnackBar(name + QStringLiteral(" pašalintas iš krepšelio"), kErrorColor, 3000);
}

void PosScreenState::_cancelPendingCouponsOnly()
{
    // The reservations of a sale being sent or paid are the payment sheet's to redeem.
    if (!m_sale->allows(SaleChange::releaseCoupons))
        return;
    const QList<CouponReservation> reservations = couponReservations(_cart());
    if (reservations.isEmpty())
        return;
    // Not awaited: a reservation that is not released lapses on the backend by itself.
    for (const CouponReservation &r : reservations)
        if (r.couponId)
            CouponService::cancelPending(*r.couponId, shopId);
    // The free lines go even when an id cannot be read: they belong to the customer who
    // leaves, and a sale must never keep a free product nobody is entitled to.
    setState([&] {
        if (m_sale->changeCart(SaleChange::releaseCoupons, withoutCouponLines(_cart())))
            _calculateCartTotal();
    });
}

void PosScreenState::_cancelCouponReservations()
{
    // After a paid sale its coupons are redeemed, not reserved: the reset that ends the sale
    // must not ask the backend to release them.
    if (!m_sale->allows(SaleChange::releaseCoupons))
        return;
    // Not awaited: the reservation lapses on the backend even when this fails.
    for (const CouponReservation &r : couponReservations(_cart()))
        if (r.couponId)
            CouponService::cancelPending(*r.couponId, shopId);
}

} // namespace mirevo
