/*
 * Each table gets a row struct whose members hold a whole row, starting from the same defaults as
 * the SQL columns, and most get a companion struct of Value-wrapped members for writes. One static
 * fields() template per struct walks the members in column order. It hands the JSON key, the SQL
 * column name and the member to a callback, and the records:: helpers behind the two macros build
 * JSON, SQL columns, text and hashes through it. A companion reuses its row's fields() because the
 * member names are the same. Its toColumns goes through records::presentColumns instead of
 * records::toColumns.
 */
#pragma once
// Row records (what a query returns) and change records (what an insert, upsert or
// update writes) of the catalogue tables, with each table's column declarations.
#include "core/database/column_def.h"
#include "core/database/record_support.h"

#include <vector>

namespace mirevo {

using std::int64_t;

// The defaulted operator== compares every member, timestamps included, so two rows are equal only
// when all columns match. qHash is a hidden friend, found by argument-dependent lookup when a row
// is a QHash key or a QSet element, and it takes the seed Qt passes.
#define MIREVO_ROW_COMMON(Type)                                                                      \
    bool operator==(const Type &) const = default;                                                   \
    Json toJson() const { return records::toJson(*this); }                                           \
    SqlColumns toColumns() const { return records::toColumns(*this); }                               \
    QString toString() const { return records::toString(*this); }                                    \
    friend size_t qHash(const Type &r, size_t seed = 0) { return records::hash(r, seed); }

// Companions get equality, columns and text, but no toJson and no qHash.
#define MIREVO_COMPANION_COMMON(Type)                                                                \
    bool operator==(const Type &) const = default;                                                   \
    SqlColumns toColumns() const { return records::presentColumns(*this); }                          \
    QString toString() const { return records::companionText(*this); }

// ---- categories -------------------------------------------------------------------------

struct Category
{
    static constexpr const char *recordName = "Category";
    static constexpr const char *tableName = "categories";
    // Defined in records.cpp, whose list names the same columns as fields() below and in the same
    // order; keep both in step.
    static const std::vector<ColumnDef> &columnDefs();
    // The names are SQL column names, not the camel-case keys.
    static QStringList primaryKey() { return {QStringLiteral("id")}; }

    int64_t id = 0;
    QString name;
    std::optional<QString> description;
    int64_t productsCount = 0;
    std::optional<QString> imageUrl;
    bool isActive = true;
    // A default-constructed QDateTime is invalid; it holds a real time only once filled from a row
    // or set in code.
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> lastSyncedAt;

    // S is deduced as Category or const Category, so one list serves both writing into and reading
    // from a row. f gets, for each member, the camel-case key, the SQL column name and a reference
    // to the member. The pair is in the reverse order of ColumnDef, which puts the SQL name first.
    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        f("id", "id", s.id);
        f("name", "name", s.name);
        f("description", "description", s.description);
        f("productsCount", "products_count", s.productsCount);
        f("imageUrl", "image_url", s.imageUrl);
        f("isActive", "is_active", s.isActive);
        f("createdAt", "created_at", s.createdAt);
        f("updatedAt", "updated_at", s.updatedAt);
        f("lastSyncedAt", "last_synced_at", s.lastSyncedAt);
    }
    MIREVO_ROW_COMMON(Category)
};

struct CategoriesCompanion
{
    static constexpr const char *recordName = "CategoriesCompanion";
    // Each Value wraps the row member's exact type, so a nullable column becomes
    // Value<std::optional<T>> and can carry an empty optional, which sql::value turns into NULL.
    Value<int64_t> id;
    Value<QString> name;
    Value<std::optional<QString>> description;
    Value<int64_t> productsCount;
    Value<std::optional<QString>> imageUrl;
    Value<bool> isActive;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;
    Value<std::optional<QDateTime>> lastSyncedAt;

    // The insert form: `name` is required, everything else absent unless set afterwards.
    static CategoriesCompanion insert(QString name)
    {
        CategoriesCompanion c;
        c.name = std::move(name);
        return c;
    }
    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        // Category::fields is a template over S, so it compiles against this struct because the
        // members share names. A member added to Category must be added here too, or this call
        // fails to compile.
        Category::fields(s, f);
    }
    MIREVO_COMPANION_COMMON(CategoriesCompanion)
};

// ---- products ---------------------------------------------------------------------------

struct Product
{
    static constexpr const char *recordName = "Product";
    static constexpr const char *tableName = "products";
    static const std::vector<ColumnDef> &columnDefs();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }

    int64_t id = 0;
    QString name;
    std::optional<QString> description;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    // Starts at the SQL default of the type column; change both together.
    QString type = QStringLiteral("product");
    std::optional<int64_t> durationMinutes;
    std::optional<QString> variants;
    double price = 0;
    std::optional<double> regularPrice;
    std::optional<double> discountedPrice;
    double discountPercentage = 0;
    QString currency = QStringLiteral("EUR");
    std::optional<int64_t> categoryId;
    std::optional<QString> imageUrl;
    bool isActive = true;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> lastSyncedAt;

    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        f("id", "id", s.id);
        f("name", "name", s.name);
        f("description", "description", s.description);
        f("sku", "sku", s.sku);
        f("barcode", "barcode", s.barcode);
        f("type", "type", s.type);
        f("durationMinutes", "duration_minutes", s.durationMinutes);
        f("variants", "variants", s.variants);
        f("price", "price", s.price);
        f("regularPrice", "regular_price", s.regularPrice);
        f("discountedPrice", "discounted_price", s.discountedPrice);
        f("discountPercentage", "discount_percentage", s.discountPercentage);
        f("currency", "currency", s.currency);
        f("categoryId", "category_id", s.categoryId);
        f("imageUrl", "image_url", s.imageUrl);
        f("isActive", "is_active", s.isActive);
        f("createdAt", "created_at", s.createdAt);
        f("updatedAt", "updated_at", s.updatedAt);
        f("lastSyncedAt", "last_synced_at", s.lastSyncedAt);
    }
    MIREVO_ROW_COMMON(Product)
};

struct ProductsCompanion
{
    static constexpr const char *recordName = "ProductsCompanion";
    Value<int64_t> id;
    Value<QString> name;
    Value<std::optional<QString>> description;
    Value<std::optional<QString>> sku;
    Value<std::optional<QString>> barcode;
    Value<QString> type;
    Value<std::optional<int64_t>> durationMinutes;
    Value<std::optional<QString>> variants;
    Value<double> price;
    Value<std::optional<double>> regularPrice;
    Value<std::optional<double>> discountedPrice;
    Value<double> discountPercentage;
    Value<QString> currency;
    Value<std::optional<int64_t>> categoryId;
    Value<std::optional<QString>> imageUrl;
    Value<bool> isActive;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;
    Value<std::optional<QDateTime>> lastSyncedAt;

    // The insert form: `name` and `price` are required.
    static ProductsCompanion insert(QString name, double price)
    {
        ProductsCompanion c;
        c.name = std::move(name);
        c.price = price;
        return c;
    }
    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        Product::fields(s, f);
    }
    MIREVO_COMPANION_COMMON(ProductsCompanion)
};

// ---- product_categories -----------------------------------------------------------------

struct ProductCategory
{
    static constexpr const char *recordName = "ProductCategory";
    static constexpr const char *tableName = "product_categories";
    static const std::vector<ColumnDef> &columnDefs();
    // Composite key, in this order: a link is identified only by both ids together.
    static QStringList primaryKey() { return {QStringLiteral("product_id"), QStringLiteral("category_id")}; }

    int64_t productId = 0;
    int64_t categoryId = 0;
    QDateTime createdAt;

    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        f("productId", "product_id", s.productId);
        f("categoryId", "category_id", s.categoryId);
        f("createdAt", "created_at", s.createdAt);
    }
    MIREVO_ROW_COMMON(ProductCategory)
};

// Has its own fields() instead of reusing ProductCategory's, because of the extra rowid member
// that the row struct lacks.
struct ProductCategoriesCompanion
{
    static constexpr const char *recordName = "ProductCategoriesCompanion";
    Value<int64_t> productId;
    Value<int64_t> categoryId;
    Value<QDateTime> createdAt;
    Value<int64_t> rowid; // the link table's implicit row id

    static ProductCategoriesCompanion insert(int64_t productId, int64_t categoryId)
    {
        ProductCategoriesCompanion c;
        c.productId = productId;
        c.categoryId = categoryId;
        return c;
    }
    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        f("productId", "product_id", s.productId);
        f("categoryId", "category_id", s.categoryId);
        f("createdAt", "created_at", s.createdAt);
        // rowid has no ColumnDef entry in product_categories; it is SQLite's implicit column.
        f("rowid", "rowid", s.rowid);
    }
    MIREVO_COMPANION_COMMON(ProductCategoriesCompanion)
};

// ---- sync_status ------------------------------------------------------------------------

struct SyncStatusData
{
    static constexpr const char *recordName = "SyncStatusData";
    static constexpr const char *tableName = "sync_status";
    static const std::vector<ColumnDef> &columnDefs();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }

    int64_t id = 0;
    QString entityTable;
    QString operation;
    std::optional<QDateTime> lastSyncAt;
    // Starts false, as is_success defaults to 0.
    bool isSuccess = false;
    std::optional<QString> errorMessage;
    int64_t recordsCount = 0;
    QDateTime createdAt;

    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        f("id", "id", s.id);
        f("entityTable", "entity_table", s.entityTable);
        f("operation", "operation", s.operation);
        f("lastSyncAt", "last_sync_at", s.lastSyncAt);
        f("isSuccess", "is_success", s.isSuccess);
        f("errorMessage", "error_message", s.errorMessage);
        f("recordsCount", "records_count", s.recordsCount);
        f("createdAt", "created_at", s.createdAt);
    }
    MIREVO_ROW_COMMON(SyncStatusData)
};

struct SyncStatusCompanion
{
    static constexpr const char *recordName = "SyncStatusCompanion";
    Value<int64_t> id;
    Value<QString> entityTable;
    Value<QString> operation;
    Value<std::optional<QDateTime>> lastSyncAt;
    Value<bool> isSuccess;
    Value<std::optional<QString>> errorMessage;
    Value<int64_t> recordsCount;
    Value<QDateTime> createdAt;

    // entityTable and operation are the table's two columns that are NOT NULL without a default,
    // so they are the arguments here.
    static SyncStatusCompanion insert(QString entityTable, QString operation)
    {
        SyncStatusCompanion c;
        c.entityTable = std::move(entityTable);
        c.operation = std::move(operation);
        return c;
    }
    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        SyncStatusData::fields(s, f);
    }
    MIREVO_COMPANION_COMMON(SyncStatusCompanion)
};

// ---- pending_orders ---------------------------------------------------------------------

struct PendingOrder
{
    static constexpr const char *recordName = "PendingOrder";
    static constexpr const char *tableName = "pending_orders";
    static const std::vector<ColumnDef> &columnDefs();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }

    int64_t id = 0;
    std::optional<QString> orderId;
    QString orderData;
    std::optional<QString> customerId;
    double totalAmount = 0;
    std::optional<QString> paymentMethod;
    // Starts at 'pending', the SQL default of status.
    QString status = QStringLiteral("pending");
    int64_t retryCount = 0;
    std::optional<QString> errorMessage;
    QDateTime createdAt;
    std::optional<QDateTime> syncedAt;

    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        f("id", "id", s.id);
        f("orderId", "order_id", s.orderId);
        f("orderData", "order_data", s.orderData);
        f("customerId", "customer_id", s.customerId);
        f("totalAmount", "total_amount", s.totalAmount);
        f("paymentMethod", "payment_method", s.paymentMethod);
        f("status", "status", s.status);
        f("retryCount", "retry_count", s.retryCount);
        f("errorMessage", "error_message", s.errorMessage);
        f("createdAt", "created_at", s.createdAt);
        f("syncedAt", "synced_at", s.syncedAt);
    }
    MIREVO_ROW_COMMON(PendingOrder)
};

// Only the plain form: the queue's status updates.
struct PendingOrdersCompanion
{
    static constexpr const char *recordName = "PendingOrdersCompanion";
    Value<int64_t> id;
    Value<std::optional<QString>> orderId;
    Value<QString> orderData;
    Value<std::optional<QString>> customerId;
    Value<double> totalAmount;
    Value<std::optional<QString>> paymentMethod;
    Value<QString> status;
    Value<int64_t> retryCount;
    Value<std::optional<QString>> errorMessage;
    Value<QDateTime> createdAt;
    Value<std::optional<QDateTime>> syncedAt;

    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        // Delegates to PendingOrder::fields, so both structs must keep matching member names.
        PendingOrder::fields(s, f);
    }
    MIREVO_COMPANION_COMMON(PendingOrdersCompanion)
};

// ---- order_items ------------------------------------------------------------------------

struct OrderItem
{
    static constexpr const char *recordName = "OrderItem";
    static constexpr const char *tableName = "order_items";
    static const std::vector<ColumnDef> &columnDefs();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }

    int64_t id = 0;
    // Holds a pending_orders id by value; order_items' column list has no constraint text tying it
    // to that table.
    int64_t pendingOrderId = 0;
    int64_t productId = 0;
    QString productName;
    double productPrice = 0;
    int64_t quantity = 0;
    // Stored as given; nothing here derives it from productPrice and quantity.
    double totalPrice = 0;
    QDateTime createdAt;

    template <typename S, typename F>
    static void fields(S &s, F &&f)
    {
        f("id", "id", s.id);
        f("pendingOrderId", "pending_order_id", s.pendingOrderId);
        f("productId", "product_id", s.productId);
        f("productName", "product_name", s.productName);
        f("productPrice", "product_price", s.productPrice);
        f("quantity", "quantity", s.quantity);
        f("totalPrice", "total_price", s.totalPrice);
        f("createdAt", "created_at", s.createdAt);
    }
    MIREVO_ROW_COMMON(OrderItem)
};

#undef MIREVO_ROW_COMMON
#undef MIREVO_COMPANION_COMMON

} // namespace mirevo
