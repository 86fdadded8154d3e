#include "core/services/preferences_file.h"

#include "core/utils/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

constexpr char kHeader[] = ";mirevo preferences 2\n";
constexpr char kEnd[] = ";end ";
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                       | QFileDevice::WriteOther | QFileDevice::ExeOther;

PreferencesFile::FaultHook &hookSlot()
{
    static PreferencesFile::FaultHook hook;
    return hook;
}

const char *stepName(PreferencesFile::Step step)
{
    switch (step) {
    case PreferencesFile::Step::write: return "writing the new preferences file";
    case PreferencesFile::Step::sync: return "syncing the new preferences file";
    case PreferencesFile::Step::rename: return "putting the new preferences file in place";
    case PreferencesFile::Step::renamed: return "after putting the new preferences file in place";
    }
    return "";
}

// What a test made of this step: a failure is thrown as the system call's would be; a
// short write shrinks what is asked of the disk.
void injected(PreferencesFile::Step step, qint64 *want = nullptr)
{
    const auto &hook = hookSlot();
    if (!hook)
        return;
    switch (hook(step)) {
    case PreferencesFile::Fault::none: return;
    case PreferencesFile::Fault::shortWrite:
        if (want)
            *want = std::max<qint64>(1, *want / 2);
        return;
    case PreferencesFile::Fault::noSpace:
        throw PreferencesWriteError(std::string(stepName(step)) + ": no space left on the device", true);
    case PreferencesFile::Fault::fail: throw PreferencesWriteError(std::string(stepName(step)) + ": input/output error");
    case PreferencesFile::Fault::crash: throw PreferencesFile::SimulatedCrash{};
    }
}

#ifdef _WIN32
[[noreturn]] void fail(const char *what, DWORD error)
{
    const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    throw PreferencesWriteError(std::string(what) + " (system error " + std::to_string(error) + ")", full);
}

LPCWSTR native(const QString &path) { return reinterpret_cast<LPCWSTR>(path.utf16()); }

// A new file at `path` holding `bytes`, flushed to the disk and closed.
void writeNewFile(const QString &path, const QByteArray &bytes)
{
    const QString p = QDir::toNativeSeparators(path);
    HANDLE h = CreateFileW(native(p), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail("cannot create the new preferences file", GetLastError());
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
        qint64 want = std::min<qint64>(bytes.size() - done, 1 << 20);
        injected(PreferencesFile::Step::write, &want);
        DWORD written = 0;
        if (!WriteFile(h, bytes.constData() + done, DWORD(want), &written, nullptr))
            fail("cannot write the new preferences file", GetLastError());
        if (written == 0)
            fail("the disk took none of the preferences", ERROR_DISK_FULL);
        done += written;
    }
    injected(PreferencesFile::Step::sync);
    if (!FlushFileBuffers(h))
        fail("cannot flush the new preferences file", GetLastError());
    closer.h = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h))
        fail("cannot close the new preferences file", GetLastError());
}

void replaceFile(const QString &from, const QString &to)
{
    const QString f = QDir::toNativeSeparators(from);
    const QString t = QDir::toNativeSeparators(to);
    if (!MoveFileExW(native(f), native(t), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("cannot put the new preferences file in place", GetLastError());
}

void syncFolder(const QString &) {} // MOVEFILE_WRITE_THROUGH has flushed the rename
#else
[[noreturn]] void fail(const char *what, int error)
{
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    throw PreferencesWriteError(std::string(what) + ": " + std::strerror(error), full);
}

void writeNewFile(const QString &path, const QByteArray &bytes)
{
    // Owner-only from the start: parked sales keep customers' details in it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create the new preferences file", errno);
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
        injected(PreferencesFile::Step::write, &want);
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(want));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write the new preferences file", errno);
        }
        if (n == 0)
            fail("the disk took none of the preferences", ENOSPC);
        done += n; // a short write is followed by another for the rest, which reports the cause
    }
    injected(PreferencesFile::Step::sync);
    if (::fsync(fd) != 0)
        fail("cannot sync the new preferences file", errno);
    closer.fd = -1;
    if (::close(fd) != 0)
        fail("cannot close the new preferences file", errno);
}

void replaceFile(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail("cannot put the new preferences file in place", errno);
}

// The rename itself is on the disk only once the folder is synced.
void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0)
        qCWarning(lcStorage, "the preferences folder could not be synced");
    ::close(fd);
}
#endif

std::optional<QByteArray> readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// What Qt's reader makes of the file. A fresh settings object with nothing to write reads
// the file again, whatever Qt keeps of an earlier one.
PreferenceValues parse(const QString &path, bool *ok = nullptr)
{
    QSettings s(path, QSettings::IniFormat);
    PreferenceValues out;
    const QStringList keys = s.allKeys();
    for (const QString &k : keys)
        out.insert(k, s.value(k));
    if (ok)
        *ok = s.status() == QSettings::NoError;
    return out;
}

bool isHexDigit(char16_t c);

// Our own copies are read by our own reader: Qt's keeps what it read of a file and, while
// the size and the time stamp look the same, does not read it again, which a second start
// within the same process (and a rewrite within the same millisecond) could meet. None when
// the text is not in the form we write; Qt's reader then takes it.
std::optional<PreferenceValues> parseOurs(const QByteArray &bytes)
{
    PreferenceValues out;
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray &raw : lines) {
        if (raw.isEmpty() || raw.startsWith(';') || raw == "[General]")
            continue;
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            return std::nullopt;
        QString key;
        for (qsizetype i = 0; i < eq; ++i) {
            const QChar c = line.at(i);
            if (c == u'\\') {
                key += u'/';
            } else if (c == u'%') {
                const bool wide = i + 1 < eq && line.at(i + 1) == u'U';
                const int digits = wide ? 4 : 2;
                const qsizetype from = i + (wide ? 2 : 1);
                bool ok = false;
                const uint code = line.mid(from, digits).toUInt(&ok, 16);
                if (!ok || from + digits > eq)
                    return std::nullopt;
                key += QChar(char16_t(code));
                i = from + digits - 1;
            } else {
                key += c;
            }
        }
        const QString value = line.mid(eq + 1);
        if (value == u"@Invalid()") {
            out.insert(key, QVariant());
            continue;
        }
        QStringList items;
        qsizetype i = 0;
        for (;;) {
            if (i >= value.size() || value.at(i) != u'"')
                return std::nullopt;
            ++i;
            QString item;
            bool closed = false;
            while (i < value.size()) {
                const QChar c = value.at(i++);
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c != u'\\') {
                    item += c;
                    continue;
                }
                if (i >= value.size())
                    return std::nullopt;
                const QChar e = value.at(i++);
                if (e == u'n')
                    item += u'\n';
                else if (e == u'r')
                    item += u'\r';
                else if (e == u't')
                    item += u'\t';
                else if (e == u'x') {
                    uint code = 0;
                    qsizetype n = 0;
                    while (i < value.size() && isHexDigit(value.at(i).unicode()) && n < 4) {
                        code = code * 16 + uint(QString(value.at(i)).toUInt(nullptr, 16));
                        ++i;
                        ++n;
                    }
                    if (n == 0)
                        return std::nullopt;
                    item += QChar(char16_t(code));
                } else
                    item += e; // \\ and \"
            }
            if (!closed)
                return std::nullopt;
            if (item.startsWith(QStringLiteral("@@")))
                item.remove(0, 1);
            items << item;
            if (i == value.size())
                break;
            if (value.mid(i, 2) != u", ")
                return std::nullopt;
            i += 2;
        }
        out.insert(key, items.size() == 1 ? QVariant(items.front()) : QVariant(items));
    }
    return out;
}

bool isHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

QByteArray hex(uint value, int width = 0)
{
    QByteArray h = QByteArray::number(value, 16);
    while (h.size() < width)
        h.prepend('0');
    return h;
}

// A key as Qt's reader takes it back: a slash as a backslash (a key of the [General]
// section), everything outside a plain name as %XX or %UXXXX.
QByteArray escapeKey(const QString &key)
{
    QByteArray out;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'
            || c == u'.')
            out += char(c);
        else if (c == u'/')
            out += '\\';
        else if (c <= 0xff)
            out += '%' + hex(c, 2).toUpper();
        else
            out += "%U" + hex(c, 4).toUpper();
    }
    return out;
}

// One text in double quotes. A control character is written as \x and its hex digits, and
// a hex digit right after one is escaped too, since the reader takes every hex digit that
// follows \x as part of it.
QByteArray quoted(QString text)
{
    if (text.startsWith(u'@'))
        text.prepend(u'@'); // Qt's reader takes a leading @ as a type tag and drops one @
    QString out = QStringLiteral("\"");
    bool afterHexEscape = false;
    for (const QChar qc : std::as_const(text)) {
        const char16_t c = qc.unicode();
        const bool control = c < 0x20 || c == 0x7f;
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'"') {
            out += QStringLiteral("\\\"");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (control || (afterHexEscape && isHexDigit(c))) {
            out += QStringLiteral("\\x") + QString::fromLatin1(hex(c));
            afterHexEscape = true;
            continue;
        } else {
            out += qc;
        }
        afterHexEscape = false;
    }
    out += u'"';
    return out.toUtf8();
}

QByteArray renderValue(const QVariant &v)
{
    if (v.userType() == QMetaType::QStringList) {
        const QStringList list = v.toStringList();
        if (list.isEmpty())
            return QByteArrayLiteral("@Invalid()"); // what Qt writes for an empty list
        QList<QByteArray> items;
        for (const QString &item : list)
            items << quoted(item);
        return items.join(", ");
    }
    if (!v.isValid())
        return QByteArrayLiteral("@Invalid()");
    return quoted(v.toString());
}

// A store's values as lists of texts, the form in which Qt's reader gives them all back.
QStringList comparable(const QVariant &v)
{
    if (!v.isValid())
        return {};
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList();
    return QStringList{v.toString()};
}

struct Copy
{
    QString path;
    QByteArray bytes;
    bool stray = false;
    bool ours = false;
    bool complete = false;
    quint64 sequence = 0;
    QDateTime modified;
};

// Whether a copy is whole: ours carry their end line with a checksum; one written before
// (by Qt) counts as whole when it ends a line and reads without error, as a cut one rarely
// does.
Copy inspect(const QString &path, const QByteArray &bytes, bool stray)
{
    Copy c;
    c.path = path;
    c.bytes = bytes;
    c.stray = stray;
    c.ours = bytes.startsWith(kHeader);
    c.modified = QFileInfo(path).lastModified();
    if (bytes.isEmpty() || !bytes.endsWith('\n'))
        return c;
    if (!bytes.startsWith(kHeader)) {
        bool ok = false;
        parse(path, &ok);
        c.complete = ok;
        return c;
    }
    const qsizetype lineStart = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    const QByteArray line = bytes.mid(lineStart, bytes.size() - 1 - lineStart);
    if (!line.startsWith(kEnd))
        return c;
    const QList<QByteArray> parts = line.mid(int(std::strlen(kEnd))).split(' ');
    if (parts.size() != 2)
        return c;
    bool numberOk = false;
    const quint64 sequence = parts[0].toULongLong(&numberOk);
    const QByteArray sum = QCryptographicHash::hash(bytes.left(lineStart), QCryptographicHash::Sha1).toHex();
    if (!numberOk || parts[1] != sum)
        return c;
    c.complete = true;
    c.sequence = sequence;
    return c;
}

PreferenceValues valuesOf(const Copy &c)
{
    if (c.ours && c.complete)
        if (auto values = parseOurs(c.bytes))
            return *values;
    return parse(c.path);
}

bool newer(const Copy &a, const Copy &b)
{
    if (a.sequence != b.sequence)
        return a.sequence > b.sequence;
    return a.modified > b.modified;
}

void narrowToOwner(const QString &path)
{
    const auto rights = QFile::permissions(path);
    if ((rights & kOthers) && !QFile::setPermissions(path, kOwnerOnly))
        qCWarning(lcStorage, "the preferences file could not be made owner-only");
}

QString newCopyPath(const QString &path)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        QString name = path + u'.';
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
        if (!QFileInfo::exists(name))
            return name;
    }
}

} // namespace

void PreferencesFile::setFaultHookForTesting(FaultHook hook) { hookSlot() = std::move(hook); }

bool PreferencesFile::isStrayCopy(const QString &fileName, const QString &base)
{
    if (fileName.size() != base.size() + 7 || !fileName.startsWith(base) || fileName.at(base.size()) != u'.')
        return false;
    for (qsizetype i = base.size() + 1; i < fileName.size(); ++i) {
        const char16_t c = fileName.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

QByteArray PreferencesFile::render(const PreferenceValues &values, quint64 sequence)
{
    QByteArray text = kHeader;
    text += "[General]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text += escapeKey(it.key()) + '=' + renderValue(it.value()) + '\n';
    const QByteArray sum = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
    text += kEnd + QByteArray::number(sequence) + ' ' + sum + '\n';
    return text;
}

bool PreferencesFile::sameValues(const PreferenceValues &a, const PreferenceValues &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(), other = b.cbegin(); it != a.cend(); ++it, ++other)
        if (it.key() != other.key() || comparable(it.value()) != comparable(other.value()))
            return false;
    return true;
}

PreferencesFile::Loaded PreferencesFile::load(const QString &path)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    std::vector<Copy> copies;
    const bool haveMain = info.exists();
    if (haveMain) {
        const auto bytes = readBytes(path);
        if (!bytes)
            throw PreferencesReadError("the preferences file cannot be read");
        copies.push_back(inspect(path, *bytes, false));
    }
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!isStrayCopy(name, info.fileName()))
            continue;
        const QString stray = dir.filePath(name);
        if (const auto bytes = readBytes(stray))
            copies.push_back(inspect(stray, *bytes, true));
        else
            qCWarning(lcStorage, "a copy of the preferences left by a crash cannot be read");
    }

    const Copy *best = nullptr;
    for (const Copy &c : copies)
        if (c.complete && (!best || newer(c, *best)))
            best = &c;
    const bool strays = copies.size() > (haveMain ? 1u : 0u);
    if (strays && !best) {
        // Nothing whole to go by: the file is read as it stands and the copies stay.
        qCWarning(lcStorage, "copies of the preferences left by a crash are all incomplete; they are kept");
    } else if (strays) {
        Copy chosen = *best;
        bool restored = !chosen.stray;
        if (chosen.stray) {
            try {
                replaceFile(chosen.path, path);
                syncFolder(dir.absolutePath());
                qCWarning(lcStorage, "the preferences were restored from a copy left by a crash");
                restored = true;
            } catch (const PreferencesError &e) {
                // Read from the copy until a later start can put it in place; nothing is removed.
                qCWarning(lcStorage, "the newest preferences copy could not be put in place: %s", e.what());
                return {valuesOf(chosen), chosen.sequence};
            }
        }
        if (restored) {
            // The rest hold older or cut states, customers' details among them.
            for (const Copy &c : copies)
                if (c.stray && c.path != chosen.path && !QFile::remove(c.path))
                    qCWarning(lcStorage, "a stray copy of the preferences could not be removed");
        }
        narrowToOwner(path);
        chosen.path = path;
        return {valuesOf(chosen), chosen.sequence};
    }
    if (!haveMain)
        return {};
    narrowToOwner(path);
    return {valuesOf(copies.front()), copies.front().sequence};
}

PreferenceValues PreferencesFile::write(const QString &path, const PreferenceValues &values, quint64 sequence)
{
    const QByteArray bytes = render(values, sequence);
    const QString dir = QFileInfo(path).absolutePath();
    QDir().mkpath(dir);
    const QString copy = newCopyPath(path);
    try {
        writeNewFile(copy, bytes);
        // What a restart would read, from the new file itself.
        const auto back = readBytes(copy);
        if (!back || *back != bytes)
            throw PreferencesWriteError("the new preferences file does not hold what was written");
        // Both readers: ours at the next start, Qt's in an earlier version of the program.
        bool ok = false;
        PreferenceValues read = parse(copy, &ok);
        const std::optional<PreferenceValues> ours = parseOurs(*back);
        if (!ok || !sameValues(read, values) || !ours || !sameValues(*ours, values))
            throw PreferencesWriteError("the new preferences file reads back differently");
        injected(Step::rename);
        replaceFile(copy, path);
        try {
            injected(Step::renamed);
        } catch (const PreferencesWriteError &) {
            // In place already: only a crash matters here.
        }
        syncFolder(dir);
        return read;
    } catch (const PreferencesWriteError &) {
        QFile::remove(copy);
        throw;
    }
}

} // namespace mirevo
