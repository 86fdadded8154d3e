/*
 * Forwards each read, write and remove to one process-wide backend kept in a function-local slot.
 * The first backend() call with nothing installed creates an EncryptedFileStore in the platform's
 * app data folder.
 */
#include "core/services/app_storage.h"

#include "core/services/encrypted_file_store.h"

#include <QDir>
#include <QStandardPaths>

namespace mirevo {

namespace {
std::shared_ptr<SecureStoreBackend> &slot()
{
    static std::shared_ptr<SecureStoreBackend> s;
    return s;
}
} // namespace

std::shared_ptr<SecureStoreBackend> AppStorage::backend()
{
    auto &s = slot();
    if (!s) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        s = std::make_shared<EncryptedFileStore>(dir, makePlatformKeyProtector(dir));
    }
    return s;
}

void AppStorage::setBackend(std::shared_ptr<SecureStoreBackend> backend) { slot() = std::move(backend); }

QCoro::Task<std::optional<QString>> AppStorage::read(QString key)
{
    // Holding a copy keeps this store alive until the await ends, even if setBackend replaces the
    // slot meanwhile.
    auto b = backend();
    co_return co_await b->read(std::move(key));
}

QCoro::Task<void> AppStorage::write(QString key, QString value)
{
    auto b = backend();
    co_await b->write(std::move(key), std::move(value));
}

QCoro::Task<void> AppStorage::remove(QString key)
{
    auto b = backend();
    co_await b->remove(std::move(key));
}

} // namespace mirevo
