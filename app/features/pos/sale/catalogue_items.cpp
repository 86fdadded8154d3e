/*
 * Turns catalogue product and category maps into the texts and values the catalogue shows, and
 * indexes a product list for substring search. priceInfo picks one of four price looks in a fixed
 * order (sale, then from, then duration, else plain). variantProduct builds the map a chosen
 * variant enters the cart with, naming it through nameOf and variantLabel. ProductFilter folds
 * every product's searchable fields into one lower-cased string once, at construction; find then
 * scans that string and maps each hit back to its product through the recorded start offsets.
 */
#include "features/pos/sale/catalogue_items.h"

#include "core/utils/localization.h"
#include "core/utils/money.h"

#include <algorithm>
#include <cmath>

namespace mirevo::catalogue {

namespace {

// Tried in this order, so an "image_url" with text hides a "photo" with text.
const char *const kImageKeys[] = {"image_url", "image", "photo", "picture", "img"};

// A whole number of minutes, or none when the value is missing or not a number.
std::optional<std::int64_t> minutesOf(const Json &value)
{
    const std::optional<double> d = jsonRealLoose(value);
    if (!d)
        return std::nullopt;
    // A fractional count is cut to whole minutes; priceInfo shows it only from 1 up, while
    // variantLabel shows whatever is read.
    return truncatedInt(*d);
}

QString durationText(std::int64_t minutes)
{
    return t(QStringLiteral("pos.duration_minutes"), {{QStringLiteral("count"), QString::number(minutes)}});
}

// A field as the search compares it: its text, "" when missing.
QString searchText(const Json &value)
{
    // A missing field adds an empty text to the product's block, so it still takes its place and
    // separator.
    if (value.is_null())
        return {};
    return jsonText(value);
}

} // namespace

QString price(double amount) { return money::grouped(amount) + QStringLiteral("€"); }

double number(const Json &value) { return jsonRealLoose(value).value_or(0.0); }

PriceInfo priceInfo(const Json &product)
{
    const double regular = number(jsonAt(product, "regular_price"));
    const double current = number(jsonAt(product, "price"));
    PriceInfo info;
    info.price = price(current);
    // The badge comes from "discount_percentage", not from the two prices, and a current price of
    // 0 never counts as a sale.
    if (regular > current && current > 0) {
        info.kind = PriceInfo::Kind::sale;
        const double percent = number(jsonAt(product, "discount_percentage"));
        // llround rounds halves away from zero: 12.5 becomes "-13%".
        info.badge = QStringLiteral("-") + QString::number(std::llround(percent)) + QStringLiteral("%");
        info.regular = price(regular);
        return info;
    }
    const Json &variants = jsonAt(product, "variants");
    // Checked only when there is no sale; a single variant looks like a plain product.
    if (variants.is_array() && variants.size() >= 2) {
        info.kind = PriceInfo::Kind::from;
        info.price = t(QStringLiteral("pos.price_from")) + QStringLiteral(" ") + price(current);
        return info;
    }
    // Only when neither sale nor variants applied; a duration under 1 minute leaves the plain
    // look.
    if (const auto minutes = minutesOf(jsonAt(product, "duration_minutes")); minutes && *minutes >= 1) {
        info.kind = PriceInfo::Kind::duration;
        info.price = price(current) + QStringLiteral(" · ") + durationText(*minutes);
    }
    return info;
}

std::optional<QString> imageAddress(const Json &product)
{
    for (const char *key : kImageKeys) {
        const Json &v = jsonAt(product, key);
        if (v.is_null())
            continue;
        const QString text = jsonText(v);
        if (!text.trimmed().isEmpty())
            return text;
    }
    return std::nullopt;
}

QString variantLabel(const Json &variant)
{
    QString name;
    const Json &n = jsonAt(variant, "name");
    if (n.is_object()) {
        const Json &lt = jsonAt(n, "lt");
        // A per-language name prefers "lt", else the first entry the map iterates, skipping a null
        // value.
        if (!lt.is_null())
            name = jsonText(lt);
        else if (!n.empty() && !n.begin()->is_null())
            name = jsonText(*n.begin());
    } else if (!n.is_null()) {
        name = jsonText(n);
    }
    QStringList parts;
    if (!name.isEmpty())
        parts << name;
    if (const auto minutes = minutesOf(jsonAt(variant, "duration_minutes")))
        parts << durationText(*minutes);
    return parts.join(QStringLiteral(" · "));
}

Json variantProduct(const Json &product, const Json &variant, int index)
{
    // The whole product is copied; regular price equal to price and a 0 percentage make
    // priceInfo's sale test fail for a variant.
    Json out = product;
    const double p = number(jsonAt(variant, "price"));
    // An empty variant label still leaves the " – " separator after the product name.
    out["name"] = (nameOf(product) + QStringLiteral(" – ") + variantLabel(variant)).toStdString();
    out["price"] = p;
    out["regular_price"] = p;
    out["discount_percentage"] = 0.0;
    out["variant_index"] = index;
    return out;
}

QString nameOf(const Json &map)
{
    const Json &n = jsonAt(map, "name");
    return n.is_null() ? QStringLiteral("N/A") : jsonText(n);
}

QString categoryName(const Json &categories, std::int64_t id)
{
    if (categories.is_array())
        for (const Json &c : categories)
            if (jsonIntLoose(jsonAt(c, "id")) == id)
                return nameOf(c);
    return t(QStringLiteral("pos.unknownCategory"));
}

// Rounds up: 9 categories at 4 per page give 3 pages.
int pageCount(int categories) { return categories <= 0 ? 0 : (categories + kCategoriesPerPage - 1) / kCategoriesPerPage; }

ProductFilter::ProductFilter(const Json &products)
{
    if (!products.is_array())
        return;
    _starts.reserve(products.size());
    for (const Json &p : products) {
        // Recorded before the texts are appended, so each start is the offset of that product's
        // first text and the starts never decrease.
        _starts.push_back(int(_text.size()));
        for (const char *key : {"name", "description", "sku", "barcode"}) {
            _text += searchText(jsonAt(p, key)).toLower();
            // find refuses a query holding a NUL, so no match can run across two fields or two
            // products.
            _text += QChar(u'\0');
        }
    }
}

std::vector<int> ProductFilter::find(const QString &query) const
{
    std::vector<int> found;
    const QString needle = query.toLower();
    // An empty query finds nothing rather than every product.
    if (needle.isEmpty() || needle.contains(QChar(u'\0')))
        return found;
    // Matches come in text order, so the product holding each one is found by walking on
    // from the previous one rather than by a search over all starts.
    const int count = int(_starts.size());
    int index = 0;
    qsizetype from = 0;
    while (from < _text.size()) {
        // Case-sensitive because both the block and the needle are already lower-cased.
        const qsizetype at = _text.indexOf(needle, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        // Moves to the last product whose texts begin at or before the hit.
        while (index + 1 < count && _starts[size_t(index + 1)] <= at)
            ++index;
        found.push_back(index);
        // Jumps to the next product's start, so a product matching twice is listed once.
        from = index + 1 < count ? _starts[size_t(index + 1)] : _text.size();
    }
    return found;
}

} // namespace mirevo::catalogue
