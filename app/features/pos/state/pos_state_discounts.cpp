// Sale-discount rules in the till: which are offered and when, why one is refused, where a
// discount goes (the whole sale or one purchase line), giving and removing one through the
// sheets, the automatic rule, and the row of pills under the amount.
#include "features/pos/state/pos_screen_state.h"

#include "core/providers/auth_provider.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/sale_discount_steps.h"

#include <QPointer>

namespace mirevo {

namespace {

constexpr int kPillsBeforeMore = 2; // with more than three rules: two pills and "more"
constexpr int kAllPillsUpTo = 3;

} // namespace

bool PosScreenState::_discountFits(const SaleDiscount &rule, const std::optional<PurchasePart> &part) const
{
    if (part ? !rule.forPart(part->id) : !rule.purchase_part_ids.empty())
        return false;
    return _saleDiscountStillFits(rule);
}

bool PosScreenState::_saleDiscountStillFits(const SaleDiscount &rule) const
{
    // The rule's purchase parts are not asked: a whole-sale discount is given without them.
    if (!rule.inForce())
        return false;
    if (_hasCustomerData())
        return rule.forTier(_tierId());
    if (rule.requires_customer)
        return false;
    return rule.tier_ids.empty();
}

std::optional<GivenDiscount> PosScreenState::_autoDiscount(const std::optional<PurchasePart> &part, double amount) const
{
    if (_discountChosenByStaff())
        return std::nullopt;
    for (const SaleDiscount &rule : _discountRules) {
        if (!rule.automatic || !rule.off(amount) || !_discountFits(rule, part))
            continue;
        // A rule that needs a reason or a manager's approval is given through the sheets
        // like any other: applying it by itself would skip the check it asks for.
        if (rule.manager_approval || rule.reason_required)
            continue;
        return GivenDiscount{rule, std::nullopt, QString(), QString()};
    }
    return std::nullopt;
}

void PosScreenState::_discountDropped(const SaleDiscount &rule, bool wholeSale)
{
    const QString key = wholeSale ? QStringLiteral("pos.sale_discount_dropped_sale") : QStringLiteral("pos.sale_discount_dropped");
    _showTopSnackBar(t(key, {{QStringLiteral("name"), rule.name}}), kWarningColor);
}

std::optional<int> PosScreenState::_discountLine() const
{
    if (_lines().isEmpty() || _typingNewLine())
        return std::nullopt;
    const int last = int(_lines().size()) - 1;
    if (!_selectedLine())
        return last;
    return std::clamp(*_selectedLine(), 0, last);
}

std::optional<GivenDiscount> PosScreenState::_activeDiscount() const
{
    if (const std::optional<int> line = _discountLine())
        return _lines().at(*line).discount;
    return _saleDiscount();
}

bool PosScreenState::_isActiveDiscount(const SaleDiscount &rule) const
{
    const std::optional<GivenDiscount> active = _activeDiscount();
    return active && active->rule.id == rule.id && active->rule.name == rule.name;
}

std::vector<SaleDiscount> PosScreenState::_visibleDiscounts() const
{
    const QDateTime now = Clock::instance().now().toLocalTime();
    const bool customer = _hasCustomerData();
    const std::optional<std::int64_t> tier = customer ? _tierId() : std::nullopt;
    std::vector<SaleDiscount> out;
    for (const SaleDiscount &rule : _discountRules) {
        if (!rule.inForce(now))
            continue;
        // A rule for certain tiers stays visible without a customer (dimmed, refused), but
        // a customer of another tier, or of none, never sees it.
        if (customer && !rule.tier_ids.empty() && !rule.forTier(tier))
            continue;
        out.push_back(rule);
    }
    return out;
}

std::optional<QString> PosScreenState::_discountBlocked(const SaleDiscount &rule) const
{
    if (!_hasCustomerData() && (rule.requires_customer || !rule.tier_ids.empty()))
        return t(QStringLiteral("pos.sale_discount_customer"));
    const std::optional<int> line = _discountLine();
    if (line && !rule.forPart(_lines().at(*line).part.id))
        return t(QStringLiteral("pos.sale_discount_not_here"));
    const double base = line ? _lines().at(*line).gross : _grossAmount().value_or(_saleAmount());
    if (base > 0 && base < rule.min_amount)
        return t(QStringLiteral("pos.sale_discount_min"), {{QStringLiteral("amount"), money::grouped(rule.min_amount)}});
    return std::nullopt;
}

QCoro::Task<void> PosScreenState::_toggleDiscount(SaleDiscount rule)
{
    if (_refuses(SaleChange::amount))
        co_return;
    if (_isActiveDiscount(rule)) {
        _setDiscount(std::nullopt);
        co_return;
    }
    if (const std::optional<QString> reason = _discountBlocked(rule)) {
        _showTopSnackBar(*reason, kWarningColor);
        co_return;
    }
    PosDialogs *view = dialogs();
    if (!view)
        co_return;
    std::optional<std::int64_t> staffId;
    if (const std::optional<User> &user = auth().user())
        staffId = user->staffDetails.id;

    QPointer<PosScreenState> self(this);
    const std::uint64_t askedFor = m_customerGeneration;
    setState([&] { _discountSheetOpen = true; });
    std::optional<GivenDiscount> given;
    try {
        // The call stands apart from the await: no temporaries live across the suspension.
        QCoro::Task<std::optional<GivenDiscount>> asking = view->giveDiscount(rule, staffId);
        given = co_await std::move(asking);
    } catch (...) {
        if (self)
            self->setState([&] { self->_discountSheetOpen = false; });
        throw;
    }
    if (!self)
        co_return;
    setState([&] { _discountSheetOpen = false; });
    if (!given || !m_mounted || !_answerStillCurrent(askedFor, "pos.sheet_customer_changed"))
        co_return;
    _setDiscount(std::move(given));
}

void PosScreenState::_setDiscount(std::optional<GivenDiscount> given)
{
    // Also where a sheet's late answer lands: a sale sent meanwhile keeps what it was sent with.
    if (_refuses(SaleChange::amount))
        return;
    if (!given) {
        // Staff took an automatic discount off: no automatic rule comes back on this sale.
        if (const std::optional<GivenDiscount> active = _activeDiscount(); active && active->rule.automatic)
            m_sale->setDiscountChosenByStaff(true);
    }
    if (const std::optional<int> line = _discountLine()) {
        m_sale->replaceLine(*line, _lines().at(*line).withDiscount(given));
        _syncAmountLines();
        return;
    }
    setState([&] {
        const double typed = _grossAmount().value_or(_saleAmount());
        m_sale->setSaleDiscount(std::move(given));
        _setTypedAmount(typed);
    });
    // A confirmed amount without parts is worked out again: points and the customer's app.
    if (_amountConfirmed() && !_hasParts())
        _onEnterPressed();
}

QCoro::Task<void> PosScreenState::_showDiscounts()
{
    const std::vector<SaleDiscount> rules = _visibleDiscounts();
    PosDialogs *view = dialogs();
    if (rules.empty() || !view || _refuses(SaleChange::amount))
        co_return;
    std::optional<int> current;
    for (int i = 0; i < int(rules.size()); ++i) {
        if (_isActiveDiscount(rules[i])) {
            current = i;
            break;
        }
    }
    QPointer<PosScreenState> self(this);
    DiscountBlockedFn blocked = [self](const SaleDiscount &rule) -> std::optional<QString> {
        return self ? self->_discountBlocked(rule) : std::nullopt;
    };
    // Chosen for the sale and customer held now: a change meanwhile voids the choice.
    const std::uint64_t askedFor = m_customerGeneration;
    QCoro::Task<std::optional<DiscountChoice>> picking = view->pickDiscount(current, std::move(blocked), rules);
    const std::optional<DiscountChoice> choice = co_await std::move(picking);
    if (!self || !m_mounted || !choice || !_answerStillCurrent(askedFor, "pos.sheet_customer_changed"))
        co_return;
    if (choice->none) {
        _setDiscount(std::nullopt);
        co_return;
    }
    if (!choice->rule || *choice->rule < 0 || *choice->rule >= int(rules.size()) || choice->rule == current)
        co_return;
    QCoro::Task<void> toggling = _toggleDiscount(rules[std::size_t(*choice->rule)]);
    co_await std::move(toggling);
}

SaleDiscountPillRow PosScreenState::_saleDiscountPills() const
{
    SaleDiscountPillRow row;
    const std::vector<SaleDiscount> rules = _visibleDiscounts();
    if (rules.empty())
        return row;
    const int count = int(rules.size());
    QList<int> shown;
    for (int i = 0; i < (count > kAllPillsUpTo ? kPillsBeforeMore : count); ++i)
        shown << i;
    std::optional<int> active;
    for (int i = 0; i < count; ++i) {
        if (_isActiveDiscount(rules[std::size_t(i)])) {
            active = i;
            break;
        }
    }
    // The discount in force is always in sight, next to the first rule.
    if (active && !shown.contains(*active))
        shown = {shown.first(), *active};

    row.caption = t(QStringLiteral("pos.discount"));
    if (_profile().mode == PosMode::desk)
        row.caption += QStringLiteral(" (F6)");
    const std::optional<GivenDiscount> given = _activeDiscount();
    for (int i : shown) {
        const SaleDiscount &rule = rules[std::size_t(i)];
        SaleDiscountPill pill;
        pill.rule = rule;
        pill.selected = active == i;
        // The discount in force by its own label: a typed value as typed, though the money it
        // takes stops at the amount.
        pill.label = pill.selected && given ? given->label() : GivenDiscount::label(rule.name, discountSize(rule));
        pill.faded = !pill.selected && _discountBlocked(rule).has_value();
        row.pills << pill;
    }
    if (shown.size() < count) {
        SaleDiscountPill more;
        more.label = t(QStringLiteral("pos.sale_discount_more"), {{QStringLiteral("count"), QString::number(count - shown.size())}});
        row.pills << more;
    }
    return row;
}

void PosScreenState::_resetDiscountForNewCustomer()
{
    setState([&] { m_sale->setPointsToRedeem(0); });
}

void PosScreenState::_runDiscountStep(std::function<QCoro::Task<void>()> step)
{
    QPointer<PosScreenState> self(this);
    [](QPointer<PosScreenState> self, std::function<QCoro::Task<void>()> step) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> running = step();
            co_await std::move(running);
        } catch (const std::exception &e) {
            if (self)
                self->_showError(QString::fromUtf8(e.what()));
        } catch (...) {
            if (self)
                self->_showError(t(QStringLiteral("common.error")));
        }
    }(self, std::move(step));
}

} // namespace mirevo
