/*
 * Formats dashboard figures as text. Each value is first rounded, with halves going away from
 * zero, to the number of decimals shown, and any non-finite value is shown as zero.
 */
#include "features/dashboard/stat_format.h"

#include <cmath>
#include <limits>

namespace mirevo::stat_format {

namespace {
double scaledRound(double value, int decimals)
{
    if (!std::isfinite(value))
        return 0.0;
    const double scale = std::pow(10.0, decimals);
    // std::round takes halves away from zero; adding 0.0 turns -0 into 0.
    return std::round(value * scale) / scale + 0.0;
}
} // namespace

QString fixed(double value, int decimals)
{
    return QString::number(scaledRound(value, decimals), 'f', decimals);
}

std::int64_t whole(double value)
{
    const double r = scaledRound(value, 0);
    if (r >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    if (r <= double(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

QString grouped(std::int64_t value)
{
    QString digits = QString::number(value);
    const int first = digits.startsWith(u'-') ? 1 : 0;
    // Inserts a comma every three digits from the right but never just after a leading minus:
    // -1234567 becomes "-1,234,567", while -123 gets none.
    for (int i = digits.size() - 3; i > first; i -= 3)
        digits.insert(i, u',');
    return digits;
}

QString money(double amount)
{
    // The euro sign comes first and the amount has no thousands separators, so 1234.5 shows as
    // "€1234.50".
    return QStringLiteral("€") + fixed(amount, 2);
}

QString average(double value)
{
    return fixed(value, 1);
}

QString rate(double value)
{
    return fixed(value, 1) + QStringLiteral("%");
}

} // namespace mirevo::stat_format
