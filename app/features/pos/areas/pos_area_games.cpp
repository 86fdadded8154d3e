/*
 * Fills the till's games area with an empty-state region, its icon and the localized no-games
 * text.
 */
#include "features/pos/areas/pos_areas.h"

#include "core/utils/localization.h"
#include "features/pos/pos_screen_state.h"

namespace mirevo::pos_areas {

QWidget *gamesContent(PosScreenState &state, QWidget *parent)
{
    Q_UNUSED(state);
    return emptyRegion(QStringLiteral("sports_esports"), t(QStringLiteral("pos.no_games")), parent);
}

} // namespace mirevo::pos_areas
