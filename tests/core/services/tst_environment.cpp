/*
 * Checks how EnvironmentProvider and ApiService choose between production and staging, using two
 * fake backends that answer every request with their own name. A ping therefore shows which
 * backend the client really uses. The provider mirrors the environment the client was built with.
 * A switch writes both "selected_environment" and "api_base_url" to the app store, rebuilds the
 * client and emits changed once. A restart rebuilds the client from the store, so the stored pair
 * decides where the next run begins. Invalid names and refused store writes must leave the
 * provider, client and store as they were, with no signal.
 */
#include "async_test.h"
#include "fake_backend.h"
#include "refusing_store.h"
#include "temp_env.h"
#include "test_registry.h"

#include "core/providers/environment_provider.h"
#include "core/services/api_service.h"
#include "core/services/app_storage.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Production and staging as two fakes that say who they are.
struct TwoEnvironments
{
    // Holds this test's store; restart() resets it so that what was written is read anew.
    TempEnv env;
    FakeBackend production;
    FakeBackend staging;

    // Both fakes answer any request with {"env": name}. They are started before their base URLs
    // are handed to ApiService, so the URLs exist when a client is built.
    TwoEnvironments()
    {
        production.setFallback([](const RecordedRequest &) { return FakeReply::json(Json{{"env", "production"}}); });
        staging.setFallback([](const RecordedRequest &) { return FakeReply::json(Json{{"env", "staging"}}); });
        production.start();
        staging.start();
        ApiService::setEnvironmentBaseUrls(production.baseUrl(), staging.baseUrl());
    }
    std::optional<QString> stored(const char *key) { return mirevo::test::awaitTask(AppStorage::read(QString::fromLatin1(key))); }
    // The program starts again: the store read anew, the client built from it.
    void restart()
    {
        env.resetSecureStore();
        ApiService::resetForTesting();
        mirevo::test::awaitTask(ApiService::initialize());
    }
    // Gives empty text on a failed request, so a comparison against either name fails rather than
    // passing by chance.
    QString answeredBy()
    {
        const ApiResponse r = mirevo::test::awaitTask(ApiService::get(QStringLiteral("ping")));
        return r.success ? jsonText(jsonAt(*r.data, "env")) : QString();
    }
};

} // namespace

class TestEnvironment : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts and ends with no client built, so one test's base URL cannot carry into the
    // next.
    void init() { ApiService::resetForTesting(); }
    void cleanup() { ApiService::resetForTesting(); }

    void initializeMirrorsTheClient()
    {
        TwoEnvironments w;
        EnvironmentProvider p;
        QSignalSpy spy(&p, &EnvironmentProvider::changed);
        // With no client built the provider takes production, and it still emits changed once.
        p.initialize(); // no client yet
        QVERIFY(p.isProduction());
        QCOMPARE(spy.count(), 1);

        // Staging is stored before initialize(), so the client is built against the staging fake
        // and the provider, initialised again, follows it.
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("selected_environment"), QStringLiteral("staging")));
        mirevo::test::awaitTask(ApiService::initialize());
        p.initialize();
        QVERIFY(p.isStaging());
        QCOMPARE(w.answeredBy(), QStringLiteral("staging"));
    }

    void switchStoresBothKeysAndRebuildsClient()
    {
        TwoEnvironments w;
        mirevo::test::awaitTask(ApiService::initialize());
        EnvironmentProvider p;
        p.initialize();
        QCOMPARE(w.answeredBy(), QStringLiteral("production"));
        // The spy starts after initialize(), so only the signal from the switch is counted.
        QSignalSpy spy(&p, &EnvironmentProvider::changed);

        mirevo::test::awaitTask(p.switchToStaging());
        QVERIFY(p.isStaging());
        QVERIFY(!p.isProduction());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(w.stored("selected_environment"), std::optional<QString>("staging"));
        // The stored address is the staging fake's URL, because setEnvironmentBaseUrls replaced
        // the defaults.
        QCOMPARE(w.stored("api_base_url"), std::optional<QString>(w.staging.baseUrl()));
        QCOMPARE(ApiService::baseUrl(), w.staging.baseUrl());
        QCOMPARE(w.answeredBy(), QStringLiteral("staging"));

        // The next start begins in staging.
        w.restart();
        // A new provider after the restart reports staging, which shows the switch was persisted
        // and not only held in memory.
        EnvironmentProvider next;
        next.initialize();
        QVERIFY(next.isStaging());

        mirevo::test::awaitTask(next.switchToProduction());
        QCOMPARE(w.stored("selected_environment"), std::optional<QString>("production"));
        QCOMPARE(w.stored("api_base_url"), std::optional<QString>(w.production.baseUrl()));
        QCOMPARE(w.answeredBy(), QStringLiteral("production"));
    }

    void badValueChangesNothing_data()
    {
        // Names are matched exactly: an empty string, "Staging" with a capital letter and "qa" are
        // all refused.
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "";
        QTest::newRow("capitalised") << "Staging";
        QTest::newRow("other") << "qa";
    }
    void badValueChangesNothing()
    {
        QFETCH(QString, value);
        TwoEnvironments w;
        mirevo::test::awaitTask(ApiService::initialize());
        EnvironmentProvider p;
        p.initialize();
        QSignalSpy spy(&p, &EnvironmentProvider::changed);
        const auto envBefore = w.stored("selected_environment");
        const auto urlBefore = w.stored("api_base_url");
        // failureOf captures the exception the task ends with. An invalid name gives
        // std::invalid_argument with the value in its message, as in "Invalid environment: qa".
        const std::exception_ptr error = failureOf(p.setEnvironment(value));
        QVERIFY(isA<std::invalid_argument>(error));
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid environment: ") + value);
        }
        QVERIFY(p.isProduction());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(w.stored("selected_environment"), envBefore);
        QCOMPARE(w.stored("api_base_url"), urlBefore);
        QCOMPARE(ApiService::baseUrl(), w.production.baseUrl());
    }

    // A switch whose store write is refused (either key) fails with "Failed to set
    // environment: ..." and changes nothing: the holder, the client and the store stay in the
    // environment in use, so the next start begins there too and the channel authorisation
    // (which reads the stored address) goes where the requests go.
    void refusedStoreWriteFailsTheSwitch_data()
    {
        // One row for each of the two keys the switch writes, so a refusal of either one is
        // covered.
        QTest::addColumn<QString>("refused");
        QTest::newRow("selected_environment") << "selected_environment";
        QTest::newRow("api_base_url") << "api_base_url";
    }
    void refusedStoreWriteFailsTheSwitch()
    {
        QFETCH(QString, refused);
        TwoEnvironments w;
        // Both keys are stored as staging before the client is built, so the switch to production
        // starts from a consistent staging state.
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("selected_environment"), QStringLiteral("staging")));
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("api_base_url"), w.staging.baseUrl()));
        mirevo::test::awaitTask(ApiService::initialize());
        EnvironmentProvider p;
        p.initialize();
        QVERIFY(p.isStaging());
        const auto envBefore = w.stored("selected_environment");
        const auto urlBefore = w.stored("api_base_url");
        QSignalSpy spy(&p, &EnvironmentProvider::changed);
        // RefusingStore wraps the real store and refuses writes to the named key. The real store
        // is put back right after the switch, so the checks and the restart read it.
        const auto real = AppStorage::backend();
        AppStorage::setBackend(std::make_shared<RefusingStore>(real, refused));

        const std::exception_ptr error = failureOf(p.switchToProduction());
        AppStorage::setBackend(real);
        // The store's refusal comes out as std::runtime_error carrying the "Failed to set
        // environment: " prefix.
        QVERIFY(isA<std::runtime_error>(error));
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to set environment: write refused"));
        }
        QVERIFY(p.isStaging());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(ApiService::baseUrl(), w.staging.baseUrl());
        QCOMPARE(w.answeredBy(), QStringLiteral("staging"));
        QCOMPARE(w.stored("selected_environment"), envBefore);
        QCOMPARE(w.stored("api_base_url"), urlBefore);

        // The next start begins where this run goes on.
        w.restart();
        // Since neither stored key changed, the restarted client and a new provider are still in
        // staging.
        EnvironmentProvider next;
        next.initialize();
        QVERIFY(next.isStaging());
    }

    // After dispose() the provider emits nothing, even from the initialize() that otherwise
    // announces once.
    void disposeDropsListeners()
    {
        TwoEnvironments w;
        EnvironmentProvider p;
        QSignalSpy spy(&p, &EnvironmentProvider::changed);
        p.dispose();
        p.initialize();
        QCOMPARE(spy.count(), 0);
    }
};

MIREVO_TEST(TestEnvironment)
#include "tst_environment.moc"
