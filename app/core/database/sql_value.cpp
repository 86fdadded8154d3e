/*
 * Reads the values SQLite hands back, in any of its storage classes, as the C++ types the record
 * structs hold, and quotes identifiers for statement texts. Each numeric reader accepts an
 * integer, a real or a numeric text and otherwise throws DatabaseError naming the column, so one
 * bad cell fails the read instead of yielding zero. toTime adds a small per-thread cache on top of
 * toInt.
 */
#include "core/database/sql_value.h"

#include "core/database/database_error.h"
#include "core/utils/json.h"

#include <cmath>

namespace mirevo::sql {

namespace {
[[noreturn]] void notNumber(const QString &column, const QString &text)
{
    throw DatabaseError(QStringLiteral("Column %1 holds \"%2\", which is not a number").arg(column, text));
}
} // namespace

std::int64_t toInt(const SqlValue &v, const QString &column)
{
    if (auto i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto d = std::get_if<double>(&v)) {
        // A real outside the integer range (or not finite) is as unreadable as a word.
        if (auto whole = truncatedInt(*d))
            return *whole;
        throw DatabaseError(QStringLiteral("Column %1 holds %2, which is outside the integer range").arg(column, QString::number(*d, 'g', 17)));
    }
    if (auto s = std::get_if<QString>(&v)) {
        bool ok = false;
        // Spaces are trimmed first, so " 42 " reads as 42, while "4.2" or an empty text fails
        // toLongLong and throws.
        const qint64 n = s->trimmed().toLongLong(&ok);
        if (!ok)
            notNumber(column, *s);
        return n;
    }
    throw DatabaseError(QStringLiteral("Column %1 is null").arg(column));
}

double toDouble(const SqlValue &v, const QString &column)
{
    if (auto d = std::get_if<double>(&v))
        return *d;
    if (auto i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto s = std::get_if<QString>(&v)) {
        bool ok = false;
        const double n = s->trimmed().toDouble(&ok);
        if (!ok)
            notNumber(column, *s);
        return n;
    }
    throw DatabaseError(QStringLiteral("Column %1 is null").arg(column));
}

QString toText(const SqlValue &v)
{
    if (auto s = std::get_if<QString>(&v))
        return *s;
    if (auto i = std::get_if<std::int64_t>(&v))
        return QString::number(*i);
    if (auto d = std::get_if<double>(&v))
        return QString::number(*d, 'g', 17);
    // NULL reads as an empty QString rather than throwing, so here a null text cannot be told from
    // an empty one.
    return QString();
}

// Any nonzero integer is true, so 2 reads as true; a text such as "yes" throws from toInt.
bool toBool(const SqlValue &v, const QString &column) { return toInt(v, column) != 0; }

QDateTime toTime(const SqlValue &v, const QString &column)
{
    // Turning seconds into local time consults the time-zone rules each time, which
    // dominates reading a large catalogue; rows of one pull share a handful of seconds.
    struct Entry
    {
        std::int64_t secs = 0;
        QDateTime time;
    };
    // Per thread, so no locking is needed. The slots start with an invalid QDateTime, and the
    // isValid() check keeps them from matching a lookup of 0 seconds.
    thread_local Entry recent[4];
    thread_local int next = 0;
    const std::int64_t secs = toInt(v, column);
    for (const auto &e : recent)
        if (e.time.isValid() && e.secs == secs)
            return e.time;
    Entry &slot = recent[next];
    // Round-robin replacement: after four distinct seconds, the fifth overwrites slot 0 however
    // often slot 0 was hit.
    next = (next + 1) % 4;
    slot.secs = secs;
    slot.time = QDateTime::fromSecsSinceEpoch(secs);
    return slot.time;
}

QString quoted(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // Embedded quotes are doubled, so a"b becomes "a""b".
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace mirevo::sql
