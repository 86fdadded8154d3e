#pragma once
// The till's state and every operation on it. No widgets: POSScreen reads the fields and
// calls the operations; what only a person can answer goes through PosDialogs. The
// operations are spread over pos_state_*.cpp files by concern; this is their one header.
//
// Fields are public so the view and the tests can read them; only the operations change
// them, each change ending in setState(), which emits changed(). The sale itself (customer,
// amount and lines, cart, points, discounts, method, phase) is an object of its own
// (features/pos/sale/sale.h): read here through accessors named as its fields, changed only
// through its operations, which its phase table allows or refuses.
//
// What only a few areas use (the sheets' requests, the sale's rows and totals, its phase
// table, the scanner's collector) is declared here and included where it is used, so that a
// change to it rebuilds those areas and not everything that includes the state.
#include "core/database/catalogue_key.h"
#include "core/services/customer_state.h"
#include "core/services/till_reset.h"
#include "core/theme/app_colors.h"
#include "core/utils/json.h"
#include "features/pos/sale/catalogue_items.h"
#include "features/pos/sale/goods_split.h"
#include "features/pos/sale/sale_discount.h"
#include "features/pos/sale/text_controller.h"

#include <QColor>
#include <QPair>
#include <QDateTime>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace mirevo {

class AuthProvider;
struct CouponDetailRequest;
class ParkedSales;
struct ParkedSale;
struct ParkedSaleRow;
struct PartChoiceRequest;
class PosDialogs;
struct PosProfile;
class Sale;
enum class SaleChange;
enum class SalePhase;
struct SaleSeed;
struct PointsContext;
class RealtimeService;
struct SaleDiscountPillRow;
struct SaleInFlight;
enum class SaleInFlightAction;
struct SaleInFlightNotice;
struct SaleItemRow;
struct SaleOwnAmount;
struct SaleTotals;
struct SaleTotalsInput;
class ScanInput;
struct TransactionSale;
struct TypedAmount;
enum class TransactionOutcome;
struct User;

// The page the category grid shows.
struct PageController
{
    int page = 0;
    void jumpToPage(int p) { page = p; }
};

class PosScreenState : public QObject
{
    Q_OBJECT
public:
    // The till's configuration, as its two creators (the shell's till page and the
    // "/pos" route) hand it over.
    struct Config
    {
        Json scanData = Json::object(); // the customer to start with; empty: none
        QString shopId = QStringLiteral("1");
        bool autoOpenCoupon = false;
        // Receives the till's full reset after the first frame.
        std::function<void(TillResetFn reset)> onRegisterReset;
        PosDialogs *dialogs = nullptr; // not owned; must outlive the state
        AuthProvider *auth = nullptr;  // nullptr: the provider of the run
    };

    static constexpr int kOnlineCheckMs = 30'000;
    static constexpr std::int64_t kQuickKeyGuardMs = 150;
    static constexpr std::int64_t kMaxTypedCents = 100'000'000; // 999 999.99 is the largest amount
    static inline const QColor kSuccessColor = AppColors::bannerSuccess();
    static inline const QColor kWarningColor = AppColors::bannerWarning();
    static inline const QColor kErrorColor = AppColors::bannerError();

    explicit PosScreenState(Config config, QObject *parent = nullptr);
    ~PosScreenState() override;

    const Config &config() const { return m_config; }
    PosDialogs *dialogs() const { return m_config.dialogs; }
    AuthProvider &auth() const;
    // Between initState and dispose: asynchronous steps store their results only then.
    bool mounted() const { return m_mounted; }

    // ---- lifecycle (pos_screen_state.cpp) ----
    void initState();
    void dispose();
    // Every change of the state ends here: repaints the view and an open phone cart sheet.
    void setState(const std::function<void()> &change = {});
    // Clears the sale and the customer for the next one, and says what became of the sale:
    // a sale that may be recorded is parked instead, one being sent stays.
    TillReset _resetFullPOS();
    QCoro::Task<void> _loadQuickKeys();
    void _loadPosType();
    void _loadPosPreferences();
    void _initializeSyncMonitoring();
    QCoro::Task<void> _checkInitialSyncStatus();
    QCoro::Task<void> _checkOnlineStatus();
    // The full catalogue sync the till starts itself (not while one runs): not awaited by
    // its callers; a failure for a full disk is said as a forced sync says it.
    QCoro::Task<void> _startSync();
    void _onSyncStatusChanged();
    // Reloads the customer's data; `announce`: then says so in a green banner (the refresh
    // button), not after a game, whose own banner tells what happened.
    QCoro::Task<void> _refreshPOSData(bool announce = true);
    void _handleBackNavigation();
    // The process-wide before-leave hook: parks an open sale; fails when the till must stay
    // (the sale could not be parked, or a payment is being sent).
    QCoro::Task<void> _beforeLeave();
    // The same, answered at once: none when the till may be left, else what staff were told.
    std::optional<QString> _parkBeforeLeaving();

    bool _hasOpenSale() const;
    bool _isGamesPos() const { return _posType == u"games"; }
    int _defaultTabIndex() const { return _isGamesPos() ? 1 : 0; }
    PosProfile _profile() const;
    // The view reports its width so that the layout profile can be resolved without it.
    void setWindowWidth(double width) { _windowWidth = width; }

    // Outcome display: the app-wide toast, and a banner the view puts over the window.
    void _showError(const QString &message);
    void _showSuccess(const QString &message);
    void _showTopSnackBar(const QString &message, std::optional<QColor> backgroundColor = std::nullopt,
                          std::optional<int> durationMs = std::nullopt);

    // ---- amount entry and purchase lines (pos_state_amount.cpp) ----
    void _onNumberPressed(const QString &key);
    void _setTypedAmount(double amount);
    // An amount as typing keeps it (whole cents, within what an int64 holds) under `discount`.
    static TypedAmount _typedUnder(double amount, const std::optional<GivenDiscount> &discount);
    QCoro::Task<void> _onEnterPressed();
    void _onClearPressed();
    void _onBackspacePressed();
    QList<PurchasePart> _parts() const;
    // The parts a new amount is booked to: the sale's parts, else the parts its lines still
    // hold (a customer with parts of their own was cleared): typing then adds a line.
    QList<PurchasePart> _bookableParts() const;
    QList<PurchasePart> _bookablePartsFor(const QList<PurchaseLine> &lines) const;
    bool _hasParts() const { return !_bookableParts().empty(); }
    bool _goodsOnly() const;
    QList<PurchaseLine> _purchaseLines() const;
    // Every line the sale's money is booked to: its own, `pending` (the one being typed) and the cart's.
    QList<PurchaseLine> _purchaseLinesWith(const std::optional<PurchaseLine> &pending) const;
    QList<PurchaseLine> _cartLines() const;
    PurchaseLine _lineFor(const PurchasePart &part, const std::optional<GivenDiscount> &given, double amount) const;
    // The same, where `automatic` says whether an automatic discount may come in (not once
    // staff chose the sale's discounts, as on a resumed sale).
    PurchaseLine _lineFor(const PurchasePart &part, const std::optional<GivenDiscount> &given, double amount,
                          bool automatic) const;
    QCoro::Task<void> _addAmountLine();
    void _syncAmountLines();
    // Works the sale's figures out again after a change of customer or of the lines' parts,
    // destroying nothing: the lines' sum, else the typed amount (its whole-sale discount kept
    // while it still fits); then points and the limit.
    void _recalculateSale();
    void _removeAmountLine(int index);
    void _calculateCartTotal();
    // The part chooser's texts.
    PartChoiceRequest _partChoice(const QList<PurchasePart> &parts, const std::optional<GivenDiscount> &given,
                                  double amount) const;
    QString _optionSummary(const PurchasePart &part, const std::optional<GivenDiscount> &given, double amount) const;
    static QString _partSummary(const PurchasePart &part);
    static QString _trimNumber(double value);

    // ---- what the layout asks of the state (pos_state_layout.cpp) ----
    // Books a quick key's amount: to its part, through the part choice, or onto the typed amount.
    QCoro::Task<void> _quickKeyPressed(Json key);
    // Amounts are typed in cents: the "," key has nothing to do.
    void _onDecimalPressed() {}
    // The money every sale discount takes off, rounded to cents, as the amount field shows it:
    // while a new amount is typed over lines, that amount's own. The sale's figures count
    // the discounts of what the sale comes to (_saleFigures).
    double _saleDiscountAmount() const;
    void _selectTab(int index);
    void _selectLine(int index);
    // A cart row swiped away; `identity` guards against a list that changed meanwhile.
    void _cartRowSwiped(int index, const QString &identity);
    // What the items list and the totals panel show.
    QList<SaleItemRow> _saleItemRows() const;
    // Nothing in the sale: no lines, no cart lines, no amount.
    bool _saleIsEmpty() const;
    // A new amount is typed over booked lines: the sale in view is still those lines, with
    // the typed amount booked to them once it is above 0.
    bool _typingOverLines() const;
    SaleTotalsInput _saleTotalsInput() const;
    // The part a typed amount goes to unless staff choose another: the only part, else the
    // first default part, else the first (the part chooser's first selection).
    std::optional<PurchasePart> _preselectedPart() const;
    std::optional<PurchasePart> _preselectedPartFor(const QList<PurchaseLine> &lines) const;
    // The amount being typed as the line it would become on the preselected part; none
    // unless a new line is being typed with parts.
    std::optional<PurchaseLine> _pendingLine() const;
    // The same for `sale`: the till's own, or a parked one as resuming would restore it.
    std::optional<PurchaseLine> _pendingLineOf(const Sale &sale) const;
    // What `sale`'s own entries come to (the line being typed booked), before the cart.
    SaleOwnAmount _ownAmountOf(const Sale &sale) const;
    // What a parked state comes to once resumed, as its request would send it: its row's figure.
    double _resumedAmountOf(const Json &parkedState) const;
    // The sale's figures, the one source of every amount the till shows, parks, announces or
    // sends: what the sale comes to (its lines or typed amount with the cart on top, on
    // either till kind) and what is due once the tier discount and the points are off.
    SaleTotals _saleFigures() const;

    // ---- points and tier (pos_state_points.cpp) ----
    // The customer and sale as the points arithmetic reads them.
    PointsContext _pointsContext() const;
    // The same with `pending` (the line being typed, if any) among the lines, at `saleAmount`.
    PointsContext _pointsContextWith(const std::optional<PurchaseLine> &pending, double saleAmount) const;
    std::optional<Json> _pointsRules() const;
    bool _pointsEnabled() const;
    double _tierPointsMultiplier() const;
    double _tierDiscountPercent() const;
    double _pointsPerEuro() const;
    std::optional<std::int64_t> _maxRedemptionPercent() const;
    double _tierDiscountFor(double amount) const;
    double _redemptionLimitFor(double amount) const;
    double _calculateAmountFromPoints(std::int64_t points, const std::optional<Json> &rules) const;
    std::int64_t _calculatePointsFromAmount(const std::optional<Json> &rules, double amount) const;
    void _dropPointsOverLimit();
    // After the sale's amount changed: points that no longer fit go, and the points the
    // sale earns are worked out again.
    void _workOutPoints();
    std::int64_t _allowedPoints(double requested) const;

    // ---- the sale (pos_state_sale.cpp) ----
    // The sale's fields, read as the till's state names them; they change only through the
    // sale's operations (features/pos/sale/sale.h), which its phase table allows or refuses.
    const Json &_currentScanData() const; // empty: no customer
    double _saleAmount() const;
    const std::optional<double> &_grossAmount() const;
    const std::optional<GivenDiscount> &_saleDiscount() const;
    bool _discountChosenByStaff() const;
    bool _amountConfirmed() const;
    bool _typingNewLine() const;
    const QList<PurchaseLine> &_lines() const;
    const std::optional<int> &_selectedLine() const;
    double _goodsAmount() const;
    double _excludedAmount() const;
    double _calculatedPoints() const;
    double _pointsToRedeem() const;
    const std::optional<QString> &_paymentMethod() const;
    const QString &_description() const;
    const Json &_cart() const;
    const TextController &_amountController() const;
    // The open sale was sent and its outcome is unknown (the record's id): sending it
    // again asks first.
    const std::optional<QString> &_unknownSaleId() const;
    SalePhase _salePhase() const;
    // Puts what the seed gives on the sale, in any phase, and repaints: tests only.
    void _seedSale(const SaleSeed &seed);
    // Whether the sale's phase refuses `change`; a refusal is said in the banner of the phase.
    // A way out of the till closes the open payment sheet first, and is then allowed.
    bool _refuses(SaleChange change);
    // Closes the open payment sheet the way its close button does, for a way out of the till.
    void _closePaymentSheet();

    // ---- payment and transaction (pos_state_payment.cpp) ----
    // Where the open sale stands with the backend. A sale being sent or already accepted is
    // neither paid, parked nor left again before the reset ends it. A sale whose sending got
    // no readable answer (`unknown`) may be recorded already: it stays on the till, its
    // figures held, and it is sent again only when staff say so.
    enum class SalePayment { open, sending, accepted, unknown };
    SalePayment _salePayment() const;
    bool _paymentLocked() const;
    // The payment sheet of this till is open (from its opening until it has closed).
    bool _paymentSheetOpen() const { return m_paymentSheetOpen; }
    // A method counts as chosen only when it names one: closing the sheet unpaid leaves "".
    bool _paymentMethodChosen() const;
    // What the sale comes to before tier discount and points (_saleFigures' amount): the
    // request's "amount", the session's "purchaseAmount".
    double _saleTotal() const;
    // What the customer pays (_saleFigures' total): less the tier discount and the points money.
    double _payableAmount() const;
    bool _canProceed() const;
    QCoro::Task<void> _showPaymentModal();
    void _handlePaymentMethodChanged(const QString &method);
    // Sends the sale; throws "Transaction failed" when the backend refused it, PaymentNotSent
    // when nothing left the till. The answer's body of an accepted sale goes to `answer`
    // when given.
    QCoro::Task<TransactionOutcome> _processTransaction(std::shared_ptr<Json> answer = nullptr);
    // The backend accepted the sale: the banner at once, the announcement to the sale's own
    // customer (not waited for), and the reset 1.5 s later.
    void _completeTransaction(Json answer, Json customer);
    // The sale-end timer's step: the reset, then closing routes on a narrow window. The reset
    // waits up to half a second more for an announcement still being sent.
    void _saleEndStep();
    // Takes out of the cart the free-product lines whose reservations a failed payment released.
    void _takeOutReleasedCouponLines(QList<Json> lines);
    // The sale as the create-transaction request reads it.
    TransactionSale _transactionSale() const;
    // ---- sales whose answer never came (pos_state_in_flight.cpp) ----
    // The review of the sales in SalesInFlight: one sheet that lists them all (`focus`
    // first), with the customer's purchases on offer, until staff leave them for later or
    // none is left. `byItself`: the till opened it, not staff (its keys wait for a quiet
    // moment, see SaleInFlightReview).
    QCoro::Task<void> _reviewSalesInFlight(std::optional<QString> focus = std::nullopt, bool byItself = false);
    // What staff are told of one such sale.
    static SaleInFlightNotice _inFlightNotice(const SaleInFlight &sale);
    // The sales the review lists for the staff member signed in: the records to check of
    // their partner's shops, and the sales marked as maybe recorded (frozen on the till, or
    // parked in one of those shops) whose record is gone or was kept aside as damaged, told
    // from what the sale holds (nothing recorded to send again).
    QList<SaleInFlight> _salesToReview();
    // Whether the staff member signed in may see and settle the sale: it was made in a shop
    // of their partner. A customer's sale belongs to her partner.
    bool _mayHandleSale(const SaleInFlight &sale) const;
    // Counts the sales the review lists again (the till's mark of them).
    void _refreshInFlightMark();
    // What staff found of one, wherever the sale is now (on the till, parked, or only in its
    // record): recorded (closed, nothing sent, its coupons redeemed); not recorded and sent
    // again as it was recorded; or not recorded and cancelled (its coupons released, its
    // record dropped, the customer's session ended).
    QCoro::Task<void> _settleSaleInFlight(SaleInFlight record, SaleInFlightAction action);
    QCoro::Task<void> _showPointsRedemptionDialog();
    // Whether Pay is offered: the one rule of the pay buttons and their keys (a sale with
    // something in it, not being sent or already paid).
    bool _payOffered() const;
    // F12 and Ctrl+Enter: what the pay button does, whenever it is offered.
    void _payShortcut();
    // The amount keyboard's action key: the points redemption.
    void _onDiscountPressed() { _showPointsRedemptionDialog(); }
    // Closes the top route after a paid sale on a narrow window: the view's closer when it
    // set one, else the sheets and pages lying over the till. False when none could close.
    bool _closeTopRoute();

    // Redeems the coupons of a recorded sale's reserved lines; each that fails is said.
    QCoro::Task<void> _redeemCouponsOf(QList<Json> lines);

    // ---- sale discounts (pos_state_discounts.cpp) ----
    bool _discountFits(const SaleDiscount &rule, const std::optional<PurchasePart> &part) const;
    // Whether a discount given to the whole sale (or pending for the amount being typed)
    // may stay with the customer held now: in force, and for this customer and tier.
    bool _saleDiscountStillFits(const SaleDiscount &rule) const;
    std::optional<GivenDiscount> _autoDiscount(const std::optional<PurchasePart> &part, double amount) const;
    // The banner of a discount that no longer applies: to its line, or (`wholeSale`) to the sale.
    void _discountDropped(const SaleDiscount &rule, bool wholeSale = false);
    // The purchase line a discount goes to; none: the whole sale (or the amount being typed).
    std::optional<int> _discountLine() const;
    std::optional<GivenDiscount> _activeDiscount() const;
    bool _isActiveDiscount(const SaleDiscount &rule) const;
    // The rules offered now, in settings order.
    std::vector<SaleDiscount> _visibleDiscounts() const;
    // Why the rule cannot be given now (translated), or none.
    std::optional<QString> _discountBlocked(const SaleDiscount &rule) const;
    // Gives the rule through the sheets it needs, or removes it when it is the active one.
    QCoro::Task<void> _toggleDiscount(SaleDiscount rule);
    // Puts the discount on the target, or (none) removes the target's discount.
    void _setDiscount(std::optional<GivenDiscount> given);
    // The picker of every visible rule, and what was chosen in it.
    QCoro::Task<void> _showDiscounts();
    // The pills under the amount, as the view draws them.
    SaleDiscountPillRow _saleDiscountPills() const;
    void _resetDiscountForNewCustomer();
    // Starts a discount step from a tap or key; a failure in it shows as an error.
    void _runDiscountStep(std::function<QCoro::Task<void>()> step);

    // ---- realtime session (pos_state_session.cpp) ----
    // Best effort throughout: every step swallows its own failures and shows nothing.
    // Connects, listens for the customer's updates on the session channel and, with a
    // customer held, tells the customer's app that the inputs start empty.
    QCoro::Task<void> _initializeSession();
    // The staff and shop channels; their events change nothing at the till.
    void _initializeRealtimeSubscriptions();
    // Announces the session on the customer's channel. Writes "sessionId" into `record`
    // before it returns; only the publishing runs on.
    QCoro::Task<void> _sendSessionCreated(Json &record, std::int64_t announcedShopId, const User &staff);
    // Mirrors changed values ("purchaseAmount", "pointsToRedeem", "customerPointsInput",
    // "paymentMethod", "description", "calculatedPoints", "status") with the sale's totals.
    // Session id and values are taken at the call.
    QCoro::Task<void> _sendSessionUpdate(Json values);
    Json _sessionTotals() const;
    // Applies an update that the customer's app published on the session channel.
    void _handleSessionUpdate(const Json &data);
    // Ends the session of the customer and session id held at the call (a reset clears
    // them right after).
    QCoro::Task<void> _sendSessionEndSignal();
    // The same for a customer and session id given: one that left the till already.
    QCoro::Task<void> _sendSessionEndSignalFor(Json customer, QString sessionId);
    // After every change of the state: the session belongs to the customer on the till. One
    // who left it without their session's end (a reset's, a clearing's) gets it now, and the
    // customer on the till a session id of their own.
    void _keepSessionWithCustomer();
    // Tells the customer's app that the sale was recorded (the create-transaction answer), on
    // the channel of `customer`, the customer the sale was sent for.
    QCoro::Task<void> _sendTransactionCompletedEvent(Json answer, Json customer);
    // Moves the customer-update listener to the channel of the current session id.
    void _followSessionChannel();
    void _stopSessionListening();

    // ---- games (pos_state_games.cpp) ----
    // Reloads _games for the held customer; an answer for an older load is dropped.
    QCoro::Task<void> _loadGames();
    // Opens a game from its card: stamp cards only; an available one is started first.
    QCoro::Task<void> _handleGameSelected(Json game);
    // ---- the catalogue of a "full" till and its cart (pos_state_catalogue.cpp) ----
    QCoro::Task<void> _loadCategories();
    // Asks the view to move the category pages by one; the view reports where it settled.
    void _goToNextCategoryPage();
    void _goToPreviousCategoryPage();
    void _onCategoryPageSettled(int page);
    int _categoryPageCount() const;
    void _selectCategory(std::int64_t categoryId);
    // Products of one category; an answer for a category no longer open is dropped.
    QCoro::Task<void> _loadProductsByCategory(std::int64_t categoryId);
    QCoro::Task<void> _showProductSearch();
    QCoro::Task<void> _loadAllProductsForSearch();
    void _goBackToCategories();
    QString _getCategoryName(std::int64_t categoryId) const;
    // One unit of a product into the cart (merged with its line), or the variant choice first.
    void _addToCart(const Json &product);
    QCoro::Task<void> _pickVariant(Json product, Json variants);
    static QString _variantLabel(const Json &variant);
    void _increaseQuantity(const Json &product);
    void _decreaseQuantity(const Json &product);
    // The product's ordinary line without a variant, or nullptr.
    const Json *_getCartItem(const Json &productId) const;
    std::optional<int> _cartItemIndex(const Json &productId) const;
    // The catalogue search field's handlers.
    void _onSearchChanged(const QString &text);
    void _clearSearch();
    // The products the grid shows: the search hits while a query is typed, else all loaded.
    // In the product search they are the pages read so far of what the query matches.
    int _shownProductCount() const;
    const Json &_shownProduct(int index) const;
    // The grid nears the end of what is shown: the product search reads its next page.
    void _fetchMoreProducts();
    // Whether the product search has more to read (scrolling on reads it).
    bool _moreProductsToRead() const { return m_searchPaged && m_searchNext.has_value(); }
    // A read of the product search is under way.
    bool _productSearchReading() const { return m_searchReading; }
    // Rows the product search reads at a time: a few screens of cards.
    static constexpr int kSearchPageSize = 48;
    // Parks the open sale, if any, and clears the till for the next customer. False when
    // the sale could not be put aside (not written to the device, or being paid): it stays
    // open and the banner says so.
    QCoro::Task<bool> _parkSale();
    // The park itself: true when nothing was open or the sale was written and the till
    // cleared (with `parkedMessage` in the banner); false, with a banner, when the sale could
    // not be parked and stays open; `refusal` then gets the banner's text.
    bool _parkOpenSale(const QString &parkedMessage, QString *refusal = nullptr);
    // The banner about a parked list that could not be read, once per store.
    void _noteParkedDamage(ParkedSales &store);
    // Lists the shop's parked sales; the one chosen is resumed, a deleted one removed.
    QCoro::Task<void> _showParkedSales();
    // Restores a parked sale, parking the sale open now first so that nothing is lost.
    QCoro::Task<void> _resumeSale(QString id);
    // Books the lines to the shop's current parts and re-checks their discounts.
    void _remapLines();
    QCoro::Task<void> _refreshParkedCount();
    // The shop's store, made on first use.
    ParkedSales &_parkedSalesStore();
    // The sale as a parked sale keeps it.
    Json _parkedState() const;
    // The list rows, newest first, with ages measured against `now`.
    static QList<ParkedSaleRow> _parkedRows(const QList<ParkedSale> &sales, const QDateTime &now);
    // Releases the backend reservation of every coupon line of the cart (not awaited).
    void _cancelCouponReservations();

    // ---- coupons (pos_state_coupons.cpp) ----
    // Reloads _coupons for the held customer; an answer asked before a later load (or for
    // another customer) is dropped.
    QCoro::Task<void> _loadCoupons();
    // (Re)starts the one-second repaint that moves the pending countdowns.
    void _startCouponTimer();
    static bool _isCouponPending(const Json &coupon);
    // Opens the coupon detail sheet for an active or pending coupon.
    void _handleCouponSelected(Json coupon);
    // Opens the coupon of a coupon-scan customer map 500 ms later, as the customer's list has it.
    // Opens the scanned coupon (`scanned`, else the coupon of a coupon customer map) with
    // the customer's own data when their list has it.
    QCoro::Task<void> _autoOpenCouponDetails(std::optional<Json> scanned = std::nullopt);
    void _handleBasicCouponData(Json coupon);
    // A scanned coupon the coupon check named no customer for (the check's data).
    void _showCouponModalWithoutCustomer(Json data);
    // A reserved coupon line from the coupon sheet: merged into the cart, with a banner.
    void _addCouponProductLine(const Json &line);
    // Removes that one cart row (product, coupon and variant) and releases its coupon.
    QCoro::Task<void> _removeFromCartWithCouponCancel(Json line);
    // Releases every coupon line's reservation (not awaited) and takes the lines out.
    void _cancelPendingCouponsOnly();
    std::optional<std::int64_t> _getCouponRemainingTime(const Json &coupon) const;
    static QString _formatRemainingTime(std::int64_t seconds);

    // ---- keyboard and scanner input (pos_state_input.cpp) ----
    // Every key-down of the application, before the focused widget: true when consumed.
    bool _handleKeyEvent(QKeyEvent *event);
    bool _handleShortcut(QKeyEvent *event);
    // Keys the till takes from the shell: F2 is the product search of a full till whose
    // shortcuts are live (shown, on top, no registration or discount sheet open).
    bool _claimsShellKey(const QKeyEvent *event) const;
    bool _forwardToAmountKeys(QKeyEvent *event);
    // An amount is typed that Enter would confirm or book: the Enter is the amount's then.
    bool _amountAwaitsEnter() const;
    bool _typingInTextField() const;
    // Start-up step: once the till is on screen, no text field holds the focus.
    void _preventDeviceKeyboard();
    void _setupKeyboardListener();
    QCoro::Task<void> _handleScannedInput(QString raw);
    QCoro::Task<std::optional<Json>> _productByBarcode(QString text);
    QCoro::Task<void> _pasteCustomerPhone();
    QCoro::Task<void> _showManualInputBottomSheet(std::optional<QString> phone = std::nullopt);
    QCoro::Task<void> _handleManualInput();
    QCoro::Task<void> _showQRScannerBottomSheet();
    void _showShortcutsHelp();
    // The help dialog's rows: the keys, and the translation key of what they do.
    static QList<QPair<QString, QString>> shortcutHelpRows();

    // ---- the customer (pos_state_customer.cpp) ----
    QString _customerName() const;
    std::optional<std::int64_t> _tierId() const;
    bool _hasCustomerData() const;
    QCoro::Task<void> _handleCardScan(QString code, QString source = QStringLiteral("scanner"));
    // Takes the record over; when another customer came meanwhile, nothing is taken and
    // `notTakenKey` says so (a registration that went through says the customer exists).
    QCoro::Task<void> _applyScanResult(Json record, std::int64_t recordShopId,
                                       std::optional<QString> successMessage = std::nullopt,
                                       const char *notTakenKey = "scan.answer_customer_changed");
    void _updatePOSWithScanData(Json map, bool isCoupon);
    QCoro::Task<void> _refreshCustomerData();
    QCoro::Task<void> _refreshCustomerStatistics();
    QCoro::Task<void> _clearSelectedClient();
    QCoro::Task<void> _showRegisterCustomerSheet(std::optional<QString> cardNumber = std::nullopt,
                                                 std::optional<QString> phone = std::nullopt,
                                                 std::optional<CustomerState> state = std::nullopt);
    QCoro::Task<void> _openPurchasesHistory();

signals:
    void changed();
    // A banner for the view to show over the window.
    void topBanner(const QString &message, const QColor &color, int durationMs);
    // Each second while the coupon timer runs: the pending countdowns move.
    void couponTick();
    // A till-settings answer was taken in (or the request failed).
    void settingsLoaded();

public:
    // ---- the till's state: every field with its initial value ----
    std::int64_t shopId = 1;
    QString _sessionId;
    bool _askPaymentMethod = false;
    QString _posType = QStringLiteral("simple");
    bool _posTypeLoaded = false;
    int _tabIndex = 0;
    QString _posModePref = QStringLiteral("auto");
    QString _keypadPref = QStringLiteral("auto");
    bool _largeButtons = false;
    bool _cartOnLeft = false;
    Json _quickKeys = Json::array();
    Json _purchaseParts = Json::array(); // raw settings list; _parts() reads it
    std::vector<SaleDiscount> _discountRules;
    std::shared_ptr<ParkedSales> _parkedSales; // the shop's store, made on first use
    int _parkedCount = 0;
    Json _coupons = Json::array();
    bool _couponsLoading = false;
    QPointer<QTimer> _couponTimer;
    Json _games = Json::array();
    bool _gamesLoading = false;
    Json _categories = Json::array();
    Json _products = Json::array();
    bool _categoriesLoading = false;
    bool m_categoriesStale = false; // a sync ended during a categories read: read again
    bool _productsLoading = false;
    std::optional<std::int64_t> _selectedCategoryId;
    bool _showingCategories = true;
    QString _searchQuery;
    TextController _searchController;
    // Positions in _products of the products matching _searchQuery: a keystroke over a large
    // catalogue copies no product maps.
    std::vector<int> _searchResults;
    catalogue::ProductFilter _productFilter; // _products, folded for the search
    PageController _categoryPageController;
    int _categoryPage = 0;
    // Repaints the phone layout's cart sheet while it is open (set and cleared by the view).
    std::function<void()> _cartModalSetState;
    bool _isOnline = true;
    RealtimeService *_realtime = nullptr;
    std::function<void()> _unsubscribeRealtime;
    QString _scanBuffer;
    QPointer<QTimer> _scanFlushTimer;
    std::optional<std::int64_t> _lastKeyTime; // monotonic ms
    std::optional<QString> _lastScanText;
    std::optional<std::int64_t> _lastScanTime;
    std::optional<std::int64_t> _lastQuickKeyTime;
    bool _registrationOpen = false;
    bool _discountSheetOpen = false;
    TextController _cardController;
    bool _scanInProgress = false;
    // Held by POSScreen, being widgets: the amount field's focus, the amount key input
    // element, the slide-in animation and the cart sheet's context.

    double _windowWidth = 1280;
    // Closes the top route when one can be closed (set by the view); false when none could.
    std::function<bool()> _closeRoute;
    // 1.5 s from an accepted sale to the reset, then 100 ms to a second route close.
    QTimer _saleEndTimer;
    int _saleEndStage = 0; // 0 idle, 1 reset due, 2 second route close due
    bool m_announcing = false;         // the paid sale's announcement is being sent
    bool m_resetAwaitsAnnouncement = false; // the reset is due and waits (briefly) for it
    bool m_reviewingInFlight = false;
    // Sales the review lists: while there are any, the till shows a mark that opens it, so
    // that a review left for later stays within reach.
    int _inFlightToCheck = 0;
    QTimer _onlineTimer; // the 30-second connectivity check

private:
    Config m_config;
    bool m_mounted = false;
    QList<QMetaObject::Connection> m_listeners;
    std::unique_ptr<ScanInput> m_scanInput; // the key handler's burst collector
    // Counts customer changes: an answer asked for one customer is dropped once another is held.
    // Only _customerChanged() moves it.
    std::uint64_t m_customerGeneration = 0;
    // Every change of the held customer (a scan, QR, typed card or phone, registration,
    // clearing, resuming a parked sale, the reset) calls this before it takes effect.
    void _customerChanged() { ++m_customerGeneration; }
    // An answer asked while the customer of generation `askedFor` was held may still act:
    // true when that customer is still held; otherwise the banner says why nothing happened.
    bool _answerStillCurrent(std::uint64_t askedFor, const char *refusedKey = "scan.answer_customer_changed");
    // A reserved free-product line from a coupon sheet opened while the customer of
    // generation `askedFor` was held: into the cart when that customer still is; otherwise
    // its reservation is released and a banner says why. True when the line went in.
    bool _takeCouponLine(const Json &line, std::uint64_t askedFor);
    // The coupon sheet's callbacks: its free product and coupon changes reach this till for
    // the customer held when it was opened.
    void _bindCouponSheet(CouponDetailRequest &request);
    // A sale of unknown outcome sent again as it was recorded; `onTill`: it is the sale the
    // till holds (else it is parked, or only its record is left).
    QCoro::Task<void> _resendSaleInFlight(SaleInFlight record, bool onTill);
    // A sale settled in the review: every parked copy that carries the mark of `inFlightId`
    // is taken out, in the list of whichever shop on this till holds it; the first one found
    // is given (none when no parked sale carries it, or a list could not be written: said).
    std::optional<ParkedSale> _takeParkedInFlight(const QString &inFlightId);
    // The parked sales that carry a mark, by mark: of the partner's shops on this till and of
    // the shops the records of sales in flight name.
    QHash<QString, QPair<std::int64_t, ParkedSale>> _parkedInFlight();
    // The shops of the partner the signed-in staff member works for, this one included.
    QSet<std::int64_t> _partnerShopIds() const;
    // The name the signed-in staff member's shop list gives a shop; "" when it has none.
    QString _knownShopName(const QString &shopId) const;
    // The partner of the signed-in staff member; none when not known.
    std::optional<std::int64_t> _partnerId() const;
    // The part chooser is open (counted: only the latest one's answer closes it).
    std::uint64_t m_partChoice = 0;
    bool m_partChoiceOpen = false;
    // A game's session start runs: further game taps are ignored until it ends.
    bool m_gameStarting = false;
    // Clearing the customer waits for the customer's app to be told.
    bool m_clearingCustomer = false;
    // Counts games loads: only the newest load's answer is taken.
    std::uint64_t m_gamesGeneration = 0;
    // Counts coupon loads: only the latest one's answer is taken in.
    std::uint64_t m_couponLoadGeneration = 0;
    // Counts product loads and leaving the products view: an older load's answer is dropped.
    std::uint64_t m_catalogueGeneration = 0;
    // The product search over a filled store reads it a page at a time by name: `_products`
    // then holds the pages read so far of what `m_searchPagedQuery` matches. Over an empty
    // store it takes the backend's whole list and filters it in memory, as a category does.
    bool m_searchPaged = false;
    QString m_searchPagedQuery;
    std::optional<CatalogueKey> m_searchNext; // where the next page starts; none at the end
    bool m_searchReading = false;
    void _searchFromStart(const QString &query);
    // The search list was read from an empty store: a changed text is searched in the store
    // once it holds products.
    QCoro::Task<void> _searchStoreOnceFilled();
    QCoro::Task<void> _readSearchPages(std::uint64_t generation, bool fromStart);
    // The session channel the customer-update handlers listen on, and their removals.
    bool m_sessionListening = false;
    QString m_listenedSessionId;
    std::vector<std::function<void()>> m_sessionListeners;
    std::function<void()> m_cardScanListener;
    std::unique_ptr<Sale> m_sale;
    SalePayment m_phaseTold = SalePayment::open; // the phase the leave answers were last told of
    bool m_saleOpenTold = false; // whether an open sale was there when they were last told
    bool m_paymentSheetOpen = false;
    // The open payment sheet's handle: it closes as its close button does, and shows a
    // method the customer chose in the app. Counted: only the latest sheet binds it.
    std::uint64_t m_paymentSheetCount = 0;
    std::function<void()> m_closePaymentSheet;
    std::function<void(const QString &)> m_showSheetMethod;
    std::function<void(double)> m_showSheetAmount;
    std::function<void(const QString &)> m_offerSheetMethod;
    // The customer the realtime session belongs to (their record as taken over; empty: no
    // customer) and its id, and the id of the last session whose end was sent.
    Json m_sessionCustomer = Json::object();
    QString m_sessionOf;
    QString m_sessionEnded;
};

} // namespace mirevo
