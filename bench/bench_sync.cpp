// A first catalogue sync from the fake backend (products with a shop's texts: many different
// words, names in no relation to the ids), beside its floor measured in the same run: the
// same records written in one transaction with the search table filled in one pass, with the
// page cache the sync's largest transaction had (a share of the file the sync wrote).
//
// While the sync runs, a scan (a barcode looked up as the till looks it up) every 50 ms, a
// code no product holds every 250 ms, and a short search of the till every 200 ms: how long
// each waits for its whole answer (a search: every page the till reads until it holds a page
// of rows or the catalogue's end). After the sync has reported success, the till's short
// searches and the product choice's at once (while the letters index is built beside), each
// the whole answer, and the time until that index is in place. Then the same catalogue again, and
// local searches (scanned codes, sku and name parts).
//
// Under `valgrind --tool=callgrind` the sync and the floor are told apart: the counts are
// zeroed as each starts and written out as it ends (parts 1 and 2 of the output).
//
// Run by hand: build/bench/bench_sync [products] [searches] [--no-probes] [--renamed=COUNT]
// (--no-probes: the sync alone, without the scans and searches that run beside it;
// --renamed=COUNT: after the same catalogue again, a sync that renames that many products
// spread over the catalogue, and its peak memory up to the next letters index in place)
#include "bench_support.h"

#include "core/database/daos.h"
#include "core/database/database_provider.h"
#include "core/services/api_service.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(what)
#endif

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

using namespace mirevo;
using namespace mirevo::bench;

namespace {

// The i-th product (from 1) as the backend sends it; with `renames`, under its new name when
// renamed.
Json productJson(int i, const Renames *renames = nullptr)
{
    const test::GeneratedTexts texts = test::generatedTexts(i);
    // A two-letter text few products hold, as in the lists' bench.
    const std::string description = texts.description + (i % kRareEvery == 0 ? " qz" : "");
    Json p{{"id", i}, {"name", renames && renames->renamed(i) ? renames->name(i) : texts.name},
           {"description", description.empty() ? Json() : Json(description)}, {"sku", texts.sku},
           {"barcode", texts.barcode}, {"type", "product"}, {"price", 1.0 + i % 100}, {"currency", "EUR"},
           {"is_active", i % 10 != 0}, {"discount_percentage", 0}};
    Json links = Json::array({Json{{"id", 1 + i % 50}}});
    if (i % 4 == 0)
        links.push_back(Json{{"id", 1 + (i / 4) % 50 == 1 + i % 50 ? 1 + (i + 7) % 50 : 1 + (i / 4) % 50}});
    p["categories"] = std::move(links);
    if (i % 5 == 0)
        p["variants"] = Json::array({Json{{"id", 1}, {"label", "Mažas"}, {"price", 1.0}}, Json{{"id", 2}, {"label", "Didelis"}, {"price", 2.0}}});
    return p;
}

// Built in place, its room taken at once from the size of its first products: a copy of it,
// or room grown by halves, would make the heap's peak before the sync the run's peak.
QByteArray productsBody(int total, const Renames *renames = nullptr)
{
    QByteArray out = R"({"data":{"products":[)";
    const int sampled = std::clamp(total, 1, 1000);
    qsizetype sample = 0;
    for (int i = 1; i <= sampled; ++i)
        sample += qsizetype(productJson(i).dump().size()) + 1;
    out.reserve(sample / sampled * total * 21 / 20 + 64);
    for (int i = 1; i <= total; ++i) {
        if (i > 1)
            out += ',';
        const std::string product = productJson(i, renames).dump();
        out.append(product.data(), qsizetype(product.size()));
    }
    out += "]}}";
    return out;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// CPU time of the whole process (every thread) so far: on a machine others share, it moves
// far less with their load than the time on the clock does.
double cpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto msOf = [](const timeval &v) { return double(v.tv_sec) * 1e3 + double(v.tv_usec) / 1e3; };
    return msOf(use.ru_utime) + msOf(use.ru_stime);
}

// Resident memory sampled every few ms on a thread of its own: the peak, and the time it
// was reached, within each stretch the bench marks (the kernel's peak says neither).
class MemorySampler
{
public:
    MemorySampler()
    {
        m_timer.start();
        m_thread = std::thread([this] {
            while (!m_done.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~MemorySampler()
    {
        m_done = true;
        m_thread.join();
    }
    // Starts anew: the next stretch's times count from here.
    void restart()
    {
        std::lock_guard lock(m_mutex);
        m_timer.restart();
        m_peak = 0;
    }
    // Ends the stretch so far: answers its peak in MiB and when it was reached (ms since the
    // sampler started); the next stretch starts from here.
    std::pair<double, double> take()
    {
        sample();
        std::lock_guard lock(m_mutex);
        const std::pair<double, double> out{m_peak, m_peakAt};
        m_peak = 0;
        return out;
    }

private:
    void sample()
    {
        std::ifstream statm("/proc/self/statm");
        long size = 0;
        long resident = 0;
        statm >> size >> resident;
        const double mib = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
        std::lock_guard lock(m_mutex);
        if (mib > m_peak) {
            m_peak = mib;
            m_peakAt = ms(m_timer);
        }
    }
    QElapsedTimer m_timer;
    std::mutex m_mutex;
    double m_peak = 0;
    double m_peakAt = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct Latencies
{
    std::vector<double> ms;
    void print(const char *what) const
    {
        if (ms.empty()) {
            std::printf("  %s: none\n", what);
            return;
        }
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        std::printf("  %s: %zu, median %.1f ms, p90 %.1f ms, worst %.1f ms\n", what, s.size(), s[s.size() / 2],
                    s[std::min(s.size() - 1, s.size() * 9 / 10)], s.back());
    }
};

// Answers of the database's worker measured while something else runs: one asked at a time,
// the next one `everyMs` after the last one was asked (or when it answers, if later).
class Prober
{
public:
    Prober(int everyMs, std::function<QCoro::Task<void>(int)> ask) : m_ask(std::move(ask))
    {
        m_timer.setInterval(everyMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    const Latencies &latencies() const { return m_latencies; }
    bool busy() const { return m_busy; }

private:
    QCoro::Task<void> fire()
    {
        if (m_busy)
            co_return;
        m_busy = true;
        QElapsedTimer t;
        t.start();
        try {
            auto asked = m_ask(m_count++);
            co_await std::move(asked);
            m_latencies.ms.push_back(ms(t));
        } catch (...) {
            std::printf("  a probe failed\n");
        }
        m_busy = false;
    }
    std::function<QCoro::Task<void>(int)> m_ask;
    QTimer m_timer;
    Latencies m_latencies;
    int m_count = 0;
    bool m_busy = false;
};

// A scan as the till looks its code up: a product's barcode, or (`card`) a code no product
// holds, which goes on to coupon or card once the catalogue says it holds none.
QCoro::Task<void> scan(int n, int total, bool card)
{
    const QString code = card ? QStringLiteral("99%1").arg(1000000000 + n * 7919)
                              : QString::fromStdString(test::generatedTexts(1 + (n * 7919) % total).barcode);
    auto task = OfflineService::instance().productsByBarcode(code);
    co_await std::move(task);
}

// The whole answer to a text typed into a list, as its screen reads it: page after page
// until it holds a page of rows or the catalogue's end says there are no more (the rows, or
// "no products", shown).
struct Answer
{
    double ms = 0;
    int rows = 0;
    int pages = 0;
    QString text;
};

// Reads pages of `pageRows` as a list's screen does; `readPage(text, after, rows)` answers one
// page's row count and where the next starts.
template <typename Key, typename ReadPage>
QCoro::Task<Answer> wholeAnswer(QString text, int pageRows, ReadPage readPage)
{
    QElapsedTimer t;
    t.start();
    Answer out;
    std::optional<Key> next;
    while (out.rows < pageRows && (out.pages == 0 || next)) {
        auto read = readPage(text, next, pageRows - out.rows);
        const std::pair<int, std::optional<Key>> page = co_await std::move(read);
        ++out.pages;
        out.rows += page.first;
        next = page.second;
    }
    out.ms = ms(t);
    out.text = text;
    co_return out;
}

// The till's product search: pages of 48.
QCoro::Task<std::pair<int, std::optional<CatalogueKey>>> tillPage(QString query, std::optional<CatalogueKey> after, int rows)
{
    auto read = OfflineService::instance().localProductsPage(std::move(query), std::move(after), rows);
    const OfflineService::ProductsPage page = co_await std::move(read);
    co_return std::pair{int(page.rows.size()), page.next};
}

QCoro::Task<Answer> tillAnswer(QString text)
{
    auto task = wholeAnswer<CatalogueKey>(std::move(text), 48, &tillPage);
    co_return co_await std::move(task);
}

// The coupon's product choice: pages of 40.
QCoro::Task<std::pair<int, std::optional<std::int64_t>>> choicePage(QString query, std::optional<std::int64_t> after, int rows)
{
    auto read = DatabaseProvider::instance().productsDao().selectionPage(std::move(query), after, rows);
    const SelectionPage page = co_await std::move(read);
    co_return std::pair{int(page.rows.size()), page.next};
}

QCoro::Task<Answer> choiceAnswer(QString text)
{
    auto task = wholeAnswer<std::int64_t>(std::move(text), 40, &choicePage);
    co_return co_await std::move(task);
}

const char *const kShortTexts[] = {"ka", "s", "ūr", "pie", "qz", "a 5", "ę", "q", "qq"};

QCoro::Task<void> shortSearch(int n, std::vector<Answer> *answers)
{
    auto task = tillAnswer(QString::fromUtf8(kShortTexts[size_t(n) % std::size(kShortTexts)]));
    answers->push_back(co_await std::move(task));
}

// The floor: the same records, written in one job and one transaction into an empty store of
// their own, the search table filled in one pass after the products, with a page cache of
// `cacheKiB`. Answers the time on the clock and the CPU time, in ms.
std::pair<double, double> floorWrite(int total, const QString &folder, int cacheKiB)
{
    std::vector<ProductsCompanion> records;
    std::vector<std::vector<std::int64_t>> links;
    records.reserve(size_t(total));
    links.reserve(size_t(total));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 1; i <= total; ++i) {
        const Json p = productJson(i);
        records.push_back(SyncService::productFromJson(p, now));
        std::vector<std::int64_t> ids;
        for (const Json &c : p["categories"])
            ids.push_back(c["id"].get<std::int64_t>());
        links.push_back(std::move(ids));
    }
    AppDatabase db(std::make_shared<DatabaseConnection>(folder + QStringLiteral("/floor.sqlite")));
    QCoro::waitFor(db.connection().execute(QStringLiteral("SELECT 1")));
    QElapsedTimer t;
    t.start();
    const double cpu = cpuMs();
    CALLGRIND_ZERO_STATS;
    const auto writes = db.productsDao().pullWrites();
    // The pull's own transactions are a few thousand products each, this one is all of them;
    // its page cache is the sync's. (Until 12-17 it had the most a pull may have, 16 MiB, four
    // times the sync's at 100 000 products: it wrote 118 MB of log where the sync wrote 418 MB,
    // and 509 MB with the sync's cache.)
    writes->setCacheKiB(cacheKiB);
    writes->keepIndexesWhileWriting();
    const auto written = QCoro::waitFor(writes->write([&](ProductPullWriter &writer) {
        for (size_t i = 0; i < records.size(); ++i) {
            writer.upsert(records[i]);
            writer.setLinks(records[i].id.value(), links[i]);
        }
        return std::int64_t(records.size());
    }));
    QCoro::waitFor(writes->commit(true));
    CALLGRIND_DUMP_STATS_AT("floor");
    const double took = ms(t);
    const double cpuTook = cpuMs() - cpu;
    if (written != total)
        std::printf("  the floor wrote %lld products\n", static_cast<long long>(written));
    return {took, cpuTook};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> numbers;
    bool probes = true;
    int renamed = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--no-probes")
            probes = false;
        else if (a.startsWith("--renamed="))
            renamed = a.mid(10).toInt();
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    const int total = numbers.size() > 0 ? numbers[0] : 100000;
    const int searches = numbers.size() > 1 ? numbers[1] : 1000;
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    test::TempEnv env;
    QTemporaryDir temporary;
    DatabaseProvider::setDocumentsFolderForTesting(temporary.path());
    test::FakeBackend backend;
    backend.installContractRoutes();
    const auto served = std::make_shared<QByteArray>();
    {
        Json categories = Json::array();
        for (int c = 1; c <= 50; ++c)
            categories.push_back(Json{{"id", c}, {"name", "Kategorija " + std::to_string(c)}, {"is_active", true}});
        backend.state()["catalogue"] = Json{{"categories", std::move(categories)}, {"products", Json::array()}};
        // Served as ready bytes, so the memory below is the client's: the backend runs in this
        // process.
        *served = productsBody(total);
        backend.on("GET", QStringLiteral("/*/partner-staff/products"),
                   [served](const test::RecordedRequest &) { return test::FakeReply::text(200, *served, "application/json"); });
    }
    backend.start();
    ApiService::setEnvironmentBaseUrls(backend.baseUrl(), backend.baseUrl());
    QCoro::waitFor(ApiService::initialize());
    ApiService::currentLocale = QStringLiteral("lt");
    QCoro::waitFor(DatabaseProvider::instance().initialize());
    OfflineService::instance().setResolverForTesting(std::make_shared<Offline>());
    auto &dao = DatabaseProvider::instance().productsDao();

    Prober scans(50, [total](int n) { return scan(n, total, false); });
    Prober cards(250, [total](int n) { return scan(n, total, true); });
    std::vector<Answer> searchAnswers;
    Prober searchesDuring(200, [&searchAnswers](int n) { return shortSearch(n, &searchAnswers); });
    const double before = rssMiB();
    resetPeak();
    MemorySampler sampler;
    QElapsedTimer t;
    t.start();
    const double cpuBefore = cpuMs();
    CALLGRIND_ZERO_STATS;
    if (probes) {
        scans.start();
        cards.start();
        searchesDuring.start();
    }
    const bool ok = QCoro::waitFor(SyncService::instance().syncAll());
    const double synced = ms(t);
    const double syncCpu = cpuMs() - cpuBefore;
    CALLGRIND_DUMP_STATS_AT("sync");
    // The page cache of the sync's largest transaction, its last: the share of the file it wrote.
    const int syncCacheKiB = ProductPullWrites::cacheKiBOfFile(
        QFileInfo(QDir(temporary.path()).filePath(QLatin1String(databaseFileName))).size());
    const auto [syncPeak, syncPeakAt] = sampler.take();
    scans.stop();
    cards.stop();
    searchesDuring.stop();
    std::printf("full sync of %d products: %s in %.0f ms, CPU %.0f ms (load %s)\n", total, ok ? "ok" : "FAILED", synced,
                syncCpu, qPrintable(loadAverage()));
    scans.latencies().print("scans of the catalogue's codes during the sync, asked to answered");
    cards.latencies().print("scans of codes no product holds (a card's) during the sync, asked to answered");
    searchesDuring.latencies().print("short searches of the till during the sync, asked to the whole answer");
    for (const char *text : kShortTexts) {
        Latencies each;
        int most = 0;
        int rows = 0;
        for (const Answer &a : searchAnswers)
            if (a.text == QString::fromUtf8(text)) {
                each.ms.push_back(a.ms);
                most = std::max(most, a.pages);
                rows = std::max(rows, a.rows);
            }
        const QByteArray what = "  \"" + QByteArray(text) + "\" (at most " + QByteArray::number(most) + " pages, "
                                + QByteArray::number(rows) + " rows)";
        each.print(what.constData());
    }

    // Right after success: the till's short searches and the product choice's, answered
    // whether or not the letters index is in place yet; each the whole answer.
    for (const char *text : {"qz", "q", "ę", "ka", "ūr", "pie", "qq", "47"}) {
        const Answer a = QCoro::waitFor(tillAnswer(QString::fromUtf8(text)));
        std::printf("  right after: till \"%s\" answered in %.1f ms, %d rows, %d pages%s\n", text, a.ms, a.rows, a.pages,
                    QCoro::waitFor(dao.lettersIndexReady()) ? " (letters index in place by now)" : "");
    }
    for (const char *text : {"47", "qz", "q", "ę", "ka"}) {
        const Answer a = QCoro::waitFor(choiceAnswer(QString::fromUtf8(text)));
        std::printf("  right after: product choice \"%s\" answered in %.1f ms, %d rows, %d pages\n", text, a.ms, a.rows, a.pages);
    }
    while (!QCoro::waitFor(dao.lettersIndexReady()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("  letters index in place %.0f ms after the sync's start (%.0f ms after its success)\n", ms(t), ms(t) - synced);
    const auto [lettersPeak, lettersPeakAt] = sampler.take();
    std::printf("resident memory: before %.1f MiB (the served body included), peak %.1f MiB (+%.1f), after %.1f MiB\n", before,
                peakMiB(), peakMiB() - before, rssMiB());
    std::printf("  sampled peak up to the success +%.1f MiB (at %.0f ms), after it up to the letters index +%.1f MiB (at %.0f ms)\n",
                syncPeak - before, syncPeakAt, lettersPeak - before, lettersPeakAt);

    // The same catalogue again, as every later sync of an unchanged catalogue runs.
    t.restart();
    const bool again = QCoro::waitFor(SyncService::instance().syncAll());
    std::printf("the same catalogue again: %s in %.0f ms, resident memory after %.1f MiB\n", again ? "ok" : "FAILED", ms(t),
                rssMiB());

    bool renamedOk = true;
    if (renamed > 0) {
        // New names for products spread over the catalogue: the letters index in place stays
        // in use, with the renamed products beside it when they are few, while the next one is
        // built beside. The new body is made before the old one goes, so that it is mapped
        // apart from the heap as the first one was (the heap would take a block the size of
        // one just freed), and the memory before this sync is the first one's again but for
        // what that sync left.
        const Renames renames(total, renamed);
        *served = productsBody(total, &renames);
        const double beforeRenamed = rssMiB();
        resetPeak();
        sampler.restart();
        t.restart();
        renamedOk = QCoro::waitFor(SyncService::instance().syncAll());
        const double renamedSynced = ms(t);
        const auto [renamedPeak, renamedPeakAt] = sampler.take();
        std::printf("a sync that renamed %d products: %s in %.0f ms (load %s)\n", renames.count(), renamedOk ? "ok" : "FAILED",
                    renamedSynced, qPrintable(loadAverage()));
        while (!QCoro::waitFor(dao.lettersIndexReady()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::printf("  the next letters index in place %.0f ms after its start (%.0f ms after its success)\n", ms(t),
                    ms(t) - renamedSynced);
        const auto [renamedLettersPeak, renamedLettersPeakAt] = sampler.take();
        std::printf("  resident memory: before it %.1f MiB, peak %.1f MiB (+%.1f over the first sync's start), after %.1f MiB\n",
                    beforeRenamed, peakMiB(), peakMiB() - before, rssMiB());
        std::printf("  sampled peak up to the success +%.1f MiB (at %.0f ms), after it up to the letters index +%.1f MiB (at %.0f ms)"
                    " over the first sync's start\n",
                    renamedPeak - before, renamedPeakAt, renamedLettersPeak - before, renamedLettersPeakAt);
    }

    QTemporaryDir floorFolder;
    const auto [floor, floorCpu] = floorWrite(total, floorFolder.path(), syncCacheKiB);
    std::printf("floor: the same %d products and links written in one transaction, the search table filled in one pass,"
                " a page cache of %d KiB as the sync's last transaction: %.0f ms, CPU %.0f ms; the sync took %.2f times that,"
                " CPU %.2f times (load %s)\n",
                total, syncCacheKiB, floor, floorCpu, synced / floor, syncCpu / floorCpu, qPrintable(loadAverage()));

    std::vector<double> us;
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < searches; ++i) {
        const test::GeneratedTexts texts = test::generatedTexts(1 + rng->bounded(total));
        QString q;
        switch (i % 3) {
        case 0: q = QString::fromStdString(texts.barcode); break;
        case 1: q = QString::fromStdString(texts.sku).toLower(); break;
        default: q = QString::fromStdString(texts.name).section(QLatin1Char(' '), 1, 2); break;
        }
        t.restart();
        QCoro::waitFor(OfflineService::instance().searchProducts(q));
        us.push_back(ms(t));
    }
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        std::printf("%d local searches (codes, sku, two words of a name): median %.2f ms, p99 %.2f ms, worst %.2f ms\n", searches,
                    us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back());
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return ok && again && renamedOk ? 0 : 1;
}
