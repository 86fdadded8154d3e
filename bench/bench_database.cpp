// Inserting, upserting and reading back 100,000 products through the data-access objects.
// Run by hand: build/bench/bench_database [products] [batch size]
#include "core/database/app_database.h"
#include "core/database/daos.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace mirevo;

namespace {

// Ids run from `from` to `from + count - 1`, so the second pass writes over the very rows the
// first inserted. syncedAt is static, set on the first call and shared by every batch.
std::vector<ProductsCompanion> batchOf(int from, int count, double price)
{
    static const QDateTime syncedAt = QDateTime::currentDateTime();
    std::vector<ProductsCompanion> out;
    out.reserve(size_t(count));
    for (int i = from; i < from + count; ++i) {
        auto p = ProductsCompanion::insert(QStringLiteral("Product %1").arg(i), price);
        p.id = std::int64_t(i);
        p.sku = std::optional<QString>(QStringLiteral("SKU-%1").arg(i));
        // "477" followed by i padded to 10 digits: i = 42 gives "4770000000042".
        p.barcode = std::optional<QString>(QStringLiteral("477%1").arg(i, 10, 10, QLatin1Char('0')));
        p.description = std::optional<QString>(QStringLiteral("Description of product %1").arg(i));
        // Category i % 50: category 7 holds ids 7, 57, 107 and so on, which is 2 000 of 100 000.
        p.categoryId = std::optional<std::int64_t>(i % 50);
        p.isActive = true;
        p.lastSyncedAt = std::optional<QDateTime>(syncedAt);
        out.push_back(std::move(p));
    }
    return out;
}

void report(const char *what, qint64 ms, int n)
{
    // A zero elapsed time prints 0 rows/s rather than dividing by zero. For example, 100 000 rows
    // in 2 500 ms prints 40 000 rows/s.
    std::printf("%-34s %7lld ms  %9.0f rows/s\n", what, static_cast<long long>(ms), ms ? n * 1000.0 / double(ms) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    AppDatabase db(std::make_shared<DatabaseConnection>(dir.filePath(QStringLiteral("bench.sqlite"))));
    // A trivial query is awaited before the timer starts, so whatever the first query costs is not
    // counted in the inserts.
    QCoro::waitFor(db.connection().select(QStringLiteral("SELECT 1")));
    std::printf("%d products in batches of %d\n", total, batch);

    QElapsedTimer t;
    t.start();
    // The last batch takes what remains: a total of 2 500 in batches of 1 000 writes 1 000, 1 000
    // and 500.
    for (int i = 0; i < total; i += batch)
        QCoro::waitFor(db.productsDao().insertOrReplaceProducts(batchOf(i, std::min(batch, total - i), 1.0)));
    report("insert (new rows)", t.elapsed(), total);

    t.restart();
    // Same ids at price 2.0, so every row already exists and is replaced.
    for (int i = 0; i < total; i += batch)
        QCoro::waitFor(db.productsDao().insertOrReplaceProducts(batchOf(i, std::min(batch, total - i), 2.0)));
    report("upsert (existing rows)", t.elapsed(), total);

    t.restart();
    const auto all = QCoro::waitFor(db.productsDao().getAllProducts());
    // Rows per second here counts the rows returned, not the rows written.
    report("read all active, by name", t.elapsed(), int(all.size()));

    // Plain text goes through the search table (or, without FTS5, the in-memory copy,
    // which the first search after the writes rebuilds); a wildcard is a LIKE over every row.
    t.restart();
    const auto found = QCoro::waitFor(db.productsDao().searchProducts(QStringLiteral("product 9999")));
    // The searches are rated against the whole row count, the rows they search over, not the few
    // they find.
    report("search, first after the writes", t.elapsed(), total);
    t.restart();
    (void)QCoro::waitFor(db.productsDao().searchProducts(QStringLiteral("product 9998")));
    report("search, once more", t.elapsed(), total);
    t.restart();
    (void)QCoro::waitFor(db.productsDao().searchProducts(QStringLiteral("product 99_7")));
    report("search with a wildcard (LIKE scan)", t.elapsed(), total);

    t.restart();
    const auto inCategory = QCoro::waitFor(db.productsDao().getProductsByCategory(7));
    report("products of one category", t.elapsed(), int(inCategory.size()));

    // The last row's price shows whether the upsert's 2.0 replaced the insert's 1.0.
    std::printf("rows read %zu, found %zu, in category %zu, last price %.1f\n", all.size(), found.size(),
                inCategory.size(), all.empty() ? 0.0 : all.back().price);
    // The exit status is 1 when fewer or more rows come back than were written.
    return all.size() == size_t(total) ? 0 : 1;
}
