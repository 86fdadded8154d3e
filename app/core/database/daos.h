#pragma once
// The catalogue's queries. Each object is bound to the one AppDatabase and keeps no other
// state, except the products' search copy, which lives on the database worker. Nothing is
// caught here: a database failure reaches the caller as DatabaseError.
#include "core/database/app_database.h"
#include "core/database/catalogue_key.h"
#include "core/database/product_search_index.h"

#include <QCoroTask>

#include <functional>
#include <memory>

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

// Worker side of a catalogue pull: products upserted and their links replaced, each
// statement prepared once for the whole pull and every value bound straight from the
// record. Lives inside one job.
class ProductPullWriter
{
public:
    // With `indexed`, the products' rows in the search table are written along.
    ProductPullWriter(SqliteSession &session, const ProductsTable &products, bool indexed);
    ~ProductPullWriter();
    // Inserted with the columns the record sets, or on a known id those columns updated.
    void upsert(const ProductsCompanion &product);
    // Replaces the product's links. Links the table refuses (a repeated id breaks its key)
    // leave that product's links as they were, and the first such failure is kept.
    void setLinks(std::int64_t productId, const std::vector<std::int64_t> &categoryIds);
    std::optional<QString> linkFailure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

// One page of the products as the coupon's product choice offers them.
struct SelectionPage
{
    std::vector<Product> rows;
    std::vector<Category> categories;  // the rows' categories, each once
    std::optional<std::int64_t> next;  // where the next page looks on from; none at the end
};

// One page of the active products by name, as the till's product search shows them.
struct CataloguePage
{
    std::vector<Product> rows;
    std::optional<CatalogueKey> next; // none at the end
};

class ProductsDao
{
public:
    // Active products by name (the stored text's order; equal names by id) after `after`:
    // all of them, or with a query those whose name, description, SKU or barcode holds it,
    // letters in any case. Reads the name index from where the last page ended, so a page
    // costs the same anywhere in a catalogue of any size. At most `limit` rows, and no more
    // than `scanLimit` rows looked at: a page can come back short, or empty, with a `next`.
    // Up to `fewHits` products holding a text are looked up by the search table and put in
    // name order at once; a text more of them hold is found by walking the names.
    QCoro::Task<CataloguePage> cataloguePage(QString query, std::optional<CatalogueKey> after, int limit,
                                             int scanLimit = 20000, int fewHits = kFewHits);
    static constexpr int kFewHits = 2000;
    // Active products whose barcode is the code exactly, by name (equal names by id).
    QCoro::Task<std::vector<Product>> productsByBarcode(QString code);
    // Whether searchProducts would find any row for the query, without reading the rows.
    QCoro::Task<bool> searchFindsAny(QString query);
    // Every row of the products table (inactive ones too) in table order, after `afterId`:
    // all of them, or with a query those whose name, description or category name holds it
    // in any letter case. At most `limit` rows, and no more than `scanLimit` rows looked at,
    // so that a search with few hits never holds the worker for long: a page can come back
    // short, or empty, with a `next` to go on from.
    QCoro::Task<SelectionPage> selectionPage(QString query, std::optional<std::int64_t> afterId, int limit,
                                             int scanLimit = 10000);
    explicit ProductsDao(AppDatabase *db) : _db(db) {}
    QCoro::Task<std::vector<Product>> getAllProducts();
    // Active products whose name, sku, barcode or description holds the query, by name.
    // Plain text matches letters in any case; a query with "%" or "_" is a LIKE pattern
    // (which folds ASCII letters only).
    QCoro::Task<std::vector<Product>> searchProducts(QString query);
    // Brings the search table (or, without FTS5, the search copy) in step now, so the
    // first search after a sync does not pay for it.
    QCoro::Task<void> prepareSearch();
    // Off: plain searches take the in-memory copy, as on a SQLite without FTS5 (tests
    // compare the two ways).
    void setTextIndexEnabledForTesting(bool on) { _textIndexOn = on; }
    // For the other objects' writes, which touch no product (see besideProducts).
    const std::shared_ptr<ProductTextIndex> &textIndex() const { return _textIndex; }
    // Active products of the category, directly or through a link, each once, by name.
    QCoro::Task<std::vector<Product>> getProductsByCategory(std::int64_t categoryId);
    QCoro::Task<void> insertOrReplaceProducts(std::vector<ProductsCompanion> products);
    // One batch of a catalogue pull's products and links as one unit: `produce` runs on
    // the worker inside one transaction and hands every product of the batch (and its
    // links) to the writer; a throw anywhere undoes all of the batch, so a failed write
    // never leaves new products with old links. Answers what `produce` answers (the
    // number of products written).
    QCoro::Task<std::int64_t> writePull(std::function<std::int64_t(ProductPullWriter &)> produce);

private:
    AppDatabase *_db;
    // Touched only inside jobs, which the worker runs one at a time.
    std::shared_ptr<ProductSearchIndex> _searchIndex = std::make_shared<ProductSearchIndex>();
    std::shared_ptr<ProductTextIndex> _textIndex = std::make_shared<ProductTextIndex>();
    std::shared_ptr<ProductGramIndex> _gramIndex = std::make_shared<ProductGramIndex>();
    bool _textIndexOn = true;
};

class ProductCategoriesDao
{
public:
    explicit ProductCategoriesDao(AppDatabase *db) : _db(db) {}
    // Replaces the product's links in one transaction; a repeated id fails the whole call.
    QCoro::Task<void> setProductCategories(std::int64_t productId, std::vector<std::int64_t> categoryIds);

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
