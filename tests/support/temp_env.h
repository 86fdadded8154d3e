#pragma once
// A private temporary folder with secure storage and preferences redirected into it,
// so each test starts from empty stores and leaves nothing behind.
#include "core/providers/auth_provider.h"
#include "core/services/app_storage.h"
#include "core/services/encrypted_file_store.h"
#include "core/services/preferences.h"
#include "core/services/sales_in_flight.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace mirevo::test {

class TempEnv
{
public:
    TempEnv()
    {
        m_oldPrefs = Preferences::filePath();
        Preferences::setFilePath(m_dir.filePath(QStringLiteral("preferences.ini")));
        resetSecureStore();
    }
    ~TempEnv()
    {
        // A sign-in registers the till in the background, and the answer sets the till's
        // record for the whole program: on a slow run it landed in the next test, after
        // that test's sign-in, and chose the shop for it.
        QDeadlineTimer deadline(20000);
        while (AuthProvider::backgroundWork() > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(5);
        }
        // A paid sale's record writes land in this folder, not in one already removed.
        SalesInFlight::awaitBackground();
        AppStorage::setBackend(nullptr);
        Preferences::setFilePath(m_oldPrefs);
    }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString storeDir() const { return m_dir.filePath(QStringLiteral("secure")); }
    QString keyFile() const { return QDir(storeDir()).filePath(QStringLiteral("secure_storage.key")); }

    // A fresh store object over the same folder, as after a restart of the program.
    std::shared_ptr<EncryptedFileStore> resetSecureStore()
    {
        m_store = std::make_shared<EncryptedFileStore>(storeDir(), std::make_unique<FileKeyProtector>(keyFile()));
        AppStorage::setBackend(m_store);
        return m_store;
    }
    std::shared_ptr<EncryptedFileStore> store() const { return m_store; }

private:
    QTemporaryDir m_dir;
    QString m_oldPrefs;
    std::shared_ptr<EncryptedFileStore> m_store;
};

} // namespace mirevo::test
