#pragma once
// Settings that belong to this till rather than to a staff member or a shop. The
// preferences store is synchronous, so these are plain calls that a screen can make
// while it builds.
#include <QObject>
#include <QString>

namespace mirevo {

// Raised by one after every write of a till-layout key; the open till re-reads the
// layout keys on each change. The value itself means nothing.
class PosChangeCounter : public QObject
{
    Q_OBJECT
public:
    int value() const { return m_value; }
    void bump()
    {
        ++m_value;
        emit changed(m_value);
    }

signals:
    void changed(int value);

private:
    int m_value = 0;
};

namespace preference_keys {
inline constexpr auto posCartOnLeft = "pos_cart_on_left";
inline constexpr auto posLargeButtons = "pos_large_buttons";
inline constexpr auto posKeypad = "pos_keypad";
inline constexpr auto posMode = "pos_mode";
inline constexpr auto askPaymentMethod = "pos_ask_payment_method";
inline constexpr auto customerByPhone = "pos_customer_by_phone";
inline constexpr auto desktopFullscreen = "desktop_fullscreen";
} // namespace preference_keys

class DevicePreferences
{
public:
    static bool posCartOnLeft();
    static bool posLargeButtons();
    static QString posKeypad(); // "auto", "show" or "hide"; "auto" when missing
    static QString posMode();   // "auto", "phone", "touch" or "desk"; "auto" when missing
    static bool askPaymentMethod();
    static bool customerByPhone();
    static bool desktopFullscreen();

    // Till-layout keys: stored, then posChanges is raised.
    static void setPosCartOnLeft(bool value);
    static void setPosLargeButtons(bool value);
    static void setPosKeypad(const QString &value);
    static void setPosMode(const QString &value);
    // Stored only; nothing listens for these.
    static void setAskPaymentMethod(bool value);
    static void setCustomerByPhone(bool value);
    static void setDesktopFullscreen(bool value);

    static PosChangeCounter &posChanges();

private:
    static void _set(const QString &key, bool value);
    static void _set(const QString &key, const QString &value);
    static QString _string(const QString &key);
};

} // namespace mirevo
