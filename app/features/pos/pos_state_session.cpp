// The realtime shopping session mirrored to the customer's app. Best effort: nothing here
// ever stops a sale.
#include "features/pos/pos_screen_state.h"

namespace mirevo {

void PosScreenState::_startRealtimeSession()
{
    // No session is opened yet: the till works without the customer's app.
}

void PosScreenState::_sendSessionUpdate(Json values)
{
    if (!_realtime)
        return;
    Q_UNUSED(values);
}

void PosScreenState::_sendSessionEnd(const Json &customer, const QString &sessionId)
{
    if (!_realtime)
        return;
    Q_UNUSED(customer);
    Q_UNUSED(sessionId);
}

QCoro::Task<void> PosScreenState::_sendTransactionCompletedEvent(Json answer)
{
    // Announced on the customer's channel once the realtime session exists; until then the
    // sale completes without it.
    Q_UNUSED(answer);
    co_return;
}

} // namespace mirevo
