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

// Connectivity on loopback: every lookup answers 127.0.0.1, so the app sees itself online and
// reads (and syncs) the catalogue from the fake backend it is aimed at.
class LoopbackResolver : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override { co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)}; }
};

// What every test stands on when it sets no resolver of its own, and what a fixture leaves
// behind: a look-up that a till's step still running after its test has ended may make
// must not find the machine's own network (the build's connectivity host resolves here),
// or that step reaches the next test's backend and starts a sync behind its back.
inline void leaveNoNetwork()
{
    OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
}

} // namespace mirevo::test
