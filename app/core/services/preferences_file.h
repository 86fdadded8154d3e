#pragma once
// The preferences file on disk: the INI text Qt's settings reader understands, written by
// us (AtomicFile) so that every write is all or nothing; the new copy is also read back by
// both readers before it is put in place. A crash at any step leaves either the old file or
// a complete new copy beside it, which the next start puts in place.
//
// Our copies begin with a header line and end with a line carrying a sequence number and a
// checksum of everything before it (both are comments to Qt's reader), so a cut copy is
// told from a complete one. Files written before carry neither and are read as they are
// when Qt's reader takes them whole. A file that is damaged (cut, garbled, emptied) is set
// aside under a name of its own before anything can be written over it, and what can still
// be read of it is used.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace mirevo {

// A failure of the preferences store. `diskFull` is set when the disk had no room for it.
class PreferencesError : public std::runtime_error
{
public:
    explicit PreferencesError(const std::string &what, bool diskFull = false)
        : std::runtime_error(what), m_diskFull(diskFull)
    {
    }
    bool diskFull() const { return m_diskFull; }

private:
    bool m_diskFull;
};

// A write did not reach the disk; the file and the values in memory are as before it.
class PreferencesWriteError : public PreferencesError
{
public:
    using PreferencesError::PreferencesError;
};

// The file is there but could not be read; nothing is written over it until it can be.
// `cause` is what staff are told in their language; `detail` the system's own word for it
// ("Permission denied"), told only when the cause is none of the common ones.
class PreferencesReadError : public PreferencesError
{
public:
    enum class Cause { noPermission, notAFile, readFailed, damagedNotSetAside, other };
    PreferencesReadError(const std::string &what, Cause cause, QString detail = QString())
        : PreferencesError(what), m_cause(cause), m_detail(std::move(detail))
    {
    }
    Cause cause() const { return m_cause; }
    const QString &detail() const { return m_detail; }

private:
    Cause m_cause;
    QString m_detail;
};

// Values by key: a text, a list of texts, or an invalid value for an empty list (as Qt's
// reader gives it).
using PreferenceValues = QMap<QString, QVariant>;

// A damaged file found at a start: where it was kept, and what it may have held that could
// not be read.
struct PreferencesDamage
{
    QString keptAt;
    bool parkedSales = false;
    bool settings = false;
};

class PreferencesFile
{
public:
    struct Loaded
    {
        PreferenceValues values;
        quint64 sequence = 0; // of the copy read; 0 for a file written before sequences
        std::optional<PreferencesDamage> damage; // set when the file was damaged
    };

    // Reads the store at `path`, first putting the newest complete copy in place when a
    // crash left one beside it, then removing the stray copies. A missing file is an empty
    // store, unless a damaged one was set aside and nothing written since: that one is read
    // again. A damaged file is set aside and what can be read of it is given, with `damage`.
    // Throws PreferencesReadError when the file cannot be read, or is damaged and cannot be
    // set aside.
    static Loaded load(const QString &path);

    // Writes `values` as the whole store at `path` and gives what the new file reads as.
    // Throws PreferencesWriteError; the file at `path` is then untouched.
    static PreferenceValues write(const QString &path, const PreferenceValues &values, quint64 sequence);

    // The text a store is written as.
    static QByteArray render(const PreferenceValues &values, quint64 sequence);

    // Whether two stores hold the same (a one-element list reads back as a text, an empty
    // list as an invalid value).
    static bool sameValues(const PreferenceValues &a, const PreferenceValues &b);

    // Whether `fileName` is a damaged file of `base` that was set aside.
    static bool isDamagedCopy(const QString &fileName, const QString &base);
};

} // namespace mirevo
