#pragma once
// The catalogue's queries. Each object is bound to the one AppDatabase and keeps no other
// state, except the products' search copy, which lives on the database worker. Nothing is
// caught here: a database failure reaches the caller as DatabaseError.
#include "core/database/app_database.h"
#include "core/database/product_search_index.h"

#include <QCoroTask>

namespace mirevo {

class CategoriesDao
{
public:
    explicit CategoriesDao(AppDatabase *db) : _db(db) {}
    // Active categories by name.
    QCoro::Task<std::vector<Category>> getAllCategories();
    // One transaction: each record inserted, or on a known id its set columns updated.
    QCoro::Task<void> insertOrReplaceCategories(std::vector<CategoriesCompanion> categories);

private:
    AppDatabase *_db;
};

class ProductsDao
{
public:
    explicit ProductsDao(AppDatabase *db) : _db(db) {}
    QCoro::Task<std::vector<Product>> getAllProducts();
    // Active products whose name, sku, barcode or description holds the query, by name.
    // Plain text matches letters in any case; a query with "%" or "_" is a LIKE pattern
    // (which folds ASCII letters only).
    QCoro::Task<std::vector<Product>> searchProducts(QString query);
    // Takes the search copy of the catalogue now, so the first search after a sync does
    // not pay for it.
    QCoro::Task<void> prepareSearch();
    // Active products of the category, directly or through a link, each once, by name.
    QCoro::Task<std::vector<Product>> getProductsByCategory(std::int64_t categoryId);
    QCoro::Task<void> insertOrReplaceProducts(std::vector<ProductsCompanion> products);

private:
    AppDatabase *_db;
    // Touched only inside jobs, which the worker runs one at a time.
    std::shared_ptr<ProductSearchIndex> _searchIndex = std::make_shared<ProductSearchIndex>();
};

struct ProductLinks
{
    std::int64_t productId = 0;
    std::vector<std::int64_t> categoryIds;
};

class ProductCategoriesDao
{
public:
    explicit ProductCategoriesDao(AppDatabase *db) : _db(db) {}
    // Replaces the product's links in one transaction; a repeated id fails the whole call.
    QCoro::Task<void> setProductCategories(std::int64_t productId, std::vector<std::int64_t> categoryIds);
    // setProductCategories for each product in turn, in one worker job: every product is
    // still its own unit, and a failing one stops the run with the products before it
    // keeping their new links. A catalogue pull replaces the links of every product, and a
    // job and a commit per product made that the slowest step of a sync by far.
    QCoro::Task<void> setProductCategoriesEach(std::vector<ProductLinks> products);

private:
    std::vector<SqlStatement> linkStatements(std::int64_t productId, const std::vector<std::int64_t> &categoryIds) const;
    AppDatabase *_db;
};

class SyncDao
{
public:
    explicit SyncDao(AppDatabase *db) : _db(db) {}
    QCoro::Task<void> recordSuccessfulSync(QString entityTable, std::int64_t recordsCount);
    QCoro::Task<void> recordFailedSync(QString entityTable, QString errorMessage);

private:
    AppDatabase *_db;
};

class OrdersDao
{
public:
    explicit OrdersDao(AppDatabase *db) : _db(db) {}
    QCoro::Task<std::vector<PendingOrder>> getPendingOrders();
    QCoro::Task<void> markOrderSyncing(std::int64_t id);
    QCoro::Task<void> markOrderSynced(std::int64_t id, QString serverOrderId);
    QCoro::Task<void> markOrderFailed(std::int64_t id, QString errorMessage);
    // Deletes synced rows whose sync lies more than seven days back.
    QCoro::Task<void> cleanUpOldOrders();

private:
    QCoro::Task<void> update(std::int64_t id, PendingOrdersCompanion changes);
    AppDatabase *_db;
};

namespace sql {
// INSERT of exactly the given columns; on a clash of the key, UPDATE of the same columns
// (the key itself aside) to the new values. Values are bound, names are the table's own.
SqlStatement upsert(const TableHandle &table, const SqlColumns &columns);
SqlStatement insert(const TableHandle &table, const SqlColumns &columns);
} // namespace sql

} // namespace mirevo
