#pragma once
// A signed-in, offline till of shop 1 on a fake clock whose sheets answer from a script: the
// common start of the till's state tests. A test derives from it and adds its own verbs; tests
// that build their own till or shell start from SignedInShop alone.
#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "fake_realtime.h"
#include "no_network.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/offline_service.h"
#include "core/services/realtime_client.h"
#include "core/services/realtime_service.h"
#include "core/services/sync_service.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/till_pause.h"

#include <QColor>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace mirevo::test {

// A staff member signed in to shop 1 against the fake backend, offline, on a fake clock: what
// every till test stands on, with or without a till of its own.
struct SignedInShop
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    bool signedIn = false;

    // `now`: where the fake clock starts; none = its usual start.
    explicit SignedInShop(std::optional<QDateTime> now = std::nullopt)
        : clock(now.value_or(FakeClock::defaultStart()))
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
        signedIn = mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")})).success;
    }
    SignedInShop(const SignedInShop &) = delete;
    SignedInShop &operator=(const SignedInShop &) = delete;
    ~SignedInShop()
    {
        leaveNoNetwork();
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        beforeLeaveHook().reset();
    }
};

struct TillOptions
{
    TillOptions(Json customer = Json::object(), std::optional<Json> settings = std::nullopt)
        : scanData(std::move(customer))
        , posSettings(std::move(settings))
    {
    }

    Json scanData;                   // the customer the till opens with
    std::optional<Json> posSettings; // shop 1's till settings at the backend; none = the sample's
    std::optional<QDateTime> now;    // where the fake clock starts; none = its usual start
    PosDialogs *view = nullptr;      // the sheets the till asks through; none = the scripted `dialogs`
    bool instantPauses = false;      // the till's short pauses (between steps of a flow) pass at once
    bool realtime = false;           // the realtime service on loopback (`rt`); the till starts connected
};

struct TillFixture : SignedInShop
{
    ScriptedPosDialogs dialogs;
    std::unique_ptr<FakeRealtime> rt; // with TillOptions::realtime
    std::unique_ptr<PosScreenState> state;
    QList<std::pair<QString, QColor>> banners; // top banners in the order shown

    explicit TillFixture(TillOptions options = {})
        : SignedInShop(options.now)
        , m_instantPauses(options.instantPauses)
    {
        if (options.posSettings)
            backend.state()["pos_settings"]["1"] = std::move(*options.posSettings);
        if (m_instantPauses)
            setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
        if (options.realtime) {
            rt = std::make_unique<FakeRealtime>();
            rt->start();
            RealtimeService::setHost(rt->hostAndPort(), false);
            RealtimeService::setProductionBaseUrl(backend.baseUrl());
            RealtimeService::setConfirmationTimeoutMs(10'000);
        }
        PosScreenState::Config config;
        config.scanData = std::move(options.scanData);
        config.dialogs = options.view ? options.view : &dialogs;
        config.auth = &auth;
        state = std::make_unique<PosScreenState>(config);
        QObject::connect(state.get(), &PosScreenState::topBanner, state.get(),
                         [this](const QString &m, const QColor &c, int) { banners << std::pair{m, c}; });
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        state->initState();
        (void)loaded.wait(5000);
        if (rt) {
            // Connected and listening on the session's channel.
            QTRY_VERIFY_WITH_TIMEOUT(state->_realtime && listening(state->_sessionId), 10'000);
        }
    }
    ~TillFixture()
    {
        if (state && rt)
            state->_realtime = nullptr; // its session end must not reach the next test's service
        state.reset();
        if (rt)
            RealtimeClient::close();
        if (m_instantPauses)
            setTillPauseForTesting({});
    }

    PosScreenState &s() { return *state; }
    bool listening(const QString &sessionId) const
    {
        return rt && !rt->subscribersOf(QStringLiteral("private-shopping-session.") + sessionId).isEmpty();
    }
    // What the till published on the realtime service under this event, in order.
    std::vector<FakeRealtime::Frame> published(const QString &event) const
    {
        return rt ? rt->framesWithEvent(QStringLiteral("client-") + event) : std::vector<FakeRealtime::Frame>{};
    }
    // Digits as typed on the till's keypad.
    void type(const QString &digits)
    {
        for (const QChar c : digits)
            state->_onNumberPressed(QString(c));
    }

private:
    bool m_instantPauses = false;
};

} // namespace mirevo::test
