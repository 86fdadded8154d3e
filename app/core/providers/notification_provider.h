#pragma once
// The one app-wide toast: at most one current notification, no queue.
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

// Declared order matters: the toast card picks colours and icon by it.
enum class NotificationType { success, error, warning, info };

QString toString(NotificationType type);

struct NotificationModel
{
    QString message;
    NotificationType type = NotificationType::success;
    int durationMs = 4000;
    // Stays until released (no timer, not dismissed by a tap).
    bool held = false;
    // Tells a person they are in (signed in, shop chosen).
    bool arrival = false;

    QString toString() const;
    bool operator==(const NotificationModel &) const = default;
};

class NotificationProvider : public QObject
{
    Q_OBJECT
public:
    static NotificationProvider &instance();

    explicit NotificationProvider(QObject *parent = nullptr);
    ~NotificationProvider() override;

    // The notification shown: the latest one, else the held one.
    const std::optional<NotificationModel> &current() const { return m_current ? m_current : m_held; }
    // Grows with every notification shown, so a card can tell a replacement from its own.
    std::uint64_t serial() const { return m_serial; }

    // Over a held notice a success or an error shows for its own time, and the notice comes
    // back after it.
    void showSuccess(const QString &message);
    void showError(const QString &message);
    // A success that tells a person they are in (signed in, a shop chosen): while a notice
    // holds them back it would say the opposite, so it is not shown then.
    void showArrival(const QString &message);
    void hideNotification();

    // A warning that stays until released or replaced by another held one: why staff wait.
    // It takes the place of an arrival on screen, which it contradicts.
    void hold(const QString &message);
    void release();
    const std::optional<NotificationModel> &held() const { return m_held; }

signals:
    void changed();

private:
    void show(const NotificationModel &model);

    std::optional<NotificationModel> m_current;
    std::optional<NotificationModel> m_held;
    std::uint64_t m_serial = 0;
};

} // namespace mirevo
