/*
 * Splits a sale's lines by purchase part (goods, services, excluded, or parts a map describes) and
 * works out per part the tier discount, the most points money that may be redeemed and the amount
 * that earns loyalty points. PurchasePart reads a part from its map; forDiscount narrows a part by
 * a sale discount's rule and tags the narrowed copy with a variant key. PurchaseLine carries one
 * line's amount in a part, after an optional given discount. purchaseTotals groups lines by part
 * id, code and variant, sums them in cents, and for each group takes the tier discount, the
 * redemption limit, a share of the points money and the points earned.
 */
#include "features/pos/sale/goods_split.h"

#include "core/utils/money.h"
#include "features/pos/sale/sale_fields.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

using namespace salefields;

PurchasePart PurchasePart::fromJson(const Json &map)
{
    PurchasePart p;
    p.id = wholeNumber(map, "id");
    p.code = text(map, "code");
    const Json &name = jsonAt(map, "name");
    if (name.is_object()) {
        for (auto it = name.begin(); it != name.end(); ++it)
            p.name.emplace_back(QString::fromStdString(it.key()), it.value().is_null() ? QString() : jsonText(it.value()));
    } else {
        p.name.emplace_back(QStringLiteral("lt"), text(map, "name"));
    }
    p.is_default = exactlyTrue(map, "is_default");
    // Missing numbers take these defaults: multiplier 1, minimums and discount 0; the optional
    // limits stay empty.
    p.points_multiplier = number(map, "points_multiplier").value_or(1.0);
    p.redeemable = notFalse(map, "redeemable");
    p.max_redemption_percent = wholeNumber(map, "max_redemption_percent");
    p.discount_percent = number(map, "discount_percent").value_or(0.0);
    p.max_points = wholeNumber(map, "max_points");
    p.min_amount_for_points = number(map, "min_amount_for_points").value_or(0.0);
    p.max_discount_amount = number(map, "max_discount_amount");
    p.min_amount_for_discount = number(map, "min_amount_for_discount").value_or(0.0);
    p.max_redemption_amount = number(map, "max_redemption_amount");
    p.fixed_points = wholeNumber(map, "fixed_points");
    p.points_per_currency = number(map, "points_per_currency");
    p.currency_amount = number(map, "currency_amount");
    return p;
}

Json PurchasePart::toJson() const
{
    Json names = Json::object();
    for (const auto &[lang, text] : name)
        names[lang.toStdString()] = text.toStdString();
    // Only id, code, names and discount percent are written; the points and limit fields are not.
    Json j = Json::object();
    j["id"] = optionalJson(id);
    j["code"] = code.toStdString();
    j["name"] = names;
    j["discount_percent"] = discount_percent;
    return j;
}

// The requested language when its text is non-empty, else the first "lt" entry, else the first
// non-empty name, else the code.
QString PurchasePart::label(const QString &languageCode) const
{
    const QString *lt = nullptr;
    for (const auto &[lang, text] : name) {
        if (lang == languageCode && !text.isEmpty())
            return text;
        if (lang == u"lt" && !lt)
            lt = &text;
    }
    if (lt)
        return *lt;
    for (const auto &entry : name) {
        if (!entry.second.isEmpty())
            return entry.second;
    }
    return code;
}

QList<PurchasePart> PurchasePart::legacyGoodsOnly(const QMap<QString, QString> &names, double tierDiscountPercent)
{
    auto part = [&](const char *code, bool isDefault, double multiplier, bool redeemable, double percent) {
        PurchasePart p;
        p.code = QString::fromLatin1(code);
        p.name = {{QStringLiteral("lt"), names.value(p.code)}};
        p.is_default = isDefault;
        p.points_multiplier = multiplier;
        p.redeemable = redeemable;
        p.discount_percent = percent;
        return p;
    };
    // Only goods take the tier discount and redemption; services are the default part, and
    // excluded earns nothing with multiplier 0.
    return {part("goods", false, 1, true, tierDiscountPercent),
            part("services", true, 1, false, 0),
            part("excluded", false, 0, false, 0)};
}

PurchasePart PurchasePart::forDiscount(const SaleDiscount *rule) const
{
    // No rule, or one allowing all three, returns the part unchanged with no variant.
    if (!rule || (rule->with_tier_discount && rule->earns_points && rule->redeemable))
        return *this;
    PurchasePart p = *this;
    if (!rule->with_tier_discount)
        p.discount_percent = 0;
    if (!rule->earns_points) {
        p.points_multiplier = 0;
        p.fixed_points.reset();
        p.points_per_currency.reset();
        p.currency_amount.reset();
    }
    // Redeemable only when both the part and the rule allow it.
    p.redeemable = redeemable && rule->redeemable;
    auto word = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // Each word says what the rule removes: no tier discount but points and redemption kept gives
    // "true|false|false".
    p.variant = word(!rule->with_tier_discount) + u'|' + word(!rule->earns_points) + u'|' + word(!rule->redeemable);
    return p;
}

PurchasePart PurchasePart::forDiscount(const std::optional<SaleDiscount> &rule) const
{
    return forDiscount(rule ? &*rule : nullptr);
}

PurchaseLine PurchaseLine::of(const PurchasePart &part, double gross) { return PurchaseLine{gross, part, gross, std::nullopt}; }

PurchaseLine PurchaseLine::withDiscount(const std::optional<GivenDiscount> &given) const
{
    // The amount starts at the gross; when off gives none the discount is not recorded.
    PurchaseLine line{gross, part, gross, std::nullopt};
    if (!given)
        return line;
    const std::optional<double> off = given->off(gross);
    if (!off)
        return line;
    // The discounted amount is rounded to cents.
    line.amount = _cents(gross - *off);
    line.discount = given;
    return line;
}

namespace {

struct Group
{
    QString key;
    double amount = 0;
    PurchasePart part;
};

} // namespace

PurchaseTotals purchaseTotals(const QList<PurchaseLine> &lines, std::optional<std::int64_t> salePercent,
                              double pointsMoney, double pointsPerEuro, double tierMultiplier)
{
    std::vector<Group> groups;
    for (const PurchaseLine &line : lines) {
        // Grouped by the narrowed part, so lines of one part under different rules land in
        // separate groups.
        PurchasePart part = line.part.forDiscount(line.discount ? &line.discount->rule : nullptr);
        // E.g. "3|goods|" for part 3 without a rule, or "|goods|true|false|false" with no id.
        const QString key = (part.id ? QString::number(*part.id) : QString()) + u'|' + part.code + u'|' + part.variant;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.key == key; });
        if (it == groups.end()) {
            groups.push_back(Group{key, 0, part});
            it = groups.end() - 1;
        }
        // Summed in cents; the part is replaced by the latest line's, which shares the key.
        it->amount = _cents(it->amount + line.amount);
        it->part = std::move(part);
    }

    // A redeemable group at 0 or below takes no share of the points money.
    auto isRedeemableGroup = [](const Group &g) { return g.part.redeemable && g.amount > 0; };
    double redeemableSum = 0;
    std::ptrdiff_t lastRedeemable = -1;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (isRedeemableGroup(groups[i])) {
            redeemableSum += groups[i].amount;
            lastRedeemable = std::ptrdiff_t(i);
        }
    }
    double remaining = _cents(pointsMoney);
    // Held at 0.0001 or more, so the cap on per-currency points never divides by zero.
    const double multiplier = tierMultiplier >= 0.0001 ? tierMultiplier : 0.0001;

    double tierSum = 0, limitSum = 0, baseSum = 0;
    std::optional<double> takenPercent;
    bool mixedPercents = false;
    PurchaseTotals out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const double g = groups[i].amount;
        const PurchasePart &p = groups[i].part;

        double tier = 0;
        // Written so that a group exactly at the minimum gets the discount: a minimum of 20 and a
        // group of 20 qualify.
        if (!(g < p.min_amount_for_discount))
            tier = _cents(p.discount_percent * g / 100.0);
        if (p.max_discount_amount)
            tier = std::min(tier, *p.max_discount_amount);
        if (tier > 0) {
            // A capped discount, or a second group at another percent, leaves no single tier
            // percent to report.
            const bool whole = tier == _cents(p.discount_percent * g / 100.0);
            if (!whole || (takenPercent && *takenPercent != p.discount_percent))
                mixedPercents = true;
            takenPercent = p.discount_percent;
        }

        if (p.redeemable) {
            // The part's own percent comes before the sale's; with neither, the whole group may be
            // redeemed; 50 percent of 40 allows 20.
            const std::optional<std::int64_t> percent = p.max_redemption_percent ? p.max_redemption_percent : salePercent;
            double limit = percent ? _cents(double(*percent) * g / 100.0) : g;
            if (p.max_redemption_amount)
                limit = std::min(limit, *p.max_redemption_amount);
            limitSum += limit;
        }

        // Only groups that can take a share (redeemable, above 0) split the points money, so
        // the shares add up to it exactly.
        double share = 0;
        if (remaining > 0 && redeemableSum > 0 && isRedeemableGroup(groups[i])) {
            share = std::ptrdiff_t(i) == lastRedeemable ? remaining
                                                          : std::min(_cents(pointsMoney * g / redeemableSum), remaining);
            remaining = _cents(remaining - share);
        }

        // A group earns only above 0 and at or over its minimum.
        const bool earns = g > 0 && g >= p.min_amount_for_points;
        // A group of 50 with 5 tier discount and a 10 share at multiplier 1 earns on 35.
        double base = earns ? std::max(g - tier - share, 0.0) * p.points_multiplier : 0.0;

        // Fixed points are added once per earning group, whatever its amount.
        if (p.fixed_points) {
            if (earns)
                out.fixedPoints += *p.fixed_points;
        } else if (p.points_per_currency.value_or(0) > 0 && p.currency_amount.value_or(0) > 0) {
            // The lift keeps 0.30 at 1 point per 0.10 at 3 points despite 2.9999999999999996.
            double points = std::floor(base / *p.currency_amount * *p.points_per_currency + 1e-9);
            if (p.max_points)
                points = std::min(points, std::floor(double(*p.max_points) / multiplier));
            out.partPoints += std::int64_t(points);
        } else {
            if (p.max_points && pointsPerEuro > 0)
                base = std::min(base, double(*p.max_points) / pointsPerEuro);
            baseSum += base;
        }
        tierSum += tier;
    }
    out.tierDiscount = _cents(tierSum);
    if (!mixedPercents)
        out.tierPercent = takenPercent;
    out.redeemableLimit = _cents(limitSum);
    out.pointsBase = _cents(baseSum);
    return out;
}

double redemptionLimit(std::optional<std::int64_t> percent, double amount)
{
    if (!percent)
        return amount;
    // The percent is applied in cents rounded to a whole: 15 percent of 33.33 gives 500, so 5.00.
    return std::round(amount * double(*percent)) / 100.0;
}

double pointsBaseAmount(double amount, double pointsMoney, double tierDiscount)
{
    const double base = amount - tierDiscount - pointsMoney;
    // NaN is passed through unchanged; it would otherwise become 0 below.
    if (std::isnan(base))
        return base;
    return base > 0 ? base : 0.0;
}

// A negative total allows nothing: total -5 and part 3 give 0.
double partOf(double total, double part) { return std::clamp(part, 0.0, std::max(total, 0.0)); }

GoodsAndExcluded goodsAndExcludedOf(const QList<PurchaseLine> &lines)
{
    GoodsAndExcluded sums;
    for (const PurchaseLine &l : lines) {
        // Only these two codes are summed; services and any other code are left out, and rounding
        // to cents happens once at the end.
        if (l.part.code == u"goods")
            sums.goods += l.amount;
        else if (l.part.code == u"excluded")
            sums.excluded += l.amount;
    }
    sums.goods = _cents(sums.goods);
    sums.excluded = _cents(sums.excluded);
    return sums;
}

double _cents(double amount) { return money::round(amount); }

} // namespace mirevo
