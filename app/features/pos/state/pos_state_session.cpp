// The realtime shopping session mirrored to the customer's app. Best effort: nothing here
// is ever shown or stops a sale. Each step reads the till before its first wait, so a
// reset or a new customer right after a call never changes what that call sends.
#include "features/pos/state/pos_screen_state.h"

#include "core/models/user.h"
#include "core/providers/auth_provider.h"
#include "core/services/realtime_client.h"
#include "core/services/realtime_service.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "core/utils/money.h"
#include "core/utils/realtime_message_formatter.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/state/till_pause.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

const QString kSessionUpdate = QStringLiteral("session_update");

QString sessionChannel(const QString &sessionId)
{
    return QStringLiteral("shopping-session.") + sessionId;
}

QString userChannel(std::int64_t customerId)
{
    return QStringLiteral("user.%1").arg(customerId);
}

// The customer's user id: the owner's "id", else the card's "user_id". Only whole numbers
// count, so nothing from the record can reshape a channel name.
std::optional<std::int64_t> customerIdOf(const Json &customer)
{
    if (auto id = ownerIdOf(customer))
        return id;
    return wholeNumberOf(jsonAt(jsonAt(customer, "card"), "user_id"));
}

// A value the customer's app sent, read as text and then as a decimal number; 0 when it is
// not one.
double numberFromApp(const Json &value)
{
    bool ok = false;
    const double n = jsonText(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(n) ? n : 0;
}

// A present value as the payloads send it: texts as they are, numbers in their shortest form.
std::optional<QString> textOf(const Json &values, const char *key)
{
    const Json &v = jsonAt(values, key);
    if (v.is_null())
        return std::nullopt;
    return jsonText(v);
}

// Calls every removal function, ignoring failures, and forgets them.
void removeAll(std::vector<std::function<void()>> &removals)
{
    for (const auto &off : removals) {
        try {
            if (off)
                off();
        } catch (...) {
        }
    }
    removals.clear();
}

QCoro::Task<void> nothingToDo()
{
    co_return;
}

} // namespace

QCoro::Task<void> PosScreenState::_initializeSession()
{
    QPointer<PosScreenState> self(this);
    try {
        co_await RealtimeClient::initialize(); // never fails; waits at most for the confirmation
        if (!self || !m_mounted)
            co_return;
        _realtime = RealtimeService::getInstance();
        m_sessionListening = true;
        _followSessionChannel();

        if (!customerIdOf(_currentScanData()))
            co_return;
        // A till opened with a customer starts the app's inputs empty; no totals yet.
        Json start = Json::object();
        start["pointsToRedeem"] = "";
        start["customerPointsInput"] = "";
        start["lastUpdatedBy"] = "staff";
        start["timestamp"] = toStd(RealtimeMessageFormatter::timestamp());
        RealtimeService *realtime = _realtime;
        co_await realtime->publish(sessionChannel(_sessionId), kSessionUpdate, std::move(start));
    } catch (...) {
        logCaught(lcRealtime, "session start failed");
    }
}

void PosScreenState::_initializeRealtimeSubscriptions()
{
    try {
        const std::optional<User> &user = auth().user();
        const std::optional<std::int64_t> shop = auth().currentShopId();
        if (!user || !shop)
            return;
        // The till takes no action on the shop's card-scan and coupon events.
        RealtimeHandlerMap handlers;
        handlers[QStringLiteral("onMirevoCardScan")] = [](const Json &) {};
        handlers[QStringLiteral("onCouponRedemption")] = [](const Json &) {};
        RealtimeUnsubscribe off =
            RealtimeClient::subscribeToPartnerStaffUpdates(user->staffDetails.partnerId, *shop, user->id, std::move(handlers));
        if (_unsubscribeRealtime)
            _unsubscribeRealtime();
        _unsubscribeRealtime = std::move(off);
    } catch (...) {
        logCaught(lcRealtime, "staff subscriptions failed");
    }
}

void PosScreenState::_followSessionChannel()
{
    removeAll(m_sessionListeners);
    m_listenedSessionId = _sessionId;
    if (!_realtime || _sessionId.isEmpty())
        return;
    QPointer<PosScreenState> self(this);
    const RealtimeHandler handler = [self](const Json &data) {
        if (self && self->mounted())
            self->_handleSessionUpdate(data);
    };
    // The customer's app publishes "client-session_update"; the realtime client delivers
    // it under "session_update" too, so one listener hears each update once.
    try {
        m_sessionListeners.push_back(_realtime->on(sessionChannel(_sessionId), kSessionUpdate, handler));
    } catch (...) {
        logCaught(lcRealtime, "session listener failed");
    }
}

void PosScreenState::_stopSessionListening()
{
    m_sessionListening = false;
    removeAll(m_sessionListeners);
    std::vector<std::function<void()>> cardScan;
    if (m_cardScanListener)
        cardScan.push_back(std::move(m_cardScanListener));
    m_cardScanListener = nullptr;
    removeAll(cardScan);
}

QCoro::Task<void> PosScreenState::_sendSessionCreated(Json &record, std::int64_t announcedShopId, const User &staff)
{
    try {
        const std::optional<std::int64_t> cardId = cardIdOf(record);
        const std::optional<std::int64_t> ownerId = ownerIdOf(record);
        if (!cardId || !ownerId)
            return nothingToDo();

        // One listener for the card-scan channel is enough, however many customers come.
        if (m_cardScanListener)
            m_cardScanListener();
        m_cardScanListener = RealtimeClient::onCardScan([](const Json &) {});

        const QString sessionId = RealtimeMessageFormatter::makeSessionId(*cardId);
        record["sessionId"] = toStd(sessionId);

        const Shop *shop = nullptr;
        for (const Shop &s : staff.shops)
            if (s.id == announcedShopId)
                shop = &s;

        SessionCreatedFields f;
        f.cardId = *cardId;
        f.customerId = *ownerId;
        if (_saleTotal() > 0)
            f.purchaseAmount = shortestDecimal(_saleTotal());
        f.cardResult = record;
        f.sessionId = sessionId;
        if (shop) {
            f.shopAddress = shop->address;
            f.shopCity = shop->city;
            f.shopLogo = shop->logoUrl;
        }
        f.shopId = QString::number(announcedShopId);
        f.shopName = auth().currentShopName().value_or(QStringLiteral("Unknown Shop"));
        f.staffId = staff.id;
        f.staffName = staff.name;

        auto publish = [](QString channel, Json payload) -> QCoro::Task<void> {
            try {
                co_await RealtimeClient::publish(std::move(channel), std::move(payload));
            } catch (...) {
                logCaught(lcRealtime, "session announcement failed");
            }
        };
        return publish(userChannel(*ownerId), RealtimeMessageFormatter::formatSessionCreated(f));
    } catch (...) {
        logCaught(lcRealtime, "session announcement failed");
    }
    return nothingToDo();
}

Json PosScreenState::_sessionTotals() const
{
    const SaleTotals figures = _saleFigures();
    const double amount = figures.amount;
    const std::optional<Json> rules = _pointsRules();
    std::int64_t minPoints = 0;
    if (rules) {
        if (const std::optional<double> m = jsonRealLoose(jsonAt(*rules, "min_points_for_redemption")))
            minPoints = truncatedInt(*m).value_or(0);
    }
    Json t = Json::object();
    t["goodsOnly"] = _goodsOnly();
    t["goodsAmount"] = figures.goods;
    t["excludedAmount"] = figures.excluded;
    t["tierDiscountAmount"] = figures.tierDiscount;
    t["tierDiscountPercent"] = _tierDiscountPercent();
    t["payableAmount"] = figures.total;
    t["redemptionLimit"] = _redemptionLimitFor(amount);
    t["minPointsForRedemption"] = minPoints;
    t["pointsToEarn"] = rules ? _calculatePointsFromAmount(rules, amount) : std::int64_t(0);
    return t;
}

QCoro::Task<void> PosScreenState::_sendSessionUpdate(Json values)
{
    if (!_realtime)
        co_return;
    RealtimeService *realtime = _realtime;
    QString channel;
    Json payload;
    try {
        SessionUpdateFields f;
        f.sessionId = _sessionId;
        f.purchaseAmount = textOf(values, "purchaseAmount");
        f.pointsToRedeem = textOf(values, "pointsToRedeem");
        f.customerPointsInput = textOf(values, "customerPointsInput");
        f.paymentMethod = textOf(values, "paymentMethod");
        f.description = textOf(values, "description");
        if (const std::optional<double> points = jsonRealLoose(jsonAt(values, "calculatedPoints")))
            f.calculatedPoints = truncatedInt(*points);
        f.status = textOf(values, "status");
        payload = RealtimeMessageFormatter::formatSessionUpdate(f);
        const Json totals = _sessionTotals();
        for (const auto &[key, value] : totals.items())
            payload[key] = value;
        channel = sessionChannel(_sessionId);
    } catch (...) {
        logCaught(lcRealtime, "session update not built");
        co_return;
    }
    try {
        co_await realtime->publish(channel, kSessionUpdate, std::move(payload));
    } catch (...) {
        logCaught(lcRealtime, "session update failed");
    }
}

void PosScreenState::_handleSessionUpdate(const Json &data)
{
    // The till's own updates come back on the same channel; only the customer's apply.
    if (!data.is_object() || jsonAt(data, "lastUpdatedBy") != Json("customer"))
        return;
    // From sending on the sale is what went to the backend: nothing of the app's reaches it
    // (nor of a sale that may have been recorded). The customer's app can send it again later.
    if (_salePayment() != SalePayment::open)
        return;
    // While the payment sheet shows its amount the figures staff agreed to stay put (the
    // sale's table refuses them). Of the methods only the customer's own payment in the app
    // comes through, and it waits for staff to press Pay; a method staff chose on the sheet
    // stands, the customer's choice offered beside it (the sale decides which).
    const Json &amount = jsonAt(data, "purchaseAmount");
    const Json &points = jsonAt(data, "pointsToRedeem");
    const Json &pointsInput = jsonAt(data, "customerPointsInput");
    const Json &method = jsonAt(data, "paymentMethod");
    const bool paysInApp = method.is_string() && jsonText(method) == u"app_payment";
    const Json &description = jsonAt(data, "description");
    const bool newlyInApp = paysInApp && _paymentMethod() != QStringLiteral("app_payment");
    bool methodTaken = false;

    setState([&] {
        // The lines are what the sale sends: an amount from the app never replaces them. On
        // the catalogue till the sale is what staff put in it: an amount from the app would
        // be money of its own under the cart, on no item of the request.
        if (!amount.is_null() && _posType != u"full" && _lines().isEmpty() && _cart().empty()) {
            const double largest = double(kMaxTypedCents - 1) / 100;
            const double value = std::clamp(money::round(numberFromApp(amount)), 0.0, largest);
            const bool changed = std::abs(value - _saleAmount()) > 0.004;
            if (changed)
                m_sale->setSaleDiscount(std::nullopt);
            m_sale->setTypedAmount(value, changed ? std::nullopt : _grossAmount());
        }
        // Anyone holding the channel can publish: points are held to the card's balance and
        // to what the redemption rules allow for this sale.
        const auto allowed = [this](const Json &v) {
            const double balance = double(pointsBalance(_currentScanData()));
            return double(_allowedPoints(std::min(numberFromApp(v), balance)));
        };
        if (!points.is_null())
            m_sale->setPointsToRedeem(allowed(points));
        if (!pointsInput.is_null())
            m_sale->setPointsToRedeem(allowed(pointsInput));
        if (method.is_string())
            methodTaken = m_sale->setAppPaymentMethod(jsonText(method));
        if (!description.is_null())
            m_sale->setDescription(jsonText(description));

        // What depends on the applied values, recomputed here; nothing is sent back.
        m_sale->setCalculatedPoints(_pointsEnabled() ? double(_calculatePointsFromAmount(_pointsRules(), _saleTotal())) : 0);
        _dropPointsOverLimit();
    });
    if (newlyInApp && methodTaken) {
        // Staff learn it here and on the open sheet; nothing is paid before they press Pay.
        if (m_showSheetMethod)
            m_showSheetMethod(QStringLiteral("app_payment"));
        _showTopSnackBar(t(QStringLiteral("pos.customer_chose_app")), kWarningColor, 5000);
    } else if (newlyInApp && m_sale->methodChosenOnSheet()) {
        // Staff chose how the customer pays on the open sheet: that stands, and the sheet
        // offers the customer's choice beside it, to be taken with one press.
        if (m_offerSheetMethod)
            m_offerSheetMethod(QStringLiteral("app_payment"));
        _showTopSnackBar(t(QStringLiteral("pos.customer_offers_app")), kWarningColor, 5000);
    }
}

QCoro::Task<void> PosScreenState::_sendSessionEndSignal()
{
    // Read now: the reset that calls this clears the customer and the id right after.
    m_sessionEnded = _sessionId;
    return _sendSessionEndSignalFor(_currentScanData(), _sessionId);
}

void PosScreenState::_keepSessionWithCustomer()
{
    const std::optional<std::int64_t> was = customerIdOf(m_sessionCustomer);
    const std::optional<std::int64_t> now = customerIdOf(_currentScanData());
    if (was && was != now && m_sessionOf != m_sessionEnded) {
        // The customer left the till without a reset (another one taken over, a parked sale
        // resumed over them): their session ends as at a reset, and whoever is on the till
        // now is never mirrored on it.
        m_sessionEnded = m_sessionOf;
        _sendSessionEndSignalFor(m_sessionCustomer, m_sessionOf);
        if (_sessionId == m_sessionOf) {
            const Json &cardId = jsonAt(jsonAt(_currentScanData(), "card"), "id");
            _sessionId = QStringLiteral("session_%1_%2")
                             .arg(Clock::instance().now().toMSecsSinceEpoch())
                             .arg(cardId.is_null() ? QStringLiteral("unknown") : jsonText(cardId));
        }
    }
    if (now != was || _sessionId != m_sessionOf) {
        m_sessionCustomer = now ? _currentScanData() : Json::object();
        m_sessionOf = _sessionId;
    }
}

QCoro::Task<void> PosScreenState::_sendSessionEndSignalFor(Json customer, QString sessionId)
{
    const std::int64_t shop = shopId;
    RealtimeService *realtime = _realtime;
    const std::optional<std::int64_t> customerId = customerIdOf(customer);
    if (!customerId || !realtime)
        co_return;
    try {
        const QString channel = userChannel(*customerId);
        co_await realtime->publish(channel, QStringLiteral("session_ended"), RealtimeMessageFormatter::formatSessionEnd(sessionId));
        const Json &card = jsonAt(customer, "card");
        if (!card.is_object() || card.empty())
            co_return;
        const Json &number = jsonAt(card, "card_number");
        const Json &name = jsonAt(jsonAt(customer, "owner"), "name");
        co_await tillPause(200);
        // Built after the pause: its "scanned_at" is when it leaves, not when the session ended.
        const Json scanned = RealtimeMessageFormatter::formatCardScanned(
            cardIdOf(customer).value_or(0), number.is_null() ? QString() : jsonText(number),
            name.is_null() ? QStringLiteral("Customer") : jsonText(name), shop);
        co_await realtime->publish(channel, QStringLiteral("card_scanned"), scanned);
    } catch (...) {
        logCaught(lcRealtime, "session end failed");
    }
}

QCoro::Task<void> PosScreenState::_sendTransactionCompletedEvent(Json answer, Json customer)
{
    RealtimeService *realtime = _realtime;
    const std::optional<std::int64_t> customerId = customerIdOf(customer);
    if (!customerId || !realtime)
        co_return;
    Json summary = Json::object();
    try {
        const Json &found = jsonAt(answer, "data");
        const Json data = found.is_object() ? found : Json::object();
        const auto orElse = [&data](const char *key, Json fallback) {
            const Json &v = jsonAt(data, key);
            return v.is_null() ? fallback : v;
        };
        const auto textOrElse = [&data](const char *key, const QString &fallback) {
            const Json &v = jsonAt(data, key);
            return toStd(v.is_null() ? fallback : jsonText(v));
        };
        const QString ownAmount = shortestDecimal(_saleTotal());
        summary["transaction_id"] = jsonAt(data, "transaction_id");
        summary["amount"] = textOrElse("original_amount", ownAmount);
        summary["currency"] = orElse("currency", "EUR");
        summary["points_awarded"] = orElse("points_awarded", 0);
        summary["points_redeemed"] = orElse("points_redeemed", truncatedInt(_pointsToRedeem()).value_or(0));
        summary["points_discount_amount"] = orElse("points_discount_amount", 0.0);
        summary["final_amount"] = textOrElse("final_amount", ownAmount);
    } catch (...) {
        logCaught(lcRealtime, "transaction summary not built");
        co_return;
    }
    try {
        co_await realtime->publish(userChannel(*customerId), QStringLiteral("transaction_completed"), std::move(summary));
    } catch (...) {
        logCaught(lcRealtime, "transaction announcement failed");
    }
}

} // namespace mirevo
