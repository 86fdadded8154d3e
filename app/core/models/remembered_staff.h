#pragma once
// A staff member enrolled for PIN quick login on this till. The token is a secret:
// keep it out of logs and screens.
#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

struct RememberedStaff
{
    std::int64_t staffId = 0;
    QString name;
    QString token;

    // None unless "staff_id" is an integer and "token" a text.
    static std::optional<RememberedStaff> fromJson(const Json &json);
    Json toJson() const;
    // Avatar letters: first letters of the first and last words, "?" for no name.
    QString initials() const;

    friend bool operator==(const RememberedStaff &, const RememberedStaff &) = default;
};

} // namespace mirevo
