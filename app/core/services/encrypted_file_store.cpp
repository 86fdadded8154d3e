#include "core/services/encrypted_file_store.h"

#include "core/services/recovery_notices.h"
#include "core/utils/atomic_file.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#endif

namespace mirevo {

namespace {

constexpr char kMagic[4] = {'M', 'S', 'S', '1'};
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
constexpr int kKeyLen = 32;

// Written as every store of the till is (AtomicFile); a failure is a StorageError that says
// whether the disk was full.
void writeWhole(const QString &path, const QByteArray &bytes, const char *what)
{
    try {
        AtomicFile::write(path, bytes, what);
    } catch (const AtomicWriteError &e) {
        throw StorageError(e.what(), e.diskFull());
    }
}

// Copies a crash left beside a file of the store: they hold secrets, and nothing reads them.
void removeStrayCopies(const QString &path)
{
    for (const QString &stray : AtomicFile::strayCopies(path))
        if (!QFile::remove(stray))
            qCWarning(lcStorage, "a copy of the secure store left by a crash could not be removed");
}

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        throw StorageError("secure random source failed");
    return out;
}

#ifdef _WIN32
// DPAPI: the key file holds the key protected with the user's data-protection key.
class DpapiKeyProtector final : public KeyProtector
{
public:
    explicit DpapiKeyProtector(QString path) : m_path(std::move(path)) {}
    QCoro::Task<QByteArray> loadKey() override
    {
        removeStrayCopies(m_path);
        QFile f(m_path);
        if (!f.exists())
            co_return QByteArray();
        if (!f.open(QIODevice::ReadOnly))
            throw StorageError("cannot read the storage key");
        QByteArray blob = f.readAll();
        DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE *>(blob.data())};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
            throw StorageError("cannot unprotect the storage key");
        QByteArray key(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        co_return key;
    }
    QCoro::Task<void> storeKey(QByteArray key) override
    {
        DATA_BLOB in{DWORD(key.size()), reinterpret_cast<BYTE *>(key.data())};
        DATA_BLOB out{};
        if (!CryptProtectData(&in, L"Mirevo Staff", nullptr, nullptr, nullptr, 0, &out))
            throw StorageError("cannot protect the storage key");
        QByteArray blob(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
        LocalFree(out.pbData);
        writeWhole(m_path, blob, "the storage key");
        co_return;
    }
    QString name() const override { return QStringLiteral("DPAPI"); }

private:
    QString m_path;
};
#else
std::chrono::milliseconds &keyringTimeoutSlot()
{
    static std::chrono::milliseconds t{10'000};
    return t;
}
std::chrono::milliseconds keyringTimeout() { return keyringTimeoutSlot(); }

// Built outside the coroutines: g++ 12 mishandles literal arrays inside coroutine frames.
QString secretTool() { return QStringLiteral("secret-tool"); }
QStringList lookupArgs()
{
    return QStringList{QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("mirevo-staff"),
                       QStringLiteral("account"), QStringLiteral("storage-key")};
}
QStringList storeArgs()
{
    return QStringList{QStringLiteral("store"), QStringLiteral("--label=Mirevo Staff storage key"), QStringLiteral("service"),
                       QStringLiteral("mirevo-staff"), QStringLiteral("account"), QStringLiteral("storage-key")};
}

// Desktop Secret Service through its command-line client; used only when it answers.
class SecretServiceKeyProtector final : public KeyProtector
{
public:
    QCoro::Task<QByteArray> loadKey() override
    {
        QProcess p;
        co_await qCoro(p).start(secretTool(), lookupArgs());
        const bool finished = co_await qCoro(p).waitForFinished(keyringTimeout());
        // Only a lookup that ran to its end and found nothing means "no key". A service
        // that does not answer in time, a crash or an error of its own says nothing about
        // the key, and reading it as "none" would replace a key that protects a store.
        if (!finished || p.state() != QProcess::NotRunning) {
            p.kill();
            co_await qCoro(p).waitForFinished(std::chrono::seconds(1));
            throw StorageError("the Secret Service did not answer in time");
        }
        if (p.exitStatus() != QProcess::NormalExit)
            throw StorageError("the Secret Service lookup crashed");
        if (p.exitCode() != 0) {
            if (!p.readAllStandardError().trimmed().isEmpty())
                throw StorageError("the Secret Service lookup failed");
            co_return QByteArray(); // no match: no key was stored
        }
        co_return QByteArray::fromBase64(p.readAllStandardOutput().trimmed());
    }
    QCoro::Task<void> storeKey(QByteArray key) override
    {
        QProcess p;
        co_await qCoro(p).start(secretTool(), storeArgs());
        p.write(key.toBase64());
        p.closeWriteChannel();
        const bool finished = co_await qCoro(p).waitForFinished(keyringTimeout());
        if (!finished || p.state() != QProcess::NotRunning) {
            p.kill();
            co_await qCoro(p).waitForFinished(std::chrono::seconds(1));
            throw StorageError("the Secret Service did not answer in time");
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw StorageError("the Secret Service did not store the key");
    }
    QString name() const override { return QStringLiteral("Secret Service"); }
    bool absenceIsCertain() const override { return false; }
};

// Picks the Secret Service when it answers, else the key file; an existing key file wins
// so that a key stored while no service was running is not lost.
class LinuxKeyProtector final : public KeyProtector
{
public:
    explicit LinuxKeyProtector(QString keyFile) : m_file(std::move(keyFile)) {}
    QCoro::Task<QByteArray> loadKey() override
    {
        m_askedSecret = false;
        if (QFileInfo::exists(m_file.path()) || !secretServicePossible())
            co_return co_await m_file.loadKey();
        // A failure of the service reaches the store, which decides what it may do.
        m_askedSecret = true;
        QByteArray k = co_await m_secret.loadKey();
        if (k.size() == kKeyLen)
            m_useSecret = true;
        co_return k;
    }
    QCoro::Task<void> storeKey(QByteArray key) override
    {
        if (!QFileInfo::exists(m_file.path()) && secretServicePossible()) {
            try {
                co_await m_secret.storeKey(key);
                QByteArray back = co_await m_secret.loadKey();
                if (back == key) {
                    m_useSecret = true;
                    co_return;
                }
            } catch (const StorageError &) {
                logCaught(lcStorage, "the desktop secret service could not keep the key; a key file is used");
            }
        }
        co_await m_file.storeKey(key);
    }
    QString name() const override { return m_useSecret ? m_secret.name() : m_file.name(); }
    bool absenceIsCertain() const override { return !m_askedSecret; }

private:
    static bool secretServicePossible()
    {
        return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            && !QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty();
    }
    FileKeyProtector m_file;
    SecretServiceKeyProtector m_secret;
    bool m_useSecret = false;
    bool m_askedSecret = false;
};
#endif

} // namespace

FileKeyProtector::FileKeyProtector(QString path) : m_path(std::move(path)) {}

QCoro::Task<QByteArray> FileKeyProtector::loadKey()
{
    removeStrayCopies(m_path);
    QFile f(m_path);
    if (!f.exists())
        co_return QByteArray();
    if (!f.open(QIODevice::ReadOnly))
        throw StorageError("cannot read the storage key file");
    co_return QByteArray::fromBase64(f.readAll().trimmed());
}

QCoro::Task<void> FileKeyProtector::storeKey(QByteArray key)
{
    // Owner-only from its first byte (AtomicFile creates it so).
    writeWhole(m_path, key.toBase64(), "the storage key file");
    co_return;
}

void setKeyringTimeoutForTesting(std::chrono::milliseconds timeout)
{
#ifndef _WIN32
    keyringTimeoutSlot() = timeout;
#else
    Q_UNUSED(timeout);
#endif
}

std::unique_ptr<KeyProtector> makePlatformKeyProtector(const QString &dir)
{
#ifdef _WIN32
    return std::make_unique<DpapiKeyProtector>(QDir(dir).filePath(QStringLiteral("secure_storage.key")));
#else
    return std::make_unique<LinuxKeyProtector>(QDir(dir).filePath(QStringLiteral("secure_storage.key")));
#endif
}

EncryptedFileStore::EncryptedFileStore(QString dir, std::unique_ptr<KeyProtector> keys)
    : m_dir(std::move(dir)), m_keys(std::move(keys))
{
}

QString EncryptedFileStore::filePath() const { return QDir(m_dir).filePath(QString::fromLatin1(kFileName)); }

QByteArray EncryptedFileStore::seal(const QByteArray &key, const QByteArray &plain)
{
    const QByteArray nonce = randomBytes(kNonceLen);
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    unsigned char tag[kTagLen];
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    int total = 0;
    bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kMagic), 4) == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + total, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
    if (!ok || key.size() != kKeyLen)
        throw StorageError("encryption failed");
    QByteArray out;
    out.reserve(4 + kNonceLen + kTagLen + cipher.size());
    out.append(kMagic, 4).append(nonce).append(reinterpret_cast<const char *>(tag), kTagLen).append(cipher);
    return out;
}

std::optional<QByteArray> EncryptedFileStore::open(const QByteArray &key, const QByteArray &sealed)
{
    if (key.size() != kKeyLen || sealed.size() < 4 + kNonceLen + kTagLen || !sealed.startsWith(QByteArray(kMagic, 4)))
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData() + 4);
    QByteArray tag = sealed.mid(4 + kNonceLen, kTagLen);
    const QByteArray cipher = sealed.mid(4 + kNonceLen + kTagLen);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kMagic), 4) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                             reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size())) == 1;
    const int total = len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &len) == 1;
    if (!ok)
        return std::nullopt;
    plain.truncate(total + len);
    return plain;
}

QCoro::Task<void> EncryptedFileStore::ensureLoaded()
{
    while (m_state == State::Loading)
        co_await qCoro(this, &EncryptedFileStore::loaded);
    if (m_state == State::Ready)
        co_return;
    m_state = State::Loading;
    try {
        QDir().mkpath(m_dir);
        const bool haveFile = QFileInfo::exists(filePath());
        QByteArray key;
        try {
            key = co_await m_keys->loadKey();
        } catch (...) {
            // The key of a store that exists is never replaced because the key could not
            // be fetched this time: the failure is passed on and the next use tries again.
            // Without a store there is nothing a new key could cost.
            if (haveFile)
                throw;
            qWarning("Secure storage key could not be fetched; a new store is started");
        }
        // "No key" from a keyring that may be locked is no reason to give up the store: the
        // failure is passed on and the next use asks again. An answer that is no key at all
        // (the wrong size) says as little, and setting the store aside would also replace
        // the keyring's key, so the store could not be opened when the keyring answers right.
        if (haveFile && key.size() != kKeyLen && !m_keys->absenceIsCertain())
            throw StorageError(key.isEmpty() ? "the keyring gave no key for the secure store; it may be locked"
                                             : "the keyring gave a key of the wrong size for the secure store");
        if (key.size() == kKeyLen)
            takeNewerCopy(key);
        removeStrayCopies(filePath());
        const bool haveStore = QFileInfo::exists(filePath());
        QHash<QString, QString> values;
        bool readable = !haveStore;
        if (haveStore) {
            QFile f(filePath());
            // A file that cannot be opened now (locked, no rights) is not damaged.
            if (!f.open(QIODevice::ReadOnly))
                throw StorageError("cannot read the secure storage file");
            const QByteArray sealed = f.readAll();
            if (f.error() != QFileDevice::NoError)
                throw StorageError("cannot read the secure storage file");
            f.close();
            if (key.size() == kKeyLen) {
                if (auto plain = open(key, sealed)) {
                    if (auto j = parseJson(*plain); j && j->is_object()) {
                        for (auto it = j->begin(); it != j->end(); ++it)
                            if (it.value().is_string())
                                values.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
                        readable = true;
                    }
                }
            }
        }
        if (!readable) {
            // Damaged, tampered or sealed with a key that is gone for good: keep the file
            // for inspection. When it cannot be moved away, nothing may write over it.
            const QString aside = filePath() + QStringLiteral(".damaged-")
                + Clock::instance().now().toUTC().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
            if (!QFile::rename(filePath(), aside))
                throw StorageError("the secure storage file cannot be read back and could not be set aside");
            m_setAside = aside;
            qWarning("Secure storage could not be read back; it was set aside and the store starts empty");
            RecoveryNotices::report(RecoveryNotice::secureStoreReset);
        }
        if (key.size() != kKeyLen) {
            key = randomBytes(kKeyLen);
            try {
                co_await m_keys->storeKey(key);
            } catch (const StorageError &e) {
                noteFailedWrite(e);
                throw;
            }
        }
        m_key = key;
        m_values = std::move(values);
        m_state = State::Ready;
    } catch (...) {
        m_state = State::Unloaded;
        m_values.clear();
        emit loaded();
        throw;
    }
    emit loaded();
}

// A write killed after its new copy was whole but before the rename left that copy beside
// the file: it is the newer state, and it is put in place when it opens with the key.
void EncryptedFileStore::takeNewerCopy(const QByteArray &key)
{
    const QFileInfo current(filePath());
    QString newest;
    QDateTime newestAt;
    for (const QString &stray : AtomicFile::strayCopies(filePath())) {
        QFile f(stray);
        const QDateTime at = QFileInfo(stray).lastModified();
        if (!f.open(QIODevice::ReadOnly) || !open(key, f.readAll()))
            continue;
        if ((!current.exists() || at >= current.lastModified()) && (newest.isEmpty() || at > newestAt)) {
            newest = stray;
            newestAt = at;
        }
    }
    if (newest.isEmpty())
        return;
    try {
        AtomicFile::replace(newest, filePath(), "the secure storage file");
        qCWarning(lcStorage, "the secure store was restored from a copy left by a crash");
    } catch (const AtomicWriteError &e) {
        qCWarning(lcStorage, "a copy of the secure store left by a crash could not be put in place: %s", e.what());
    }
}

void EncryptedFileStore::persist()
{
    Json j = Json::object();
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        j[it.key().toStdString()] = it.value().toStdString();
    const QByteArray sealed = seal(m_key, toBytes(j));
    try {
        writeWhole(filePath(), sealed, "the secure storage file");
    } catch (const StorageError &e) {
        noteFailedWrite(e);
        throw;
    }
    m_toldDiskFull = false;
}

void EncryptedFileStore::noteFailedWrite(const StorageError &e)
{
    if (!e.diskFull() || m_toldDiskFull)
        return;
    // Every caller of a secure-store write but the device id's goes on without it: staff
    // hear once, with the folder whose disk is full, until a write lands again.
    m_toldDiskFull = true;
    const QString folder = QDir::toNativeSeparators(m_dir);
    RecoveryNotices::report(RecoveryNotice::diskFull, [folder] {
        return t(QStringLiteral("recovery.disk_full"), {{QStringLiteral("folder"), folder}});
    });
}

QCoro::Task<std::optional<QString>> EncryptedFileStore::read(QString key)
{
    co_await ensureLoaded();
    auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> EncryptedFileStore::write(QString key, QString value)
{
    co_await ensureLoaded();
    const auto previous = m_values.value(key);
    const bool had = m_values.contains(key);
    m_values.insert(key, value);
    try {
        persist();
    } catch (...) {
        // The map must not claim what the disk does not hold.
        if (had)
            m_values.insert(key, previous);
        else
            m_values.remove(key);
        throw;
    }
}

QCoro::Task<void> EncryptedFileStore::remove(QString key)
{
    co_await ensureLoaded();
    if (!m_values.contains(key))
        co_return;
    const auto previous = m_values.take(key);
    try {
        persist();
    } catch (...) {
        m_values.insert(key, previous);
        throw;
    }
}

} // namespace mirevo
