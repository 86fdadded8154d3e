#pragma once
// The one top-level window. Its central widget is the layer host: the routed page at the
// bottom, then in-window sheets and dialogs, the update card, toasts and top banners.
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QStackedLayout;

namespace mirevo {

class AppRouter;
class NotificationProvider;
class NotificationToast;
class OverlayHost;
class UpdateCard;
class UpdateStateNotifier;

class AppWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The update card shows `updateState` and calls the two actions; the toast layer
    // follows `notifications`.
    // The window exists (hidden) before the start-up sequence sizes it; the application
    // object hands it the router afterwards.
    AppWindow(UpdateStateNotifier *updateState, std::function<void()> onUpdateLater,
              std::function<void()> onUpdateInstall, NotificationProvider *notifications, QWidget *parent = nullptr);

    // The router whose top page the page layer shows.
    void setRouter(AppRouter *router);
    AppRouter *router() const { return m_router; }

    OverlayHost *host() const { return m_host; }
    // The page layer: the router's pages, the top one shown.
    QWidget *pageLayer() const { return m_pages; }
    QWidget *shownPage() const;
    UpdateCard *updateCard() const { return m_updateCard; }
    NotificationToast *toastLayer() const { return m_toast; }

    // Replaces the routed pages by a single page (the onboarding pages); none returns
    // to the routed pages.
    void setStandalonePage(QWidget *page);

signals:
    // Once, after the window has been shown and its first frame handled.
    void firstFrameShown();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showPage(QWidget *page);

    QPointer<AppRouter> m_router;
    OverlayHost *m_host = nullptr;
    QWidget *m_pages = nullptr;
    QStackedLayout *m_stack = nullptr;
    QPointer<QWidget> m_standalone;
    UpdateCard *m_updateCard = nullptr;
    NotificationToast *m_toast = nullptr;
    bool m_firstFrame = false;
};

} // namespace mirevo
