#pragma once
// A signed-out till against the fake backend's contract routes, with private stores.
#include "async_test.h"
#include "fake_auth.h"
#include "fake_backend.h"
#include "screenshot.h"
#include "temp_env.h"

#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/quick_login_service.h"
#include "shared/widgets/overlay_host.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QTest>

namespace mirevo::test {

struct AuthWorld
{
    TempEnv env;
    FakeBackend backend;

    AuthWorld()
    {
        backend.installContractRoutes();
        backend.start();
        ApiService::resetForTesting();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        mirevo::test::awaitTask(ApiService::initialize());
        NotificationProvider::instance().hideNotification();
        // Each test starts on a till without a device record (the record binds a shop).
        QuickLoginService::device().setValue(std::nullopt);
    }
    ~AuthWorld()
    {
        // The session holder lives for the run; leave it signed out for the next test.
        mirevo::test::awaitTask(AuthProvider::instance().logout());
    }

    std::optional<QString> toast() const
    {
        const auto &current = NotificationProvider::instance().current();
        return current ? std::optional<QString>(current->message) : std::nullopt;
    }

    // Enrols staff members (user id -> PIN) for quick login on this till, remembers them
    // locally in that order and makes the till known to the backend.
    QString enrol(const QList<std::tuple<std::int64_t, std::int64_t, QString, QString>> &members)
    {
        const QString device = mirevo::test::awaitTask(QuickLoginService::deviceId());
        const std::string key = device.toStdString();
        backend.state()["devices"]["next_code"] = 2;
        backend.state()["devices"]["known"][key] =
            Json{{"code", "DEV-001"}, {"partner_id", 1}, {"shop_id", 1}, {"name", "Kasa 1"}};
        Json list = Json::array();
        for (const auto &[userId, staffId, name, pin] : members) {
            const std::string token = "qt-" + std::to_string(userId);
            if (!fakeauth::staffById(backend, userId))
                backend.state()["staff"].push_back(Json{{"id", userId}, {"staff_id", staffId}, {"name", name.toStdString()},
                                                        {"barcode", "STAFF-" + std::to_string(userId)}, {"partner_id", 1},
                                                        {"shops_ids", Json::array({1})}, {"default_shop_id", 1},
                                                        {"requires_shop_selection", false}, {"quick_login_available", true}});
            backend.state()["quick_login"][key][std::to_string(userId)] = Json{{"quick_token", token}, {"pin", pin.toStdString()}};
            list.push_back(Json{{"staff_id", staffId}, {"name", name.toStdString()}, {"token", token}});
        }
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("quick_login_staff"), QString::fromUtf8(toBytes(list))));
        return device;
    }
};

// A shown window with the layer host, so sheets and toasts have a home.
inline OverlayHost *shownHost(QWidget *page, int w = 1280, int h = 800)
{
    auto *host = new OverlayHost;
    host->setPage(page);
    host->resize(w, h);
    host->show();
    QTest::qWaitForWindowExposed(host);
    return host;
}

} // namespace mirevo::test
