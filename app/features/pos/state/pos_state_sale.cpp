// The sale as the till's state reads it, and the one test of whether its phase allows a
// change. Everything that changes the sale calls the sale's own operations.
#include "features/pos/state/pos_screen_state.h"

#include "core/utils/localization.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_seed.h"

namespace mirevo {

const Json &PosScreenState::_currentScanData() const { return m_sale->customer(); }
double PosScreenState::_saleAmount() const { return m_sale->saleAmount(); }
const std::optional<double> &PosScreenState::_grossAmount() const { return m_sale->grossAmount(); }
const std::optional<GivenDiscount> &PosScreenState::_saleDiscount() const { return m_sale->saleDiscount(); }
bool PosScreenState::_discountChosenByStaff() const { return m_sale->discountChosenByStaff(); }
bool PosScreenState::_amountConfirmed() const { return m_sale->amountConfirmed(); }
bool PosScreenState::_typingNewLine() const { return m_sale->typingNewLine(); }
const QList<PurchaseLine> &PosScreenState::_lines() const { return m_sale->lines(); }
const std::optional<int> &PosScreenState::_selectedLine() const { return m_sale->selectedLine(); }
double PosScreenState::_goodsAmount() const { return m_sale->goodsAmount(); }
double PosScreenState::_excludedAmount() const { return m_sale->excludedAmount(); }
double PosScreenState::_calculatedPoints() const { return m_sale->calculatedPoints(); }
double PosScreenState::_pointsToRedeem() const { return m_sale->pointsToRedeem(); }
const std::optional<QString> &PosScreenState::_paymentMethod() const { return m_sale->paymentMethod(); }
const QString &PosScreenState::_description() const { return m_sale->description(); }
const Json &PosScreenState::_cart() const { return m_sale->cart(); }
const TextController &PosScreenState::_amountController() const { return m_sale->amountController(); }
const std::optional<QString> &PosScreenState::_unknownSaleId() const { return m_sale->unknownSaleId(); }
SalePhase PosScreenState::_salePhase() const { return m_sale->phase(); }

void PosScreenState::_seedSale(const SaleSeed &seed)
{
    m_sale->seedForTests(seed);
    setState();
}

bool PosScreenState::_refuses(SaleChange change)
{
    switch (m_sale->ruleFor(change)) {
    case SaleRule::allow:
        return false;
    case SaleRule::closeSheetFirst:
        // A way out of the till: the sheet nobody paid goes first, as its close button does.
        _closePaymentSheet();
        if (m_sale->allows(change))
            return false;
        break;
    case SaleRule::refuse:
    case SaleRule::parkFirst: // the reset parks such a sale itself
        break;
    }
    // Whatever comes now waits for the sale's outcome, or for the next sale.
    if (const char *key = saleRefusalKey(m_sale->phase()); key && m_mounted)
        _showTopSnackBar(t(QString::fromLatin1(key)), kWarningColor, 4000);
    return true;
}

PosScreenState::SalePayment PosScreenState::_salePayment() const
{
    switch (m_sale->phase()) {
    case SalePhase::sending:
        return SalePayment::sending;
    case SalePhase::accepted:
        return SalePayment::accepted;
    case SalePhase::unknown:
        return SalePayment::unknown;
    case SalePhase::paymentSheetOpen:
    case SalePhase::editing:
    case SalePhase::reset:
        break;
    }
    return SalePayment::open;
}

bool PosScreenState::_paymentLocked() const
{
    return m_sale->phase() == SalePhase::sending || m_sale->phase() == SalePhase::accepted;
}

bool PosScreenState::_paymentMethodChosen() const
{
    const std::optional<QString> &method = m_sale->paymentMethod();
    return method && !method->isEmpty();
}

} // namespace mirevo
