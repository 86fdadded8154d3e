#pragma once
// The catalogue database: six tables, their indices, schema version 9 and the steps that
// create a new file or bring an older one up to it. One per process (DatabaseProvider).
#include "core/database/database_connection.h"
#include "core/database/tables.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirevo {

class CategoriesDao;
class ProductsDao;
class ProductCategoriesDao;
class SyncDao;
class OrdersDao;

class AppDatabase
{
public:
    static constexpr int schemaVersion = 9;

    // No statement runs until the first use.
    explicit AppDatabase(std::shared_ptr<DatabaseConnection> connection);
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    DatabaseConnection &connection() const { return *_connection; }
    // Queues `job` on the worker each time the file has opened (after its schema check),
    // behind the job that opened it. Before the first use.
    void runAfterEachOpening(std::function<void(SqliteSession &)> job);

    const CategoriesTable &categories() const { return _categories; }
    const ProductsTable &products() const { return _products; }
    const ProductCategoriesTable &productCategories() const { return _productCategories; }
    const SyncStatusTable &syncStatus() const { return _syncStatus; }
    const PendingOrdersTable &pendingOrders() const { return _pendingOrders; }
    const OrderItemsTable &orderItems() const { return _orderItems; }
    // In creation order.
    std::vector<const TableHandle *> allSchemaEntities() const;

    CategoriesDao &categoriesDao();
    ProductsDao &productsDao();
    ProductCategoriesDao &productCategoriesDao();
    SyncDao &syncDao();
    OrdersDao &ordersDao();

    // Every row of a table, as stored (the product choosers read the whole catalogue).
    QCoro::Task<std::vector<Product>> allProducts();
    QCoro::Task<std::vector<Category>> allCategories();
    // A raw read with bound values.
    QCoro::Task<std::vector<SqlRow>> customSelect(QString sql, SqlParams params = {});

    // ---- schema -----------------------------------------------------------------------
    static const QStringList &indexStatements();
    // The products' indexes on their codes, which a first sync leaves out while it writes
    // and builds after its last rows (see ProductPullWrites).
    static const QStringList &indexesBuiltAfterFirstFill();
    // Builds the named index from its statement when the file lacks it; answers whether it did.
    static bool restoreIndex(SqliteSession &session, const QString &name);
    // Runs on the worker when the file opens: reads user_version and, unless it is 9 already,
    // runs the create or upgrade step and writes 9, all in one transaction, so a failed
    // step leaves the file at its previous version to be upgraded again next time. Then
    // builds any index a first sync left out (it ended with the file closed).
    static void migration(SqliteSession &session);
    static void onCreate(SqliteSession &session);
    static void onUpgrade(SqliteSession &session, int from, int to);
    // What a damaged file hands to its replacement: its pending orders and their items.
    static std::vector<SqlStatement> salvage(SqliteSession &session);

private:
    std::shared_ptr<DatabaseConnection> _connection;
    CategoriesTable _categories;
    ProductsTable _products;
    ProductCategoriesTable _productCategories;
    SyncStatusTable _syncStatus;
    PendingOrdersTable _pendingOrders;
    OrderItemsTable _orderItems;
    std::unique_ptr<CategoriesDao> _categoriesDao;
    std::unique_ptr<ProductsDao> _productsDao;
    std::unique_ptr<ProductCategoriesDao> _productCategoriesDao;
    std::unique_ptr<SyncDao> _syncDao;
    std::unique_ptr<OrdersDao> _ordersDao;
};

} // namespace mirevo
