#pragma once
// A fake backend with the game routes, the API client aimed at it, and a shown window with
// the overlay layers, for the game sheet and game element tests.
#include "async_test.h"
#include "fake_backend.h"
#include "screenshot.h"
#include "temp_env.h"

#include "core/services/api_service.h"
#include "core/utils/localization.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

namespace mirevo::test {

struct GamesWorld
{
    TempEnv env;
    FakeBackend backend;
    OverlayHost host;

    explicit GamesWorld(QSize window = {1280, 800})
    {
        backend.installContractRoutes();
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), backend.baseUrl());
        QCoro::waitFor(ApiService::initialize());
        ApiService::currentLocale = QStringLiteral("lt");
        auto *page = new QWidget;
        host.setPage(page);
        host.resize(window);
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
    }

    // A game of the backend's sample card 9001 (or another card), as the till lists it.
    Json game(qint64 id, const char *card = "9001")
    {
        for (const Json &g : backend.state()["games"]["cards"][card])
            if (g.value("id", Json()) == id)
                return g;
        return Json::object();
    }
    Json &stored(qint64 id, const char *card = "9001")
    {
        for (Json &g : backend.state()["games"]["cards"][card])
            if (g.value("id", Json()) == id)
                return g;
        static Json none;
        return none;
    }
    int count(const QString &op) const
    {
        return backend.countOf("POST", QStringLiteral("/lt/partner-staff/games/") + op);
    }
    QStringList banners() const
    {
        QStringList out;
        for (auto *b : host.findChildren<TopBanner *>())
            out << b->message();
        return out;
    }
    QList<QColor> bannerColors() const
    {
        QList<QColor> out;
        for (auto *b : host.findChildren<TopBanner *>())
            out << b->color();
        return out;
    }
};

inline Json card9001() { return Json{{"id", 9001}, {"card_number", "MRV-100001"}}; }

} // namespace mirevo::test
