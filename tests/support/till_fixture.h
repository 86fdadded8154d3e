#pragma once
// A signed-in, offline till of shop 1 on a fake clock whose sheets answer from a script: the
// common start of the till's state tests. A test derives from it and adds its own verbs.
#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "features/pos/pos_screen_state.h"

#include <QColor>
#include <QSignalSpy>

#include <memory>
#include <optional>

namespace mirevo::test {

// Every lookup fails, so the till sees itself offline without waiting on a real network.
class NoNetworkResolver : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        throw SocketFailure("Host not found");
        co_return {};
    }
};

struct TillOptions
{
    Json scanData = Json::object();  // the customer the till opens with
    std::optional<Json> posSettings; // shop 1's till settings at the backend; none = the sample's
};

struct TillFixture
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    ScriptedPosDialogs dialogs;
    std::unique_ptr<PosScreenState> state;
    QList<std::pair<QString, QColor>> banners; // top banners in the order shown

    explicit TillFixture(TillOptions options = {})
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        if (options.posSettings)
            backend.state()["pos_settings"]["1"] = std::move(*options.posSettings);
        PosScreenState::Config config;
        config.scanData = std::move(options.scanData);
        config.dialogs = &dialogs;
        config.auth = &auth;
        state = std::make_unique<PosScreenState>(config);
        QObject::connect(state.get(), &PosScreenState::topBanner, state.get(),
                         [this](const QString &m, const QColor &c, int) { banners << std::pair{m, c}; });
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        state->initState();
        (void)loaded.wait(5000);
    }
    TillFixture(const TillFixture &) = delete;
    TillFixture &operator=(const TillFixture &) = delete;
    ~TillFixture()
    {
        state.reset();
        OfflineService::instance().setResolverForTesting(nullptr);
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        beforeLeaveHook().reset();
    }

    PosScreenState &s() { return *state; }
    // Digits as typed on the till's keypad.
    void type(const QString &digits)
    {
        for (const QChar c : digits)
            state->_onNumberPressed(QString(c));
    }
};

} // namespace mirevo::test
