#pragma once
// The signed-in staff member as the backend describes it. Absent or null fields take
// their defaults; a field of the wrong type throws RecordTypeError.
#include "core/models/shop.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace mirevo {

struct Partner
{
    std::int64_t id = 0;
    QString name;
    std::optional<QString> logo;
    std::optional<QString> primaryColor;
    std::optional<QString> secondaryColor;

    static Partner fromJson(const Json &json);
    Json toJson() const;
};

struct UserStaffDetails
{
    QString position;
    QString department;
    std::int64_t partnerId = 0;
    std::optional<QList<std::int64_t>> shopsIds;
    bool requiresShopSelection = false;
    // The staff id used for PIN quick login; not the user's id.
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> defaultShopId;
    bool quickLoginAvailable = false;
    bool hasPin = false;

    static UserStaffDetails fromJson(const Json &json);
    Json toJson() const;
};

struct User
{
    std::int64_t id = 0;
    QString name;
    QString email;
    QString phone;
    QString role;
    QStringList permissions;
    UserStaffDetails staffDetails;
    QList<Shop> shops;
    std::optional<Partner> partner;

    static User fromJson(const Json &json);
    Json toJson() const;
    User copyWith(QList<Shop> newShops) const;
};

} // namespace mirevo
