#pragma once
// What giving a sale discount involves apart from the widgets: the size texts, the typed
// value's entry, the pill row, and the manager's approval asked of the backend. The sheets
// and the till state both read these, and the tests check them without a window.
#include "core/models/api_response.h"
#include "core/models/remembered_staff.h"
#include "features/pos/sale/sale_discount.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirevo {

// The rule's size: "€" or "%" for a rule whose size staff type, else "−€5.00", "−10 %".
QString discountSize(const SaleDiscount &rule);
// The rule's name with its size (the name alone when it already shows one).
QString discountLabel(const SaleDiscount &rule);
// The colour of the rule's dot: its "color" read as hexadecimal RGB, else the error red.
QColor discountColor(const SaleDiscount &rule);

// The value staff type for a rule without a size of its own: cents for a fixed rule,
// whole percent otherwise.
class DiscountValueEntry
{
public:
    explicit DiscountValueEntry(SaleDiscount rule);

    const QString &digits() const { return m_digits; }
    // Appends a digit; leading zeros go, and a digit that would make the entry too long
    // (7 digits for money, 3 for percent) is ignored. False when ignored.
    bool append(QChar digit);
    void backspace();
    void clear() { m_digits.clear(); }

    double value() const;
    bool valid() const;
    // Red on the display: something typed that cannot be given.
    bool showsError() const { return !m_digits.isEmpty() && !valid(); }
    // "−€2.50" or "−15 %".
    QString display() const;
    // "pos.sale_discount_up_to" with the limit, or "" when the rule has no upper bound.
    QString subtitle() const;

private:
    SaleDiscount m_rule;
    QString m_digits;
};

// One pill of the discount row: a rule (selected when it is the active one, faded when
// refused now), or the "more" pill that opens the picker.
struct SaleDiscountPill
{
    std::optional<SaleDiscount> rule; // none: the "more" pill
    QString label;
    bool selected = false;
    bool faded = false;
};

struct SaleDiscountPillRow
{
    QString caption;
    QList<SaleDiscountPill> pills;
};

// The staff who may approve: those remembered on this till, in stored order, without the
// staff member asking.
QList<RememberedStaff> discountApprovers(const QList<RememberedStaff> &remembered, std::optional<std::int64_t> staffId);

// The backend's answer to an approval: the approval text, or the message to show.
struct DiscountApproval
{
    std::optional<QString> approval;
    QString message; // set when there is no approval
};

// Reads an approval answer: "approval" inside the answer's "data" map or at its top level;
// without a text approval, the answer's "message" or the generic PIN failure.
DiscountApproval readDiscountApproval(const ApiResponse &answer);

// Asks the backend to approve the discount with the approver's PIN. Never throws.
QCoro::Task<DiscountApproval> requestDiscountApproval(RememberedStaff approver, QString pin, std::int64_t discountId);

} // namespace mirevo
