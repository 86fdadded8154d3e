/*
 * Turns a record's field list into the repetitive operations on it: reading a result row into a
 * record, and writing a record out as JSON, text, a hash or the columns of a write. Each generic
 * template walks Row::fields with a visitor and hands every member to the overload of read, json,
 * text or hashOf for its type, where a std::optional member maps to null. For fast reads,
 * columnPlan is built once per statement from a raw row, and then fromRaw is called with that same
 * plan for each row of the statement. Change records (companions) have members that report
 * present() and value(), and only the present ones become columns or show their values.
 */
#pragma once
// The mechanical parts of the row and change records, written once over each record's
// field list (a static `fields(record, visitor)` calling visitor(field, column, member)).
#include "core/database/database_error.h"
#include "core/database/sql_value.h"
#include "core/database/sqlite_session.h"
#include "core/database/value.h"
#include "core/utils/json.h"

#include <QHashFunctions>
#include <QStringList>

namespace mirevo::records {

// ---- reading a result row -------------------------------------------------------------

inline void read(const SqlValue &v, const QString &col, std::int64_t &out)
{
    // A plain member cannot hold null, so a null value throws with the column's name; nullable
    // columns have to be std::optional members and go through the optional overload below.
    if (sql::isNull(v))
        throw DatabaseError(QStringLiteral("Column %1 is null").arg(col));
    out = sql::toInt(v, col);
}
inline void read(const SqlValue &v, const QString &col, double &out)
{
    if (sql::isNull(v))
        throw DatabaseError(QStringLiteral("Column %1 is null").arg(col));
    out = sql::toDouble(v, col);
}
inline void read(const SqlValue &v, const QString &col, QString &out)
{
    if (sql::isNull(v))
        throw DatabaseError(QStringLiteral("Column %1 is null").arg(col));
    out = sql::toText(v);
}
inline void read(const SqlValue &v, const QString &col, bool &out)
{
    if (sql::isNull(v))
        throw DatabaseError(QStringLiteral("Column %1 is null").arg(col));
    out = sql::toBool(v, col);
}
inline void read(const SqlValue &v, const QString &col, QDateTime &out)
{
    if (sql::isNull(v))
        throw DatabaseError(QStringLiteral("Column %1 is null").arg(col));
    out = sql::toTime(v, col);
}
template <typename T>
void read(const SqlValue &v, const QString &col, std::optional<T> &out)
{
    // Null clears the optional instead of throwing; otherwise the value is read into a default T
    // by the plain overload, whose own null check cannot fire here.
    if (sql::isNull(v)) {
        out.reset();
        return;
    }
    T t{};
    read(v, col, t);
    out = std::move(t);
}

template <typename Row>
Row fromSql(const SqlRow &row, const QString &tablePrefix)
{
    Row r{};
    // An empty prefix reads plain column names; a prefix such as "t" turns column "id" into the
    // key "t.id", for results whose columns are qualified by table.
    const QString prefix = tablePrefix.isEmpty() ? QString() : tablePrefix + QLatin1Char('.');
    Row::fields(r, [&](const char *, const char *column, auto &member) {
        const QString key = prefix + QLatin1String(column);
        read(row.value(key), key, member);
    });
    return r;
}

// Where each field of a record sits in one statement's result, found by name once for the
// statement instead of by a hash lookup per field and row. A field without a column reads
// as null, as in fromSql.
struct ColumnPlan
{
    std::vector<int> positions; // per field, in field order; -1 when absent
    std::vector<QString> names; // per field, for error messages
};

template <typename Row>
ColumnPlan columnPlan(const RawRow &row)
{
    QHash<QString, int> byName;
    for (int i = 0; i < row.columnCount(); ++i) // the last of equal names wins, as in a result row
        byName.insert(row.columnName(i), i);
    ColumnPlan plan;
    Row r{};
    Row::fields(r, [&](const char *, const char *column, auto &) {
        const QString name = QLatin1String(column);
        // Positions and names are pushed in the visitor's order, so index i in both vectors refers
        // to the same field when fromRaw walks the fields again.
        plan.positions.push_back(byName.value(name, -1));
        plan.names.push_back(name);
    });
    return plan;
}

template <typename Row>
Row fromRaw(const RawRow &row, const ColumnPlan &plan)
{
    Row r{};
    // i counts visitor calls, so this relies on Row::fields visiting members in the same order as
    // when the plan was built; the plan must come from columnPlan for the same Row type.
    size_t i = 0;
    Row::fields(r, [&](const char *, const char *, auto &member) {
        const int at = plan.positions[i];
        read(at < 0 ? SqlValue{} : row.value(at), plan.names[i], member);
        ++i;
    });
    return r;
}

// ---- JSON, text and hash ----------------------------------------------------------------

inline Json json(std::int64_t v) { return v; }
inline Json json(double v) { return v; }
inline Json json(bool v) { return v; }
inline Json json(const QString &v) { return v.toStdString(); }
// Times are written as milliseconds since the epoch, the same number hashOf hashes.
inline Json json(const QDateTime &v) { return v.toMSecsSinceEpoch(); }
template <typename T>
Json json(const std::optional<T> &v)
{
    return v ? json(*v) : Json(nullptr);
}

inline QString text(std::int64_t v) { return QString::number(v); }
// Seventeen significant digits in 'g' form are enough for any double to read back as the same
// value.
inline QString text(double v) { return QString::number(v, 'g', 17); }
inline QString text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString text(const QString &v) { return v; }
inline QString text(const QDateTime &v) { return v.toString(Qt::ISODate); }
template <typename T>
QString text(const std::optional<T> &v)
{
    return v ? text(*v) : QStringLiteral("null");
}

inline size_t hashOf(std::int64_t v, size_t seed) { return qHash(v, seed); }
inline size_t hashOf(double v, size_t seed) { return qHash(v, seed); }
inline size_t hashOf(bool v, size_t seed) { return qHash(v, seed); }
inline size_t hashOf(const QString &v, size_t seed) { return qHash(v, seed); }
inline size_t hashOf(const QDateTime &v, size_t seed) { return qHash(v.toMSecsSinceEpoch(), seed); }
template <typename T>
size_t hashOf(const std::optional<T> &v, size_t seed)
{
    // A null optional still mixes a fixed constant with the seed, so a null field still moves the
    // running value in hash().
    return v ? hashOf(*v, seed) : qHash(0x9e3779b9u, seed);
}

template <typename Row>
Json toJson(const Row &r)
{
    Json j = Json::object();
    // Keys are field names, not column names, and a null optional becomes JSON null.
    Row::fields(r, [&](const char *field, const char *, const auto &member) { j[field] = json(member); });
    return j;
}

// A row for a write: a nullable field that is null is left out.
template <typename Row>
SqlColumns toColumns(const Row &r)
{
    SqlColumns out;
    Row::fields(r, [&](const char *, const char *column, const auto &member) {
        using M = std::remove_cvref_t<decltype(member)>;
        // The requires-expression picks out optional-like members at compile time; only these can
        // be skipped, and every other member always gives a column.
        if constexpr (requires { member.has_value(); }) {
            if (member)
                out.emplace_back(QLatin1String(column), sql::value(*member));
        } else {
            (void)sizeof(M);
            out.emplace_back(QLatin1String(column), sql::value(member));
        }
    });
    return out;
}

template <typename Row>
QString toString(const Row &r)
{
    QStringList parts;
    Row::fields(r, [&](const char *field, const char *, const auto &member) {
        parts << QLatin1String(field) + QStringLiteral(": ") + text(member);
    });
    // For example, a record named Tag with id 3 and name x gives "Tag(id: 3, name: x)"; text is
    // not quoted, and a null optional shows as null.
    return QLatin1String(Row::recordName) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

template <typename Row>
size_t hash(const Row &r, size_t seed)
{
    size_t h = seed;
    // Each member is hashed with the running value as its seed, and then that value shifted left
    // by one is xored in, so the result depends on the order of the fields as well as on their
    // values.
    Row::fields(r, [&](const char *, const char *, const auto &member) { h = hashOf(member, h) ^ (h << 1); });
    return h;
}

// ---- change records ---------------------------------------------------------------------

// The present fields; a present null writes NULL.
template <typename Companion>
SqlColumns presentColumns(const Companion &c)
{
    SqlColumns out;
    Companion::fields(c, [&](const char *, const char *column, const auto &member) {
        // A member that is not present gives no column at all, so the list is empty when no member
        // is present.
        if (member.present())
            out.emplace_back(QLatin1String(column), sql::value(member.value()));
    });
    return out;
}

template <typename Companion>
QString companionText(const Companion &c)
{
    QStringList parts;
    Companion::fields(c, [&](const char *field, const char *, const auto &member) {
        parts << QLatin1String(field) + QStringLiteral(": ")
                     + (member.present() ? QStringLiteral("Value(") + text(member.value()) + QLatin1Char(')')
                                         : QStringLiteral("Value.absent()"));
    });
    return QLatin1String(Companion::recordName) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace mirevo::records
