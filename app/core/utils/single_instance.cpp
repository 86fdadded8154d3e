#include "core/utils/single_instance.h"

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <chrono>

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
    m_lock = std::make_unique<QLockFile>(QDir(m_lockDir).filePath(m_key + QStringLiteral(".lock")));
    // A lock left by a process that is gone is taken over (QLockFile checks the process).
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        auto *server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // Holding the lock, any socket of that name is one a crashed run left behind.
        QLocalServer::removeServer(m_key);
        if (!server->listen(m_key))
            qWarning("single instance: cannot listen on %s: %s", qPrintable(m_key), qPrintable(server->errorString()));
        connect(server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
        m_server = server;
        co_return true;
    }
    m_lock.reset();

    // Another run holds the lock. It may still be starting: try for a few seconds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        if (co_await qCoro(socket).connectToServer(m_key, QIODevice::ReadWrite, std::chrono::milliseconds(500))) {
            co_await qCoro(socket).write(QByteArray(kShowRequest));
            co_await qCoro(socket).waitForBytesWritten(std::chrono::milliseconds(1000));
            socket.disconnectFromServer();
            co_return false;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    }
    qWarning("single instance: another run holds the lock but does not answer");
    co_return false;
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
