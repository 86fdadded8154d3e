#pragma once
// The settings: who is signed in and for which shop and till type, the look, language,
// environment, shop change, printers and the six till preferences, the account actions
// and the program's information. The third tab of the shell, and "/settings" alone.
#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLayout;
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

private:
    // The page is built once. What it shows of the session, the theme mode, the language and
    // its own state is set on the same widgets by refresh(): nothing is built again, so the
    // scroll position, the keyboard focus and an open drop-down stay where they are.
    void refresh();
    // Runs `update` now and on every refresh.
    void bind(std::function<void()> update);
    QWidget *_buildUserProfileSection();
    QWidget *_buildAppSettingsSection();
    QWidget *_buildAccountActionsSection();
    QWidget *_buildAppInfoSection();
    // One row of the information box: the label at the left, the value at the right.
    static QLayout *_buildInfoRow(QLabel *label, QLabel *value);

    SettingsOptions m_options;
    SettingsScreenState *m_state = nullptr;
    QPointer<AuthProvider> m_auth;
    QPointer<ThemeProvider> m_theme;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    std::vector<std::function<void()>> m_updates;
    bool m_logoutDialogOpen = false;
    bool m_exitDialogOpen = false;
};

} // namespace mirevo
