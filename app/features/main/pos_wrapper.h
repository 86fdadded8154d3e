#pragma once
// The till tab of the navigation shell: builds the till for the current shop, keeps the
// till's full reset, and while the tab is selected puts the till's actions (sync sign,
// refresh, actions menu) into the shell's title bar.
#include "core/services/till_reset.h"
#include "features/main/tab_pages.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include <QMenu>

namespace mirevo {

class AuthProvider;

class POSWrapper : public QWidget
{
    Q_OBJECT
public:
    // Hands the shell the title-bar actions (a container widget the shell takes over),
    // or nullptr to remove them.
    using HeaderActionsFn = std::function<void(QWidget *actions)>;
    using RegisterFn = std::function<void(POSWrapper *wrapper)>;
    // The full catalogue sync; true when it ended well.
    using ForceSyncFn = std::function<QCoro::Task<bool>()>;

    struct Options
    {
        TillFactory tillFactory; // placeholder till when empty
        ForceSyncFn forceSync;   // when empty, "Force sync" reports a failure
    };

    static constexpr int kRefreshMs = 1000;
    static constexpr int kCompactWidth = 768;

    POSWrapper(AuthProvider &auth, HeaderActionsFn onHeaderActions, RegisterFn onRegister, Options options = {},
               QWidget *parent = nullptr);
    ~POSWrapper() override;

    QWidget *till() const { return m_till; }
    bool isActive() const { return _isActive; }
    bool isRefreshing() const { return _isRefreshing; }
    bool isSyncing() const { return _isSyncing; }
    bool hasResetCallback() const { return bool(_resetCallback); }
    // The menu of the last published actions (tests read its entries).
    QMenu *actionsMenu() const { return m_menu; }
    QTimer &refreshTimer() { return m_refreshTimer; }

    void registerResetCallback(TillResetFn reset);

    // Menu entry values in menu order ("" marks the divider).
    static QStringList menuValues();

public slots:
    void _onBecameActive();
    void _onBecameInactive();
    void _handlePOSAction(const QString &value);
    void _updateHeaderActions();
    void _refreshPOSData();
    // The end of the refresh pause (the refresh timer's slot).
    void _refreshDone();
    void _openCashDrawer();

public:
    QCoro::Task<void> _forceSync();
    QCoro::Task<void> _cancelTransaction();
    QCoro::Task<void> _showSyncSettings();

private:
    void setBusy(bool busy);
    QMenu *buildMenu(QWidget *parent);

    AuthProvider &m_auth;
    HeaderActionsFn m_onHeaderActions;
    RegisterFn m_onRegister;
    Options m_options;
    QWidget *m_till = nullptr;
    QPointer<QMenu> m_menu;
    QTimer m_refreshTimer;

    bool _isRefreshing = false;
    bool _isSyncing = false;
    bool _isActive = false;
    TillResetFn _resetCallback;
};

} // namespace mirevo
