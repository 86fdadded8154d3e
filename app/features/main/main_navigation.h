#pragma once
// The frame of a signed-in staff member ("/dashboard"): the dashboard, till and settings
// tabs, kept built side by side, in a wide (pill tabs in the title bar) or a narrow
// (bottom tab bar) layout. Around the pages it runs the till-wide duties: the idle lock,
// the periodic device re-check, F2 to lock, the staff switcher, the PIN offer after
// sign-in, the agreement reminder place and the title-bar slot for the till's actions.
#include "features/main/pos_wrapper.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace mirevo {

class AuthProvider;
class CustomButton;
class DeviceCode;

struct NavigationItem
{
    QString icon;
    QString labelKey;
};

class MainNavigation : public QWidget
{
    Q_OBJECT
public:
    // The PIN set-up dialog: answers the new PIN, an empty text (keep the PIN the staff
    // member has) or none (not now).
    using PinSetupFn = std::function<QCoro::Task<std::optional<QString>>(QWidget *context, bool hasPin)>;

    struct Options
    {
        std::function<QWidget *()> dashboardPage; // placeholder when empty
        std::function<QWidget *()> settingsPage;  // placeholder when empty
        POSWrapper::Options pos;
        PinSetupFn pinSetup; // no offer when empty
    };

    static constexpr int kIdleTickMs = 20'000;
    static constexpr std::int64_t kDeviceCheckMs = 120'000;
    static constexpr int kPinOfferDelayMs = 600;

    explicit MainNavigation(AuthProvider &auth, Options options = {}, QWidget *parent = nullptr);
    ~MainNavigation() override;

    static const QList<NavigationItem> &_navigationItems();
    // Wide: a landscape tablet-sized window, or one at least 1024 wide.
    static bool isWideFor(QSizeF window);

    int tabIndex() const { return _tabIndex; }
    bool isWide() const { return m_wide; }
    int lockAfterMinutes() const { return _lockAfterMinutes; }
    bool isLocking() const { return m_locking; }
    // Kept under the sign-in pages by a lock that could not put the till's sale aside: the
    // shell watches no keys or pointer, ticks no idle time and re-checks no device until it
    // is uncovered; what it had started finishes without acting.
    bool isAsleep() const { return m_asleep; }
    void setAsleep(bool asleep);
    QWidget *page(int index) const;
    POSWrapper *posWrapper() const { return _posWrapper; }
    QWidget *headerActions() const { return _headerActions; }
    // Where the agreement reminder strip goes, above the page area.
    QWidget *agreementReminderSlot() const { return m_reminderSlot; }
    QTimer &idleTimer() { return _idleTimer; }
    QTimer &pinOfferTimer() { return m_pinOfferTimer; }

    void _setCustomHeaderActions(QWidget *actions);
    void _registerPOSWrapper(POSWrapper *wrapper);

public slots:
    void _onTabChanged(int index);
    // The 20 s tick: device re-check, then the idle comparison.
    void _checkIdle();
    // The PIN offer's pause has passed: show the dialog.
    void _onPinOfferDue();

public:
    QCoro::Task<void> _lock();
    QCoro::Task<void> _checkDevice();
    QCoro::Task<void> _loadLockTime();
    QCoro::Task<void> _offerPinSetup();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildTitleBar();
    void buildBottomBar();
    void applyLayout();
    void applyColors();
    void refreshTabs();
    void refreshStaffSwitcher();
    // Tab reads the header as the screen shows it: the tabs, the page's actions, the staff
    // switch, then the agreement reminder under the bar.
    void orderHeaderTabStops();
    void placeDeviceCode();
    void onSwitchStaff();
    bool ownsEvent(QObject *watched) const;
    QCoro::Task<void> runLock(bool onlyWithRememberedStaff);
    QCoro::Task<void> presentPinOffer();

    AuthProvider &m_auth;
    Options m_options;

    int _tabIndex = 1;
    QTimer _idleTimer;
    std::int64_t _lastActivity = 0;    // monotonic ms
    std::int64_t _lastDeviceCheck = 0; // monotonic ms
    int _lockAfterMinutes = 0;
    QPointer<QWidget> _headerActions;
    QPointer<POSWrapper> _posWrapper;

    bool m_wide = true;
    bool m_locking = false;
    bool m_asleep = false;
    bool m_followsKept = false;
    bool m_hadRememberedStaff = false;
    bool m_pinOffered = false;
    bool m_pinHasPin = false;
    std::int64_t m_pinStaffId = 0;
    QTimer m_pinOfferTimer;

    QWidget *m_titleBar = nullptr;
    QGridLayout *m_titleGrid = nullptr;
    QWidget *m_pills = nullptr;
    QList<QWidget *> m_pillButtons;
    QLabel *m_title = nullptr;
    QWidget *m_right = nullptr;
    QHBoxLayout *m_actionsRow = nullptr;
    QWidget *m_staffSwitcher = nullptr;
    QLabel *m_staffName = nullptr;
    QLabel *m_personIcon = nullptr;
    CustomButton *m_switchButton = nullptr;
    QWidget *m_reminderSlot = nullptr;
    QWidget *m_pageArea = nullptr;
    QStackedWidget *m_stack = nullptr;
    DeviceCode *m_deviceCode = nullptr;
    QWidget *m_bottomBar = nullptr;
    QList<QWidget *> m_bottomItems;
};

} // namespace mirevo
