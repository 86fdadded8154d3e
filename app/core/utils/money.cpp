/*
 * Rounds amounts to cents and turns them into wire and display forms; every form rounds through
 * round() first, and grouped() picks its thousands separator from the current language.
 */
#include "core/utils/money.h"

#include "core/utils/localization.h"

#include <cmath>

namespace mirevo::money {

double round(double amount)
{
    // NaN and infinities become 0 rather than reaching the backend.
    if (!std::isfinite(amount))
        return 0.0;
    // Same rule as the backend: the amount times 100, rounded halves away from zero.
    const double r = std::round(amount * 100.0) / 100.0;
    return r == 0.0 ? 0.0 : r; // no "-0.0" on the wire
}

Json toJson(double amount) { return Json(round(amount)); }

QString toText(double amount) { return shortestDecimal(round(amount)); }

QString twoDecimals(double amount) { return QString::number(round(amount), 'f', 2); }

QString grouped(double amount)
{
    QString text = twoDecimals(amount);
    const QChar separator = Localization::instance().language() == u"en" ? QChar(u',') : QChar(0x00A0);
    const qsizetype start = text.startsWith(u'-') ? 1 : 0;
    // Inserts right to left, so earlier positions stay valid: "12345.67" gets a separator at 2,
    // giving "12 345.67"; the loop stops before the sign.
    for (qsizetype at = text.indexOf(u'.') - 3; at > start; at -= 3)
        text.insert(at, separator);
    return text;
}

QString format(double amount)
{
    const double r = round(amount);
    if (r < 0)
        return QStringLiteral("-€") + grouped(-r);
    return QStringLiteral("€") + grouped(r);
}

QString discount(double amount)
{
    return QString(kMinusSign) + QStringLiteral("€") + grouped(std::fabs(amount));
}

} // namespace mirevo::money
