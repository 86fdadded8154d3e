#pragma once
// The sale on the till: its customer, amount and lines, cart, coupon reservations, points,
// sale discounts, payment method, phase and the mark of an unknown outcome. Its fields are
// its own: everything else reads them, and every change goes through one of the operations
// below, each of which asks the phase table first (sale_phase.h) and changes nothing when
// the sale's phase does not allow it. The till works the figures out (its settings and the
// customer's rules decide them) and hands them in; the sale decides whether they may land.
#include "core/utils/json.h"
#include "features/pos/sale/goods_split.h"
#include "features/pos/sale/sale_discount.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/text_controller.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirevo {

struct SaleSeed;

// A parked sale read back: what the till restores onto an empty till.
struct RestoredSale
{
    Json customer = Json::object();
    Json cart = Json::array();
    QList<PurchaseLine> lines;
    std::optional<GivenDiscount> saleDiscount;
    bool amountConfirmed = false;
    QString description;
};

class Sale
{
public:
    // ---- reads ----
    SalePhase phase() const { return m_phase; }
    SaleRule ruleFor(SaleChange change) const { return saleRule(m_phase, change); }
    bool allows(SaleChange change) const { return ruleFor(change) == SaleRule::allow; }

    const Json &customer() const { return _currentScanData; }
    double saleAmount() const { return _saleAmount; }
    const std::optional<double> &grossAmount() const { return _grossAmount; }
    const std::optional<GivenDiscount> &saleDiscount() const { return _saleDiscount; }
    bool discountChosenByStaff() const { return _discountChosenByStaff; }
    bool amountConfirmed() const { return _amountConfirmed; }
    bool typingNewLine() const { return _typingNewLine; }
    const QList<PurchaseLine> &lines() const { return _lines; }
    const std::optional<int> &selectedLine() const { return _selectedLine; }
    double goodsAmount() const { return _goodsAmount; }
    double excludedAmount() const { return _excludedAmount; }
    double calculatedPoints() const { return _calculatedPoints; }
    double pointsToRedeem() const { return _pointsToRedeem; }
    const std::optional<QString> &paymentMethod() const { return _paymentMethod; }
    const QString &description() const { return _description; }
    const Json &cart() const { return _cart; }
    const TextController &amountController() const { return _amountController; }
    // The record of the sending whose outcome is unknown; kept while the sale is parked.
    const std::optional<QString> &unknownSaleId() const { return _unknownSaleId; }
    // The amount to pay the open payment sheet shows; Pay sends nothing else.
    const std::optional<double> &shownPayable() const { return m_shownPayable; }

    // ---- the customer ----
    // Takes a customer over (the lines stay; a new customer redeems no points yet).
    bool takeCustomer(const Json &customer);
    bool clearCustomer();
    // The held customer's record as a refresh brought it back: the counts, the card's
    // balance, the points rules and the tier; nothing else of the record changes.
    bool refreshCustomerRecord(const Json &answer);

    // ---- amount, lines and sale discounts ----
    // The typed amount after its whole-sale discount, the amount before it (none when no
    // discount takes money off), and the amount field showing it. With booked lines the
    // field shows their sum; what the sale comes to is read from the lines themselves.
    bool setTypedAmount(double saleAmount, std::optional<double> grossAmount);
    bool setSaleDiscount(std::optional<GivenDiscount> discount);
    bool setDiscountChosenByStaff(bool chosen);
    bool setAmountConfirmed(bool confirmed);
    bool setTypingNewLine(bool typing);
    bool appendLine(const PurchaseLine &line);
    bool replaceLine(int index, const PurchaseLine &line);
    bool removeLine(int index);
    bool clearLines();
    // The sums of the lines booked to "goods" and to "excluded".
    bool setPartSums(double goods, double excluded);
    bool setCalculatedPoints(double points);
    bool selectLine(std::optional<int> index);

    // ---- the cart ----
    // The cart after a change of the kind given: `cart` (catalogue lines; the reserved
    // lines stay as they are), `reserveCoupon` (reserved lines in; nothing else changes) or
    // `releaseCoupons` or `takeOutReleased` (reserved lines out; nothing else changes). A
    // cart that changes more than its kind allows is refused as a whole.
    bool changeCart(SaleChange kind, Json cart);

    // ---- points, method, description ----
    bool setPointsToRedeem(double points);
    // The method staff choose (on the payment sheet, or "" when it closed unpaid).
    bool setPaymentMethod(std::optional<QString> method);
    // The method the customer's app chose. While the payment sheet is open only the app's own
    // payment comes through, and not over a method staff chose on that sheet: theirs stands
    // until they choose again (the sheet offers the customer's choice beside it). Only
    // "cash", "card" and "app_payment" are taken. False when the method stays as it was.
    bool setAppPaymentMethod(const QString &method);
    // Staff chose a method on the payment sheet open now.
    bool methodChosenOnSheet() const { return m_phase == SalePhase::paymentSheetOpen && m_methodChosenOnSheet; }
    bool setDescription(const QString &description);

    // ---- the payment ----
    bool openPaymentSheet(double shownPayable);
    bool closePaymentSheet();
    // The open sheet's sale changed while the sheet was set aside for it (closePaymentSheet,
    // the change, then this): it shows `shownPayable` now, with the method staff chose on it.
    bool reopenPaymentSheet(double shownPayable);
    bool startSending();
    // A sale of unknown outcome goes again, as it was recorded.
    bool resendRecorded();
    bool accepted();
    bool outcomeUnknown(const QString &inFlightId);
    bool sendFailed();
    bool closeAsRecorded();
    bool cancelRecorded();

    // ---- parking, resuming, the reset ----
    // The sale is parked: its cart (with the reservations, which stay with the parked copy)
    // and its mark leave the till, and the reset that follows clears the rest.
    bool putAside();
    bool restore(const RestoredSale &sale);
    // The restored sale was parked with the mark of an unknown outcome: frozen again.
    bool freezeAsUnknown(const QString &inFlightId);
    // Empties the sale for the next customer. The payment method stays (a till that asks
    // for one keeps the last), unless it was the customer's own payment in the app.
    bool reset();

    // Sets what the seed gives, in any phase: tests only.
    void seedForTests(const SaleSeed &seed);

private:
    // Whether the table allows `change` now; a sale that was just reset is being rung up
    // from the first change of its content on.
    bool may(SaleChange change);
    void clearContent();

    SalePhase m_phase = SalePhase::reset;
    SalePhase m_sentFrom = SalePhase::paymentSheetOpen;
    std::optional<double> m_shownPayable;
    bool m_methodChosenOnSheet = false;

    Json _currentScanData = Json::object(); // empty: no customer
    double _saleAmount = 0;
    std::optional<double> _grossAmount;
    std::optional<GivenDiscount> _saleDiscount;
    bool _discountChosenByStaff = false;
    bool _amountConfirmed = false;
    bool _typingNewLine = false;
    QList<PurchaseLine> _lines;
    std::optional<int> _selectedLine;
    double _goodsAmount = 0;
    double _excludedAmount = 0;
    double _calculatedPoints = 0;
    double _pointsToRedeem = 0;
    std::optional<QString> _paymentMethod;
    QString _description;
    Json _cart = Json::array();
    TextController _amountController;
    std::optional<QString> _unknownSaleId;
};

} // namespace mirevo
