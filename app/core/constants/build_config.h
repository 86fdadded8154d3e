#pragma once
#include "build_settings.h"

#include <QString>

namespace mirevo::config {

inline QString productionApiBaseUrl() { return QString::fromLatin1(build::kProductionApiBaseUrl); }
inline QString stagingApiBaseUrl() { return QString::fromLatin1(build::kStagingApiBaseUrl); }
inline QString realtimeHost() { return QString::fromLatin1(build::kRealtimeHost); }
inline QString realtimeAppKey() { return QString::fromLatin1(build::kRealtimeAppKey); }
inline QString docsHost() { return QString::fromLatin1(build::kDocsHost); }
// The host whose name look-up decides whether the till is online.
inline QString onlineCheckHost() { return QString::fromLatin1(build::kOnlineCheckHost); }

} // namespace mirevo::config
