// A full catalogue sync of 100,000 products from the fake backend into the database, then
// 1,000 local searches through the offline catalogue (scanned codes, sku and name parts),
// then a few broad queries whose time is mostly their thousands of result rows.
// Run by hand: build/bench/bench_sync [products] [searches] [folder]
// With a folder, the database is kept there, and a later run on it skips the syncs and
// only searches: a million products take a minute or more to sync.
#include "fake_backend.h"
#include "temp_env.h"

#include "core/database/database_provider.h"
#include "core/database/daos.h"
#include "core/services/api_service.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const char *const words[] = {"Kava", "Arbata", "Sūris", "Duona", "Pienas", "Obuolys", "Šokoladas", "Žirniai",
                             "Ąžuolo", "Česnakai", "Grybai", "Uogienė", "Medus", "Sultys", "Įdaras", "Kruopos"};

Json catalogueOf(int total)
{
    Json categories = Json::array();
    for (int c = 1; c <= 50; ++c)
        categories.push_back(Json{{"id", c}, {"name", "Kategorija " + std::to_string(c)}, {"is_active", true}});
    Json products = Json::array();
    for (int i = 1; i <= total; ++i) {
        const std::string name = std::string(words[i % 16]) + " " + words[(i / 16) % 16] + " Nr. " + std::to_string(i);
        Json p{{"id", i}, {"name", name}, {"description", "Prekė " + std::to_string(i)}, {"sku", "SKU-" + std::to_string(i)},
               {"barcode", std::to_string(4770000000000LL + i)}, {"type", "product"}, {"price", 1.0 + i % 100},
               {"currency", "EUR"}, {"is_active", true}, {"discount_percentage", 0}};
        p["categories"] = Json::array({Json{{"id", 1 + i % 50}}});
        if (i % 5 == 0)
            p["variants"] = Json::array({Json{{"id", 1}, {"label", "Mažas"}, {"price", 1.0}}, Json{{"id", 2}, {"label", "Didelis"}, {"price", 2.0}}});
        products.push_back(std::move(p));
    }
    return Json{{"categories", categories}, {"products", products}};
}

// Never touch the network from a benchmark.
class OfflineResolver : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        throw SocketFailure("offline");
        co_return {};
    }
};

// Peak resident memory since the last resetPeak(), in MiB (VmHWM; Linux resets it on
// request, so the generated catalogue before the sync does not count).
double peakRssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double rssMiB()
{
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int searches = argc > 2 ? std::atoi(argv[2]) : 1000;
    TempEnv env;
    QTemporaryDir temporary;
    const QString docs = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temporary.path();
    const bool kept = argc > 3 && QFile::exists(QDir(docs).filePath(QLatin1String(databaseFileName)));
    QDir().mkpath(docs);
    DatabaseProvider::setDocumentsFolderForTesting(docs);
    FakeBackend backend;
    backend.installContractRoutes();
    if (!kept) {
        // The product list is served as ready bytes and the generated tree dropped, so the
        // memory below is the client's: the fake backend runs in this process.
        Json catalogue = catalogueOf(total);
        const QByteArray body = toBytes(Json{{"data", {{"products", std::move(catalogue["products"])}}}});
        backend.on("GET", QStringLiteral("/*/partner-staff/products"),
                   [body](const RecordedRequest &) { return FakeReply::text(200, body, "application/json"); });
        catalogue["products"] = Json::array();
        backend.state()["catalogue"] = std::move(catalogue);
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    backend.start();
    ApiService::setEnvironmentBaseUrls(backend.baseUrl(), backend.baseUrl());
    QCoro::waitFor(ApiService::initialize());
    ApiService::currentLocale = QStringLiteral("lt");
    QCoro::waitFor(DatabaseProvider::instance().initialize());
    OfflineService::instance().setResolverForTesting(std::make_shared<OfflineResolver>());

    QElapsedTimer t;
    bool ok = true;
    if (kept) {
        std::printf("the products kept in %s, not synced again\n", qPrintable(docs));
    } else {
        const double before = rssMiB();
        resetPeak();
        t.start();
        ok = QCoro::waitFor(SyncService::instance().syncAll());
        std::printf("full sync of %d products: %s in %lld ms\n", total, ok ? "ok" : "FAILED", static_cast<long long>(t.elapsed()));
        std::printf("resident memory: before %.1f MiB (the served body included), peak %.1f MiB, after the sync %.1f MiB\n",
                    before, peakRssMiB(), rssMiB());

        // The same catalogue again, as every later sync of an unchanged catalogue runs.
        t.restart();
        const bool again = QCoro::waitFor(SyncService::instance().syncAll());
        std::printf("the same catalogue again: %s in %lld ms, resident memory after %.1f MiB\n", again ? "ok" : "FAILED",
                    static_cast<long long>(t.elapsed()), rssMiB());
    }

    // Single searches slower than this are named, to tell a slow kind of query from noise.
    const qint64 slowUs = 5000;
    std::vector<qint64> us;
    size_t hits = 0;
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < searches; ++i) {
        // Scanned codes, sku fragments and words with Lithuanian letters, as the till sends them.
        QString q;
        switch (i % 3) {
        case 0: q = QString::number(4770000000000LL + 1 + rng->bounded(total)); break;
        case 1: q = QStringLiteral("sku-%1").arg(1 + rng->bounded(total)); break;
        default: q = QStringLiteral("nr. %1").arg(1 + rng->bounded(total)); break;
        }
        t.restart();
        const auto r = QCoro::waitFor(OfflineService::instance().searchProducts(q));
        us.push_back(t.nsecsElapsed() / 1000);
        if (us.back() > slowUs)
            std::printf("   slow: \"%s\" %.2f ms\n", qPrintable(q), us.back() / 1000.0);
        if (r.success)
            hits += (*r.data)["data"]["products"].size();
    }
    if (us.empty())
        return ok ? 0 : 1;
    std::sort(us.begin(), us.end());
    std::printf("%d local searches: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu products found)\n", searches,
                us[us.size() / 2] / 1000.0, us[std::min(us.size() - 1, us.size() * 99 / 100)] / 1000.0, us.back() / 1000.0,
                hits);
    // Broad queries return thousands of rows; their cost is mostly the rows themselves.
    for (const char *broad : {"kava", "šokoladas", "nr. 43", "4770000", "%nr. 1_3"}) {
        const QString q = QString::fromUtf8(broad);
        t.restart();
        const auto r = QCoro::waitFor(OfflineService::instance().searchProducts(q));
        std::printf("search \"%s\": %.2f ms, %zu products\n", broad, t.nsecsElapsed() / 1e6,
                    r.success ? (*r.data)["data"]["products"].size() : size_t(0));
        t.restart();
        const auto rows = QCoro::waitFor(DatabaseProvider::instance().database().productsDao().searchProducts(q));
        std::printf("   dao only: %.2f ms, %zu\n", t.nsecsElapsed() / 1e6, rows.size());
    }
    std::printf("peak resident memory: %.1f MiB\n", peakRssMiB());
    return ok ? 0 : 1;
}
