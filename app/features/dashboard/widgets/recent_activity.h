#pragma once
// The latest customer activities of the shop, one row each: the kind of activity as a
// coloured icon and title, who and what, and the day it happened.
#include "core/models/shop_statistics.h"

#include <QColor>
#include <QList>
#include <QMargins>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace mirevo {

// How one kind of activity looks: icon, colour and its (translated) title.
struct ActivityDetails
{
    QString icon;
    QColor color;
    QString title;
};

class RecentActivityWidget : public QWidget
{
    Q_OBJECT
public:
    RecentActivityWidget(const QString &title, const QList<RecentActivity> &activities,
                         std::optional<QMargins> margin = std::nullopt, QWidget *parent = nullptr);

    static ActivityDetails _getActivityDetails(ActivityType type);
    // The grey text after the customer's name: points, an amount or the activity's details.
    static QString _detailsText(const RecentActivity &activity);
    // "MM-dd" of the timestamp: as written without a zone, the UTC day with "Z" or an
    // offset; empty when it is not an ISO 8601 date.
    static QString _formatTimestamp(const QString &timestamp);

    QString title() const { return m_title; }
    int rowCount() const { return m_activities.size(); }
    bool isEmpty() const { return m_activities.isEmpty(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Row;

    QString m_title;
    QList<RecentActivity> m_activities;
    QMargins m_margin;
};

} // namespace mirevo
