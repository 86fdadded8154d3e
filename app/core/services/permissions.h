#pragma once
// The platform's permission facility as the sign-in scanner needs it: the camera's status,
// a request, and the system page where staff change it. Desktop tills have no prompt; the
// answers come from what the platform tells (see SystemPermissions). Tests install a fake.
#include <QCoroTask>

namespace mirevo {

enum class PermissionStatus {
    granted,
    denied,            // not now; asking again or fixing the device may help
    permanentlyDenied, // only the system settings page can change it
    restricted,        // the device's policy forbids it
};

enum class PermissionKind { camera };

class Permissions
{
public:
    virtual ~Permissions() = default;

    virtual QCoro::Task<PermissionStatus> status(PermissionKind kind) = 0;
    // Asks for the permission where the platform can ask; answers the status after it.
    virtual QCoro::Task<PermissionStatus> request(PermissionKind kind) = 0;
    // Opens the system's settings page for this application; false where there is none.
    virtual QCoro::Task<bool> openAppSettings() = 0;

    static Permissions &instance();
    // Installs a facility for the run (tests); nullptr restores the system's. Not owned.
    static void setInstance(Permissions *permissions);
};

// Linux: a camera device the user may open counts as granted, none as denied. Windows: the
// camera privacy setting (for the user, for desktop programs, for the device); a setting
// that is off is permanently denied, and its settings page is the camera privacy page.
class SystemPermissions final : public Permissions
{
public:
    QCoro::Task<PermissionStatus> status(PermissionKind kind) override;
    QCoro::Task<PermissionStatus> request(PermissionKind kind) override;
    QCoro::Task<bool> openAppSettings() override;
};

} // namespace mirevo
