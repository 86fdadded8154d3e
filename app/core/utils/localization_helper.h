#pragma once
// Picks the current language's text out of a backend text that comes as a per-language
// object ({"lt": ..., "en": ...}) or as the JSON text of one, as the backend sends the
// names and descriptions of games, coupons, rewards and products.
#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace mirevo {

class LocalizationHelper
{
public:
    // None or null gives the fallback; a text that is not a JSON object is answered as
    // it is; an object gives its first non-empty entry among the current language, "lt",
    // "en" and then its own order, else the fallback.
    static QString getLocalizedText(const std::optional<Json> &value, const QString &fallback = QString());
    static QString getLocalizedText(const std::optional<Json> &value, const QString &fallback, const QString &language);
};

} // namespace mirevo
