#pragma once
// Enrols a customer at the till, keyed by the mobile number. While the number is typed the
// sheet asks the backend what it knows of it (500 ms after the last edit) and shows only the
// fields that answer calls for; a submit without an answer asks first and registers on the
// second press. The sheet never closes itself after a registration: the till takes the new
// record over and closes what lies above it.
#include "core/services/mirevo_card_api.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace mirevo {

class CustomButton;
class PhoneNumberController;
class PhoneNumberField;

class RegisterCustomerSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kNameMaxLength = 60;
    static constexpr int kDebounceMs = 500;

    using RegisteredFn = std::function<QCoro::Task<void>(Json record)>;
    struct Args
    {
        qint64 shopId = 0;
        std::optional<QString> cardNumber;
        std::optional<QString> phone;
        std::optional<CustomerState> state; // already learnt for that phone
        std::function<void()> onAsking; // right before the registration goes out
        RegisteredFn onRegistered;
    };

    // The form's four faces: no state held yet, a new customer, a known customer, and a
    // person the backend knows otherwise (an account without the programme).
    enum class Layout { noState, newCustomer, customer, other };

    explicit RegisterCustomerSheet(Args args, QWidget *parent = nullptr);
    ~RegisterCustomerSheet() override;

    // Opens the sheet over the context's window; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, Args args);

    // Upper-cases the first letter of every word and leaves the rest as typed.
    static QString capitaliseWords(const QString &text);

    Layout layout() const;
    const std::optional<CustomerState> &heldState() const { return _state; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    // Registered, but the till did not take the record over: nothing is left to submit.
    bool isRegistered() const { return m_registered; }
    QTimer *debounceTimer() { return &m_debounce; }

    PhoneNumberController *phoneController() const { return _phoneController; }
    PhoneNumberField *phoneField() const { return m_phoneField; }
    QLineEdit *firstNameField() const { return m_firstName; }
    QLineEdit *lastNameField() const { return m_lastName; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *cardField() const { return m_card; }
    QCheckBox *smsConsentBox() const { return m_smsConsent; }
    QCheckBox *emailConsentBox() const { return m_emailConsent; }
    QComboBox *smsLanguageBox() const { return m_language; }
    CustomButton *submitButton() const { return m_submit; }
    QString submitLabel() const;

    QCoro::Task<void> _checkPhone();
    QCoro::Task<void> _submit();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onPhoneChanged();
    void refresh();
    bool isOpen() const;
    QWidget *_buildHint(const QString &icon, const QString &text, QWidget *parent);
    QWidget *_buildConsent(QCheckBox *&box, const QString &title, const QString &hint, QWidget *parent);
    QLineEdit *_buildName(const QString &label, QWidget *parent, QWidget *&box);
    QWidget *_decoration(QLineEdit *edit, const QString &label, const QString &hint, const QString &icon,
                         QWidget *parent);

    Args m_args;
    QPointer<PhoneNumberController> _phoneController;
    std::optional<CustomerState> _state;
    QString _checkedPhone;
    QString m_seenPhone; // the number the last phone edit left in the field
    QTimer m_debounce;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_registered = false;
    // A registration went out without a readable answer: the customer is looked up
    // before the form may register again.
    bool m_lookUpFirst = false;
    // Looks the card (else the phone) up without creating anyone; a customer found is
    // handed to the till as registered. False when the form may register again.
    QCoro::Task<bool> _lookUpAfterUnknown(QString phone);
    QString m_smsLanguage = QStringLiteral("lt");

    QScrollArea *m_scroll = nullptr;
    QWidget *m_form = nullptr;
    PhoneNumberField *m_phoneField = nullptr;
    QWidget *m_customerHint = nullptr;
    QWidget *m_newFields = nullptr;
    QWidget *m_names = nullptr;
    QWidget *m_otherHint = nullptr;
    QWidget *m_emailBox = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_card = nullptr;
    QCheckBox *m_smsConsent = nullptr;
    QCheckBox *m_emailConsent = nullptr;
    QWidget *m_languageBox = nullptr;
    QComboBox *m_language = nullptr;
    QWidget *m_doneHint = nullptr;
    QLabel *m_errorLabel = nullptr;
    CustomButton *m_submit = nullptr;
};

} // namespace mirevo
