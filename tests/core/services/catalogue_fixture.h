/*
 * Builds on ApiFixture by adding a catalogue database in a temporary documents folder, a reset
 * SyncService and a fake host resolver. The constructor redirects the database folder, resets the
 * sync service, sets its order pause to zero and installs the resolver. The destructor first waits
 * until any sync has left the syncing state, then undoes the folder redirect. The helpers count
 * rows and read the page-cache setting through the database connection, and they count product
 * requests seen by the fake backend.
 */
#pragma once
// The API fixture plus a private catalogue database, a fresh sync service and a resolver
// that says online or offline without the network.
#include "async_test.h"
#include "no_network.h"
#include "api_fixture.h"

#include "core/database/database_provider.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"

#include <QTemporaryDir>

namespace mirevo::test {

// online decides whether a lookup succeeds. calls counts every attempt, failed ones included, so a
// test can tell whether the network was probed at all.
class FakeResolver : public HostResolver
{
public:
    bool online = true;
    int calls = 0;
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        ++calls;
        // Offline lookups fail with the same SocketFailure a real lookup miss would raise.
        if (!online)
            throw SocketFailure("Host not found");
        co_return QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.1"))};
    }
};

struct CatalogueFixture : ApiFixture
{
    QTemporaryDir docs;
    // Shared with the offline service, so flipping online during a test changes the answers of
    // later resolves.
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();

    CatalogueFixture()
    {
        // Sends the database into this fixture's temporary folder, which is removed together with
        // the fixture.
        DatabaseProvider::setDocumentsFolderForTesting(docs.path());
        SyncService::instance().resetForTesting();
        // A pause of zero keeps tests from waiting between order steps.
        SyncService::instance().setOrderPauseMsForTesting(0);
        OfflineService::instance().setResolverForTesting(resolver);
    }
    ~CatalogueFixture()
    {
        // A background sync still running would outlive the database dropped below.
        (void)QTest::qWaitFor([] { return SyncService::instance().status() != SyncStatus::syncing; });
        leaveNoNetwork();
        // nullopt restores the default documents folder.
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
    }

    AppDatabase &db() { return DatabaseProvider::instance().database(); }
    Json &catalogue() { return backend.state()["catalogue"]; }
    int count(const QString &table)
    {
        const auto rows = mirevo::test::awaitTask(db().connection().select(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table));
        // The count is aliased n so the row can be read by name. The table name is concatenated
        // as-is, so only fixed table names belong here.
        return int(sql::toInt(rows.front().value(QStringLiteral("n")), table));
    }
    // The worker connection's page cache (negative: in KiB).
    std::int64_t workerCache()
    {
        const auto rows = mirevo::test::awaitTask(db().connection().select(QStringLiteral("PRAGMA cache_size")));
        return sql::toInt(rows.front().value(QStringLiteral("cache_size")), QStringLiteral("cache_size"));
    }
    // Only GET requests on the Lithuanian path are counted, matching the "lt" locale that
    // ApiFixture sets.
    int productRequests() { return backend.countOf("GET", QStringLiteral("/lt/partner-staff/products")); }
};

inline Json names(const ApiResponse &r, const char *key = "products")
{
    Json out = Json::array();
    for (const Json &p : (*r.data)["data"][key])
        out.push_back(p["name"]);
    return out;
}

} // namespace mirevo::test
