#pragma once
// The sale's figures, computed from plain sale values on both till kinds: what the sale
// comes to (its own lines or typed amount, and the cart on top), what it is paid at, and the
// rows the items list and the totals panel draw. Everything that shows, parks, announces or
// sends a figure of the sale reads SaleTotals::compute. Cart lines are the till's cart maps.
#include "core/utils/json.h"
#include "features/pos/sale/goods_split.h"
#include "features/pos/sale/sale_discount.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mirevo {

// Prices of one cart line: text prices are parsed, anything unreadable counts as 0. The
// regular price is never below the price: the subtotal counts regular prices and takes the
// reductions off again, so a line without a regular price counts at its price, not at 0.
struct CartLineValues
{
    double regular = 0; // R
    double price = 0;   // P
    std::int64_t quantity = 0; // Q, read as the cart total reads it (lineQuantity)
    bool reduced() const { return regular > price && regular > 0; }

    static CartLineValues of(const Json &line);
};

// The key the items list tells cart rows apart by. Two variants of one product are two
// rows, so the variant index is part of it.
QString cartRowIdentity(const Json &line);

// One row of the items list.
struct SaleItemRow
{
    enum class Kind { line, manualAmount, cart };
    Kind kind = Kind::line;
    int index = -1;       // purchase line or cart line index
    QString identity;     // cart rows
    QString title;
    QString quantityText; // "1" hides the quantity piece
    QString unitText;     // "-" when none
    QString detail;       // "-" or "" when none
    QString amountText;

    // The grey second line: "Q × unit" and the detail, joined by a middle dot.
    QString detailLine() const;

    bool operator==(const SaleItemRow &) const = default;
};

SaleItemRow purchaseLineRow(int index, const QString &partLabel, double amount, double gross,
                            const std::optional<QString> &discountLabel);
SaleItemRow manualAmountRow(double saleAmount, std::optional<double> grossAmount, const QString &discountLabel);
SaleItemRow cartItemRow(int index, const Json &line);

// What the sale's own entries come to before the cart: its lines with the line being typed
// (when one is), or without lines the amount typed after its whole-sale discount; and the
// money the sale discounts took off them.
struct SaleOwnAmount
{
    double amount = 0;
    double discountOff = 0;
};
SaleOwnAmount ownAmountOf(const QList<PurchaseLine> &lines, const std::optional<PurchaseLine> &pending, double typedAmount,
                          const std::optional<double> &typedGross);

// An amount typed under a whole-sale discount: what is left of it, in cents, and the typed
// amount as its gross when the discount takes something off (none otherwise).
struct TypedAmount
{
    double amount = 0;
    std::optional<double> gross;
};
TypedAmount typedAmountUnder(double typed, const std::optional<GivenDiscount> &discount);

// What is due for a sale amount once the tier discount and the points money are off: never
// below 0, in cents. The one rule for the pay buttons, the payment sheet and "final_amount".
double amountDue(double saleAmount, double tierDiscount, double pointsMoney);

// Inputs of the sale's figures, taken from the till when it repaints, parks, announces or sends.
struct SaleTotalsInput
{
    QString posType = QStringLiteral("simple"); // names the subtotal row
    double saleAmount = 0;         // the sale's own amount (ownAmountOf), on either till kind
    double saleDiscountAmount = 0; // every sale discount together, already out of saleAmount
    // The sale's lines (its own and the cart's as booked to parts) on the parts coded
    // "goods" and "excluded".
    double goodsAmount = 0;
    double excludedAmount = 0;
    Json cart = Json::array();
    double pointsToRedeem = 0;
    bool hasPointsRules = false;
    // The money value of a whole number of points under the customer's rules.
    std::function<double(long long points)> amountFromPoints;
    // The tier discount in money for an amount.
    std::function<double(double amount)> tierDiscountFor;
    double tierPercent = 0; // the percent the tier discount was taken at; 0: none to show
    // The discount is the held customer's tier's; else it is the purchase parts' own (no
    // customer, or one without a tier) and is not named a tier discount.
    bool tierHeld = false;
    long long pointsToReceive = 0;
};

struct SaleTotals
{
    double amount = 0;           // what the sale comes to: its own amount and the cart at its prices
    double subtotal = 0;         // B
    double saleDiscount = 0;     // S: every sale discount, already out of the amount
    double productDiscounts = 0; // D
    double tierDiscount = 0;     // T
    double pointsMoney = 0;      // M
    double total = 0;            // the amount due
    double goods = 0;            // of the amount, booked to "goods" (within 0 .. amount)
    double excluded = 0;         // of the amount, booked to "excluded" (within 0 .. amount)
    double totalDiscounts() const { return productDiscounts + saleDiscount + tierDiscount + pointsMoney; }

    static SaleTotals compute(const SaleTotalsInput &in);
};

struct TotalRow
{
    QString id;       // stable name of the row, for the widget's object names
    QString labelKey; // translation key
    QString value;    // shown as it stands
    bool isDiscount = false;
    bool isBold = false;
    bool dividerBefore = false;
};

// The rows, top to bottom. The points count text comes from the caller's translation.
QList<TotalRow> totalsRows(const SaleTotals &totals, const SaleTotalsInput &in,
                           const std::function<QString(long long points)> &pointsText);

// "12.5" for a fraction, "10" for a whole percent.
QString percentText(double percent);

} // namespace mirevo
