#include "core/providers/notification_provider.h"

namespace mirevo {

QString toString(NotificationType type)
{
    switch (type) {
    case NotificationType::success: return QStringLiteral("NotificationType.success");
    case NotificationType::error: return QStringLiteral("NotificationType.error");
    case NotificationType::warning: return QStringLiteral("NotificationType.warning");
    case NotificationType::info: return QStringLiteral("NotificationType.info");
    }
    return QStringLiteral("NotificationType.success");
}

QString NotificationModel::toString() const
{
    return QStringLiteral("NotificationModel{message: ") + message + QStringLiteral(", type: ")
        + mirevo::toString(type) + QStringLiteral("}");
}

NotificationProvider &NotificationProvider::instance()
{
    static auto *provider = new NotificationProvider;
    return *provider;
}

NotificationProvider::NotificationProvider(QObject *parent)
    : QObject(parent)
{
}

NotificationProvider::~NotificationProvider()
{
    // Listeners go with the object; clearing here must not notify them.
    const QSignalBlocker blocker(this);
    m_current.reset();
    m_held.reset();
}

void NotificationProvider::showSuccess(const QString &message)
{
    show({message, NotificationType::success, 4000});
}

void NotificationProvider::showArrival(const QString &message)
{
    if (m_held)
        return;
    show({message, NotificationType::success, 4000, false, true});
}

void NotificationProvider::showError(const QString &message)
{
    show({message, NotificationType::error, 6000});
}

void NotificationProvider::show(const NotificationModel &model)
{
    m_current = model;
    ++m_serial;
    emit changed();
}

void NotificationProvider::hideNotification()
{
    if (!m_current)
        return;
    m_current.reset();
    ++m_serial; // the held notice, when there is one, comes back as a notification of its own
    emit changed();
}

void NotificationProvider::hold(const QString &message)
{
    const NotificationModel model{message, NotificationType::warning, 0, true};
    // Any other notification on screen keeps its time, and the notice follows it.
    const bool dropArrival = m_current && m_current->arrival;
    if (m_held == model && !dropArrival)
        return;
    m_held = model;
    if (dropArrival)
        m_current.reset();
    // A notification on screen keeps its serial (and its time); the notice is new when shown.
    if (!m_current)
        ++m_serial;
    emit changed();
}

void NotificationProvider::release()
{
    if (!m_held)
        return;
    m_held.reset();
    if (!m_current)
        ++m_serial;
    emit changed();
}

} // namespace mirevo
