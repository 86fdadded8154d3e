/*
 * Reads sale-discount rules from their settings map and writes them back, works out the money a
 * rule takes off an amount, and decides whether it is in force at a given moment and for a given
 * tier or purchase part. GivenDiscount pairs a rule with what staff typed, a reason and an
 * approval, and builds its labels and request entry from them. An id list that is present but not
 * a list throws FieldTypeError, which GivenDiscount::fromJson turns into none.
 */
#include "features/pos/sale/sale_discount.h"

#include "core/utils/clock.h"
#include "core/utils/money.h"
#include "features/pos/sale/sale_fields.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

using namespace salefields;

namespace {

std::vector<std::int64_t> idList(const Json &map, const char *key)
{
    // A missing list gives empty, which forTier, forPart and inForce read as no restriction;
    // entries that are not numbers, or that cutToWhole rejects, are skipped.
    std::vector<std::int64_t> out;
    const Json *v = field(map, key);
    if (!v)
        return out;
    if (!v->is_array())
        throw FieldTypeError(std::string("\"") + key + "\" is not a list");
    for (const Json &e : *v) {
        // Cut like the tier id they are compared with.
        if (const std::optional<std::int64_t> id = e.is_number() ? cutToWhole(e) : std::nullopt)
            out.push_back(*id);
    }
    return out;
}

// Missing or empty gives none, so "" in the settings means "no limit", not a limit of "".
std::optional<QString> optionalText(const Json &map, const char *key)
{
    const Json *v = field(map, key);
    if (!v)
        return std::nullopt;
    QString s = jsonText(*v);
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

Json idListJson(const std::vector<std::int64_t> &ids)
{
    Json a = Json::array();
    for (std::int64_t i : ids)
        a.push_back(i);
    return a;
}

bool holds(const std::vector<std::int64_t> &list, std::int64_t id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

SaleDiscount SaleDiscount::fromJson(const Json &map)
{
    SaleDiscount d;
    if (auto id = wholeNumber(map, "id"))
        d.id = *id;
    d.name = text(map, "name");
    // Any type but exactly "fixed", including a missing one, is a percent.
    d.type = jsonAt(map, "type") == Json("fixed") ? DiscountType::fixed : DiscountType::percent;
    d.value = number(map, "value");
    d.max_value = number(map, "max_value");
    d.max_discount_amount = number(map, "max_discount_amount");
    d.min_amount = number(map, "min_amount").value_or(0.0);
    d.purchase_part_ids = idList(map, "purchase_part_ids");
    d.tier_ids = idList(map, "tier_ids");
    d.weekdays = idList(map, "weekdays");
    d.requires_customer = exactlyTrue(map, "requires_customer");
    d.with_tier_discount = notFalse(map, "with_tier_discount");
    d.earns_points = notFalse(map, "earns_points");
    d.redeemable = notFalse(map, "redeemable");
    d.automatic = exactlyTrue(map, "automatic");
    d.manager_approval = exactlyTrue(map, "manager_approval");
    d.reason_required = exactlyTrue(map, "reason_required");
    d.valid_from = optionalText(map, "valid_from");
    d.valid_until = optionalText(map, "valid_until");
    d.time_from = optionalText(map, "time_from");
    d.time_until = optionalText(map, "time_until");
    d.color = optionalText(map, "color");
    return d;
}

Json SaleDiscount::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name.toStdString();
    j["type"] = isFixed() ? "fixed" : "percent";
    j["value"] = optionalJson(value);
    j["max_value"] = optionalJson(max_value);
    j["max_discount_amount"] = optionalJson(max_discount_amount);
    j["min_amount"] = double(min_amount);
    j["purchase_part_ids"] = idListJson(purchase_part_ids);
    j["tier_ids"] = idListJson(tier_ids);
    j["weekdays"] = idListJson(weekdays);
    j["requires_customer"] = requires_customer;
    j["with_tier_discount"] = with_tier_discount;
    j["earns_points"] = earns_points;
    j["redeemable"] = redeemable;
    j["automatic"] = automatic;
    j["manager_approval"] = manager_approval;
    j["reason_required"] = reason_required;
    j["valid_from"] = optionalJson(valid_from);
    j["valid_until"] = optionalJson(valid_until);
    j["time_from"] = optionalJson(time_from);
    j["time_until"] = optionalJson(time_until);
    j["color"] = optionalJson(color);
    return j;
}

std::optional<double> SaleDiscount::off(double amount, std::optional<double> typed) const
{
    // Written as a negated comparison so a NaN amount also gives none.
    if (!(amount > 0))
        return std::nullopt;
    if (amount < min_amount)
        return std::nullopt;
    double size = 0;
    // A rule's own value wins; a typed value is used only for rules without one.
    if (value) {
        size = *value;
    } else {
        if (!typed || !(*typed > 0))
            return std::nullopt;
        // A typed value may overshoot by a rounding hair: the keypad works in cents.
        if (max_value && *typed > *max_value + 0.001)
            return std::nullopt;
        size = *typed;
    }
    double money = 0;
    if (isFixed()) {
        money = size;
    } else {
        // A percent above 100 counts as 100 and the share is rounded before the caps: 15 % of
        // 40.00 gives 6.00, and a max_discount_amount of 5 then makes it 5.00.
        money = money::round(std::min(size, 100.0) * amount / 100.0);
    }
    if (max_discount_amount)
        money = std::min(money, *max_discount_amount);
    // The discount never exceeds the amount: a fixed 50.00 on 30.00 takes 30.00.
    money = std::min(money, amount);
    // A discount never raises the price, whatever a rule's own value says.
    money = std::max(money, 0.0);
    return money::round(money);
}

bool SaleDiscount::inForce(const QDateTime &now) const
{
    const QDateTime local = now.toLocalTime();
    const QString time = local.time().toString(QStringLiteral("HH:mm"));
    const bool overnight = time_from && time_until && *time_from > *time_until;
    // The morning part of a window that began yesterday belongs to yesterday's date and weekday.
    const QDate day = (overnight && time < *time_until) ? local.date().addDays(-1) : local.date();
    const QString date = QStringLiteral("%1-%2-%3")
                             .arg(day.year())
                             .arg(day.month(), 2, 10, QLatin1Char('0'))
                             .arg(day.day(), 2, 10, QLatin1Char('0'));
    // Comparisons are textual: they order correctly for zero-padded yyyy-MM-dd and HH:mm text like
    // the strings built here.
    if (valid_from && *valid_from > date)
        return false;
    if (valid_until && *valid_until < date)
        return false;
    // QDate::dayOfWeek counts Monday as 1 through Sunday as 7, so weekdays holds those numbers.
    if (!weekdays.empty() && !holds(weekdays, day.dayOfWeek()))
        return false;
    const bool afterStart = !time_from || time >= *time_from;
    const bool beforeEnd = !time_until || time < *time_until;
    // time_until itself is excluded, and equal from and until times are never in force, as
    // afterStart and beforeEnd cannot both hold.
    return overnight ? (afterStart || beforeEnd) : (afterStart && beforeEnd);
}

bool SaleDiscount::inForce() const { return inForce(Clock::instance().now()); }

bool SaleDiscount::forTier(std::optional<std::int64_t> tierId) const
{
    if (tier_ids.empty())
        return true;
    // With a restriction, a sale without a tier never matches; forPart treats a missing part the
    // same way.
    return tierId && holds(tier_ids, *tierId);
}

bool SaleDiscount::forPart(std::optional<std::int64_t> partId) const
{
    if (purchase_part_ids.empty())
        return true;
    return partId && holds(purchase_part_ids, *partId);
}

std::optional<double> GivenDiscount::off(double amount) const { return rule.off(amount, typed); }

QString GivenDiscount::size() const
{
    const double v = rule.value ? *rule.value : typed.value_or(0.0);
    if (rule.isFixed())
        return money::discount(v);
    // Whole percents print without decimals: 15 gives "15 %", 12.5 gives "12.50 %", both after
    // money::kMinusSign.
    const bool whole = std::isfinite(v) && std::trunc(v) == v;
    return QString(money::kMinusSign) + QString::number(v, 'f', whole ? 0 : 2) + QStringLiteral(" %");
}

QString GivenDiscount::label(const QString &name, const QString &size)
{
    // A name that already shows a size is used alone: "Staff 10%" stays as it is, while "Staff"
    // gets the size appended.
    if (name.contains(u'%') || name.contains(u'€'))
        return name;
    return name + u' ' + size;
}

QString GivenDiscount::label() const { return label(rule.name, size()); }

QString GivenDiscount::sizeOn(std::optional<double> gross) const
{
    // For a fixed rule with a gross amount, the money actually taken is shown: a fixed 10.00 on a
    // gross of 6.00 shows 6.00. Otherwise, or when off gives none, the nominal size.
    const std::optional<double> taken = rule.isFixed() && gross ? off(*gross) : std::nullopt;
    if (!taken)
        return size();
    return money::discount(*taken);
}

Json GivenDiscount::toJson() const
{
    Json j = Json::object();
    // The approval is not written, so a stored discount never carries one.
    j["rule"] = rule.toJson();
    j["typed"] = optionalJson(typed);
    j["reason"] = reason.toStdString();
    return j;
}

std::optional<GivenDiscount> GivenDiscount::fromJson(const Json &value)
{
    if (!value.is_object() || !jsonAt(value, "rule").is_object())
        return std::nullopt;
    try {
        GivenDiscount g;
        g.rule = SaleDiscount::fromJson(value["rule"]);
        // Stored data cannot carry a manager's approval forward: ask again or not at all.
        if (g.rule.manager_approval)
            return std::nullopt;
        g.typed = number(value, "typed");
        g.reason = text(value, "reason");
        return g;
    } catch (const FieldTypeError &) {
        // A rule whose id lists are not lists makes the whole stored discount none rather than a
        // partial one.
        return std::nullopt;
    }
}

Json GivenDiscount::toRequest(std::optional<std::int64_t> line, double gross) const
{
    Json j = Json::object();
    j["discount_id"] = rule.id;
    if (line)
        j["line"] = *line;
    // The gross goes as two-decimal text; a value only for a rule staff typed a size for, and
    // line, reason and approval only when present.
    j["gross_amount"] = money::twoDecimals(gross).toStdString();
    if (!rule.value && typed)
        j["value"] = *typed;
    if (!reason.isEmpty())
        j["reason"] = reason.toStdString();
    if (!approval.isEmpty())
        j["approval"] = approval.toStdString();
    return j;
}

} // namespace mirevo
