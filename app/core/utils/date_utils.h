#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

namespace mirevo::dates {

// ISO 8601 local time without offset, with milliseconds: 2025-03-01T14:05:09.123
QString isoLocal(const QDateTime &dt);
// ISO 8601 local time without offset, whole seconds: 2025-03-01T14:05:09
QString isoLocalSeconds(const QDateTime &dt);
// "yyyy-MM-dd HH:mm" in local time, as dates are shown.
QString display(const QDateTime &dt);
// Parses ISO 8601 (with or without offset or "Z", with or without fractions) to local time.
std::optional<QDateTime> parseIso(const QString &text);

} // namespace mirevo::dates
