#pragma once
// A shop's programme figures as the dashboard shows them. Unlike the rest of the
// backend's JSON these objects use camel-case keys. Reading is strict: a value of the
// wrong kind fails the whole read (ModelReadError), nothing is partly read.
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace mirevo {

class ModelReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class ActivityType { pointsAwarded, pointsSpent, couponRedeemed, purchase, gamePlayed };

// Text form of a value: "ActivityType.<name>".
QString activityTypeText(ActivityType type);
// The text a value carries on the wire ("points_awarded", ...), written back under "type"
// so that a written activity reads back as the same type.
QString activityTypeWire(ActivityType type);

struct TodayStats
{
    qint64 customers = 0;
    qint64 points = 0;
    double revenue = 0.0;
    qint64 transactions = 0;
    qint64 pointsSpent = 0;
    qint64 couponsRedeemed = 0;

    static TodayStats fromJson(const Json &json);
    Json toJson() const;
};

struct StatisticsInsights
{
    double avgPointsPerCustomer = 0.0;
    double avgRevenuePerCustomer = 0.0;
    double pointsRedemptionRate = 0.0;
    double avgTransactionsPerCustomer = 0.0;

    static StatisticsInsights fromJson(const Json &json);
    Json toJson() const;
};

struct PerformanceDataPoint
{
    QString date;
    qint64 value = 0;
    QString label;
    qint64 customers = 0;
    qint64 points = 0;

    static PerformanceDataPoint fromJson(const Json &json);
    Json toJson() const;
};

struct RecentActivity
{
    QString id;
    ActivityType type = ActivityType::pointsAwarded;
    QString customerName;
    QString timestamp; // as sent; not read as a date here
    double value = 0.0;
    std::optional<QString> details;

    static RecentActivity fromJson(const Json &json);
    Json toJson() const;
    static ActivityType _parseActivityType(const Json &value);
};

struct ShopStatistics
{
    qint64 totalCustomers = 0;
    qint64 pointsAwarded = 0;
    qint64 pointsSpent = 0;
    qint64 couponsRedeemed = 0;
    qint64 totalTransactions = 0;
    double totalRevenue = 0.0;
    double avgTransactionValue = 0.0;
    TodayStats todayStats;
    std::optional<StatisticsInsights> insights;
    QList<PerformanceDataPoint> performanceData;
    QList<RecentActivity> recentActivities;

    static ShopStatistics fromJson(const Json &json);
    Json toJson() const;
};

} // namespace mirevo
