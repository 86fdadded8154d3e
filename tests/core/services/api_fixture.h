#pragma once
// A fake backend with every contract route, a private storage and the API client
// pointed at it, for the service-client tests of this folder.
#include "fake_backend.h"
#include "temp_env.h"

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
        QCoro::waitFor(ApiService::initialize());
        ApiService::currentLocale = QStringLiteral("lt");
    }

    // The JSON body of the last request, compact, as sent (key order kept).
    QString lastBody() const { return backend.last() ? QString::fromUtf8(backend.last()->json().dump().c_str()) : QString(); }
    QString lastPath() const { return backend.last() ? backend.last()->path : QString(); }
    QByteArray lastMethod() const { return backend.last() ? backend.last()->method : QByteArray(); }
};

inline QString dump(const Json &j) { return QString::fromStdString(j.dump()); }

// QCoro::waitFor never returns when the task throws after suspending; this waits on a
// wrapper that catches, then rethrows here.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> captured(QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(task), nullptr};
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, error};
}

template <typename T>
T waitOrThrow(QCoro::Task<T> task)
{
    auto [value, error] = QCoro::waitFor(captured(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

} // namespace mirevo::test
