#pragma once
// Static shortcuts over the one RealtimeService for callers that only connect, close,
// announce a session and listen for card scans and staff/shop updates.
#include "core/services/realtime_service.h"

namespace mirevo {

class RealtimeClient
{
public:
    // Connects; every failure is swallowed, so this completes once connected, after a
    // failure, or when the confirmation wait runs out.
    static QCoro::Task<void> initialize();
    static void close();
    // Publishes "session_created" on the channel.
    static QCoro::Task<void> publish(QString channel, Json data);
    static RealtimeUnsubscribe onCardScan(RealtimeHandler handler);
    static RealtimeUnsubscribe subscribeToPartnerStaffUpdates(std::int64_t partnerId, std::int64_t shopId,
                                                              std::int64_t staffId, RealtimeHandlerMap handlers);
};

} // namespace mirevo
