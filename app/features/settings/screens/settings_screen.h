#pragma once
// The settings: who is signed in and for which shop and till type, the look, language,
// environment, shop change, printers and the six till preferences, the account actions
// and the program's information. The third tab of the shell, and "/settings" alone.
#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace mirevo {

class AuthProvider;
class EnvironmentProvider;
class NotificationProvider;
class SettingsScreenState;
class ThemeProvider;
class UnifiedAppBar;

struct SettingsOptions
{
    // Holders of the run unless given.
    AuthProvider *auth = nullptr;
    NotificationProvider *notifications = nullptr;
    ThemeProvider *theme = nullptr;
    EnvironmentProvider *environment = nullptr;
    // Where "go" leads (the router's); nothing happens without one.
    std::function<void(const QString &location)> navigate;
    // Puts a page without a location of its own on top of the current one (the router's
    // page stack), so going back uncovers this screen as it was; nothing opens without one.
    std::function<void(QWidget *page)> openPage;
    // Opens an address in the system browser (the desktop's by default).
    std::function<bool(const QUrl &)> openUrl;
    // Full screen on or off (the desktop helper by default).
    std::function<QCoro::Task<void>(bool)> setFullScreen;
    // Closes the program (the desktop helper by default).
    std::function<QCoro::Task<void>()> exitApplication;
};

class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    // Builds the printer settings page that openPage shows.
    static inline std::function<QWidget *()> printerSettingsPage;

    explicit SettingsScreen(SettingsOptions options = {}, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    SettingsScreenState *state() const { return m_state; }

    void _showThemePicker();
    void _navigateToShopSelection();
    void _navigateToPrinterSettings();
    void _openHelp();
    void _showLogoutConfirmation();
    void _showExitConfirmation();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    // A change of the state: a switch or a choice is set on the controls in place (the
    // focus stays, nothing is loaded again); anything else the page shows rebuilds it.
    void onStateChanged();
    // What of the state the page shows outside its switches and choices.
    QString shownOutsideControls() const;
    QWidget *_buildUserProfileSection();
    QWidget *_buildAppSettingsSection();
    QWidget *_buildAccountActionsSection();
    QWidget *_buildAppInfoSection();

    SettingsOptions m_options;
    SettingsScreenState *m_state = nullptr;
    QPointer<AuthProvider> m_auth;
    QPointer<ThemeProvider> m_theme;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    bool m_rebuildQueued = false;
    QString m_builtOutsideControls;
    QString m_lastFocus; // the object name of the control the keyboard was last on
    bool m_logoutDialogOpen = false;
    bool m_exitDialogOpen = false;
};

} // namespace mirevo
