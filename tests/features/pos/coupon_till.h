#pragma once
// A signed-in till of shop 1 for the coupon tests: the fake backend with its sample coupons
// (Rūta, card 9001, holds one of each kind), a fake clock, scripted dialogs, banners
// recorded, pauses that pass at once and an empty local catalogue.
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
#include "features/pos/till_pause.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace mirevo::test {

inline const QString kCardCouponsPath = QStringLiteral("/lt/partner-staff/coupons/get-card-coupons");
inline const QString kSetPendingPath = QStringLiteral("/lt/partner-staff/coupons/set-pending");
inline const QString kCancelPendingPath = QStringLiteral("/lt/partner-staff/coupons/cancel-pending");
inline const QString kCouponProductsPath = QStringLiteral("/lt/partner-staff/coupons/get-products");

// Connectivity without the network: offline, so no catalogue sync starts.
class NoNetworkResolver : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        throw SocketFailure("Host not found");
        co_return {};
    }
};

// Rūta as the till holds her after a card scan.
inline Json rutaCustomer()
{
    return Json::parse(R"({"card": {"id": 9001, "card_number": "MRV-100001"}, "owner": {"id": 501, "name": "Rūta Petraitienė"}})");
}

struct CouponTill
{
    TempEnv env;
    FakeClock clock{QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC)};
    FakeBackend backend;
    AuthProvider auth;
    ScriptedPosDialogs dialogs;
    std::unique_ptr<PosScreenState> state;
    QList<std::pair<QString, QColor>> banners;

    // `view`: the dialogs the till opens its sheets with (the scripted ones when none).
    explicit CouponTill(PosDialogs *view = nullptr)
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
        PosScreenState::Config config;
        config.dialogs = view ? view : &dialogs;
        config.auth = &auth;
        state = std::make_unique<PosScreenState>(config);
        QObject::connect(state.get(), &PosScreenState::topBanner, state.get(),
                         [this](const QString &m, const QColor &c, int) { banners << std::pair{m, c}; });
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        state->initState();
        (void)loaded.wait(5000);
        QTRY_VERIFY(!state->_couponsLoading);
    }
    ~CouponTill()
    {
        state.reset();
        setTillPauseForTesting({});
        OfflineService::instance().setResolverForTesting(nullptr);
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        beforeLeaveHook().reset();
    }

    PosScreenState &s() { return *state; }
    // Holds the customer and loads their coupons.
    void hold(const Json &customer)
    {
        state->_currentScanData = customer;
        awaitTask(state->_loadCoupons());
    }
    int requestsTo(const QString &path) const { return backend.countOf("POST", path); }
    Json lastBodyTo(const QString &path) const
    {
        const auto all = backend.requestsTo("POST", path);
        return all.empty() ? Json() : all.back().json();
    }
    // A coupon of the held list by its code.
    Json coupon(const char *code) const
    {
        for (const Json &c : state->_coupons)
            if (jsonAt(c, "code") == code)
                return c;
        return Json();
    }
};

} // namespace mirevo::test
