#pragma once
// What the phone module does (app/modules/phone): the phone number library's country list
// and its reading of a number. Loaded when a phone entry first needs it (appModule), so that
// a start does not load the library and what it brings (protobuf, abseil).
#include "core/utils/phone_utils.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirevo::phone_module {

struct Table
{
    // Every region the library knows, with its dialling code, name, mask and example
    // number, by name; throws when the library's data cannot be read.
    QList<PhoneCountry> (*countries)();
    // The number in E.164 form when the library reads it as a mobile or fixed-line number of
    // the region; none otherwise.
    std::optional<QString> (*e164)(const QString &number, const QString &iso);
};

inline constexpr const char *kName = "phone";

} // namespace mirevo::phone_module
