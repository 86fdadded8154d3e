#pragma once
// Coloured banners over the top of the window. Each call adds its own banner, the
// newest on top; each leaves after its own display time. No queue.
#include "core/theme/app_colors.h"
#include "shared/widgets/timed_banner.h"

#include <QColor>

#include <optional>

namespace mirevo {

class TopBanner : public TimedBanner
{
    Q_OBJECT
public:
    TopBanner(OverlayHost *host, const QString &message, QColor color, int durationMs, const QString &icon);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void relayout() override;

private:
    QColor m_color;
    QString m_icon;
};

class TopNotification
{
public:
    static constexpr int kDefaultMs = 3000;
    static QColor defaultColor() { return AppColors::bannerSuccess(); }

    // Shows at once when the context lies on the page in front (any tab of it); waits for
    // its page when that is out of sight, and answers none then; nothing for a lone context.
    static TopBanner *show(QWidget *context, const QString &message, std::optional<QColor> color = std::nullopt,
                           std::optional<int> durationMs = std::nullopt, const QString &icon = {});
    static TopBanner *success(QWidget *context, const QString &message);
    static TopBanner *error(QWidget *context, const QString &message);
    static TopBanner *warning(QWidget *context, const QString &message);
    static TopBanner *info(QWidget *context, const QString &message);
};

} // namespace mirevo
