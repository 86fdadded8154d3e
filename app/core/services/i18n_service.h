#pragma once
// The interface language (Lithuanian or English): switching it, reading the current
// one, and the list the language chooser offers. The localisation engine keeps its own
// copy under the preference "locale"; this service keeps "user_language" in secure
// storage and the API client's language segment in step.
#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace mirevo {

struct LanguageEntry
{
    QString code;
    QString name;       // in the current interface language
    QString nativeName; // the language's own name

    Json toJson() const;
};

class I18nService
{
public:
    // Start step: reads "user_language" and checks it; changes nothing, never fails.
    static QCoro::Task<void> initialize();
    // An unsupported code becomes "lt". Throws "Failed to change language: ..." when the
    // switch itself fails; the stored copy is written afterwards and its failure ignored.
    static QCoro::Task<void> changeLanguage(QString code);
    static QString getCurrentLanguageCode();
    static QList<LanguageEntry> getAvailableLanguages();
    static QString getLanguageName(const QString &code);

    static QString _getNativeLanguageName(const QString &code);
    // "lt" or "en"; anything else (none included) is "lt".
    static QString _validateAndGetLocale(const QString &code);
};

// Kiosk check run after the first frame; nothing to do on this platform.
class KioskService
{
public:
    static QCoro::Task<void> ensureKioskOnLaunch();
};

} // namespace mirevo
