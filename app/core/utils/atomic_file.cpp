/*
 * Replaces a file so that a reader sees either the old contents or the complete new ones. The
 * bytes go to a fresh sibling named after the path with a dot and six random letters or digits;
 * the sibling is flushed to disk, read back and optionally verified, then renamed over the target,
 * and the folder is synced so the rename reaches the disk. An AtomicWriteError before the rename
 * removes the sibling and is rethrown. A test hook can inject a fault at each step, and
 * strayCopies finds siblings that a crash left behind.
 */
#include "core/utils/atomic_file.h"

#include "core/utils/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mirevo {

namespace {

AtomicFile::FaultHook &hookSlot()
{
    static AtomicFile::FaultHook hook;
    return hook;
}

std::string described(const char *action, const char *what) { return std::string(action) + ' ' + what; }

const char *stepName(AtomicFile::Step step)
{
    switch (step) {
    case AtomicFile::Step::write: return "writing the new copy of";
    case AtomicFile::Step::sync: return "syncing the new copy of";
    case AtomicFile::Step::rename: return "putting in place the new copy of";
    case AtomicFile::Step::renamed: return "after putting in place the new copy of";
    }
    return "";
}

// What a test made of this step: a failure is thrown as the system call's would be; a
// short write shrinks what is asked of the disk.
void injected(AtomicFile::Step step, const QString &path, const char *what, qint64 *want = nullptr)
{
    const auto &hook = hookSlot();
    // With no hook installed, every step runs normally.
    if (!hook)
        return;
    switch (hook(step, path)) {
    case AtomicFile::Fault::none: return;
    case AtomicFile::Fault::shortWrite:
        if (want)
            *want = std::max<qint64>(1, *want / 2);
        return;
    case AtomicFile::Fault::noSpace:
        throw AtomicWriteError(described(stepName(step), what) + ": no space left on the device", true);
    case AtomicFile::Fault::fail: throw AtomicWriteError(described(stepName(step), what) + ": input/output error");
    // SimulatedCrash is not an AtomicWriteError, so write's handler does not remove the copy; it
    // stays behind as it would after a real crash.
    case AtomicFile::Fault::crash: throw AtomicFile::SimulatedCrash{};
    }
}

#ifdef _WIN32
[[noreturn]] void fail(const std::string &what, DWORD error)
{
    // Both Windows disk-full codes set the error's full flag.
    const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    throw AtomicWriteError(what + " (system error " + std::to_string(error) + ")", full);
}

// Points into the QString's UTF-16 data, which is valid only while that string lives; the callers
// keep it in named locals for that reason.
LPCWSTR native(const QString &path) { return reinterpret_cast<LPCWSTR>(path.utf16()); }

// A new file at `path` holding `bytes`, flushed to the disk and closed.
void writeNewFile(const QString &path, const QByteArray &bytes, const QString &target, const char *what)
{
    const QString p = QDir::toNativeSeparators(path);
    // CREATE_NEW with no sharing fails rather than open a file that already exists.
    HANDLE h = CreateFileW(native(p), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(described("cannot create a new copy of", what), GetLastError());
    struct Closer
    {
        HANDLE h;
        ~Closer()
        {
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
    } closer{h};
    qint64 done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a DWORD count, so the bytes go in chunks of at most 1 MiB: 2.5 MiB takes
        // three calls of 1, 1 and 0.5 MiB.
        qint64 want = std::min<qint64>(bytes.size() - done, 1 << 20);
        injected(AtomicFile::Step::write, target, what, &want);
        DWORD written = 0;
        if (!WriteFile(h, bytes.constData() + done, DWORD(want), &written, nullptr))
            fail(described("cannot write the new copy of", what), GetLastError());
        // Zero bytes accepted without an error is reported as a full disk, so the loop cannot
        // spin.
        if (written == 0)
            fail(described("the disk took none of", what), ERROR_DISK_FULL);
        done += written;
    }
    injected(AtomicFile::Step::sync, target, what);
    if (!FlushFileBuffers(h))
        fail(described("cannot flush the new copy of", what), GetLastError());
    // Disarms the destructor before the explicit close, so the handle is closed once and a close
    // error is still reported.
    closer.h = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h))
        fail(described("cannot close the new copy of", what), GetLastError());
}

void renameOver(const QString &from, const QString &to, const char *what)
{
    const QString f = QDir::toNativeSeparators(from);
    const QString t = QDir::toNativeSeparators(to);
    // Replaces an existing target; with write-through, the call returns only after the move is
    // flushed.
    if (!MoveFileExW(native(f), native(t), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(described("cannot put in place the new copy of", what), GetLastError());
}

void syncFolder(const QString &) {} // MOVEFILE_WRITE_THROUGH has flushed the rename
#else
[[noreturn]] void fail(const std::string &what, int error)
{
    // Quota and file-size limits count as a full disk, as ENOSPC does.
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    throw AtomicWriteError(what + ": " + std::strerror(error), full);
}

void writeNewFile(const QString &path, const QByteArray &bytes, const QString &target, const char *what)
{
    // Owner-only from the start: these files hold customers' details, tokens and keys.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(described("cannot create a new copy of", what), errno);
    struct Closer
    {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    qint64 done = 0;
    while (done < bytes.size()) {
        qint64 want = bytes.size() - done;
        injected(AtomicFile::Step::write, target, what, &want);
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(want));
        if (n < 0) {
            // An interrupted call is retried with the same chunk.
            if (errno == EINTR)
                continue;
            fail(described("cannot write the new copy of", what), errno);
        }
        // A zero-byte write is taken as a full disk, which ends the loop.
        if (n == 0)
            fail(described("the disk took none of", what), ENOSPC);
        done += n; // a short write is followed by another for the rest, which reports the cause
    }
    injected(AtomicFile::Step::sync, target, what);
    // The data reaches the disk before the rename can make it the file's contents.
    if (::fsync(fd) != 0)
        fail(described("cannot sync the new copy of", what), errno);
    closer.fd = -1;
    if (::close(fd) != 0)
        fail(described("cannot close the new copy of", what), errno);
}

void renameOver(const QString &from, const QString &to, const char *what)
{
    // rename replaces the target in one step when both paths are on the same file system.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(described("cannot put in place the new copy of", what), errno);
}

// A rename or a removal is on the disk only once the folder is synced.
void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped; a failed sync is only logged and never thrown.
    if (fd < 0)
        return;
    if (::fsync(fd) != 0)
        qCWarning(lcStorage, "a folder of the stores could not be synced");
    ::close(fd);
}
#endif

std::optional<QByteArray> readBytes(const QString &path)
{
    QFile f(path);
    // nullopt when the file cannot be opened or a read fails; an empty file gives empty bytes.
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString newCopyPath(const QString &path)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Draws six of 62 characters until the name is free. If another file takes the name before
    // creation, the exclusive create fails instead of overwriting it.
    for (;;) {
        QString name = path + u'.';
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
        if (!QFileInfo::exists(name))
            return name;
    }
}

} // namespace

void AtomicFile::setFaultHookForTesting(FaultHook hook) { hookSlot() = std::move(hook); }

bool AtomicFile::isStrayCopy(const QString &fileName, const QString &base)
{
    // Matches the base exactly, then a dot and six characters: for base "a.json", "a.json.Xy12z9"
    // matches, while "a.json.tmp" fails on length.
    if (fileName.size() != base.size() + 7 || !fileName.startsWith(base) || fileName.at(base.size()) != u'.')
        return false;
    for (qsizetype i = base.size() + 1; i < fileName.size(); ++i) {
        const char16_t c = fileName.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

QStringList AtomicFile::strayCopies(const QString &path)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    QStringList out;
    // Hidden is included so that copies of dot-named files are found on Unix-like systems.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (isStrayCopy(name, info.fileName()))
            out << dir.filePath(name);
    return out;
}

void AtomicFile::replace(const QString &from, const QString &to, const char *what)
{
    // Moves an existing file over the target without a temporary copy, then syncs the target's
    // folder.
    renameOver(from, to, what);
    syncFolder(QFileInfo(to).absolutePath());
}

bool AtomicFile::remove(const QString &path)
{
    // A failed removal still counts as success when the file is already gone, for example when it
    // never existed; the folder is synced only after a real removal.
    if (!QFile::remove(path))
        return !QFileInfo::exists(path);
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

void AtomicFile::write(const QString &path, const QByteArray &bytes, const char *what, const Verify &verify)
{
    const QString dir = QFileInfo(path).absolutePath();
    // Creates the folder when needed; if that fails, the error appears when the copy cannot be
    // created.
    QDir().mkpath(dir);
    const QString copy = newCopyPath(path);
    try {
        writeNewFile(copy, bytes, path, what);
        // What a restart would read, from the new file itself.
        const auto back = readBytes(copy);
        if (!back || *back != bytes)
            throw AtomicWriteError(described("the new copy does not hold what was written:", what));
        // The verifier receives the copy's path and bytes and can throw to stop the write before
        // the target is touched.
        if (verify)
            verify(copy, *back);
        injected(Step::rename, path, what);
        renameOver(copy, path, what);
        try {
            injected(Step::renamed, path, what);
        } catch (const AtomicWriteError &) {
            // In place already: only a crash matters here.
        }
        // Makes the rename durable; a failure here is only logged.
        syncFolder(dir);
    } catch (const AtomicWriteError &) {
        // Before the rename, this removes the leftover copy; a failed rename also lands here with
        // the copy still present.
        QFile::remove(copy);
        throw;
    }
}

} // namespace mirevo
