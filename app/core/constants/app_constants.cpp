#include "core/constants/app_constants.h"

#include "core/constants/build_config.h"

namespace mirevo {

QString AppConstants::manualUrl(const QString &languageCode)
{
    const QString page = languageCode == u"en" ? QStringLiteral("/en/till") : QStringLiteral("/till");
    QString host = config::docsHost();
    while (host.endsWith(u'/'))
        host.chop(1);
    return host + page;
}

} // namespace mirevo
