#pragma once
// What the till asks of a person: each call opens one sheet and completes with its answer
// (nullopt when the sheet is dismissed). The till state only talks to this interface, so
// its tests answer from a script and the real one opens sheets in the window.
#include "core/utils/json.h"
#include "features/pos/transaction_request.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mirevo {

// One row of the purchase-part chooser, already worded by the till.
struct PartChoiceRow
{
    QString code;     // "goods", "services", "excluded" or any other code (picks the icon)
    QString title;    // the part's name in the current language
    QString subtitle; // what the line would get on this part
};

struct PartChoiceRequest
{
    double amount = 0;           // the amount to book, shown in the title
    QString pendingDiscount;     // label of the whole-sale discount waiting for a line, or ""
    QList<PartChoiceRow> rows;   // in the order of the sale's parts
    int selected = 0;            // the row highlighted at first
    bool desk = false;           // desk till: key caps 1..9 and the key hint row
};

// One row of the parked-sales list, newest first, already worded by the till.
struct ParkedSaleRow
{
    QString id;
    QString title;    // the customer's name, or the "no customer" text
    QString subtitle; // amount, parking time and, when old, the stale mark
    bool stale = false;
};

struct ParkedSalesRequest
{
    QList<ParkedSaleRow> rows;
};

// What was done in the parked-sales list: a sale chosen to resume, or deleted.
struct ParkedSaleChoice
{
    QString id;
    bool remove = false;
};

// What the payment sheet is opened with: the amount, the method, the reserved coupon lines
// and the till's callbacks. The sheet knows nothing else of the sale.
struct PaymentRequest
{
    double amount = 0;
    std::optional<QString> paymentMethod;
    std::function<void(const QString &)> onPaymentMethodChanged;
    std::function<void()> onValidate; // throws to stop the payment
    std::function<QCoro::Task<TransactionOutcome>()> onProcessTransaction; // throws on failure
    std::function<void()> onClose;
    std::function<void()> onCancel;  // the sheet went away without a completed payment
    std::function<void()> onSuccess; // after a completed payment, once the sheet is closed
    std::optional<QList<Json>> pendingCouponLines;
    qint64 shopId = 0;
    bool askPaymentMethod = false;
};

// What the points panel is opened with.
struct PointsRedemptionRequest
{
    std::int64_t pointsBalance = 0;
    Json pointsRules = Json::object();
    double moneyLimit = 0; // 0 or less: no limit
    std::int64_t initialPoints = 0;
};

class PosDialogs
{
public:
    virtual ~PosDialogs() = default;

    // The part a typed amount is booked to: the chosen row's index.
    virtual QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) = 0;

    // The parked-sales list; deleting a row closes it with that row and `remove` set.
    virtual QCoro::Task<std::optional<ParkedSaleChoice>> chooseParkedSale(ParkedSalesRequest request)
    {
        (void)request;
        co_return std::nullopt;
    }

    // The payment sheet; completes when it is closed. A set of dialogs without it answers
    // as a sheet closed unpaid.
    virtual QCoro::Task<void> pay(PaymentRequest request)
    {
        if (request.onCancel)
            request.onCancel();
        co_return;
    }

    // The points panel: the points applied, or none when it was closed without applying.
    virtual QCoro::Task<std::optional<std::int64_t>> redeemPoints(PointsRedemptionRequest request)
    {
        Q_UNUSED(request);
        co_return std::nullopt;
    }
};

} // namespace mirevo
