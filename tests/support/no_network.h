#pragma once
// Connectivity without a network: every lookup fails, so the app sees itself offline (no
// catalogue sync starts) without waiting on a real network.
#include "core/services/offline_service.h"

namespace mirevo::test {

class NoNetworkResolver : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        throw SocketFailure("Host not found");
        co_return {};
    }
};

} // namespace mirevo::test
