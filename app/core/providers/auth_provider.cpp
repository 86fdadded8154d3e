#include "core/providers/auth_provider.h"
#include "core/providers/shop_choices.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/before_leave_hook.h"
#include "core/services/shop_pos_type.h"
#include "core/services/unknown_outcome.h"
#include "core/utils/localization.h"
#include "core/services/quick_login_service.h"
#include "core/services/realtime_client.h"
#include "core/services/suspension_service.h"
#include "core/utils/log.h"

#include <QCoroSignal>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace mirevo {

namespace {

int &shopChoiceCount()
{
    static int count = 0;
    return count;
}

} // namespace

int completedShopChoices()
{
    return shopChoiceCount();
}

namespace {

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

bool isRealToken(const std::optional<QString> &token)
{
    return token && *token != QLatin1String("undefined") && *token != QLatin1String("null");
}

// Background work after a sign-in or shop choice (device registration, the shop list).
int backgroundUnderWay = 0;

// Registrations of this till not yet answered: each goes out with the session's token.
class RegistrationsUnderWay : public QObject
{
    Q_OBJECT
public:
    int count = 0;
    void end()
    {
        if (--count == 0)
            emit settled();
    }

signals:
    void settled();
};

RegistrationsUnderWay &registrations()
{
    static auto *r = new RegistrationsUnderWay; // kept for the run
    return *r;
}

// Background work whose failure must not reach anyone (it has nobody to report to).
QCoro::Task<void> registerQuietly(std::optional<std::int64_t> shopId)
{
    ++backgroundUnderWay;
    ++registrations().count;
    try {
        auto task = QuickLoginService::registerDevice(shopId);
        co_await std::move(task);
    } catch (...) {
        logCaught(lcAuth, "device registration failed");
    }
    registrations().end();
    --backgroundUnderWay;
}

QCoro::Task<void> removeQuietly(QString k, std::shared_ptr<bool> failed)
{
    try {
        co_await AppStorage::remove(k);
    } catch (...) {
        logCaught(lcAuth, "a session key could not be removed");
        *failed = true;
    }
}

} // namespace

AuthProvider::AuthProvider(QObject *parent) : QObject(parent) {}

int AuthProvider::backgroundWork() { return backgroundUnderWay; }

AuthProvider &AuthProvider::instance()
{
    static AuthProvider *provider = new AuthProvider; // kept for the run
    return *provider;
}

QCoro::Task<void> AuthProvider::start()
{
    QPointer<AuthProvider> self(this);
    co_await refreshRememberedStaff();
    if (!self)
        co_return;
    m_isInitialized = true;
    emit changed();
    try {
        co_await QuickLoginService::sync();
    } catch (...) {
        // an unreachable backend or store leaves the device state as it was
        logCaught(lcAuth, "device state sync failed");
    }
    if (self)
        co_await refreshRememberedStaff();
}

QCoro::Task<void> AuthProvider::_signOutsSettled()
{
    QPointer<AuthProvider> self(this);
    while (self && m_signingOut > 0)
        co_await qCoro(this, &AuthProvider::signOutFinished);
}

QCoro::Task<LoginResult> AuthProvider::login(UserCredentials credentials, std::optional<ApiResponse> prefetched)
{
    QPointer<AuthProvider> self(this);
    emit changed();
    co_await _signOutsSettled();
    if (!self)
        co_return LoginResult{false, QStringLiteral("Unexpected response format")};
    try {
        ApiResponse answer;
        if (prefetched)
            answer = std::move(*prefetched);
        else
            answer = co_await ApiService::login(credentials);
        if (!self)
            co_return LoginResult{false, QStringLiteral("Unexpected response format")};
        const Json &data = answer.data ? *answer.data : Json();
        const Json &token = jsonAt(data, "access_token");
        const Json &userMap = jsonAt(data, "user");
        // Without a token every later request would be refused: that is no sign-in.
        const bool hasToken = token.is_string() ? !token.get<std::string>().empty() : token.is_number();
        if (!answer.success || data.is_null() || !userMap.is_object() || !hasToken) {
            m_isInitialized = true;
            emit changed();
            co_return LoginResult{false, answer.success ? QStringLiteral("Unexpected response format")
                                                        : answer.messageOr(QStringLiteral("Unexpected response format"))};
        }

        Json userJson = userMap;
        if (!userJson.contains("shops") || userJson["shops"].is_null())
            userJson["shops"] = Json::array();
        const User user = User::fromJson(userJson);

        // Every later request reads the bearer token from storage: a till that could not
        // keep it would show a signed-in screen whose requests all go out without it.
        bool tokenStored = false;
        bool diskFull = false;
        try {
            const QString tokenText = jsonText(token);
            co_await AppStorage::write(key(storage_keys::token), tokenText);
            co_await AppStorage::write(key(storage_keys::authToken), tokenText);
            tokenStored = true;
        } catch (const StorageError &e) {
            logCaught(lcAuth, "the session token could not be stored");
            diskFull = e.diskFull();
        } catch (...) {
            logCaught(lcAuth, "the session token could not be stored");
        }
        if (!tokenStored) {
            auto failed = std::make_shared<bool>(false);
            co_await removeQuietly(key(storage_keys::token), failed);
            co_await removeQuietly(key(storage_keys::authToken), failed);
            if (self) {
                m_isInitialized = true;
                emit changed();
            }
            co_return LoginResult{false,
                                  t(diskFull ? QStringLiteral("auth.session_not_saved_disk_full")
                                             : QStringLiteral("auth.session_not_saved")),
                                  true};
        }
        try {
            co_await AppStorage::write(key(storage_keys::user), toQString(user.toJson()));
            co_await AppStorage::write(key(storage_keys::userId), QString::number(user.id));
        } catch (...) {
            // The signed-in user is held in memory for this run; only a restart needs it.
            logCaught(lcAuth, "the signed-in user could not be stored");
        }

        std::optional<std::int64_t> shop = user.staffDetails.defaultShopId;
        if (!shop)
            shop = co_await _deviceShopFor(user.staffDetails);
        bool required = user.staffDetails.requiresShopSelection;
        if (shop) {
            try {
                co_await AppStorage::write(key(storage_keys::currentShopId), QString::number(*shop));
            } catch (...) {
                logCaught(lcAuth, "the current shop could not be stored");
            }
            try {
                co_await AppStorage::write(key(storage_keys::deviceShop),
                                           QStringLiteral("%1:%2").arg(user.staffDetails.partnerId).arg(*shop));
            } catch (...) {
                logCaught(lcAuth, "the till's shop could not be stored");
            }
            required = false;
        }
        if (!self)
            co_return LoginResult{false, QStringLiteral("Unexpected response format")};

        m_isInitialized = true;
        m_isAuthenticated = true;
        m_user = user;
        m_currentShopId = shop;
        m_currentShopName.reset();
        m_requiresShopSelection = required;
        m_shopPosTypeKnown = _rememberShopPosType();
        const std::uint64_t session = ++m_session;
        emit changed();

        try {
            co_await AppStorage::write(key(storage_keys::userId), QString::number(user.id));
            co_await RealtimeClient::initialize();
        } catch (...) {
            // The till works without the realtime channel; it reconnects on its own.
            logCaught(lcAuth, "realtime start after sign-in failed");
        }
        // A lock or sign-out while the channel was awaited ended this session (its close
        // wakes the wait): nothing more is done for it, least of all a registration sent
        // with its revoked token, which would leave the till unknown to the backend.
        if (!self || m_session != session)
            co_return LoginResult{true, QStringLiteral("Login successful")};

        if (shop)
            _loadShops();

        const auto &device = QuickLoginService::device().value();
        const bool tillBoundToPartner =
            device && device->shopId && device->partnerId == user.staffDetails.partnerId;
        registerQuietly(tillBoundToPartner ? std::nullopt : shop);

        co_return LoginResult{true, QStringLiteral("Login successful")};
    } catch (const std::exception &e) {
        logCaught(lcAuth, "sign-in failed");
        if (self) {
            m_isInitialized = true;
            emit changed();
        }
        co_return LoginResult{false, QString::fromUtf8(e.what())};
    } catch (...) {
        logCaught(lcAuth, "sign-in failed");
        if (self) {
            m_isInitialized = true;
            emit changed();
        }
        co_return LoginResult{false, QStringLiteral("Unexpected response format")};
    }
}

QCoro::Task<std::optional<std::int64_t>> AuthProvider::_deviceShopFor(UserStaffDetails details)
{
    try {
        QStringList pair;
        const auto &device = QuickLoginService::device().value();
        if (device && device->shopId) {
            pair << QString::number(device->partnerId) << QString::number(*device->shopId);
        } else {
            const auto stored = co_await AppStorage::read(key(storage_keys::deviceShop));
            if (!stored)
                co_return std::nullopt;
            pair = stored->split(QLatin1Char(':'));
        }
        if (pair.size() != 2)
            co_return std::nullopt;
        bool ok = false;
        const qint64 partner = pair[0].toLongLong(&ok);
        if (!ok || partner != details.partnerId)
            co_return std::nullopt;
        const qint64 candidate = pair[1].toLongLong(&ok);
        if (!ok)
            co_return std::nullopt;
        if (details.shopsIds && !details.shopsIds->isEmpty() && !details.shopsIds->contains(candidate))
            co_return std::nullopt;
        co_return candidate;
    } catch (...) {
        logCaught(lcAuth, "the till's shop could not be read");
        co_return std::nullopt;
    }
}

QCoro::Task<void> AuthProvider::_loadShops()
{
    QPointer<AuthProvider> self(this);
    ++backgroundUnderWay;
    struct Done
    {
        ~Done() { --backgroundUnderWay; }
    } done;
    try {
        if (!m_user)
            co_return;
        const std::int64_t userId = m_user->id;
        const ApiResponse answer = co_await ApiService::getShops(m_user->staffDetails.partnerId);
        if (!self || !m_user || m_user->id != userId || !answer.success || !answer.data || !answer.data->is_object())
            co_return;
        const Json &list = jsonAt(*answer.data, "data");
        if (!list.is_array())
            co_return;
        QList<Shop> shops;
        for (const Json &s : list)
            shops.append(Shop::fromJson(s));
        // The list is kept only once it is stored: a store that refuses it leaves the session
        // as it was. Another sign-in while the write ran takes its own list.
        User withShops = m_user->copyWith(shops);
        co_await AppStorage::write(key(storage_keys::user), toQString(withShops.toJson()));
        if (!self || !m_user || m_user->id != userId)
            co_return;
        m_user = std::move(withShops);
        _updateCurrentShopName();
        // Only when the sign-in's own list did not name the shop: a later choice stands.
        if (!m_shopPosTypeKnown)
            m_shopPosTypeKnown = _rememberShopPosType();
        emit changed();
    } catch (...) {
        // the shop name stays unknown; nothing else depends on it
        logCaught(lcAuth, "the partner's shops could not be loaded");
    }
}

bool AuthProvider::_rememberShopPosType()
{
    // The till opens with the type the preference holds. The shop chooser writes it for the
    // shop chosen there; a sign-in straight into the staff member's own (or the till's) shop
    // writes it here, or that shop would open as whichever shop was chosen last.
    if (!m_currentShopId || !m_user)
        return false;
    for (const Shop &shop : m_user->shops) {
        if (shop.id == *m_currentShopId) {
            // A disk that refuses the write does not undo the sign-in: the till runs with
            // the shop's type for now and staff hear that it was not saved.
            ShopPosType::storeOrKeepForRun(shop.posType);
            return true;
        }
    }
    return false;
}

void AuthProvider::_updateCurrentShopName()
{
    if (!m_currentShopId || !m_user || m_user->shops.isEmpty()) {
        m_currentShopName.reset();
        return;
    }
    for (const auto &s : m_user->shops) {
        if (s.id == *m_currentShopId) {
            m_currentShopName = s.name;
            return;
        }
    }
    m_currentShopName = m_user->shops.first().name;
}

QCoro::Task<QuickLoginResult> AuthProvider::quickLogin(RememberedStaff member, QString pin)
{
    QPointer<AuthProvider> self(this);
    co_await _signOutsSettled();
    if (!self)
        co_return QuickLoginResult{std::nullopt, false, std::nullopt};
    ApiResponse answer;
    try {
        const QString deviceId = co_await QuickLoginService::deviceId();
        answer = co_await ApiService::quickLogin(deviceId, pin, member.token, member.staffId);
    } catch (const std::exception &e) {
        logCaught(lcAuth, "quick login failed");
        co_return QuickLoginResult{QString::fromUtf8(e.what()), false, std::nullopt};
    }
    if (!self)
        co_return QuickLoginResult{answer.message, false, answer.code};

    if (answer.success) {
        const LoginResult result = co_await login(UserCredentials::empty(), answer);
        co_return QuickLoginResult{result.message, result.success, std::nullopt};
    }

    if (answer.code == QLatin1String("device_unknown")) {
        try {
            co_await QuickLoginService::forget(member.staffId, false);
        } catch (...) {
            logCaught(lcAuth, "a remembered staff member could not be forgotten");
        }
        if (self)
            co_await refreshRememberedStaff();
    }
    // A sign-in whose answer was lost holds no session here: the PIN is simply asked again.
    if (answer.outcomeUnknown())
        co_return QuickLoginResult{unknownOutcomeText(answer, QStringLiteral("auth.pin_login_outcome_unknown")), false, std::nullopt};
    co_return QuickLoginResult{answer.message, false, answer.code};
}

QCoro::Task<void> AuthProvider::selectShop(std::int64_t shopId)
{
    emit changed();
    std::optional<QString> refusal;
    if (!m_user)
        refusal = QStringLiteral("User must be authenticated");
    else if (m_user->shops.isEmpty())
        refusal = QStringLiteral("User has no shops available");
    else if (std::none_of(m_user->shops.cbegin(), m_user->shops.cend(), [&](const Shop &s) { return s.id == shopId; }))
        refusal = QStringLiteral("Selected shop ID %1 not found in user's shops").arg(shopId);
    if (refusal) {
        m_isInitialized = true;
        emit changed();
        throw SessionError(refusal->toStdString());
    }

    QPointer<AuthProvider> self(this);
    const std::int64_t partnerId = m_user->staffDetails.partnerId;
    try {
        co_await AppStorage::write(key(storage_keys::currentShopId), QString::number(shopId));
        co_await AppStorage::write(key(storage_keys::requiresShopSelection), QStringLiteral("false"));
        co_await AppStorage::write(key(storage_keys::deviceShop), QStringLiteral("%1:%2").arg(partnerId).arg(shopId));
        registerQuietly(shopId);
    } catch (...) {
        // The choice holds for this run; the till asks again after a restart.
        logCaught(lcAuth, "the chosen shop could not be stored");
    }
    if (!self)
        co_return;
    m_isInitialized = true;
    m_currentShopId = shopId;
    _updateCurrentShopName();
    m_requiresShopSelection = false;
    ++shopChoiceCount();
    emit changed();
}

QCoro::Task<void> AuthProvider::updateUserData(User user)
{
    m_user = user;
    co_await AppStorage::write(key(storage_keys::user), toQString(user.toJson()));
}

QCoro::Task<void> AuthProvider::logout()
{
    QPointer<AuthProvider> self(this);
    emit changed();
    try {
        SuspensionService::clear();
    } catch (...) {
        logCaught(lcAuth, "suspension state could not be cleared");
    }

    // One sign-out at a time: one asked while another still finishes behind the sign-in page
    // ends after it (the backend hears of the session once, and whoever awaits this one knows
    // the till is signed out in full).
    co_await _signOutsSettled();
    if (!self)
        co_return;

    // The session ends for the till at once: its pages go (or are covered) now, and nobody
    // works on a till being signed out while the steps below wait behind the sign-in page. A
    // new sign-in waits for them (_signOutsSettled).
    ++m_signingOut;
    const std::uint64_t session = ++m_session;
    m_isInitialized = true;
    m_isAuthenticated = false;
    m_user.reset();
    m_currentShopId.reset();
    m_currentShopName.reset();
    m_requiresShopSelection = false;
    emit changed();

    // A sign-out before the registration has gone out would have it refused, and a till the
    // backend does not know forgets every remembered staff member at its next state check.
    while (registrations().count > 0)
        co_await qCoro(&registrations(), &RegistrationsUnderWay::settled);

    try {
        auto token = co_await AppStorage::read(key(storage_keys::token));
        if (!token)
            token = co_await AppStorage::read(key(storage_keys::authToken));
        if (isRealToken(token))
            co_await ApiService::logout();
    } catch (...) {
        // the backend is told when it can be; the till signs out regardless
        logCaught(lcAuth, "sign-out request failed");
    }

    try {
        RealtimeClient::close();
    } catch (...) {
        logCaught(lcAuth, "realtime close failed");
    }
    auto failed = std::make_shared<bool>(false);
    auto a = removeQuietly(key(storage_keys::token), failed);
    auto b = removeQuietly(key(storage_keys::authToken), failed);
    auto c = removeQuietly(key(storage_keys::user), failed);
    auto d = removeQuietly(key(storage_keys::currentShopId), failed);
    co_await a;
    co_await b;
    co_await c;
    co_await d;

    if (!self)
        co_return;
    // A refusal for the session that ended, answered while the steps above waited, does not
    // hold for whoever signs in next.
    try {
        SuspensionService::clear();
    } catch (...) {
        logCaught(lcAuth, "suspension state could not be cleared");
    }
    --m_signingOut;
    // Signed out already; told again as the sign-out's end (a newer sign-out tells its own).
    if (m_session == session)
        emit changed();
    emit signOutFinished();
}

QCoro::Task<void> AuthProvider::lock()
{
    QPointer<AuthProvider> self(this);
    if (m_locking) {
        co_await qCoro(this, &AuthProvider::lockFinished);
        co_return;
    }
    m_locking = true;
    try {
        const bool mayLeave = co_await runBeforeLeaveHook();
        if (self)
            co_await refreshRememberedStaff();
        if (self) {
            // The pages that the sign-out leaves take the till's answer given above.
            const LeaveAnswered answered(mayLeave);
            co_await logout();
        }
    } catch (...) {
        // Locking always ends; the sign-in page shows whatever state remains.
        logCaught(lcAuth, "locking failed");
    }
    if (!self)
        co_return;
    m_locking = false;
    emit lockFinished();
    _syncDeviceInBackground();
}

QCoro::Task<void> AuthProvider::_syncDeviceInBackground()
{
    QPointer<AuthProvider> self(this);
    try {
        co_await QuickLoginService::sync();
    } catch (...) {
        logCaught(lcAuth, "device state sync failed");
    }
    try {
        if (self)
            co_await refreshRememberedStaff();
    } catch (...) {
        logCaught(lcAuth, "remembered staff could not be read");
    }
}

QCoro::Task<void> AuthProvider::refreshRememberedStaff()
{
    QPointer<AuthProvider> self(this);
    const bool has = !(co_await QuickLoginService::remembered()).isEmpty();
    if (self && has != m_hasRememberedStaff) {
        m_hasRememberedStaff = has;
        emit changed();
    }
}

} // namespace mirevo

#include "auth_provider.moc"
