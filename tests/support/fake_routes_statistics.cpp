// Shop statistics route of the fake backend, over the "statistics" section: figures per
// shop id under "shops", and "default" for any other shop. A shop listed with null answers
// successfully but without figures ({"data": null}), as a backend does for a shop whose
// statistics are not ready.
#include "fake_backend.h"

namespace mirevo::test {
namespace {

// Seed figures for the route: "default" answers any shop not listed under "shops", which is keyed
// by shop id as text; shop "3" has zeroed figures and empty lists, and shop "4" is null.
Json defaultStatistics()
{
    return Json::parse(R"({
      "default": {
        "totalCustomers": 128, "pointsAwarded": 15230, "pointsSpent": 4100, "couponsRedeemed": 37, "totalTransactions": 842,
        "totalRevenue": 12480.5, "avgTransactionValue": 14.82,
        "todayStats": {"customers": 9, "points": 312, "revenue": 184.4, "transactions": 14, "pointsSpent": 50, "couponsRedeemed": 2},
        "insights": {"avgPointsPerCustomer": 119.0, "avgRevenuePerCustomer": 97.5, "pointsRedemptionRate": 26.9,
                     "avgTransactionsPerCustomer": 6.6},
        "performanceData": [
          {"date": "2026-12-08", "value": 21, "label": "Pr", "customers": 12, "points": 410},
          {"date": "2026-12-09", "value": 18, "label": "An", "customers": 10, "points": 352},
          {"date": "2026-12-10", "value": 25, "label": "Tr", "customers": 15, "points": 498}
        ],
        "recentActivities": [
          {"id": "act-1", "type": "purchase", "customerName": "Rūta Petraitienė", "timestamp": "2026-12-14T09:12:00",
           "value": 24.5, "details": "Kava ir pyragas"},
          {"id": "act-2", "type": "coupon_redeemed", "customerName": "Jonas Kazlauskas", "timestamp": "2026-12-14T08:40:00",
           "value": 1}
        ]
      },
      "shops": {
        "3": {"totalCustomers": 0, "pointsAwarded": 0, "pointsSpent": 0, "couponsRedeemed": 0, "totalTransactions": 0,
              "totalRevenue": 0.0, "todayStats": {}, "performanceData": [], "recentActivities": []},
        "4": null
      }
    })");
}

} // namespace
} // namespace mirevo::test

using namespace mirevo;
using namespace mirevo::test;

MIREVO_FAKE_ROUTES(statistics)
{
    FakeBackend *b = &backend;
    // A statistics section already in state is kept as it stands; the seed fills it only when
    // absent.
    if (!backend.state().contains("statistics"))
        backend.state()["statistics"] = defaultStatistics();

    backend.on("GET", "/*/partner-staff/statistics/shop/*", [b](const RecordedRequest &r) {
        // For "/lt/partner-staff/statistics/shop/7" the parts are lt, partner-staff, statistics,
        // shop, 7, so index 4 is "7"; value() gives an empty string when the part is missing, and
        // that then fails the number check.
        const QString id = r.path.split(u'/', Qt::SkipEmptyParts).value(4);
        bool ok = false;
        // Only the ok flag is used: "7" passes, while "abc" or an empty id gets the 422 below.
        id.toLongLong(&ok);
        if (!ok)
            return FakeReply::json(422, Json{{"message", "Neteisingas parduotuvės numeris"}});
        const Json &s = b->state()["statistics"];
        const Json &shops = jsonAt(s, "shops");
        const std::string key = id.toStdString();
        // The contains check tells an explicit null apart from an absent key: an absent shop falls
        // through to the default figures instead.
        if (shops.is_object() && shops.contains(key) && shops[key].is_null())
            return FakeReply::json(Json{{"data", nullptr}});
        const Json &perShop = jsonAt(shops, key.c_str());
        // A listed shop's object replaces the default whole, with no merging: shop "3" answers
        // without "insights" or "avgTransactionValue".
        const Json &figures = perShop.is_object() ? perShop : jsonAt(s, "default");
        // When neither value is an object, the answer is an empty data object.
        return FakeReply::json(Json{{"data", figures.is_object() ? figures : Json::object()}});
    });
}
