#include "core/services/preferences.h"

#include "core/services/recovery_notices.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"

#include <QDir>
#include <QStandardPaths>

#include <functional>

namespace mirevo {

namespace {
QString &pathSlot()
{
    static QString p;
    return p;
}

struct Store
{
    bool loaded = false;
    PreferenceValues values;
    quint64 sequence = 0;
    bool toldUnreadable = false; // staff hear once per run that the file cannot be read
};

Store &store()
{
    static Store s;
    return s;
}

QString lostText(const PreferencesDamage &d)
{
    QStringList lost;
    if (d.parkedSales)
        lost << t(QStringLiteral("recovery.lost_parked_sales"));
    if (d.settings)
        lost << t(QStringLiteral("recovery.lost_settings"));
    return lost.join(QStringLiteral(", "));
}

// Why the file cannot be read, in the language of the notice: the system's own words only
// for a cause that has no name of ours.
QString whyText(const PreferencesReadError &e)
{
    using Cause = PreferencesReadError::Cause;
    switch (e.cause()) {
    case Cause::noPermission: return t(QStringLiteral("recovery.why_no_permission"));
    case Cause::notAFile: return t(QStringLiteral("recovery.why_not_a_file"));
    case Cause::readFailed: return t(QStringLiteral("recovery.why_read_failed"));
    case Cause::damagedNotSetAside: return t(QStringLiteral("recovery.why_damaged_not_set_aside"));
    case Cause::other: break;
    }
    return t(QStringLiteral("recovery.why_other"), {{QStringLiteral("detail"), e.detail()}});
}

// A damaged file was set aside: staff are told what may be lost, and what could be read is
// written in its place at once, so the next start reads it from there.
void recover(Store &s, const PreferencesDamage &damage)
{
    const QString file = QDir::toNativeSeparators(Preferences::filePath());
    const QString kept = QDir::toNativeSeparators(damage.keptAt);
    RecoveryNotices::report(RecoveryNotice::preferencesDamaged, [file, kept, damage] {
        return t(QStringLiteral("recovery.preferences_damaged"),
                 {{QStringLiteral("file"), file}, {QStringLiteral("kept"), kept}, {QStringLiteral("lost"), lostText(damage)}});
    });
    try {
        s.values = PreferencesFile::write(Preferences::filePath(), s.values, s.sequence + 1);
        ++s.sequence;
    } catch (const PreferencesWriteError &e) {
        // What could be read stays in use; the next write tries again, and until one lands
        // the next start reads the set-aside file again.
        qCWarning(lcStorage, "what could be read of the damaged preferences could not be written: %s", e.what());
    }
}

// Read once; a file that cannot be read is tried again on the next use.
const PreferenceValues &values()
{
    Store &s = store();
    if (!s.loaded) {
        PreferencesFile::Loaded loaded;
        try {
            loaded = PreferencesFile::load(Preferences::filePath());
        } catch (const PreferencesReadError &e) {
            if (!s.toldUnreadable) {
                s.toldUnreadable = true;
                const QString file = QDir::toNativeSeparators(Preferences::filePath());
                // Worded when shown: the language may change before staff read it.
                RecoveryNotices::report(RecoveryNotice::preferencesUnreadable, [file, e] {
                    return t(QStringLiteral("recovery.preferences_unreadable"),
                             {{QStringLiteral("file"), file}, {QStringLiteral("why"), whyText(e)}});
                });
            }
            throw;
        }
        s.values = std::move(loaded.values);
        s.sequence = loaded.sequence;
        s.loaded = true;
        if (loaded.damage)
            recover(s, *loaded.damage);
    }
    return s.values;
}

// Applies one change to a copy of the values and writes the copy as the whole file; the
// values in memory change only once the disk holds them.
void commit(const std::function<void(PreferenceValues &)> &change)
{
    PreferenceValues next;
    try {
        next = values();
    } catch (const PreferencesReadError &e) {
        throw PreferencesWriteError(std::string("not written over an unreadable file: ") + e.what());
    }
    change(next);
    Store &s = store();
    if (PreferencesFile::sameValues(next, s.values))
        return; // the file holds it already
    try {
        s.values = PreferencesFile::write(Preferences::filePath(), next, s.sequence + 1);
        ++s.sequence;
    } catch (const PreferencesWriteError &e) {
        qCWarning(lcStorage, "a preference could not be written to disk: %s", e.what());
        throw;
    }
}
} // namespace

void Preferences::setFilePath(const QString &path)
{
    store() = Store{};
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
    const QVariant v = values().value(key);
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
    commit([&](PreferenceValues &v) { v.insert(key, value ? QStringLiteral("true") : QStringLiteral("false")); });
}

std::optional<QString> Preferences::getString(const QString &key)
{
    const QVariant v = values().value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

QString Preferences::getString(const QString &key, const QString &fallback) { return getString(key).value_or(fallback); }

void Preferences::setString(const QString &key, const QString &value)
{
    commit([&](PreferenceValues &v) { v.insert(key, value); });
}

QStringList Preferences::getStringList(const QString &key)
{
    const QVariant v = values().value(key);
    if (!v.isValid())
        return {};
    return v.toStringList();
}

void Preferences::setStringList(const QString &key, const QStringList &value)
{
    commit([&](PreferenceValues &v) { v.insert(key, QVariant::fromValue(value)); });
}

bool Preferences::contains(const QString &key) { return values().contains(key); }

QStringList Preferences::keysStartingWith(const QString &prefix)
{
    QStringList keys;
    const PreferenceValues &v = values();
    // Sorted: the keys that begin with the prefix follow one another from its place.
    for (auto it = v.lowerBound(prefix); it != v.cend() && it.key().startsWith(prefix); ++it)
        keys << it.key();
    return keys;
}

void Preferences::remove(const QString &key)
{
    // A key holding a group (Qt's "key/sub" form) goes with everything under it.
    commit([&](PreferenceValues &v) {
        v.remove(key);
        const QString prefix = key + u'/';
        for (auto it = v.begin(); it != v.end();)
            it = it.key().startsWith(prefix) ? v.erase(it) : std::next(it);
    });
}

QString Preferences::keepAside(const QString &key, const QString &text)
{
    QString aside = key + QStringLiteral("_backup");
    for (int n = 2; contains(aside); ++n) {
        if (getString(aside) == text)
            return aside;
        aside = key + QStringLiteral("_backup_%1").arg(n);
    }
    setString(aside, text);
    return aside;
}

} // namespace mirevo
