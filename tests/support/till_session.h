#pragma once
// Aims the till's clients at a fake backend for one test: the production API at the
// backend, staging and realtime at a closed port (a realtime connection fails quickly), and
// clears the process-wide session state an earlier test may have left behind.
#include "async_test.h"
#include "fake_backend.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/before_leave_hook.h"
#include "core/services/quick_login_service.h"
#include "core/services/realtime_service.h"
#include "core/utils/json.h"

#include <QCoroTask>

namespace mirevo::test {

inline void aimTillAt(FakeBackend &backend)
{
    ApiService::setEnvironmentBaseUrls(backend.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
    RealtimeService::setHost(QStringLiteral("127.0.0.1:9"), false);
    RealtimeService::setConfirmationTimeoutMs(200);
    mirevo::test::awaitTask(ApiService::initialize());
    QuickLoginService::device().setValue(std::nullopt);
    beforeLeaveHook().reset();
}

// Signs in by barcode on the API client alone (no session holder) and keeps the token as
// the app does, so the requests that follow carry it.
inline bool signInAs(const QString &barcode)
{
    const ApiResponse r = mirevo::test::awaitTask(ApiService::loginWithBarcode(barcode));
    if (r.success)
        mirevo::test::awaitTask(AppStorage::write(QString::fromLatin1(storage_keys::authToken), jsonText(jsonAt(*r.data, "access_token"))));
    return r.success;
}

} // namespace mirevo::test
