#pragma once
// One running program per user: two would overwrite each other's secure-store writes.
// The first start holds a lock file in the user's data folder and listens on a local
// socket named for the user; a later start finds the lock taken, asks the running one to
// show its window and ends. A start that cannot write its lock (a full disk) still opens,
// held by the socket alone, and says why; a later start asks the socket before it takes the
// lock, so it never runs beside one that has none.
#include <QCoroTask>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace mirevo {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // key names the socket and the lock; lockDir holds the lock file.
    SingleInstance(QString key, QString lockDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The key of the signed-in user of this machine, and the folder for the lock.
    static QString keyForUser();
    static QString defaultLockDir();

    // True when this process is now the one instance. False when another one runs: it
    // was asked to show its window (as far as it answered) and this process should end.
    QCoro::Task<bool> claim();

    bool isPrimary() const { return m_server != nullptr; }
    QString serverName() const { return m_key; }
    QString lockDir() const { return m_lockDir; }

    // Set when this run holds no lock because the lock folder could not be written.
    struct Unwritable
    {
        bool diskFull = false;
        QString why; // the system's word for it
    };
    const std::optional<Unwritable> &unwritable() const { return m_unwritable; }

signals:
    // A later start asked this instance to come to the front.
    void activationRequested();

private:
    void onConnection();
    // Asks a running instance to show itself; false when none answers.
    QCoro::Task<bool> askRunning();
    void listen();
    std::optional<Unwritable> whyUnwritable() const;
    // Whether the lock was left by a run of this machine whose process is gone.
    static bool heldByAGoneRun(const QLockFile &lock);

    QString m_key;
    QString m_lockDir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    std::optional<Unwritable> m_unwritable;
};

} // namespace mirevo
