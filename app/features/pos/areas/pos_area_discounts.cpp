/*
 * Gives the till's discount-pill area a hidden, empty widget owned by parent, so it takes no room.
 */
#include "features/pos/areas/pos_areas.h"

#include "features/pos/pos_screen_state.h"

#include <QWidget>

namespace mirevo::pos_areas {

QWidget *discountPills(PosScreenState &state, QWidget *parent)
{
    Q_UNUSED(state);
    auto *w = new QWidget(parent);
    w->hide();
    return w;
}

} // namespace mirevo::pos_areas
