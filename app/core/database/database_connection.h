#pragma once
// The UI side of the database: one worker thread owns the SQLite connection and runs
// jobs one at a time in the order they arrive; the UI loop awaits each job's result and
// never touches the handle. A job is one statement, a batch or a transaction.
#include "core/database/database_error.h"
#include "core/database/sql_value.h"
#include "core/database/sqlite_session.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace mirevo {

class DatabaseConnection
{
public:
    // Runs on the worker once, right after the file opened and before the first job
    // (the schema check and upgrade). A throw fails that job; the next job tries again.
    using OpenHook = SqliteSession::OpenHook;

    // Starts the worker for the file at once; the file itself opens at the first job.
    explicit DatabaseConnection(QString filePath);
    // A connection whose preparation failed: every job fails with this message.
    static std::shared_ptr<DatabaseConnection> failed(QString error);
    // A second connection to the owner's file, on a worker of its own, for long reads and
    // upkeep that must not hold the owner's worker. It runs no schema step and never sets a
    // damaged file aside (the owner does).
    static std::shared_ptr<DatabaseConnection> beside(const DatabaseConnection &owner);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    QString filePath() const { return _filePath; }
    // Set before the first job (AppDatabase does so when it is built over the connection).
    void setOpenHook(OpenHook hook);
    // What a damaged file's rebuild keeps (see SqliteSession), and who hears of a rebuild:
    // the handler runs on the UI loop with the path of the set-aside file.
    void setSalvageHook(SqliteSession::SalvageHook hook);
    void setRebuiltHandler(std::function<void(const QString &)> handler);

    // Runs fn(session) on the worker as one job and hands back its result; a throw there
    // (SQLite's message as DatabaseError) is rethrown here across the await.
    template <typename R>
    QCoro::Task<R> run(std::function<R(SqliteSession &)> fn);

    // Runs fn(session) on the worker as one job that nothing waits for; may be called from
    // any thread. A throw there is dropped: fn handles what it must.
    void runDetached(std::function<void(SqliteSession &)> fn);

    QCoro::Task<std::vector<SqlRow>> select(QString sql, SqlParams params = {});
    // Rows read straight into records on the worker (the fast path for whole tables).
    template <typename Table>
    QCoro::Task<std::vector<typename Table::RowType>> selectRows(Table table, QString sql, SqlParams params = {});
    QCoro::Task<qint64> execute(QString sql, SqlParams params = {});
    // All statements in one transaction: every one applies or none.
    QCoro::Task<void> batch(std::vector<SqlStatement> statements);

    // How many times the file was opened with a current schema (diagnostics, tests).
    int openCount() const;

    // While the returned handle is kept, `hook` runs (on the UI loop) when the connection
    // closes, before it waits for its worker: work that spans several jobs and waits on
    // something from outside between them (a catalogue pull whose answer still arrives)
    // learns that its database is gone, ends its waiting, and takes nothing further to
    // this database or to the one opened after it.
    [[nodiscard]] std::shared_ptr<void> onClosing(std::function<void()> hook);

private:
    DatabaseConnection() = default;
    struct Worker;
    void post(std::function<void(SqliteSession &)> job);

    QString _filePath;
    QString _prepareError;
    QThread *_thread = nullptr;
    std::shared_ptr<Worker> _worker;
    std::vector<std::weak_ptr<std::function<void()>>> m_closingHooks;
};

// A connection beside an owner (DatabaseConnection::beside), made when first asked for and
// made anew once the owner opened its file anew (a damaged file set aside and replaced).
// Any thread. Work posted to it must not hold it: its last holder waits for its worker.
class BesideConnection
{
public:
    explicit BesideConnection(const DatabaseConnection &owner) : m_owner(owner) {}
    // None before the owner first opened its file.
    std::shared_ptr<DatabaseConnection> get();

private:
    const DatabaseConnection &m_owner;
    std::mutex m_mutex;
    std::shared_ptr<DatabaseConnection> m_side;
    int m_opens = 0;
};

template <typename R>
QCoro::Task<R> DatabaseConnection::run(std::function<R(SqliteSession &)> fn)
{
    if (!_prepareError.isEmpty())
        throw DatabaseError(_prepareError);
    struct State
    {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    QFutureInterface<void> promise;
    promise.reportStarted();
    QFuture<void> done = promise.future();
    post([state, promise, fn = std::move(fn)](SqliteSession &session) mutable {
        state->error = session.runRecovering([&] {
            session.ensureOpen();
            if constexpr (std::is_void_v<R>)
                fn(session);
            else
                state->value.emplace(fn(session));
        });
        // Finishing publishes the state to the awaiting side (the interface's lock orders it).
        promise.reportFinished();
    });
    co_await done;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*state->value);
}

template <typename Table>
QCoro::Task<std::vector<typename Table::RowType>> DatabaseConnection::selectRows(Table table, QString sql, SqlParams params)
{
    using Row = typename Table::RowType;
    auto task = run<std::vector<Row>>([table, sql = std::move(sql), params = std::move(params)](SqliteSession &s) {
        std::vector<Row> out;
        s.selectRaw(sql, params, table.collector(out));
        return out;
    });
    co_return co_await std::move(task);
}

} // namespace mirevo
