#include "core/constants/app_version.h"

#include "build_settings.h"

namespace mirevo {

namespace {
// Kept when the platform cannot report a version.
QString &versionSlot()
{
    static QString v = QStringLiteral("0.0.0");
    return v;
}
} // namespace

QString appVersion() { return versionSlot(); }
void setAppVersion(const QString &version) { versionSlot() = version; }

} // namespace mirevo
