#pragma once
// Wire JSON keeps key order and keeps 6 apart from 6.0, which QJsonObject does not.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

using Json = nlohmann::ordered_json;

// Parses bytes as JSON; nullopt on any syntax error (never throws).
std::optional<Json> parseJson(const QByteArray &bytes);
std::optional<Json> parseJson(const QString &text);

QByteArray toBytes(const Json &value);
QString toQString(const Json &value);

// Strict readers: only the JSON type itself counts.
std::optional<std::int64_t> jsonInt(const Json &value);         // integer numbers only
std::optional<double> jsonReal(const Json &value);              // any number (integer or real)
std::optional<QString> jsonString(const Json &value);           // strings only
std::optional<bool> jsonBool(const Json &value);                // booleans only

// Lenient readers for backend fields that arrive either as numbers or as text.
std::optional<std::int64_t> jsonIntLoose(const Json &value);    // integer, whole real, or decimal text
std::optional<double> jsonRealLoose(const Json &value);         // number or numeric text

// Member lookup that tolerates a non-object and a missing key.
const Json &jsonAt(const Json &object, const char *key);

// The text a value reads as when printed: strings as they are, null as "null",
// whole reals with ".0", containers as compact JSON.
QString jsonText(const Json &value);

// Shortest decimal text of a double, with ".0" on whole values (12 -> "12.0").
QString shortestDecimal(double value);

inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromStdString(s); }

} // namespace mirevo
