#pragma once
// Plain (not secret) device preferences: booleans, texts and text lists in an INI file.
// Later features add typed accessors on top (DevicePreferences and the like).
//
// Every write is synced to disk before it returns. A write that did not reach the disk
// throws PreferencesWriteError, and the store in memory is put back to what the disk
// holds, so a later read never shows a value that a restart would lose. The file is
// owner-only: parked sales keep customers' details in it.
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace mirevo {

class PreferencesWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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
    static void remove(const QString &key);

    // Where the file lives; tests point it at a temporary folder. Empty = platform default.
    static void setFilePath(const QString &path);
    static QString filePath();
};

} // namespace mirevo
