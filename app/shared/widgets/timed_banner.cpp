#include "shared/widgets/timed_banner.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/overlay_host.h"

#include <QHBoxLayout>
#include <QLabel>

namespace mirevo {

TimedBanner::TimedBanner(OverlayHost *host, const QString &name, const QString &message, const TextStyle &style,
                         QMargins margins, int durationMs, const QColor &fill)
    : QWidget(host)
    , m_host(host)
{
    setObjectName(name);
    setAttribute(Qt::WA_TranslucentBackground);
    // A banner has no action of its own: every click goes through to what lies beneath
    // (a back arrow, a tab, a header button), also while the banner covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(margins);
    m_label = new QLabel(this);
    m_label->setObjectName(name + QStringLiteral("Text"));
    // Backend text: never interpreted as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("background: transparent;"));
    style.withColor(AppColors::onBanner(fill)).applyTo(m_label);
    m_label->setText(message);
    layout->addWidget(m_label);
    m_life.setSingleShot(true);
    m_life.setInterval(durationMs);
    connect(&m_life, &QTimer::timeout, this, &TimedBanner::expire);
    m_life.start();
}

void TimedBanner::startFollowingHost()
{
    connect(m_host, &OverlayHost::resized, this, [this] { relayout(); });
    relayout();
}

QString TimedBanner::message() const
{
    return m_label->text();
}

int TimedBanner::heightAt(int w) const
{
    return layout()->hasHeightForWidth() ? layout()->heightForWidth(w) : sizeHint().height();
}

void TimedBanner::expire()
{
    m_life.stop();
    hide();
    deleteLater();
}

} // namespace mirevo
