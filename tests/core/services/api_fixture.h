#pragma once
// A fake backend with every contract route, a private storage and the API client
// pointed at it, for the service-client tests of this folder.
#include "async_test.h"
#include "fake_backend.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/services/api_service.h"

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <optional>
#include <utility>

namespace mirevo::test {

struct ApiFixture
{
    TempEnv env;
    FakeBackend backend;

    ApiFixture()
    {
        backend.installContractRoutes();
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), backend.baseUrl());
        mirevo::test::awaitTask(ApiService::initialize());
        ApiService::currentLocale = QStringLiteral("lt");
    }

    // The JSON body of the last request, compact, as sent (key order kept).
    QString lastBody() const { return backend.last() ? QString::fromUtf8(backend.last()->json().dump().c_str()) : QString(); }
    QString lastPath() const { return backend.last() ? backend.last()->path : QString(); }
    QByteArray lastMethod() const { return backend.last() ? backend.last()->method : QByteArray(); }
};

inline QString dump(const Json &j) { return QString::fromStdString(j.dump()); }

} // namespace mirevo::test
