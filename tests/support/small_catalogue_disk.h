#pragma once
// The catalogue's database on a small disk of its own (SmallDisk), for a test whose sync must
// meet a real full disk. Without root and mount rights it is not mounted and the test skips.
#include "small_disk.h"

#include "core/database/database_provider.h"

#include <QTemporaryDir>

namespace mirevo::test {

class SmallCatalogueDisk
{
public:
    explicit SmallCatalogueDisk(const char *size = "512k")
        : m_disk(m_dir.filePath(QStringLiteral("small")), size,
                 [] { DatabaseProvider::setDocumentsFolderForTesting(std::nullopt); })
    {
        if (m_disk.mounted())
            DatabaseProvider::setDocumentsFolderForTesting(m_dir.filePath(QStringLiteral("small")));
    }

    bool mounted() const { return m_disk.mounted(); }
    // See SmallDisk::fill.
    bool fill() const { return m_disk.fill(); }

private:
    QTemporaryDir m_dir;
    SmallDisk m_disk;
};

} // namespace mirevo::test
