#pragma once
// What the catalogue shows of its category and product maps, without widgets: prices with
// the euro sign behind the number, the picture's address, variant labels, category pages,
// and the in-memory filter the search field runs on every keystroke.
#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirevo::catalogue {

constexpr int kCategoriesPerPage = 4;

// "12.50€": the catalogue writes the euro sign after the amount.
QString price(double amount);
// A price field as the catalogue reads it: a number, or a text holding a decimal; else 0.
double number(const Json &value);

struct PriceInfo
{
    enum class Kind { plain, sale, from, duration };
    Kind kind = Kind::plain;
    QString price;   // the main text: "12.50€", "nuo 12.50€", "12.50€ · 30 min."
    QString badge;   // sale only: "-20%"
    QString regular; // sale only: the struck-through regular price
};
PriceInfo priceInfo(const Json &product);

// The first picture key whose text is not blank, untrimmed; none when every key is blank.
std::optional<QString> imageAddress(const Json &product);

// "Didelis · 30 min.": the variant's name (a text, or the "lt" entry of a map, else its
// first value) and its duration, the non-empty parts joined by " · ".
QString variantLabel(const Json &variant);
// The product as one of its variants goes into the cart.
Json variantProduct(const Json &product, const Json &variant, int index);

// The text shown for a category: its "name" ("N/A" when missing), or the unknown-category
// text when no loaded category has that id.
QString categoryName(const Json &categories, std::int64_t id);
QString nameOf(const Json &map);

int pageCount(int categories);

// Case-insensitive substring search over the name, description, SKU and barcode of a
// product list, kept folded in one block so a keystroke is one pass over memory rather
// than four case conversions per product.
class ProductFilter
{
public:
    ProductFilter() = default;
    explicit ProductFilter(const Json &products);
    // Positions in the list, in list order, of the products that hold the text.
    std::vector<int> find(const QString &query) const;
    int size() const { return int(_starts.size()); }

private:
    QString _text;              // each product's four texts, lower-cased, each ended by a NUL
    std::vector<int> _starts;   // where each product's texts begin
};

} // namespace mirevo::catalogue
