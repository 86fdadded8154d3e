#include "core/services/preferences.h"

#include "core/utils/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <functional>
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

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                       | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The file is created owner-only before anything is written to it, and an older file is
// narrowed to owner-only; the atomic writes that follow keep the rights of the file they
// replace.
void ensureOwnerOnly(const QString &path)
{
    QFile f(path);
    if (!f.exists()) {
        if (f.open(QIODevice::WriteOnly))
            f.close();
        else
            return; // the first write reports what is wrong with the folder
    }
    if ((f.permissions() & kOthers) && !f.setPermissions(kOwnerOnly))
        qCWarning(lcStorage, "the preferences file could not be made owner-only");
}

QSettings &settings()
{
    auto &s = settingsSlot();
    if (!s) {
        const QString path = Preferences::filePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        ensureOwnerOnly(path);
        s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *s;
}

// The fewest bytes the INI file can take for what the store holds: every key and value
// at least as long as its UTF-8 text (the file's escapes only lengthen them).
qint64 leastFileSize(const QSettings &s)
{
    qint64 total = 0;
    for (const QString &k : s.allKeys()) {
        const QVariant v = s.value(k);
        qint64 value = 0;
        if (v.userType() == QMetaType::QStringList) {
            const QStringList list = v.toStringList();
            for (const QString &item : list)
                value += item.toUtf8().size();
        } else {
            value = v.toString().toUtf8().size();
        }
        // A key inside a group is written without the group's name, once per group.
        total += k.mid(k.lastIndexOf(u'/') + 1).toUtf8().size() + 1 + value + 1;
    }
    return total;
}

// Whether the file on disk holds what was just synced. QSettings::status() alone is not
// enough: Qt's atomic file writer reports success for a write the disk refused part of,
// and leaves a cut-off file in place of the old one.
bool onDisk(QSettings &s)
{
    s.sync();
    const qint64 size = QFileInfo(s.fileName()).size();
    const qint64 least = leastFileSize(s);
    if (s.status() == QSettings::NoError && size >= least)
        return true;
    qCWarning(lcStorage, "preferences not on disk: status %d, %lld bytes of at least %lld", int(s.status()), size, least);
    return false;
}

// Applies one change, syncs, and checks that the disk took it. When it did not, everything
// the store held before goes back, in memory and (where the disk allows) on disk, since a
// cut-off write may have replaced the file; the settings object is replaced so that its
// error does not stick to the writes after this one.
void commit(const std::function<void(QSettings &)> &change)
{
    // QSettings keeps the first error it met: each write starts with an object of its own
    // status, whatever an earlier one met.
    if (settings().status() != QSettings::NoError)
        settingsSlot().reset();
    QSettings &s = settings();
    QList<std::pair<QString, QVariant>> before;
    const QStringList keys = s.allKeys();
    before.reserve(keys.size());
    for (const QString &k : keys)
        before.append({k, s.value(k)});
    change(s);
    if (onDisk(s))
        return;
    const bool format = s.status() == QSettings::FormatError;
    s.clear();
    for (const auto &[k, v] : before)
        s.setValue(k, v);
    // A fresh object writes what this one holds, with an error of its own.
    settingsSlot().reset();
    if (!onDisk(settings()))
        qCWarning(lcStorage, "the preferences file could not be restored on disk; memory keeps them until the next write");
    qCWarning(lcStorage, "a preference could not be written to disk");
    throw PreferencesWriteError(format ? "the preferences file is damaged and could not be written"
                                       : "the preferences could not be written to disk");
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
    commit([&](QSettings &s) { s.setValue(key, value ? QStringLiteral("true") : QStringLiteral("false")); });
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
    commit([&](QSettings &s) { s.setValue(key, value); });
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
    commit([&](QSettings &s) { s.setValue(key, QVariant::fromValue(value)); });
}

bool Preferences::contains(const QString &key) { return settings().contains(key); }

void Preferences::remove(const QString &key)
{
    commit([&](QSettings &s) { s.remove(key); });
}

} // namespace mirevo
