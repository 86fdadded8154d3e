#pragma once
// The payment sheet: the amount to pay, the payment method when the till asks for one, and
// the pay button that sends the sale through the till and then redeems the coupons whose
// free products were reserved for it. It knows nothing of the sale itself.
#include "core/utils/json.h"
#include "features/pos/state/pos_dialogs.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace mirevo {

// The sheet is configured with the till's payment request.
using PaymentModalConfig = PaymentRequest;

// The green pay button: its label, or a spinner and "processing" while a payment runs.
class PayButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PayButton(QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Enter presses it (no other button holds the keys): it wears the focus mark, so staff
    // working without a pointer see what Enter does.
    void setEnterPresses(bool presses);
    bool enterPresses() const { return m_enterPresses; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_busy = false;
    bool m_enterPresses = false;
    int m_spin = 0;
    QTimer m_spinTimer;
};

// One payment method choice: icon and label, filled green when chosen.
class PaymentMethodButton : public QAbstractButton
{
    Q_OBJECT
public:
    // `keyCap` is the key that chooses the method, shown at the button's start.
    PaymentMethodButton(const QString &value, const QString &labelKey, const QString &icon, const QString &keyCap,
                        QWidget *parent = nullptr);
    QString value() const { return m_value; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {240, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QString m_value;
    QString m_icon;
    QString m_keyCap;
    bool m_selected = false;
};

class PaymentModal : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentModal(PaymentModalConfig config, QWidget *parent = nullptr);
    // The base class clears the focus as it goes, after this class's members are gone: the
    // focus watch must not reach them then.
    ~PaymentModal() override { disconnect(m_focusWatch); }

    // Opens the sheet over the context's window and completes when it is closed. A sheet
    // closed without a completed payment reports onCancel once, after the current frame.
    static QCoro::Task<void> show(QWidget *context, PaymentModalConfig config);

    std::optional<QString> selectedMethod() const { return _selectedMethod; }
    bool isCompleted() const { return *_completed; }
    bool isProcessing() const { return _processing; }
    QLabel *processingNote() const { return m_processingNote; }
    PayButton *payButton() const { return m_pay; }
    double amount() const { return m_config.amount; }
    // The amount to pay as the sale now comes to (the till changed it under the sheet).
    void showAmount(double amount);
    const QList<PaymentMethodButton *> &methodButtons() const { return m_methods; }
    // Wide enough for the amount to read at a glance; a narrow window's sheet takes its width.
    QSize sizeHint() const override { return {440, QWidget::sizeHint().height()}; }

protected:
    // The sheet is worked from the keyboard: 1 and 2 (or the arrows) choose cash or card,
    // Enter pays once Pay is enabled; Esc is the sheet's.
    void keyPressEvent(QKeyEvent *event) override;
    // Its own panel with rounded top corners: the sheet under it is transparent.
    void paintEvent(QPaintEvent *event) override;

private:
    QMetaObject::Connection m_focusWatch;
    QCoro::Task<void> _processPayment();
    // Static: they run on after the sheet may have gone; `window` carries their banners.
    static QCoro::Task<void> _redeemPendingCoupons(PaymentModalConfig config, QPointer<QWidget> window);
    static QCoro::Task<void> _cancelPendingCoupons(PaymentModalConfig config);
    void selectMethod(const QString &value);
    void refresh();
    // A button reached with Tab holds the keys: Enter presses it, not Pay.
    bool enterPressesOther() const;
    void refreshEnterMark();

    PaymentModalConfig m_config;
    std::optional<QString> _selectedMethod;
    std::shared_ptr<bool> _completed = std::make_shared<bool>(false);
    bool _processing = false;
    QList<PaymentMethodButton *> m_methods;
    PayButton *m_pay = nullptr;
    QAbstractButton *m_close = nullptr;
    QLabel *m_appChoice = nullptr;
    QLabel *m_processingNote = nullptr; // what the wait is for, while the sale is sent
    QLabel *m_title = nullptr;
    // The customer's choice in the app offered beside the method staff chose.
    std::optional<QString> m_offeredMethod;
    QLabel *m_appOffer = nullptr;
    PaymentMethodButton *m_takeApp = nullptr;
    QLabel *m_amount = nullptr;
};

} // namespace mirevo
