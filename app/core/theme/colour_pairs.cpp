#include "core/theme/colour_pairs.h"

#include "core/theme/app_colors.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<ColourPair> colourPairs()
{
    using C = AppColors;
    using R = ColourPair::Rule;
    return {
        // Pages, cards and their texts.
        {QStringLiteral("ink on a card"), C::ink(), C::surface(), R::text, {}},
        {QStringLiteral("body text on a card"), C::textBody(), C::surface(), R::text, {}},
        {QStringLiteral("grey text on a card"), C::grayText(), C::surface(), R::text, {}},
        {QStringLiteral("grey text on the page"), C::grayText(), C::screenBg(), R::text, {}},

        // The till's pay button, enabled and disabled.
        {QStringLiteral("pay label"), C::onPay(), C::payFill(), R::text, {}},
        {QStringLiteral("pay button on the side card"), C::payFill(), C::surface(), R::edge, {}},
        {QStringLiteral("pay button enabled against disabled"), C::payFill(), C::payFillDisabled(), R::edge, {}},
        {QStringLiteral("disabled pay label"), C::onPayDisabled(), C::payFillDisabled(), R::disabled,
         QStringLiteral("pay label")},

        // Park, parked and points under it.
        {QStringLiteral("till action label"), C::tillAction(), C::surface(), R::text, {}},
        {QStringLiteral("till action edge"), C::tillAction(), C::surface(), R::edge, {}},
        {QStringLiteral("disabled till action label"), C::tillActionDisabled(), C::surface(), R::disabled,
         QStringLiteral("till action label")},

        // The catalogue's category band.
        {QStringLiteral("category band"), C::onCatalogueBand(), C::catalogueBand(), R::text, {}},

        // Coupon tiles.
        {QStringLiteral("active coupon"), C::couponActiveInk(), C::couponActiveFill(), R::text, {}},
        {QStringLiteral("reserved coupon"), C::couponPendingInk(), C::couponPendingFill(), R::text, {}},
        {QStringLiteral("reserved coupon's countdown"), C::couponCountdown(), C::couponPendingFill(), R::text, {}},
        {QStringLiteral("used coupon"), C::couponUsedInk(), C::neutralFill(), R::disabled, QStringLiteral("active coupon")},
    };
}

} // namespace mirevo
