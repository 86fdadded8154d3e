// What the till's layout asks of the state: booking a quick key, the tab and line
// selection, and the values the items list and the totals panel show.
#include "features/pos/state/pos_screen_state.h"

#include "core/services/coupon_service.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_totals.h"

#include <QPointer>

#include <cmath>

namespace mirevo {

QCoro::Task<void> PosScreenState::_quickKeyPressed(Json key)
{
    const double amount = money::round(jsonRealLoose(jsonAt(key, "amount")).value_or(0));
    if (!(amount > 0) || _refuses(SaleChange::amount))
        co_return;
    // A key books no more than the digit keys let anyone type: a settings value past that is
    // refused and said, never cut to something staff did not ask for.
    const QList<PurchasePart> parts = _bookableParts();
    const double typed = parts.isEmpty() ? amount + _grossAmount().value_or(_saleAmount()) : amount;
    if (!(typed * 100 < double(kMaxTypedCents) - 0.5)) {
        _showTopSnackBar(t(QStringLiteral("pos.amount_over_limit")), kWarningColor);
        co_return;
    }
    if (!parts.isEmpty()) {
        const Json &code = jsonAt(key, "part");
        if (code.is_string()) {
            const QString wanted = jsonText(code);
            for (const PurchasePart &part : parts) {
                if (part.code != wanted)
                    continue;
                // A key bound to a part books straight to it; an amount typed but not booked goes.
                const PurchaseLine line = _lineFor(part, _saleDiscount(), amount);
                if (_saleDiscount() && !line.discount)
                    _discountDropped(_saleDiscount()->rule);
                m_sale->appendLine(line);
                _syncAmountLines();
                co_return;
            }
        }
        setState([&] {
            _setTypedAmount(amount);
            m_sale->setTypingNewLine(true);
        });
        const qsizetype before = _lines().size();
        QPointer<PosScreenState> self(this);
        co_await _addAmountLine();
        // A dismissed part choice books nothing: the amount goes back to the lines' sum.
        if (self && self->mounted() && self->_lines().size() == before && self->m_sale->allows(SaleChange::amount))
            self->_syncAmountLines();
        co_return;
    }
    // Without parts the key adds to what was typed (before a whole-sale discount) and confirms.
    setState([&] { _setTypedAmount(typed); });
    co_await _onEnterPressed();
}

double PosScreenState::_saleDiscountAmount() const
{
    // While a new amount is typed the discount in view is that amount's own, not the
    // booked lines': the totals then show the typed amount alone.
    double off = 0;
    if (!_lines().isEmpty() && !_typingNewLine()) {
        for (const PurchaseLine &l : _lines())
            off += l.gross - l.amount;
    } else if (_grossAmount()) {
        off = *_grossAmount() - _saleAmount();
    }
    off = money::round(off);
    return off > 0 ? off : 0.0;
}

void PosScreenState::_selectTab(int index)
{
    if (index == _tabIndex)
        return;
    setState([&] { _tabIndex = index; });
}

void PosScreenState::_selectLine(int index)
{
    if (index < 0 || index >= _lines().size())
        return;
    setState([&] { m_sale->selectLine(index); });
}

void PosScreenState::_cartRowSwiped(int index, const QString &identity)
{
    if (!_cart().is_array() || index < 0 || index >= int(_cart().size()) || cartRowIdentity(_cart()[std::size_t(index)]) != identity)
        return;
    // The one removal path of a cart row: the reservation released, the coupons reloaded
    // and the banner that says what went.
    _removeFromCartWithCouponCancel(_cart()[std::size_t(index)]);
}

QList<SaleItemRow> PosScreenState::_saleItemRows() const
{
    QList<SaleItemRow> rows;
    const QString language = Localization::instance().language();
    for (int i = 0; i < _lines().size(); ++i) {
        const PurchaseLine &l = _lines()[i];
        rows << purchaseLineRow(i, l.part.label(language), l.amount, l.gross,
                                l.discount ? std::optional<QString>(l.discount->labelOn(l.gross)) : std::nullopt);
    }
    if (_lines().isEmpty() && _amountConfirmed() && _saleAmount() > 0)
        rows << manualAmountRow(_saleAmount(), _grossAmount(), _saleDiscount() ? _saleDiscount()->labelOn(_grossAmount()) : QString());
    if (_cart().is_array())
        for (std::size_t i = 0; i < _cart().size(); ++i)
            rows << cartItemRow(int(i), _cart()[i]);
    return rows;
}

bool PosScreenState::_saleIsEmpty() const
{
    // An amount typed over lines and erased to 0 leaves the lines: the sale is not gone.
    return _lines().isEmpty() && (!_cart().is_array() || _cart().empty()) && !(_saleAmount() > 0);
}

bool PosScreenState::_typingOverLines() const
{
    return _typingNewLine() && !_lines().isEmpty();
}

std::optional<PurchasePart> PosScreenState::_preselectedPart() const
{
    return _preselectedPartFor(_lines());
}

std::optional<PurchasePart> PosScreenState::_preselectedPartFor(const QList<PurchaseLine> &lines) const
{
    const QList<PurchasePart> parts = _bookablePartsFor(lines);
    if (parts.isEmpty())
        return std::nullopt;
    for (const PurchasePart &p : parts)
        if (p.is_default)
            return p;
    return parts.first();
}

std::optional<PurchaseLine> PosScreenState::_pendingLine() const
{
    return _pendingLineOf(*m_sale);
}

std::optional<PurchaseLine> PosScreenState::_pendingLineOf(const Sale &sale) const
{
    // With parts an amount typed is booked to one (Enter, a part's key, or Pay first): until
    // then it counts as booked to the part offered first.
    const double typed = sale.grossAmount().value_or(sale.saleAmount());
    if (!(sale.typingNewLine() || sale.lines().isEmpty()) || !(typed > 0))
        return std::nullopt;
    const std::optional<PurchasePart> part = _preselectedPartFor(sale.lines());
    if (!part)
        return std::nullopt;
    return _lineFor(*part, sale.saleDiscount(), typed, !sale.discountChosenByStaff());
}

SaleOwnAmount PosScreenState::_ownAmountOf(const Sale &sale) const
{
    return ownAmountOf(sale.lines(), _pendingLineOf(sale), sale.saleAmount(), sale.grossAmount());
}

SaleTotalsInput PosScreenState::_saleTotalsInput() const
{
    // The sale with the line being typed booked (none: the booked lines alone, or the amount
    // typed without parts), and the cart on top, on either till kind.
    const std::optional<PurchaseLine> pending = _pendingLine();
    const SaleOwnAmount own = ownAmountOf(_lines(), pending, _saleAmount(), _grossAmount());
    SaleTotalsInput in;
    in.posType = _posType;
    in.saleAmount = own.amount;
    in.saleDiscountAmount = own.discountOff;
    const GoodsAndExcluded split = goodsAndExcludedOf(_purchaseLinesWith(pending));
    in.goodsAmount = split.goods;
    in.excludedAmount = split.excluded;
    in.cart = _cart().is_array() ? _cart() : Json::array();
    in.pointsToRedeem = _pointsToRedeem();
    const std::optional<Json> rules = _pointsRules();
    in.hasPointsRules = rules.has_value();
    in.amountFromPoints = [this, rules](long long points) { return _calculateAmountFromPoints(points, rules); };
    in.tierHeld = _tierId().has_value();
    // The tier discount reads the lines (the parts' own percents), not the amount's context.
    const PointsContext lines = _pointsContextWith(pending, 0);
    in.tierDiscountFor = [lines](double amount) { return tierDiscountFor(lines, amount); };
    // The percent the discount is taken at: with parts, theirs, which may differ from the tier's.
    in.tierPercent = tierPercentShown(lines).value_or(0);
    if (rules) {
        const double amount = SaleTotals::compute(in).amount;
        in.pointsToReceive = calculatePointsFromAmount(*rules, amount, _pointsContextWith(pending, amount));
    } else {
        in.pointsToReceive = static_cast<long long>(_calculatedPoints());
    }
    return in;
}

SaleTotals PosScreenState::_saleFigures() const
{
    return SaleTotals::compute(_saleTotalsInput());
}

} // namespace mirevo
