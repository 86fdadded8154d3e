/*
 * Shows a titled card that lists recent activities as child rows, or a history icon with a note
 * when the list is empty. The widget paints only the card and its title; its column layout's top
 * margin reserves the title's height so the rows start below it. Each Row turns its activity into
 * a title, icon and colour, a "name • details" line and an "MM-dd" day once in its constructor
 * through the static helpers, then only paints them. Rows carry their own padding and rule, so the
 * layout adds no spacing between them.
 */
#include "features/dashboard/widgets/recent_activity.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/dashboard/stat_format.h"
#include "features/dashboard/widgets/dashboard_card.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

namespace mirevo {

namespace {
constexpr int kInset = 16;
constexpr int kTitleGap = 16;
constexpr int kCircle = 36;
constexpr int kRowPad = 8;

QFont cardTitleFont() { return AppTextStyles::heading4().font(); }
QFont rowTitleFont() { return AppTextStyles::rowTitle().font(); }
QFont captionFont() { return AppTextStyles::caption().font(); }

// The empty list: a history icon and a short note.
class EmptyActivities : public QWidget
{
public:
    EmptyActivities()
    {
        setObjectName(QStringLiteral("recentActivityEmpty"));
        // 24 pixels above the 48-pixel icon, 8 between icon and text, one body line and 24 below;
        // paintEvent uses the same offsets.
        setFixedHeight(24 + 48 + 8 + QFontMetrics(AppTextStyles::body2().font()).height() + 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        MaterialIcon::paint(&p, QRectF(width() / 2.0 - 24, 24, 48, 48), QStringLiteral("history"), AppColors::grayText());
        const QFont f = AppTextStyles::body2().font();
        p.setFont(f);
        p.setPen(AppColors::grayText());
        const QFontMetrics fm(f);
        p.drawText(QRect(0, 24 + 48 + 8, width(), fm.height()), Qt::AlignCenter,
                   fm.elidedText(t(QStringLiteral("dashboard.noRecentActivity")), Qt::ElideRight, width()));
    }
};
} // namespace

// One activity: painted, as a list of them is rebuilt with every load.
class RecentActivityWidget::Row : public QWidget
{
public:
    explicit Row(const RecentActivity &activity)
        : m_details(_getActivityDetails(activity.type))
        , m_line(activity.customerName + QStringLiteral(" • ") + _detailsText(activity))
        , m_when(_formatTimestamp(activity.timestamp))
    {
        setObjectName(QStringLiteral("activityRow"));
        // The three texts are also exposed as dynamic properties, since the row paints them rather
        // than holding labels.
        setProperty("activityTitle", m_details.title);
        setProperty("activityLine", m_line);
        setProperty("activityDate", m_when);
        const int textH = QFontMetrics(rowTitleFont()).height() + 2 + QFontMetrics(captionFont()).height();
        // Example: a 20-pixel title line and a 16-pixel caption give 38, taller than the 36-pixel
        // circle, so the row is 16 + 38 = 54 pixels high.
        setFixedHeight(2 * kRowPad + std::max(kCircle, textH));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF circle(0, (height() - kCircle) / 2.0, kCircle, kCircle);
        QColor tint = m_details.color;
        // The circle takes the activity colour at 20% opacity; the icon inside keeps full
        // strength, inset 9 pixels to an 18-pixel square.
        tint.setAlphaF(0.2);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(circle);
        MaterialIcon::paint(&p, circle.adjusted(9, 9, -9, -9), m_details.icon, m_details.color);

        const QFont cf = captionFont();
        const QFontMetrics cfm(cf);
        const int whenW = m_when.isEmpty() ? 0 : cfm.horizontalAdvance(m_when);
        const int textX = kCircle + 8;
        // Title and detail line share the width left after the circle, an 8-pixel gap and, when
        // there is a date, the date plus 8 pixels; the max stops a very narrow row from giving a
        // negative width.
        const int textW = std::max(0, width() - textX - (whenW ? whenW + 8 : 0));
        const QFont tf = rowTitleFont();
        const QFontMetrics tfm(tf);
        const int blockH = tfm.height() + 2 + cfm.height();
        // Title, 2-pixel gap and caption are centred vertically as one block.
        int y = (height() - blockH) / 2;
        p.setFont(tf);
        p.setPen(AppColors::ink());
        p.drawText(QRect(textX, y, textW, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tfm.elidedText(m_details.title, Qt::ElideRight, textW));
        y += tfm.height() + 2;
        p.setFont(cf);
        p.setPen(AppColors::grayText());
        p.drawText(QRect(textX, y, textW, cfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   cfm.elidedText(m_line, Qt::ElideRight, textW));
        // The date is drawn unelided, right-aligned and centred on the row's full height; its
        // width was already taken out of the text column.
        if (whenW)
            p.drawText(QRect(width() - whenW, 0, whenW, height()), Qt::AlignRight | Qt::AlignVCenter, m_when);

        // The faint rule under every row.
        p.setPen(QPen(AppColors::activityRule(), 0.5));
        // Drawn 0.25 pixels above the bottom so the half-pixel pen stays inside the row.
        p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
    }

private:
    ActivityDetails m_details;
    QString m_line;
    QString m_when;
};

RecentActivityWidget::RecentActivityWidget(const QString &title, const QList<RecentActivity> &activities,
                                           std::optional<QMargins> margin, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_activities(activities)
    , m_margin(margin.value_or(QMargins()))
{
    setObjectName(QStringLiteral("recentActivity"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    // Top margin is the card margin, the inset, one title line and the 16-pixel gap, which is
    // where paintEvent draws the title.
    column->setContentsMargins(m_margin.left() + kInset,
                               m_margin.top() + kInset + QFontMetrics(cardTitleFont()).height() + kTitleGap,
                               m_margin.right() + kInset, m_margin.bottom() + kInset);
    column->setSpacing(0);
    if (activities.isEmpty()) {
        column->addWidget(new EmptyActivities);
    } else {
        for (const RecentActivity &a : activities)
            column->addWidget(new Row(a));
    }
}

ActivityDetails RecentActivityWidget::_getActivityDetails(ActivityType type)
{
    switch (type) {
    case ActivityType::pointsSpent:
        return {QStringLiteral("card_giftcard"), dashboard::red(), t(QStringLiteral("dashboard.pointsSpent"))};
    case ActivityType::couponRedeemed:
        return {QStringLiteral("local_offer"), dashboard::amber(), t(QStringLiteral("dashboard.couponRedeemed"))};
    case ActivityType::purchase:
        return {QStringLiteral("shopping_cart"), dashboard::brandGreen(), t(QStringLiteral("dashboard.purchase"))};
    case ActivityType::gamePlayed:
        return {QStringLiteral("sports_esports"), dashboard::brandGreen(), t(QStringLiteral("dashboard.gamePlayed"))};
    case ActivityType::pointsAwarded:
        break;
    }
    // pointsAwarded, and any value outside the listed cases, get the star in brand green.
    return {QStringLiteral("star"), dashboard::brandGreen(), t(QStringLiteral("dashboard.pointsAwarded"))};
}

QString RecentActivityWidget::_detailsText(const RecentActivity &activity)
{
    switch (activity.type) {
    case ActivityType::pointsAwarded:
    case ActivityType::pointsSpent:
        // Points are rounded to a whole number before the plural is chosen, so 12.5 points reads
        // as 13.
        return plural(QStringLiteral("pos.points_count"), double(stat_format::whole(activity.value)));
    case ActivityType::purchase:
        return stat_format::money(activity.value);
    case ActivityType::couponRedeemed:
    case ActivityType::gamePlayed:
        break;
    }
    // Coupons, games and any other type show the activity's own details, or nothing when it has
    // none.
    return activity.details.value_or(QString());
}

QString RecentActivityWidget::_formatTimestamp(const QString &timestamp)
{
    const QString text = timestamp.trimmed();
    if (text.isEmpty())
        return QString();
    // Only ISO 8601 text parses; anything else gives an empty date and the row then reserves no
    // room for one.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return QString();
    QDate day;
    if (parsed.timeSpec() == Qt::LocalTime) {
        // No zone: the day as written. Read from the text itself so that no local-time rule
        // (a skipped hour at midnight) can move it.
        day = QDate::fromString(text.left(10), Qt::ISODate);
        if (!day.isValid())
            day = parsed.date();
    } else {
        // A time with Z or an offset is moved to UTC first: 23:00 at -05:00 is 04:00 UTC and so
        // shows the next day.
        day = parsed.toUTC().date();
    }
    return day.isValid() ? day.toString(QStringLiteral("MM-dd")) : QString();
}

void RecentActivityWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(m_margin.toMarginsF());
    // Only the card and its title are painted here; the rows below are child widgets that paint
    // themselves.
    dashboard::paintCard(p, card);
    const QFont tf = cardTitleFont();
    const QFontMetrics tfm(tf);
    p.setFont(tf);
    p.setPen(AppColors::ink());
    const QRectF titleRect(card.left() + kInset, card.top() + kInset, card.width() - 2 * kInset, tfm.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, tfm.elidedText(m_title, Qt::ElideRight, int(titleRect.width())));
}

} // namespace mirevo
