#pragma once
// One customer coupon at the till: its status, reward, validity and customer, and the
// redemption that reserves it on the backend ("pending") for one product and hands the
// till the product's line at the coupon's price. A product to choose comes from the
// product selection sheet.
#include "core/utils/json.h"
#include "shared/widgets/adaptive_sheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;

namespace mirevo {

class CustomButton;
class BusySpinner;

class CouponDetailBottomSheet : public QWidget
{
    Q_OBJECT
public:
    struct Args
    {
        Json coupon = Json::object();
        Json customer = Json::object();
        std::int64_t shopId = 0;
        // True when the till took the line; false when it gave the reservation back.
        std::function<bool(Json line)> onProductAdded;
        std::function<void()> onCouponChanged;
        // Opens the product selection sheet over this one: the chosen product, or none.
        std::function<QCoro::Task<std::optional<Json>>(std::int64_t couponId)> chooseProduct;
    };

    static constexpr int kChoiceToRedeemMs = 100;

    explicit CouponDetailBottomSheet(Args args, QWidget *parent = nullptr);

    // Opens the sheet over the context's window; completes when it closes. A coupon scanned
    // without a customer takes the plain bottom form at every width.
    static QCoro::Task<void> show(QWidget *context, Args args, SheetForm form = SheetForm::adaptive);

    bool busy() const { return m_busy; }
    const std::optional<Json> &chosenProduct() const { return m_chosenProduct; }
    // The redeem button, none for a coupon that is not active.
    CustomButton *redeemButton() const { return m_redeem; }
    QString statusChipText() const;
    QString validityText() const;

    QCoro::Task<void> _handleRedeemCoupon();
    QCoro::Task<void> _showProductSelection();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool stillOpen() const;
    void closeSheet();
    void refreshRedeemButton();
    QWidget *buildProductCard(const Json &product);
    QWidget *buildCustomerBox();

    Args m_args;
    QString m_status;
    bool m_busy = false;
    bool m_closed = false;
    std::optional<std::int64_t> m_chosenProductId;
    std::optional<Json> m_chosenProduct;
    QLabel *m_statusChip = nullptr;
    QLabel *m_validity = nullptr;
    CustomButton *m_redeem = nullptr;
};

} // namespace mirevo
