#pragma once
// Readers shared by the sale model's fromJson functions. Null counts as missing, as the
// backend writes absent optional values either way.
#include "core/utils/json.h"
#include "features/pos/sale/sale_discount.h"
#include "features/pos/sale/sale_ids.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace mirevo::salefields {

inline const Json *field(const Json &map, const char *key)
{
    const Json &v = jsonAt(map, key);
    return v.is_null() ? nullptr : &v;
}

inline std::optional<double> number(const Json &map, const char *key)
{
    const Json *v = field(map, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        throw FieldTypeError(std::string("\"") + key + "\" is not a number");
    return v->get<double>();
}

// Whole numbers cut toward zero; a value outside the integer range is not an id or a count.
inline std::int64_t truncated(double d, const char *key)
{
    if (const std::optional<std::int64_t> whole = cutToWhole(d))
        return *whole;
    throw FieldTypeError(std::string("\"") + key + "\" is out of range");
}

inline std::optional<std::int64_t> wholeNumber(const Json &map, const char *key)
{
    const Json *v = field(map, key);
    if (!v)
        return std::nullopt;
    if (auto i = jsonInt(*v))
        return i;
    if (!v->is_number())
        throw FieldTypeError(std::string("\"") + key + "\" is not a number");
    return truncated(v->get<double>(), key);
}

// Any value as its text; missing gives "".
inline QString text(const Json &map, const char *key)
{
    const Json *v = field(map, key);
    return v ? jsonText(*v) : QString();
}

inline bool exactlyTrue(const Json &map, const char *key) { return jsonAt(map, key) == Json(true); }
inline bool notFalse(const Json &map, const char *key) { return jsonAt(map, key) != Json(false); }

inline Json optionalJson(const std::optional<double> &v) { return v ? Json(*v) : Json(nullptr); }
inline Json optionalJson(const std::optional<std::int64_t> &v) { return v ? Json(*v) : Json(nullptr); }
inline Json optionalJson(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); }

} // namespace mirevo::salefields
