#pragma once
// The till's dialogs answered from a script: each call takes the next scripted answer
// (none when the script is used up, as a dismissed sheet) and records what it was asked.
#include "features/pos/state/pos_dialogs.h"

#include <QList>

#include <deque>
#include <functional>

namespace mirevo::test {

class ScriptedPosDialogs final : public PosDialogs
{
public:
    std::deque<std::optional<int>> partAnswers;
    QList<PartChoiceRequest> partRequests;

    QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) override
    {
        partRequests << request;
        std::optional<int> answer;
        if (!partAnswers.empty()) {
            answer = partAnswers.front();
            partAnswers.pop_front();
        }
        co_return answer;
    }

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

    // Sheets and pages lying over the till that closeTopRoute takes away one by one.
    int routesAbove = 0;
    bool canCloseTopRoute() const override { return routesAbove > 0; }
    void closeTopRoute() override
    {
        if (routesAbove > 0)
            --routesAbove;
    }

    // The payment sheet: records the request and closes unpaid, as a person who looked.
    QList<PaymentRequest> payRequests;

    QCoro::Task<void> pay(PaymentRequest request) override
    {
        payRequests << request;
        if (request.onCancel)
            request.onCancel();
        co_return;
    }

    // The points panel: records the request and answers the next scripted number.
    std::deque<std::optional<std::int64_t>> pointsAnswers;
    QList<PointsRedemptionRequest> pointsRequests;

    QCoro::Task<std::optional<std::int64_t>> redeemPoints(PointsRedemptionRequest request) override
    {
        pointsRequests << request;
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

    // Sales whose outcome is unknown: what staff were shown, and the scripted answers
    // (none, as a dismissed dialog, when the script is used up).
    QList<SaleInFlightNotice> inFlightNotices;
    std::deque<std::optional<SaleInFlightAction>> inFlightAnswers;
    QList<SaleInFlightNotice> resendQuestions;
    std::deque<bool> resendAnswers;
    QList<std::pair<std::int64_t, QString>> purchasesShown;

    QCoro::Task<std::optional<SaleInFlightAction>> reviewSaleInFlight(SaleInFlightNotice notice) override
    {
        inFlightNotices << notice;
        std::optional<SaleInFlightAction> answer;
        if (!inFlightAnswers.empty()) {
            answer = inFlightAnswers.front();
            inFlightAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<bool> confirmResendUnknownSale(SaleInFlightNotice notice) override
    {
        resendQuestions << notice;
        bool answer = false;
        if (!resendAnswers.empty()) {
            answer = resendAnswers.front();
            resendAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<void> showPurchasesHistory(std::int64_t cardId, QString ownerName) override
    {
        purchasesShown << std::pair{cardId, ownerName};
        co_return;
    }
};

} // namespace mirevo::test
