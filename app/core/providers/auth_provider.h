#pragma once
// The staff session of this till: who is signed in, for which shop, whether a shop must
// still be chosen, and whether anyone is remembered for PIN quick login. Every run starts
// signed out; nothing stored brings a session back.
#include "core/models/api_response.h"
#include "core/models/remembered_staff.h"
#include "core/models/user.h"
#include "core/models/user_credentials.h"
#include "core/services/shop_pos_type.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace mirevo {

struct LoginResult
{
    bool success = false;
    QString message;
    // Refused by this device, not for the credentials: the backend took them, but the session
    // could not be kept (a full disk). The message says why; nothing typed was wrong.
    bool deviceRefused = false;
};

struct QuickLoginResult
{
    std::optional<QString> message;
    bool ok = false;
    std::optional<QString> reason; // the backend's reason code, e.g. "device_unknown"
};

// A refused shop choice; the message is meant for staff.
class SessionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class AuthProvider : public QObject
{
    Q_OBJECT
public:
    explicit AuthProvider(QObject *parent = nullptr);
    // The holder of the run, created on first use.
    static AuthProvider &instance();

    bool isInitialized() const { return m_isInitialized; }
    bool isAuthenticated() const { return m_isAuthenticated; }
    const std::optional<User> &user() const { return m_user; }
    std::optional<std::int64_t> currentShopId() const { return m_currentShopId; }
    std::optional<QString> currentShopName() const { return m_currentShopName; }
    bool requiresShopSelection() const { return m_requiresShopSelection; }
    bool hasRememberedStaff() const { return m_hasRememberedStaff; }

    // Remembered-staff flag and the till's device state; run at start and after an
    // environment switch.
    QCoro::Task<void> start();
    // Never throws: failures come back as (false, message).
    QCoro::Task<LoginResult> login(UserCredentials credentials, std::optional<ApiResponse> prefetched = std::nullopt);
    QCoro::Task<QuickLoginResult> quickLogin(RememberedStaff member, QString pin);
    // Throws SessionError for a choice the signed-in user cannot make.
    QCoro::Task<void> selectShop(std::int64_t shopId);
    // Replaces the user and stores it; a storage failure goes to the caller.
    QCoro::Task<void> updateUserData(User user);
    // Always ends signed out.
    QCoro::Task<void> logout();
    // Leaves the till for the staff switch: parks the open sale, then logs out. A lock asked
    // for while one runs waits for that one instead of parking again.
    QCoro::Task<void> lock();
    QCoro::Task<void> refreshRememberedStaff();

    // Work started after a sign-in or shop choice and not yet answered: the device's
    // registration and the shop list (nobody awaits them; tests wait for none to be left).
    static int backgroundWork();

    // The preference that holds the type of till of the shop signed in to.
    static constexpr const char *kShopPosTypeKey = ShopPosType::kKey;

signals:
    void changed();
    void lockFinished();
    // A sign-out has done all it waits for (the registration under way, the backend, the
    // stored session deleted).
    void signOutFinished();

private:
    QCoro::Task<std::optional<std::int64_t>> _deviceShopFor(UserStaffDetails details);
    QCoro::Task<void> _loadShops();
    QCoro::Task<void> _syncDeviceInBackground();
    // Waits until no sign-out is still finishing behind the pages: a new session must not
    // store its token before the old one's is told to the backend and deleted.
    QCoro::Task<void> _signOutsSettled();
    void _updateCurrentShopName();
    // Writes the current shop's till type when the user's shop list names the shop.
    bool _rememberShopPosType();

    bool m_isInitialized = false;
    bool m_isAuthenticated = false;
    std::optional<User> m_user;
    std::optional<std::int64_t> m_currentShopId;
    std::optional<QString> m_currentShopName;
    bool m_requiresShopSelection = false;
    bool m_hasRememberedStaff = false;
    bool m_locking = false;
    int m_signingOut = 0;
    // Grows with every session begun and every sign-out: work a sign-in left running checks it
    // is still the session in force before it acts for it.
    std::uint64_t m_session = 0;
    bool m_shopPosTypeKnown = false; // the sign-in wrote its shop's till type
};

} // namespace mirevo
