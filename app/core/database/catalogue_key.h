#pragma once
// Apart from the data access objects so that the till's state can hold one without them.
#include <QString>

#include <cstdint>

namespace mirevo {

// Where a page of the catalogue in name order ended: the next one starts after it.
struct CatalogueKey
{
    QString name;
    std::int64_t id = 0;
    bool operator==(const CatalogueKey &) const = default;
};

} // namespace mirevo
