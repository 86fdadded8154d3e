#pragma once
// Identifies a customer without a scanner: nine boxes for the digits printed on the card
// (written into the till's card-number field; the till does the lookup), or a phone
// number that this sheet looks up itself. The mode last chosen is remembered on the till.
#include "core/services/mirevo_card_api.h"
#include "core/utils/json.h"
#include "core/utils/phone_utils.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace mirevo {

class AppKeyHandler;
class CompactKeypad;
class PhoneNumberField;

namespace manual_input {
class DigitBoxes;
class ModeSwitch;
} // namespace manual_input

class ManualInputBottomSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDigits = 9;

    // The till's card-number field, which the sheet writes into but does not own.
    struct CardField
    {
        std::function<QString()> text;
        std::function<void(const QString &)> setText;
    };
    using ResultFn = std::function<QCoro::Task<>(Json record, QString message)>;
    using SubmitCardFn = std::function<void()>; // starts the till's card entry
    using RegisterFn = std::function<QCoro::Task<>(QString phone, CustomerState state)>;

    struct Args
    {
        CardField cardController;
        bool busy = false; // a card lookup of the till runs (fixed while the sheet is open)
        SubmitCardFn onSubmitCard;
        qint64 shopId = 0;
        ResultFn onResult;
        std::function<void()> onAsking; // right before the phone look-up goes out
        RegisterFn onRegister;
        // A code a scanner typed into the phone field: the till reads it as any scan.
        std::function<void(const QString &code)> onScanned;
        bool phoneMode = false;
        std::optional<QString> phone;
    };

    explicit ManualInputBottomSheet(Args args, QWidget *parent = nullptr);
    ~ManualInputBottomSheet() override;

    // Opens the sheet over the context's window; completes when it closes.
    static QCoro::Task<> show(QWidget *context, Args args);

    // Box width for the row's available width: (available - 56) / 9 - 4, within 26..44.
    static int boxWidth(int available);

    bool phoneMode() const { return _showSmsMode; }
    bool isSending() const { return m_sending; }
    QStringList digits() const { return m_digits; }
    int _digitCount() const;
    PhoneNumberController *phoneController() const { return _phoneController; }
    PhoneNumberField *phoneField() const { return m_phoneField; }
    CompactKeypad *keypad() const { return m_keypad; }
    QWidget *modeButton(bool phone) const;

    void onNum(const QString &digit);
    void onBack();
    void onClear();
    void _setPhoneMode(bool phone);
    QCoro::Task<> _pasteAny();
    QCoro::Task<> _sendSms();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _updateController();
    void _syncFromController();
    void _focusPhone();
    void _focusKeypad();
    void refreshInput();
    void refreshKeypad();
    void submitCard();
    void submitCardAfterFrame();
    bool onKey(class QKeyEvent *event);
    bool isOpen() const;

    Args m_args;
    bool _showSmsMode = false;
    bool m_sending = false;
    QPointer<PhoneNumberController> _phoneController;
    QStringList m_digits;

    manual_input::ModeSwitch *m_modeSwitch = nullptr;
    QWidget *m_cardInput = nullptr;
    manual_input::DigitBoxes *m_boxes = nullptr;
    QWidget *m_phoneInput = nullptr;
    PhoneNumberField *m_phoneField = nullptr;
    CompactKeypad *m_keypad = nullptr;
    std::unique_ptr<AppKeyHandler> m_keyHandler;
};

} // namespace mirevo
