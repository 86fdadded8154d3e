#pragma once
// Purchase parts (goods, services, excluded articles...), the lines of a sale booked to them,
// and the totals the till derives from the lines: tier discount, what points may pay, the
// money base of the card's points rules and the points the parts earn by themselves.
// Pure values and functions; the till calls them whenever the sale changes.
#include "core/utils/json.h"
#include "features/pos/sale/sale_discount.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mirevo {

// A purchase part of the shop. Member names are the JSON keys.
struct PurchasePart
{
    std::optional<std::int64_t> id;
    QString code; // "goods", "services", "excluded", or the shop's own
    std::vector<std::pair<QString, QString>> name; // language code -> text, in the map's order
    bool is_default = false;
    double points_multiplier = 1; // 0: the part earns no points
    bool redeemable = true;
    std::optional<std::int64_t> max_redemption_percent; // none: the sale-wide percent applies
    double discount_percent = 0;                        // tier discount of this part
    std::optional<std::int64_t> max_points;
    double min_amount_for_points = 0;
    std::optional<double> max_discount_amount;
    double min_amount_for_discount = 0;
    std::optional<double> max_redemption_amount;
    std::optional<std::int64_t> fixed_points;
    std::optional<double> points_per_currency;
    std::optional<double> currency_amount;
    // Tells apart copies of one part changed by a sale-discount rule ("" when unchanged).
    QString variant;

    // Reads a part map. Throws FieldTypeError when a numeric key holds a non-number.
    static PurchasePart fromJson(const Json &map);
    // "id", "code", "name", "discount_percent": the form a parked sale keeps.
    Json toJson() const;
    // Display name for a language: that entry, else "lt" (even empty), else the first
    // non-empty name, else the code.
    QString label(const QString &languageCode) const;
    // The three parts of a till that only separates goods from the rest. `names` holds the
    // display names under "goods", "services" and "excluded".
    static QList<PurchasePart> legacyGoodsOnly(const QMap<QString, QString> &names, double tierDiscountPercent);
    // This part as a sale-discount rule changes it (tier discount, points, redemption off);
    // the same part when there is no rule or the rule switches nothing off.
    PurchasePart forDiscount(const SaleDiscount *rule) const;
    PurchasePart forDiscount(const std::optional<SaleDiscount> &rule) const;

    bool operator==(const PurchasePart &) const = default;
};

// One line of a sale: what it costs after its own discount (`amount`), before it (`gross`).
struct PurchaseLine
{
    double amount = 0;
    PurchasePart part;
    double gross = 0;
    std::optional<GivenDiscount> discount;

    // A line of `gross` on `part` without a discount.
    static PurchaseLine of(const PurchasePart &part, double gross);
    // The same part and gross with `discount` applied: amount = gross minus its money off,
    // in cents; no discount kept when it is none or takes nothing off this gross.
    PurchaseLine withDiscount(const std::optional<GivenDiscount> &discount) const;

    bool operator==(const PurchaseLine &) const = default;
};

struct PurchaseTotals
{
    double tierDiscount = 0;    // tier discount of the whole sale
    double redeemableLimit = 0; // the most points may pay in this sale
    double pointsBase = 0;      // money the card's general points rules apply to
    std::int64_t partPoints = 0;  // points of parts with their own rate
    std::int64_t fixedPoints = 0; // points of parts that earn a fixed number
    // The one percent every part that gives a tier discount takes of its amount; none when
    // they take different percents or a cap cuts one, so no percent beside the money is wrong.
    std::optional<double> tierPercent;

    bool operator==(const PurchaseTotals &) const = default;
};

// The totals of a sale's lines: grouped per part (id|code|variant), the points money split
// over the redeemable groups in proportion, the last one taking the rounding remainder.
// `salePercent` is the sale-wide redemption percent, `pointsMoney` the money value of the
// redeemed points.
PurchaseTotals purchaseTotals(const QList<PurchaseLine> &lines, std::optional<std::int64_t> salePercent,
                              double pointsMoney, double pointsPerEuro, double tierMultiplier);

// The most points may pay of `amount` under `percent` (none: all of it).
double redemptionLimit(std::optional<std::int64_t> percent, double amount);
// The money points are earned on: amount less tier discount and points money, not below 0.
double pointsBaseAmount(double amount, double pointsMoney, double tierDiscount);
// A part's amount as sent beside a total: within 0 .. max(total, 0).
double partOf(double total, double part);
// What lines come to on the parts coded "goods" and "excluded", in cents.
struct GoodsAndExcluded
{
    double goods = 0;
    double excluded = 0;
};
GoodsAndExcluded goodsAndExcludedOf(const QList<PurchaseLine> &lines);
// The amount in cents, halves away from zero.
double _cents(double amount);

} // namespace mirevo
