#pragma once
// The whole application in a shown window, against a fake backend holding the development
// backend's sample data, offline and on a fake clock: the start of the tests that drive the
// app as a person would.
#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "no_network.h"
#include "sample_data.h"
#include "temp_env.h"
#include "till_session.h"

#include "app.h"
#include "core/database/database_provider.h"
#include "core/navigation/app_router.h"
#include "core/navigation/app_window.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/app_update_service.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "features/pos/state/till_pause.h"
#include "shared/widgets/adaptive_sheet.h"

#include <QTest>

#include <memory>

namespace mirevo::test {

struct SampleApp
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<MirevoPartnerStaffApp> app;

    // `active`: wait until the window has the keyboard (key tests), else until it is exposed.
    SampleApp(QSize size, bool dark, bool active)
    {
        backend.installContractRoutes();
        loadSampleData(backend);
        backend.start();
        ApiService::resetForTesting();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
        setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
        NotificationProvider::instance().hideNotification();
        ThemeProvider::setSystemPrefersDarkForTesting(dark);

        window = std::make_unique<AppWindow>(&AppUpdateService::state(), [] {}, [] {}, &NotificationProvider::instance());
        app = std::make_unique<MirevoPartnerStaffApp>(false, window.get());
        app->setStartsUpdateService(false);
        window->resize(size);
        app->show();
        if (active)
            (void)QTest::qWaitForWindowActive(window.get());
        else
            (void)QTest::qWaitForWindowExposed(window.get());
    }
    SampleApp(const SampleApp &) = delete;
    SampleApp &operator=(const SampleApp &) = delete;
    ~SampleApp()
    {
        app.reset();
        window.reset();
        mirevo::test::awaitTask(AuthProvider::instance().logout());
        setTillPauseForTesting({});
        leaveNoNetwork();
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        ThemeProvider::setSystemPrefersDarkForTesting(std::nullopt);
    }

    QString location() const { return app->router()->location(); }

    // The content of the topmost open sheet that holds a T, or nullptr.
    template<typename T>
    T *openSheetContent() const
    {
        for (AdaptiveSheet *sheet : window->findChildren<AdaptiveSheet *>())
            if (!sheet->isClosed() && sheet->isVisible())
                if (auto *content = sheet->findChild<T *>())
                    return content;
        return nullptr;
    }
};

} // namespace mirevo::test
