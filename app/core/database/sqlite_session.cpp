/*
 * Wraps one SQLite connection. open sets up the write-ahead log, and every query goes through
 * prepared, which caches statements by text, then bind and run, which steps the rows and resets
 * the statement on the way out. execute, select, selectEach and selectRaw are thin callbacks on
 * run, and transaction nests savepoints counted in _depth, which close zeroes along with the
 * cache. runRecovering wraps a job so that a damage code triggers one rebuild: salvage rows, set
 * the file and its logs aside, reopen through ensureOpen and its hook, replay, and run the job
 * again. PreparedStatement keeps its own uncached statement on the session's connection for
 * repeated runs, and rowsOfKeys chooses between a range scan and per-key look-ups.
 */
#include "core/database/sqlite_session.h"

#include "core/database/database_error.h"
#include "core/database/sqlite_api.h"

#include <QDateTime>
#include <QFile>
#include <QtDebug>

#include <cstdint>
#include <optional>
#include <type_traits>

namespace mirevo {

using namespace sqlite;

SqliteSession::~SqliteSession() { close(); }

void SqliteSession::open(const QString &filePath)
{
    // An open session keeps its file: a second open with another path is ignored rather than
    // switching files.
    if (_db)
        return;
    const Api &a = api();
    sqlite3 *db = nullptr;
    const QByteArray path = filePath.toUtf8();
    const int rc = a.open_v2(path.constData(), &db, OPEN_READWRITE | OPEN_CREATE | OPEN_FULLMUTEX, nullptr);
    // SQLite can hand back a handle even when opening fails; it is read for the message and
    // closed. With no handle at all, the failure is reported as out of memory.
    if (rc != OK) {
        const QString msg = db ? QString::fromUtf8(a.errmsg(db)) : QStringLiteral("out of memory");
        if (db)
            a.close_v2(db);
        throw DatabaseError(QStringLiteral("Cannot open the database %1: %2").arg(filePath, msg), rc);
    }
    _db = db;
    // One writer (the worker) and readers of the same file: the write-ahead log keeps big
    // batches cheap, and NORMAL sync in that mode still never corrupts the file.
    try {
        select(QStringLiteral("PRAGMA journal_mode=WAL"));
        execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // A full sync of a large catalogue grows the log to the catalogue's size, and the
        // file keeps that size after its pages are copied back unless told to shrink.
        select(QStringLiteral("PRAGMA journal_size_limit=%1").arg(walSizeLimit));
    } catch (...) {
        // A file that opened but cannot be configured is closed again, so isOpen stays false and a
        // later ensureOpen retries from scratch.
        close();
        throw;
    }
}

void SqliteSession::ensureOpen()
{
    if (_db)
        return;
    // open throws on failure, so neither the hook nor the counter runs.
    open(_path);
    try {
        if (_hook)
            _hook(*this);
    } catch (...) {
        close();
        throw;
    }
    // Counts only opens whose hook also succeeded.
    ++_opens;
}

bool SqliteSession::isDamage(int code)
{
    // SQLITE_CORRUPT and SQLITE_NOTADB, with any extended code on top.
    const int primary = code & 0xFF;
    // The low byte is the primary code: an extended code of 267 gives 267 & 0xFF = 11 and counts
    // as damage, while 5 does not. Negative values never count.
    return code >= 0 && (primary == 11 || primary == 26);
}

std::exception_ptr SqliteSession::runRecovering(const std::function<void()> &job)
{
    std::exception_ptr failure;
    try {
        job();
        return nullptr;
    } catch (const DatabaseError &e) {
        failure = std::current_exception();
        // Only a DatabaseError carrying a damage code can start a rebuild, and only when this
        // session is allowed to rebuild and has not done so before.
        if (!isDamage(e.code()) || _rebuiltOnce || !_rebuilds)
            return failure;
    } catch (...) {
        return std::current_exception();
    }
    // A rebuild that could not set the file aside reports the first failure, not a later one.
    if (!rebuildAfterDamage())
        return failure;
    try {
        // The job runs a second time on the new file; whatever it throws now is returned as it is,
        // since _rebuiltOnce is already set.
        job();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

bool SqliteSession::rebuildAfterDamage()
{
    // Set first, so a rebuild that fails half way is never attempted again in this session.
    _rebuiltOnce = true;
    // What must survive is read first, as far as the damage allows.
    std::vector<SqlStatement> keep;
    if (_salvage) {
        try {
            // The failing job may have closed the connection; the salvage hook needs it open.
            if (!_db)
                open(_path);
            keep = _salvage(*this);
        } catch (...) {
            // A salvage that throws keeps nothing, not even the statements gathered before the
            // throw.
            keep.clear();
        }
    }
    // The connection and its cached statements are released before the file is renamed under them.
    close();

    // The log files belong to the damaged file and would be replayed into a new one: they
    // move with it, before it. When any of them cannot move, nothing is written over.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    // The UTC stamp down to milliseconds gives each set-aside copy its own name.
    const QString aside = _path + QStringLiteral(".damaged-") + stamp;
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QString from = _path + QLatin1String(suffix);
        if (QFile::exists(from) && !QFile::rename(from, aside + QLatin1String(suffix))) {
            qWarning("The damaged catalogue database's log file could not be set aside; it is left as it is");
            return false;
        }
    }
    if (!QFile::rename(_path, aside)) {
        qWarning("The damaged catalogue database could not be set aside; it is left as it is");
        return false;
    }
    try {
        // Creates the new file at the old path and runs the open hook, which builds the schema
        // there.
        ensureOpen();
    } catch (const std::exception &e) {
        qWarning("A new catalogue database could not be created: %s", e.what());
        return false;
    }
    if (!keep.empty()) {
        try {
            // All salvaged statements replay inside one savepoint: either every one lands or none
            // does.
            transaction([&] {
                for (const auto &st : keep)
                    execute(st.sql, st.params);
            });
        } catch (const std::exception &e) {
            // A failed replay is only warned about; the rebuild still counts as done and the job
            // still runs again.
            qWarning("Rows read out of the damaged catalogue database could not be kept: %s", e.what());
        }
    }
    qWarning("The catalogue database was damaged; it was set aside and a new one created");
    if (_rebuilt)
        _rebuilt(aside);
    return true;
}

void SqliteSession::close()
{
    if (!_db)
        return;
    const Api &a = api();
    // Every statement must be finalized before close_v2 can fully release the connection.
    for (auto *s : std::as_const(_cache))
        a.finalize(s);
    _cache.clear();
    // _lastStmt points into the cache just emptied, so it must not survive it.
    _lastStmt = nullptr;
    _lastSql.clear();
    a.close_v2(_db);
    _db = nullptr;
    // Savepoints end with the connection, so the nesting depth starts again at 0.
    _depth = 0;
}

void SqliteSession::fail(const QString &context)
{
    const Api &a = api();
    // Reads the message and extended code from the connection right after the failing call, before
    // anything else can replace them.
    const QString msg = QString::fromUtf8(a.errmsg(_db));
    throw DatabaseError(context.isEmpty() ? msg : context + QStringLiteral(": ") + msg, a.extended_errcode(_db));
}

// Returns a cached statement for the text, preparing and caching it on first use. The caller must
// reset it after use, which run does.
sqlite3_stmt *SqliteSession::prepared(const QString &sql)
{
    if (!_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    // A batch passes one shared text for every row: skip hashing it again.
    if (_lastStmt && sql.constData() == _lastSql.constData() && sql.size() == _lastSql.size())
        return _lastStmt;
    if (auto it = _cache.constFind(sql); it != _cache.constEnd()) {
        // _lastSql holds a shared copy, which keeps the compared data pointer alive and valid.
        _lastSql = sql;
        _lastStmt = *it;
        return *it;
    }
    const Api &a = api();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (a.prepare_v2(_db, text.constData(), int(text.size()), &stmt, &tail) != OK)
        fail(QString());
    // prepare_v2 succeeds with no statement for text such as "  " or "-- note".
    if (!stmt) // only blanks or a comment
        throw DatabaseError(QStringLiteral("Empty SQL statement"));
    // Whitespace after the statement is allowed; "SELECT 1; SELECT 2" is refused because the tail
    // still holds text.
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        // One statement per call: a second one would run unbound and unseen.
        a.finalize(stmt);
        throw DatabaseError(QStringLiteral("More than one SQL statement in one call"));
    }
    // At 64 statements the whole cache is dropped rather than one entry, and the next texts are
    // prepared afresh.
    if (_cache.size() >= 64) {
        for (auto *s : std::as_const(_cache))
            a.finalize(s);
        _cache.clear();
        _lastStmt = nullptr;
        _lastSql.clear();
    }
    _cache.insert(sql, stmt);
    _lastSql = sql;
    _lastStmt = stmt;
    return stmt;
}

void SqliteSession::bind(sqlite3_stmt *stmt, const SqlParams &params)
{
    const Api &a = api();
    // The counts must match exactly: "WHERE a = ? AND b = ?" with one value throws "The statement
    // takes 2 values, 1 given".
    if (a.bind_parameter_count(stmt) != int(params.size()))
        throw DatabaseError(QStringLiteral("The statement takes %1 values, %2 given")
                                .arg(a.bind_parameter_count(stmt))
                                .arg(params.size()));
    for (int i = 0; i < int(params.size()); ++i) {
        const SqlValue &v = params[size_t(i)];
        int rc = OK;
        // Positions in SQL count from 1, hence i + 1. Any variant alternative other than integer,
        // real or text binds NULL.
        if (auto n = std::get_if<std::int64_t>(&v))
            rc = a.bind_int64(stmt, i + 1, *n);
        else if (auto d = std::get_if<double>(&v))
            rc = a.bind_double(stmt, i + 1, *d);
        else if (auto s = std::get_if<QString>(&v)) {
            const QByteArray u = s->toUtf8();
            // TRANSIENT makes SQLite copy the bytes, as u is destroyed at the end of this
            // iteration.
            rc = a.bind_text(stmt, i + 1, u.constData(), int(u.size()), TRANSIENT);
        } else
            rc = a.bind_null(stmt, i + 1);
        if (rc != OK)
            fail(QStringLiteral("Binding value %1").arg(i + 1));
    }
}

template <typename OnRow>
void SqliteSession::run(const QString &sql, const SqlParams &params, OnRow onRow)
{
    const Api &a = api();
    sqlite3_stmt *stmt = prepared(sql);
    // The destructor resets and unbinds the cached statement on every exit: end of rows, an early
    // stop, or a throw from bind, step or the callback. Its next use then starts from the first
    // row with no values left over.
    struct Reset
    {
        const Api &a;
        sqlite3_stmt *s;
        ~Reset()
        {
            a.reset(s);
            a.clear_bindings(s);
        }
    } reset{a, stmt};
    bind(stmt, params);
    for (;;) {
        const int rc = a.step(stmt);
        if (rc == ROW) {
            // Callbacks that return bool can stop the scan early; callbacks returning void see
            // every row.
            if constexpr (std::is_same_v<decltype(onRow(stmt)), bool>) {
                if (!onRow(stmt))
                    return; // the caller has what it wants
            } else {
                onRow(stmt);
            }
        } else if (rc == DONE) {
            return;
        } else {
            fail(QString());
        }
    }
}

qint64 SqliteSession::execute(const QString &sql, const SqlParams &params)
{
    run(sql, params, [](sqlite3_stmt *) {});
    // SQLite's change count for the connection: for a statement that writes nothing it still
    // reports the last write's count.
    return api().changes(_db);
}

void SqliteSession::selectEach(const QString &sql, const SqlParams &params, const std::function<void(const SqlRow &)> &onRow)
{
    const Api &a = api();
    QStringList names;
    SqlRow row;
    run(sql, params, [&](sqlite3_stmt *stmt) {
        const RawRow raw(stmt);
        const int n = a.column_count(stmt);
        // Column names are read once, from the first row, since every row of a statement has the
        // same columns.
        if (names.isEmpty())
            for (int i = 0; i < n; ++i)
                names << raw.columnName(i);
        for (int i = 0; i < n; ++i)
            row[names[i]] = raw.value(i);
        onRow(row);
    });
}

std::vector<SqlRow> SqliteSession::select(const QString &sql, const SqlParams &params)
{
    std::vector<SqlRow> rows;
    selectEach(sql, params, [&](const SqlRow &row) { rows.push_back(row); });
    // Detach from the reused row so nothing is shared across threads afterwards.
    for (auto &r : rows)
        r.detach();
    return rows;
}

SqlValue SqliteSession::scalar(const QString &sql, const SqlParams &params)
{
    const auto rows = select(sql, params);
    // No row, or a row with no columns, gives a null value.
    if (rows.empty() || rows.front().isEmpty())
        return SqlValue{};
    // A one-column row: its only value.
    return rows.front().begin().value();
}

int RawRow::columnCount() const { return api().column_count(_stmt); }

QString RawRow::columnName(int column) const { return QString::fromUtf8(api().column_name(_stmt, column)); }

SqlValue RawRow::value(int column) const
{
    const Api &a = api();
    switch (a.column_type(_stmt, column)) {
    case TYPE_INTEGER:
        // NULL lands in the default branch as an empty SqlValue.
        return std::int64_t(a.column_int64(_stmt, column));
    case TYPE_FLOAT:
        return a.column_double(_stmt, column);
    case TYPE_TEXT:
    case TYPE_BLOB: {
        const auto *p = reinterpret_cast<const char *>(a.column_text(_stmt, column));
        // column_bytes is read after column_text, so it measures the text form that was just
        // produced.
        return QString::fromUtf8(p, a.column_bytes(_stmt, column));
    }
    default:
        return SqlValue{};
    }
}

// SQLite converts on read: NULL gives 0 and text is parsed as a number.
std::int64_t RawRow::integer(int column) const { return api().column_int64(_stmt, column); }

std::string_view RawRow::text(int column) const
{
    const Api &a = api();
    const int type = a.column_type(_stmt, column);
    if (type == TYPE_NULL || type == TYPE_BLOB)
        return {};
    const auto *p = reinterpret_cast<const char *>(a.column_text(_stmt, column));
    // The view points into the statement's own buffer and is valid only until the next step or
    // reset.
    return p ? std::string_view(p, size_t(a.column_bytes(_stmt, column))) : std::string_view();
}

void SqliteSession::selectRaw(const QString &sql, const SqlParams &params, const std::function<void(const RawRow &)> &onRow)
{
    run(sql, params, [&](sqlite3_stmt *stmt) { onRow(RawRow(stmt)); });
}

void SqliteSession::selectRawWhile(const QString &sql, const SqlParams &params, const std::function<bool(const RawRow &)> &onRow)
{
    run(sql, params, [&](sqlite3_stmt *stmt) { return onRow(RawRow(stmt)); });
}

// A closed session reports 0, as do lastInsertRowId and inTransaction's false.
qint64 SqliteSession::totalChanges() const { return _db ? api().total_changes(_db) : 0; }

bool SqliteSession::inTransaction() const { return _db && api().get_autocommit(_db) == 0; }

qint64 SqliteSession::lastInsertRowId() const { return _db ? api().last_insert_rowid(_db) : 0; }

void SqliteSession::transaction(const std::function<void()> &fn)
{
    // Each level gets its own name from the depth: the outer call uses mirevo_0 and one nested
    // inside it mirevo_1. A savepoint opened outside a transaction begins one, and its release
    // commits.
    const QString name = QStringLiteral("mirevo_%1").arg(_depth);
    execute(QStringLiteral("SAVEPOINT ") + name);
    ++_depth;
    try {
        fn();
    } catch (...) {
        // Decremented before the rollback statements, so the depth stays correct even when they
        // throw.
        --_depth;
        // Undo, then end the savepoint; a failure here must not hide the original one.
        try {
            // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then ends it.
            execute(QStringLiteral("ROLLBACK TO ") + name);
            execute(QStringLiteral("RELEASE ") + name);
        } catch (...) {
            // The original failure is rethrown below; this one would hide it.
        }
        throw;
    }
    --_depth;
    try {
        execute(QStringLiteral("RELEASE ") + name);
    } catch (...) {
        // The commit itself failed (disk full, locked): leave nothing half applied.
        try {
            execute(QStringLiteral("ROLLBACK TO ") + name);
            execute(QStringLiteral("RELEASE ") + name);
        } catch (...) {
            // The commit failure is rethrown below; this one would hide it.
        }
        throw;
    }
}

void SqliteSession::readTogether(const std::function<void()> &fn)
{
    // Inside a transaction fn runs directly instead of opening a nested savepoint.
    if (inTransaction())
        fn();
    else
        transaction(fn);
}

// ---- prepared statements ----------------------------------------------------------------

PreparedStatement::PreparedStatement(SqliteSession &session, const QString &sql) : _session(session)
{
    // Prepared directly, outside the session's cache, so its lifetime is the object's and cache
    // flushes never finalize it.
    if (!session._db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    const Api &a = api();
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    if (a.prepare_v2(session._db, text.constData(), int(text.size()), &_stmt, &tail) != OK)
        session.fail(QString());
    // Blank or comment-only text leaves no statement to run.
    if (!_stmt)
        throw DatabaseError(QStringLiteral("Empty SQL statement"));
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        a.finalize(_stmt);
        _stmt = nullptr;
        throw DatabaseError(QStringLiteral("More than one SQL statement in one call"));
    }
}

PreparedStatement::~PreparedStatement()
{
    if (_stmt)
        api().finalize(_stmt);
}

void PreparedStatement::check(int rc, const char *what)
{
    if (rc != OK) {
        // Resets and unbinds first, so the statement is ready for its next run even after a failed
        // bind.
        clear();
        _session.fail(QString::fromLatin1(what));
    }
}

void PreparedStatement::clear()
{
    const Api &a = api();
    a.reset(_stmt);
    a.clear_bindings(_stmt);
}

void PreparedStatement::bind(int position, std::int64_t value) { check(api().bind_int64(_stmt, position, value), "Binding a value"); }

void PreparedStatement::bind(int position, double value) { check(api().bind_double(_stmt, position, value), "Binding a value"); }

void PreparedStatement::bind(int position, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    bindUtf8(position, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void PreparedStatement::bindUtf8(int position, std::string_view value)
{
    check(api().bind_text(_stmt, position, value.data(), int(value.size()), TRANSIENT), "Binding a value");
}

void PreparedStatement::bindNull(int position) { check(api().bind_null(_stmt, position), "Binding a value"); }

int PreparedStatement::parameterCount() const { return api().bind_parameter_count(_stmt); }

// The count belongs to the connection, so it reflects this statement only when read right after
// its run.
int PreparedStatement::changes() const { return api().changes(_session._db); }

void PreparedStatement::run()
{
    each([](const RawRow &) {});
}

void PreparedStatement::each(const std::function<void(const RawRow &)> &onRow)
{
    const Api &a = api();
    for (;;) {
        const int rc = a.step(_stmt);
        if (rc == ROW) {
            try {
                // A throw from the callback still resets the statement before it goes on to the
                // caller.
                onRow(RawRow(_stmt));
            } catch (...) {
                clear();
                throw;
            }
        } else if (rc == DONE) {
            clear();
            return;
        } else {
            // The message belongs to the connection until the next call: read it first.
            const QString msg = QString::fromUtf8(a.errmsg(_session._db));
            const int code = a.extended_errcode(_session._db);
            clear();
            throw DatabaseError(msg, code);
        }
    }
}

// ---- rows of a list of keys ------------------------------------------------------------------

void rowsOfKeys(const std::vector<std::int64_t> &ascending, PreparedStatement &span, PreparedStatement &one,
                const std::function<void(std::int64_t key, const RawRow &)> &onRow)
{
    if (ascending.empty())
        return;
    // Keys are taken as sorted: the first is the smallest and the last the largest.
    const std::int64_t first = ascending.front();
    const std::int64_t last = ascending.back();
    // Close together when the span holds at most a few times as many keys as are asked for: a
    // pull's ids mostly come in runs, and one pass then reads each page once.
    const auto wanted = static_cast<std::uint64_t>(ascending.size());
    // The difference is taken unsigned so a span from a negative key to a large one cannot
    // overflow. For 10 keys between 100 and 150: 50 < 4*10 + 64 = 104, so one range scan. For 2
    // keys, 1 and 1000000: 999999 is not below 72, so two look-ups.
    if (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) < 4 * wanted + 64) {
        size_t at = 0;
        span.bind(1, first);
        span.bind(2, last);
        // The span's rows come in key order, so `at` only moves forward; rows whose key is not in
        // the list get no call, and a duplicated key in the list still gets one call per row.
        span.each([&](const RawRow &row) {
            const std::int64_t key = row.integer(0);
            while (at < ascending.size() && ascending[at] < key)
                ++at;
            if (at < ascending.size() && ascending[at] == key)
                onRow(key, row);
        });
        return;
    }
    std::optional<std::int64_t> previous;
    for (const std::int64_t key : ascending) {
        // An empty optional never equals a key, so the first key always runs; repeated keys are
        // looked up only once.
        if (previous == key)
            continue;
        previous = key;
        one.bind(1, key);
        one.each([&](const RawRow &row) { onRow(key, row); });
    }
}

} // namespace mirevo
