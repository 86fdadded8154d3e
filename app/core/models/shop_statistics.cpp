/*
 * Reads and writes the dashboard statistics objects under their camel-case keys. Every fromJson
 * goes through the read helpers here. A null field takes zero, an empty text, none or an empty
 * list, while a field of the wrong kind throws ModelReadError naming the key, the kind expected
 * and the JSON type found, so one bad value fails the whole read. ShopStatistics::fromJson nests
 * the other readers, and each toJson mirrors its fromJson, writing doubles through real() and
 * activity types through their wire text.
 */
#include "core/models/shop_statistics.h"

namespace mirevo {

namespace {

[[noreturn]] void fail(const char *key, const char *expected, const Json &value)
{
    throw ModelReadError(std::string("\"") + key + "\" is not " + expected + " (" + value.type_name() + ")");
}

// Every read starts here, so reading any field of a non-object, such as an array, a number or
// null, throws before the key is looked at.
const Json &member(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw ModelReadError(std::string("expected an object, got ") + obj.type_name());
    return jsonAt(obj, key);
}

// A null value reads as 0, and any value jsonInt rejects throws; e.g. "customers": "12" gives the
// message "customers" is not an integer (string).
qint64 readInt(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    if (v.is_null())
        return 0;
    if (auto i = jsonInt(v))
        return *i;
    fail(key, "an integer", v);
}

double readReal(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    if (v.is_null())
        return 0.0;
    if (auto d = jsonReal(v))
        return *d;
    fail(key, "a number", v);
}

std::optional<QString> readOptText(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    if (v.is_null())
        return std::nullopt;
    if (auto s = jsonString(v))
        return *s;
    fail(key, "a text", v);
}

// The plain form of a text: null collapses to an empty QString instead of none, so fields such as
// date, label and id read as empty rather than failing on null.
QString readText(const Json &obj, const char *key) { return readOptText(obj, key).value_or(QString()); }

// Reads a list of objects through T::fromJson. Null gives an empty list. A non-list, or any
// element that is not an object, throws under the list's key. An element's own read error
// propagates, so the caller never receives a partly read list.
template <typename T>
QList<T> readList(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    QList<T> out;
    if (v.is_null())
        return out;
    if (!v.is_array())
        fail(key, "a list", v);
    for (const Json &item : v) {
        if (!item.is_object())
            fail(key, "a list of objects", item);
        out.append(T::fromJson(item));
    }
    return out;
}

Json real(double d) { return Json(d); } // nlohmann keeps a double a real, 1250 -> 1250.0

} // namespace

// The return after the switch covers a value outside the five enumerators, for which no case
// returns.
QString activityTypeText(ActivityType type)
{
    switch (type) {
    case ActivityType::pointsAwarded: return QStringLiteral("ActivityType.pointsAwarded");
    case ActivityType::pointsSpent: return QStringLiteral("ActivityType.pointsSpent");
    case ActivityType::couponRedeemed: return QStringLiteral("ActivityType.couponRedeemed");
    case ActivityType::purchase: return QStringLiteral("ActivityType.purchase");
    case ActivityType::gamePlayed: return QStringLiteral("ActivityType.gamePlayed");
    }
    return QStringLiteral("ActivityType.pointsAwarded");
}

QString activityTypeWire(ActivityType type)
{
    switch (type) {
    case ActivityType::pointsAwarded: return QStringLiteral("points_awarded");
    case ActivityType::pointsSpent: return QStringLiteral("points_spent");
    case ActivityType::couponRedeemed: return QStringLiteral("coupon_redeemed");
    case ActivityType::purchase: return QStringLiteral("purchase");
    case ActivityType::gamePlayed: return QStringLiteral("game_played");
    }
    return QStringLiteral("points_awarded");
}

TodayStats TodayStats::fromJson(const Json &json)
{
    TodayStats s;
    s.customers = readInt(json, "customers");
    s.points = readInt(json, "points");
    s.revenue = readReal(json, "revenue");
    s.transactions = readInt(json, "transactions");
    s.pointsSpent = readInt(json, "pointsSpent");
    s.couponsRedeemed = readInt(json, "couponsRedeemed");
    return s;
}

Json TodayStats::toJson() const
{
    Json j = Json::object();
    j["customers"] = customers;
    j["points"] = points;
    j["revenue"] = real(revenue);
    j["transactions"] = transactions;
    j["pointsSpent"] = pointsSpent;
    j["couponsRedeemed"] = couponsRedeemed;
    return j;
}

StatisticsInsights StatisticsInsights::fromJson(const Json &json)
{
    StatisticsInsights s;
    s.avgPointsPerCustomer = readReal(json, "avgPointsPerCustomer");
    s.avgRevenuePerCustomer = readReal(json, "avgRevenuePerCustomer");
    s.pointsRedemptionRate = readReal(json, "pointsRedemptionRate");
    s.avgTransactionsPerCustomer = readReal(json, "avgTransactionsPerCustomer");
    return s;
}

Json StatisticsInsights::toJson() const
{
    Json j = Json::object();
    j["avgPointsPerCustomer"] = real(avgPointsPerCustomer);
    j["avgRevenuePerCustomer"] = real(avgRevenuePerCustomer);
    j["pointsRedemptionRate"] = real(pointsRedemptionRate);
    j["avgTransactionsPerCustomer"] = real(avgTransactionsPerCustomer);
    return j;
}

// Every field of a point tolerates null, so a sparse point still reads: its texts become empty and
// its counts 0.
PerformanceDataPoint PerformanceDataPoint::fromJson(const Json &json)
{
    PerformanceDataPoint p;
    p.date = readText(json, "date");
    p.value = readInt(json, "value");
    p.label = readText(json, "label");
    p.customers = readInt(json, "customers");
    p.points = readInt(json, "points");
    return p;
}

Json PerformanceDataPoint::toJson() const
{
    Json j = Json::object();
    j["date"] = date.toStdString();
    j["value"] = value;
    j["label"] = label.toStdString();
    j["customers"] = customers;
    j["points"] = points;
    return j;
}

// Only the four texts listed map to their own types, and any other value, null included, reads as
// pointsAwarded. So the type never fails the read, unlike the other fields of an activity.
ActivityType RecentActivity::_parseActivityType(const Json &value)
{
    const QString s = jsonString(value).value_or(QString());
    if (s == u"points_spent")
        return ActivityType::pointsSpent;
    if (s == u"coupon_redeemed")
        return ActivityType::couponRedeemed;
    if (s == u"purchase")
        return ActivityType::purchase;
    if (s == u"game_played")
        return ActivityType::gamePlayed;
    return ActivityType::pointsAwarded; // "points_awarded", unknown, missing
}

RecentActivity RecentActivity::fromJson(const Json &json)
{
    RecentActivity a;
    a.id = readText(json, "id");
    // The type is fetched with member() and parsed leniently rather than through a strict read
    // helper.
    a.type = _parseActivityType(member(json, "type"));
    a.customerName = readText(json, "customerName");
    a.timestamp = readText(json, "timestamp");
    a.value = readReal(json, "value");
    // details stays none when null, and toJson then leaves the key out instead of writing null.
    a.details = readOptText(json, "details");
    return a;
}

Json RecentActivity::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["type"] = activityTypeWire(type).toStdString();
    j["customerName"] = customerName.toStdString();
    j["timestamp"] = timestamp.toStdString();
    j["value"] = real(value);
    if (details)
        j["details"] = details->toStdString();
    return j;
}

ShopStatistics ShopStatistics::fromJson(const Json &json)
{
    ShopStatistics s;
    s.totalCustomers = readInt(json, "totalCustomers");
    s.pointsAwarded = readInt(json, "pointsAwarded");
    s.pointsSpent = readInt(json, "pointsSpent");
    s.couponsRedeemed = readInt(json, "couponsRedeemed");
    s.totalTransactions = readInt(json, "totalTransactions");
    s.totalRevenue = readReal(json, "totalRevenue");
    s.avgTransactionValue = readReal(json, "avgTransactionValue");
    // A null todayStats keeps the zero-filled default. Any other non-object throws here rather
    // than inside TodayStats::fromJson, so the error names the todayStats key.
    const Json &today = member(json, "todayStats");
    if (!today.is_null()) {
        if (!today.is_object())
            fail("todayStats", "an object", today);
        s.todayStats = TodayStats::fromJson(today);
    }
    // Unlike todayStats, a null insights leaves the optional empty, and toJson then omits the key.
    const Json &insights = member(json, "insights");
    if (!insights.is_null()) {
        if (!insights.is_object())
            fail("insights", "an object", insights);
        s.insights = StatisticsInsights::fromJson(insights);
    }
    s.performanceData = readList<PerformanceDataPoint>(json, "performanceData");
    s.recentActivities = readList<RecentActivity>(json, "recentActivities");
    return s;
}

Json ShopStatistics::toJson() const
{
    Json j = Json::object();
    j["totalCustomers"] = totalCustomers;
    j["pointsAwarded"] = pointsAwarded;
    j["pointsSpent"] = pointsSpent;
    j["couponsRedeemed"] = couponsRedeemed;
    j["totalTransactions"] = totalTransactions;
    j["totalRevenue"] = real(totalRevenue);
    j["avgTransactionValue"] = real(avgTransactionValue);
    // todayStats is always written, as an object of zeros when it was never read.
    j["todayStats"] = todayStats.toJson();
    if (insights)
        j["insights"] = insights->toJson();
    // Both lists are always written, as empty arrays when there are no items.
    Json perf = Json::array();
    for (const auto &p : performanceData)
        perf.push_back(p.toJson());
    j["performanceData"] = std::move(perf);
    Json acts = Json::array();
    for (const auto &a : recentActivities)
        acts.push_back(a.toJson());
    j["recentActivities"] = std::move(acts);
    return j;
}

} // namespace mirevo
