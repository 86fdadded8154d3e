// Sale-discount rules as the amount entry meets them: whether a rule fits a purchase part
// now, the automatic rule, and the warning when a pending discount stays behind.
#include "features/pos/pos_screen_state.h"

#include "core/utils/localization.h"

namespace mirevo {

namespace {

// The customer's tier id; a tier map without an id is no tier.
std::optional<std::int64_t> tierIdOf(const Json &customer)
{
    const Json &tier = jsonAt(customer, "tier");
    if (!tier.is_object())
        return std::nullopt;
    return jsonIntLoose(jsonAt(tier, "id"));
}

} // namespace

bool PosScreenState::_discountFits(const SaleDiscount &rule, const std::optional<PurchasePart> &part) const
{
    if (!rule.inForce())
        return false;
    if (part ? !rule.forPart(part->id) : !rule.purchase_part_ids.empty())
        return false;
    if (!_currentScanData.empty())
        return rule.forTier(tierIdOf(_currentScanData));
    if (rule.requires_customer)
        return false;
    return rule.tier_ids.empty();
}

std::optional<GivenDiscount> PosScreenState::_autoDiscount(const std::optional<PurchasePart> &part, double amount) const
{
    if (_discountChosenByStaff)
        return std::nullopt;
    for (const SaleDiscount &rule : _discountRules) {
        if (!rule.automatic || !rule.off(amount) || !_discountFits(rule, part))
            continue;
        return GivenDiscount{rule, std::nullopt, QString(), QString()};
    }
    return std::nullopt;
}

void PosScreenState::_discountDropped(const SaleDiscount &rule)
{
    _showTopSnackBar(t(QStringLiteral("pos.sale_discount_dropped"), {{QStringLiteral("name"), rule.name}}), kWarningColor);
}

} // namespace mirevo
