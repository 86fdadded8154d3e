/*
 * Formats times as local ISO or display text and parses ISO 8601 text back into local time,
 * checking the calendar after the pattern match.
 */
#include "core/utils/date_utils.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace mirevo::dates {

QString isoLocal(const QDateTime &dt)
{
    return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString isoLocalSeconds(const QDateTime &dt)
{
    return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString display(const QDateTime &dt) { return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

std::optional<QDateTime> parseIso(const QString &input)
{
    // Groups 1 to 3 hold the date, 4 to 6 an optional time, 7 a fraction of up to nine digits, 8
    // the zone; absent groups read as 0, so a bare date gives midnight.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(input.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (!m.captured(7).isEmpty())
        ms = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone != u"Z") {
        const int sign = zone.startsWith(u'-') ? -1 : 1;
        // "+05:30", "+0530" and "+05" all reduce to plain digits; "+05:30" gives 5*3600 + 30*60 =
        // 19800 seconds.
        const QString digits = zone.mid(1).remove(u':');
        offset = sign * (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60);
    }
    return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

} // namespace mirevo::dates
