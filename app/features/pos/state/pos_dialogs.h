#pragma once
// What the till asks of a person: each call opens one sheet and completes with its answer
// (nullopt when the sheet is dismissed). The till state only talks to this interface, so
// its tests answer from a script and the real one opens sheets in the window.
#include "core/services/customer_state.h"
#include "core/utils/json.h"
#include "features/pos/sale/sale_discount.h"
#include "features/pos/sale/transaction_request.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QKeyEvent;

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

// What the manual card and phone entry needs of the till.
struct ManualInputRequest
{
    bool busy = false;      // a card scan of the till runs
    bool phoneMode = false; // open in phone mode
    std::optional<QString> phone;
    std::int64_t shopId = 0;
    std::function<QString()> cardText;                 // the till's card-number field
    std::function<void(const QString &)> setCardText;
    std::function<void()> onSubmitCard;                // the till looks the typed card up
    // Right before the sheet's phone look-up goes out: its answer belongs to the customer
    // held at that moment.
    std::function<void()> onAsking;
    std::function<QCoro::Task<void>(Json record, QString message)> onResult;
    std::function<QCoro::Task<void>(QString phone, CustomerState state)> onRegister;
    // A code scanned into the sheet's phone field: read as any scanned code.
    std::function<void(const QString &code)> onScanned;
};

// What the registration sheet is opened with; onRegistered takes the new customer record.
struct RegisterCustomerRequest
{
    std::optional<QString> cardNumber;
    std::optional<QString> phone;
    std::optional<CustomerState> state;
    std::int64_t shopId = 0;
    // Right before the registration goes out: its record belongs to the customer held then.
    std::function<void()> onAsking;
    std::function<QCoro::Task<void>(Json record)> onRegistered;
};

// One row of the parked-sales list, newest first, already worded by the till.
struct ParkedSaleRow
{
    QString id;
    QString title;    // the customer's name, or the "no customer" text
    QString subtitle; // amount, parking time and, when old, the stale mark
    bool stale = false;
    // Parked after its sending got no answer: the shop may have recorded it. Its row says
    // so, and deleting it asks once more.
    bool mayBeRecorded = false;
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

// What a payment refused before anything left the till throws (its amount changed, no
// method chosen, its record could not be written first, a payment already under way): the
// sheet says why and releases nothing, the free products stay reserved for the next try.
struct PaymentNotSent : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What the till may ask of its open payment sheet.
struct PaymentSheetHandle
{
    // Closes the sheet the way its close button does (nothing while a payment runs).
    std::function<void()> close;
    // A method chosen outside the sheet (the customer's own payment in the app) is shown.
    std::function<void(const QString &method)> showMethod;
    // The customer's app chose `method` while the method staff chose on the sheet stands:
    // the sheet shows the customer's choice beside theirs, and one press takes it.
    std::function<void(const QString &method)> offerMethod;
    // The sale changed under the sheet without staff (a refusal took released coupon lines
    // out): the sheet shows the amount it now comes to, and Pay pays that.
    std::function<void(double amount)> showAmount;
};

// What the payment sheet is opened with: the amount, the method, the reserved coupon lines
// and the till's callbacks. The sheet knows nothing else of the sale.
struct PaymentRequest
{
    double amount = 0;
    std::optional<QString> paymentMethod;
    std::function<void(const QString &)> onPaymentMethodChanged;
    std::function<void()> onValidate; // throws to stop the payment (PaymentNotSent: nothing went)
    // Throws on failure: PaymentNotSent when nothing left the till, else the sale was refused.
    std::function<QCoro::Task<TransactionOutcome>()> onProcessTransaction;
    std::function<void()> onClose;
    std::function<void()> onCancel;  // the sheet went away without a completed payment
    std::function<void()> onSuccess; // after a completed payment, once the sheet is closed
    // After a refused payment: the pending coupon lines whose reservations the sheet released.
    std::function<void(QList<Json>)> onReservationsReleased;
    // Handed the sheet's handle once it is open; an empty handle when it has gone.
    std::function<void(PaymentSheetHandle)> bindSheet;
    // The sale's reserved coupon lines, asked when Pay is pressed: the coupons the sheet
    // redeems with the sale (or releases when it is refused) are exactly these.
    std::function<QList<Json>()> reservedCouponLines;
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

// What the game sheet is opened with: copies of the game and the customer's card, the shop,
// and the till's callbacks after a finished game and when the sheet closes.
struct GameSheetRequest
{
    Json game = Json::object();
    Json card = Json::object();
    std::int64_t shopId = 0;
    std::function<void()> onGameCompleted;
    std::function<void()> onClose;
};

// What was chosen in the sale-discount picker: a rule (its index in the list shown) or
// the remove row.
struct DiscountChoice
{
    bool none = false;       // the remove row
    std::optional<int> rule; // index into the rules the picker was given
};

// A rule's refusal text under its row in the picker, none when it may be given.
using DiscountBlockedFn = std::function<std::optional<QString>(const SaleDiscount &)>;

// What the coupon detail sheet is opened with: the coupon, its customer and the till's
// callbacks (a reserved coupon line to merge; the coupon's state changed).
struct CouponDetailRequest
{
    Json coupon = Json::object();
    Json customer = Json::object(); // empty when the till knows no customer
    std::int64_t shopId = 0;
    // True when the line went into the sale; false when the till released its reservation
    // (the customer changed while it was being made) and said so itself.
    std::function<bool(Json line)> onProductAdded;
    std::function<void()> onCouponChanged;
    bool plainSheet = false; // a scanned coupon without a customer: a plain bottom sheet
};

// The variant choice of a catalogue product, already worded by the till.
struct VariantChoiceRow
{
    QString label; // the variant's label, possibly empty
    QString price; // "12.50€"
};

struct VariantChoiceRequest
{
    QString title; // the product's name
    QList<VariantChoiceRow> rows;
};

// A sale sent earlier whose answer never came: the backend may have recorded it.
struct SaleInFlightNotice
{
    QString id;
    QString amount;   // "€12.50"
    QString time;     // "14:02", with the date when it was not today
    QString customer; // "" when the sale had none
    std::optional<std::int64_t> cardId; // set when the customer's purchases can be shown
    QString where;    // "On the till now", "Parked", or "" when neither holds the sale
    bool sent = false; // the request went out whole (else it may not have left the till)
    // Whether it went out cannot be told: its "sent" could not be written, or only a parked
    // or frozen copy of the sale is left.
    bool sendingUnknown = false;
    // What was sent is recorded, so it can be sent again as it was; a sale known only from
    // its parked or frozen copy cannot.
    bool canSendAgain = true;
};

// What staff do about such a sale, named by what it does.
enum class SaleInFlightAction {
    showPurchases, // look at the customer's purchases first (the review comes back after)
    recorded,      // found recorded: close the sale (nothing sent, its coupons redeemed)
    sendAgain,     // not recorded: send it again, as it was recorded
    cancel,        // not recorded: cancel it (its coupons released, its record dropped)
    later,         // not now: every sale stays as it is, with its mark
};

// The review of the sales whose answer never came: all of them, oldest first, and the one
// to show first.
struct SaleInFlightReview
{
    QList<SaleInFlightNotice> sales;
    int selected = 0;
    // Opened by the till, not by staff (as it starts, right after a sale got no answer):
    // keys typed for the till before and as it came up choose nothing.
    bool openedByItself = false;
};

struct SaleInFlightChoice
{
    QString id;
    SaleInFlightAction action = SaleInFlightAction::later;
};

class PosDialogs
{
public:
    virtual ~PosDialogs() = default;

    // Every operation is pure: a set of dialogs that leaves one out does not build, so
    // nothing of the till silently answers "nothing happened".

    // The part a typed amount is booked to: the chosen row's index.
    virtual QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) = 0;
    // Closes the open part chooser (dismissed), wherever it lies: a customer taken over is
    // asked the part again for the new customer's parts.
    virtual void closePartChoice() = 0;

    // ---- identifying the customer (each completes when its sheet closes) ----
    virtual QCoro::Task<void> showManualInput(ManualInputRequest request) = 0;
    virtual QCoro::Task<void> showQrScanner(bool busy, std::function<void(const QString &code)> onScanned) = 0;
    virtual QCoro::Task<void> showRegisterCustomer(RegisterCustomerRequest request) = 0;
    // `onRefunded`: after each refund made in it (none: nothing to follow).
    virtual QCoro::Task<void> showPurchasesHistory(std::int64_t cardId, QString ownerName,
                                                   std::function<void()> onRefunded) = 0;
    // The keyboard shortcut help: rows of keys and the translation key of what they do.
    virtual void showShortcutsHelp(QList<QPair<QString, QString>> rows) = 0;
    // The customer panel as a page of its own over the till (narrow tills); a route that
    // canCloseTopRoute counts and closeTopRoute closes.
    virtual void showCustomerPanel() = 0;

    // ---- the window around the till, as its key handler and customer steps read it ----
    // No sheet, dialog or page lies over the till.
    virtual bool tillRouteIsCurrent() const = 0;
    // The till's tab is the one shown.
    virtual bool tillIsShown() const = 0;
    virtual bool typingInTextField() const = 0;
    // Takes the focus out of a text field that holds it (the till's start).
    virtual void unfocusTextFields() = 0;
    // The keyboard focus lies outside the till on a control the person did not move to
    // with Tab (it fell there when a page or sheet went away), such as a header button.
    virtual bool focusStrayedFromTill() const = 0;
    // Offers a key to the amount entry's key element (while that lacks the focus); true
    // when it took the key. `enterIsTheAmounts`: an amount waits for its Enter, which is then
    // the amount's wherever Tab left the focus (a header button, a tab of the till).
    virtual bool offerToAmountKeys(QKeyEvent *event, bool enterIsTheAmounts) = 0;
    // The till took a scanned code, its closing Enter included: the amount entry's key
    // element leaves its burst, so the next Enter confirms the amount.
    virtual void endAmountKeysBurst() = 0;
    // A sheet, dialog or page lies over the till and can be closed.
    virtual bool canCloseTopRoute() const = 0;
    virtual void closeTopRoute() = 0;
    // The parked-sales list; deleting a row closes it with that row and `remove` set.
    virtual QCoro::Task<std::optional<ParkedSaleChoice>> chooseParkedSale(ParkedSalesRequest request) = 0;

    // The review of the sales whose outcome is unknown: the sale chosen and what to do with
    // it; none (dismissed) counts as later.
    virtual QCoro::Task<std::optional<SaleInFlightChoice>> reviewSalesInFlight(SaleInFlightReview review) = 0;
    // Asked once more before every choice that decides a sale that may be recorded (closing
    // it as recorded, sending it again, cancelling it): true to go on.
    virtual QCoro::Task<bool> confirmSaleInFlightChoice(SaleInFlightNotice notice, SaleInFlightAction action) = 0;
    // Asked once more before a parked sale that may be recorded is deleted: true to delete.
    virtual QCoro::Task<bool> confirmDeleteParkedSale(ParkedSaleRow row) = 0;

    // The payment sheet; completes when it is closed. A sheet closed without a completed
    // payment reports onCancel.
    virtual QCoro::Task<void> pay(PaymentRequest request) = 0;

    // The game sheet; completes once it has closed.
    virtual QCoro::Task<void> showGame(GameSheetRequest request) = 0;

    // ---- sale discounts ----
    // The picker of the visible rules; `current` is the active rule's index (it also adds
    // the remove row). None when dismissed.
    virtual QCoro::Task<std::optional<DiscountChoice>> pickDiscount(std::optional<int> current, DiscountBlockedFn blocked,
                                                                    std::vector<SaleDiscount> rules) = 0;
    // Asks what the rule needs (typed value, reason, a manager's approval by another staff
    // member than `staffId`); none when any step is dismissed.
    virtual QCoro::Task<std::optional<GivenDiscount>> giveDiscount(SaleDiscount rule, std::optional<std::int64_t> staffId) = 0;

    // ---- coupons ----
    // The coupon detail sheet; completes when it closes.
    virtual QCoro::Task<void> showCouponDetail(CouponDetailRequest request) = 0;
    // The product selection sheet of a coupon: the chosen product map, none when it was
    // closed without a choice.
    virtual QCoro::Task<std::optional<Json>> chooseCouponProduct(std::int64_t couponId) = 0;

    // The variant sheet: the chosen row's index, or none when it was dismissed.
    virtual QCoro::Task<std::optional<int>> chooseVariant(VariantChoiceRequest request) = 0;

    // The points panel: the points applied, or none when it was closed without applying.
    virtual QCoro::Task<std::optional<std::int64_t>> redeemPoints(PointsRedemptionRequest request) = 0;
};

} // namespace mirevo
