#include "features/pos/sale/sale_ids.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mirevo {

std::optional<std::int64_t> wholeNumberOf(const Json &value)
{
    if (const std::optional<std::int64_t> i = jsonInt(value))
        return i;
    if (!value.is_string())
        return std::nullopt;
    const std::string &text = value.get_ref<const std::string &>();
    std::int64_t out = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return out;
}

std::optional<std::int64_t> cutToWhole(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    if (std::fabs(whole) > kLargestWhole)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::optional<std::int64_t> cutToWhole(const Json &value)
{
    // An integer is taken as it is; only reals and text need the cut.
    if (const std::optional<std::int64_t> i = jsonInt(value))
        return i;
    if (const std::optional<double> d = jsonRealLoose(value))
        return cutToWhole(*d);
    return std::nullopt;
}

std::int64_t wholePoints(double points)
{
    if (std::isnan(points))
        return 0;
    // Held at the range rather than zeroed: a figure too large to hold must still count as
    // over any limit it is checked against.
    return *cutToWhole(std::clamp(points, -kLargestWhole, kLargestWhole));
}

std::optional<std::int64_t> cardIdOf(const Json &customer) { return wholeNumberOf(jsonAt(jsonAt(customer, "card"), "id")); }

std::optional<std::int64_t> ownerIdOf(const Json &customer) { return wholeNumberOf(jsonAt(jsonAt(customer, "owner"), "id")); }

std::optional<std::int64_t> couponIdOf(const Json &value) { return wholeNumberOf(value); }

std::optional<std::int64_t> productIdOf(const Json &value) { return jsonInt(value); }

std::optional<std::int64_t> tierIdOf(const Json &customer)
{
    const Json &tier = jsonAt(customer, "tier");
    if (!tier.is_object())
        return std::nullopt;
    return cutToWhole(jsonAt(tier, "id"));
}

} // namespace mirevo
