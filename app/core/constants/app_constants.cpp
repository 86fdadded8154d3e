/*
 * Builds the user guide address by joining the documentation host to a page path chosen by
 * language.
 */
#include "core/constants/app_constants.h"

#include "core/constants/build_config.h"
#include "core/utils/url_rules.h"

namespace mirevo {

QString AppConstants::manualUrl(const QString &languageCode)
{
    // Only the exact code "en" gets "/en/till"; any other code, an empty one included, gets
    // "/till".
    const QString page = languageCode == u"en" ? QStringLiteral("/en/till") : QStringLiteral("/till");
    // The host loses any trailing slash first, so joining it to the page never gives a double
    // slash.
    return url_rules::withoutTrailingSlash(config::docsHost()) + page;
}

} // namespace mirevo
