#include "core/services/permissions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mirevo {

namespace {

Permissions *g_override = nullptr;

#if defined(Q_OS_WIN)
// "Deny" under a consent key turns the camera off for what the key covers.
bool deniedUnder(const QString &key)
{
    const QSettings store(key, QSettings::NativeFormat);
    return store.value(QStringLiteral("Value")).toString().compare(QStringLiteral("Deny"), Qt::CaseInsensitive) == 0;
}

PermissionStatus cameraStatus()
{
    const QString path = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam");
    const QString user = QStringLiteral("HKEY_CURRENT_USER") + path;
    const QString machine = QStringLiteral("HKEY_LOCAL_MACHINE") + path;
    // The device-wide switch, the user's switch, and the one for programs outside the store.
    if (deniedUnder(machine) || deniedUnder(user) || deniedUnder(user + QStringLiteral("\\NonPackaged")))
        return PermissionStatus::permanentlyDenied;
    return PermissionStatus::granted;
}
#else
PermissionStatus cameraStatus()
{
    const QDir dev(QStringLiteral("/dev"));
    const QStringList devices = dev.entryList({QStringLiteral("video*")}, QDir::System, QDir::Name);
    for (const QString &name : devices) {
        // Opened and closed at once: whether this user may use the device, nothing more.
        const QByteArray path = QFile::encodeName(dev.filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return PermissionStatus::granted;
        }
    }
    return PermissionStatus::denied;
}
#endif

} // namespace

Permissions &Permissions::instance()
{
    static SystemPermissions system;
    return g_override ? *g_override : system;
}

void Permissions::setInstance(Permissions *permissions) { g_override = permissions; }

QCoro::Task<PermissionStatus> SystemPermissions::status(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::camera:
        co_return cameraStatus();
    }
    co_return PermissionStatus::denied;
}

QCoro::Task<PermissionStatus> SystemPermissions::request(PermissionKind kind)
{
    // A desktop program is never prompted: the answer is the setting as it stands.
    auto task = status(kind);
    co_return co_await std::move(task);
}

QCoro::Task<bool> SystemPermissions::openAppSettings()
{
#if defined(Q_OS_WIN)
    co_return QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:privacy-webcam")));
#else
    co_return false;
#endif
}

} // namespace mirevo
