#pragma once
// The sheets of giving a sale discount: the list of rules, the typed value, the reason and
// a manager's approval with another staff member's PIN. Each closes its adaptive sheet with
// its value; Esc or a tap outside dismisses it.
#include "core/models/remembered_staff.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/sale_discount_steps.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace mirevo {

class BusySpinner;
class CompactKeypad;
class CustomButton;
class PinDots;
class PinPad;
class SheetRowList;

// The rules to choose from: closes with the chosen row's index, or -1 for the remove row.
class DiscountPickerSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRemove = -1;

    DiscountPickerSheet(std::vector<SaleDiscount> rules, std::optional<int> current, const DiscountBlockedFn &blocked,
                        QWidget *parent = nullptr);

    int highlighted() const;
    int rowCount() const;
    QAbstractButton *row(int index) const;
    QAbstractButton *removeRow() const { return m_remove; }
    void choose(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    SheetRowList *m_list = nullptr;
    QAbstractButton *m_remove = nullptr;
};

// The value staff type for a rule without its own size: closes with the value.
class DiscountValueSheet : public QWidget
{
    Q_OBJECT
public:
    explicit DiscountValueSheet(SaleDiscount rule, QWidget *parent = nullptr);

    const DiscountValueEntry &entry() const { return m_entry; }
    CompactKeypad *keypad() const { return m_keypad; }
    QLabel *display() const { return m_display; }
    void typeDigit(const QString &digit);
    void submit();

private:
    void refresh();

    DiscountValueEntry m_entry;
    QLabel *m_display = nullptr;
    CompactKeypad *m_keypad = nullptr;
};

// Why the discount is given: closes with the trimmed reason.
class ReasonForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 200;

    // Titled with the rule's label.
    explicit ReasonForm(const SaleDiscount &rule, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    void save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_field = nullptr;
};

// Another staff member remembered on this till approves with their PIN: closes with the
// backend's approval text.
class ManagerForm : public QWidget
{
    Q_OBJECT
public:
    // Titled with the rule's label.
    ManagerForm(SaleDiscount rule, QList<RememberedStaff> approvers, QWidget *parent = nullptr);

    std::optional<int> chosen() const { return m_chosen; }
    const QString &pin() const { return m_pin; }
    bool busy() const { return m_busy; }
    const QString &message() const { return m_message; }

    void choose(int index);
    void backToList();
    void typeDigit(const QString &digit);
    void removeDigit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> submit();
    void refresh();

    SaleDiscount m_rule;
    QList<RememberedStaff> m_approvers;
    std::optional<int> m_chosen;
    QString m_pin;
    QString m_message;
    bool m_busy = false;

    QLabel *m_subtitle = nullptr;
    QStackedWidget *m_pages = nullptr;
    PinDots *m_dots = nullptr;
    QLabel *m_messageLabel = nullptr;
    BusySpinner *m_spinner = nullptr;
    QAbstractButton *m_back = nullptr;
};

namespace sale_discount_sheets {

// The picker over the window that holds `context`.
QCoro::Task<std::optional<DiscountChoice>> pickDiscount(QWidget *context, std::optional<int> current,
                                                        DiscountBlockedFn blocked, std::vector<SaleDiscount> rules);
// The value, reason and approval the rule needs, in that order; none when one is dismissed.
QCoro::Task<std::optional<GivenDiscount>> giveDiscount(QWidget *context, SaleDiscount rule,
                                                       std::optional<std::int64_t> staffId);

} // namespace sale_discount_sheets

} // namespace mirevo
