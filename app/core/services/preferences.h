#pragma once
// Plain (not secret) device preferences: booleans, texts and text lists in an INI file.
// Later features add typed accessors on top (DevicePreferences and the like).
#include <QString>
#include <QStringList>

#include <optional>

namespace mirevo {

class Preferences
{
public:
    static bool getBool(const QString &key, bool fallback = false);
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
