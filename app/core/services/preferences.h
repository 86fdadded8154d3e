#pragma once
// Plain (not secret) device preferences: booleans, texts and text lists in an INI file.
// Later features add typed accessors on top (DevicePreferences and the like).
//
// The values in memory are what the file on disk holds: they are read once, and every write
// replaces the whole file in one step (PreferencesFile) and takes its values from the new
// file read back. A write that did not reach the disk throws PreferencesWriteError and
// changes nothing, in memory or on disk. A file that is there but cannot be read throws
// PreferencesReadError from reads, and PreferencesWriteError from writes, which never
// replace it; staff are told once (RecoveryNotices) with its path and why. A damaged file is
// set aside, staff are told what may be lost, and what could be read is written in its
// place. The file is owner-only: parked sales keep customers' details in it.
#include "core/services/preferences_file.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace mirevo {

class Preferences
{
public:
    static bool getBool(const QString &key, bool fallback = false);
    // The setters and remove throw PreferencesWriteError when the write did not reach the disk.
    static void setBool(const QString &key, bool value);
    static std::optional<QString> getString(const QString &key);
    static QString getString(const QString &key, const QString &fallback);
    static void setString(const QString &key, const QString &value);
    static QStringList getStringList(const QString &key);
    static void setStringList(const QString &key, const QStringList &value);
    static bool contains(const QString &key);
    // Every stored key that begins with `prefix`, in order.
    static QStringList keysStartingWith(const QString &prefix);
    static void remove(const QString &key);

    // A read for a caller that works on with the default of an absent key when the file
    // cannot be read: staff have been told once, with the file's path and why.
    template <class Read>
    static auto orDefault(Read read, decltype(read()) fallback) -> decltype(read())
    {
        try {
            return read();
        } catch (const PreferencesReadError &) {
            return fallback;
        }
    }

    // Keeps a stored text that could not be read, before anything is written over it: under
    // the first free key of `key` + "_backup" (+ "_2", "_3", ...), or the one that already
    // holds the same text. Gives the key; throws PreferencesWriteError as the setters do.
    static QString keepAside(const QString &key, const QString &text);

    // Where the file lives; tests point it at a temporary folder. Empty = platform default.
    // The file is read again on the next use, as at a start of the program.
    static void setFilePath(const QString &path);
    static QString filePath();
};

} // namespace mirevo
