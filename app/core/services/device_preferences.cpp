/*
 * Reads and writes this till's settings in the synchronous Preferences store under the
 * preference_keys names. The four layout setters go through _set, which stores the value and then
 * bumps posChanges so a listener reading on the signal sees it. The other three setters write
 * straight to the store and raise nothing. String settings read back as "auto" when unset.
 */
#include "core/services/device_preferences.h"

#include "core/services/preferences.h"

namespace mirevo {

namespace {
// The keys are ASCII literals, so the Latin-1 conversion keeps them exact.
QString key(const char *k) { return QString::fromLatin1(k); }
} // namespace

PosChangeCounter &DevicePreferences::posChanges()
{
    // The counter is allocated once and never deleted, so the reference stays valid for every
    // caller and connection until the process ends.
    static PosChangeCounter *counter = new PosChangeCounter; // kept for the run
    return *counter;
}

bool DevicePreferences::posCartOnLeft() { return Preferences::getBool(key(preference_keys::posCartOnLeft)); }
bool DevicePreferences::posLargeButtons() { return Preferences::getBool(key(preference_keys::posLargeButtons)); }
QString DevicePreferences::posKeypad() { return _string(key(preference_keys::posKeypad)); }
QString DevicePreferences::posMode() { return _string(key(preference_keys::posMode)); }
bool DevicePreferences::askPaymentMethod() { return Preferences::getBool(key(preference_keys::askPaymentMethod)); }
bool DevicePreferences::customerByPhone() { return Preferences::getBool(key(preference_keys::customerByPhone)); }
bool DevicePreferences::desktopFullscreen() { return Preferences::getBool(key(preference_keys::desktopFullscreen)); }

void DevicePreferences::setPosCartOnLeft(bool value) { _set(key(preference_keys::posCartOnLeft), value); }
void DevicePreferences::setPosLargeButtons(bool value) { _set(key(preference_keys::posLargeButtons), value); }
void DevicePreferences::setPosKeypad(const QString &value) { _set(key(preference_keys::posKeypad), value); }
void DevicePreferences::setPosMode(const QString &value) { _set(key(preference_keys::posMode), value); }
// Unlike the layout setters above, these skip _set, so posChanges does not rise and an open till
// does not re-read its layout.
void DevicePreferences::setAskPaymentMethod(bool value) { Preferences::setBool(key(preference_keys::askPaymentMethod), value); }
void DevicePreferences::setCustomerByPhone(bool value) { Preferences::setBool(key(preference_keys::customerByPhone), value); }
void DevicePreferences::setDesktopFullscreen(bool value) { Preferences::setBool(key(preference_keys::desktopFullscreen), value); }

// The counter rises after every write, once the value is stored, so a listener reading on
// the signal sees the new value. (An open till redraws only when its layout really changes.)
void DevicePreferences::_set(const QString &k, bool value)
{
    Preferences::setBool(k, value);
    posChanges().bump();
}

void DevicePreferences::_set(const QString &k, const QString &value)
{
    Preferences::setString(k, value);
    posChanges().bump();
}

QString DevicePreferences::_string(const QString &k) { return Preferences::getString(k, QStringLiteral("auto")); }

} // namespace mirevo
