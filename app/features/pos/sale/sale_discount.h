#pragma once
// Sale-discount rules as the shop's till settings send them, and a rule actually given to a
// sale or to one purchase line. Plain values: the till state owns the lists and copies freely.
#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace mirevo {

// A settings value of the wrong JSON type (a text where a number belongs, a list key that is
// not a list). The caller decides whether to skip the rule or the whole settings answer.
class FieldTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class DiscountType { percent, fixed };

// One rule. Member names are the JSON keys of the settings, so that the stored form, the
// settings and the code read alike.
struct SaleDiscount
{
    std::int64_t id = 0; // rules with id 0 (legacy percentages) are never sent to the backend
    QString name;
    DiscountType type = DiscountType::percent;
    std::optional<double> value;        // none: staff types the size when giving the rule
    std::optional<double> max_value;    // bounds typed values only
    std::optional<double> max_discount_amount;
    double min_amount = 0;
    std::vector<std::int64_t> purchase_part_ids; // empty: any part
    std::vector<std::int64_t> tier_ids;          // empty: any tier, also no customer
    std::vector<std::int64_t> weekdays;          // 1 Monday .. 7 Sunday; empty: every day
    bool requires_customer = false;
    bool with_tier_discount = true;
    bool earns_points = true;
    bool redeemable = true;
    bool automatic = false;
    bool manager_approval = false;
    bool reason_required = false;
    std::optional<QString> valid_from;  // "yyyy-MM-dd", inclusive
    std::optional<QString> valid_until; // "yyyy-MM-dd", inclusive
    std::optional<QString> time_from;   // "HH:mm", the start minute is inside
    std::optional<QString> time_until;  // "HH:mm", the end minute is outside
    std::optional<QString> color;       // hexadecimal RGB, "#" optional

    bool isFixed() const { return type == DiscountType::fixed; }

    // The rule of one settings map. Throws FieldTypeError when a numeric key holds a
    // non-number or a list key a non-list; wrong elements inside the lists are skipped.
    static SaleDiscount fromJson(const Json &map);
    // The 22 keys in settings order; optional values as null.
    Json toJson() const;

    // The money this rule takes off `amount` (cents, never more than the amount), using
    // `typed` when the rule has no value of its own; none when the rule does not apply.
    std::optional<double> off(double amount, std::optional<double> typed = std::nullopt) const;

    // Whether the rule is in force at the local moment `now` (dates, weekdays and the daily
    // window; a window past midnight counts its morning part to the previous day).
    bool inForce(const QDateTime &now) const;
    // The same at the Clock's current local time.
    bool inForce() const;

    // Whether the rule is for this customer tier (none: no customer or a tier without id).
    bool forTier(std::optional<std::int64_t> tierId) const;
    // Whether the rule may be given on this purchase part (none: a part without id).
    bool forPart(std::optional<std::int64_t> partId) const;

    bool operator==(const SaleDiscount &) const = default;
};

// A rule given to the whole sale or to one purchase line, with what staff typed, the reason
// and the manager's approval ("" when not asked).
struct GivenDiscount
{
    SaleDiscount rule;
    std::optional<double> typed; // money for a fixed rule, else percent; none when the rule has its value
    QString reason;
    QString approval;

    // The money this discount takes off `amount`, or none when it does not apply.
    std::optional<double> off(double amount) const;

    // Display size: "−€5.00", "−10 %", "−12.50 %" (U+2212 minus).
    QString size() const;
    // A rule name that already shows its size ("10%", "€5") stands alone; else name and size.
    static QString label(const QString &name, const QString &size);
    // The discount's own label, a typed value as typed: its pill and the part chooser.
    QString label() const;
    // The size as it stands on `gross`, beside the amounts it explains (the items list, the
    // amount's second line): a fixed rule shows the money it takes off there (capped at the
    // amount and the rule's cap), which is what the totals take; a percent, or no amount it
    // applies to, shows the size as given.
    QString sizeOn(std::optional<double> gross) const;
    QString labelOn(std::optional<double> gross) const { return label(rule.name, sizeOn(gross)); }

    // Stored form for parked sales: "rule", "typed", "reason". The approval is never stored.
    Json toJson() const;
    // Reads the stored form; none for anything else, and for manager-approved rules (an
    // approval is never restored from storage).
    static std::optional<GivenDiscount> fromJson(const Json &value);

    // One element of the request's "discounts" list; `line` is the purchase line's index
    // when the discount was given on a line, `gross` the amount it was taken from.
    Json toRequest(std::optional<std::int64_t> line, double gross) const;

    bool operator==(const GivenDiscount &) const = default;
};

} // namespace mirevo
