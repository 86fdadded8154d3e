#include "core/services/device_preferences.h"

#include "core/services/preferences.h"

namespace mirevo {

namespace {
QString key(const char *k) { return QString::fromLatin1(k); }
} // namespace

PosChangeCounter &DevicePreferences::posChanges()
{
    static PosChangeCounter *counter = new PosChangeCounter; // kept for the run
    return *counter;
}

bool DevicePreferences::posCartOnLeft() { return Preferences::getBool(key(preference_keys::posCartOnLeft)); }
bool DevicePreferences::posLargeButtons() { return Preferences::getBool(key(preference_keys::posLargeButtons)); }
QString DevicePreferences::posKeypad() { return string(key(preference_keys::posKeypad)); }
QString DevicePreferences::posMode() { return string(key(preference_keys::posMode)); }
bool DevicePreferences::askPaymentMethod() { return Preferences::getBool(key(preference_keys::askPaymentMethod)); }
bool DevicePreferences::customerByPhone() { return Preferences::getBool(key(preference_keys::customerByPhone)); }
bool DevicePreferences::desktopFullscreen() { return Preferences::getBool(key(preference_keys::desktopFullscreen)); }

void DevicePreferences::setPosCartOnLeft(bool value) { set(key(preference_keys::posCartOnLeft), value); }
void DevicePreferences::setPosLargeButtons(bool value) { set(key(preference_keys::posLargeButtons), value); }
void DevicePreferences::setPosKeypad(const QString &value) { set(key(preference_keys::posKeypad), value); }
void DevicePreferences::setPosMode(const QString &value) { set(key(preference_keys::posMode), value); }
void DevicePreferences::setAskPaymentMethod(bool value) { Preferences::setBool(key(preference_keys::askPaymentMethod), value); }
void DevicePreferences::setCustomerByPhone(bool value) { Preferences::setBool(key(preference_keys::customerByPhone), value); }
void DevicePreferences::setDesktopFullscreen(bool value) { Preferences::setBool(key(preference_keys::desktopFullscreen), value); }

// The counter rises only after the write, so a listener reading on the signal sees the new
// value; and only when the stored value really changed, so an open till does not redraw its
// layout (and lose its scroll and focus) for a write that changes nothing.
void DevicePreferences::set(const QString &k, bool value)
{
    const bool same = Preferences::getBool(k) == value; // a missing key reads as false
    Preferences::setBool(k, value);
    if (!same)
        posChanges().bump();
}

void DevicePreferences::set(const QString &k, const QString &value)
{
    const bool same = string(k) == value; // a missing key reads as "auto"
    Preferences::setString(k, value);
    if (!same)
        posChanges().bump();
}

QString DevicePreferences::string(const QString &k) { return Preferences::getString(k, QStringLiteral("auto")); }

} // namespace mirevo
