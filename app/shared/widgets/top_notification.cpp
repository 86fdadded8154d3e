#include "shared/widgets/top_notification.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace mirevo {

namespace {
constexpr int kEdge = 16;
constexpr int kShadow = 10;
constexpr int kPadH = 16;
constexpr int kPadV = 14;
constexpr int kIcon = 24;
} // namespace

TopBanner::TopBanner(OverlayHost *host, const QString &message, QColor color, int durationMs, const QString &icon)
    : TimedBanner(host, QStringLiteral("topBanner"), message, AppTextStyles::heading6(),
                  QMargins(kShadow + kPadH + (icon.isEmpty() ? 0 : kIcon + 12), kShadow + kPadV, kShadow + kPadH,
                           kShadow + kPadV),
                  durationMs, color)
    , m_color(color)
    , m_icon(icon)
{
    m_label->setAlignment(Qt::AlignCenter);
    startFollowingHost();
}

void TopBanner::relayout()
{
    const int w = m_host->width() - 2 * kEdge + 2 * kShadow;
    const int h = heightAt(w);
    setGeometry(kEdge - kShadow, m_host->topInset() + m_host->reservedTop() + kEdge - kShadow, w, h);
}

void TopBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
    p.setPen(Qt::NoPen);
    for (int i = 1; i <= kShadow; i += 2) {
        p.setBrush(AppColors::black(8));
        p.drawRoundedRect(r.adjusted(-i / 2.0, 0, i / 2.0, i / 1.5), 12 + i / 2.0, 12 + i / 2.0);
    }
    p.setBrush(m_color);
    p.drawRoundedRect(r, 12, 12);
    if (!m_icon.isEmpty())
        wt::drawIcon(p, QRectF(r.left() + kPadH, r.center().y() - kIcon / 2.0, kIcon, kIcon), m_icon, AppColors::onBanner(m_color), kIcon);
}

TopBanner *TopNotification::show(QWidget *context, const QString &message, std::optional<QColor> color,
                                 std::optional<int> durationMs, const QString &icon)
{
    if (!context)
        return nullptr;
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        return nullptr;
    // A banner is its page's word. The page in front says it at once, whichever of its tabs
    // is selected (a till's answer heard on the dashboard); a page out of sight (covered by
    // another, or kept under the sign-in pages) says it when it is in front again, so nothing
    // lands on a page it does not belong to; a page that goes says nothing.
    QWidget *page = host->pageOf(context);
    if (page && host->shownPage() && page != host->shownPage()) {
        QPointer<QWidget> guard(context);
        host->holdForPage(page, message, [guard, message, color, durationMs, icon] {
            if (guard)
                show(guard, message, color, durationMs, icon);
        });
        return nullptr;
    }
    // Without pages to follow (a lone host), a context out of sight says nothing.
    if (!page && !context->isVisible())
        return nullptr;
    auto *banner = new TopBanner(host, message, color.value_or(defaultColor()), durationMs.value_or(kDefaultMs), icon);
    host->add(banner, OverlayHost::Layer::banner);
    if (page) {
        // Said as its page was covered by the sign-in pages and kept there (a lock that could
        // not put the sale aside): it is that page's word, so it waits with the page and is
        // said again when the page is in front, never left over the next person's sign-in.
        QPointer<QWidget> guard(context);
        QPointer<QWidget> ownPage(page);
        QObject::connect(host, &OverlayHost::keptPagesChanged, banner, [=] {
            if (!ownPage || !host->isKept(ownPage))
                return;
            host->holdForPage(ownPage, message, [guard, message, color, durationMs, icon] {
                if (guard)
                    show(guard, message, color, durationMs, icon);
            });
            // Out of the window at once (hidden, then unparented), gone with the event loop.
            banner->hide();
            banner->setParent(nullptr);
            banner->deleteLater();
        });
    }
    return banner;
}

TopBanner *TopNotification::success(QWidget *context, const QString &message)
{
    return show(context, message, AppColors::bannerSuccess(), kDefaultMs, QStringLiteral("check_circle"));
}

TopBanner *TopNotification::error(QWidget *context, const QString &message)
{
    return show(context, message, AppColors::bannerError(), kDefaultMs, QStringLiteral("error"));
}

TopBanner *TopNotification::warning(QWidget *context, const QString &message)
{
    return show(context, message, AppColors::bannerWarning(), kDefaultMs, QStringLiteral("warning"));
}

TopBanner *TopNotification::info(QWidget *context, const QString &message)
{
    return show(context, message, AppColors::bannerInfo(), kDefaultMs, QStringLiteral("info"));
}

} // namespace mirevo
