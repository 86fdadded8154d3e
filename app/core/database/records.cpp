/*
 * Holds the column declarations of the six tables, each built once into a function-local static
 * vector and returned by reference. An entry gives the SQL name, the camel-case key that the
 * struct's fields() passes first, the SQL type, whether NULL is allowed, an SQL default, extra
 * constraint text, and one or two flags. The lists must stay in step with the members and fields()
 * lists in records.h, since nothing here checks that names or order agree.
 */
#include "core/database/records.h"

namespace mirevo {

namespace {
// Every created_at and updated_at default below points at this one expression, so changing
// currentTimeDefault changes the default in all six tables at once.
constexpr const char *now = currentTimeDefault;
}

// Column order here is the order of the CREATE TABLE statements of a new file.
const std::vector<ColumnDef> &Category::columnDefs()
{
    // The vector is built on the first call, which C++ makes thread-safe, and lives until exit, so
    // the returned reference never dangles. The seventh field is set on each column that is NOT
    // NULL, has no default and is not id; here that is only name, the one argument of
    // CategoriesCompanion::insert.
    static const std::vector<ColumnDef> c{
        {"id", "id", "INTEGER", false, nullptr, nullptr, false},
        {"name", "name", "TEXT", false, nullptr, nullptr, true},
        {"description", "description", "TEXT", true, nullptr, nullptr, false},
        {"products_count", "productsCount", "INTEGER", false, "0", nullptr, false},
        {"image_url", "imageUrl", "TEXT", true, nullptr, nullptr, false},
        {"is_active", "isActive", "INTEGER", false, "1", "CHECK (\"is_active\" IN (0, 1))", false},
        {"created_at", "createdAt", "INTEGER", false, now, nullptr, false},
        {"updated_at", "updatedAt", "INTEGER", false, now, nullptr, false},
        {"last_synced_at", "lastSyncedAt", "INTEGER", true, nullptr, nullptr, false},
    };
    return c;
}

const std::vector<ColumnDef> &Product::columnDefs()
{
    // The member defaults of Product repeat these SQL defaults (type 'product', currency 'EUR',
    // discount_percentage 0.0, is_active 1), so keep both sides equal. As in categories, id has no
    // constraint text and no eighth field.
    static const std::vector<ColumnDef> c{
        {"id", "id", "INTEGER", false, nullptr, nullptr, false},
        {"name", "name", "TEXT", false, nullptr, nullptr, true},
        {"description", "description", "TEXT", true, nullptr, nullptr, false},
        {"sku", "sku", "TEXT", true, nullptr, nullptr, false},
        {"barcode", "barcode", "TEXT", true, nullptr, nullptr, false},
        {"type", "type", "TEXT", false, "'product'", nullptr, false},
        {"duration_minutes", "durationMinutes", "INTEGER", true, nullptr, nullptr, false},
        {"variants", "variants", "TEXT", true, nullptr, nullptr, false},
        {"price", "price", "REAL", false, nullptr, nullptr, true},
        {"regular_price", "regularPrice", "REAL", true, nullptr, nullptr, false},
        {"discounted_price", "discountedPrice", "REAL", true, nullptr, nullptr, false},
        {"discount_percentage", "discountPercentage", "REAL", false, "0.0", nullptr, false},
        {"currency", "currency", "TEXT", false, "'EUR'", nullptr, false},
        {"category_id", "categoryId", "INTEGER", true, nullptr, nullptr, false},
        {"image_url", "imageUrl", "TEXT", true, nullptr, nullptr, false},
        {"is_active", "isActive", "INTEGER", false, "1", "CHECK (\"is_active\" IN (0, 1))", false},
        {"created_at", "createdAt", "INTEGER", false, now, nullptr, false},
        {"updated_at", "updatedAt", "INTEGER", false, now, nullptr, false},
        {"last_synced_at", "lastSyncedAt", "INTEGER", true, nullptr, nullptr, false},
    };
    return c;
}

const std::vector<ColumnDef> &ProductCategory::columnDefs()
{
    static const std::vector<ColumnDef> c{
        {"product_id", "productId", "INTEGER", false, nullptr, nullptr, true},
        {"category_id", "categoryId", "INTEGER", false, nullptr, nullptr, true},
        {"created_at", "createdAt", "INTEGER", false, now, nullptr, false},
    };
    return c;
}

const std::vector<ColumnDef> &SyncStatusData::columnDefs()
{
    // Only here, in pending_orders and in order_items does id carry PRIMARY KEY AUTOINCREMENT and
    // an eighth field of true. is_success defaults to 0, the same as SyncStatusData::isSuccess.
    static const std::vector<ColumnDef> c{
        {"id", "id", "INTEGER", false, nullptr, "PRIMARY KEY AUTOINCREMENT", false, true},
        {"entity_table", "entityTable", "TEXT", false, nullptr, nullptr, true},
        {"operation", "operation", "TEXT", false, nullptr, nullptr, true},
        {"last_sync_at", "lastSyncAt", "INTEGER", true, nullptr, nullptr, false},
        {"is_success", "isSuccess", "INTEGER", false, "0", "CHECK (\"is_success\" IN (0, 1))", false},
        {"error_message", "errorMessage", "TEXT", true, nullptr, nullptr, false},
        {"records_count", "recordsCount", "INTEGER", false, "0", nullptr, false},
        {"created_at", "createdAt", "INTEGER", false, now, nullptr, false},
    };
    return c;
}

const std::vector<ColumnDef> &PendingOrder::columnDefs()
{
    // status defaults to 'pending' and retry_count to 0, as PendingOrder's members do; order_data
    // and total_amount are the only columns flagged in the seventh field.
    static const std::vector<ColumnDef> c{
        {"id", "id", "INTEGER", false, nullptr, "PRIMARY KEY AUTOINCREMENT", false, true},
        {"order_id", "orderId", "TEXT", true, nullptr, nullptr, false},
        {"order_data", "orderData", "TEXT", false, nullptr, nullptr, true},
        {"customer_id", "customerId", "TEXT", true, nullptr, nullptr, false},
        {"total_amount", "totalAmount", "REAL", false, nullptr, nullptr, true},
        {"payment_method", "paymentMethod", "TEXT", true, nullptr, nullptr, false},
        {"status", "status", "TEXT", false, "'pending'", nullptr, false},
        {"retry_count", "retryCount", "INTEGER", false, "0", nullptr, false},
        {"error_message", "errorMessage", "TEXT", true, nullptr, nullptr, false},
        {"created_at", "createdAt", "INTEGER", false, now, nullptr, false},
        {"synced_at", "syncedAt", "INTEGER", true, nullptr, nullptr, false},
    };
    return c;
}

const std::vector<ColumnDef> &OrderItem::columnDefs()
{
    // Every column except id and created_at is NOT NULL without a default, so an insert must
    // supply all of them or SQLite rejects it.
    static const std::vector<ColumnDef> c{
        {"id", "id", "INTEGER", false, nullptr, "PRIMARY KEY AUTOINCREMENT", false, true},
        {"pending_order_id", "pendingOrderId", "INTEGER", false, nullptr, nullptr, true},
        {"product_id", "productId", "INTEGER", false, nullptr, nullptr, true},
        {"product_name", "productName", "TEXT", false, nullptr, nullptr, true},
        {"product_price", "productPrice", "REAL", false, nullptr, nullptr, true},
        {"quantity", "quantity", "INTEGER", false, nullptr, nullptr, true},
        {"total_price", "totalPrice", "REAL", false, nullptr, nullptr, true},
        {"created_at", "createdAt", "INTEGER", false, now, nullptr, false},
    };
    return c;
}

} // namespace mirevo
