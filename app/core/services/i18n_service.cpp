/*
 * Switches the interface language and builds the language chooser's list. Every incoming code
 * first goes through _validateAndGetLocale. changeLanguage sets the localisation engine and checks
 * that the switch took. It then sets ApiService::currentLocale and only after that writes the
 * stored copy, so a failed switch leaves storage untouched. The chooser's list pairs each
 * supported code with its name in the current language and its own name.
 */
#include "core/services/i18n_service.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"

#include <stdexcept>

namespace mirevo {

Json LanguageEntry::toJson() const
{
    Json j = Json::object();
    j["code"] = code.toStdString();
    j["name"] = name.toStdString();
    j["nativeName"] = nativeName.toStdString();
    return j;
}

QString I18nService::_validateAndGetLocale(const QString &code)
{
    // Membership in Localization::supportedLanguages decides: "en" passes, while "fr" becomes
    // "lt".
    return Localization::supportedLanguages().contains(code) ? code : QStringLiteral("lt");
}

QCoro::Task<void> I18nService::initialize()
{
    try {
        const auto saved = co_await AppStorage::read(QString::fromLatin1(storage_keys::userLanguage));
        (void)_validateAndGetLocale(saved.value_or(QString()));
    } catch (...) {
        // A failed read is logged here rather than rethrown, so the start step carries on.
        logCaught(lcStorage, "the saved language could not be read");
    }
}

QCoro::Task<void> I18nService::changeLanguage(QString code)
{
    const QString lang = _validateAndGetLocale(code);
    try {
        Localization::instance().setLanguage(lang);
        // Comparing the engine's language after setLanguage turns a silent fallback into an error,
        // so ApiService::currentLocale changes only once the interface has really switched.
        if (Localization::instance().language() != lang)
            throw std::runtime_error("the translations of \"" + lang.toStdString() + "\" could not be loaded");
        ApiService::currentLocale = lang;
    } catch (const std::exception &e) {
        // Any failure above, the check included, reaches callers with this prefix, and the storage
        // write below is then skipped.
        throw std::runtime_error(std::string("Failed to change language: ") + e.what());
    }
    try {
        co_await AppStorage::write(QString::fromLatin1(storage_keys::userLanguage), lang);
    } catch (...) {
        // The interface already switched; the next start falls back to "locale" for the texts.
    }
}

QString I18nService::getCurrentLanguageCode() { return Localization::instance().language(); }

QList<LanguageEntry> I18nService::getAvailableLanguages()
{
    QList<LanguageEntry> out;
    // The order follows supportedLanguages, and names are computed on each call, so they follow
    // the current interface language.
    for (const QString &code : Localization::supportedLanguages())
        out.append({code, getLanguageName(code), _getNativeLanguageName(code)});
    return out;
}

QString I18nService::getLanguageName(const QString &code)
{
    if (code == u"lt")
        return t(QStringLiteral("language.lithuanian"));
    if (code == u"en")
        return t(QStringLiteral("language.english"));
    // Codes with no translated name show upper-cased, e.g. "de" gives "DE".
    return code.toUpper();
}

QString I18nService::_getNativeLanguageName(const QString &code)
{
    if (code == u"lt")
        return QStringLiteral("Lietuvių");
    if (code == u"en")
        return QStringLiteral("English");
    return code.toUpper();
}

QCoro::Task<void> KioskService::ensureKioskOnLaunch() { co_return; }

} // namespace mirevo
