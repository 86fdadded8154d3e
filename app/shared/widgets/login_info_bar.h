#pragma once
// One line of till facts (device, version, API host) and the environment pill, at the
// bottom of the sign-in and staff-switch screens. The pill's chooser switches the
// environment, forgets the till's device record and runs the session start again.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class QBoxLayout;
class QLabel;

namespace mirevo {

class AuthProvider;
class EnvironmentProvider;

// The outlined, pill-shaped environment button.
class EnvironmentPill : public QAbstractButton
{
    Q_OBJECT
public:
    explicit EnvironmentPill(QWidget *parent = nullptr);
    void setLook(const QString &text, QColor color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

class LoginInfoBar : public QWidget
{
    Q_OBJECT
public:
    // Follows the given holders, else the app's environment holder and the session of the run.
    explicit LoginInfoBar(QWidget *parent = nullptr, EnvironmentProvider *environment = nullptr,
                          AuthProvider *auth = nullptr);

    QString infoText() const;
    EnvironmentPill *pill() const { return m_pill; }
    bool isLoaded() const { return m_loaded; }

    // The pill's action: chooser, then switch, forget the device record, start again.
    QCoro::Task<> switchEnvironment();

signals:
    // Every finished run of the pill's action (also when nothing was chosen).
    void switchFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _load();
    QCoro::Task<> _switch();
    void refresh();
    void placePill();

    QPointer<EnvironmentProvider> m_environment;
    QPointer<AuthProvider> m_auth;
    QBoxLayout *m_layout = nullptr;
    QLabel *m_info = nullptr;
    EnvironmentPill *m_pill = nullptr;
    QString m_deviceCode;
    QString m_version;
    bool m_loaded = false;
    bool m_loadStarted = false;
};

} // namespace mirevo
