#include "core/utils/json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mirevo {

namespace {
struct TooDeep
{
};
} // namespace

std::optional<Json> parseJson(const QByteArray &bytes, JsonParseError *error)
{
    // The callback sees the depth of every container as it opens; the parse stops at the
    // first one that would be too deep, before anything deeper is built.
    const Json::parser_callback_t limit = [](int depth, Json::parse_event_t event, Json &) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth >= kMaxJsonDepth)
            throw TooDeep{};
        return true;
    };
    JsonParseError reason = JsonParseError::none;
    std::optional<Json> result;
    try {
        Json v = Json::parse(bytes.constBegin(), bytes.constEnd(), limit, false);
        if (v.is_discarded())
            reason = JsonParseError::syntax;
        else
            result = std::move(v);
    } catch (const TooDeep &) {
        reason = JsonParseError::tooDeep;
    }
    if (error)
        *error = reason;
    return result;
}

std::optional<Json> parseJson(const QString &text, JsonParseError *error) { return parseJson(text.toUtf8(), error); }

QByteArray toBytes(const Json &value)
{
    // Replace invalid UTF-8 rather than throw: the text came from outside.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString toQString(const Json &value) { return QString::fromUtf8(toBytes(value)); }

std::optional<std::int64_t> jsonInt(const Json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return std::int64_t(u);
        }
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<std::int64_t> truncatedInt(double value)
{
    // 2^63 is exact as a double; every double below it in magnitude truncates into range.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    if (whole >= kLimit || whole < -kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::optional<double> jsonReal(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

std::optional<QString> jsonString(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return std::nullopt;
}

std::optional<bool> jsonBool(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    return std::nullopt;
}

std::optional<std::int64_t> jsonIntLoose(const Json &value)
{
    if (auto i = jsonInt(value))
        return i;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return std::int64_t(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        std::int64_t out = 0;
        const char *b = s.data();
        const char *e = s.data() + s.size();
        auto [p, ec] = std::from_chars(b, e, out);
        if (ec == std::errc() && p == e && !s.empty())
            return out;
    }
    return std::nullopt;
}

std::optional<double> jsonRealLoose(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

const Json &jsonAt(const Json &object, const char *key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString shortestDecimal(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN") : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    QString s = QString::fromLatin1(buf, int(p - buf));
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'E'))
        s += QStringLiteral(".0");
    return s;
}

QString jsonText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return shortestDecimal(value.get<double>());
    default:
        return toQString(value);
    }
}

} // namespace mirevo
