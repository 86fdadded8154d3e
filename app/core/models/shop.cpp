/*
 * Reads a Shop from backend JSON and writes it back in the same snake-case shape. fromJson checks
 * each field through small helpers that treat a null value as absent. The id, name, address and
 * city must be present, and any present field of the wrong kind throws RecordTypeError naming that
 * field. Absent optional fields keep the member defaults, and toJson writes them back as null,
 * which fromJson reads as absent again.
 */
#include "core/models/shop.h"

#include "core/models/record_error.h"

namespace mirevo {

namespace {

// Gives a pointer to the value under key, or nullptr when that value is null, so each reader tests
// presence and type in one place.
const Json *present(const Json &json, const char *key)
{
    const Json &v = jsonAt(json, key);
    return v.is_null() ? nullptr : &v;
}

[[noreturn]] void typeError(const char *key, const char *type)
{
    throw RecordTypeError(std::string("Shop field \"") + key + "\" must be " + type);
}

QString requiredText(const Json &json, const char *key)
{
    const Json *v = present(json, key);
    if (!v || !v->is_string())
        typeError(key, "a text");
    return fromStd(v->get<std::string>());
}

// Null or absent gives none, but a present value that is not a text throws rather than falling
// back to none.
std::optional<QString> optionalText(const Json &json, const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        typeError(key, "a text");
    return fromStd(v->get<std::string>());
}

Json textOrNull(const std::optional<QString> &s)
{
    return s ? Json(toStd(*s)) : Json(nullptr);
}

} // namespace

Shop Shop::fromJson(const Json &json)
{
    if (!json.is_object())
        throw RecordTypeError("Shop must be a JSON object");
    Shop s;
    const Json *id = present(json, "id");
    if (!id)
        typeError("id", "an integer");
    // Both checks give the same error, so a missing id and one that jsonInt cannot read as an
    // integer look alike to the caller.
    const auto idValue = jsonInt(*id);
    if (!idValue)
        typeError("id", "an integer");
    s.id = *idValue;
    s.name = requiredText(json, "name");
    s.address = requiredText(json, "address");
    s.city = requiredText(json, "city");
    s.description = optionalText(json, "description");
    s.logoUrl = optionalText(json, "logo_url");
    if (const Json *active = present(json, "is_active")) {
        if (!active->is_boolean())
            typeError("is_active", "a bool");
        s.isActive = active->get<bool>();
    }
    // A null or absent pos_type keeps the default "simple", and toJson always writes the text
    // back.
    if (auto posType = optionalText(json, "pos_type"))
        s.posType = *posType;
    if (const Json *meta = present(json, "metadata")) {
        if (!meta->is_object())
            typeError("metadata", "a map");
        s.metadata = *meta;
    }
    return s;
}

Json Shop::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = toStd(name);
    j["address"] = toStd(address);
    j["city"] = toStd(city);
    j["description"] = textOrNull(description);
    j["logo_url"] = textOrNull(logoUrl);
    j["is_active"] = isActive;
    j["pos_type"] = toStd(posType);
    j["metadata"] = metadata ? *metadata : Json(nullptr);
    return j;
}

QString Shop::toString() const
{
    return QStringLiteral("Shop(id: %1, name: %2, address: %3, city: %4, posType: %5, isActive: %6)")
        .arg(QString::number(id), name, address, city, posType,
             isActive ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace mirevo
