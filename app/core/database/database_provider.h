#pragma once
// The one way into the local catalogue database of the run.
#include "core/database/app_database.h"
#include "core/database/daos.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace mirevo {

inline constexpr auto databaseFileName = "partner_staff_db.sqlite";

// A connection to "partner_staff_db.sqlite" in the documents folder, not yet open: the
// worker starts now, the file opens at the first statement. Without a documents folder
// the connection remembers the failure and every statement fails with it.
std::shared_ptr<DatabaseConnection> openConnection();

class DatabaseProvider
{
public:
    static DatabaseProvider &instance();

    // Created on first use and kept for the run; never closed.
    AppDatabase &database();
    CategoriesDao &categoriesDao() { return database().categoriesDao(); }
    ProductsDao &productsDao() { return database().productsDao(); }
    OrdersDao &ordersDao() { return database().ordersDao(); }
    SyncDao &syncDao() { return database().syncDao(); }

    // Forces the database open (file created, schema made current) by running "SELECT 1".
    // Any number of calls; failures reach the caller unchanged.
    QCoro::Task<void> initialize();

    // Tests: use this folder as the documents folder (an empty text: none available) and
    // drop the current database so the next use opens anew; nullopt restores the platform's.
    static void setDocumentsFolderForTesting(std::optional<QString> folder);

    // Runs on the UI loop after a damaged file was set aside and replaced by a new, empty
    // one (staff are told through RecoveryNotices); the sync service refills it.
    static void setRebuiltHandler(std::function<void()> handler);

private:
    DatabaseProvider() = default;
};

} // namespace mirevo
