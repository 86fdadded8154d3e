#include "features/settings/screens/settings_screen_state.h"

#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/device_preferences.h"
#include "core/services/preferences.h"
#include "core/services/shop_pos_type.h"
#include "core/services/quick_login_service.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"

namespace mirevo {

SettingsScreenState::SettingsScreenState(AuthProvider *auth, NotificationProvider *notifications,
                                         FullScreenFn setFullScreen, QObject *parent)
    : QObject(parent)
    , m_auth(auth ? auth : &AuthProvider::instance())
    , m_notifications(notifications ? notifications : &NotificationProvider::instance())
    , m_setFullScreen(setFullScreen ? std::move(setFullScreen) : FullScreenFn(&DesktopUtils::setFullScreen))
{
}

AuthProvider *SettingsScreenState::auth() const
{
    return m_auth;
}

void SettingsScreenState::_loadPosType()
{
    try {
        posType = ShopPosType::current();
    } catch (...) {
        posType = QStringLiteral("simple");
    }
    emit changed();
}

void SettingsScreenState::_loadDevicePreferences()
{
    try {
        const bool ask = DevicePreferences::askPaymentMethod();
        const bool full = DevicePreferences::desktopFullscreen();
        const QString mode = DevicePreferences::posMode();
        const QString keypad = DevicePreferences::posKeypad();
        const bool large = DevicePreferences::posLargeButtons();
        const bool left = DevicePreferences::posCartOnLeft();
        askPaymentMethod = ask;
        desktopFullscreen = full;
        posMode = mode;
        posKeypad = keypad;
        largeButtons = large;
        cartOnLeft = left;
    } catch (...) {
        // The initial values stay; nothing to tell the staff member.
    }
    emit changed();
}

bool SettingsScreenState::_saved(const std::function<void()> &write)
{
    try {
        write();
        return true;
    } catch (const PreferencesWriteError &) {
        // The switch goes back to what the device still holds, and staff see why.
        logCaught(lcStorage, "a till setting could not be saved");
        if (m_notifications)
            m_notifications->showError(t(QStringLiteral("settings.saveFailed")));
        return false;
    }
}

void SettingsScreenState::setAskPaymentMethod(bool on)
{
    const bool before = askPaymentMethod;
    askPaymentMethod = on;
    emit changed();
    if (!_saved([on] { DevicePreferences::setAskPaymentMethod(on); })) {
        askPaymentMethod = before;
        emit changed();
    }
}

void SettingsScreenState::_setDesktopFullscreen(bool on)
{
    desktopFullscreen = on;
    emit changed();
    m_setFullScreen(on); // not awaited: the window follows on its own
}

void SettingsScreenState::setPosMode(const QString &mode)
{
    if (mode == posMode)
        return;
    const QString before = posMode;
    posMode = mode;
    emit changed();
    if (!_saved([mode] { DevicePreferences::setPosMode(mode); })) {
        posMode = before;
        emit changed();
    }
}

void SettingsScreenState::setPosKeypad(const QString &keypad)
{
    if (keypad == posKeypad)
        return;
    const QString before = posKeypad;
    posKeypad = keypad;
    emit changed();
    if (!_saved([keypad] { DevicePreferences::setPosKeypad(keypad); })) {
        posKeypad = before;
        emit changed();
    }
}

void SettingsScreenState::setLargeButtons(bool on)
{
    const bool before = largeButtons;
    largeButtons = on;
    emit changed();
    if (!_saved([on] { DevicePreferences::setPosLargeButtons(on); })) {
        largeButtons = before;
        emit changed();
    }
}

void SettingsScreenState::setCartOnLeft(bool on)
{
    const bool before = cartOnLeft;
    cartOnLeft = on;
    emit changed();
    if (!_saved([on] { DevicePreferences::setPosCartOnLeft(on); })) {
        cartOnLeft = before;
        emit changed();
    }
}

QCoro::Task<void> SettingsScreenState::_forgetMe()
{
    QPointer<SettingsScreenState> self(this);
    QPointer<AuthProvider> session = m_auth;
    QPointer<NotificationProvider> notes = m_notifications;
    try {
        if (!session || !session->user() || !session->user()->staffDetails.id)
            co_return;
        const std::int64_t staffId = *session->user()->staffDetails.id;
        // The backend drops this staff member's quick login on this till; the till keeps its
        // device record and the other remembered staff.
        co_await QuickLoginService::forget(staffId, true);
        if (session)
            co_await session->refreshRememberedStaff();
        if (self && notes)
            notes->showSuccess(t(QStringLiteral("auth.forget_me_done")));
    } catch (...) {
        // Ends silently: the staff member can try again.
    }
}

QCoro::Task<void> SettingsScreenState::_performLogout(std::function<void()> onDone)
{
    if (loggingOut)
        co_return;
    QPointer<SettingsScreenState> self(this);
    loggingOut = true;
    emit changed();
    QPointer<AuthProvider> session = m_auth;
    QPointer<NotificationProvider> notes = m_notifications;
    try {
        // The till's open sale is parked before the session goes; when it cannot be, the
        // staff member stays signed in with the sale, and is told so here.
        auto asked = tillRefusalToLeave();
        const std::optional<QString> refusal = co_await std::move(asked);
        if (refusal) {
            if (self) {
                _tellSaleKept(*refusal);
                loggingOut = false;
                emit changed();
            }
            co_return;
        }
        if (session)
            co_await session->logout();
        // The end of the session has usually taken this page away by now: the word is said
        // app-wide, on the page that follows.
        if (notes)
            notes->showSuccess(t(QStringLiteral("auth.logoutSuccessful")));
        if (self && onDone)
            onDone();
    } catch (const std::exception &e) {
        if (self && notes)
            notes->showError(QStringLiteral("Logout failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        if (self && notes)
            notes->showError(QStringLiteral("Logout failed: ") + QStringLiteral("unknown failure"));
    }
    if (self) {
        loggingOut = false;
        emit changed();
    }
}

QCoro::Task<void> SettingsScreenState::changeShop(std::function<void()> go)
{
    QPointer<SettingsScreenState> self(this);
    // Asked here rather than left to the router: a refusal is then said on this page.
    auto asked = tillRefusalToLeave();
    const std::optional<QString> refusal = co_await std::move(asked);
    if (!self)
        co_return;
    if (refusal) {
        _tellSaleKept(*refusal);
        co_return;
    }
    if (go)
        go();
}

void SettingsScreenState::_tellSaleKept(const QString &told)
{
    if (m_notifications)
        m_notifications->showError(told.isEmpty() ? t(QStringLiteral("settings.sale_kept")) : told);
}

QCoro::Task<void> SettingsScreenState::switchStaff()
{
    QPointer<AuthProvider> session = m_auth;
    if (session)
        co_await session->lock();
}

} // namespace mirevo
