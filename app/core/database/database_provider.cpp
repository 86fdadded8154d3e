/*
 * The database file's folder comes from a test override or the platform's documents folder.
 * database() creates one AppDatabase on first use in a function-local static slot, wires its
 * rebuild notice and the search step after each opening, and keeps it for the run. initialize
 * forces the first opening with "SELECT 1". Changing the test folder deletes the current database
 * so the next use opens anew.
 */
#include "core/database/database_provider.h"

#include "core/services/recovery_notices.h"

#include <QDir>
#include <QStandardPaths>

namespace mirevo {

namespace {

std::optional<QString> &documentsOverride()
{
    static std::optional<QString> folder;
    return folder;
}

// Deliberately never deleted in the app: the database stays open until the process ends.
AppDatabase *&slot()
{
    static AppDatabase *db = nullptr;
    return db;
}

std::function<void()> &rebuiltHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

std::shared_ptr<DatabaseConnection> openConnection()
{
    // An override holding an empty text counts as no folder, which yields a failed connection.
    const QString folder = documentsOverride() ? *documentsOverride()
                                               : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        return DatabaseConnection::failed(QStringLiteral("No documents folder is available for the local database"));
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(folder))
        return DatabaseConnection::failed(QStringLiteral("The documents folder %1 cannot be created").arg(folder));
    return std::make_shared<DatabaseConnection>(QDir(folder).filePath(QLatin1String(databaseFileName)));
}

DatabaseProvider &DatabaseProvider::instance()
{
    static DatabaseProvider p;
    return p;
}

AppDatabase &DatabaseProvider::database()
{
    auto &db = slot();
    if (!db) {
        db = new AppDatabase(openConnection());
        // The provider's handler is read when a rebuild happens, not now, so one set after this
        // still runs.
        db->connection().setRebuiltHandler([](const QString &aside) {
            qWarning("catalogue database set aside as %s", qPrintable(aside));
            RecoveryNotices::report(RecoveryNotice::catalogueRebuilt);
            if (const auto &handler = rebuiltHandler())
                handler();
        });
        // Once the store opens, its search comes in step before anyone searches (the letters
        // index read from where it was saved).
        db->runAfterEachOpening(db->productsDao().searchOnOpening());
    }
    return *db;
}

QCoro::Task<void> DatabaseProvider::initialize()
{
    auto task = database().connection().select(QStringLiteral("SELECT 1"));
    const auto rows = co_await std::move(task);
    // A single row is the only accepted answer; zero or more rows are reported as a failure.
    if (rows.size() != 1)
        throw DatabaseError(QStringLiteral("The database did not answer its check query"));
}

void DatabaseProvider::setRebuiltHandler(std::function<void()> handler) { rebuiltHandler() = std::move(handler); }

void DatabaseProvider::setDocumentsFolderForTesting(std::optional<QString> folder)
{
    documentsOverride() = std::move(folder);
    // The rebuilt handler is kept; the next database() call builds a new AppDatabase over the new
    // folder.
    delete slot();
    slot() = nullptr;
}

} // namespace mirevo
