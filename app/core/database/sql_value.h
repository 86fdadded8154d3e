#pragma once
// Values crossing the SQL boundary. Every value reaches SQLite as a bound parameter;
// statement texts hold only the layer's own table and column names.
#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace mirevo {

using SqlValue = std::variant<std::monostate, std::int64_t, double, QString>;
using SqlParams = std::vector<SqlValue>;

// One result row keyed by the column name SQLite reports (an "AS" alias when given).
using SqlRow = QHash<QString, SqlValue>;

// A write of named columns: column name and value, in column order.
using SqlColumns = std::vector<std::pair<QString, SqlValue>>;

struct SqlStatement
{
    QString sql;
    SqlParams params;
};

namespace sql {

inline SqlValue null() { return SqlValue{}; }
inline SqlValue value(std::int64_t v) { return SqlValue{v}; }
inline SqlValue value(int v) { return SqlValue{std::int64_t(v)}; }
inline SqlValue value(double v) { return SqlValue{v}; }
inline SqlValue value(const QString &v) { return SqlValue{v}; }
inline SqlValue value(bool v) { return SqlValue{std::int64_t(v ? 1 : 0)}; }
// Whole seconds since the epoch; a fraction of a second is dropped.
inline SqlValue value(const QDateTime &v) { return SqlValue{std::int64_t(v.toSecsSinceEpoch())}; }
template <typename T>
SqlValue value(const std::optional<T> &v)
{
    return v ? value(*v) : SqlValue{};
}

inline bool isNull(const SqlValue &v) { return std::holds_alternative<std::monostate>(v); }

// Readers by the encodings of the tables. Each throws DatabaseError when the value
// cannot be read as asked (a text that is no number in a numeric column).
std::int64_t toInt(const SqlValue &v, const QString &column);
double toDouble(const SqlValue &v, const QString &column);
QString toText(const SqlValue &v);
bool toBool(const SqlValue &v, const QString &column);
QDateTime toTime(const SqlValue &v, const QString &column);

// Double-quoted SQL identifier.
QString quoted(const QString &identifier);

} // namespace sql
} // namespace mirevo
