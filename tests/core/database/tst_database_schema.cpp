#include "async_test.h"
#include "test_registry.h"
#include "db_test_support.h"

#include "core/database/database_provider.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// SQL default for every timestamp column: the current time as whole Unix seconds, cast to INTEGER.
// It is put in place of %1 in each table's text, so it must match the schema code character for
// character, because sqlite_master.sql strings are compared exactly.
const QString now = QStringLiteral("(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))");

// The categories table as written by the schema: 9 columns, the first entry of the column counts
// checked against allSchemaEntities.
QString categoriesSql()
{
    return QStringLiteral("CREATE TABLE \"categories\" (\"id\" INTEGER NOT NULL, \"name\" TEXT NOT NULL, \"description\" TEXT NULL, "
                          "\"products_count\" INTEGER NOT NULL DEFAULT 0, \"image_url\" TEXT NULL, \"is_active\" INTEGER NOT NULL "
                          "DEFAULT 1 CHECK (\"is_active\" IN (0, 1)), \"created_at\" INTEGER NOT NULL DEFAULT %1, \"updated_at\" "
                          "INTEGER NOT NULL DEFAULT %1, \"last_synced_at\" INTEGER NULL, PRIMARY KEY (\"id\"))")
        .arg(now);
}

// The products table as a file of the given version had it.
QString productsSql(int version)
{
    // type and duration_minutes exist only from version 7. Before that the text is empty, so
    // "barcode" is followed directly by "price".
    QString v7 = version >= 7 ? QStringLiteral("\"type\" TEXT NOT NULL DEFAULT 'product', \"duration_minutes\" INTEGER NULL, ")
                              : QString();
    // variants exists only from version 8. Sixteen base columns plus 2 and 1 give the 19 a version
    // 9 file has.
    QString v8 = version >= 8 ? QStringLiteral("\"variants\" TEXT NULL, ") : QString();
    // The three-argument arg fills %1, %2 and %3 in one pass. In a fresh file the later columns
    // sit after barcode, while an upgraded file gets them appended after last_synced_at.
    return QStringLiteral("CREATE TABLE \"products\" (\"id\" INTEGER NOT NULL, \"name\" TEXT NOT NULL, \"description\" TEXT NULL, "
                          "\"sku\" TEXT NULL, \"barcode\" TEXT NULL, %2%3\"price\" REAL NOT NULL, \"regular_price\" REAL NULL, "
                          "\"discounted_price\" REAL NULL, \"discount_percentage\" REAL NOT NULL DEFAULT 0.0, \"currency\" TEXT NOT "
                          "NULL DEFAULT 'EUR', \"category_id\" INTEGER NULL, \"image_url\" TEXT NULL, \"is_active\" INTEGER NOT NULL "
                          "DEFAULT 1 CHECK (\"is_active\" IN (0, 1)), \"created_at\" INTEGER NOT NULL DEFAULT %1, \"updated_at\" "
                          "INTEGER NOT NULL DEFAULT %1, \"last_synced_at\" INTEGER NULL, PRIMARY KEY (\"id\"))")
        .arg(now, v7, v8);
}

// The link table's key spans two columns, so it is not a rowid alias, and SQLite keeps an
// automatic index for it under an internal name. That index is filtered out of the exact schema
// comparison.
QString linksSql()
{
    return QStringLiteral("CREATE TABLE \"product_categories\" (\"product_id\" INTEGER NOT NULL, \"category_id\" INTEGER NOT NULL, "
                          "\"created_at\" INTEGER NOT NULL DEFAULT %1, PRIMARY KEY (\"product_id\", \"category_id\"))")
        .arg(now);
}

// sync_status, with 8 columns; its AUTOINCREMENT key is the reason SQLite itself keeps internal
// objects whose names begin with sqlite_.
QString syncSql()
{
    return QStringLiteral("CREATE TABLE \"sync_status\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"entity_table\" TEXT NOT "
                          "NULL, \"operation\" TEXT NOT NULL, \"last_sync_at\" INTEGER NULL, \"is_success\" INTEGER NOT NULL DEFAULT 0 "
                          "CHECK (\"is_success\" IN (0, 1)), \"error_message\" TEXT NULL, \"records_count\" INTEGER NOT NULL DEFAULT "
                          "0, \"created_at\" INTEGER NOT NULL DEFAULT %1)")
        .arg(now);
}

// pending_orders, with 11 columns; status defaults to 'pending' and retry_count to 0.
QString ordersSql()
{
    return QStringLiteral("CREATE TABLE \"pending_orders\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"order_id\" TEXT NULL, "
                          "\"order_data\" TEXT NOT NULL, \"customer_id\" TEXT NULL, \"total_amount\" REAL NOT NULL, \"payment_method\" "
                          "TEXT NULL, \"status\" TEXT NOT NULL DEFAULT 'pending', \"retry_count\" INTEGER NOT NULL DEFAULT 0, "
                          "\"error_message\" TEXT NULL, \"created_at\" INTEGER NOT NULL DEFAULT %1, \"synced_at\" INTEGER NULL)")
        .arg(now);
}

// order_items, with 8 columns.
QString itemsSql()
{
    return QStringLiteral("CREATE TABLE \"order_items\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"pending_order_id\" "
                          "INTEGER NOT NULL, \"product_id\" INTEGER NOT NULL, \"product_name\" TEXT NOT NULL, \"product_price\" REAL "
                          "NOT NULL, \"quantity\" INTEGER NOT NULL, \"total_price\" REAL NOT NULL, \"created_at\" INTEGER NOT NULL "
                          "DEFAULT %1)")
        .arg(now);
}

// Index statements in the order a version 9 file creates them, matched by position to the names
// list in newFileHasExactSchemaAtVersion9. The flags drop the link-table indices, which exist from
// version 5, and the name index, which exists from version 9. For example, a version 4 file gets 5
// of the 8 statements.
QStringList indexSql(bool withLinkIndices = true, bool withNameIndex = true)
{
    QStringList s{QStringLiteral("CREATE INDEX idx_products_category_id ON products(category_id)"),
                  QStringLiteral("CREATE INDEX idx_products_barcode ON products(barcode)"),
                  QStringLiteral("CREATE INDEX idx_products_sku ON products(sku)")};
    if (withLinkIndices)
        s << QStringLiteral("CREATE INDEX idx_product_categories_category_id ON product_categories(category_id)")
          << QStringLiteral("CREATE INDEX idx_product_categories_product_id ON product_categories(product_id)");
    s << QStringLiteral("CREATE INDEX idx_sync_status_entity_table ON sync_status(entity_table)")
      << QStringLiteral("CREATE INDEX idx_pending_orders_status ON pending_orders(status)");
    if (withNameIndex)
        s << QStringLiteral("CREATE INDEX idx_products_name ON products(name)");
    return s;
}

// "type name: sql" of every schema object, in creation order.
QStringList schemaOf(TempDatabase &t)
{
    QStringList out;
    // The LIKE filter keeps SQLite's own objects out. Each row is flattened to a single string so
    // the whole schema compares as one list.
    for (const auto &r : t.select(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid")))
        out << text(r.value("type")) + QLatin1Char(' ') + text(r.value("name")) + QStringLiteral(": ") + text(r.value("sql"));
    return out;
}

QStringList columnsOf(TempDatabase &t, const QString &table)
{
    QStringList out;
    for (const auto &r : t.select(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {sql::value(table)}))
        out << text(r.value("name"));
    return out;
}

// user_version is the number the schema code treats as the file's version.
int userVersion(TempDatabase &t) { return int(sql::toInt(t.scalar(QStringLiteral("PRAGMA user_version")), "v")); }

// An older file: the schema of that version with a few rows in it.
void buildOldFile(const QString &file, int version, bool withLinkTable)
{
    // Tables go first, then indices, then rows, then the version stamp. The rows have to come
    // after the tables they go into.
    QStringList s{categoriesSql(), productsSql(version)};
    if (withLinkTable)
        s << linksSql();
    s << syncSql() << ordersSql() << itemsSql();
    // Which indices an old file has depends on its version: the link indices from 5 on, the name
    // index only at 9.
    s << indexSql(version >= 5, version >= 9);
    // The rows are chosen so the link backfill is visible. Product 1 is in existing category 10.
    // Product 2 points at category 11, which does not exist, and is inactive. Product 3 has no
    // category at all.
    s << QStringLiteral("INSERT INTO categories (id, name) VALUES (10, 'Gėrimai')")
      << QStringLiteral("INSERT INTO products (id, name, price, category_id) VALUES (1, 'Kava', 2.5, 10)")
      << QStringLiteral("INSERT INTO products (id, name, price, category_id, is_active) VALUES (2, 'Arbata', 1.5, 11, 0)")
      << QStringLiteral("INSERT INTO products (id, name, price) VALUES (3, 'Vanduo', 1.0)")
      << QStringLiteral("INSERT INTO pending_orders (order_data, total_amount) VALUES ('{}', 4.0)");
    // Stored links carry created_at 1000, so copied rows can be told from rows the upgrade makes.
    // Pair 2-12 differs from product 2's own category 11.
    if (withLinkTable)
        s << QStringLiteral("INSERT INTO product_categories (product_id, category_id, created_at) VALUES (1, 10, 1000)")
          << QStringLiteral("INSERT INTO product_categories (product_id, category_id, created_at) VALUES (2, 12, 1000)");
    // The version is stamped last, so the file carries its version only once its schema and rows
    // are written.
    s << QStringLiteral("PRAGMA user_version = %1").arg(version);
    rawSql(file, s);
}

QByteArray digest(const QString &file)
{
    QFile f(file);
    // SHA-256 of the whole file. An empty array means the file could not be opened.
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

} // namespace

// Each private slot runs as one QTest case. The _data slots supply rows for the slot of the same
// name without the suffix.
class TestDatabaseSchema : public QObject
{
    Q_OBJECT
private slots:
    void newFileHasExactSchemaAtVersion9()
    {
        // A fresh TempDatabase is already at version 9 with empty tables.
        TempDatabase t;
        QCOMPARE(t.count(QStringLiteral("products")), 0);
        QCOMPARE(userVersion(t), 9);
        QStringList expected{QStringLiteral("table categories: ") + categoriesSql(),
                             QStringLiteral("table products: ") + productsSql(8),
                             QStringLiteral("table product_categories: ") + linksSql(),
                             QStringLiteral("table sync_status: ") + syncSql(),
                             QStringLiteral("table pending_orders: ") + ordersSql(),
                             QStringLiteral("table order_items: ") + itemsSql()};
        const QStringList names{"idx_products_category_id", "idx_products_barcode", "idx_products_sku",
                                "idx_product_categories_category_id", "idx_product_categories_product_id",
                                "idx_sync_status_entity_table", "idx_pending_orders_status", "idx_products_name"};
        // indexSql() and names pair by position, so reordering either one breaks this comparison.
        for (int i = 0; i < names.size(); ++i)
            expected << QStringLiteral("index ") + names[i] + QStringLiteral(": ") + indexSql()[i];
        // SQLite keeps the automatic index of the link table's key under an internal name.
        QStringList actual = schemaOf(t);
        actual.removeIf([](const QString &s) { return s.contains("sqlite_autoindex"); });
        QCOMPARE(actual, expected);

        // The table handles describe the same tables.
        const auto entities = t.db().allSchemaEntities();
        QCOMPARE(int(entities.size()), 6);
        // One count per entity, in the order of allSchemaEntities: categories, products, links,
        // sync, orders, items. They match the column counts of the SQL helpers above.
        const int counts[] = {9, 19, 3, 8, 11, 8};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(int(entities[size_t(i)]->columns().size()), counts[i]);
        // The key columns come back in declared order, product first.
        QCOMPARE(t.db().productCategories().primaryKey(), QStringList({"product_id", "category_id"}));
    }

    // Version 4 appears twice because a file that old may or may not already have the link table.
    // The row for version 10 is a file stamped newer than the schema code.
    void upgradeKeepsRows_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("withLinkTable");
        QTest::newRow("v4 without link table") << 4 << false;
        QTest::newRow("v4 with link table") << 4 << true;
        QTest::newRow("v5") << 5 << true;
        QTest::newRow("v6") << 6 << true;
        QTest::newRow("v7") << 7 << true;
        QTest::newRow("v8") << 8 << true;
        QTest::newRow("v10 (newer)") << 10 << true;
    }
    void upgradeKeepsRows()
    {
        QFETCH(int, version);
        QFETCH(bool, withLinkTable);
        // The TempDatabase is closed and its file deleted so buildOldFile can write the old file
        // at the same path. Reopening it then runs the upgrade.
        TempDatabase t;
        t.close();
        QFile::remove(t.filePath());
        // No schema past 9 exists here. For version 10, the version 9 tables are built and only
        // the stamp is raised afterwards.
        buildOldFile(t.filePath(), std::min(version, 9), withLinkTable);
        if (version > 9)
            rawSql(t.filePath(), {QStringLiteral("PRAGMA user_version = %1").arg(version)});
        t.open();

        // Every row, including the one stamped 10, ends up reading 9.
        QCOMPARE(userVersion(t), 9);
        QCOMPARE(t.count("categories"), 1);
        QCOMPARE(t.count("pending_orders"), 1);
        const auto products = mirevo::test::awaitTask(t.db().allProducts());
        QCOMPARE(int(products.size()), 3);
        for (const auto &p : products) {
            // The rows predate the type, duration and variants columns, so they read the default
            // 'product' and nulls.
            QCOMPARE(p.type, QStringLiteral("product"));
            QCOMPARE(p.durationMinutes, std::nullopt);
            QCOMPARE(p.variants, std::nullopt);
        }
        QCOMPARE(products[0].name, QStringLiteral("Kava"));
        QCOMPARE(products[0].price, 2.5);

        // The added columns stand last, in the order of the steps.
        const QStringList cols = columnsOf(t, "products");
        QCOMPARE(cols.size(), 19);
        // Below version 7 all three added columns sit at positions 16 to 18. At version 7 only
        // variants was added. From version 8 on the file already had the fresh layout, so the
        // position is not checked.
        if (version < 7)
            QCOMPARE(cols.mid(16), QStringList({"type", "duration_minutes", "variants"}));
        else if (version == 7)
            QCOMPARE(cols.last(), QStringLiteral("variants"));

        // Links: from before 5, every product's own category, an existing pair kept as it was.
        QStringList links;
        // Each link becomes "product-category", with "*" added when created_at is not 1000,
        // meaning the upgrade made the row. For a version 4 file with the link table, the result
        // is "1-10" kept, "2-11*" derived from product 2's own category, and "2-12" kept. Product
        // 3 has no category and gets no link. Without the table, both links are derived.
        for (const auto &r : t.select("SELECT product_id, category_id, created_at FROM product_categories ORDER BY 1, 2"))
            links << text(r.value("product_id")) + "-" + text(r.value("category_id"))
                         + (sql::toInt(r.value("created_at"), "c") == 1000 ? "" : "*");
        if (version < 5)
            QCOMPARE(links, withLinkTable ? QStringList({"1-10", "2-11*", "2-12"}) : QStringList({"1-10*", "2-11*"}));
        else
            QCOMPARE(links, QStringList({"1-10", "2-12"}));
        QStringList indices;
        // sql IS NOT NULL drops the automatic key index. Sorting both sides by text makes the
        // comparison independent of creation order, and it checks that all eight indices exist
        // after any upgrade.
        for (const auto &r : t.select("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"))
            indices << text(r.value("sql"));
        QStringList all = indexSql();
        all.sort();
        QCOMPARE(indices, all);
    }

    // Reopening and reading a file already at version 9 must not change a single byte, which the
    // SHA-256 before and after proves.
    void currentFileIsNotWritten()
    {
        TempDatabase t;
        QCOMPARE(userVersion(t), 9);
        t.close();
        const QByteArray before = digest(t.filePath());
        t.open();
        QCOMPARE(t.count("products"), 0);
        // The connection reports one open for this session.
        QCOMPARE(t.db().connection().openCount(), 1);
        t.close();
        QCOMPARE(digest(t.filePath()), before);
    }

    void failingUpgradeRollsBackAndRunsAgain()
    {
        TempDatabase t;
        t.close();
        QFile::remove(t.filePath());
        // A version 4 file whose products lack category_id: the link copy fails midway.
        QString products = productsSql(4);
        // Removing category_id from products makes the step that copies each product's category
        // into the link table fail.
        products.replace(QStringLiteral("\"category_id\" INTEGER NULL, "), QString());
        rawSql(t.filePath(), {categoriesSql(), products, syncSql(), ordersSql(), itemsSql(),
                              QStringLiteral("INSERT INTO products (id, name, price) VALUES (1, 'Kava', 2.5)"),
                              QStringLiteral("PRAGMA user_version = 4")});
        t.open();
        // The failed open is reported as the error of the first statement, and the message names
        // the missing column.
        const QString error = errorOf(t.db().connection().select("SELECT 1"));
        QVERIFY2(error.contains("category_id"), qPrintable(error));
        t.close();
        {
            // Untouched: old version, no link table, no new column, the row still there.
            SqliteSession s;
            s.open(t.filePath());
            QCOMPARE(sql::toInt(s.scalar("PRAGMA user_version"), "v"), 4);
            // The pattern matches both the link table and its index names. A count of 0 shows that
            // even the steps before the failing copy were rolled back.
            QCOMPARE(sql::toInt(s.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%product_categor%'"), "n"), 0);
            QCOMPARE(sql::toInt(s.scalar("SELECT COUNT(*) FROM pragma_table_info('products') WHERE name = 'type'"), "n"), 0);
            QCOMPARE(sql::toInt(s.scalar("SELECT COUNT(*) FROM products"), "n"), 1);
            // Repairing the file lets the next open run the whole upgrade from version 4 again.
            s.execute("ALTER TABLE products ADD COLUMN category_id INTEGER NULL");
        }
        t.open();
        QCOMPARE(userVersion(t), 9);
        QCOMPARE(mirevo::test::awaitTask(t.db().allProducts()).at(0).name, QStringLiteral("Kava"));
    }

    void retriesOpeningOnTheSameConnection()
    {
        // A failed opening leaves the connection usable: the next statement tries again.
        QTemporaryDir dir;
        // The subdirectory does not exist yet, so the first open attempt fails.
        const QString file = dir.filePath("sub/db.sqlite");
        AppDatabase db(std::make_shared<DatabaseConnection>(file));
        QVERIFY(!errorOf(db.connection().select("SELECT 1")).isEmpty());
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        // Once the directory exists, the next statement on the same connection opens the file and
        // succeeds.
        QCOMPARE(int(mirevo::test::awaitTask(db.connection().select("SELECT 1")).size()), 1);
        // After one failed and one successful attempt the count is 1.
        QCOMPARE(db.connection().openCount(), 1);
    }

    void providerOpensDocumentsFile()
    {
        QTemporaryDir docs;
        // Points the provider singleton at a temporary folder. The nullopt at the end restores the
        // usual folder for later tests.
        DatabaseProvider::setDocumentsFolderForTesting(docs.path());
        auto &p = DatabaseProvider::instance();
        // Both instance() calls hand out the same database object, and productsDao is the
        // database's own.
        QCOMPARE(&p.database(), &DatabaseProvider::instance().database());
        QCOMPARE(&p.productsDao(), &p.database().productsDao());
        const QString file = QDir(docs.path()).filePath("partner_staff_db.sqlite");
        // Getting the database objects does not create the file; only initialize() does.
        QVERIFY(!QFile::exists(file));
        mirevo::test::awaitTask(p.initialize());
        // A second initialize() does not open again, as openCount stays 1.
        mirevo::test::awaitTask(p.initialize());
        QVERIFY(QFile::exists(file));
        QCOMPARE(p.database().connection().openCount(), 1);
        QCOMPARE(p.database().connection().filePath(), file);
        QCOMPARE(int(mirevo::test::awaitTask(p.productsDao().getAllProducts()).size()), 0);
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
    }

    // The store the app opens readies its search as it opens: the letters index of a stocked
    // store is in place (and saved beside it) without a search asking for it.
    void providerReadiesTheSearchAsTheStoreOpens()
    {
        QTemporaryDir docs;
        DatabaseProvider::setDocumentsFolderForTesting(docs.path());
        // The store opens empty here, so it has nothing to ready. The product is inserted after
        // the opening.
        auto row = ProductsCompanion::insert(QStringLiteral("Kava"), 1.0);
        mirevo::test::awaitTask(DatabaseProvider::instance().productsDao().insertOrReplaceProducts({row}));
        // The saved index sits beside the database file, under the same name plus kSavedSuffix.
        const QString letters = QDir(docs.path()).filePath(QStringLiteral("partner_staff_db.sqlite") + ProductGramIndex::kSavedSuffix);
        QVERIFY(!QFile::exists(letters)); // empty when it opened: nothing to ready
        DatabaseProvider::setDocumentsFolderForTesting(docs.path()); // the app started again
        // Any first statement opens the store again, and now it holds a product.
        QCOMPARE(mirevo::test::awaitTask(DatabaseProvider::instance().categoriesDao().getAllCategories()).size(), size_t(0));
        // The index file can appear after the statement returns, so the test polls for up to 10
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(letters); }, 10000));
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
    }

    void providerWithoutDocumentsFolderFailsEveryStatement()
    {
        // An empty folder, unlike nullopt, means there is no documents folder. Initialization and
        // every later statement then fail with an error.
        DatabaseProvider::setDocumentsFolderForTesting(QString());
        auto &p = DatabaseProvider::instance();
        QVERIFY(!errorOf(p.initialize()).isEmpty());
        QVERIFY(!errorOf(p.categoriesDao().getAllCategories()).isEmpty());
        QVERIFY(!errorOf(p.ordersDao().cleanUpOldOrders()).isEmpty());
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
    }

    void jobsRunInArrivalOrderWithoutBlockingTheLoop()
    {
        TempDatabase t;
        // Start several writes without awaiting them: the worker applies them in order.
        auto &c = t.db().connection();
        // All three tasks are queued before any is awaited. The select can only read 'b' if the
        // insert and the update ran before it.
        auto a = c.execute("INSERT INTO categories (id, name) VALUES (1, 'a')");
        auto b = c.execute("UPDATE categories SET name = 'b' WHERE id = 1");
        auto d = c.select("SELECT name FROM categories WHERE id = 1");
        mirevo::test::awaitTask(std::move(a));
        mirevo::test::awaitTask(std::move(b));
        QCOMPARE(text(mirevo::test::awaitTask(std::move(d)).at(0).value("name")), QStringLiteral("b"));
    }
};

MIREVO_TEST(TestDatabaseSchema)
#include "tst_database_schema.moc"
