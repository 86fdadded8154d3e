// Parked sales of the shop: putting the open sale aside, the list, and resuming one.
#include "features/pos/state/pos_screen_state.h"

#include "core/services/preferences.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "core/utils/money.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/state/pos_dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>


namespace mirevo {

namespace {

constexpr int kBannerMs = 3000;
constexpr std::int64_t kStaleMs = 24LL * 60 * 60 * 1000;

// Long enough to be read at a busy till as it opens.
constexpr int kOpeningNoticeMs = 10000;

// What staff are told of the parked sales as the till opens.
QStringList openingNotices(const ParkedSales::Opening &o)
{
    QStringList out;
    if (o.damaged)
        out << t(!o.keepFailed    ? QStringLiteral("pos.parked_unreadable_kept")
                 : o.diskFull     ? QStringLiteral("pos.parked_unreadable_disk_full")
                                  : QStringLiteral("pos.parked_unreadable"));
    if (o.recovered > 0)
        out << t(QStringLiteral("pos.parked_recovered"), {{QStringLiteral("count"), QString::number(o.recovered)}});
    return out;
}

QString customerName(const Json &customer)
{
    const Json &owner = jsonAt(customer, "owner");
    if (!owner.is_object())
        return {};
    return jsonString(jsonAt(owner, "name")).value_or(QString());
}

Json lineJson(const PurchaseLine &line)
{
    Json j = Json::object();
    j["amount"] = line.amount;
    j["gross"] = line.gross;
    j["discount"] = line.discount ? line.discount->toJson() : Json(nullptr);
    j["part"] = line.part.toJson();
    return j;
}

// One stored line back as a purchase line; none when it cannot be one.
// A stored amount as the till could have typed it: a damaged store gives no negative,
// endless or oversized figure.
double storedMoney(const Json &value, double fallback = 0)
{
    const double v = jsonReal(value).value_or(fallback);
    const double largest = double(PosScreenState::kMaxTypedCents - 1) / 100;
    return std::isfinite(v) ? std::clamp(v, 0.0, largest) : 0.0;
}

// The names of the stored discounts that needed a manager's approval: a resumed sale goes on
// without them (no approval is stored), and staff are told which ones.
QStringList approvalDiscountsIn(const Json &state)
{
    QStringList names;
    auto note = [&names](const Json &discount) {
        const Json &rule = jsonAt(discount, "rule");
        if (rule.is_object() && jsonAt(rule, "manager_approval") == Json(true)) {
            const QString name = jsonText(jsonAt(rule, "name"));
            if (!names.contains(name))
                names << name;
        }
    };
    note(jsonAt(state, "discount"));
    for (const Json &line : jsonAt(state, "lines"))
        note(jsonAt(line, "discount"));
    return names;
}

std::optional<PurchaseLine> storedLine(const Json &stored)
{
    if (!stored.is_object() || !jsonAt(stored, "part").is_object())
        return std::nullopt;
    const double gross = storedMoney(jsonAt(stored, "gross"), storedMoney(jsonAt(stored, "amount")));
    try {
        const PurchasePart part = PurchasePart::fromJson(jsonAt(stored, "part"));
        // The amount is worked out again from the gross and the discount, never trusted.
        return PurchaseLine::of(part, gross).withDiscount(GivenDiscount::fromJson(jsonAt(stored, "discount")));
    } catch (const FieldTypeError &e) {
        qCWarning(lcParking) << "parked line skipped:" << e.what();
        return std::nullopt;
    }
}
// The sale a parked state resumes as: its customer, cart, lines (each worked out again, a
// discount that needed an approval gone), sale discount, confirmation and description.
RestoredSale restoredSaleOf(const Json &st)
{
    RestoredSale restored;
    const Json &scan = jsonAt(st, "scan_data");
    restored.customer = scan.is_object() ? scan : Json::object();
    for (const Json &line : jsonAt(st, "cart"))
        if (line.is_object())
            restored.cart.push_back(line);
    for (const Json &stored : jsonAt(st, "lines"))
        if (auto line = storedLine(stored))
            restored.lines << *line;
    restored.saleDiscount = GivenDiscount::fromJson(jsonAt(st, "discount"));
    restored.amountConfirmed = jsonBool(jsonAt(st, "confirmed")).value_or(false);
    const Json &description = jsonAt(st, "description");
    restored.description = description.is_null() ? QString() : jsonText(description);
    return restored;
}

// The amount typed as resuming types it again (before its discount).
double restoredTypedAmount(const Json &st)
{
    return storedMoney(jsonAt(st, "gross"), storedMoney(jsonAt(st, "amount")));
}

} // namespace

double PosScreenState::_resumedAmountOf(const Json &st) const
{
    // The sale as resuming restores it: a line being typed when it was parked is not kept,
    // nor a discount that needed an approval, and no automatic discount comes in. The
    // amount typed is booked as the till would book it, to the part it would go to.
    Sale resumed;
    resumed.restore(restoredSaleOf(st));
    const TypedAmount typed = _typedUnder(restoredTypedAmount(st), resumed.saleDiscount());
    resumed.setTypedAmount(typed.amount, typed.gross);
    SaleTotalsInput in;
    in.saleAmount = _ownAmountOf(resumed).amount;
    in.cart = resumed.cart();
    return SaleTotals::compute(in).amount;
}

ParkedSales &PosScreenState::_parkedSalesStore()
{
    if (!_parkedSales || _parkedSales->shopId() != shopId)
        _parkedSales = std::make_shared<ParkedSales>(shopId);
    return *_parkedSales;
}

Json PosScreenState::_parkedState() const
{
    Json cart = Json::array();
    for (const Json &line : _cart())
        cart.push_back(line);
    Json lines = Json::array();
    for (const PurchaseLine &line : _lines())
        lines.push_back(lineJson(line));
    Json state = Json::object();
    state["cart"] = cart;
    state["lines"] = lines;
    state["amount"] = _saleAmount();
    state["gross"] = _grossAmount() ? Json(*_grossAmount()) : Json(nullptr);
    state["discount"] = _saleDiscount() ? _saleDiscount()->toJson() : Json(nullptr);
    state["confirmed"] = _amountConfirmed();
    state["scan_data"] = _currentScanData().is_object() ? _currentScanData() : Json::object();
    state["points_to_redeem"] = _pointsToRedeem();
    state["description"] = _description().toStdString();
    // A sale whose earlier sending may be recorded keeps that mark while parked: resumed,
    // it is still sent again only when staff say so.
    if (_unknownSaleId())
        state["unknown_sale_id"] = _unknownSaleId()->toStdString();
    return state;
}

QCoro::Task<bool> PosScreenState::_parkSale()
{
    co_return _parkOpenSale(t(QStringLiteral("pos.parked_saved")));
}

bool PosScreenState::_parkOpenSale(const QString &parkedMessage, QString *refusal)
{
    if (!_hasOpenSale())
        return true;
    const auto refuse = [&](const QString &text, const QColor &color, int ms) {
        if (refusal)
            *refusal = text;
        if (m_mounted)
            _showTopSnackBar(text, color, ms);
        return false;
    };
    if (m_sale->ruleFor(SaleChange::park) == SaleRule::closeSheetFirst)
        _closePaymentSheet(); // a way out of the till: the sheet nobody paid goes first
    if (!m_sale->allows(SaleChange::park)) {
        // Parked now, it could be resumed and paid a second time.
        const char *key = saleRefusalKey(m_sale->phase());
        return refuse(t(QString::fromLatin1(key ? key : "pos.sale_being_sent")), kWarningColor, kBannerMs);
    }
    ParkedSales &store = _parkedSalesStore();

    // The id is the parking time in microseconds; two parks within one tick still get
    // their own ids, so deleting one never takes the other with it.
    std::int64_t us = Clock::instance().now().toMSecsSinceEpoch() * 1000;
    QSet<QString> taken;
    for (const ParkedSale &s : store.all())
        taken.insert(s.id);
    while (taken.contains(QString::number(us)))
        ++us;
    const Json parked = _parkedState();
    const ParkedSale sale(QString::number(us), QDateTime::fromMSecsSinceEpoch(us / 1000),
                          customerName(_currentScanData()), _resumedAmountOf(parked), parked, int(us % 1000));
    try {
        store.add(sale);
    } catch (const std::exception &e) {
        // Not on disk means not parked (PreferencesWriteError on a full or read-only disk):
        // the sale stays open on the till, and staff are told.
        qCWarning(lcParking) << "the sale could not be parked:" << e.what();
        const auto *write = dynamic_cast<const PreferencesError *>(&e);
        const bool diskFull = write && write->diskFull();
        return refuse(t(diskFull ? QStringLiteral("pos.park_failed_disk_full") : QStringLiteral("pos.park_failed")),
                      kErrorColor, 6000);
    }

    if (!m_mounted)
        return true;
    // Put aside before the reset, so that the reset leaves the parked coupon lines reserved.
    m_sale->putAside();
    _resetFullPOS();
    _refreshParkedCount();
    _showTopSnackBar(parkedMessage, kSuccessColor, kBannerMs);
    // After the green banner, so that a warning lies on top of it.
    _noteParkedDamage(store);
    return true;
}

void PosScreenState::_noteParkedDamage(ParkedSales &store)
{
    if (!m_mounted || !store.takeDamageNotice())
        return;
    // The text says the damaged list was kept aside only once a write really kept it.
    const bool kept = !store.lastBackupKey().isEmpty();
    _showTopSnackBar(t(kept ? QStringLiteral("pos.parked_unreadable_kept") : QStringLiteral("pos.parked_unreadable")),
                     kWarningColor, kBannerMs);
}

QList<ParkedSaleRow> PosScreenState::_parkedRows(const QList<ParkedSale> &sales, const QDateTime &now)
{
    QList<ParkedSaleRow> rows;
    for (auto it = sales.crbegin(); it != sales.crend(); ++it) {
        ParkedSaleRow row;
        row.id = it->id;
        row.title = it->customer.isEmpty() ? t(QStringLiteral("pos.parked_no_customer")) : it->customer;
        row.stale = it->parkedAt.msecsTo(now) >= kStaleMs;
        const QDateTime local = it->parkedAt.toLocalTime();
        QStringList parts{money::format(it->amount),
                          local.toString(row.stale ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("HH:mm"))};
        if (row.stale)
            parts << t(QStringLiteral("pos.parked_stale"));
        row.mayBeRecorded = jsonString(jsonAt(it->state, "unknown_sale_id")).has_value();
        if (row.mayBeRecorded)
            parts << t(QStringLiteral("pos.parked_may_be_recorded_row"));
        row.subtitle = parts.join(QStringLiteral(" · "));
        rows << row;
    }
    return rows;
}

QCoro::Task<void> PosScreenState::_showParkedSales()
{
    // Resuming parks the open sale first.
    if (_refuses(SaleChange::park))
        co_return;
    ParkedSales &store = _parkedSalesStore();
    const QList<ParkedSale> sales = store.all();
    if (!m_mounted)
        co_return;
    _noteParkedDamage(store);
    if (!dialogs())
        co_return;
    QPointer<PosScreenState> self(this);
    // Built apart from the await: a temporary inside the awaited call does not outlive it.
    ParkedSalesRequest request;
    request.rows = _parkedRows(sales, Clock::instance().now());
    const std::optional<ParkedSaleChoice> choice = co_await dialogs()->chooseParkedSale(request);
    if (!self || !choice)
        co_return;
    if (choice->remove) {
        // A sale that may be recorded: once its record is gone, this copy is all that is
        // left of it. Staff say it once more.
        const auto row = std::find_if(request.rows.cbegin(), request.rows.cend(),
                                      [&](const ParkedSaleRow &r) { return r.id == choice->id; });
        if (row != request.rows.cend() && row->mayBeRecorded) {
            if (!dialogs())
                co_return;
            auto confirming = dialogs()->confirmDeleteParkedSale(*row);
            const bool confirmed = co_await std::move(confirming);
            if (!self || !confirmed)
                co_return;
        }
        try {
            _parkedSalesStore().remove(choice->id);
        } catch (const PreferencesWriteError &e) {
            qCWarning(lcParking) << "a parked sale could not be deleted:" << e.what();
            if (m_mounted)
                _showTopSnackBar(t(e.diskFull() ? QStringLiteral("pos.parked_change_failed_disk_full")
                                             : QStringLiteral("pos.parked_change_failed")),
                                 kErrorColor, 6000);
        }
        co_await _refreshParkedCount();
        if (self)
            _refreshInFlightMark();
        co_return;
    }
    co_await _resumeSale(choice->id);
}

QCoro::Task<void> PosScreenState::_resumeSale(QString id)
{
    QPointer<PosScreenState> self(this);
    // The open sale is put aside first; when it cannot be, the parked one waits.
    if (!_parkOpenSale(t(QStringLiteral("pos.parked_saved"))))
        co_return;
    if (!self || _refuses(SaleChange::resume))
        co_return;
    std::optional<ParkedSale> sale;
    try {
        sale = _parkedSalesStore().take(id);
    } catch (const PreferencesWriteError &e) {
        // Taken out of the list only on disk: otherwise it would come back after a restart
        // while also being open here.
        qCWarning(lcParking) << "a parked sale could not be taken out of the list:" << e.what();
        if (m_mounted)
            _showTopSnackBar(t(e.diskFull() ? QStringLiteral("pos.parked_change_failed_disk_full")
                                             : QStringLiteral("pos.parked_change_failed")),
                                 kErrorColor, 6000);
        co_return;
    }
    if (!sale || !m_mounted)
        co_return;

    const Json &st = sale->state;
    // The resumed sale's customer takes the till over: whatever is still on its way for the
    // customer held before is dropped.
    _customerChanged();
    const std::uint64_t resumed = m_customerGeneration;
    setState([&] {
        m_sale->restore(restoredSaleOf(st));
        // The lists belong to the customer held before; the resumed one's are loaded below.
        _coupons = Json::array();
        _games = Json::array();
        _couponsLoading = false;
        _gamesLoading = false;
        _setTypedAmount(restoredTypedAmount(st));
        const double points = jsonReal(jsonAt(st, "points_to_redeem")).value_or(0);
        m_sale->setPointsToRedeem(std::isfinite(points) ? std::clamp(points, 0.0, 1e12) : 0.0);
        // Parked while it may be recorded: its figures worked out from its lines as parked
        // (nothing re-bound), then frozen again, to be settled in the review. The mark alone
        // decides: a record kept aside as damaged, or gone, says nothing of what the shop
        // has, and the review then shows the sale from what it holds.
        if (const std::optional<QString> unknownId = jsonString(jsonAt(st, "unknown_sale_id"))) {
            _recalculateSale();
            m_sale->freezeAsUnknown(*unknownId);
        }
    });
    // What the parked list showed included these discounts; the sale now asks more.
    if (const QStringList dropped = approvalDiscountsIn(st); !dropped.isEmpty())
        _showTopSnackBar(plural(QStringLiteral("pos.parked_approval_dropped"), double(dropped.size()),
                                {{QStringLiteral("name"), dropped.join(QStringLiteral(", "))}}),
                         kWarningColor, 6000);
    co_await _refreshParkedCount();
    if (!self)
        co_return;
    if (!_currentScanData().empty() && _currentScanData().contains("card")) {
        try {
            co_await _refreshCustomerData();
        } catch (const std::exception &e) {
            // The restored sale stays; the customer's extras can be loaded again later.
            qCWarning(lcParking) << "customer reload after resume failed:" << e.what();
        }
    }
    // A customer who came during the reload re-bound the lines already.
    if (self && m_mounted && m_customerGeneration == resumed) {
        _remapLines();
        // The resumed sale's lines are the sale's change the customer's app is told of.
        _sendSessionUpdate(Json{{"purchaseAmount", _saleTotal()},
                                {"calculatedPoints", std::int64_t(_calculatedPoints())},
                                {"pointsToRedeem", QString::number(wholePoints(_pointsToRedeem())).toStdString()},
                                {"status", "editing"}});
    }
}

void PosScreenState::_remapLines()
{
    // A sale whose figures are held (being paid, or maybe recorded) is not bound anew.
    if (!m_sale->allows(SaleChange::amount))
        return;
    const QList<PurchasePart> parts = _parts();
    for (qsizetype i = 0; i < _lines().size(); ++i) {
        PurchaseLine line = _lines()[i];
        for (const PurchasePart &p : parts) {
            if ((p.id && line.part.id && *p.id == *line.part.id) || p.code == line.part.code) {
                line.part = p;
                break;
            }
        }
        const std::optional<GivenDiscount> before = line.discount;
        if (line.discount && !_discountFits(line.discount->rule, line.part)) {
            line.discount.reset();
            line.amount = line.gross;
        }
        if (!line.discount)
            line = line.withDiscount(_autoDiscount(line.part, line.gross));
        if (before && !line.discount)
            _discountDropped(before->rule);
        m_sale->replaceLine(int(i), line);
    }
    // The lines' sum becomes the sale's amount and the customer's app is told (a take-over
    // re-binds the lines, and the app still has the amount it was announced). While a new
    // line is typed, or with no lines, the figures are worked out again without wiping
    // anything: a typed amount, confirmed or not, and its whole-sale discount stay.
    if (!_lines().isEmpty() && !_typingNewLine())
        _syncAmountLines();
    else
        _recalculateSale();
}

QCoro::Task<void> PosScreenState::_refreshParkedCount()
{
    ParkedSales &store = _parkedSalesStore();
    const ParkedSales::Opening opening = store.open(); // once: as the till opens
    const auto count = int(store.all().size());
    if (!m_mounted)
        co_return;
    setState([&] { _parkedCount = count; });
    const QStringList notices = openingNotices(opening);
    if (notices.isEmpty())
        co_return;
    // Once the till is on screen: a banner raised while it is being built shows nowhere.
    QPointer<PosScreenState> self(this);
    QTimer::singleShot(0, this, [self, notices] {
        if (self && self->m_mounted)
            for (const QString &text : notices)
                self->_showTopSnackBar(text, kWarningColor, kOpeningNoticeMs);
    });
}

} // namespace mirevo
