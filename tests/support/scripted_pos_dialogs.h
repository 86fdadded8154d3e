#pragma once
// The till's dialogs answered from a script: each call takes the next scripted answer
// (none when the script is used up, as a dismissed sheet) and records what it was asked.
// The one test double of the till's dialogs: it answers every operation, and the window
// around the till (routes over it, its tab, a text field with focus, the amount keys) is
// what its fields say.
#include "core/services/coupon_service.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/state/pos_dialogs.h"
#include "shared/widgets/hardware_keys.h"

#include <QCoroSignal>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace mirevo::test {

class ScriptedPosDialogs final : public PosDialogs
{
public:
    std::deque<std::optional<int>> partAnswers;
    QList<PartChoiceRequest> partRequests;
    std::function<void()> duringPart; // runs while the chooser is open

    QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) override
    {
        partRequests << request;
        if (duringPart)
            duringPart();
        std::optional<int> answer;
        if (!partAnswers.empty()) {
            answer = partAnswers.front();
            partAnswers.pop_front();
        }
        co_return answer;
    }
    // The scripted chooser answers at once: it is never open to close.
    void closePartChoice() override {}

    std::deque<std::optional<ParkedSaleChoice>> parkedAnswers;
    QList<ParkedSalesRequest> parkedRequests;

    QCoro::Task<std::optional<ParkedSaleChoice>> chooseParkedSale(ParkedSalesRequest request) override
    {
        parkedRequests << request;
        std::optional<ParkedSaleChoice> answer;
        if (!parkedAnswers.empty()) {
            answer = parkedAnswers.front();
            parkedAnswers.pop_front();
        }
        co_return answer;
    }

    // The sale-discount picker and the steps of giving a rule: what was asked, in order,
    // and the next scripted answer (none, as a dismissed sheet, when the script is used up).
    struct DiscountPick
    {
        std::optional<int> current;
        std::vector<SaleDiscount> rules;
        QList<std::optional<QString>> blocked; // the refusal text of each rule, as the sheet shows it
    };
    std::deque<std::optional<DiscountChoice>> pickAnswers;
    QList<DiscountPick> pickRequests;
    std::deque<std::optional<GivenDiscount>> giveAnswers;
    QList<QPair<SaleDiscount, std::optional<std::int64_t>>> giveRequests;
    std::function<void()> duringGive; // runs while the sheets are open

    QCoro::Task<std::optional<DiscountChoice>> pickDiscount(std::optional<int> current, DiscountBlockedFn blocked,
                                                            std::vector<SaleDiscount> rules) override
    {
        DiscountPick pick{current, rules, {}};
        for (const SaleDiscount &rule : rules)
            pick.blocked << blocked(rule);
        pickRequests << pick;
        std::optional<DiscountChoice> answer;
        if (!pickAnswers.empty()) {
            answer = pickAnswers.front();
            pickAnswers.pop_front();
        }
        co_return answer;
    }

    QCoro::Task<std::optional<GivenDiscount>> giveDiscount(SaleDiscount rule, std::optional<std::int64_t> staffId) override
    {
        giveRequests << qMakePair(rule, staffId);
        if (duringGive)
            duringGive();
        std::optional<GivenDiscount> answer;
        if (!giveAnswers.empty()) {
            answer = giveAnswers.front();
            giveAnswers.pop_front();
        }
        co_return answer;
    }

    // The coupon sheets: the detail sheet's requests are recorded (a test runs their
    // callbacks as the sheet would); product choices answer from the script.
    QList<CouponDetailRequest> couponRequests;
    std::deque<std::optional<Json>> couponProductAnswers;
    QList<std::int64_t> couponProductRequests;

    QCoro::Task<void> showCouponDetail(CouponDetailRequest request) override
    {
        couponRequests << request;
        co_return;
    }
    // What the coupon sheet's redeem button does once its product is known, with the sheet's
    // own pieces: reserve the coupon at the backend, tell the till the coupon changed, hand it
    // the coupon's line. The line's fate (false: the till gave the reservation back);
    // none when nothing was handed over (no product, or the reservation failed).
    static QCoro::Task<std::optional<bool>> redeemAsTheSheetDoes(CouponDetailRequest request,
                                                                 std::optional<Json> chosen = std::nullopt)
    {
        const std::optional<Json> product = chosen ? chosen : coupons::productWithoutChoice(request.coupon);
        if (!product)
            co_return std::nullopt;
        const ApiResponse answer = co_await CouponService::setPending(coupons::couponId(request.coupon),
                                                                      coupons::productId(*product), request.shopId);
        if (!answer.success)
            co_return std::nullopt;
        if (request.onCouponChanged)
            request.onCouponChanged();
        co_return request.onProductAdded && request.onProductAdded(coupons::couponLine(request.coupon, *product));
    }

    QCoro::Task<std::optional<Json>> chooseCouponProduct(std::int64_t couponId) override
    {
        couponProductRequests << couponId;
        std::optional<Json> answer;
        if (!couponProductAnswers.empty()) {
            answer = couponProductAnswers.front();
            couponProductAnswers.pop_front();
        }
        co_return answer;
    }

    // Sheets and pages lying over the till that closeTopRoute takes away one by one; the
    // customer panel opened on a narrow till is one more of them, as in the window.
    int routesAbove = 0;
    bool shown = true;   // the till's tab is the one shown
    bool typing = false; // a text field has the focus
    bool strayFocus = false; // the focus fell on a control outside the till
    HardwareKeys *amountKeys = nullptr;
    QStringList events; // "close", "register", "panel", in order
    int customerPanels = 0;
    bool canCloseTopRoute() const override { return routesAbove > 0; }
    void closeTopRoute() override
    {
        if (routesAbove > 0) {
            --routesAbove;
            events << QStringLiteral("close");
        }
    }
    void showCustomerPanel() override
    {
        ++customerPanels;
        ++routesAbove;
        events << QStringLiteral("panel");
    }
    bool tillRouteIsCurrent() const override { return routesAbove == 0; }
    bool tillIsShown() const override { return shown; }
    bool typingInTextField() const override { return typing; }
    int unfocused = 0; // times the till took the focus out of text fields
    void unfocusTextFields() override
    {
        ++unfocused;
        typing = false;
    }
    bool focusStrayedFromTill() const override { return strayFocus; }
    bool offerToAmountKeys(QKeyEvent *event, bool enterIsTheAmounts) override
    {
        // With the focus the element gets the key from the focus system anyway.
        if (!amountKeys || amountKeys->hasFocusInside())
            return false;
        const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (isEnter && enterIsTheAmounts) {
            amountKeys->handle(event);
            return true;
        }
        return amountKeys->handle(event) == HardwareKeys::Result::handled;
    }
    void endAmountKeysBurst() override
    {
        if (amountKeys)
            amountKeys->endBurst();
    }

    // The customer sheets: recorded; each closes at once.
    int manualOpened = 0;
    QList<ManualInputRequest> manualRequests;
    QList<RegisterCustomerRequest> registrations;
    QList<std::pair<std::int64_t, QString>> histories;
    std::function<void()> historyRefunded; // the last history's refund callback, as a refund in it calls it
    int qrOpened = 0;
    QList<QList<QPair<QString, QString>>> shortcutHelps;

    QCoro::Task<void> showManualInput(ManualInputRequest request) override
    {
        ++manualOpened;
        manualRequests << request;
        co_return;
    }
    QCoro::Task<void> showQrScanner(bool, std::function<void(const QString &)>) override
    {
        ++qrOpened;
        co_return;
    }
    QCoro::Task<void> showRegisterCustomer(RegisterCustomerRequest request) override
    {
        events << QStringLiteral("register");
        registrations << request;
        co_return;
    }
    QCoro::Task<void> showPurchasesHistory(std::int64_t cardId, QString name, std::function<void()> onRefunded) override
    {
        histories << std::pair{cardId, name};
        historyRefunded = std::move(onRefunded);
        co_return;
    }
    void showShortcutsHelp(QList<QPair<QString, QString>> rows) override { shortcutHelps << rows; }

    // The variant sheet: the next scripted row index.
    std::deque<std::optional<int>> variantAnswers;
    QList<VariantChoiceRequest> variantRequests;

    QCoro::Task<std::optional<int>> chooseVariant(VariantChoiceRequest request) override
    {
        variantRequests << request;
        std::optional<int> answer;
        if (!variantAnswers.empty()) {
            answer = variantAnswers.front();
            variantAnswers.pop_front();
        }
        co_return answer;
    }

    // The payment sheet: records the request and closes unpaid, as a person who looked; with
    // `pressPay` Pay is pressed first, and the sheet is open until that has ended. With
    // `holdSheet` it stays open (its sale behind it) until the test answers it with
    // finishHeldSheet (Pay pressed, or closed as its close button does), or the till closes
    // it through its handle.
    QList<PaymentRequest> payRequests;
    bool pressPay = false;
    bool holdSheet = false;
    std::shared_ptr<QTimer> heldSheet; // the open sheet's gate; none when no sheet is held
    bool heldPays = false;

    void finishHeldSheet(bool payIt)
    {
        if (!heldSheet)
            return;
        heldPays = payIt;
        heldSheet->start(0);
    }

    QCoro::Task<void> pay(PaymentRequest request) override
    {
        payRequests << request;
        if (holdSheet) {
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            heldSheet = gate;
            heldPays = false;
            if (request.bindSheet)
                request.bindSheet(PaymentSheetHandle{[gate] { gate->start(0); }, {}});
            co_await qCoro(gate.get(), &QTimer::timeout);
            const bool pays = heldPays;
            if (heldSheet == gate)
                heldSheet.reset();
            if (request.bindSheet)
                request.bindSheet({});
            if (pays) {
                co_await payAsTheSheetDoes(request);
                co_return;
            }
            if (request.onCancel)
                request.onCancel();
            co_return;
        }
        if (pressPay) {
            co_await payAsTheSheetDoes(request);
            co_return;
        }
        if (request.onCancel)
            request.onCancel();
    }
    // What the sheet's Pay does: validate and send through the till. A sale paid (or left to
    // the customer's app) has its reserved coupons (the sale's at the press) redeemed and the
    // sheet closes as paid; a refused one releases them, one that never left the till keeps
    // them (a person then closes the sheet); an unknown outcome closes the sheet with neither.
    static QCoro::Task<void> payAsTheSheetDoes(PaymentRequest request)
    {
        std::optional<TransactionOutcome> outcome;
        bool failed = false;
        bool notSent = false;
        if (request.reservedCouponLines) {
            const QList<Json> reserved = request.reservedCouponLines();
            request.pendingCouponLines = reserved.isEmpty() ? std::nullopt : std::optional<QList<Json>>(reserved);
        }
        try {
            if (request.onValidate)
                request.onValidate();
            if (request.onProcessTransaction) {
                QCoro::Task<TransactionOutcome> sending = request.onProcessTransaction();
                outcome = co_await std::move(sending);
            }
        } catch (const PaymentNotSent &) {
            failed = true;
            notSent = true;
        } catch (...) {
            failed = true;
        }
        const QList<Json> pending = request.pendingCouponLines.value_or(QList<Json>());
        if (!failed && (outcome == TransactionOutcome::accepted || outcome == TransactionOutcome::leftToCustomerApp)) {
            for (const Json &line : pending) {
                const std::optional<CouponReservation> r = couponReservation(line);
                if (!r || !r->couponId)
                    continue;
                QCoro::Task<ApiResponse> redeeming =
                    CouponService::redeemCoupon(*r->couponId, productIdOf(jsonAt(line, "selected_product_id")), request.shopId);
                co_await std::move(redeeming);
            }
            if (request.onSuccess)
                request.onSuccess();
            co_return;
        }
        if (!failed && outcome == TransactionOutcome::unknown)
            co_return;
        if (failed && !notSent) {
            for (const Json &line : pending) {
                const std::optional<CouponReservation> r = couponReservation(line);
                if (!r || !r->couponId)
                    continue;
                QCoro::Task<ApiResponse> releasing = CouponService::cancelPending(*r->couponId, request.shopId);
                co_await std::move(releasing);
            }
            if (!pending.isEmpty() && request.onReservationsReleased)
                request.onReservationsReleased(pending);
        }
        if (request.onCancel)
            request.onCancel();
    }

    // The points panel: records the request and answers the next scripted number.
    std::deque<std::optional<std::int64_t>> pointsAnswers;
    QList<PointsRedemptionRequest> pointsRequests;
    std::function<void()> duringPoints; // runs while the panel is open

    QCoro::Task<std::optional<std::int64_t>> redeemPoints(PointsRedemptionRequest request) override
    {
        pointsRequests << request;
        if (duringPoints)
            duringPoints();
        std::optional<std::int64_t> answer;
        if (!pointsAnswers.empty()) {
            answer = pointsAnswers.front();
            pointsAnswers.pop_front();
        }
        co_return answer;
    }

    // The game sheet: recorded; closes at once (running the close callback) unless told
    // to stay open, so a test can run the callbacks itself.
    QList<GameSheetRequest> gameRequests;
    bool gameSheetClosesAtOnce = true;

    QCoro::Task<void> showGame(GameSheetRequest request) override
    {
        gameRequests << request;
        if (gameSheetClosesAtOnce && request.onClose)
            request.onClose();
        co_return;
    }

    // The review of sales whose outcome is unknown: every review shown, the sale it showed
    // first (`inFlightNotices`), and the scripted answers, each for the sale shown first (none,
    // as a dismissed sheet, when the script is used up). Choices that decide a sale ask once
    // more: answered from `confirmAnswers` (yes when the script is used up).
    QList<SaleInFlightReview> inFlightReviews;
    QList<SaleInFlightNotice> inFlightNotices;
    std::deque<std::optional<SaleInFlightAction>> inFlightAnswers;
    QList<QPair<SaleInFlightNotice, SaleInFlightAction>> confirmations;
    std::deque<bool> confirmAnswers;

    QCoro::Task<std::optional<SaleInFlightChoice>> reviewSalesInFlight(SaleInFlightReview review) override
    {
        inFlightReviews << review;
        const SaleInFlightNotice shown = review.sales.value(review.selected);
        inFlightNotices << shown;
        std::optional<SaleInFlightAction> answer;
        if (!inFlightAnswers.empty()) {
            answer = inFlightAnswers.front();
            inFlightAnswers.pop_front();
        }
        if (!answer)
            co_return std::nullopt;
        co_return SaleInFlightChoice{shown.id, *answer};
    }
    QCoro::Task<bool> confirmSaleInFlightChoice(SaleInFlightNotice notice, SaleInFlightAction action) override
    {
        confirmations << qMakePair(notice, action);
        bool answer = true;
        if (!confirmAnswers.empty()) {
            answer = confirmAnswers.front();
            confirmAnswers.pop_front();
        }
        co_return answer;
    }

    // Deleting a parked sale that may be recorded asks once more: answered from
    // `deleteAnswers` (yes when the script is used up).
    QList<ParkedSaleRow> deleteConfirmations;
    std::deque<bool> deleteAnswers;
    QCoro::Task<bool> confirmDeleteParkedSale(ParkedSaleRow row) override
    {
        deleteConfirmations << row;
        bool answer = true;
        if (!deleteAnswers.empty()) {
            answer = deleteAnswers.front();
            deleteAnswers.pop_front();
        }
        co_return answer;
    }
};

} // namespace mirevo::test
