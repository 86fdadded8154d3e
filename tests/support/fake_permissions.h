#pragma once
// The permission facility with the platform's contract, answered by the test: a status, a
// request that may change it, and the settings page, each call counted.
#include "core/services/permissions.h"

#include <optional>
#include <stdexcept>

namespace mirevo::test {

class FakePermissions final : public Permissions
{
public:
    QCoro::Task<PermissionStatus> status(PermissionKind) override
    {
        ++statusCalls;
        if (statusFails)
            throw std::runtime_error("the permission service did not answer");
        co_return current;
    }
    QCoro::Task<PermissionStatus> request(PermissionKind) override
    {
        ++requests;
        if (afterRequest)
            current = *afterRequest;
        co_return current;
    }
    QCoro::Task<bool> openAppSettings() override
    {
        ++settingsOpened;
        co_return true;
    }

    PermissionStatus current = PermissionStatus::granted;
    std::optional<PermissionStatus> afterRequest; // what a request turns the status into
    bool statusFails = false;
    int statusCalls = 0;
    int requests = 0;
    int settingsOpened = 0;
};

// Installed for its own lifetime.
struct InstalledPermissions
{
    FakePermissions fake;
    InstalledPermissions() { Permissions::setInstance(&fake); }
    ~InstalledPermissions() { Permissions::setInstance(nullptr); }
    InstalledPermissions(const InstalledPermissions &) = delete;
    InstalledPermissions &operator=(const InstalledPermissions &) = delete;
};

} // namespace mirevo::test
