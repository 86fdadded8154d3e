#include "environment_provider.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/utils/log.h"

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
    try {
        m_environment = ApiService::baseUrl() == ApiService::stagingBaseUrl() ? QStringLiteral("staging") : QStringLiteral("production");
    } catch (const std::exception &) {
        logCaught(lcApi, "the API client is not ready; production assumed");
        m_environment = QStringLiteral("production");
    }
    emit changed();
}

QCoro::Task<void> EnvironmentProvider::setEnvironment(QString value)
{
    if (value != u"staging" && value != u"production")
        throw std::invalid_argument(("Invalid environment: " + value).toStdString());
    m_environment = value;
    co_await _saveEnvironment(value);
    try {
        co_await ApiService::updateBaseUrl();
        emit changed();
    } catch (const std::exception &e) {
        throw std::runtime_error(std::string("Failed to set environment: ") + e.what());
    }
}

QCoro::Task<void> EnvironmentProvider::switchToProduction() { co_await setEnvironment(QStringLiteral("production")); }

QCoro::Task<void> EnvironmentProvider::switchToStaging() { co_await setEnvironment(QStringLiteral("staging")); }

QCoro::Task<void> EnvironmentProvider::_saveEnvironment(QString value)
{
    const QString url = value == u"production" ? ApiService::productionBaseUrl() : ApiService::stagingBaseUrl();
    try {
        co_await AppStorage::write(QString::fromLatin1(storage_keys::selectedEnvironment), value);
        co_await AppStorage::write(QString::fromLatin1(storage_keys::apiBaseUrl), url);
    } catch (const std::exception &) {
        // The client is then built from whatever the store holds (repaired to production).
    }
}

void EnvironmentProvider::dispose() { disconnect(this, &EnvironmentProvider::changed, nullptr, nullptr); }

} // namespace mirevo
