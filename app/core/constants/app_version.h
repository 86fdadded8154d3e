#pragma once
#include <QString>

namespace mirevo {

// Version of the installed program, without build number. Written once at start-up.
QString appVersion();
void setAppVersion(const QString &version);

} // namespace mirevo
