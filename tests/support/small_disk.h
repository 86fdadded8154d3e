#pragma once
// A small tmpfs mounted in a test's own folder: the faults of a real full disk (short
// writes, no space at a sync), which a file-size limit does not give. Mounting needs root
// and mount rights; without them `mounted()` is false and the test skips.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <functional>

#include <sys/mount.h>

namespace mirevo::test {

class SmallDisk
{
public:
    // `beforeUnmount` points the stores away from the disk before it goes.
    SmallDisk(QString at, const char *size, std::function<void()> beforeUnmount)
        : m_at(std::move(at)), m_beforeUnmount(std::move(beforeUnmount))
    {
        if (!QDir().mkpath(m_at))
            return;
        const QByteArray options = QByteArray("size=") + size + ",mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_at).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (!m_mounted)
            return;
        if (m_beforeUnmount)
            m_beforeUnmount();
        ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString filePath(const QString &name) const { return QDir(m_at).filePath(name); }

    // Whatever room is left goes to a filler file: the next write that needs room meets a full
    // disk. False when the filler could not be made.
    bool fill() const
    {
        QFile filler(filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }

private:
    QString m_at;
    std::function<void()> m_beforeUnmount;
    bool m_mounted = false;
};

} // namespace mirevo::test
