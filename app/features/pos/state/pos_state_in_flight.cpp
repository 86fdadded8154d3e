// Sales the till sent without getting an answer (SalesInFlight): the review that lists them,
// and what staff find of each, wherever the sale is now. A sale of unknown outcome stays as it
// was sent until staff settle it here: it is closed as recorded, sent again as it was
// recorded, or cancelled; every one of these choices asks once more, and only staff of the
// partner whose shop made the sale see it.
#include "features/pos/state/pos_screen_state.h"

#include "core/models/user.h"
#include "core/providers/auth_provider.h"
#include "core/services/coupon_service.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/services/sales_in_flight.h"
#include "core/services/unknown_outcome.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/transaction_request.h"
#include "features/pos/state/coupon_redemption.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/transaction_post.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>

namespace mirevo {

QString PosScreenState::_knownShopName(const QString &shopId) const
{
    if (const std::optional<User> &user = auth().user())
        for (const Shop &shop : user->shops)
            if (QString::number(shop.id) == shopId)
                return shop.name;
    return {};
}

SaleInFlightNotice PosScreenState::_inFlightNotice(const SaleInFlight &sale)
{
    SaleInFlightNotice n;
    n.id = sale.id;
    n.amount = money::format(sale.amount);
    const QDateTime local = sale.startedAt.toLocalTime();
    const bool today = local.date() == Clock::instance().now().toLocalTime().date();
    n.time = local.isValid() ? local.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
    n.customer = sale.customer;
    n.cardId = sale.cardId;
    n.sent = sale.sent;
    n.sendingUnknown = sale.sentNotNoted;
    n.canSendAgain = sale.request.is_object() && !sale.request.empty();
    return n;
}

std::optional<std::int64_t> PosScreenState::_partnerId() const
{
    const std::optional<User> &user = auth().user();
    if (!user)
        return std::nullopt;
    if (user->staffDetails.partnerId != 0)
        return user->staffDetails.partnerId;
    if (user->partner && user->partner->id != 0)
        return user->partner->id;
    return std::nullopt;
}

QSet<std::int64_t> PosScreenState::_partnerShopIds() const
{
    QSet<std::int64_t> shops{shopId};
    if (const std::optional<User> &user = auth().user()) {
        for (const Shop &shop : user->shops)
            shops.insert(shop.id);
        if (user->staffDetails.shopsIds)
            for (const std::int64_t id : *user->staffDetails.shopsIds)
                shops.insert(id);
    }
    return shops;
}

bool PosScreenState::_mayHandleSale(const SaleInFlight &sale) const
{
    if (!auth().user())
        return false;
    if (sale.partnerId) {
        const std::optional<std::int64_t> partner = _partnerId();
        return partner && *partner == *sale.partnerId;
    }
    // A record of an earlier version names no partner: its shop is one of the partner's.
    bool ok = false;
    const std::int64_t shop = sale.shopId.toLongLong(&ok);
    return ok && _partnerShopIds().contains(shop);
}

QHash<QString, QPair<std::int64_t, ParkedSale>> PosScreenState::_parkedInFlight()
{
    QHash<QString, QPair<std::int64_t, ParkedSale>> marks;
    QSet<std::int64_t> known = _partnerShopIds();
    // The shop each record names too: a staff member's own list may not hold the shop where
    // the sale was made and parked (it comes in with the partner's shop list, later).
    for (const SaleInFlight &sale : SalesInFlight::all()) {
        bool ok = false;
        const std::int64_t shop = sale.shopId.toLongLong(&ok);
        if (ok && _mayHandleSale(sale))
            known.insert(shop);
    }
    QList<std::int64_t> shops = known.values();
    std::sort(shops.begin(), shops.end());
    shops.removeAll(shopId);
    shops.prepend(shopId); // this shop's copy first
    for (const std::int64_t shop : shops) {
        ParkedSales other(shop);
        ParkedSales &store = shop == shopId ? _parkedSalesStore() : other;
        for (const ParkedSale &sale : store.all())
            if (const std::optional<QString> mark = jsonString(jsonAt(sale.state, "unknown_sale_id")); mark && !marks.contains(*mark))
                marks.insert(*mark, qMakePair(shop, sale));
    }
    return marks;
}

QList<SaleInFlight> PosScreenState::_salesToReview()
{
    QList<SaleInFlight> sales;
    QSet<QString> known;
    for (const SaleInFlight &sale : SalesInFlight::all()) {
        known.insert(sale.id);
        if (SalesInFlight::needsCheck(sale) && _mayHandleSale(sale))
            sales << sale;
    }
    // A sale whose record went (kept aside as damaged, or settled while its parked copy could
    // not be taken out) is still one that may be recorded: told from what the sale holds,
    // with nothing recorded to send again. Only sales of the partner's shops are looked at.
    const auto fromSale = [&](const QString &id, std::int64_t shop, const Json &customer, const QString &name, double amount,
                              const QDateTime &at) {
        SaleInFlight s;
        s.id = id;
        s.startedAt = at;
        s.amount = amount;
        s.shopId = QString::number(shop);
        s.partnerId = _partnerId();
        if (const Json &card = jsonAt(jsonAt(customer, "card"), "id"); card.is_number_integer())
            s.cardId = card.get<std::int64_t>();
        s.customer = name;
        s.unknown = true;
        s.sentNotNoted = true;
        s.request = Json();
        return s;
    };
    if (const std::optional<QString> &onTill = _unknownSaleId(); onTill && !known.contains(*onTill)) {
        known.insert(*onTill);
        sales << fromSale(*onTill, shopId, _currentScanData(), _customerName(), _saleTotal(), QDateTime());
    }
    const QHash<QString, QPair<std::int64_t, ParkedSale>> parked = _parkedInFlight();
    for (auto it = parked.cbegin(); it != parked.cend(); ++it) {
        if (known.contains(it.key()))
            continue;
        const ParkedSale &sale = it.value().second;
        sales << fromSale(it.key(), it.value().first, jsonAt(sale.state, "scan_data"), sale.customer, sale.amount, sale.parkedAt);
    }
    return sales;
}

void PosScreenState::_refreshInFlightMark()
{
    if (!m_mounted)
        return;
    const int count = int(_salesToReview().size());
    if (count != _inFlightToCheck)
        setState([&] { _inFlightToCheck = count; });
}

std::optional<ParkedSale> PosScreenState::_takeParkedInFlight(const QString &inFlightId)
{
    // Ids are unique on this till: a copy that carries the mark is this sale, whichever shop's
    // list it lies in (one shop parked it, another's till settled it).
    QList<std::int64_t> shops = ParkedSales::storedShops();
    shops.removeAll(shopId);
    shops.prepend(shopId);
    std::optional<ParkedSale> first;
    bool taken = false;
    for (const std::int64_t shop : shops) {
        ParkedSales other(shop);
        ParkedSales &store = shop == shopId ? _parkedSalesStore() : other;
        for (const ParkedSale &sale : store.all()) {
            if (jsonString(jsonAt(sale.state, "unknown_sale_id")) != inFlightId)
                continue;
            try {
                std::optional<ParkedSale> copy = store.take(sale.id);
                taken = taken || copy.has_value();
                if (!first)
                    first = std::move(copy);
            } catch (const PreferencesWriteError &e) {
                logCaught(lcParking, "a settled sale could not be taken out of the parked list");
                if (m_mounted)
                    _showTopSnackBar(t(e.diskFull() ? QStringLiteral("pos.parked_change_failed_disk_full")
                                                    : QStringLiteral("pos.parked_change_failed")),
                                     kErrorColor, 6000);
            }
        }
    }
    if (taken)
        _refreshParkedCount();
    return first;
}

QCoro::Task<void> PosScreenState::_reviewSalesInFlight(std::optional<QString> focus, bool byItself)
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
    if (m_reviewingInFlight || !dialogs()) {
        _refreshInFlightMark();
        co_return;
    }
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
    for (;;) {
        const QList<SaleInFlight> sales = _salesToReview();
        if (int(sales.size()) != _inFlightToCheck)
            setState([&] { _inFlightToCheck = int(sales.size()); });
        if (sales.isEmpty())
            break;
        const QHash<QString, QPair<std::int64_t, ParkedSale>> parked = _parkedInFlight();
        SaleInFlightReview review;
        // Shown again after a choice, it follows what staff did: its keys answer at once.
        review.openedByItself = std::exchange(byItself, false);
        // A shop by its name: from the staff member's list, else as the sale's record names the
        // shop it was made in, else by its number.
        const auto parkedShopName = [this](std::int64_t shop, const SaleInFlight &sale) {
            const QString id = QString::number(shop);
            QString name = _knownShopName(id);
            if (name.isEmpty() && sale.shopId == id)
                name = sale.shopName;
            return name.isEmpty() ? QStringLiteral("#%1").arg(shop) : name;
        };
        for (const SaleInFlight &sale : sales) {
            SaleInFlightNotice notice = _inFlightNotice(sale);
            if (_unknownSaleId() == sale.id)
                notice.where = t(QStringLiteral("pos.in_flight_on_till"));
            else if (const auto at = parked.constFind(sale.id); at != parked.cend())
                notice.where = at->first == shopId ? t(QStringLiteral("pos.in_flight_parked"))
                                                   : t(QStringLiteral("pos.in_flight_parked_in_shop"),
                                                       {{QStringLiteral("shop"), parkedShopName(at->first, sale)}});
            if (focus == sale.id)
                review.selected = int(review.sales.size());
            review.sales << notice;
        }
        auto asking = dialogs()->reviewSalesInFlight(review);
        const std::optional<SaleInFlightChoice> choice = co_await std::move(asking);
        if (!self || !m_mounted || !dialogs())
            co_return;
        if (!choice || choice->action == SaleInFlightAction::later)
            break;
        const auto at = std::find_if(sales.cbegin(), sales.cend(), [&](const SaleInFlight &s) { return s.id == choice->id; });
        if (at == sales.cend())
            continue;
        const SaleInFlight record = *at;
        const SaleInFlightNotice notice = review.sales[int(at - sales.cbegin())];
        focus = record.id;
        if (choice->action == SaleInFlightAction::showPurchases) {
            // Back to the review once the purchases are closed, with the same sale in view.
            // Not necessarily the held customer's card: nothing on the till to read again.
            const std::function<void()> noFollowUp;
            if (record.cardId)
                co_await dialogs()->showPurchasesHistory(*record.cardId, record.customer, noFollowUp);
            if (!self || !m_mounted || !dialogs())
                co_return;
            continue;
        }
        if (choice->action == SaleInFlightAction::sendAgain && !notice.canSendAgain)
            continue;
        // Each choice decides a sale that may be recorded: staff say it once more, whatever
        // key or button chose it (sent twice, a recorded sale is booked twice).
        auto confirming = dialogs()->confirmSaleInFlightChoice(notice, choice->action);
        const bool confirmed = co_await std::move(confirming);
        if (!self || !m_mounted || !dialogs())
            co_return;
        if (!confirmed)
            continue;
        auto settling = _settleSaleInFlight(record, choice->action);
        co_await std::move(settling);
        if (!self || !m_mounted || !dialogs())
            co_return;
    }
}

QCoro::Task<void> PosScreenState::_settleSaleInFlight(SaleInFlight record, SaleInFlightAction action)
{
    QPointer<PosScreenState> self(this);
    // Another partner's customer: not this staff member's to settle.
    if (!_mayHandleSale(record))
        co_return;
    const bool onTill = _unknownSaleId() == record.id;
    // Being sent again, it waits for that answer.
    if (onTill && m_sale->phase() != SalePhase::unknown) {
        _showTopSnackBar(t(QStringLiteral("pos.in_flight_not_now")), kWarningColor, 4000);
        co_return;
    }
    if (action == SaleInFlightAction::sendAgain) {
        // Known only from what the sale holds: what was sent is not, so it is not sent again.
        if (!_inFlightNotice(record).canSendAgain)
            co_return;
        auto sending = _resendSaleInFlight(record, onTill);
        co_await std::move(sending);
        co_return;
    }
    const bool recorded = action == SaleInFlightAction::recorded;
    if (!recorded && action != SaleInFlightAction::cancel)
        co_return;
    // The record goes first: one left on disk would be shown again, which errs on the safe side.
    try {
        SalesInFlight::acknowledge(record.id);
    } catch (const PreferencesWriteError &) {
        logCaught(lcPos, "a settled sale's record could not be removed");
        _showTopSnackBar(t(QStringLiteral("pos.in_flight_unsaved")), kErrorColor, 6000);
        co_return;
    }
    // Its free products, as the sale holds them wherever it is. Every parked copy goes.
    QList<Json> lines;
    const std::optional<ParkedSale> parked = _takeParkedInFlight(record.id);
    if (onTill) {
        lines = reservedCouponLines(_cart());
        // Recorded: as a paid sale, beyond reach until its reset, which releases nothing.
        // Cancelled: an open sale again, whose reset releases its coupons and ends the
        // customer's session.
        setState([&] { recorded ? m_sale->closeAsRecorded() : m_sale->cancelRecorded(); });
    } else if (parked) {
        lines = reservedCouponLines(jsonAt(parked->state, "cart"));
    } else {
        lines = reservedLinesOfBody(record.request);
    }
    if (recorded) {
        auto redeeming = _redeemCouponsOf(lines);
        co_await std::move(redeeming);
        if (!self || !m_mounted)
            co_return;
    } else if (!onTill) {
        // Not awaited: a reservation that is not released lapses on the backend by itself.
        for (const Json &line : lines)
            if (const std::optional<CouponReservation> r = couponReservation(line); r && r->couponId)
                CouponService::cancelPending(*r->couponId, shopId);
    }
    // The coupons are named only for a sale that had some to give back.
    const QString said = recorded ? QStringLiteral("pos.in_flight_closed")
        : lines.isEmpty()         ? QStringLiteral("pos.in_flight_cancelled_no_coupons")
                                  : QStringLiteral("pos.in_flight_cancelled");
    _showTopSnackBar(t(said), recorded ? kSuccessColor : kWarningColor, 3000);
    // "transaction_completed" needs the backend's transaction id, which the till never got:
    // the reset ends the customer's session.
    if (onTill)
        _resetFullPOS();
}

QCoro::Task<void> PosScreenState::_resendSaleInFlight(SaleInFlight record, bool onTill)
{
    QPointer<PosScreenState> self(this);
    if (onTill)
        setState([&] { m_sale->resendRecorded(); });
    const Json paidCustomer = onTill ? _currentScanData() : Json();
    try {
        // In flight again in this run until the new answer settles it.
        SalesInFlight::sendAgain(record.id);
    } catch (const PreferencesWriteError &) {
        logCaught(lcPos, "a sale sent again could not be marked as in flight");
    }
    // The record keeps the body without the device's identity: it comes back from the
    // secure store. Nothing of the till's sale is read: it goes out as it was recorded.
    auto deviceTask = QuickLoginService::deviceIdOrNull();
    const std::optional<QString> deviceId = co_await std::move(deviceTask);
    std::optional<PostedTransaction> posted;
    try {
        auto sending = postTransaction(transactionBodyWithDeviceId(record.request, deviceId),
                                       [id = record.id] { SalesInFlight::markSent(id); });
        posted = co_await std::move(sending);
    } catch (...) {
        logCaught(lcPos, "a sale sent again got no answer");
    }
    const bool accepted = posted && posted->outcome == PostedTransaction::Outcome::recorded;
    try {
        // A refusal of the second sending says nothing of the first: only an accepted one
        // settles the sale, anything else leaves it one to check.
        if (accepted)
            SalesInFlight::finish(record.id);
        else
            SalesInFlight::markUnknown(record.id);
    } catch (const PreferencesWriteError &) {
        logCaught(lcPos, "the record of a sale sent again could not be updated");
    }
    if (!self || !m_mounted)
        co_return;
    if (!accepted) {
        if (onTill)
            setState([&] { m_sale->sendFailed(); });
        QString text = t(QStringLiteral("pos.transaction_error"));
        if (posted && posted->outcome == PostedTransaction::Outcome::unknown)
            text = unknownOutcomeText(posted->unknownCause.value_or(UnknownCause::unreadable), posted->status,
                                      QStringLiteral("pos.transaction_unknown"));
        else if (posted && posted->refusal)
            text = *posted->refusal;
        _showTopSnackBar(text, kErrorColor, 8000);
        co_return;
    }
    QList<Json> lines;
    const std::optional<ParkedSale> parked = _takeParkedInFlight(record.id);
    if (onTill) {
        lines = reservedCouponLines(_cart());
        setState([&] { m_sale->accepted(); });
    } else if (parked) {
        lines = reservedCouponLines(jsonAt(parked->state, "cart"));
    } else {
        lines = reservedLinesOfBody(record.request);
    }
    auto redeeming = _redeemCouponsOf(lines);
    co_await std::move(redeeming);
    if (!self || !m_mounted)
        co_return;
    if (onTill) {
        // The banner, the announcement to the sale's customer and the reset, as after Pay.
        _completeTransaction(std::move(posted->answer), paidCustomer);
    } else {
        _showTopSnackBar(t(QStringLiteral("pos.transaction_success")), kSuccessColor, 3000);
    }
}

QCoro::Task<void> PosScreenState::_redeemCouponsOf(QList<Json> lines)
{
    QPointer<PosScreenState> self(this);
    auto redeeming = redeemReservedCoupons(std::move(lines), shopId);
    const QList<Json> unredeemed = co_await std::move(redeeming);
    if (!self || !m_mounted)
        co_return;
    // The sale is recorded already: a coupon left unredeemed must not go unnoticed.
    for (const Json &line : unredeemed) {
        const QString name = jsonString(jsonAt(line, "name")).value_or(QStringLiteral("#") + jsonText(jsonAt(line, "coupon_id")));
        _showTopSnackBar(t(QStringLiteral("pos.coupon_redeem_failed"), {{QStringLiteral("0"), name}}), kWarningColor, 5000);
    }
}

} // namespace mirevo
