/*
 * Implements the till's PosDialogs by opening each dialog as an adaptive sheet, bottom sheet or
 * message dialog over the window that holds the context widget. Most methods first check the weak
 * context pointer and give an empty answer (nullopt, false or nothing) when the widget is gone;
 * pay instead runs the request's onCancel. Choices come back through coroutines: showAdaptiveSheet
 * yields an optional QVariant that the sheet class turns back with fromValue, while
 * showAdaptiveSheetFor<int> yields the typed value directly. The key-routing queries combine
 * till_keys' count of open sheets with the customer panel's callbacks, and offerToAmountKeys
 * decides whether a key goes to the amount entry's HardwareKeys or continues to the focused
 * control.
 */
#include "features/pos/sheets/sheet_pos_dialogs.h"

#include "features/games/game_detail_bottom_sheet.h"
#include "features/pos/sheets/coupon_detail_bottom_sheet.h"
#include "features/pos/sheets/manual_input_bottom_sheet.h"
#include "features/pos/sheets/product_selection_bottom_sheet.h"
#include "features/pos/sheets/part_chooser_sheet.h"
#include "features/pos/sheets/purchases_history_sheet.h"
#include "features/pos/sheets/qr_scanner_bottom_sheet.h"
#include "features/pos/sheets/sale_discount_sheets.h"
#include "features/pos/sheets/register_customer_sheet.h"
#include "features/pos/sheets/shortcuts_help_dialog.h"
#include "features/pos/widgets/till_key_routing.h"
#include "shared/widgets/app_key_handler.h"
#include "shared/widgets/hardware_keys.h"
#include "features/pos/screens/points_redemption_screen.h"
#include "features/pos/sheets/parked_sales_sheet.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/sales_in_flight_sheet.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/widget_theme.h"
#include "features/pos/sheets/variant_sheet.h"
#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "shared/widgets/message_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include <memory>

namespace mirevo {

namespace {

// Opens product selection over `context` and returns the product its callback reported. The result
// is nullopt when the context is gone or when the sheet closes without the callback firing.
QCoro::Task<std::optional<Json>> chooseProductOver(QPointer<QWidget> context, std::int64_t couponId)
{
    if (!context)
        co_return std::nullopt;
    // Shared, so the callback copy the sheet keeps and this coroutine write and read the same slot
    // after the await; if the callback fires more than once, the last product wins.
    auto chosen = std::make_shared<std::optional<Json>>();
    // Named, not a temporary of the awaited call: the compiler destroys such temporaries twice.
    ProductSelectionBottomSheet::SelectedFn onSelected = [chosen](Json product) { *chosen = std::move(product); };
    co_await ProductSelectionBottomSheet::show(context, couponId, std::move(onSelected));
    co_return *chosen;
}

} // namespace

// Shows PartChooserSheet and returns the int the sheet settles on, or nullopt with no context. The
// builder records the new sheet in m_partChooser so closePartChoice can close it from outside
// while this call is still waiting.
QCoro::Task<std::optional<int>> SheetPosDialogs::choosePart(PartChoiceRequest request)
{
    if (!m_context)
        co_return std::nullopt;
    SheetOptions options;
    options.isScrollControlled = true;
    // A named builder: GCC destroys a temporary made inside a co_await expression twice.
    QPointer<QWidget> *chooser = &m_partChooser;
    const ContentBuilder builder = [request, chooser](QWidget *card) -> QWidget * {
        auto *sheet = new PartChooserSheet(request, card);
        *chooser = sheet;
        return sheet;
    };
    co_return co_await adaptive_sheet::showAdaptiveSheetFor<int>(m_context, builder, options);
}

// Does nothing when no chooser is open, including after its widget was deleted, since the QPointer
// then reads as null.
void SheetPosDialogs::closePartChoice()
{
    if (m_partChooser)
        AdaptiveSheet::close(m_partChooser);
}

// Moves the request's data and callbacks into the sheet's Args and waits until the coupon sheet is
// done. A plainSheet request forces the bottom-sheet form instead of the adaptive one.
QCoro::Task<void> SheetPosDialogs::showCouponDetail(CouponDetailRequest request)
{
    if (!m_context)
        co_return;
    CouponDetailBottomSheet::Args args;
    args.coupon = std::move(request.coupon);
    args.customer = std::move(request.customer);
    args.shopId = request.shopId;
    args.onProductAdded = std::move(request.onProductAdded);
    args.onCouponChanged = std::move(request.onCouponChanged);
    // The product choice opens over the coupon sheet, from the same window.
    QPointer<QWidget> context = m_context;
    args.chooseProduct = [context](std::int64_t couponId) { return chooseProductOver(context, couponId); };
    const SheetForm form = request.plainSheet ? SheetForm::bottomSheet : SheetForm::adaptive;
    co_await CouponDetailBottomSheet::show(m_context, std::move(args), form);
}

// Hands back the task directly; a missing context is handled inside chooseProductOver.
QCoro::Task<std::optional<Json>> SheetPosDialogs::chooseCouponProduct(std::int64_t couponId)
{
    return chooseProductOver(m_context, couponId);
}

// Copies the request's fields one by one into the sheet's Args, with the card text and its setter
// going into cardController, then waits for the sheet to finish.
QCoro::Task<void> SheetPosDialogs::showManualInput(ManualInputRequest request)
{
    if (!m_context)
        co_return;
    ManualInputBottomSheet::Args args;
    args.cardController.text = request.cardText;
    args.cardController.setText = request.setCardText;
    args.busy = request.busy;
    args.onSubmitCard = request.onSubmitCard;
    args.shopId = request.shopId;
    args.onResult = request.onResult;
    args.onAsking = request.onAsking;
    args.onRegister = request.onRegister;
    args.onScanned = request.onScanned;
    args.phoneMode = request.phoneMode;
    args.phone = request.phone;
    co_await ManualInputBottomSheet::show(m_context, std::move(args));
}

// With no context this returns at once, and onScanned is not called.
QCoro::Task<void> SheetPosDialogs::showQrScanner(bool busy, std::function<void(const QString &code)> onScanned)
{
    if (m_context)
        co_await QRScannerBottomSheet::show(m_context, busy, std::move(onScanned));
}

QCoro::Task<void> SheetPosDialogs::showRegisterCustomer(RegisterCustomerRequest request)
{
    if (!m_context)
        co_return;
    RegisterCustomerSheet::Args args;
    args.shopId = request.shopId;
    args.cardNumber = request.cardNumber;
    args.phone = request.phone;
    args.state = request.state;
    args.onAsking = request.onAsking;
    args.onRegistered = request.onRegistered;
    co_await RegisterCustomerSheet::show(m_context, std::move(args));
}

QCoro::Task<void> SheetPosDialogs::showPurchasesHistory(std::int64_t cardId, QString ownerName,
                                                       std::function<void()> onRefunded)
{
    if (m_context)
        co_await PurchasesHistorySheet::show(m_context, cardId, std::move(ownerName), std::move(onRefunded));
}

// The returned task is not awaited, so this returns as soon as the help sheet has been opened.
void SheetPosDialogs::showShortcutsHelp(QList<QPair<QString, QString>> rows)
{
    if (m_context)
        ShortcutsHelpDialog::show(m_context, std::move(rows));
}

// While the customer panel is open this is false, even when till_keys reports the till's route as
// current.
bool SheetPosDialogs::tillRouteIsCurrent() const
{
    // The full-window customer panel is a page over the till.
    return !panelOpen() && till_keys::routeIsCurrent(m_context);
}

bool SheetPosDialogs::tillIsShown() const
{
    return till_keys::isShown(m_context);
}

bool SheetPosDialogs::typingInTextField() const
{
    return focusIsInTextField();
}

// Only focus in a text field is cleared; a button reached with Tab keeps its focus.
void SheetPosDialogs::unfocusTextFields()
{
    if (!focusIsInTextField())
        return;
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
}

// True only when focus sits outside the context's widget tree on a widget that shows no focus
// ring. It is false when there is no context or no focus, or when the focus is inside the till.
bool SheetPosDialogs::focusStrayedFromTill() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!m_context || !focus || focus == m_context || m_context->isAncestorOf(focus))
        return false;
    // A control reached with Tab shows its ring: the person chose it, and Enter presses it.
    return !wt::showsFocusRing(focus);
}

// Returns whether the amount entry consumed the key. Cases in order: with no key element, or with
// focus already inside it, the key goes back (false). Enter, when Enter belongs to the amounts, is
// always handled and consumed. Enter on a ring-focused button is consumed only inside a burst. Any
// other key is consumed when handle reports handled.
bool SheetPosDialogs::offerToAmountKeys(QKeyEvent *event, bool enterIsTheAmounts)
{
    HardwareKeys *keys = m_amountKeys ? m_amountKeys() : nullptr;
    // With the focus the element gets the key from the focus system anyway.
    if (!keys || keys->hasFocusInside())
        return false;
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isEnter && enterIsTheAmounts) {
        // The typed amount's Enter presses no control Tab left the focus on; one closing a
        // burst the amount entry saw presses nothing at all.
        keys->handle(event);
        return true;
    }
    // With nothing typed, a control reached with Tab (of the till or of the shell around it)
    // is pressed by Enter; the Enter closing a burst the amount entry saw stays the
    // scanner's and presses nothing.
    auto *control = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (isEnter && control && wt::showsFocusRing(control)) {
        // Outside a burst the Enter belongs to the person, so it goes on to the focused button.
        if (!keys->inBurst())
            return false;
        keys->handle(event);
        return true;
    }
    return keys->handle(event) == HardwareKeys::Result::handled;
}

void SheetPosDialogs::endAmountKeysBurst()
{
    if (HardwareKeys *keys = m_amountKeys ? m_amountKeys() : nullptr)
        keys->endBurst();
}

// Open sheets come first: with any open, only the top sheet's closability counts. With none open,
// the answer is true only if the customer panel is open.
bool SheetPosDialogs::canCloseTopRoute() const
{
    if (!m_context)
        return false;
    // Sheets lie above the panel page: with one open, only a top one that may be dismissed
    // can be closed.
    if (till_keys::openSheetCount(m_context) > 0)
        return till_keys::topSheetClosable(m_context);
    return panelOpen();
}

// Follows the same order as canCloseTopRoute: the top sheet if one is open, otherwise the panel
// through its close callback. With no context, nothing is closed.
void SheetPosDialogs::closeTopRoute()
{
    if (!m_context || till_keys::openSheetCount(m_context) > 0) {
        if (m_context)
            till_keys::closeTopSheet(m_context);
        return;
    }
    if (panelOpen() && m_panel.close)
        m_panel.close();
}

void SheetPosDialogs::showCustomerPanel()
{
    if (m_context && m_panel.open)
        m_panel.open();
}

// Without a context, onCancel runs so the caller's cancel path still completes the payment flow.
QCoro::Task<void> SheetPosDialogs::pay(PaymentRequest request)
{
    if (!m_context) {
        if (request.onCancel)
            request.onCancel();
        co_return;
    }
    co_await PaymentModal::show(m_context, std::move(request));
}

// Builds a SalesInFlightSheet from a copy of the review and converts the sheet's value with
// fromValue. The result is nullopt when the context is gone or no choice value comes back.
QCoro::Task<std::optional<SaleInFlightChoice>> SheetPosDialogs::reviewSalesInFlight(SaleInFlightReview review)
{
    if (!m_context)
        co_return std::nullopt;
    SheetOptions options;
    options.isScrollControlled = true;
    // A lock or another page meanwhile does not lose it: it waits for the till's page.
    options.waitsForItsPage = true;
    const std::function<QWidget *()> builder = [review]() -> QWidget * { return new SalesInFlightSheet(review); };
    const std::optional<QVariant> value = co_await adaptive_sheet::showAdaptiveSheet(m_context, builder, options);
    co_return SalesInFlightSheet::fromValue(value);
}

// Chooses the title, text, confirm label and colour by action: recorded uses the primary colour,
// sendAgain the warning colour, and any other action the cancel wording in the error colour. The
// answer is true only for the second button (index 1); Back, a dismissal (nullopt) or a missing
// context all give false.
QCoro::Task<bool> SheetPosDialogs::confirmSaleInFlightChoice(SaleInFlightNotice notice, SaleInFlightAction action)
{
    if (!m_context)
        co_return false;
    // Holds localisation keys, not text; they are translated with t() when the dialog is built.
    struct Wording
    {
        const char *title, *text, *yes;
        QColor color;
    };
    const Wording w =
        action == SaleInFlightAction::recorded
            ? Wording{L10nKey("pos.in_flight_recorded"), L10nKey("pos.in_flight_confirm_recorded"),
                      L10nKey("pos.in_flight_close_sale"), AppColors::primaryFixed()}
        : action == SaleInFlightAction::sendAgain
            ? Wording{L10nKey("pos.in_flight_send_again"), L10nKey("pos.in_flight_confirm_send_again"),
                      L10nKey("pos.in_flight_send_sale"), AppColors::warningNote()}
            : Wording{L10nKey("pos.in_flight_cancel"), L10nKey("pos.in_flight_confirm_cancel"),
                      L10nKey("pos.in_flight_cancel_sale"), AppColors::error()};
    // "Back", never "Cancel": beside "Cancel the sale" that would read as the same choice.
    // Only a pointer or Tab and Enter press an action: a key typed for the till decides nothing.
    QList<DialogAction> actions{DialogAction{t(QStringLiteral("common.back")), AppColors::grayText()},
                                DialogAction{t(QString::fromLatin1(w.yes)), w.color}};
    const QString text = SalesInFlightSheet::saleLine(notice) + QStringLiteral("\n\n") + t(QString::fromLatin1(w.text));
    auto asking = showMessageDialog(m_context, t(QString::fromLatin1(w.title)), text, actions, true);
    const std::optional<int> pressed = co_await std::move(asking);
    co_return pressed == 1;
}

// Shows the parked sale as "title · subtitle" above the warning. True only when delete (index 1)
// is pressed.
QCoro::Task<bool> SheetPosDialogs::confirmDeleteParkedSale(ParkedSaleRow row)
{
    if (!m_context)
        co_return false;
    QList<DialogAction> actions{DialogAction{t(QStringLiteral("common.back")), AppColors::grayText()},
                                DialogAction{t(QStringLiteral("pos.parked_delete")), AppColors::error()}};
    const QString text = row.title + QStringLiteral(" · ") + row.subtitle + QStringLiteral("\n\n")
                       + t(QStringLiteral("pos.parked_delete_may_be_recorded"));
    auto asking = showMessageDialog(m_context, t(QStringLiteral("pos.parked_delete")), text, actions, true);
    const std::optional<int> pressed = co_await std::move(asking);
    co_return pressed == 1;
}

QCoro::Task<std::optional<std::int64_t>> SheetPosDialogs::redeemPoints(PointsRedemptionRequest request)
{
    if (!m_context)
        co_return std::nullopt;
    co_return co_await PointsRedemptionScreen::showSheet(m_context, request.pointsBalance, std::move(request.pointsRules),
                                                         request.moneyLimit, request.initialPoints);
}

QCoro::Task<void> SheetPosDialogs::showGame(GameSheetRequest request)
{
    if (m_context)
        co_await GameDetailBottomSheet::show(m_context, std::move(request.game), std::move(request.card), request.shopId,
                                             std::move(request.onGameCompleted), std::move(request.onClose));
}

// m_context is passed on as it is, null or not; sale_discount_sheets decides what a missing
// context means.
QCoro::Task<std::optional<DiscountChoice>> SheetPosDialogs::pickDiscount(std::optional<int> current, DiscountBlockedFn blocked,
                                                                         std::vector<SaleDiscount> rules)
{
    QCoro::Task<std::optional<DiscountChoice>> picking =
        sale_discount_sheets::pickDiscount(m_context, current, std::move(blocked), std::move(rules));
    co_return co_await std::move(picking);
}

QCoro::Task<std::optional<GivenDiscount>> SheetPosDialogs::giveDiscount(SaleDiscount rule, std::optional<std::int64_t> staffId)
{
    QCoro::Task<std::optional<GivenDiscount>> giving = sale_discount_sheets::giveDiscount(m_context, std::move(rule), staffId);
    co_return co_await std::move(giving);
}

// The window height is read once, when the call is made, and given to the sheet; later resizes do
// not change that value.
QCoro::Task<std::optional<ParkedSaleChoice>> SheetPosDialogs::chooseParkedSale(ParkedSalesRequest request)
{
    if (!m_context)
        co_return std::nullopt;
    SheetOptions options;
    options.isScrollControlled = true;
    const int height = m_context->window()->height();
    const std::function<QWidget *()> builder = [request, height]() -> QWidget * { return new ParkedSalesSheet(request, height); };
    const std::optional<QVariant> value = co_await adaptive_sheet::showAdaptiveSheet(m_context, builder, options);
    co_return ParkedSalesSheet::fromValue(value);
}

QCoro::Task<std::optional<int>> SheetPosDialogs::chooseVariant(VariantChoiceRequest request)
{
    if (!m_context)
        co_return std::nullopt;
    SheetOptions options;
    options.isScrollControlled = true;
    options.showDragHandle = true;
    // Three quarters of the window: a window 800 px tall gives the variant sheet at most 600 px.
    const int maxHeight = int(m_context->window()->height() * 0.75);
    // A named builder: GCC destroys a temporary made inside a co_await expression twice.
    const std::function<QWidget *()> builder = [request, maxHeight]() -> QWidget * {
        return new VariantSheet(request, maxHeight);
    };
    co_return co_await adaptive_sheet::showAdaptiveSheetFor<int>(m_context, builder, options);
}

} // namespace mirevo
