#include "core/utils/single_instance.h"

#include "core/utils/atomic_file.h"

#include <QCoroLocalSocket>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QtDebug>

#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace mirevo {

namespace {
constexpr char kShowRequest[] = "show\n";
}

SingleInstance::SingleInstance(QString key, QString lockDir, QObject *parent)
    : QObject(parent), m_key(std::move(key)), m_lockDir(std::move(lockDir))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::keyForUser()
{
    // Local socket names share one namespace on a machine: the user's name and home make
    // the name theirs alone, hashed so it stays short and plain.
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    const QByteArray who = (user + u'|' + QDir::homePath()).toUtf8();
    return QStringLiteral("mirevo-staff-")
        + QString::fromLatin1(QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex().left(24));
}

QString SingleInstance::defaultLockDir() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QCoro::Task<bool> SingleInstance::claim()
{
    if (m_server)
        co_return true;
    QDir().mkpath(m_lockDir);
    const QString lockPath = QDir(m_lockDir).filePath(m_key + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(lockPath);
    // A lock left by a process that is gone is taken over (QLockFile checks the process).
    m_lock->setStaleLockTime(0);
    bool locked = m_lock->tryLock(0);
    if (!locked && m_lock->error() == QLockFile::LockFailedError && heldByAGoneRun(*m_lock)) {
        // QLockFile takes a lock over only by writing a lock of its own first, which a full
        // disk refuses: the lock of a run that was killed goes (a removal needs no room).
        qWarning("single instance: the lock of a run that is gone is removed");
        QFile::remove(lockPath);
        locked = m_lock->tryLock(0);
    }
    if (locked) {
        // A run that could not write its lock may be running on the socket alone.
        if (co_await askRunning()) {
            m_lock.reset(); // unlocks and removes the file
            co_return false;
        }
        listen();
        co_return true;
    }
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error != QLockFile::LockFailedError) {
        // No lock can be written here. The till opens all the same, and says why: a till
        // that does not start says nothing to anyone.
        m_unwritable = whyUnwritable();
        qWarning("single instance: the lock cannot be written: %s", qPrintable(m_unwritable->why));
        if (co_await askRunning())
            co_return false;
        listen();
        co_return true;
    }

    // Another run holds the lock. It may still be starting: try for a few seconds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (co_await askRunning())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    }
    qWarning("single instance: another run holds the lock but does not answer");
    co_return false;
}

QCoro::Task<bool> SingleInstance::askRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_key, QIODevice::ReadWrite);
    // Awaiting only the connection would sit out the whole bound when nobody listens (the
    // usual start): a refused or missing socket fails at once, so wait only while it connects.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (socket.state() == QLocalSocket::ConnectingState) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !co_await qCoro(&socket, &QLocalSocket::stateChanged, left))
            break;
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        co_return false;
    co_await qCoro(socket).write(QByteArray(kShowRequest));
    co_await qCoro(socket).waitForBytesWritten(std::chrono::milliseconds(1000));
    socket.disconnectFromServer();
    co_return true;
}

void SingleInstance::listen()
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered on it: any socket of that name is one a crashed run left behind.
    QLocalServer::removeServer(m_key);
    if (!server->listen(m_key))
        qWarning("single instance: cannot listen on %s: %s", qPrintable(m_key), qPrintable(server->errorString()));
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    m_server = server;
}

bool SingleInstance::heldByAGoneRun(const QLockFile &lock)
{
#ifdef Q_OS_UNIX
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0 || host != QSysInfo::machineHostName())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    Q_UNUSED(lock);
    return false; // QLockFile's own check is all there is
#endif
}

// QLockFile does not say why it failed: a small write of our own in the same folder does.
std::optional<SingleInstance::Unwritable> SingleInstance::whyUnwritable() const
{
    const QString probe = QDir(m_lockDir).filePath(m_key + QStringLiteral(".check"));
    try {
        AtomicFile::write(probe, QByteArrayLiteral("check\n"), "a check of the data folder");
        AtomicFile::remove(probe);
    } catch (const AtomicWriteError &e) {
        return Unwritable{e.diskFull(), QString::fromLocal8Bit(e.what())};
    }
    return Unwritable{false, QStringLiteral("the lock file cannot be created")};
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            // Only the one request exists; anything else is ignored.
            if (socket->readAll().startsWith(QByteArray(kShowRequest).trimmed()))
                emit activationRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // The request may have arrived with the connection.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

} // namespace mirevo
