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
    QList<ColourPair> pairs = {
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

        // The selected till tab is filled with the ink the focus ring is drawn in: its ring
        // takes a second, inner line in the label's colour.
        {QStringLiteral("focus ring on a selected till tab"), C::inkInverted(), C::interactive(), R::edge, {}},

        // The mark of sales to check (an amber button) and the review's "send again".
        {QStringLiteral("amber button label"), C::onBanner(C::warning()), C::warning(), R::text, {}},
        {QStringLiteral("amber action on a question"), C::warningNote(), C::surface(), R::text, {}},

        // The payment sheet's line on what the customer chose in the app.
        {QStringLiteral("amber note on a sheet"), C::warningNote(), C::surface(), R::text, {}},

        // Top banners and snack bars: words and icon on the banner's fill.
        {QStringLiteral("success banner"), C::onBanner(C::bannerSuccess()), C::bannerSuccess(), R::text, {}},
        {QStringLiteral("error banner"), C::onBanner(C::bannerError()), C::bannerError(), R::text, {}},
        {QStringLiteral("warning banner"), C::onBanner(C::bannerWarning()), C::bannerWarning(), R::text, {}},
        {QStringLiteral("info banner"), C::onBanner(C::bannerInfo()), C::bannerInfo(), R::text, {}},

        // The catalogue's category band.
        {QStringLiteral("category band"), C::onCatalogueBand(), C::catalogueBand(), R::text, {}},

        // Coupon tiles.
        {QStringLiteral("active coupon"), C::couponActiveInk(), C::couponActiveFill(), R::text, {}},
        {QStringLiteral("reserved coupon"), C::couponPendingInk(), C::couponPendingFill(), R::text, {}},
        {QStringLiteral("reserved coupon's countdown"), C::couponCountdown(), C::couponPendingFill(), R::text, {}},
        {QStringLiteral("used coupon"), C::couponUsedInk(), C::neutralFill(), R::disabled, QStringLiteral("active coupon")},

        // Shared controls and sheets.
        {QStringLiteral("secondary button label"), C::ink(), C::secondaryButton(), R::text, {}},
        {QStringLiteral("second line on a sheet panel"), C::sheetPanelMutedText(), C::sheetPanel(), R::text, {}},
        {QStringLiteral("selected staging option's description"), C::warningText(), C::warningTile(), R::text, {}},
        {QStringLiteral("selected production option's description"), C::successText(), C::successTile(), R::text, {}},
        {QStringLiteral("update card's arrow on its tile"), C::updateArrow(), C::updateTint(), R::edge, {}},
        {QStringLiteral("profile notice"), C::onPaleGreen(), C::successTile(), R::text, {}},
        {QStringLiteral("till type note on the profile details"), C::greenText(), C::surfaceMuted(), R::text, {}},
        {QStringLiteral("till type on its grey chip"), C::greenText(), C::appBg(), R::text, {}},
        {QStringLiteral("full till type on its green chip"), C::greenText(), C::lightPrimary(), R::text, {}},
        // An unselected environment option's icon on its tile: the pale tile of the light
        // theme would leave the dark theme's light icon at 1.05:1, so there the tile is dark.
        {QStringLiteral("an option's icon on its tile"), C::ink(), C::neutralFillSoft(), R::edge, {}},
    };
    // Where the dark theme departs from the light one for legibility, and where a faint line
    // of the light theme marks a control on the dark one.
    if (C::isDark())
        pairs << ColourPair{QStringLiteral("words on a primary button"), C::onPrimary(), C::primary(), R::text, {}}
              << ColourPair{QStringLiteral("field edge on the page"), C::fieldEdge(), C::screenBg(), R::edge, {}}
              << ColourPair{QStringLiteral("field edge on a card"), C::fieldEdge(), C::surface(), R::edge, {}}
              << ColourPair{QStringLiteral("secondary button on the page"), C::secondaryButton(), C::screenBg(), R::edge, {}}
              << ColourPair{QStringLiteral("secondary button on a card"), C::secondaryButton(), C::surface(), R::edge, {}}
              << ColourPair{QStringLiteral("printer card edge on the page"), C::printerCardBorder(), C::screenBg(), R::edge, {}}
              << ColourPair{QStringLiteral("quiz answer edge on a card"), C::gameRowBorder(), C::surface(), R::edge, {}};
    return pairs;
}

} // namespace mirevo
