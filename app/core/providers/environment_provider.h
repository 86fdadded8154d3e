#pragma once
// The app-wide holder of the backend environment, production or staging. The choice lives
// in the secure store; switching stores it, rebuilds the API client and notifies.
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <stdexcept>

namespace mirevo {

class EnvironmentProvider : public QObject
{
    Q_OBJECT
public:
    explicit EnvironmentProvider(QObject *parent = nullptr);
    ~EnvironmentProvider() override;

    // The holder of the run (the first one made and still alive), for the widgets that
    // show the environment without being handed one; nullptr before the app makes it.
    static EnvironmentProvider *current();

    const QString &environment() const { return m_environment; }
    bool isProduction() const { return m_environment == u"production"; }
    bool isStaging() const { return m_environment == u"staging"; }

    // Mirrors the API client's base URL; production when there is no client yet.
    void initialize();

    // Throws std::invalid_argument ("Invalid environment: " + value) for anything but
    // "production" and "staging", changing nothing; std::runtime_error ("Failed to set
    // environment: " + cause) when the store refuses either key (the choice is put back) or
    // the client cannot be rebuilt. The holder then names the environment the client still
    // uses, and listeners are not told.
    QCoro::Task<void> setEnvironment(QString value);
    QCoro::Task<void> switchToProduction();
    QCoro::Task<void> switchToStaging();

    // Drops every listener; the holder stays usable.
    void dispose();

signals:
    void changed();

private:
    // Writes both keys; throws when either is refused.
    QCoro::Task<void> _saveEnvironment(QString value);
    // The environment of the API client in force.
    static QString clientEnvironment();

    QString m_environment = QStringLiteral("production");
};

} // namespace mirevo
