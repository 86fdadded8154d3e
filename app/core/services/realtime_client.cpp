/*
 * Forwards each static call to the one RealtimeService. initialize alone adds behaviour: it logs a
 * startup failure and swallows it, so callers never see an exception from it.
 */
#include "core/services/realtime_client.h"
#include "core/utils/log.h"

namespace mirevo {

QCoro::Task<void> RealtimeClient::initialize()
{
    try {
        co_await RealtimeService::getInstance()->initialize();
    } catch (...) {
        logCaught(lcRealtime, "realtime start failed");
    }
}

void RealtimeClient::close() { RealtimeService::getInstance()->disconnect(); }

QCoro::Task<void> RealtimeClient::publish(QString channel, Json data)
{
    // The event name is fixed; the service adds "client-" in front and joins the channel before
    // sending.
    co_await RealtimeService::getInstance()->publish(std::move(channel), QStringLiteral("session_created"), std::move(data));
}

RealtimeUnsubscribe RealtimeClient::onCardScan(RealtimeHandler handler)
{
    return RealtimeService::getInstance()->onCardScan(std::move(handler));
}

RealtimeUnsubscribe RealtimeClient::subscribeToPartnerStaffUpdates(std::int64_t partnerId, std::int64_t shopId, std::int64_t staffId,
                                                                   RealtimeHandlerMap handlers)
{
    return RealtimeService::getInstance()->subscribeToPartnerStaffUpdates(partnerId, shopId, staffId, std::move(handlers));
}

} // namespace mirevo
