#pragma once
#include <QString>

namespace mirevo {

class AppConstants
{
public:
    // The user guide page on the documentation host: English for "en", else Lithuanian.
    static QString manualUrl(const QString &languageCode);
};

} // namespace mirevo
