/*
 * Formats the discounts staff give on a sale, collects the value of one from a keypad, and asks
 * another staff member to approve it. discountSize, discountLabel and discountColor turn a rule
 * into the text and colour that show it. DiscountValueEntry keeps typed digits for one rule and
 * judges them against its unit and cap. requestDiscountApproval posts the approver's PIN, and
 * readDiscountApproval turns the answer into either an approval or a message to show.
 */
#include "features/pos/state/sale_discount_steps.h"

#include "core/services/unknown_outcome.h"
#include "core/services/api_service.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"

#include <cmath>

namespace mirevo {

namespace {

constexpr int kMaxMoneyDigits = 7;   // 99 999.99
constexpr int kMaxPercentDigits = 3; // 100 is the largest that can be given

QString trimmedNumber(double v)
{
    // Whole values drop their decimals and others keep two: 15.0 gives "15" and 12.5 gives
    // "12.50".
    const bool whole = std::isfinite(v) && std::trunc(v) == v;
    return QString::number(v, 'f', whole ? 0 : 2);
}

} // namespace

QString discountSize(const SaleDiscount &rule)
{
    // With no value yet only the unit shows.
    if (!rule.value)
        return rule.isFixed() ? QStringLiteral("€") : QStringLiteral("%");
    return GivenDiscount{rule, std::nullopt, QString(), QString()}.size();
}

QString discountLabel(const SaleDiscount &rule) { return GivenDiscount::label(rule.name, discountSize(rule)); }

QColor discountColor(const SaleDiscount &rule)
{
    if (!rule.color)
        return AppColors::error();
    QString hex = *rule.color;
    if (const qsizetype hash = hex.indexOf(u'#'); hash >= 0)
        hex.remove(hash, 1); // the first one, wherever it stands
    bool ok = false;
    // Parsed as hex, so text that is not hex, or is empty once the hash is gone, falls back to the
    // error colour.
    const qulonglong n = hex.toULongLong(&ok, 16);
    if (!ok || hex.isEmpty())
        return AppColors::error();
    // Only the low 24 bits count, and alpha is always opaque.
    return QColor::fromRgb(QRgb(0xFF000000u | (n & 0xFFFFFFu)));
}

DiscountValueEntry::DiscountValueEntry(SaleDiscount rule)
    : m_rule(std::move(rule))
{
}

bool DiscountValueEntry::append(QChar digit)
{
    // Only ASCII 0–9 is taken, so other scripts' digits are refused.
    if (!digit.isDigit() || digit.unicode() > 0x7F)
        return false;
    QString next = m_digits + digit;
    // Leading zeros never count toward the digit limit, so a first 0 leaves the entry empty and
    // still returns true.
    while (next.startsWith(u'0'))
        next.remove(0, 1);
    // A refused digit leaves the entry as it was.
    if (next.size() > (m_rule.isFixed() ? kMaxMoneyDigits : kMaxPercentDigits))
        return false;
    m_digits = next;
    return true;
}

void DiscountValueEntry::backspace()
{
    if (!m_digits.isEmpty())
        m_digits.chop(1);
}

double DiscountValueEntry::value() const
{
    const double n = m_digits.isEmpty() ? 0 : m_digits.toDouble();
    // A fixed rule's digits are cents: "1250" gives 12.50.
    return m_rule.isFixed() ? n / 100 : n;
}

bool DiscountValueEntry::valid() const
{
    const double v = value();
    if (v <= 0)
        return false;
    // A value within 0.001 above the cap still passes.
    if (m_rule.max_value && v > *m_rule.max_value + 0.001)
        return false;
    // A percentage is held to 100 whatever max_value allows.
    return m_rule.isFixed() || v <= 100;
}

QString DiscountValueEntry::display() const
{
    const QString minus(money::kMinusSign);
    if (m_rule.isFixed())
        return minus + QStringLiteral("€") + money::grouped(value());
    return minus + (m_digits.isEmpty() ? QStringLiteral("0") : m_digits) + QStringLiteral(" %");
}

QString DiscountValueEntry::subtitle() const
{
    if (!m_rule.max_value)
        return QString();
    const double limit = *m_rule.max_value;
    const QString text = m_rule.isFixed() ? money::format(limit) : trimmedNumber(limit) + QStringLiteral(" %");
    return t(QStringLiteral("pos.sale_discount_up_to"), {{QStringLiteral("limit"), text}});
}

QList<RememberedStaff> discountApprovers(const QList<RememberedStaff> &remembered, std::optional<std::int64_t> staffId)
{
    QList<RememberedStaff> out;
    // With no staff id every remembered member is kept; otherwise the one with that id is left
    // out.
    for (const RememberedStaff &s : remembered)
        if (!staffId || s.staffId != *staffId)
            out << s;
    return out;
}

DiscountApproval readDiscountApproval(const ApiResponse &answer)
{
    // The approval is looked for in a nested "data" object when there is one, else in the answer
    // itself.
    const Json outer = answer.data && answer.data->is_object() ? *answer.data : Json::object();
    const Json &nested = jsonAt(outer, "data");
    const Json &inner = nested.is_object() ? nested : outer;
    const std::optional<QString> approval = jsonString(jsonAt(inner, "approval"));
    // A success without an approval string is handled as a failure.
    if (answer.success && approval)
        return {approval, QString()};
    // The approval may have been given without reaching the till: asking again is safe, as
    // nothing is taken off the sale until an approval arrives.
    if (answer.outcomeUnknown())
        return {std::nullopt, unknownOutcomeText(answer, QStringLiteral("pos.approval_outcome_unknown"))};
    // The server's message is read from the outer object only, with a generic PIN failure text
    // when it is missing.
    const std::optional<QString> message = jsonString(jsonAt(outer, "message"));
    return {std::nullopt, message ? *message : t(QStringLiteral("auth.pin_failed"))};
}

// Calls stand apart from their awaits throughout: this compiler mishandles temporaries
// that live across a suspension.
QCoro::Task<DiscountApproval> requestDiscountApproval(RememberedStaff approver, QString pin, std::int64_t discountId)
{
    try {
        // The device id is awaited first, so a failure there is caught below just as a failed post
        // would be.
        const QString deviceId = co_await QuickLoginService::deviceId();
        Json body = Json::object();
        body["device_id"] = deviceId.toStdString();
        body["staff_id"] = approver.staffId;
        body["quick_token"] = approver.token.toStdString();
        body["pin"] = pin.toStdString();
        body["discount_id"] = discountId;
        QCoro::Task<ApiResponse> posting = ApiService::post(QStringLiteral("/auth/quick-login/approve"), std::move(body));
        const ApiResponse answer = co_await std::move(posting);
        co_return readDiscountApproval(answer);
    } catch (...) {
        // No device id or no API client: the approver may simply try again.
        co_return DiscountApproval{std::nullopt, t(QStringLiteral("auth.pin_failed"))};
    }
}

} // namespace mirevo
