/*
 * Draws the staging strip and keeps it shown only while the environment is staging. StagingBanner
 * watches the environment provider and refreshes its own and the content's visibility on each
 * change and after each reparent. StagingBannerContent sizes itself to the 24 px band plus the
 * overlay host's top inset and runs an opacity pulse while shown. It paints the warning colour at
 * that opacity behind a centred icon and label, and calls its tap callback on a release inside it.
 */
#include "shared/widgets/staging_banner.h"

#include "core/providers/environment_provider.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/environment_dialogs.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

namespace mirevo {

namespace {
constexpr int kStripHeight = 24;
constexpr int kPulseMs = 1500;
} // namespace

StagingBannerContent::StagingBannerContent(std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("stagingBannerContent"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// This is zero when the strip is under no overlay host. Otherwise the host's inset is added above
// the band, and the label is drawn below it.
int StagingBannerContent::topInset() const
{
    const OverlayHost *host = OverlayHost::of(this);
    return host ? host->topInset() : 0;
}

QSize StagingBannerContent::sizeHint() const
{
    return {320, kStripHeight + topInset()};
}

bool StagingBannerContent::isPulsing() const
{
    return m_pulse && m_pulse->state() == QAbstractAnimation::Running;
}

void StagingBannerContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The height is fixed again on each show, because the host's inset may have changed since the
    // strip was built. For example, an inset of 20 gives a 44 px strip.
    setFixedHeight(kStripHeight + topInset());
    // The pulse is built once per showing. m_pulse is a QPointer: once hideEvent stops the group
    // and DeleteWhenStopped deletes it, the pointer reads null and the next show builds a new one.
    if (m_pulse)
        return;
    // 0.8 -> 1.0 -> 0.8 ... without end, eased both ways.
    auto *group = new QSequentialAnimationGroup(this);
    for (const auto &[from, to] : {std::pair{0.8, 1.0}, std::pair{1.0, 0.8}}) {
        auto *step = new QVariantAnimation(group);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(kPulseMs);
        step->setEasingCurve(QEasingCurve::InOutCubic);
        connect(step, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_opacity = v.toDouble();
            update();
        });
        group->addAnimation(step);
    }
    // A loop count of -1 loops forever, so the group stops, and is deleted, only when hideEvent
    // stops it.
    group->setLoopCount(-1);
    m_pulse = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void StagingBannerContent::hideEvent(QHideEvent *event)
{
    // The pulse is released with the strip.
    if (m_pulse)
        m_pulse->stop();
    QWidget::hideEvent(event);
}

void StagingBannerContent::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppColors::withAlpha(AppColors::warning(), m_opacity));

    const QRectF band(0, topInset(), width(), kStripHeight);
    const QString label = QStringLiteral("STAGING ENVIRONMENT");
    QFont font = AppTextStyles::caption().font();
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    const QFontMetricsF fm(font);
    const double textW = fm.horizontalAdvance(label);
    const double iconPx = 14;
    const double gap = 6;
    // The total is the icon, a gap, the label, a gap and the 12 px info icon, so the whole row
    // centres. For example, a 150 px label gives 14 + 6 + 150 + 6 + 12 = 188 px.
    const double total = iconPx + gap + textW + gap + 12;
    double x = (width() - total) / 2;
    wt::drawIcon(p, QRectF(x, band.center().y() - iconPx / 2, iconPx, iconPx), QStringLiteral("science"), AppColors::white(),
                 int(iconPx));
    x += iconPx + gap;
    p.setFont(font);
    p.setPen(AppColors::white());
    p.drawText(QRectF(x, band.top(), textW + 2, band.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += textW + gap;
    const QColor faint = AppColors::withAlpha(AppColors::white(), 0.8);
    wt::drawIcon(p, QRectF(x, band.center().y() - 6, 12, 12), QStringLiteral("info_outline"), faint, 12);
}

void StagingBannerContent::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the strip counts as a tap, so a press dragged off the strip and let go
    // elsewhere does nothing.
    if (rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    event->accept();
}

StagingBanner::StagingBanner(EnvironmentProvider *provider, QWidget *parent)
    : QWidget(parent), m_provider(environment_dialogs::providerOr(provider))
{
    setObjectName(QStringLiteral("stagingBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_content = new StagingBannerContent([this] { openInfo(); });
    column->addWidget(m_content);
    // Without a provider there is nothing to follow, and refresh keeps the banner hidden.
    if (m_provider)
        connect(m_provider, &EnvironmentProvider::changed, this, &StagingBanner::refresh);
    refresh();
}

void StagingBanner::refresh()
{
    // Outside staging the banner draws nothing and takes no space.
    const bool staging = m_provider && m_provider->isStaging();
    m_content->setVisible(staging);
    if (!staging)
        hide();
    else if (parentWidget())
        show(); // a banner without a parent yet is shown with the page it joins
    // This lets the parent's layout take up or give back the strip's height after the visibility
    // change.
    updateGeometry();
}

bool StagingBanner::event(QEvent *event)
{
    // After the move has finished: showing in the middle of it would be undone by it.
    if (event->type() == QEvent::ParentChange)
        QMetaObject::invokeMethod(this, &StagingBanner::refresh, Qt::QueuedConnection);
    return QWidget::event(event);
}

void StagingBanner::openInfo()
{
    environment_dialogs::showInfo(this, m_provider);
}

} // namespace mirevo
