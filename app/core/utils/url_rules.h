#pragma once
// The two URL rules every client follows, in one place.
#include <QString>

namespace mirevo::url_rules {

// An "http://" or "https://" address (any letter case), which goes out as given instead of
// under the API base URL.
inline bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A base URL without its trailing slashes, so "base + /path" never doubles one.
inline QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace mirevo::url_rules
