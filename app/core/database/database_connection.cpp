/*
 * Each connection owns one QThread and a Worker whose `context` QObject lives on that thread;
 * jobs, hook settings and the final close are all queued to `context` with Qt::QueuedConnection,
 * so they run one at a time, in posting order, against the one SqliteSession. The Worker is a
 * shared_ptr captured by every queued lambda, so the session outlives the connection object until
 * the last queued job has run. `run` and `runDetached` call ensureOpen inside runRecovering for
 * each job. A connection made by `failed` has no thread or worker: `run` throws its message and
 * `runDetached` returns at once. BesideConnection makes its side connection anew whenever the
 * owner's open count changes.
 */
#include "core/database/database_connection.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace mirevo {

// Held by the connection and by each queued lambda, so the session stays valid while jobs are
// still queued.
struct DatabaseConnection::Worker
{
    QObject context; // lives on the worker thread; jobs are queued to it in order
    SqliteSession session;
};

DatabaseConnection::DatabaseConnection(QString filePath)
    : _filePath(std::move(filePath)), _thread(new QThread), _worker(std::make_shared<Worker>())
{
    _worker->session.setTarget(_filePath);
    _thread->setObjectName(QStringLiteral("database"));
    // Moved before start, so calls queued to `context` run on the worker thread; calls queued
    // before the loop begins wait and then run in order.
    _worker->context.moveToThread(_thread);
    _thread->start();
}

std::shared_ptr<DatabaseConnection> DatabaseConnection::failed(QString error)
{
    // Built by the private default constructor: `_thread` is null and `_worker` empty, so the
    // destructor and the hook setters return at once.
    std::shared_ptr<DatabaseConnection> c(new DatabaseConnection);
    c->_prepareError = std::move(error);
    return c;
}

DatabaseConnection::~DatabaseConnection()
{
    if (!_thread)
        return;
    // Hooks run on the destroying thread before the close is queued; handles already released are
    // skipped by the failed lock.
    for (const auto &weak : m_closingHooks)
        if (const auto hook = weak.lock())
            (*hook)();
    // Close on the thread that owns the handle, after every job already queued.
    auto worker = _worker;
    // Queued behind every job posted so far, so `wait` returns only after those jobs ran, the
    // session closed and the loop quit.
    QMetaObject::invokeMethod(
        &worker->context,
        [worker] {
            worker->session.close();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    _thread->wait();
    delete _thread;
}

std::shared_ptr<DatabaseConnection> DatabaseConnection::beside(const DatabaseConnection &owner)
{
    if (!owner._prepareError.isEmpty())
        return failed(owner._prepareError);
    // The side gets its own thread and Worker; the flag is queued first, so it is set before any
    // job posted to the side later.
    auto side = std::make_shared<DatabaseConnection>(owner._filePath);
    auto worker = side->_worker;
    QMetaObject::invokeMethod(
        &worker->context, [worker] { worker->session.setRebuildsDamagedFile(false); }, Qt::QueuedConnection);
    return side;
}

void DatabaseConnection::runDetached(std::function<void(SqliteSession &)> fn)
{
    if (!_prepareError.isEmpty())
        return;
    post([fn = std::move(fn)](SqliteSession &session) {
        const std::exception_ptr failure = session.runRecovering([&] {
            session.ensureOpen();
            fn(session);
        });
        // The exception is discarded here, so a detached job that must react to failure has to
        // catch inside fn.
        Q_UNUSED(failure); // fn's to handle
    });
}

void DatabaseConnection::setOpenHook(OpenHook hook)
{
    if (!_worker)
        return;
    auto worker = _worker;
    QMetaObject::invokeMethod(
        &worker->context, [worker, hook = std::move(hook)]() mutable { worker->session.setOpenHook(std::move(hook)); },
        Qt::QueuedConnection);
}

void DatabaseConnection::setSalvageHook(SqliteSession::SalvageHook hook)
{
    if (!_worker)
        return;
    auto worker = _worker;
    QMetaObject::invokeMethod(
        &worker->context, [worker, hook = std::move(hook)]() mutable { worker->session.setSalvageHook(std::move(hook)); },
        Qt::QueuedConnection);
}

void DatabaseConnection::setRebuiltHandler(std::function<void(const QString &)> handler)
{
    if (!_worker)
        return;
    auto worker = _worker;
    // Told on the worker; handed to the UI loop, where the handler lives.
    auto onUi = [handler = std::move(handler)](const QString &aside) {
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [handler, aside] { handler(aside); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        &worker->context, [worker, onUi = std::move(onUi)]() mutable { worker->session.setRebuiltHandler(std::move(onUi)); },
        Qt::QueuedConnection);
}

void DatabaseConnection::post(std::function<void(SqliteSession &)> job)
{
    auto worker = _worker;
    QMetaObject::invokeMethod(
        &worker->context,
        [worker, job = std::move(job)]() mutable {
            job(worker->session);
        },
        Qt::QueuedConnection);
}

std::shared_ptr<void> DatabaseConnection::onClosing(std::function<void()> hook)
{
    // Released handles are pruned on each registration, so the list does not grow with hooks no
    // one keeps.
    std::erase_if(m_closingHooks, [](const auto &weak) { return weak.expired(); });
    auto kept = std::make_shared<std::function<void()>>(std::move(hook));
    m_closingHooks.push_back(kept);
    return kept;
}

// A failed connection reports zero, which BesideConnection treats as never opened.
int DatabaseConnection::openCount() const { return _worker ? _worker->session.openCount() : 0; }

QCoro::Task<std::vector<SqlRow>> DatabaseConnection::select(QString sql, SqlParams params)
{
    auto task = run<std::vector<SqlRow>>(
        [sql = std::move(sql), params = std::move(params)](SqliteSession &s) { return s.select(sql, params); });
    co_return co_await std::move(task);
}

QCoro::Task<qint64> DatabaseConnection::execute(QString sql, SqlParams params)
{
    auto task = run<qint64>(
        [sql = std::move(sql), params = std::move(params)](SqliteSession &s) { return s.execute(sql, params); });
    co_return co_await std::move(task);
}

QCoro::Task<void> DatabaseConnection::batch(std::vector<SqlStatement> statements)
{
    auto task = run<void>([statements = std::move(statements)](SqliteSession &s) {
        // The statements run in order inside one transaction on the worker.
        s.transaction([&] {
            for (const auto &st : statements)
                s.execute(st.sql, st.params);
        });
    });
    co_await std::move(task);
}

std::shared_ptr<DatabaseConnection> BesideConnection::get()
{
    const int opens = m_owner.openCount();
    if (opens == 0)
        return nullptr;
    std::shared_ptr<DatabaseConnection> stale;
    std::lock_guard lock(m_mutex);
    // For example, after the owner set a damaged file aside and opened again, openCount goes from
    // 1 to 2, so the old side is replaced.
    if (!m_side || m_opens != opens) {
        stale = std::move(m_side); // waits for its worker when it goes, after the lock
        m_side = DatabaseConnection::beside(m_owner);
        m_opens = opens;
    }
    return m_side;
}

} // namespace mirevo
