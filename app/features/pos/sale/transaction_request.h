#pragma once
// The create-transaction request of a sale, built from plain sale values so that the body
// the backend gets can be checked without a till on screen. Key order and the text form of
// every amount matter: the backend reads the amounts as texts, lines with two decimals.
#include "core/utils/json.h"
#include "features/pos/sale/goods_split.h"
#include "features/pos/sale/sale_discount.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirevo {

// What sending a sale came to, when it did not fail (a failure throws).
enum class TransactionOutcome {
    accepted,          // sent, and the backend recorded it
    leftToCustomerApp, // the customer pays in their app: nothing sent, the sale stays open
    nothingToSend,     // no amount and no cart, or staff chose not to send it again
    unknown,           // sent, and no readable answer came back: the backend may have recorded it
};

// What the till holds of a sale at the moment it is sent.
struct TransactionSale
{
    Json customer = Json::object(); // the customer map held by the till
    QString shopId;
    double saleAmount = 0;  // what the sale comes to: "amount"
    double typedAmount = 0; // the sale's own amount before its cart: its manual-amount item
    std::optional<QString> paymentMethod; // none: never chosen; "": the sheet was closed unpaid
    QString description;
    QString posType = QStringLiteral("simple");
    std::optional<QString> deviceId; // only when it could be read in time
    bool amountConfirmed = false;
    QList<Json> cart;
    QList<PurchaseLine> lines;         // typed purchase lines
    QList<PurchaseLine> purchaseLines; // typed lines followed by the lines made from the cart
    std::optional<double> grossAmount; // the typed amount before a whole-sale discount
    std::optional<GivenDiscount> saleDiscount;
    double goodsAmount = 0;
    double excludedAmount = 0;
    double saleDiscountAmount = 0; // every sale discount together
    double tierDiscount = 0;       // tier discount of the sale amount
    double pointsToRedeem = 0;
    QString manualAmountLabel; // translated name of the typed-amount item
};

// The money value of the redeemed points (cut to whole points); 0 without points rules.
double transactionPointsMoney(const TransactionSale &sale);
// Sale amount less the tier discount and the points money, never below 0, in cents.
double transactionFinalAmount(const TransactionSale &sale);

// The request body, keys in the order the backend documents them.
Json createTransactionBody(const TransactionSale &sale);

// A body as the record of a sent sale keeps it on disk: without "device_id", whose value
// stays in the secure store.
Json transactionBodyWithoutDeviceId(Json body);
// A kept body made ready to send again: "device_id" back in its place (after "pos_type"),
// or left out when the id could not be read.
Json transactionBodyWithDeviceId(const Json &kept, const std::optional<QString> &deviceId);
// The free-product lines a kept body sent with its coupons, as the cart held them: what a
// sale of unknown outcome redeems once found recorded, or releases once cancelled, when the
// till no longer holds the sale itself.
QList<Json> reservedLinesOfBody(const Json &body);

} // namespace mirevo
