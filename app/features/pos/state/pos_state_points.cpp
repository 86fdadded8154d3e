// The till's view of the customer's points and tier: every getter reads the customer and
// the sale as they are at the moment of the call.
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_ids.h"

#include <cmath>

namespace mirevo {

PointsContext PosScreenState::_pointsContext() const
{
    const std::optional<PurchaseLine> pending = _pendingLine();
    return _pointsContextWith(pending, _saleTotal());
}

PointsContext PosScreenState::_pointsContextWith(const std::optional<PurchaseLine> &pending, double saleAmount) const
{
    // With parts the arithmetic reads every line of the sale: the booked ones, the one being
    // typed and the cart's.
    std::optional<PurchaseTotals> totals;
    if (_hasParts())
        totals = lineTotalsOf(_currentScanData(), _purchaseLinesWith(pending), _pointsToRedeem());
    // The whole-sale rule counts only while it takes money off the typed amount.
    std::optional<SaleDiscount> wholeSaleRule;
    if (_grossAmount() && _saleDiscount())
        wholeSaleRule = _saleDiscount()->rule;
    return PointsContext::read(_currentScanData(), totals, saleAmount, _pointsToRedeem(), wholeSaleRule);
}

std::optional<Json> PosScreenState::_pointsRules() const
{
    return pointsRules(_currentScanData());
}

bool PosScreenState::_pointsEnabled() const
{
    const std::optional<Json> rules = _pointsRules();
    return rules && jsonAt(*rules, "points_enabled") == Json(true);
}

double PosScreenState::_tierPointsMultiplier() const
{
    return tierPointsMultiplier(_currentScanData());
}

double PosScreenState::_tierDiscountPercent() const
{
    return tierDiscountPercent(_currentScanData());
}

double PosScreenState::_pointsPerEuro() const
{
    const std::optional<Json> rules = _pointsRules();
    return pointsPerEuro(rules ? *rules : Json(), _tierPointsMultiplier());
}

std::optional<std::int64_t> PosScreenState::_maxRedemptionPercent() const
{
    const std::optional<Json> rules = _pointsRules();
    return maxRedemptionPercent(rules ? *rules : Json());
}

double PosScreenState::_tierDiscountFor(double amount) const
{
    return tierDiscountFor(_pointsContext(), amount);
}

double PosScreenState::_redemptionLimitFor(double amount) const
{
    return redemptionLimitFor(_pointsContext(), amount);
}

double PosScreenState::_calculateAmountFromPoints(std::int64_t points, const std::optional<Json> &rules) const
{
    return rules ? calculateAmountFromPoints(points, *rules) : 0;
}

std::int64_t PosScreenState::_calculatePointsFromAmount(const std::optional<Json> &rules, double amount) const
{
    return rules ? calculatePointsFromAmount(*rules, amount, _pointsContext()) : 0;
}

void PosScreenState::_dropPointsOverLimit()
{
    m_sale->setPointsToRedeem(dropPointsOverLimit(_pointsContext()));
}

std::int64_t PosScreenState::_allowedPoints(double requested) const
{
    return allowedPoints(_pointsContext(), wholePoints(requested));
}

} // namespace mirevo
