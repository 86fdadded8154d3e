/*
 * Floats a message over the bottom of an overlay host's window. `show` finds the host from a
 * context widget, expires any snack bar already in the banner layer, and then adds the new one to
 * that layer. `relayout` centres it at up to 560 px wide, 16 px above the bottom. `paintEvent`
 * fills it with the given colour at the theme's small corner radius.
 */
#include "shared/widgets/snack_bar.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/overlay_host.h"

#include <QPainter>

namespace mirevo {

namespace {
constexpr int kEdge = 16;   // floating: apart from the window's edges
constexpr int kMaxWidth = 560;
constexpr int kPadH = 16;
constexpr int kPadV = 14;
} // namespace

SnackBar::SnackBar(OverlayHost *host, const QString &message, QColor background, int durationMs)
    // The theme's snack bar look: body text in white (dark where white would not read),
    // corners of the small radius.
    : TimedBanner(host, QStringLiteral("snackBar"), message, AppTextStyles::body2(), QMargins(kPadH, kPadV, kPadH, kPadV),
                  durationMs, background)
    , m_background(background)
{
    startFollowingHost();
}

void SnackBar::relayout()
{
    // On a 400 px host the width is min(560, 400 - 32) = 368, so x = (400 - 368) / 2 = 16. On a
    // 1000 px host the bar stays 560 wide at x = 220.
    const int w = std::min(kMaxWidth, m_host->width() - 2 * kEdge);
    const int h = heightAt(w);
    setGeometry((m_host->width() - w) / 2, m_host->height() - kEdge - h, w, h);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    const qreal radius = AppDimensions::borderRadiusSmAll();
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

SnackBar *SnackBar::show(QWidget *context, const QString &message, QColor background, int durationMs)
{
    if (!context || !context->isVisible())
        return nullptr;
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        return nullptr;
    // Each snack bar already in the banner layer expires first, so the new message takes the place
    // of the one shown. Other banners in that layer are left alone.
    for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
        if (auto *shown = qobject_cast<SnackBar *>(w))
            shown->expire();
    auto *bar = new SnackBar(host, message, background, durationMs);
    host->add(bar, OverlayHost::Layer::banner);
    return bar;
}

SnackBar *SnackBar::error(QWidget *context, const QString &message) { return show(context, message, AppColors::bannerError()); }

} // namespace mirevo
