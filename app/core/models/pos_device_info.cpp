/*
 * Converts the till's device record between backend JSON and this struct, and builds its display
 * label. fromJson gives none unless the input is an object holding both required keys; toJson
 * writes an absent shop id or name as JSON null.
 */
#include "core/models/pos_device_info.h"

namespace mirevo {

std::optional<PosDeviceInfo> PosDeviceInfo::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto code = jsonString(jsonAt(json, "code"));
    const auto partnerId = jsonInt(jsonAt(json, "partner_id"));
    if (!code || !partnerId)
        return std::nullopt;
    PosDeviceInfo d;
    d.code = *code;
    d.partnerId = *partnerId;
    d.shopId = jsonInt(jsonAt(json, "shop_id"));
    d.name = jsonString(jsonAt(json, "name"));
    return d;
}

Json PosDeviceInfo::toJson() const
{
    Json j = Json::object();
    j["code"] = toStd(code);
    j["partner_id"] = partnerId;
    j["shop_id"] = shopId ? Json(*shopId) : Json(nullptr);
    j["name"] = name ? Json(toStd(*name)) : Json(nullptr);
    return j;
}

QString PosDeviceInfo::label() const
{
    const QString trimmed = name ? name->trimmed() : QString();
    // A name that is empty or only whitespace counts as none, so the label is then the code alone.
    return trimmed.isEmpty() ? code : code + QStringLiteral(" (") + trimmed + QLatin1Char(')');
}

} // namespace mirevo
