/*
 * Supplies the games tab as a GamesTab on the shared till state.
 */
#include "features/pos/screens/pos_areas.h"

#include "features/pos/widgets/games_tab.h"

namespace mirevo::pos_areas {

QWidget *_buildGamesMainContent(PosScreenState &state, QWidget *parent)
{
    return new GamesTab(state, parent);
}

} // namespace mirevo::pos_areas
