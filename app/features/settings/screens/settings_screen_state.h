#pragma once
// What the settings screen holds of its own: the till type of the chosen shop, the six
// till preferences as last read or set here, and whether a logout is running. The
// preferences are read once when the screen is created; a change is shown at once and
// written without waiting.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace mirevo {

class AuthProvider;
class NotificationProvider;

class SettingsScreenState : public QObject
{
    Q_OBJECT
public:
    using FullScreenFn = std::function<QCoro::Task<void>(bool on)>;

    SettingsScreenState(AuthProvider *auth, NotificationProvider *notifications, FullScreenFn setFullScreen,
                        QObject *parent = nullptr);

    QString posType = QStringLiteral("simple");
    bool askPaymentMethod = false;
    bool desktopFullscreen = false;
    QString posMode = QStringLiteral("auto");
    QString posKeypad = QStringLiteral("auto");
    bool largeButtons = false;
    bool cartOnLeft = false;
    bool loggingOut = false;

    AuthProvider *auth() const;

    void _loadPosType();
    void _loadDevicePreferences();

    void setAskPaymentMethod(bool on);
    void _setDesktopFullscreen(bool on);
    void setPosMode(const QString &mode);
    void setPosKeypad(const QString &keypad);
    void setLargeButtons(bool on);
    void setCartOnLeft(bool on);
    // Runs a preference write; false (after telling staff) when it did not reach the disk.
    bool _saved(const std::function<void()> &write);

    // Drops this staff member's quick login on this till; they stay signed in.
    QCoro::Task<void> _forgetMe();
    // Signs out; false when a logout is already running (a second press does nothing).
    // On success the toast shows and `onDone` runs (it closes the confirmation).
    QCoro::Task<void> _performLogout(std::function<void()> onDone = {});
    QCoro::Task<void> switchStaff();
    // Leaves for the shop choice through `go` once the till's open sale is parked; when it
    // cannot be, stays and says why.
    QCoro::Task<void> changeShop(std::function<void()> go);

signals:
    void changed();

private:
    // The till kept its open sale and said why on its own page, which is not shown here.
    void _tellSaleKept(const QString &told);

    QPointer<AuthProvider> m_auth;
    QPointer<NotificationProvider> m_notifications;
    FullScreenFn m_setFullScreen;
};

} // namespace mirevo
