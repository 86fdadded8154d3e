#include "async_test.h"
#include "test_registry.h"
#include "db_test_support.h"
#include "fake_clock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace mirevo;
using namespace mirevo::test;

namespace {

ProductsCompanion product(std::int64_t id, QString name, double price = 1.0)
{
    auto p = ProductsCompanion::insert(std::move(name), price);
    p.id = id;
    return p;
}

QList<std::int64_t> ids(const std::vector<Product> &rows)
{
    QList<std::int64_t> out;
    for (const auto &r : rows)
        out << r.id;
    return out;
}

void seedSearch(TempDatabase &t)
{
    std::vector<ProductsCompanion> rows;
    auto a = product(1, "Kava Latte");
    a.sku = std::optional<QString>("SKU-LAT-01");
    a.barcode = std::optional<QString>("4770001");
    rows.push_back(a);
    auto b = product(2, "arbata");
    b.description = std::optional<QString>("Žalia ARBATA su mėta");
    rows.push_back(b);
    rows.push_back(product(3, "ŠOKOLADAS"));
    auto d = product(4, "Kava (inactive)");
    d.isActive = false;
    rows.push_back(d);
    rows.push_back(product(5, "100% sultys"));
    auto f = product(6, "Ąžuolo lapai");
    f.description = std::optional<QString>("žalia"); // a lower-case letter outside ASCII matches exactly
    rows.push_back(f);
    rows.push_back(product(7, "Zebras")); // sorts before "Ą" by the UTF-8 bytes
    mirevo::test::awaitTask(t.db().productsDao().insertOrReplaceProducts(rows));
}

// What the search must match: the LIKE of four columns, straight in SQL.
QList<std::int64_t> likeIds(TempDatabase &t, const QString &query)
{
    QList<std::int64_t> out;
    for (const auto &r : t.select("SELECT id FROM products WHERE is_active = 1 AND (name LIKE ?1 OR lower(sku) LIKE ?1"
                                  " OR barcode LIKE ?1 OR lower(description) LIKE ?1) ORDER BY name",
                                  {sql::value(QLatin1Char('%') + query.toLower() + QLatin1Char('%'))}))
        out << sql::toInt(r.value("id"), "id");
    return out;
}

// Holds every build of the letters index at its start until released (or gone): the short
// searches meanwhile walk the names as without it.
class LettersHeld
{
public:
    LettersHeld()
    {
        ProductGramIndex::setBuildGateForTesting([open = m_open](bool placesRead) {
            std::unique_lock lock(open->mutex);
            if (placesRead) {
                open->atPlaces = true;
                open->changed.notify_all();
            }
            if (!placesRead)
                ++open->builds;
            open->changed.wait(lock, [&] { return open->released || (!placesRead && open->toPlaces); });
        });
    }
    ~LettersHeld()
    {
        {
            std::lock_guard lock(m_open->mutex);
            m_open->released = true;
        }
        m_open->changed.notify_all();
        ProductGramIndex::setBuildGateForTesting({});
    }
    LettersHeld(const LettersHeld &) = delete;
    LettersHeld &operator=(const LettersHeld &) = delete;

    // Lets the build a search started go on through its first pass (the products' places in
    // name order) and holds it there; true once it is there.
    bool readPlaces()
    {
        {
            std::lock_guard lock(m_open->mutex);
            m_open->toPlaces = true;
        }
        m_open->changed.notify_all();
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(m_open->mutex);
                return m_open->atPlaces;
            },
            10000);
    }

    // Builds (or reads of the saved letters) started while held.
    int builds() const
    {
        std::lock_guard lock(m_open->mutex);
        return m_open->builds;
    }

private:
    struct Open
    {
        std::mutex mutex;
        std::condition_variable changed;
        int builds = 0;
        bool toPlaces = false;
        bool atPlaces = false;
        bool released = false;
    };
    std::shared_ptr<Open> m_open = std::make_shared<Open>();
};

// Until the letters index is built beside for the products as they are.
bool lettersBuilt(ProductsDao &dao)
{
    return QTest::qWaitFor([&] { return mirevo::test::awaitTask(dao.lettersIndexReady()); }, 10000);
}

// A catalogue of 400 products for the letters index: names by a hash of the id (the name
// order has nothing to do with the ids), a few holding "QZ", every ninth switched off.
std::vector<ProductsCompanion> lettersCatalogue()
{
    const char *const words[] = {"Kava", "Arbata", "Žirniai", "Ąžuolo", "Sūris", "Medus", "Duona"};
    std::vector<ProductsCompanion> rows;
    for (int i = 1; i <= 400; ++i) {
        const std::uint32_t h = std::uint32_t(i) * 2654435761u;
        auto p = product(i, QString::fromUtf8(words[(h >> 24) % 7]) + QStringLiteral(" %1").arg(h % 1000));
        p.description = std::optional<QString>(i % 97 == 0 ? QStringLiteral("su QZ") : QStringLiteral("Prekė %1").arg(i));
        p.sku = std::optional<QString>(QStringLiteral("S-%1").arg(i));
        p.isActive = i % 9 != 0;
        rows.push_back(p);
    }
    return rows;
}

// The products written again as the sync at each entry to the till writes them: every record
// stamped, in one pull, in batches of `batch` (0: one batch); with `breakOff`, the pull fails
// once it has written them all. Answers whether it was written.
bool syncAgain(ProductsDao &dao, const std::vector<ProductsCompanion> &rows, bool breakOff = false, size_t batch = 0)
{
    const auto writes = dao.pullWrites();
    if (batch == 0)
        batch = rows.size();
    try {
        for (size_t from = 0; from < rows.size(); from += batch) {
            const size_t to = std::min(rows.size(), from + batch);
            mirevo::test::awaitTask(writes->write([&](ProductPullWriter &writer) {
                for (size_t i = from; i < to; ++i) {
                    auto p = rows[i];
                    p.lastSyncedAt = std::optional<QDateTime>(QDateTime::currentDateTimeUtc());
                    writer.upsert(p);
                }
                if (breakOff && to == rows.size())
                    throw DatabaseError(QStringLiteral("The answer broke off"));
                return std::int64_t(to - from);
            }));
        }
        mirevo::test::awaitTask(writes->commit(true));
    } catch (const DatabaseError &) {
        return false;
    }
    return true;
}

// Every page of the till's search and of the product choice for the query, read to the end,
// holds what the rows themselves say, in each list's order.
void checkPagesHold(TempDatabase &t, const QString &query, const char *when)
{
    const QString folded = query.toLower();
    // The till: active products by name (the bytes), then id, on any of four texts.
    QList<std::int64_t> byName;
    for (const auto &r : t.select("SELECT id, name, sku, barcode, description FROM products WHERE is_active = 1 ORDER BY name, id")) {
        bool hit = false;
        for (const char *c : {"name", "sku", "barcode", "description"})
            hit = hit || sql::toText(r.value(c)).toLower().contains(folded);
        if (hit)
            byName << sql::toInt(r.value("id"), "id");
    }
    // A text of three letters or more: its hits put in name order, or (more than a few
    // hold it) looked for along the names.
    for (const int fewHits : {ProductsDao::kFewHits, 0}) {
        QList<std::int64_t> paged;
        std::optional<CatalogueKey> after;
        for (int reads = 0; reads < 400; ++reads) {
            const CataloguePage page = mirevo::test::awaitTask(t.db().productsDao().cataloguePage(query, after, 4, 7, fewHits));
            QVERIFY(int(page.rows.size()) <= 4);
            paged << ids(page.rows);
            after = page.next;
            if (!after)
                break;
        }
        QVERIFY2(paged == byName, when);
    }
    // The product choice: every product by id, on its name or description.
    QList<std::int64_t> byId;
    for (const auto &r : t.select("SELECT id, name, description FROM products ORDER BY id"))
        if (sql::toText(r.value("name")).toLower().contains(folded) || sql::toText(r.value("description")).toLower().contains(folded))
            byId << sql::toInt(r.value("id"), "id");
    QList<std::int64_t> chosen;
    std::optional<std::int64_t> from;
    for (int reads = 0; reads < 400; ++reads) {
        const SelectionPage page = mirevo::test::awaitTask(t.db().productsDao().selectionPage(query, from, 3, 5));
        chosen << ids(page.rows);
        from = page.next;
        if (!from)
            break;
    }
    QVERIFY2(chosen == byId, when);
}

} // namespace

class TestDatabaseDao : public QObject
{
    Q_OBJECT
private slots:
    // An integer column read back from a file: what SQLite could not store as an integer
    // must be read within range or refused, never cast into a wrong number.
    void integerColumnsReadInRange_data()
    {
        QTest::addColumn<QString>("stored"); // SQL literal written into retry_count
        QTest::addColumn<QString>("read");   // the value read, or "error"
        QTest::newRow("whole real") << "3.0" << "3";
        QTest::newRow("fraction dropped") << "-2.75" << "-2";
        QTest::newRow("numeric text") << "' 7'" << "7";
        QTest::newRow("real beyond the range") << "1e300" << "error";
        QTest::newRow("negative beyond the range") << "-1e19" << "error";
        QTest::newRow("just past the range") << "9223372036854775808.0" << "error";
        QTest::newRow("text no number") << "'many'" << "error";
    }
    void integerColumnsReadInRange()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        TempDatabase t;
        t.exec(QStringLiteral("INSERT INTO pending_orders (order_data, total_amount, status, retry_count, created_at) "
                              "VALUES ('{}', 1.0, 'pending', %1, 0)").arg(stored));
        const QString error = errorOf(t.db().ordersDao().getPendingOrders());
        if (read == u"error") {
            QVERIFY(error.contains(QLatin1String("retry_count")));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(QString::number(waitOrThrow(t.db().ordersDao().getPendingOrders()).front().retryCount), read);
        }
    }

    void categoriesUpsertKeepsTimesAndAbsentColumns()
    {
        TempDatabase t;
        auto dao = &t.db().categoriesDao();
        auto c = CategoriesCompanion::insert("Gėrimai");
        c.id = std::int64_t(10);
        c.description = std::optional<QString>("Šalti ir karšti");
        c.imageUrl = std::optional<QString>("img.png");
        auto other = CategoriesCompanion::insert("Arbatos");
        other.id = std::int64_t(11);
        auto hidden = CategoriesCompanion::insert("Paslėpta");
        hidden.id = std::int64_t(12);
        hidden.isActive = false;
        mirevo::test::awaitTask(dao->insertOrReplaceCategories({c, other, hidden}));
        t.exec("UPDATE categories SET created_at = 1000, updated_at = 2000");

        // Known id: set columns change, absent ones keep, a present null writes NULL.
        auto again = CategoriesCompanion::insert("Gėrimai 2");
        again.id = std::int64_t(10);
        again.productsCount = std::int64_t(7);
        again.imageUrl = std::optional<QString>();
        again.lastSyncedAt = std::optional<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(10, 15, 30, 900)));
        mirevo::test::awaitTask(dao->insertOrReplaceCategories({again}));

        const auto all = mirevo::test::awaitTask(dao->getAllCategories());
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0].name, QStringLiteral("Arbatos"));
        const Category &g = all[1];
        QCOMPARE(g.name, QStringLiteral("Gėrimai 2"));
        QCOMPARE(g.description, std::optional<QString>("Šalti ir karšti"));
        QCOMPARE(g.imageUrl, std::nullopt);
        QCOMPARE(g.productsCount, 7);
        QCOMPARE(g.createdAt.toSecsSinceEpoch(), 1000);
        QCOMPARE(g.updatedAt.toSecsSinceEpoch(), 2000);
        // A fraction of a second is dropped; the time reads back as local time.
        QCOMPARE(g.lastSyncedAt, std::optional<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(10, 15, 30))));
    }

    void newRowsTakeColumnDefaults()
    {
        TempDatabase t;
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        mirevo::test::awaitTask(t.db().categoriesDao().insertOrReplaceCategories({[] {
            auto c = CategoriesCompanion::insert("A");
            c.id = std::int64_t(1);
            return c;
        }()}));
        mirevo::test::awaitTask(t.db().productsDao().insertOrReplaceProducts({product(1, "P", 2.0)}));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const Category c = mirevo::test::awaitTask(t.db().allCategories()).at(0);
        QCOMPARE(c.productsCount, 0);
        QVERIFY(c.isActive);
        QVERIFY(c.createdAt.toSecsSinceEpoch() >= before && c.createdAt.toSecsSinceEpoch() <= after);
        QCOMPARE(c.updatedAt, c.createdAt);
        QCOMPARE(c.description, std::nullopt);
        QCOMPARE(c.lastSyncedAt, std::nullopt);
        const Product p = mirevo::test::awaitTask(t.db().allProducts()).at(0);
        QCOMPARE(p.type, QStringLiteral("product"));
        QCOMPARE(p.discountPercentage, 0.0);
        QCOMPARE(p.currency, QStringLiteral("EUR"));
        // The column's default: the time of the write, in whole seconds.
        QVERIFY(p.createdAt.toSecsSinceEpoch() >= before && p.createdAt.toSecsSinceEpoch() <= after);
        QCOMPARE(p.createdAt.toMSecsSinceEpoch() % 1000, 0);
    }

    void failedWritesChangeNothing()
    {
        TempDatabase t;
        auto &dao = t.db().productsDao();
        mirevo::test::awaitTask(dao.insertOrReplaceProducts({product(1, "Old", 1.0)}));
        // A record without price is refused before any SQL: the valid one before it is not written either.
        ProductsCompanion noPrice;
        noPrice.id = std::int64_t(2);
        noPrice.name = QStringLiteral("No price");
        const QString refused = errorOf(dao.insertOrReplaceProducts({product(1, "New", 9.0), noPrice}));
        QVERIFY2(refused.contains("ProductsCompanion") && refused.contains("price"), qPrintable(refused));
        // A batch whose last statement breaks a flag CHECK is undone as a whole.
        const QString check = errorOf(t.db().connection().batch(
            {{"UPDATE products SET name = 'New' WHERE id = 1", {}},
             {"INSERT INTO products (id, name, price, is_active) VALUES (?, ?, ?, ?)",
              {sql::value(5), sql::value(QStringLiteral("x")), sql::value(1.0), sql::value(2)}}}));
        QVERIFY2(check.contains("CHECK constraint failed"), qPrintable(check));
        const auto rows = mirevo::test::awaitTask(t.db().allProducts());
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].name, QStringLiteral("Old"));
        QCOMPARE(rows[0].price, 1.0);
    }

    void upsertKeepsCreationTimesAndUnsetColumns()
    {
        TempDatabase t;
        auto &dao = t.db().productsDao();
        auto p = product(1, "Kava", 2.5);
        p.sku = std::optional<QString>("S1");
        p.variants = std::optional<QString>("[{\"id\":1}]");
        p.categoryId = std::optional<std::int64_t>(10);
        mirevo::test::awaitTask(dao.insertOrReplaceProducts({p}));
        t.exec("UPDATE products SET created_at = 1000, updated_at = 2000");
        auto q = product(1, "Kava 2", 3.0);
        q.sku = std::optional<QString>(); // present null: cleared
        mirevo::test::awaitTask(dao.insertOrReplaceProducts({q}));
        const Product r = mirevo::test::awaitTask(t.db().allProducts()).at(0);
        QCOMPARE(r.name, QStringLiteral("Kava 2"));
        QCOMPARE(r.price, 3.0);
        QCOMPARE(r.sku, std::nullopt);
        QCOMPARE(r.variants, std::optional<QString>("[{\"id\":1}]"));
        QCOMPARE(r.categoryId, std::optional<std::int64_t>(10));
        QCOMPARE(r.createdAt.toSecsSinceEpoch(), 1000);
        QCOMPARE(r.updatedAt.toSecsSinceEpoch(), 2000);
    }

    void searchProducts_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<std::int64_t>>("expected");
        QTest::newRow("upper-case ASCII in a name") << "KAVA" << QList<std::int64_t>{1};
        QTest::newRow("middle of the name") << "latt" << QList<std::int64_t>{1};
        QTest::newRow("sku any case") << "lat-01" << QList<std::int64_t>{1};
        QTest::newRow("barcode") << "47700" << QList<std::int64_t>{1};
        QTest::newRow("description") << "arbata su" << QList<std::int64_t>{2};
        QTest::newRow("ASCII part of it") << "okolad" << QList<std::int64_t>{3};
        QTest::newRow("by name as the bytes sort") << "a" << QList<std::int64_t>{1, 7, 2, 6, 3};
        QTest::newRow("not across two columns") << "latte sku" << QList<std::int64_t>{};
        QTest::newRow("empty matches every active") << "" << QList<std::int64_t>{5, 1, 7, 2, 6, 3};
        QTest::newRow("percent is a wildcard") << "%" << QList<std::int64_t>{5, 1, 7, 2, 6, 3};
        QTest::newRow("underscore is a wildcard") << "k_va" << QList<std::int64_t>{1};
        QTest::newRow("literal percent") << "0% s" << QList<std::int64_t>{5};
        QTest::newRow("quote is only text") << "' OR 1=1 --" << QList<std::int64_t>{};
        QTest::newRow("statement in the query") << "x'); DROP TABLE products; --" << QList<std::int64_t>{};
    }
    void searchProducts()
    {
        QFETCH(QString, query);
        QFETCH(QList<std::int64_t>, expected);
        TempDatabase t;
        seedSearch(t);
        QCOMPARE(ids(mirevo::test::awaitTask(t.db().productsDao().searchProducts(query))), expected);
        QCOMPARE(likeIds(t, query), expected);
        QCOMPARE(t.count("products"), 7);
    }

    // Where plain text goes beyond LIKE: letters outside ASCII match in any case, so a
    // Lithuanian till finds its products whichever way the name was typed. A pattern with
    // a wildcard still folds ASCII only, as before.
    void searchProductsLithuanianCase_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<std::int64_t>>("expected");
        QTest::addColumn<QList<std::int64_t>>("likeFinds");
        QTest::newRow("capitals stored, capitals typed") << "ŠOKOLADAS" << QList<std::int64_t>{3} << QList<std::int64_t>{};
        QTest::newRow("capitals stored, lower typed") << "šokoladas" << QList<std::int64_t>{3} << QList<std::int64_t>{};
        QTest::newRow("mixed stored, capitals typed") << "ĄŽUOLO" << QList<std::int64_t>{6} << QList<std::int64_t>{};
        QTest::newRow("capital stored and lower stored") << "ŽALIA" << QList<std::int64_t>{2, 6} << QList<std::int64_t>{6};
        QTest::newRow("one letter in the middle") << "MĖTA" << QList<std::int64_t>{2} << QList<std::int64_t>{2};
        QTest::newRow("wildcard keeps the old rule") << "Š_KOLADAS" << QList<std::int64_t>{} << QList<std::int64_t>{};
    }
    void searchProductsLithuanianCase()
    {
        QFETCH(QString, query);
        QFETCH(QList<std::int64_t>, expected);
        QFETCH(QList<std::int64_t>, likeFinds);
        TempDatabase t;
        seedSearch(t);
        QCOMPARE(ids(mirevo::test::awaitTask(t.db().productsDao().searchProducts(query))), expected);
        QCOMPARE(likeIds(t, query), likeFinds);
        QCOMPARE(t.count("products"), 7);
    }

    // The coupon's product choice: every row in table order, inactive ones too, matched on
    // name and description (never a code); it reads on from where a page stopped, however
    // short the pages and the stretches looked at, and finds what one read of all would.
    void selectionPages_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("scan");
        QTest::addColumn<QList<std::int64_t>>("expected");
        const QList<std::int64_t> all{1, 2, 3, 4, 5, 6, 7};
        const QList<std::int64_t> withA{1, 2, 3, 4, 6, 7};
        QTest::newRow("all, one at a time") << "" << 1 << 1 << all;
        QTest::newRow("all at once") << "" << 50 << 50 << all;
        QTest::newRow("a letter, pages of two") << "A" << 2 << 2 << withA;
        QTest::newRow("a letter, pages of two, looking at three") << "a" << 2 << 3 << withA;
        QTest::newRow("a letter, one read") << "a" << 50 << 10000 << withA;
        QTest::newRow("outside ASCII, any case") << "ŽALIA" << 1 << 1 << QList<std::int64_t>{2, 6};
        QTest::newRow("a word, inactive too, one at a time") << "KAVA" << 1 << 1 << QList<std::int64_t>{1, 4};
        QTest::newRow("percent is text") << "0%" << 5 << 5 << QList<std::int64_t>{5};
        QTest::newRow("underscore is text") << "k_va" << 5 << 5 << QList<std::int64_t>{};
        QTest::newRow("never a code") << "lat-01" << 5 << 5 << QList<std::int64_t>{};
        QTest::newRow("statement in the query") << "x'); DROP TABLE products; --" << 5 << 5 << QList<std::int64_t>{};
    }
    void selectionPages()
    {
        QFETCH(QString, query);
        QFETCH(int, limit);
        QFETCH(int, scan);
        QFETCH(QList<std::int64_t>, expected);
        TempDatabase t;
        seedSearch(t);
        // A text of three letters or more is looked up in the text table; without it, and
        // for shorter ones, the rows are looked through.
        for (const bool textTable : {true, false}) {
            t.db().productsDao().setTextIndexEnabledForTesting(textTable);
            QList<std::int64_t> found;
            std::optional<std::int64_t> after;
            int reads = 0;
            do {
                const SelectionPage page = mirevo::test::awaitTask(t.db().productsDao().selectionPage(query, after, limit, scan));
                QVERIFY(int(page.rows.size()) <= limit);
                found << ids(page.rows);
                after = page.next;
                QVERIFY(++reads < 50);
            } while (after);
            QVERIFY2(found == expected, textTable ? "with the text table" : "without the text table");
        }
        QCOMPARE(t.count("products"), 7);
    }

    // The product choice finds a category's products by its name (a text only a category's
    // name holds, such as its number, names none of the products' texts): through the category
    // index, merged in id order with the products whose own texts hold it, page after page,
    // without looking at every row of the catalogue for them.
    void selectionFindsProductsByTheirCategorysName_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("fullFirstPage"); // no product's own text holds it
        QTest::newRow("a category's number, two letters") << "47" << true;
        QTest::newRow("a category's name") << "Kategorija 47" << true;
        QTest::newRow("names and categories") << "4" << false;
        QTest::newRow("a word and categories") << "ORIJA 1" << true;
        QTest::newRow("names and a category") << "kava" << false;
    }
    void selectionFindsProductsByTheirCategorysName()
    {
        QFETCH(QString, query);
        QFETCH(bool, fullFirstPage);
        TempDatabase t;
        std::vector<CategoriesCompanion> categories;
        for (int c = 1; c <= 50; ++c) {
            auto category = CategoriesCompanion::insert(QStringLiteral("Kategorija %1").arg(c));
            category.id = c;
            categories.push_back(category);
        }
        categories[9].name = QStringLiteral("Kava"); // category 10
        mirevo::test::awaitTask(t.db().categoriesDao().insertOrReplaceCategories(categories));
        const char *const words[] = {"Kava", "Arbata", "Sūris", "Medus", "Duona"};
        std::vector<ProductsCompanion> rows;
        for (int i = 1; i <= 400; ++i) {
            auto p = product(i, QString::fromUtf8(words[(i * 3) % 5]) + (i % 60 == 0 ? QStringLiteral(" 4 vnt.") : QString()));
            p.categoryId = std::optional<std::int64_t>(1 + (i * 7) % 50);
            p.isActive = i % 9 != 0;
            rows.push_back(p);
        }
        auto &dao = t.db().productsDao();
        mirevo::test::awaitTask(dao.insertOrReplaceProducts(rows));
        QList<std::int64_t> expected;
        const QString folded = query.toLower();
        for (const auto &r : t.select("SELECT p.id, p.name, c.name AS category FROM products p JOIN categories c ON c.id = p.category_id"
                                      " ORDER BY p.id"))
            if (sql::toText(r.value("name")).toLower().contains(folded) || sql::toText(r.value("category")).toLower().contains(folded))
                expected << sql::toInt(r.value("id"), "id");
        QVERIFY(expected.size() > 6);
        const auto pages = [&](const char *how) {
            QList<std::int64_t> found;
            std::optional<std::int64_t> after;
            for (int reads = 0; reads < 500; ++reads) {
                const SelectionPage page = mirevo::test::awaitTask(dao.selectionPage(query, after, 3, 5));
                QVERIFY2(int(page.rows.size()) <= 3, how);
                if (reads == 0 && fullFirstPage && std::strcmp(how, "by the rows") != 0)
                    QVERIFY2(page.rows.size() == 3, how);
                found << ids(page.rows);
                after = page.next;
                if (!after)
                    break;
            }
            QVERIFY2(found == expected, how);
        };
        {
            LettersHeld held; // the rows looked at a few at a time
            pages("by the rows");
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(lettersBuilt(dao));
        pages("by the letters");
    }

    void searchFollowsEveryChange()
    {
        TempDatabase t;
        seedSearch(t);
        auto search = [&](const QString &q) { return ids(mirevo::test::awaitTask(t.db().productsDao().searchProducts(q))); };
        QCOMPARE(search("latte"), QList<std::int64_t>{1});
        // Through the layer: renamed, a new one, one switched off.
        const auto renamed = product(1, "Kava Mocha");
        const auto added = product(8, "Latte macchiato");
        auto off = product(2, "arbata");
        off.isActive = false;
        mirevo::test::awaitTask(t.db().productsDao().insertOrReplaceProducts({renamed, added, off}));
        QCOMPARE(search("latte"), QList<std::int64_t>{8});
        QCOMPARE(search("mocha"), QList<std::int64_t>{1});
        QCOMPARE(search("arbata"), QList<std::int64_t>{});
        // Raw statements and another connection to the same file.
        t.exec("UPDATE products SET sku = 'MOC-9' WHERE id = 1");
        QCOMPARE(search("moc-9"), QList<std::int64_t>{1});
        rawSql(t.filePath(), {"UPDATE products SET name = 'Latte' WHERE id = 1"});
        QCOMPARE(search("latte"), (QList<std::int64_t>{1, 8}));
        t.exec("DELETE FROM products");
        QCOMPARE(search("latte"), QList<std::int64_t>{});
        QCOMPARE(t.count("product_search"), 0);
    }

    // Texts too short for the search table are looked for only in the stretches of the
    // catalogue that hold their letters; what the pages offer is still every match, in the
    // order of each list (by name for the till, by id for the product choice), across
    // stretches and after the products change through the app or behind its back; and so it
    // is while that index is built beside (the names are walked meanwhile).
    void shortTextsFollowTheirLettersAcrossTheCatalogue_data()
    {
        QTest::addColumn<QString>("query");
        for (const char *q : {"q", "qz", "QZ", "ž", "Ž", "ka", "a", "zz", "7", "z 1", "ė 3", "o", "kava", "rba", "s-1"})
            QTest::newRow(q) << QString::fromUtf8(q);
    }
    void shortTextsFollowTheirLettersAcrossTheCatalogue()
    {
        QFETCH(QString, query);
        TempDatabase t;
        auto &dao = t.db().productsDao();
        mirevo::test::awaitTask(dao.insertOrReplaceProducts(lettersCatalogue()));

        const auto check = [&](const char *when) { checkPagesHold(t, query, when); };
        const auto checkBoth = [&](const QString &when) {
            {
                LettersHeld held;
                check(qPrintable(when + QStringLiteral(", the letters index held")));
                QVERIFY(held.readPlaces());
                check(qPrintable(when + QStringLiteral(", its places read, its letters held")));
            }
            QVERIFY(lettersBuilt(dao));
            check(qPrintable(when));
        };
        checkBoth(QStringLiteral("as written"));
        // Through the app: renamed to hold the letters, switched off, new ones.
        auto renamed = product(5, "Qz ženklas");
        auto off = product(194, "Kava 1");
        off.isActive = false;
        mirevo::test::awaitTask(dao.insertOrReplaceProducts({renamed, off, product(401, "Zz ėglė 3"), product(402, "Aa 7")}));
        checkBoth(QStringLiteral("after the app's writes"));
        // Behind its back, on this connection and on another one.
        t.exec("UPDATE products SET is_active = 1 WHERE id = 9");
        t.exec("UPDATE products SET name = 'Zuikis 17' WHERE id = 10");
        rawSql(t.filePath(), {"UPDATE products SET description = 'qz ir ž' WHERE id = 11", "DELETE FROM products WHERE id = 97"});
        checkBoth(QStringLiteral("after changes behind the app's back"));
    }

    // The letters index is saved beside the store once built and read back when the store
    // opens again, answering as a build does; but only while the products' names and texts
    // are those it was read from. Whatever changed them since (the app's writes, a statement
    // behind its back, a damaged or short file, a store that lost its count) has it built
    // anew instead; a product switched off leaves it as it is.
    void savedLettersServeOnlyTheirOwnProducts_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("a sync that changes no row") << "same rows" << true;
        QTest::newRow("renamed") << "renamed" << false;
        QTest::newRow("renamed in its case alone") << "case" << false;
        QTest::newRow("new description") << "description" << false;
        QTest::newRow("a new product") << "new product" << false;
        QTest::newRow("switched off") << "switched off" << true;
        QTest::newRow("removed behind the app's back") << "removed" << false;
        QTest::newRow("damaged where its places lie") << "damaged places" << false;
        QTest::newRow("damaged where its letters lie") << "damaged" << false;
        QTest::newRow("short file") << "short" << false;
        QTest::newRow("a store from before the count") << "older store" << false;
    }
    void savedLettersServeOnlyTheirOwnProducts()
    {
        QFETCH(QString, change);
        QFETCH(bool, loaded);
        TempDatabase t;
        auto rows = lettersCatalogue();
        mirevo::test::awaitTask(t.db().productsDao().insertOrReplaceProducts(rows));
        QVERIFY(lettersBuilt(t.db().productsDao()));
        t.close(); // a save running beside ends first
        const QString saved = t.filePath() + QLatin1String(ProductGramIndex::kSavedSuffix);
        QFile file(saved);
        QVERIFY(file.exists());
        if (change.startsWith("damaged") || change == "short") {
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            if (change == "short") {
                QVERIFY(file.resize(size - 9));
            } else {
                // The places come first, and are the most of a small catalogue's file.
                const qint64 at = change == "damaged places" ? size / 8 : size * 3 / 4;
                QVERIFY(file.seek(at));
                char c = 0;
                QVERIFY(file.getChar(&c));
                QVERIFY(file.seek(at));
                QVERIFY(file.putChar(char(c ^ 0x10)));
            }
            file.close();
        }
        if (change == "older store")
            rawSql(t.filePath(), {"DROP TABLE products_generation"});
        // Kept from before unless written anew.
        const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-1);
        const auto markOld = [&] { return file.open(QIODevice::ReadWrite) && file.setFileTime(before, QFileDevice::FileModificationTime); };
        QVERIFY(markOld());
        file.close();

        t.open();
        auto &dao = t.db().productsDao();
        t.db().runAfterEachOpening(dao.searchOnOpening()); // as the app's store does
        if (change == "same rows") {
            QVERIFY(syncAgain(dao, rows)); // none changed
        } else if (change == "renamed") {
            mirevo::test::awaitTask(dao.insertOrReplaceProducts({product(5, "Qz ženklas")}));
        } else if (change == "case") {
            auto p = rows[96]; // one holding "QZ"
            p.name = p.name.value().toUpper();
            mirevo::test::awaitTask(dao.insertOrReplaceProducts({p}));
        } else if (change == "description") {
            auto p = rows[10];
            p.description = std::optional<QString>(QStringLiteral("qz ir ž"));
            mirevo::test::awaitTask(dao.insertOrReplaceProducts({p}));
        } else if (change == "new product") {
            mirevo::test::awaitTask(dao.insertOrReplaceProducts({product(401, "Zz ėglė 3")}));
        } else if (change == "switched off") {
            auto p = rows[96]; // one holding "QZ"
            p.isActive = false;
            mirevo::test::awaitTask(dao.insertOrReplaceProducts({p}));
        } else if (change == "removed") {
            t.exec("DELETE FROM products WHERE id = 194");
        }
        QVERIFY(lettersBuilt(dao));
        for (const char *q : {"q", "qz", "ž", "ka", "7", "ė 3", "kava"}) {
            checkPagesHold(t, QString::fromUtf8(q), q);
            if (QTest::currentTestFailed())
                return;
        }
        t.close();
        QCOMPARE(QFileInfo(saved).lastModified().toUTC() == before, loaded);
        // A store opened again after a build reads what that build saved.
        if (!loaded) {
            QVERIFY(markOld());
            file.close();
            t.open();
            QVERIFY(lettersBuilt(t.db().productsDao()));
            checkPagesHold(t, QStringLiteral("qz"), "read back");
            t.close();
            QCOMPARE(QFileInfo(saved).lastModified().toUTC(), before);
        }
    }

    // A sync as at each entry to the till (every product again, stamped) keeps the letters
    // index in use, and its count in the store, while it changes only what the searches ask
    // of the rows as they read them (prices, images, the active flag): a product switched
    // off leaves the pages, one switched on comes back. One that changes what the index is
    // read from (a name, its case alone too, a text, new products, many of them), or fails,
    // has it built anew, and until then the last one serves with the changed products beside
    // it, unless they are too many for it (more than a bound, or than a tenth of the products
    // it was read from) or some change was not told to it: the names are walked meanwhile.
    // Either way every page holds what the rows say, before the build and after it.
    void lettersStayWhileASyncChangesOtherColumns_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<bool>("kept"); // the last letters serve until the next are built
        QTest::newRow("nothing") << "nothing" << false << true;
        QTest::newRow("prices and images") << "prices" << false << true;
        QTest::newRow("switched off and on") << "active" << false << true;
        QTest::newRow("renamed") << "renamed" << true << true;
        QTest::newRow("renamed in its case alone") << "case" << true << true;
        QTest::newRow("a new product") << "new product" << true << true;
        QTest::newRow("new products among the old ones") << "among" << true << true;
        QTest::newRow("a share renamed") << "share" << true << true;
        QTest::newRow("a share renamed, then others behind the app's back") << "behind" << true << false;
        QTest::newRow("more renamed than are kept beside the letters") << "too many" << true << false;
        QTest::newRow("more renamed than a tenth of the catalogue, in the pull's second batch") << "past the share" << true << false;
        QTest::newRow("sku") << "sku" << true << true;
        QTest::newRow("barcode") << "barcode" << true << true;
        QTest::newRow("description") << "description" << true << true;
        QTest::newRow("a sync that fails") << "fails" << true << false;
    }
    void lettersStayWhileASyncChangesOtherColumns()
    {
        QFETCH(QString, change);
        QFETCH(bool, rebuilt);
        QFETCH(bool, kept);
        TempDatabase t;
        auto &dao = t.db().productsDao();
        auto rows = lettersCatalogue();
        // Lower-case letters sort after the capitals: upper-cased, it moves to another
        // stretch of the name order.
        rows.push_back(product(401, QStringLiteral("pienas")));
        // Every other id from 1000 on, so new products can take the ids between.
        for (int i = 1000; i < 1200; i += 2)
            rows.push_back(product(i, QStringLiteral("Medus %1").arg(i * 7 % 500)));
        mirevo::test::awaitTask(dao.insertOrReplaceProducts(rows));
        QVERIFY(lettersBuilt(dao));
        const auto generation = [&] { return sql::toInt(t.scalar("SELECT generation FROM products_generation"), "generation"); };
        const std::int64_t before = generation();
        // No build ends until the pages were read: the last letters serve meanwhile.
        std::optional<LettersHeld> held(std::in_place);
        // The share renamed below is 27 products of these 501: past this bound (below a tenth
        // of them) the last letters go, and the names are walked until the next ones are built.
        if (change == "too many")
            ProductGramIndex::setMaxChangedForTesting(20);
        const auto bound = qScopeGuard([] { ProductGramIndex::setMaxChangedForTesting(0); });

        if (change == "prices") {
            for (size_t i = 0; i < rows.size(); i += 3) {
                rows[i].price = 2.5 + double(i);
                rows[i].discountedPrice = std::optional<double>(1.5);
                rows[i].imageUrl = std::optional<QString>(QStringLiteral("https://img.example/%1.png").arg(i));
            }
        } else if (change == "active") {
            rows[96].isActive = false; // id 97, holding "QZ"
            rows[8].isActive = true;   // ids 9 and 18, off until now
            rows[17].isActive = true;
        } else if (change == "renamed") {
            rows[59].name = QStringLiteral("Zx 60");
        } else if (change == "case") {
            rows[400].name = QStringLiteral("PIENAS");
        } else if (change == "new product") {
            rows.push_back(product(402, QStringLiteral("Naujas zx")));
        } else if (change == "sku") {
            rows[19].sku = std::optional<QString>(QStringLiteral("ZX-20"));
        } else if (change == "barcode") {
            rows[29].barcode = std::optional<QString>(QStringLiteral("zx4770030"));
        } else if (change == "description") {
            rows[49].description = std::optional<QString>(QStringLiteral("Su zx"));
        } else if (change == "among") {
            // Crowding a stretch of the ids and of the name order each (33 of them, fewer than a
            // tenth of the catalogue).
            for (int i = 1001; i < 1130; i += 4)
                rows.push_back(product(i, QStringLiteral("Medus %1 zx").arg(i * 7 % 500)));
        } else if (change == "share" || change == "behind" || change == "too many") {
            for (size_t i = 0; i < 400; i += 15)
                rows[i].name = (i % 2 ? QStringLiteral("Arbata qz %1") : QStringLiteral("Kava %1")).arg(i);
        } else if (change == "past the share") {
            // 50 in the first batch of 250 (a tenth of the 501 the letters were read from), 30 more
            // in the second.
            for (size_t i = 0; i < 400; i += 5)
                rows[i].name = (i % 2 ? QStringLiteral("Arbata qz %1") : QStringLiteral("Kava %1")).arg(i);
        }
        QCOMPARE(syncAgain(dao, rows, change == "fails", 250), change != "fails");
        if (change == "share") {
            // A second sync renames some of them again, and others: 41 in all.
            for (size_t i = 0; i < 400; i += 30)
                rows[i + 1].name = rows[i].name = QStringLiteral("Zx qz %1").arg(i);
            QVERIFY(syncAgain(dao, rows));
        }
        if (change == "behind") {
            // Not told to the letters in use: what the sync changed no longer says all that did.
            rawSql(t.filePath(), {"UPDATE products SET name = 'Kava 0 atgal' WHERE id = 3", "DELETE FROM products WHERE id = 6"});
        }

        const auto pagesHold = [&](const char *when) {
            // Three letters and more: hits among the changed products and the others alike,
            // across pages, those renamed far along the name order and the new ones too.
            for (const char *q : {"pi", "pienas", "zx", "qz", "ka", "ž", "7", "-1", "-9", "kav", "med", "rek", "s-1", "pie"}) {
                checkPagesHold(t, QString::fromUtf8(q), (QByteArray(when) + ": " + q).constData());
                if (QTest::currentTestFailed())
                    return;
            }
        };
        // A text no product holds: the letters tell at once, a walk of the names stops at its
        // scan limit with a page to read next.
        const CataloguePage none = mirevo::test::awaitTask(dao.cataloguePage(QStringLiteral("ww"), std::nullopt, 1, 10));
        QVERIFY(none.rows.empty());
        QCOMPARE(!none.next, kept);
        pagesHold("before the build");
        if (QTest::currentTestFailed())
            return;
        const int builds = held->builds();
        held.reset();
        QVERIFY(lettersBuilt(dao));
        pagesHold("after the build");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(builds > 0, rebuilt);
        // The count the saved letters are checked against moves with what they are read from;
        // a failed sync changed nothing there, and only this session doubts it.
        QCOMPARE(generation() > before, rebuilt && change != "fails");
    }

    // A search's pages go on from where the last one ended whichever way each was read: the
    // names walked while the letters index is built beside, the places its build read first
    // while its letters are still read, its places once it is in place, and the walk and the
    // places of the next build once a write leaves it out of date. The hits lie late in the name
    // order, a page at a time, and more of them than the few put in name order by their
    // names (a maker's name that thousands of products hold).
    void searchPagesGoOnAcrossTheLettersIndex_data()
    {
        QTest::addColumn<int>("fewHits");
        QTest::newRow("few hits") << ProductsDao::kFewHits;
        QTest::newRow("more than a few") << 3;
    }
    void searchPagesGoOnAcrossTheLettersIndex()
    {
        QFETCH(int, fewHits);
        TempDatabase t;
        std::vector<ProductsCompanion> rows;
        for (int i = 1; i <= 300; ++i) {
            const std::uint32_t h = std::uint32_t(i) * 2654435761u;
            auto p = product(i, (i % 4 == 0 ? QStringLiteral("Pėguąs %1") : QStringLiteral("Arbata %1")).arg(h % 1000));
            p.isActive = i % 7 != 0;
            rows.push_back(p);
        }
        auto &dao = t.db().productsDao();
        mirevo::test::awaitTask(dao.insertOrReplaceProducts(rows));
        QList<std::int64_t> expected;
        for (const auto &r : t.select("SELECT id FROM products WHERE is_active = 1 AND name LIKE 'P%' ORDER BY name, id"))
            expected << sql::toInt(r.value("id"), "id");

        QList<std::int64_t> paged;
        std::optional<CatalogueKey> after;
        bool ended = false;
        const auto read = [&](int pages) {
            for (int i = 0; i < pages && !ended; ++i) {
                const CataloguePage page = mirevo::test::awaitTask(
                    dao.cataloguePage(QStringLiteral("pėg"), after, 4, 7, fewHits, ProductsDao::kManyHits));
                paged << ids(page.rows);
                after = page.next;
                ended = !after;
            }
        };
        {
            LettersHeld held;
            read(2);
            QVERIFY(held.readPlaces());
            read(2);
        }
        QVERIFY(lettersBuilt(dao));
        read(3);
        {
            LettersHeld held;
            auto described = product(1, QStringLiteral("Arbata %1").arg(2654435761u % 1000), 0.5);
            described.description = std::optional<QString>(QStringLiteral("Juoda"));
            mirevo::test::awaitTask(dao.insertOrReplaceProducts({described}));
            read(3);
            QVERIFY(held.readPlaces());
            read(2);
        }
        QVERIFY(lettersBuilt(dao));
        while (!ended)
            read(1);
        QCOMPARE(paged, expected);
    }

    // Reads of one series, such as a search read again at every key: one superseded before
    // the worker comes to it answers nothing, at once, and the newest answers its rows.
    void supersededReadsAnswerNothing()
    {
        TempDatabase t;
        seedSearch(t);
        auto &dao = t.db().productsDao();
        ReadSeries series;
        std::promise<void> go;
        std::shared_future<void> held = go.get_future().share();
        auto busy = t.db().connection().run<void>([held](SqliteSession &) { held.wait(); }); // the worker busy
        auto older = dao.cataloguePage(QStringLiteral("ka"), std::nullopt, 10, ProductsDao::kScanLimit, ProductsDao::kFewHits,
                                       ProductsDao::kManyHits, series.fresh());
        auto olderChoice = dao.selectionPage(QStringLiteral("ka"), std::nullopt, 10, ProductsDao::kSelectionScanLimit, series.current());
        auto newer = dao.cataloguePage(QStringLiteral("ava"), std::nullopt, 10, ProductsDao::kScanLimit, ProductsDao::kFewHits,
                                       ProductsDao::kManyHits, series.fresh());
        go.set_value();
        mirevo::test::awaitTask(std::move(busy));
        const CataloguePage o = mirevo::test::awaitTask(std::move(older));
        QVERIFY(o.rows.empty() && !o.next);
        QVERIFY(mirevo::test::awaitTask(std::move(olderChoice)).rows.empty());
        QCOMPARE(ids(mirevo::test::awaitTask(std::move(newer)).rows), likeIds(t, QStringLiteral("ava")));
    }

    // A scanned code is answered while the worker is held by a long job (a sync's batch or
    // its commit), by what was last committed: the open transaction's rows are seen once it
    // commits.
    void scanAnswersWhileTheWorkerWrites()
    {
        TempDatabase t;
        seedSearch(t);
        auto &dao = t.db().productsDao();
        std::promise<void> go;
        auto release = qScopeGuard([&] { go.set_value(); });
        std::shared_future<void> held = go.get_future().share();
        auto busy = t.db().connection().run<void>([held](SqliteSession &s) {
            s.transaction([&] {
                s.execute(QStringLiteral("UPDATE products SET name = 'Pakeista' WHERE id = 1"));
                s.execute(QStringLiteral("UPDATE products SET barcode = '4770001' WHERE id = 3"));
                held.wait();
            });
        });
        const auto during = mirevo::test::awaitTask(dao.productsByBarcode(QStringLiteral("4770001")));
        QCOMPARE(ids(during), QList<std::int64_t>{1});
        QCOMPARE(during[0].name, QStringLiteral("Kava Latte"));
        QVERIFY(mirevo::test::awaitTask(dao.productsByBarcode(QStringLiteral("4770002"))).empty());
        go.set_value();
        release.dismiss();
        mirevo::test::awaitTask(std::move(busy));
        const auto after = mirevo::test::awaitTask(dao.productsByBarcode(QStringLiteral("4770001")));
        QCOMPARE(ids(after), (QList<std::int64_t>{1, 3}));
        QCOMPARE(after[0].name, QStringLiteral("Pakeista"));
    }

    // The search table and the in-memory copy answer every plain query alike, and as the
    // rule itself says: active products whose name, sku, barcode or description holds the
    // query in any case (Lithuanian letters included), by name as its bytes sort, then id.
    void searchTableAnswersAsTheCopy_data()
    {
        QTest::addColumn<QString>("query");
        for (const char *q : {"kava", "KAVA", "ava", "šok", "ŠOKOLADAS", "Šokoladas", "ąžu", "ĄŽUOLO", "uolo l",
                              "sku-1", "SKU-12", "4770000001", "477", "000000", "nr. 1", "nr. 17", "r. 2", "prekė 3",
                              "PREKĖ", "a", "ka", "šo", "1", "\"ci", "a\"b", "kava\" OR \"x", "NEAR(", "AND", "* ", "'; --",
                              "zzz", "kava arbata", "ė 4",
                              // Codes: looked up by a run of their digits, each row then tested whole.
                              "4770000000012", "4770000000130", "70000000001", "0000000012", "x4770000000012",
                              "4770000000012x", "000013", "0000013", "nr. 130", "00000001200",
                              // ... a run short of the opening's trigrams ("00390", not "000390")
                              "4770000000390", "4770000000780"})
            QTest::newRow(q) << QString::fromUtf8(q);
    }
    void searchTableAnswersAsTheCopy()
    {
        QFETCH(QString, query);
        TempDatabase t;
        // Written as an older build would (no search table), then read by this one.
        const char *const words[] = {"Kava", "KAVA", "arbata", "Šokoladas", "ŠOKOLADAS", "šokoladas", "Ąžuolo", "ąžuolo",
                                     "Cit\"rina", "a\"b kava\" OR \"x", "Sūris", "NEAR(x) AND"};
        struct Row
        {
            std::int64_t id;
            QString texts[4];
            bool active;
        };
        std::vector<Row> rows;
        for (int i = 1; i <= 240; ++i) {
            Row r{i, {QString::fromUtf8(words[i % 12]) + QStringLiteral(" ") + QString::fromUtf8(words[(i / 12) % 12])
                          + QStringLiteral(" Nr. %1").arg(i),
                      i % 7 ? QStringLiteral("SKU-%1").arg(i) : QString(),
                      i % 5 ? QString::number(4770000000000LL + i) : QString(),
                      i % 3 ? QStringLiteral("Prekė %1").arg(i)
                            : i % 13 ? QString() : QStringLiteral("Keičia 4770000000012 ir %1").arg(4770000000000LL + i * 10)},
                  i % 11 != 0};
            rows.push_back(r);
            auto v = [](const QString &s) { return s.isNull() ? SqlValue{} : sql::value(s); };
            t.exec("INSERT INTO products (id, name, sku, barcode, description, price, is_active) VALUES (?, ?, ?, ?, ?, 1.0, ?)",
                   {sql::value(r.id), v(r.texts[0]), v(r.texts[1]), v(r.texts[2]), v(r.texts[3]), sql::value(r.active)});
        }
        const QString folded = query.toLower();
        std::vector<const Row *> expected;
        for (const auto &r : rows)
            if (r.active && std::any_of(std::begin(r.texts), std::end(r.texts), [&](const QString &x) { return x.toLower().contains(folded); }))
                expected.push_back(&r);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Row *a, const Row *b) { return a->texts[0].toUtf8() < b->texts[0].toUtf8(); });
        QList<std::int64_t> expectedIds;
        for (const auto *r : expected)
            expectedIds << r->id;

        auto &dao = t.db().productsDao();
        QCOMPARE(ids(mirevo::test::awaitTask(dao.searchProducts(query))), expectedIds);
        if (query.size() >= 3) // shorter ones take the copy either way
            QCOMPARE(t.count("product_search"), 240); // brought in step on its first use
        dao.setTextIndexEnabledForTesting(false);
        QCOMPARE(ids(mirevo::test::awaitTask(dao.searchProducts(query))), expectedIds);
    }

    // Opening a large catalogue must not compare every product with the search table: it
    // is trusted while the last sync it saw is the last one logged and the products' count
    // and highest id agree. A sync logged since (any build logs one), a product more or
    // less, and it is compared in full.
    void searchTableCheckedCheaplyOnOpening()
    {
        TempDatabase t;
        seedSearch(t);
        auto search = [&](const QString &q) { return ids(mirevo::test::awaitTask(t.db().productsDao().searchProducts(q))); };
        mirevo::test::awaitTask(t.db().syncDao().recordSuccessfulSync(QStringLiteral("products"), 7));
        QCOMPARE(search("latte"), QList<std::int64_t>{1});
        t.close();
        // A row changed behind the app's back, with nothing else to tell: left as it is.
        rawSql(t.filePath(), {"UPDATE product_search SET name = 'kitas' WHERE rowid = 3"});
        t.open();
        QCOMPARE(search("kitas"), QList<std::int64_t>{3});
        t.close();
        // Another build synced: everything is compared and mended.
        rawSql(t.filePath(), {"UPDATE products SET name = 'Mocha' WHERE id = 1",
                              "INSERT INTO sync_status (entity_table, operation, is_success, records_count) VALUES ('products', 'pull', 1, 7)"});
        t.open();
        QCOMPARE(search("kitas"), QList<std::int64_t>{});
        QCOMPARE(search("šokoladas"), QList<std::int64_t>{3});
        QCOMPARE(search("mocha"), QList<std::int64_t>{1});
        t.close();
        // A product more, or one less, without a sync logged.
        rawSql(t.filePath(), {"INSERT INTO products (id, name, price) VALUES (9, 'Latte naujas', 1.0)"});
        t.open();
        QCOMPARE(search("latte"), QList<std::int64_t>{9});
        t.close();
        rawSql(t.filePath(), {"DELETE FROM products WHERE id = 7"});
        t.open();
        QCOMPARE(search("zebras"), QList<std::int64_t>{});
        QCOMPARE(t.count("product_search"), t.count("products"));
    }

    void productsByCategory()
    {
        TempDatabase t;
        auto cat = [](std::int64_t id, QString name, std::optional<std::int64_t> category, bool active = true) {
            auto p = product(id, std::move(name));
            p.categoryId = category;
            p.isActive = active;
            return p;
        };
        mirevo::test::awaitTask(t.db().productsDao().insertOrReplaceProducts({
            cat(1, "banana", 10),            // direct and linked: listed once
            cat(2, "Apple", 20),             // linked only
            cat(3, "cherry", 20, false),     // linked but inactive
            cat(4, "Zucchini", 10),          // direct; upper case sorts before lower case
            cat(5, "date", 10, false),       // direct but inactive
            cat(6, "elsewhere", 30),
        }));
        mirevo::test::awaitTask(t.db().productCategoriesDao().setProductCategories(1, {10, 30}));
        mirevo::test::awaitTask(t.db().productCategoriesDao().setProductCategories(2, {10}));
        mirevo::test::awaitTask(t.db().productCategoriesDao().setProductCategories(3, {10}));
        mirevo::test::awaitTask(t.db().productCategoriesDao().setProductCategories(99, {10})); // no such product
        const auto rows = mirevo::test::awaitTask(t.db().productsDao().getProductsByCategory(10));
        QCOMPARE(ids(rows), (QList<std::int64_t>{2, 4, 1}));
        QCOMPARE(ids(mirevo::test::awaitTask(t.db().productsDao().getProductsByCategory(30))), (QList<std::int64_t>{1, 6}));
        QCOMPARE(ids(mirevo::test::awaitTask(t.db().productsDao().getAllProducts())), (QList<std::int64_t>{2, 4, 1, 6}));
    }

    void setProductCategoriesReplacesAtomically()
    {
        TempDatabase t;
        auto &dao = t.db().productCategoriesDao();
        auto links = [&] {
            QStringList out;
            for (const auto &r : t.select("SELECT product_id, category_id FROM product_categories ORDER BY rowid"))
                out << text(r.value("product_id")) + "-" + text(r.value("category_id"));
            return out;
        };
        mirevo::test::awaitTask(dao.setProductCategories(1, {10, 11}));
        mirevo::test::awaitTask(dao.setProductCategories(2, {10}));
        mirevo::test::awaitTask(dao.setProductCategories(1, {12, 10}));
        QCOMPARE(links(), QStringList({"2-10", "1-12", "1-10"}));
        // A repeated id breaks the key: the call fails and the old links stay.
        QVERIFY(errorOf(dao.setProductCategories(1, {13, 13})).contains("UNIQUE constraint failed"));
        QCOMPARE(links(), QStringList({"2-10", "1-12", "1-10"}));
        mirevo::test::awaitTask(dao.setProductCategories(1, {}));
        QCOMPARE(links(), QStringList({"2-10"}));
    }

    void syncLog()
    {
        TempDatabase t;
        FakeClock clock(QDateTime(QDate(2026, 2, 1), QTime(9, 30, 15, 500)));
        mirevo::test::awaitTask(t.db().syncDao().recordSuccessfulSync("products", 120));
        mirevo::test::awaitTask(t.db().syncDao().recordFailedSync("categories", "Timeout"));
        const auto rows = t.select("SELECT * FROM sync_status ORDER BY id");
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(text(rows[0].value("entity_table")), QStringLiteral("products"));
        QCOMPARE(text(rows[0].value("operation")), QStringLiteral("pull"));
        QCOMPARE(text(rows[0].value("is_success")), QStringLiteral("1"));
        QCOMPARE(text(rows[0].value("records_count")), QStringLiteral("120"));
        QCOMPARE(sql::toInt(rows[0].value("last_sync_at"), "t"), clock.now().toSecsSinceEpoch());
        QCOMPARE(text(rows[0].value("error_message")), QStringLiteral("<null>"));
        QCOMPARE(text(rows[1].value("is_success")), QStringLiteral("0"));
        QCOMPARE(text(rows[1].value("error_message")), QStringLiteral("Timeout"));
        QCOMPARE(text(rows[1].value("last_sync_at")), QStringLiteral("<null>"));
        QCOMPARE(text(rows[1].value("records_count")), QStringLiteral("0"));
    }

    void orderQueue()
    {
        TempDatabase t;
        FakeClock clock(QDateTime(QDate(2026, 2, 10), QTime(12, 0)));
        const qint64 nowS = clock.now().toSecsSinceEpoch();
        const qint64 day = 24 * 3600;
        // id, status, created_at, synced_at
        struct Seed { const char *status; qint64 created; std::optional<qint64> synced; };
        const Seed seeds[] = {
            {"pending", 300, {}},            // 1
            {"pending", 100, {}},            // 2
            {"syncing", 50, nowS - 30 * day}, // 3
            {"failed", 50, nowS - 30 * day},  // 4
            {"synced", 50, nowS - 8 * day},   // 5: old, deleted
            {"synced", 50, nowS - 6 * day},   // 6: recent
            {"synced", 50, {}},              // 7: no time
            {"pending", 200, {}},            // 8
        };
        for (const auto &s : seeds)
            t.exec("INSERT INTO pending_orders (order_data, total_amount, status, created_at, synced_at) VALUES (?, ?, ?, ?, ?)",
                   {sql::value(QStringLiteral("{}")), sql::value(4.5), sql::value(QString::fromLatin1(s.status)),
                    sql::value(std::int64_t(s.created)), s.synced ? sql::value(std::int64_t(*s.synced)) : sql::null()});
        auto &dao = t.db().ordersDao();
        QCOMPARE(ids2(mirevo::test::awaitTask(dao.getPendingOrders())), (QList<std::int64_t>{2, 8, 1}));

        mirevo::test::awaitTask(dao.markOrderSyncing(1));
        mirevo::test::awaitTask(dao.markOrderFailed(2, "first"));
        mirevo::test::awaitTask(dao.markOrderFailed(2, "second"));
        mirevo::test::awaitTask(dao.markOrderSynced(8, "SRV-8"));
        mirevo::test::awaitTask(dao.cleanUpOldOrders());

        QStringList state;
        for (const auto &r : t.select("SELECT id, order_id, status, retry_count, error_message, synced_at FROM pending_orders ORDER BY id"))
            state << QStringList{text(r.value("id")), text(r.value("status")), text(r.value("retry_count")),
                                 text(r.value("error_message")), text(r.value("order_id"))}.join('/');
        QCOMPARE(state, QStringList({"1/syncing/0/<null>/<null>", "2/failed/1/second/<null>", "3/syncing/0/<null>/<null>",
                                     "4/failed/0/<null>/<null>", "6/synced/0/<null>/<null>", "7/synced/0/<null>/<null>",
                                     "8/synced/0/<null>/SRV-8"}));
        QCOMPARE(sql::toInt(t.scalar("SELECT synced_at FROM pending_orders WHERE id = 8"), "s"), nowS);
    }

private:
    static QList<std::int64_t> ids2(const std::vector<PendingOrder> &rows)
    {
        QList<std::int64_t> out;
        for (const auto &r : rows)
            out << r.id;
        return out;
    }
};

class TestDatabaseRecords : public QObject
{
    Q_OBJECT
private slots:
    void rowRecords()
    {
        TempDatabase t;
        auto p = product(1, "Kava", 2.5);
        p.categoryId = std::optional<std::int64_t>(3);
        mirevo::test::awaitTask(t.db().productsDao().insertOrReplaceProducts({p}));
        const Product a = mirevo::test::awaitTask(t.db().allProducts()).at(0);
        const Product b = mirevo::test::awaitTask(t.db().allProducts()).at(0);
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        Product c = a;
        c.discountPercentage = 0.5;
        QVERIFY(!(a == c));
        c = a;
        c.sku = QStringLiteral("");
        QVERIFY(!(a == c));

        const Json j = a.toJson();
        QCOMPARE(j.begin().key(), std::string("id"));
        QCOMPARE(j["categoryId"].get<std::int64_t>(), 3);
        QVERIFY(j["sku"].is_null());
        QCOMPARE(j["createdAt"].get<std::int64_t>() % 1000, 0);
        QCOMPARE(j["createdAt"].get<std::int64_t>(), a.createdAt.toMSecsSinceEpoch());

        const SqlColumns cols = a.toColumns();
        QVERIFY(std::none_of(cols.begin(), cols.end(), [](const auto &kv) { return kv.first == "sku"; }));
        QVERIFY(std::any_of(cols.begin(), cols.end(), [](const auto &kv) { return kv.first == "category_id"; }));
        QVERIFY(a.toString().startsWith("Product(id: 1, name: Kava, description: null, "));
    }

    void mapWithPrefixAndBadValues()
    {
        const CategoriesTable table;
        SqlRow row;
        row.insert("id", std::int64_t(99)); // unprefixed: ignored
        row.insert("c.id", QStringLiteral("7"));
        row.insert("c.name", QStringLiteral("Gėrimai"));
        row.insert("c.products_count", 3.9); // a real reads truncated
        row.insert("c.is_active", std::int64_t(5));
        row.insert("c.created_at", std::int64_t(1700000000));
        row.insert("c.updated_at", std::int64_t(1700000001));
        const Category c = table.map(row, "c");
        QCOMPARE(c.id, 7);
        QCOMPARE(c.productsCount, 3);
        QVERIFY(c.isActive);
        QCOMPARE(c.createdAt, QDateTime::fromSecsSinceEpoch(1700000000));
        QCOMPARE(c.createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(c.description, std::nullopt);

        SqlRow noName = row;
        noName.remove("c.name");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, table.map(noName, "c"));
        SqlRow badNumber = row;
        badNumber.insert("c.id", QStringLiteral("seven"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, table.map(badNumber, "c"));
    }

    void changeRecords()
    {
        auto c = CategoriesCompanion::insert("A");
        c.description = std::optional<QString>();
        const SqlColumns cols = c.toColumns();
        QCOMPARE(cols.size(), size_t(2));
        QCOMPARE(cols[0].first, QStringLiteral("name"));
        QCOMPARE(cols[1].first, QStringLiteral("description"));
        QVERIFY(sql::isNull(cols[1].second));
        QVERIFY(c.toString().contains("description: Value(null)"));
        QVERIFY(c.toString().contains("id: Value.absent()"));

        const ProductCategoriesTable links;
        ProductCategoriesCompanion onlyProduct;
        onlyProduct.productId = std::int64_t(1);
        try {
            links.validateIntegrity(onlyProduct, true);
            QFAIL("a link without its category must be refused");
        } catch (const DatabaseError &e) {
            QVERIFY(e.message().contains("categoryId"));
        }
        links.validateIntegrity(onlyProduct, false); // updates need no required field
        QCOMPARE(links.createAlias("excluded").aliasedName(), QStringLiteral("excluded"));
        QVERIFY(!(links.createAlias("excluded") == links));
    }
};

MIREVO_TEST(TestDatabaseDao)
MIREVO_TEST(TestDatabaseRecords)
#include "tst_database_dao.moc"
