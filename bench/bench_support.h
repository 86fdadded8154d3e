#pragma once
// What the till's benchmarks share: an offline till over a generated catalogue, timing and
// memory figures. Header only: every bench_*.cpp is an executable of its own.
//
// A catalogue of a million products takes minutes to write, so a run can keep it in a
// folder (`--store DIR`) and a later run with the same size reuses it.
#include "fake_backend.h"
#include "generated_catalogue.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/services/offline_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace mirevo::bench {

inline double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Resident memory of this process from the kernel, in MiB: "VmHWM:" the peak, "VmRSS:" now.
inline double procMiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}
inline double peakMiB() { return procMiB("VmHWM:"); }
inline double rssMiB() { return procMiB("VmRSS:"); }
// Starts the peak anew from the current size (Linux: 5 into clear_refs).
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Runs the loop until `done`; answers the longest single turn of the loop, which is how long
// the UI thread was held at a stretch meanwhile.
template <typename Done>
double runUntil(Done done)
{
    double longest = 0;
    while (!done()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, ms(turn));
    }
    return longest;
}

struct Keys
{
    std::vector<double> times;
    void print(const char *what) const
    {
        if (times.empty())
            return;
        const double worst = *std::max_element(times.begin(), times.end());
        const double mean = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
        std::printf("  %-46s keys %2zu  mean %6.2f ms  worst %6.2f ms\n", what, times.size(), mean, worst);
    }
};

// Every name look-up fails: the till is offline and reads its own store only.
class Offline : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        throw SocketFailure("offline");
        co_return {};
    }
};

struct Catalogue
{
    int products = 100000;
    int categories = 50;
    // Every n-th product inactive (the product choice shows them, the till's searches do
    // not); 0: all active.
    int inactiveEvery = 10;
};

// The arguments every bench takes: the number of products and `--store DIR`; any other
// argument goes to `other`, which answers whether it knew it.
inline std::optional<QString> parseArgs(int argc, char **argv, Catalogue &catalogue,
                                        const std::function<bool(const QByteArray &)> &other = {})
{
    std::optional<QString> store;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        bool number = false;
        const int n = a.toInt(&number);
        if (a == "--store" && i + 1 < argc)
            store = QString::fromLocal8Bit(argv[++i]);
        else if (number && n > 0)
            catalogue.products = n;
        else if (!other || !other(a))
            std::fprintf(stderr, "unknown argument %s\n", a.constData());
    }
    return store;
}

// Every this many products one holds "qz" in its description: a two-letter text few products
// hold, spread over the name order.
constexpr int kRareEvery = 9973;

// The i-th product (from 0) of the bench's catalogue, as the store keeps it.
inline ProductsCompanion storedProduct(const Catalogue &c, int i, const QDateTime &now)
{
    const test::GeneratedTexts texts = test::generatedTexts(i + 1);
    auto p = ProductsCompanion::insert(QString::fromStdString(texts.name), 1.0 + (i % 500) / 10.0);
    p.id = std::int64_t(i + 1);
    p.sku = std::optional<QString>(QString::fromStdString(texts.sku));
    p.barcode = std::optional<QString>(QString::fromStdString(texts.barcode));
    QString description = QString::fromStdString(texts.description);
    if (i % kRareEvery == kRareEvery - 1)
        description += QStringLiteral(" qz");
    p.description = description.isEmpty() ? std::nullopt : std::optional<QString>(description);
    p.categoryId = std::optional<std::int64_t>(i % c.categories);
    p.isActive = c.inactiveEvery <= 0 || i % c.inactiveEvery != c.inactiveEvery - 1;
    p.lastSyncedAt = std::optional<QDateTime>(now);
    return p;
}

// The products a bench renames: `count` of them spread over the catalogue (every n-th id from
// the first), each to the name of another product of it. Another at every run, so the names
// of a kept store change each time.
class Renames
{
public:
    Renames(int total, int count)
        : m_every(std::max(1, total / std::max(1, count))), m_count(std::clamp(count, 0, total)),
          m_shift(1 + QDateTime::currentSecsSinceEpoch() % 997)
    {
    }
    int count() const { return m_count; }
    // The k-th renamed product's id, k from 0 to count() - 1.
    std::int64_t id(int k) const { return 1 + std::int64_t(k) * m_every; }
    bool renamed(std::int64_t id) const { return (id - 1) % m_every == 0 && (id - 1) / m_every < m_count; }
    std::string name(std::int64_t id) const { return test::generatedTexts(id + m_shift * 7919).name; }

private:
    int m_every;
    int m_count;
    std::int64_t m_shift;
};

// Products with the texts of generatedTexts (ids from 1: names in no relation to the ids, as
// in a real catalogue), in categories "Kategorija <c>" round robin.
inline void fillStore(const Catalogue &c)
{
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<CategoriesCompanion> cats;
    for (int k = 0; k < c.categories; ++k) {
        auto cat = CategoriesCompanion::insert(QStringLiteral("Kategorija %1").arg(k));
        cat.id = std::int64_t(k);
        cat.isActive = true;
        cats.push_back(std::move(cat));
    }
    QCoro::waitFor(DatabaseProvider::instance().categoriesDao().insertOrReplaceCategories(std::move(cats)));
    const int batch = 5000;
    for (int from = 0; from < c.products; from += batch) {
        std::vector<ProductsCompanion> out;
        for (int i = from; i < std::min(c.products, from + batch); ++i)
            out.push_back(storedProduct(c, i, now));
        QCoro::waitFor(DatabaseProvider::instance().productsDao().insertOrReplaceProducts(std::move(out)));
    }
}

// An offline till over the fake backend and a catalogue store: in a temporary folder, or in
// `folder` (kept, and reused by a later run asking for the same catalogue).
class BenchTill
{
public:
    BenchTill(const Catalogue &catalogue, std::optional<QString> folder)
    {
        m_backend.installContractRoutes();
        m_backend.start();
        test::aimTillAt(m_backend);
        QString path = m_env.path();
        if (folder) {
            QDir().mkpath(*folder);
            path = *folder;
        }
        DatabaseProvider::setDocumentsFolderForTesting(path);
        OfflineService::instance().setResolverForTesting(std::make_shared<Offline>());
        const QString mark = path + QStringLiteral("/bench-catalogue-shop-%1-%2-%3")
                                        .arg(catalogue.products)
                                        .arg(catalogue.categories)
                                        .arg(catalogue.inactiveEvery);
        QElapsedTimer t;
        t.start();
        if (folder && QFile::exists(mark)) {
            QCoro::waitFor(DatabaseProvider::instance().productsDao().prepareSearch());
            std::printf("%d products in %d categories reused from %s (%.0f ms to open); RSS %.0f MiB\n", catalogue.products,
                        catalogue.categories, qPrintable(*folder), ms(t), rssMiB());
            return;
        }
        if (folder) {
            // Another size was kept here: start from an empty folder.
            for (const QString &name : QDir(path).entryList(QDir::Files))
                QFile::remove(path + QLatin1Char('/') + name);
        }
        fillStore(catalogue);
        if (folder)
            QFile(mark).open(QIODevice::WriteOnly);
        std::printf("%d products (inactive: every %d) in %d categories stored in %.0f ms; RSS %.0f MiB\n",
                    catalogue.products, catalogue.inactiveEvery, catalogue.categories, ms(t), rssMiB());
    }
    ~BenchTill() { DatabaseProvider::setDocumentsFolderForTesting(std::nullopt); }
    BenchTill(const BenchTill &) = delete;
    BenchTill &operator=(const BenchTill &) = delete;

private:
    test::TempEnv m_env;
    test::FakeBackend m_backend;
};

} // namespace mirevo::bench
