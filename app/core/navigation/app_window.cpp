#include "core/navigation/app_window.h"

#include "core/navigation/app_router.h"
#include "shared/widgets/no_keyboard_wrapper.h"
#include "shared/widgets/notification_toast.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/update_card.h"

#include "core/utils/desktop_utils.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>

namespace mirevo {

AppWindow::AppWindow(UpdateStateNotifier *updateState, std::function<void()> onUpdateLater,
                     std::function<void()> onUpdateInstall, NotificationProvider *notifications, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("appWindow"));
    m_host = new OverlayHost;
    setCentralWidget(m_host);

    // The router keeps a stack of pages (push); all of them live in this layer so the
    // ones below the top keep their state, only the top one is shown.
    m_pages = new QWidget;
    m_pages->setObjectName(QStringLiteral("pageLayer"));
    m_stack = new QStackedLayout(m_pages);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_host->setPage(m_pages);

    if (updateState) {
        m_updateCard = new UpdateCard(m_host, updateState, std::move(onUpdateLater), std::move(onUpdateInstall));
        m_host->add(m_updateCard, OverlayHost::Layer::updateCard);
    }
    if (notifications)
        m_toast = new NotificationToast(m_host, notifications);
    new NoKeyboardWrapper(this);
}

void AppWindow::setRouter(AppRouter *router)
{
    if (m_router)
        disconnect(m_router, nullptr, this, nullptr);
    m_router = router;
    if (!router)
        return;
    connect(router, &AppRouter::pageChanged, this, &AppWindow::showPage);
    connect(router, &AppRouter::keptPagesChanged, this, [this] {
        if (m_router)
            m_host->setKeptPages(m_router->keptPages());
    });
    m_host->setKeptPages(router->keptPages());
    if (router->currentPage())
        showPage(router->currentPage());
}

QWidget *AppWindow::shownPage() const
{
    return m_stack->currentWidget();
}

void AppWindow::showPage(QWidget *page)
{
    if (!page || m_standalone)
        return;
    if (m_stack->indexOf(page) < 0)
        m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_host->setShownPage(page);
}

void AppWindow::setStandalonePage(QWidget *page)
{
    if (m_standalone) {
        m_stack->removeWidget(m_standalone);
        m_standalone->deleteLater();
    }
    m_standalone = page;
    if (page) {
        m_stack->addWidget(page);
        m_stack->setCurrentWidget(page);
        m_host->setShownPage(page);
    } else if (m_router && m_router->currentPage()) {
        showPage(m_router->currentPage());
    }
}

void AppWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_firstFrame)
        return;
    m_firstFrame = true;
    // Queued: the window has painted by the time the event loop comes back here.
    QTimer::singleShot(0, this, [this] { emit firstFrameShown(); });
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    if (DesktopUtils::closingAfterLeave()) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The close button ends the program as its exit does: the till's open sale is parked
    // first, or the window stays and says why. Asked after this event, never inside it.
    event->ignore();
    QTimer::singleShot(0, this, [] { DesktopUtils::exitApplication(); });
}

} // namespace mirevo
