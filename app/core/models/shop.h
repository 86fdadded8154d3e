#pragma once
// One shop of the partner. Built from backend JSON and written back in the same shape.
#include "core/utils/json.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

class Shop
{
public:
    std::int64_t id = 0;
    QString name;
    QString address;
    QString city;
    std::optional<QString> description;
    std::optional<QString> logoUrl;
    bool isActive = true;
    QString posType = QStringLiteral("simple");
    std::optional<Json> metadata; // always an object when set

    // Throws RecordTypeError when a field is missing or of the wrong type; null counts as absent.
    static Shop fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;

    // Shops are the same shop when their ids match; the other fields may be stale copies.
    friend bool operator==(const Shop &a, const Shop &b) { return a.id == b.id; }
    // A hidden friend, found only for a Shop: a namespace-level one would hide the global
    // qHash overloads from every unqualified call in this namespace.
    friend size_t qHash(const Shop &shop, size_t seed = 0) noexcept { return ::qHash(qint64(shop.id), seed); }
};

} // namespace mirevo
