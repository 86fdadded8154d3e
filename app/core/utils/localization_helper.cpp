/*
 * Turns a backend value that is a per-language JSON object, or a string holding one, into the text
 * to show. The short form passes Localization's current language to the long form, which parses
 * the value and searches its entries.
 */
#include "core/utils/localization_helper.h"

#include "core/utils/localization.h"

namespace mirevo {

QString LocalizationHelper::getLocalizedText(const std::optional<Json> &value, const QString &fallback)
{
    return getLocalizedText(value, fallback, Localization::instance().language());
}

QString LocalizationHelper::getLocalizedText(const std::optional<Json> &value, const QString &fallback, const QString &language)
{
    if (!value || value->is_null())
        return fallback;
    Json object;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>());
        auto parsed = parseJson(text);
        // A string that is not the JSON text of an object is shown as it is.
        if (!parsed || !parsed->is_object())
            return text;
        object = std::move(*parsed);
    } else if (value->is_object()) {
        object = *value;
    } else {
        return jsonText(*value);
    }
    if (object.empty())
        return fallback;

    auto entry = [&](const std::string &key) -> std::optional<QString> {
        auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return std::nullopt;
        const QString text = jsonText(*it);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    // E.g. language "de" with {"lt": "", "en": "Coffee"}: there is no "de", the empty "lt" is
    // skipped, and "en" gives "Coffee".
    for (const std::string &key : {language.toStdString(), std::string("lt"), std::string("en")})
        if (auto text = entry(key))
            return *text;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (auto text = entry(it.key()))
            return *text;
    return fallback;
}

} // namespace mirevo
