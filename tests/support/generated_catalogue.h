#pragma once
// Product texts as a shop's catalogue has them, made up from the product's number alone: a
// maker, a kind of product with what describes it and a pack size in the name, a sentence or
// none as the description, the maker's stock code and an EAN code. Many different words and
// letters, names in no relation to the numbers: what the search table and the name index meet
// in a real catalogue, which a list of the same few words would not show. The same number
// always gives the same texts.
#include <cstdint>
#include <string>

namespace mirevo::test {

struct GeneratedTexts
{
    std::string name;
    std::string description; // empty: the product has none
    std::string sku;
    std::string barcode;
};

GeneratedTexts generatedTexts(std::int64_t number);

} // namespace mirevo::test
