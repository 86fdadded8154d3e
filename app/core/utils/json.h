#pragma once
// Wire JSON keeps key order and keeps 6 apart from 6.0, which QJsonObject does not.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects a document from outside may have. Copying,
// printing and comparing a parsed value recurse once per level, so a deeper document
// could overflow the stack (a 1 MB main thread stack holds only a few thousand levels).
inline constexpr int kMaxJsonDepth = 64;

enum class JsonParseError { none, syntax, tooDeep };

// Parses bytes as JSON; nullopt on a syntax error or nesting deeper than kMaxJsonDepth
// (never throws). The reason is written to *error when given.
std::optional<Json> parseJson(const QByteArray &bytes, JsonParseError *error = nullptr);
std::optional<Json> parseJson(const QString &text, JsonParseError *error = nullptr);

QByteArray toBytes(const Json &value);
QString toQString(const Json &value);

// Strict readers: only the JSON type itself counts.
std::optional<std::int64_t> jsonInt(const Json &value);         // integer numbers only
std::optional<double> jsonReal(const Json &value);              // any number (integer or real)
std::optional<QString> jsonString(const Json &value);           // strings only
std::optional<bool> jsonBool(const Json &value);                // booleans only

// A real number with its fraction dropped, when the result fits a 64-bit integer; none
// for NaN, infinities and anything outside the range (a plain cast would be undefined).
std::optional<std::int64_t> truncatedInt(double value);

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
