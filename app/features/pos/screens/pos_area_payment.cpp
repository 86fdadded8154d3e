/*
 * Supplies the side panel's payment block as a PaymentBlock on the shared state.
 */
#include "features/pos/screens/pos_areas.h"

#include "features/pos/widgets/payment_block.h"

namespace mirevo::pos_areas {

QWidget *_buildCompactPaymentMethods(PosScreenState &state, QWidget *parent)
{
    return new PaymentBlock(state, parent);
}

} // namespace mirevo::pos_areas
