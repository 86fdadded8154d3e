#pragma once
// The one door to the secure key-value store: session, device identity, environment
// and language values, all as text. One encrypted file; see encrypted_file_store.h.
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace mirevo {

// A failure of the store; `diskFull` when a write found no room on the disk.
class StorageError : public std::runtime_error
{
public:
    explicit StorageError(const std::string &what, bool diskFull = false) : std::runtime_error(what), m_diskFull(diskFull) {}
    bool diskFull() const { return m_diskFull; }

private:
    bool m_diskFull;
};

class SecureStoreBackend
{
public:
    virtual ~SecureStoreBackend() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Keys of the store.
namespace storage_keys {
inline constexpr auto authToken = "auth_token";
inline constexpr auto token = "token";
inline constexpr auto user = "user";
inline constexpr auto userId = "user_id";
inline constexpr auto currentShopId = "current_shop_id";
inline constexpr auto requiresShopSelection = "requires_shop_selection";
inline constexpr auto deviceShop = "device_shop";
inline constexpr auto selectedEnvironment = "selected_environment";
inline constexpr auto apiBaseUrl = "api_base_url";
inline constexpr auto userLanguage = "user_language";
inline constexpr auto quickLoginDeviceId = "quick_login_device_id";
inline constexpr auto quickLoginStaff = "quick_login_staff";
inline constexpr auto onboardingCompleted = "onboarding_completed";
} // namespace storage_keys

class AppStorage
{
public:
    // Failures of the store arrive as StorageError; nothing is retried or hidden here.
    static QCoro::Task<std::optional<QString>> read(QString key);
    static QCoro::Task<void> write(QString key, QString value);
    // "delete" in the store's vocabulary; removing an absent key is no failure.
    static QCoro::Task<void> remove(QString key);

    // The store used for the run: created on first use at the platform's data folder
    // unless one was installed (tests install one over a temporary folder).
    static std::shared_ptr<SecureStoreBackend> backend();
    static void setBackend(std::shared_ptr<SecureStoreBackend> backend);
};

} // namespace mirevo
