#pragma once
// The URL rules every client follows, in one place.
#include <QString>
#include <QUrl>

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

// A web address with a host that an image from the backend may be fetched from: anything
// else ("file:", a bare path) would read something other than the web.
inline bool isWebAddress(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    return address.isValid() && (address.scheme() == u"https" || address.scheme() == u"http") && !address.host().isEmpty();
}

} // namespace mirevo::url_rules
