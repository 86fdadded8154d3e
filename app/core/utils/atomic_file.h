#pragma once
// Writing a file all or nothing, for the stores whose loss costs a sale or a till's identity
// (the preferences, the secure store and its key, the records of sales in flight). A write
// goes to a new owner-only file beside the old one, every byte is checked, the data is
// synced, the new file is read back and compared with what was meant, and only then does one
// rename put it in place. A failure at any step leaves the old file as it was and removes
// the new one; a crash leaves the old file and at most one copy beside it, which its store
// may put in place or remove at the next start. Qt's QSaveFile is not used: a write smaller
// than its buffer that meets a full disk is reported as committed over an empty file.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <string>

namespace mirevo {

// A write that did not reach the disk; `diskFull` when the disk had no room for it.
class AtomicWriteError : public std::runtime_error
{
public:
    explicit AtomicWriteError(const std::string &what, bool diskFull = false)
        : std::runtime_error(what), m_diskFull(diskFull)
    {
    }
    bool diskFull() const { return m_diskFull; }

private:
    bool m_diskFull;
};

class AtomicFile
{
public:
    // Further checks of the new copy before it replaces the file, given its path and the
    // bytes read back from it; throws AtomicWriteError to refuse it.
    using Verify = std::function<void(const QString &copy, const QByteArray &readBack)>;

    // Writes `bytes` as the whole file at `path` (its folder is created). `what` names the
    // file in error texts ("the preferences file"). Throws AtomicWriteError; the file at
    // `path` is then untouched.
    static void write(const QString &path, const QByteArray &bytes, const char *what, const Verify &verify = {});

    // Renames `from` over `to` and syncs the folder. Throws AtomicWriteError.
    static void replace(const QString &from, const QString &to, const char *what);
    // Removes the file and syncs its folder; false when it could not be removed.
    static bool remove(const QString &path);

    // Whether `fileName` is a copy of `base` left beside it by a write (ours or Qt's).
    static bool isStrayCopy(const QString &fileName, const QString &base);
    // The copies left beside `path`, as full paths.
    static QStringList strayCopies(const QString &path);

    // Test seam: what the next step of a write does instead of its system call. The hook is
    // given the step and the file the write is meant for.
    enum class Step { write, sync, rename, renamed };
    enum class Fault {
        none,
        noSpace,    // fails as a full disk does
        shortWrite, // writes half of what is asked (a write only), as a nearly full disk does
        fail,       // fails with an I/O error
        crash,      // the program stops here: throws SimulatedCrash, nothing is cleaned up
    };
    struct SimulatedCrash
    {
    };
    using FaultHook = std::function<Fault(Step, const QString &path)>;
    static void setFaultHookForTesting(FaultHook hook);
};

} // namespace mirevo
