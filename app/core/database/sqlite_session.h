#pragma once
// The SQLite connection itself. Lives on the database worker thread only: every call
// here runs inside a job of DatabaseConnection, never on the UI loop.
#include "core/database/sql_value.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <vector>
#include <string_view>

namespace mirevo {

namespace sqlite {
struct sqlite3;
struct sqlite3_stmt;
} // namespace sqlite

// A result row read in place, without copying its values; valid only inside the callback
// that receives it.
class RawRow
{
public:
    explicit RawRow(sqlite::sqlite3_stmt *stmt) : _stmt(stmt) {}
    int columnCount() const;
    // As SQLite reports it (an "AS" alias when given).
    QString columnName(int column) const;
    // The value as selectEach reads it: integers, reals and texts as they are, a blob as text.
    SqlValue value(int column) const;
    std::int64_t integer(int column) const;
    // The value as UTF-8 text, numbers converted as SQLite converts them for LIKE; empty for
    // NULL and for blobs, which LIKE never matches.
    std::string_view text(int column) const;

private:
    sqlite::sqlite3_stmt *_stmt;
};

class SqliteSession;

// A statement prepared once for many runs (a catalogue pull writes the same two or three
// statements a hundred thousand times), with values bound straight from the caller's
// fields: no value list, no lookup of the text per run. Owned by the caller and finalized
// when it goes; it must not outlive the job that made it. Worker only.
class PreparedStatement
{
public:
    PreparedStatement(SqliteSession &session, const QString &sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;

    // Positions count from 1, as in SQL.
    void bind(int position, std::int64_t value);
    void bind(int position, double value);
    void bind(int position, bool value) { bind(position, std::int64_t(value ? 1 : 0)); }
    void bind(int position, const QString &value);
    void bindUtf8(int position, std::string_view value);
    void bindNull(int position);
    int parameterCount() const;
    // Steps to the end (a write; rows, if any, are skipped), then clears for the next run.
    void run();
    // Rows the last run inserted, updated or deleted.
    int changes() const;
    // Steps the rows to onRow, then clears for the next run.
    void each(const std::function<void(const RawRow &)> &onRow);

private:
    void check(int rc, const char *what);
    void clear();
    SqliteSession &_session;
    sqlite::sqlite3_stmt *_stmt = nullptr;
};

// The rows of a list of keys in ascending order (the ids of a pull's batch): read in one pass
// over the keys' span when they lie close together, else one look-up per key. `span` takes
// the first and the last key, `one` a key; both answer the key in their first column, `span`
// in key order. Keys without a row get no call.
void rowsOfKeys(const std::vector<std::int64_t> &ascending, PreparedStatement &span, PreparedStatement &one,
                const std::function<void(std::int64_t key, const RawRow &)> &onRow);

class SqliteSession
{
    friend class PreparedStatement;

public:
    // Bytes the write-ahead log is cut back to once its pages are in the file.
    static constexpr qint64 walSizeLimit = 64 * 1024 * 1024;

    SqliteSession() = default;
    ~SqliteSession();
    SqliteSession(const SqliteSession &) = delete;
    SqliteSession &operator=(const SqliteSession &) = delete;

    // Opens (creating when missing) the file; throws DatabaseError.
    void open(const QString &filePath);

    // The file to open lazily and what runs right after opening (the schema check). A
    // throw from the hook closes the file again, so the next ensureOpen retries.
    using OpenHook = std::function<void(SqliteSession &)>;
    void setTarget(const QString &filePath) { _path = filePath; }
    const QString &target() const { return _path; }
    void setOpenHook(OpenHook hook) { _hook = std::move(hook); }
    void ensureOpen();
    int openCount() const { return _opens; }
    void close();
    bool isOpen() const { return _db != nullptr; }

    // One statement with bound values; returns the number of rows changed.
    qint64 execute(const QString &sql, const SqlParams &params = {});
    std::vector<SqlRow> select(const QString &sql, const SqlParams &params = {});
    // Calls onRow for each result row; the row object is reused between calls, which keeps
    // reading a large table from allocating a map per row.
    void selectEach(const QString &sql, const SqlParams &params, const std::function<void(const SqlRow &)> &onRow);
    // First column of the first row, or null when there is no row.
    SqlValue scalar(const QString &sql, const SqlParams &params = {});
    qint64 lastInsertRowId() const;
    // The fast path for large scans that need only a few columns.
    void selectRaw(const QString &sql, const SqlParams &params, const std::function<void(const RawRow &)> &onRow);
    // The same, ending as soon as onRow answers false.
    void selectRawWhile(const QString &sql, const SqlParams &params, const std::function<bool(const RawRow &)> &onRow);
    // Rows changed through this connection since it opened, rolled-back ones included.
    qint64 totalChanges() const;
    // Whether a transaction is open (one begun by transaction() or by a BEGIN of its own).
    bool inTransaction() const;

    // Runs fn as one unit: every statement in it applies or none does. Nests (savepoints).
    void transaction(const std::function<void()> &fn);
    // Runs reads under one read lock (each statement would take and drop its own, which
    // costs more than a short look-up); inside an open transaction they run as they are,
    // since a savepoint there makes the search table write out what it gathered.
    void readTogether(const std::function<void()> &fn);

    // A damaged file (SQLite reports it corrupt or not a database) holds only a copy of
    // the backend's catalogue: it is set aside, a new one is created and the job runs once
    // more on it. Before, the salvage hook reads out what must survive (pending orders)
    // as statements that are replayed into the new file. Every other failure (locked, full
    // disk, missing folder) is passed on untouched. At most one rebuild per session.
    using SalvageHook = std::function<std::vector<SqlStatement>(SqliteSession &)>;
    void setSalvageHook(SalvageHook hook) { _salvage = std::move(hook); }
    // Called on this (the worker) thread after a rebuild, with the path of the set-aside file.
    void setRebuiltHandler(std::function<void(const QString &)> handler) { _rebuilt = std::move(handler); }
    // Runs job (which opens the file itself); answers its failure or none.
    std::exception_ptr runRecovering(const std::function<void()> &job);
    // Off for a second connection to a file another one owns: the owner rebuilds it.
    void setRebuildsDamagedFile(bool on) { _rebuilds = on; }
    static bool isDamage(int code);

private:
    sqlite::sqlite3_stmt *prepared(const QString &sql);
    void bind(sqlite::sqlite3_stmt *stmt, const SqlParams &params);
    [[noreturn]] void fail(const QString &context);
    bool rebuildAfterDamage();
    template <typename OnRow>
    void run(const QString &sql, const SqlParams &params, OnRow onRow);

    sqlite::sqlite3 *_db = nullptr;
    // Statements prepared once per text and reused: batches of upserts repeat a few texts.
    QHash<QString, sqlite::sqlite3_stmt *> _cache;
    QString _lastSql;
    sqlite::sqlite3_stmt *_lastStmt = nullptr;
    int _depth = 0;
    QString _path;
    OpenHook _hook;
    std::atomic<int> _opens{0}; // read from the UI side for diagnostics
    SalvageHook _salvage;
    std::function<void(const QString &)> _rebuilt;
    bool _rebuiltOnce = false;
    bool _rebuilds = true;
};

} // namespace mirevo
