#pragma once
// Secure store on disk: one file, AES-256-GCM, written as every store of the till is
// (AtomicFile: every byte checked, synced, read back, one rename). The 32-byte key is
// kept by a KeyProtector: DPAPI on Windows; on Linux the desktop Secret Service when
// one answers, else a key file readable only by the owner.
#include "core/services/app_storage.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace mirevo {

class KeyProtector
{
public:
    virtual ~KeyProtector() = default;
    // The stored key, or an empty array when none was stored yet.
    virtual QCoro::Task<QByteArray> loadKey() = 0;
    virtual QCoro::Task<void> storeKey(QByteArray key) = 0;
    virtual QString name() const = 0;
    // Whether the last loadKey that found no key (or no usable one) can be taken at its
    // word. A key file that is not there is not there; a desktop keyring answers "no match"
    // also while it is locked or its unlock prompt was dismissed, and a store it protects
    // must then wait.
    virtual bool absenceIsCertain() const { return true; }
};

// Key file created with mode 0600 (owner read/write only).
class FileKeyProtector final : public KeyProtector
{
public:
    explicit FileKeyProtector(QString path);
    QCoro::Task<QByteArray> loadKey() override;
    QCoro::Task<void> storeKey(QByteArray key) override;
    QString name() const override { return QStringLiteral("key file"); }
    QString path() const { return m_path; }

private:
    QString m_path;
};

std::unique_ptr<KeyProtector> makePlatformKeyProtector(const QString &dir);
// How long a keyring lookup or store may take (10 s); tests shorten it.
void setKeyringTimeoutForTesting(std::chrono::milliseconds timeout);

class EncryptedFileStore final : public QObject, public SecureStoreBackend
{
    Q_OBJECT
public:
    static constexpr auto kFileName = "secure_storage.bin";

    EncryptedFileStore(QString dir, std::unique_ptr<KeyProtector> keys);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QString filePath() const;
    // Set when the file on disk could not be read back (tampered, damaged, its key gone
    // for good): the file was moved to this path and the store started empty. A file
    // that cannot be read for a passing reason (its key not fetched in time, the file
    // locked), or cannot be moved away, fails every operation instead and is retried.
    QString setAsidePath() const { return m_setAside; }

    // Encryption of the whole map, exposed for tests of the format.
    static QByteArray seal(const QByteArray &key, const QByteArray &plain);
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &sealed);

signals:
    void loaded();

private:
    QCoro::Task<void> ensureLoaded();
    void takeNewerCopy(const QByteArray &key);
    // Writes the whole map (AtomicFile). Throws StorageError, with diskFull when the disk had
    // no room; staff are then told once (RecoveryNotices) until a write lands again.
    void persist();
    void noteFailedWrite(const StorageError &e);

    QString m_dir;
    std::unique_ptr<KeyProtector> m_keys;
    QByteArray m_key;
    QHash<QString, QString> m_values;
    QString m_setAside;
    enum class State { Unloaded, Loading, Ready } m_state = State::Unloaded;
    QString m_loadError;
    bool m_toldDiskFull = false;
};

} // namespace mirevo
