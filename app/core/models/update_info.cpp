/*
 * Reads one update from the feed and compares version strings part by part. versionParts turns a
 * version into three numbers, and isNewerThan compares them starting from the first part.
 */
#include "core/models/update_info.h"

#include <QRegularExpression>

#include <array>

namespace mirevo {

namespace {

QString textOf(const Json &value)
{
    return value.is_null() ? QString() : jsonText(value);
}

// Splits on dots, plus and minus signs and keeps the first three pieces: "1.4.2-beta" gives {1, 4,
// 2}, and "2.0" gives {2, 0, 0}.
std::array<qint64, 3> versionParts(const QString &version)
{
    static const QRegularExpression separators(QStringLiteral("[.+-]"));
    const QStringList pieces = version.split(separators);
    std::array<qint64, 3> parts{0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const qint64 n = pieces[i].toLongLong(&ok);
        parts[i] = ok ? n : 0;
    }
    return parts;
}

} // namespace

UpdateInfo UpdateInfo::fromJson(const Json &feed)
{
    const Json &build = jsonAt(jsonAt(jsonAt(feed, "platforms"), "windows"), "x86_64");
    UpdateInfo info;
    info.version = textOf(jsonAt(feed, "version"));
    info.url = textOf(jsonAt(build, "url"));
    info.signature = textOf(jsonAt(build, "signature"));
    return info;
}

// The first differing part decides: 1.10.0 is newer than 1.9.3 since 10 > 9, and three equal parts
// give false.
bool UpdateInfo::isNewerThan(const QString &runningVersion) const
{
    const auto mine = versionParts(version);
    const auto theirs = versionParts(runningVersion);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i] != theirs[i])
            return mine[i] > theirs[i];
    }
    return false;
}

} // namespace mirevo
