/*
 * Reads and writes a remembered staff login as JSON and derives the initials shown for it.
 * fromJson needs an integer staff_id and a text token, and a null or missing name becomes empty.
 */
#include "core/models/remembered_staff.h"

#include <QRegularExpression>

namespace mirevo {

std::optional<RememberedStaff> RememberedStaff::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto staffId = jsonInt(jsonAt(json, "staff_id"));
    const auto token = jsonString(jsonAt(json, "token"));
    if (!staffId || !token)
        return std::nullopt;
    RememberedStaff s;
    s.staffId = *staffId;
    s.token = *token;
    const Json &name = jsonAt(json, "name");
    s.name = name.is_null() ? QString() : jsonText(name);
    return s;
}

Json RememberedStaff::toJson() const
{
    Json j = Json::object();
    j["staff_id"] = staffId;
    j["name"] = toStd(name);
    j["token"] = toStd(token);
    return j;
}

QString RememberedStaff::initials() const
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList parts = name.trimmed().split(space, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("?");
    // The result has at most two letters: the first letter of the first word and of the last word,
    // so "ab cd ef" gives "AE". A single word gives one letter.
    QString out = parts.first().left(1);
    if (parts.size() > 1)
        out += parts.last().left(1);
    return out.toUpper();
}

} // namespace mirevo
