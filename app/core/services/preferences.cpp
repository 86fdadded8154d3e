#include "core/services/preferences.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace mirevo {

namespace {
QString &pathSlot()
{
    static QString p;
    return p;
}
std::unique_ptr<QSettings> &settingsSlot()
{
    static std::unique_ptr<QSettings> s;
    return s;
}

QSettings &settings()
{
    auto &s = settingsSlot();
    if (!s) {
        const QString path = Preferences::filePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *s;
}
} // namespace

void Preferences::setFilePath(const QString &path)
{
    if (auto &s = settingsSlot())
        s->sync();
    settingsSlot().reset();
    pathSlot() = path;
}

QString Preferences::filePath()
{
    if (!pathSlot().isEmpty())
        return pathSlot();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("preferences.ini"));
}

bool Preferences::getBool(const QString &key, bool fallback)
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return fallback;
    const QString s = v.toString();
    if (s == u"true")
        return true;
    if (s == u"false")
        return false;
    return fallback; // a non-boolean value under a boolean key reads as the default
}

void Preferences::setBool(const QString &key, bool value)
{
    settings().setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
    settings().sync();
}

std::optional<QString> Preferences::getString(const QString &key)
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

QString Preferences::getString(const QString &key, const QString &fallback) { return getString(key).value_or(fallback); }

void Preferences::setString(const QString &key, const QString &value)
{
    settings().setValue(key, value);
    settings().sync();
}

QStringList Preferences::getStringList(const QString &key)
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return {};
    return v.toStringList();
}

void Preferences::setStringList(const QString &key, const QStringList &value)
{
    // An explicit list type keeps a one-element list from reading back as a plain text.
    settings().setValue(key, QVariant::fromValue(value));
    settings().sync();
}

bool Preferences::contains(const QString &key) { return settings().contains(key); }

void Preferences::remove(const QString &key)
{
    settings().remove(key);
    settings().sync();
}

} // namespace mirevo
