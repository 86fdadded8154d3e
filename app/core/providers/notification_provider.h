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

    const std::optional<NotificationModel> &current() const { return m_current; }
    // Grows with every notification shown, so a card can tell a replacement from its own.
    std::uint64_t serial() const { return m_serial; }

    void showSuccess(const QString &message);
    void showError(const QString &message);
    void hideNotification();

signals:
    void changed();

private:
    void show(const NotificationModel &model);

    std::optional<NotificationModel> m_current;
    std::uint64_t m_serial = 0;
};

} // namespace mirevo
