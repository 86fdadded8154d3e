#include "environment_provider.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/utils/log.h"

#include <QPointer>

#include <exception>
#include <optional>
#include <string>

namespace mirevo {

namespace {
EnvironmentProvider *&currentSlot()
{
    static EnvironmentProvider *provider = nullptr;
    return provider;
}
} // namespace

EnvironmentProvider::EnvironmentProvider(QObject *parent) : QObject(parent)
{
    if (!currentSlot())
        currentSlot() = this;
}

EnvironmentProvider::~EnvironmentProvider()
{
    if (currentSlot() == this)
        currentSlot() = nullptr;
}

EnvironmentProvider *EnvironmentProvider::current() { return currentSlot(); }

void EnvironmentProvider::initialize()
{
    m_environment = clientEnvironment();
    emit changed();
}

QString EnvironmentProvider::clientEnvironment()
{
    try {
        return ApiService::baseUrl() == ApiService::stagingBaseUrl() ? QStringLiteral("staging")
                                                                     : QStringLiteral("production");
    } catch (const std::exception &) {
        logCaught(lcApi, "the API client is not ready; production assumed");
        return QStringLiteral("production");
    }
}

QCoro::Task<void> EnvironmentProvider::setEnvironment(QString value)
{
    if (value != u"staging" && value != u"production")
        throw std::invalid_argument(("Invalid environment: " + value).toStdString());
    // The holder shows the environment the client uses, never one it does not: the new value
    // only once the store holds it and the client is built from it.
    QPointer<EnvironmentProvider> self(this);
    std::optional<std::string> failure;
    try {
        co_await _saveEnvironment(value);
        co_await ApiService::updateBaseUrl();
    } catch (const std::exception &e) {
        failure = e.what();
    }
    if (!self)
        co_return;
    const QString inUse = clientEnvironment();
    if (failure) {
        m_environment = inUse;
        throw std::runtime_error("Failed to set environment: " + *failure);
    }
    m_environment = inUse;
    emit changed();
}

QCoro::Task<void> EnvironmentProvider::switchToProduction() { co_await setEnvironment(QStringLiteral("production")); }

QCoro::Task<void> EnvironmentProvider::switchToStaging() { co_await setEnvironment(QStringLiteral("staging")); }

QCoro::Task<void> EnvironmentProvider::_saveEnvironment(QString value)
{
    const QString url = value == u"production" ? ApiService::productionBaseUrl() : ApiService::stagingBaseUrl();
    const QString envKey = QString::fromLatin1(storage_keys::selectedEnvironment);
    const QString urlKey = QString::fromLatin1(storage_keys::apiBaseUrl);
    std::optional<QString> before;
    try {
        before = co_await AppStorage::read(envKey);
    } catch (const std::exception &) {
        // Not known: a failed switch then leaves the key out, and the address decides.
        logCaught(lcStorage, "the chosen environment could not be read");
    }
    co_await AppStorage::write(envKey, value);
    std::exception_ptr refused;
    try {
        co_await AppStorage::write(urlKey, url);
    } catch (const std::exception &) {
        refused = std::current_exception();
    }
    if (!refused)
        co_return;
    // The store would name one environment and the other's address: the choice is put back,
    // so the next start begins where this run goes on.
    try {
        if (before)
            co_await AppStorage::write(envKey, *before);
        else
            co_await AppStorage::remove(envKey);
    } catch (const std::exception &) {
        logCaught(lcStorage, "the previous environment could not be put back");
    }
    std::rethrow_exception(refused);
}

void EnvironmentProvider::dispose() { disconnect(this, &EnvironmentProvider::changed, nullptr, nullptr); }

} // namespace mirevo
