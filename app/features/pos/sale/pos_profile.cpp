/*
 * Resolves the till's layout profile: a mode of "phone", "touch" or "desk" wins, any other mode
 * lets ResponsiveUtils::isDeskWidth decide from the width, and the keypad and layout flags come
 * straight from the options.
 */
#include "features/pos/sale/pos_profile.h"

#include "core/theme/responsive_utils.h"

#include <cmath>

namespace mirevo {

PosProfile PosProfile::resolve(double width) { return resolve(width, Options{}); }

PosProfile PosProfile::resolve(double width, const Options &options)
{
    PosProfile p;
    if (options.mode == u"phone")
        p.mode = PosMode::phone;
    else if (options.mode == u"touch")
        p.mode = PosMode::touch;
    else if (options.mode == u"desk")
        p.mode = PosMode::desk;
    else
        p.mode = ResponsiveUtils::isDeskWidth(width) ? PosMode::desk : PosMode::phone;
    p.showKeypad = options.keypad != u"hide";
    p.largeButtons = options.largeButtons;
    p.cartOnLeft = options.cartOnLeft;
    return p;
}

} // namespace mirevo
