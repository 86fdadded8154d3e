/*
 * Supplies the till's catalogue tab as a CatalogueView built on the shared till state.
 */
#include "features/pos/screens/pos_areas.h"

#include "features/pos/widgets/catalogue_view.h"

namespace mirevo::pos_areas {

QWidget *_buildProductSelectionContent(PosScreenState &state, QWidget *parent) { return new CatalogueView(state, parent); }

} // namespace mirevo::pos_areas
