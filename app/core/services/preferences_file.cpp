#include "core/services/preferences_file.h"

#include "core/utils/atomic_file.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mirevo {

namespace {

constexpr char kHeader[] = ";mirevo preferences 2\n";
constexpr char kEnd[] = ";end ";
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                       | QFileDevice::WriteOther | QFileDevice::ExeOther;

constexpr char kDamagedSuffix[] = ".damaged-";

// Why a file could not be read: its common causes by name, the rest in the system's words.
struct ReadFailure
{
    PreferencesReadError::Cause cause = PreferencesReadError::Cause::other;
    QString detail;
};

#ifndef Q_OS_WIN
// The system's error number for opening the file for reading (0: it opens). Qt's own text
// for it is translated, so it is asked again here.
int openError(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}
#endif

ReadFailure readFailure(const QString &path, const QFile &f)
{
    using Cause = PreferencesReadError::Cause;
    const QString said = f.errorString();
    const QFileInfo info(path);
    if (info.isDir())
        return {Cause::notAFile, said};
    if (f.error() == QFileDevice::ReadError)
        return {Cause::readFailed, said};
#ifndef Q_OS_WIN
    switch (openError(path)) {
    case EACCES:
    case EPERM: return {Cause::noPermission, said};
    case EIO: return {Cause::readFailed, said};
    default: break;
    }
#endif
    if (f.error() == QFileDevice::PermissionsError || !info.isReadable())
        return {Cause::noPermission, said};
    return {Cause::other, said};
}

// The file's bytes; none, with why, when they cannot be read.
std::optional<QByteArray> readBytes(const QString &path, ReadFailure *why = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = readFailure(path, f);
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (why)
            *why = readFailure(path, f);
        return std::nullopt;
    }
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

// A key as written: "\\" for "/", %XX and %UXXXX for the rest. None when malformed.
std::optional<QString> parseKey(const QString &text)
{
    QString key;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            key += u'/';
        } else if (c == u'%') {
            const bool wide = i + 1 < text.size() && text.at(i + 1) == u'U';
            const int digits = wide ? 4 : 2;
            const qsizetype from = i + (wide ? 2 : 1);
            bool ok = false;
            const uint code = text.mid(from, digits).toUInt(&ok, 16);
            if (!ok || from + digits > text.size())
                return std::nullopt;
            key += QChar(char16_t(code));
            i = from + digits - 1;
        } else {
            key += c;
        }
    }
    return key;
}

// One text in double quotes, read from `i` (just past its opening quote): its text as far
// as it reads, and whether its closing quote was reached (then `i` is past it). An escape
// that does not read, or the end of the line, ends it unclosed.
struct Quoted
{
    QString text;
    bool closed = false;
};

Quoted readQuoted(const QString &value, qsizetype &i)
{
    Quoted q;
    while (i < value.size()) {
        const QChar c = value.at(i++);
        if (c == u'"') {
            q.closed = true;
            break;
        }
        if (c != u'\\') {
            q.text += c;
            continue;
        }
        if (i >= value.size())
            break;
        const QChar e = value.at(i++);
        if (e == u'n') {
            q.text += u'\n';
        } else if (e == u'r') {
            q.text += u'\r';
        } else if (e == u't') {
            q.text += u'\t';
        } else if (e == u'x') {
            uint code = 0;
            qsizetype n = 0;
            while (i < value.size() && isHexDigit(value.at(i).unicode()) && n < 4) {
                code = code * 16 + uint(QString(value.at(i)).toUInt(nullptr, 16));
                ++i;
                ++n;
            }
            if (n == 0)
                break;
            q.text += QChar(char16_t(code));
        } else {
            q.text += e; // \\ and \"
        }
    }
    if (q.text.startsWith(QStringLiteral("@@")))
        q.text.remove(0, 1);
    return q;
}

// The value of one line as written: "@Invalid()", or texts in double quotes joined by ", ".
std::optional<QVariant> parseValue(const QString &value)
{
    if (value == u"@Invalid()")
        return QVariant();
    QStringList items;
    qsizetype i = 0;
    for (;;) {
        if (i >= value.size() || value.at(i) != u'"')
            return std::nullopt;
        ++i;
        Quoted item = readQuoted(value, i);
        if (!item.closed)
            return std::nullopt;
        items << std::move(item.text);
        if (i == value.size())
            break;
        if (value.mid(i, 2) != u", ")
            return std::nullopt;
        i += 2;
    }
    return items.size() == 1 ? QVariant(items.front()) : QVariant(items);
}

// The first text of a value as far as it reads: up to the end of the line or the first
// character that breaks its form (a cut, or a byte a failing disk changed).
QString readablePart(const QString &value)
{
    if (!value.startsWith(u'"'))
        return {};
    qsizetype i = 1;
    return readQuoted(value, i).text;
}

bool skipped(const QByteArray &raw) { return raw.isEmpty() || raw.startsWith(';') || raw == "[General]"; }

// Our own copies are read by our own reader: Qt's keeps what it read of a file and, while
// the size and the time stamp look the same, does not read it again, which a second start
// within the same process (and a rewrite within the same millisecond) could meet. None when
// the text is not in the form we write; Qt's reader then takes it.
std::optional<PreferenceValues> parseOurs(const QByteArray &bytes)
{
    PreferenceValues out;
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray &raw : lines) {
        if (skipped(raw))
            continue;
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        const std::optional<QString> key = eq > 0 ? parseKey(line.left(eq)) : std::nullopt;
        const std::optional<QVariant> value = key ? parseValue(line.mid(eq + 1)) : std::nullopt;
        if (!value)
            return std::nullopt;
        out.insert(*key, *value);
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

// What a damaged file may have held beyond what could be read of it, by the key it was under.
// The parked sales are named to staff; the rest are settings (the records of sales in flight
// live in files of their own: a list an earlier version kept here is moved there at once).
bool parkedKey(const QString &key) { return key.startsWith(u"pos_parked_sales_"); }
bool inFlightKey(const QString &key) { return key.startsWith(u"pos_sales_in_flight"); }

void noteLost(PreferencesDamage &d, const std::optional<QString> &key)
{
    if (!key) { // a line whose key cannot be read held anything
        d.parkedSales = d.settings = true;
        return;
    }
    if (parkedKey(*key))
        d.parkedSales = true;
    else
        d.settings = true;
}

// Whether Qt's reader could make sense of a file written by an earlier version: text with
// nothing but sections, comments and "key=value" lines (a cut last line aside).
bool looksLikeIni(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.contains('\0') || QString::fromUtf8(bytes).toUtf8() != bytes)
        return false;
    QList<QByteArray> lines = bytes.split('\n');
    if (!bytes.endsWith('\n'))
        lines.removeLast();
    for (const QByteArray &raw : std::as_const(lines)) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || (line.startsWith('[') && line.endsWith(']'))
            || line.indexOf('=') > 0)
            continue;
        return false;
    }
    return true;
}

// Whether the file at `path` cannot be taken as it stands: ours without its end line or
// with a wrong checksum; one of an earlier version cut, garbled or empty.
bool damaged(const Copy &c) { return c.ours ? !c.complete : !c.complete || !looksLikeIni(c.bytes); }

struct Salvage
{
    PreferenceValues values;
    PreferencesDamage damage;
};

// Every line of a damaged file that can still be read, and what the rest may have held. A
// value cut by the end of the file is kept only where its own reader tells a cut text (the
// parked sales, the sales in flight: their whole entries before the cut can be read); any
// other cut value would read as a wrong setting.
Salvage salvage(const Copy &c)
{
    Salvage out;
    if (!c.ours) {
        // Qt's reader gives no order to go by: all that the file did not give back may be lost.
        out.damage.parkedSales = out.damage.settings = true;
        if (!looksLikeIni(c.bytes))
            return out;
        const PreferenceValues read = parse(c.path);
        QString cutKey;
        if (!c.bytes.endsWith('\n')) {
            const QByteArray last = c.bytes.mid(c.bytes.lastIndexOf('\n') + 1);
            cutKey = parseKey(QString::fromUtf8(last.left(last.indexOf('=')))).value_or(QString());
        }
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            if (it.key() != cutKey || parkedKey(cutKey) || inFlightKey(cutKey))
                out.values.insert(it.key(), it.value());
        return out;
    }
    const QList<QByteArray> lines = c.bytes.split('\n');
    bool ended = false;
    QString lastWhole;
    for (qsizetype i = 0; i < lines.size() && !ended; ++i) {
        const QByteArray &raw = lines[i];
        if (raw.startsWith(kEnd)) {
            ended = true;
            continue;
        }
        if (skipped(raw))
            continue;
        const bool cut = i == lines.size() - 1; // no newline after it
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        const std::optional<QString> key = eq > 0 ? parseKey(line.left(eq)) : std::nullopt;
        const QString valueText = line.mid(eq + 1);
        const std::optional<QVariant> value = key ? parseValue(valueText) : std::nullopt;
        if (value && !cut) {
            out.values.insert(*key, *value);
            lastWhole = *key;
            continue;
        }
        noteLost(out.damage, key);
        if (!key || !(parkedKey(*key) || inFlightKey(*key)))
            continue;
        // Cut, or a byte changed inside it: the list's text as far as it reads, whose whole
        // entries before the damage its reader keeps.
        if (const QString part = readablePart(valueText); !part.isEmpty())
            out.values.insert(*key, part);
    }
    if (!ended) {
        // Cut: the keys are written in order, so whatever came after the last whole line may
        // be lost (any setting; the parked sales only when their keys come later).
        out.damage.settings = true;
        if (lastWhole < QStringLiteral("pos_parked_sales_\uffff"))
            out.damage.parkedSales = true;
    } else {
        // Whole to its end line, yet not what was written: any value read may be off.
        out.damage.settings = true;
        for (auto it = out.values.cbegin(); it != out.values.cend(); ++it)
            noteLost(out.damage, it.key());
    }
    return out;
}

// Moves a damaged file out of the way under a name of its own, owner-only, before anything
// can be written over it. Needs no room on the disk.
QString setAside(const QString &path)
{
    const QString stamp = Clock::instance().now().toUTC().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    QString aside = path + QLatin1String(kDamagedSuffix) + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QLatin1String(kDamagedSuffix) + stamp + u'-' + QString::number(n);
    try {
        AtomicFile::replace(path, aside, "the damaged preferences file");
    } catch (const AtomicWriteError &e) {
        throw PreferencesReadError(std::string("the preferences file is damaged and could not be set aside: ") + e.what(),
                                   PreferencesReadError::Cause::damagedNotSetAside, QString::fromUtf8(e.what()));
    }
    narrowToOwner(aside);
    return aside;
}

// The newest damaged file set aside beside `path` (their names end in the time they were).
std::optional<QString> newestSetAside(const QString &path)
{
    const QFileInfo info(path);
    QStringList names;
    for (const QString &name : info.absoluteDir().entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (PreferencesFile::isDamagedCopy(name, info.fileName()))
            names << name;
    if (names.isEmpty())
        return std::nullopt;
    return info.absoluteDir().filePath(names.last());
}

PreferencesFile::Loaded salvaged(const Copy &c, const QString &keptAt)
{
    Salvage s = salvage(c);
    s.damage.keptAt = keptAt;
    qCWarning(lcStorage, "the preferences file was damaged; it was set aside and what could be read of it is used");
    PreferencesFile::Loaded loaded;
    loaded.values = std::move(s.values);
    loaded.damage = std::move(s.damage);
    return loaded;
}

} // namespace

bool PreferencesFile::isDamagedCopy(const QString &fileName, const QString &base)
{
    return fileName.startsWith(base + QLatin1String(kDamagedSuffix));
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
        ReadFailure why;
        const auto bytes = readBytes(path, &why);
        if (!bytes)
            throw PreferencesReadError("the preferences file cannot be read: " + why.detail.toStdString(), why.cause, why.detail);
        copies.push_back(inspect(path, *bytes, false));
    }
    for (const QString &stray : AtomicFile::strayCopies(path)) {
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
                AtomicFile::replace(chosen.path, path, "the preferences file");
                qCWarning(lcStorage, "the preferences were restored from a copy left by a crash");
                restored = true;
            } catch (const AtomicWriteError &e) {
                // Read from the copy until a later start can put it in place; nothing is removed.
                qCWarning(lcStorage, "the newest preferences copy could not be put in place: %s", e.what());
                return {valuesOf(chosen), chosen.sequence, std::nullopt};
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
        return {valuesOf(chosen), chosen.sequence, std::nullopt};
    }
    if (!haveMain) {
        // A damaged file set aside with nothing written in its place since (the program
        // stopped, or the disk had no room): what could be read of it is read again.
        if (const std::optional<QString> aside = newestSetAside(path))
            if (const auto bytes = readBytes(*aside))
                return salvaged(inspect(*aside, *bytes, false), *aside);
        return {};
    }
    const Copy &main = copies.front();
    if (damaged(main)) {
        // Read first: Qt's reader goes by the file's path.
        Loaded loaded = salvaged(main, QString());
        loaded.damage->keptAt = setAside(path);
        return loaded;
    }
    narrowToOwner(path);
    return {valuesOf(main), main.sequence, std::nullopt};
}

PreferenceValues PreferencesFile::write(const QString &path, const PreferenceValues &values, quint64 sequence)
{
    const QByteArray bytes = render(values, sequence);
    PreferenceValues read;
    // Both readers: ours at the next start, Qt's in an earlier version of the program.
    const auto readsBack = [&](const QString &copy, const QByteArray &back) {
        bool ok = false;
        read = parse(copy, &ok);
        const std::optional<PreferenceValues> ours = parseOurs(back);
        if (!ok || !sameValues(read, values) || !ours || !sameValues(*ours, values))
            throw AtomicWriteError("the new preferences file reads back differently");
    };
    try {
        AtomicFile::write(path, bytes, "the preferences file", readsBack);
    } catch (const AtomicWriteError &e) {
        throw PreferencesWriteError(e.what(), e.diskFull());
    }
    return read;
}

} // namespace mirevo
