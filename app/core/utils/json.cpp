/*
 * Parses JSON through nlohmann's SAX interface with a handler that passes every event on to the
 * library's DOM builder while counting nesting, so over-deep input is refused before it is built;
 * the rest are typed readers that answer nullopt instead of throwing on a wrong type, and printers
 * that keep reals apart from integers.
 */
#include "core/utils/json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mirevo {

namespace {

// Builds the tree as nlohmann's own DOM parser does and counts the nesting as containers
// open and close, refusing the first one past kMaxJsonDepth before anything deeper is
// built. (A parse callback would do the counting too, but nlohmann then rescans the parent
// container after every element it keeps, which makes a long list quadratic.)
class DepthLimitedSax
{
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The builder writes into the caller's value; false makes it report errors by returning false
    // rather than throwing.
    explicit DepthLimitedSax(Json &result) : m_dom(result, false) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return m_dom.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t &text) { return m_dom.number_float(v, text); }
    bool string(string_t &v) { return m_dom.string(v); }
    bool binary(binary_t &v) { return m_dom.binary(v); }
    bool key(string_t &v) { return m_dom.key(v); }
    // deeper() runs first, so a refused level is never started in the tree, and its false return
    // stops sax_parse at once.
    bool start_object(std::size_t n) { return deeper() && m_dom.start_object(n); }
    bool end_object()
    {
        --m_depth;
        return m_dom.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && m_dom.start_array(n); }
    bool end_array()
    {
        --m_depth;
        return m_dom.end_array();
    }
    // Any syntax error ends the parse; only the kind of failure reaches callers.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool deeper()
    {
        // With a limit of 64, 64 nested containers pass and the 65th opening is refused.
        if (++m_depth <= kMaxJsonDepth)
            return true;
        m_tooDeep = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace

std::optional<Json> parseJson(const QByteArray &bytes, JsonParseError *error)
{
    Json value;
    DepthLimitedSax sax(value);
    bool ok = false;
    try {
        // Strict mode makes trailing text after the value an error; the last false leaves comments
        // as syntax errors.
        ok = Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &sax, nlohmann::detail::input_format_t::json, true, false);
    } catch (const Json::exception &) {
        // Not thrown with exceptions off in the handler; kept as a syntax error all the same.
        ok = false;
    }
    JsonParseError reason = JsonParseError::none;
    std::optional<Json> result;
    // Depth is checked before ok because a refused start also makes ok false, and the reason must
    // read as too deep.
    if (sax.tooDeep())
        reason = JsonParseError::tooDeep;
    else if (!ok)
        reason = JsonParseError::syntax;
    else
        result = std::move(value);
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
            // Unsigned values above INT64_MAX, such as 2^64-1, give nullopt instead of wrapping.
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
    // Checked on the truncated value: 2^63 itself is refused, while -2^63 is the smallest int64
    // and passes.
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
        // Only whole reals below 9e15 in magnitude, where doubles are still exact integers: 3.0
        // gives 3, while 3.5 and 1e16 give nullopt.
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
        // from_chars must use the whole string: " 42", "42abc" and "+42" are refused, "-42" is
        // read.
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
        // Unlike the integer reader, surrounding spaces are trimmed here; any non-finite result is
        // refused.
        const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

const Json &jsonAt(const Json &object, const char *key)
{
    // Returned by reference, so a miss hands back one shared static null.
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
    // to_chars without a format gives the shortest text that reads back to the same double: 0.1
    // gives "0.1", 1e21 gives "1e+21".
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    QString s = QString::fromLatin1(buf, int(p - buf));
    // Whole values come out without a point, so 12 prints "12" and gains ".0"; exponent forms stay
    // as they are.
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
        // Arrays, objects and binary fall through to compact JSON text.
        return toQString(value);
    }
}

} // namespace mirevo
