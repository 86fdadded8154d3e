#pragma once
// The page where the signed-in staff member picks the shop this till works for. It never
// navigates: a successful choice changes the staff session and the router's redirect moves
// on (or, when opened with force=true from the settings, leaves the page open with the
// chosen card marked).
#include "core/models/shop.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace mirevo {

class AuthProvider;
class EnvironmentProvider;
class IconButton;
class NotificationProvider;
class UnifiedAppBar;

struct ShopSelectionOptions
{
    // The route's "force" was "true": never choose a shop without a tap.
    bool force = false;
    // Holders of the run unless given (tests give their own session).
    AuthProvider *auth = nullptr;
    NotificationProvider *notifications = nullptr;
    // The staging strip of the header bar follows it when given.
    EnvironmentProvider *environment = nullptr;
    // Opens the local catalogue database after a choice; a throw is reported and the
    // choice stands. None skips the step.
    std::function<QCoro::Task<void>()> initializeDatabase;
};

// The preference that holds the till type of the chosen shop ("simple", "full", "games").
inline constexpr auto selectedShopPosTypeKey = "selected_shop_pos_type";

class ShopSelectionScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ShopSelectionScreen(ShopSelectionOptions options = {}, QWidget *parent = nullptr);
    ~ShopSelectionScreen() override;

    bool isForced() const;
    bool isLoading() const;
    std::optional<std::int64_t> chosenShopId() const;
    QList<std::int64_t> shownShopIds() const;

    // What the body shows right now (object names of the views).
    QString currentView() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class ShopSelectionScreenState;
    class ShopCard;

    void build();
    void retranslate();
    void rebuild();
    void rebuildCards();
    void restyle();
    void confirmLogout();

    ShopSelectionScreenState *m_state = nullptr;
    QPointer<AuthProvider> m_auth;

    UnifiedAppBar *m_appBar = nullptr;
    IconButton *m_refresh = nullptr;
    IconButton *m_logout = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_errorView = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_noShopsView = nullptr;
    QWidget *m_listView = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_searchIcon = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QWidget *m_cards = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QWidget *m_noResults = nullptr;
    QList<QLabel *> m_texts; // labels whose text is a translation key (property "key")
    bool m_logoutOpen = false;
};

} // namespace mirevo
