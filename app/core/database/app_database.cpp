#include "core/database/app_database.h"

#include "core/database/daos.h"
#include "core/database/database_error.h"
#include "core/database/sql_value.h"
#include "core/utils/log.h"

namespace mirevo {

AppDatabase::AppDatabase(std::shared_ptr<DatabaseConnection> connection) : _connection(std::move(connection))
{
    _connection->setOpenHook(&AppDatabase::migration);
    _connection->setSalvageHook(&AppDatabase::salvage);
}

AppDatabase::~AppDatabase() = default;

void AppDatabase::runAfterEachOpening(std::function<void(SqliteSession &)> job)
{
    // The hook runs on the worker, which the connection outlives.
    _connection->setOpenHook([connection = _connection.get(), job = std::move(job)](SqliteSession &session) {
        migration(session);
        connection->runDetached(job);
    });
}

std::vector<const TableHandle *> AppDatabase::allSchemaEntities() const
{
    return {&_categories, &_products, &_productCategories, &_syncStatus, &_pendingOrders, &_orderItems};
}

template <typename T>
static T &lazy(std::unique_ptr<T> &slot, AppDatabase *db)
{
    if (!slot)
        slot = std::make_unique<T>(db);
    return *slot;
}

CategoriesDao &AppDatabase::categoriesDao() { return lazy(_categoriesDao, this); }
ProductsDao &AppDatabase::productsDao() { return lazy(_productsDao, this); }
ProductCategoriesDao &AppDatabase::productCategoriesDao() { return lazy(_productCategoriesDao, this); }
SyncDao &AppDatabase::syncDao() { return lazy(_syncDao, this); }
OrdersDao &AppDatabase::ordersDao() { return lazy(_ordersDao, this); }

QCoro::Task<std::vector<Product>> AppDatabase::allProducts()
{
    auto task = _connection->selectRows(_products, QStringLiteral("SELECT * FROM \"products\""));
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Category>> AppDatabase::allCategories()
{
    auto task = _connection->selectRows(_categories, QStringLiteral("SELECT * FROM \"categories\""));
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<SqlRow>> AppDatabase::customSelect(QString sql, SqlParams params)
{
    auto task = _connection->select(std::move(sql), std::move(params));
    co_return co_await std::move(task);
}

const QStringList &AppDatabase::indexStatements()
{
    static const QStringList s{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_category_id ON products(category_id);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_barcode ON products(barcode);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_sku ON products(sku);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_product_categories_category_id ON product_categories(category_id);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_product_categories_product_id ON product_categories(product_id);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_status_entity_table ON sync_status(entity_table);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pending_orders_status ON pending_orders(status);"),
        // The till's product search reads the catalogue by name a page at a time.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_name ON products(name);"),
    };
    return s;
}

const QStringList &AppDatabase::indexesBuiltAfterFirstFill()
{
    // Not the category's: its few values take each product to the end of its category's
    // run, a page or two a commit, and without it the category view would read every
    // product meanwhile (0.2-0.4 s at a million, seconds from a cold disk).
    static const QStringList s{QStringLiteral("idx_products_barcode"), QStringLiteral("idx_products_sku")};
    return s;
}

bool AppDatabase::restoreIndex(SqliteSession &session, const QString &name)
{
    if (sql::toInt(session.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?)"),
                                  {sql::value(name)}),
                   QStringLiteral("exists"))
        != 0)
        return false;
    const QString named = QLatin1Char(' ') + name + QLatin1Char(' ');
    for (const auto &statement : indexStatements())
        if (statement.contains(named)) {
            session.execute(statement);
            return true;
        }
    return false;
}

static int userVersion(SqliteSession &s)
{
    return int(sql::toInt(s.scalar(QStringLiteral("PRAGMA user_version")), QStringLiteral("user_version")));
}

void AppDatabase::migration(SqliteSession &session)
{
    // A current file with its indexes: nothing runs, nothing is written.
    if (userVersion(session) != schemaVersion)
        session.transaction([&] {
            const int from = userVersion(session);
            if (from == 0)
                onCreate(session);
            else if (from != schemaVersion)
                onUpgrade(session, from, schemaVersion);
            session.execute(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
        });
    // Without them every read still answers, only slower: a file that cannot take them now
    // (a full disk) still opens, and the next opening tries again.
    for (const auto &name : indexesBuiltAfterFirstFill())
        try {
            restoreIndex(session, name);
        } catch (const DatabaseError &) {
            logCaught(lcDatabase, "an index left out by a first sync was not built");
        }
}

std::vector<SqlStatement> AppDatabase::salvage(SqliteSession &session)
{
    // The catalogue comes back with the next sync; the queued orders exist only here.
    std::vector<SqlStatement> out;
    for (const QString &table : {PendingOrdersTable().actualTableName(), OrderItemsTable().actualTableName()}) {
        std::vector<SqlRow> rows;
        try {
            rows = session.select(QStringLiteral("SELECT * FROM ") + sql::quoted(table));
        } catch (const std::exception &) {
            continue; // this table is beyond reading; the other may not be
        }
        for (const SqlRow &row : rows) {
            QStringList columns;
            QStringList marks;
            SqlParams params;
            for (auto it = row.cbegin(); it != row.cend(); ++it) {
                columns << sql::quoted(it.key());
                marks << QStringLiteral("?");
                params.push_back(it.value());
            }
            out.push_back({QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                               .arg(sql::quoted(table), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                           std::move(params)});
        }
    }
    return out;
}

void AppDatabase::onCreate(SqliteSession &session)
{
    const CategoriesTable categories;
    const ProductsTable products;
    const ProductCategoriesTable links;
    const SyncStatusTable sync;
    const PendingOrdersTable orders;
    const OrderItemsTable items;
    for (const TableHandle *t : {static_cast<const TableHandle *>(&categories), static_cast<const TableHandle *>(&products),
                                 static_cast<const TableHandle *>(&links), static_cast<const TableHandle *>(&sync),
                                 static_cast<const TableHandle *>(&orders), static_cast<const TableHandle *>(&items)})
        session.execute(t->createStatement());
    for (const auto &s : indexStatements())
        session.execute(s);
}

void AppDatabase::onUpgrade(SqliteSession &session, int from, int to)
{
    if (from < 5 && to >= 5) {
        // Files before version 5 may predate the link table; create it so the copy below
        // has somewhere to go instead of leaving the file un-upgradable for good.
        session.execute(ProductCategoriesTable().createStatement());
        session.execute(indexStatements().at(3));
        session.execute(indexStatements().at(4));
        session.execute(QStringLiteral("INSERT OR IGNORE INTO product_categories (product_id, category_id)\n"
                                       "SELECT id, category_id FROM products WHERE category_id IS NOT NULL;"));
    }
    if (from < 7 && to >= 7) {
        session.execute(QStringLiteral("ALTER TABLE \"products\" ADD COLUMN \"type\" TEXT NOT NULL DEFAULT 'product';"));
        session.execute(QStringLiteral("ALTER TABLE \"products\" ADD COLUMN \"duration_minutes\" INTEGER NULL;"));
    }
    if (from < 8 && to >= 8)
        session.execute(QStringLiteral("ALTER TABLE \"products\" ADD COLUMN \"variants\" TEXT NULL;"));
    if (from < 9 && to >= 9)
        session.execute(indexStatements().at(7));
}

} // namespace mirevo
