#pragma once
// The real secure store, except that it refuses every write of one key, as a full disk or a
// locked file refuses it.
#include "core/services/app_storage.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace mirevo::test {

class RefusingStore : public SecureStoreBackend
{
public:
    RefusingStore(std::shared_ptr<SecureStoreBackend> inner, QString refused)
        : m_inner(std::move(inner))
        , m_refused(std::move(refused))
    {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return m_inner->read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override
    {
        if (key == m_refused)
            throw StorageError("write refused");
        return m_inner->write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return m_inner->remove(std::move(key)); }

private:
    std::shared_ptr<SecureStoreBackend> m_inner;
    QString m_refused;
};

} // namespace mirevo::test
