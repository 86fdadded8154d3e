#pragma once
// A copy of what a product search compares, kept on the database worker. The search's
// LIKE on four columns decodes every row of the table, which at a large catalogue costs
// tens of milliseconds per keystroke or scan; this copy answers the common query (plain
// text, no wildcards) from memory with exactly the same rows, and the database is then
// read only for the rows found.
#include "core/database/sqlite_session.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirevo {

class ProductSearchIndex
{
public:
    // What a plain substring test looks for: the lower-cased query as UTF-8. It matches the
    // rows LIKE '%' || lower(query) || '%' matches, and beyond LIKE letters outside ASCII in
    // any case (a till must find "Šokoladas" by "šokoladas"). None when the query is empty
    // or holds a wildcard ("%", "_") or a NUL: those take the SQL way, as before.
    static std::optional<QByteArray> plainNeedle(const QString &query);

    // Brings the copy up to date unless no row changed since it was taken. Worker only.
    void refresh(SqliteSession &session);

    // Ids of the active products whose name, sku, barcode or description holds the needle,
    // letters in any case and any other character exactly, in table order.
    std::vector<std::int64_t> find(const QByteArray &needle) const;

private:
    struct Stamp
    {
        int opens = 0;
        qint64 changes = 0;
        qint64 dataVersion = 0;
        qint64 schemaVersion = 0;
        bool operator==(const Stamp &) const = default;
    };
    static Stamp stampOf(SqliteSession &session);

    std::optional<Stamp> _stamp;
    // Every active product's four texts, lower-cased, each ended by a NUL; a
    // needle never holds a NUL, so a match never runs from one text into the next.
    std::string _text;
    std::vector<size_t> _starts; // where each product's texts begin in _text
    std::vector<std::int64_t> _ids;
};

} // namespace mirevo
