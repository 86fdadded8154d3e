/*
 * Declares SheetPosDialogs, the sheet-based PosDialogs. The view gives it the context widget at
 * construction, then through setters the amount entry's key element and the customer panel's open,
 * isOpen and close callbacks; the routing methods read both later.
 */
#pragma once
// The till's dialogs as adaptive sheets over the window that holds `context`.
#include "features/pos/state/pos_dialogs.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace mirevo {

// Holds the context only weakly, so its methods can find the widget gone and fall back to an empty
// answer.
class SheetPosDialogs final : public PosDialogs
{
public:
    explicit SheetPosDialogs(QWidget *context)
        : m_context(context)
    {
    }

    QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) override;
    void closePartChoice() override;
    QCoro::Task<void> pay(PaymentRequest request) override;
    QCoro::Task<std::optional<SaleInFlightChoice>> reviewSalesInFlight(SaleInFlightReview review) override;
    QCoro::Task<bool> confirmSaleInFlightChoice(SaleInFlightNotice notice, SaleInFlightAction action) override;
    QCoro::Task<bool> confirmDeleteParkedSale(ParkedSaleRow row) override;
    QCoro::Task<std::optional<std::int64_t>> redeemPoints(PointsRedemptionRequest request) override;
    QCoro::Task<void> showGame(GameSheetRequest request) override;
    QCoro::Task<std::optional<DiscountChoice>> pickDiscount(std::optional<int> current, DiscountBlockedFn blocked,
                                                            std::vector<SaleDiscount> rules) override;
    QCoro::Task<std::optional<GivenDiscount>> giveDiscount(SaleDiscount rule, std::optional<std::int64_t> staffId) override;
    QCoro::Task<std::optional<int>> chooseVariant(VariantChoiceRequest request) override;
    QCoro::Task<std::optional<ParkedSaleChoice>> chooseParkedSale(ParkedSalesRequest request) override;

    QCoro::Task<void> showCouponDetail(CouponDetailRequest request) override;
    QCoro::Task<std::optional<Json>> chooseCouponProduct(std::int64_t couponId) override;

    QCoro::Task<void> showManualInput(ManualInputRequest request) override;
    QCoro::Task<void> showQrScanner(bool busy, std::function<void(const QString &code)> onScanned) override;
    QCoro::Task<void> showRegisterCustomer(RegisterCustomerRequest request) override;
    QCoro::Task<void> showPurchasesHistory(std::int64_t cardId, QString ownerName,
                                           std::function<void()> onRefunded) override;
    void showShortcutsHelp(QList<QPair<QString, QString>> rows) override;
    bool tillRouteIsCurrent() const override;
    bool tillIsShown() const override;
    bool typingInTextField() const override;
    bool focusStrayedFromTill() const override;
    void unfocusTextFields() override;
    bool offerToAmountKeys(QKeyEvent *event, bool enterIsTheAmounts) override;
    void endAmountKeysBurst() override;
    bool canCloseTopRoute() const override;
    void closeTopRoute() override;
    void showCustomerPanel() override;

    // The amount entry's key element, while the view has one.
    void setAmountKeys(std::function<class HardwareKeys *()> keys) { m_amountKeys = std::move(keys); }

    // The view's full-window customer panel: how it opens, whether it is open, how it closes.
    struct CustomerPanel
    {
        // Called by showCustomerPanel when set and when a context exists.
        std::function<void()> open;
        std::function<bool()> isOpen;
        // Used by closeTopRoute only when no sheet is open over the till.
        std::function<void()> close;
    };
    void setCustomerPanel(CustomerPanel panel) { m_panel = std::move(panel); }

private:
    // An unset isOpen reads as closed, so without a panel the route checks ignore it.
    bool panelOpen() const { return m_panel.isOpen && m_panel.isOpen(); }

    // Becomes null once the window widget is deleted; the methods test it before opening anything.
    QPointer<QWidget> m_context;
    QPointer<QWidget> m_partChooser; // the part chooser's content while it is open
    // A getter asked afresh for each key, since the view may have no element at a given moment and
    // return null.
    std::function<class HardwareKeys *()> m_amountKeys;
    CustomerPanel m_panel;
};

} // namespace mirevo
