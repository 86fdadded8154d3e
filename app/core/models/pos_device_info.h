#pragma once
// The till's device record as the backend describes it.
#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

struct PosDeviceInfo
{
    QString code;
    std::int64_t partnerId = 0;
    std::optional<std::int64_t> shopId;
    std::optional<QString> name;

    // None unless "code" is a text and "partner_id" an integer.
    static std::optional<PosDeviceInfo> fromJson(const Json &json);
    Json toJson() const;
    // "K7Q-2MX (Kasa 1)", or the code alone without a name.
    QString label() const;

    friend bool operator==(const PosDeviceInfo &, const PosDeviceInfo &) = default;
};

} // namespace mirevo
