#pragma once
// The preferences file on disk: the INI text Qt's settings reader understands, written by
// us so that every write is all or nothing. A write goes to a new file beside the old one
// (owner-only), every byte is checked, the data is synced, the new file is read back and
// compared with what was meant, and only then does one rename put it in place. A failure at
// any step leaves the old file as it was; a crash at any step leaves either the old file or
// a complete new copy beside it, which the next start puts in place.
//
// Our copies begin with a header line and end with a line carrying a sequence number and a
// checksum of everything before it (both are comments to Qt's reader), so a cut copy is
// told from a complete one. Files written before carry neither and are read as they are.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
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
class PreferencesReadError : public PreferencesError
{
public:
    using PreferencesError::PreferencesError;
};

// Values by key: a text, a list of texts, or an invalid value for an empty list (as Qt's
// reader gives it).
using PreferenceValues = QMap<QString, QVariant>;

class PreferencesFile
{
public:
    struct Loaded
    {
        PreferenceValues values;
        quint64 sequence = 0; // of the copy read; 0 for a file written before sequences
    };

    // Reads the store at `path`, first putting the newest complete copy in place when a
    // crash left one beside it, then removing the stray copies. A missing file is an empty
    // store. Throws PreferencesReadError when the file cannot be read.
    static Loaded load(const QString &path);

    // Writes `values` as the whole store at `path` and gives what the new file reads as.
    // Throws PreferencesWriteError; the file at `path` is then untouched.
    static PreferenceValues write(const QString &path, const PreferenceValues &values, quint64 sequence);

    // The text a store is written as.
    static QByteArray render(const PreferenceValues &values, quint64 sequence);

    // Whether two stores hold the same (a one-element list reads back as a text, an empty
    // list as an invalid value).
    static bool sameValues(const PreferenceValues &a, const PreferenceValues &b);

    // Whether `fileName` is a copy of `base` left beside it by a write (ours or Qt's).
    static bool isStrayCopy(const QString &fileName, const QString &base);

    // Test seam: what the next step of a write does instead of its system call.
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
    using FaultHook = std::function<Fault(Step)>;
    static void setFaultHookForTesting(FaultHook hook);
};

} // namespace mirevo
