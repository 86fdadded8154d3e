#pragma once
// A signed-in till of shop 1 for the coupon tests: the fake backend with its sample coupons
// (Rūta, card 9001, holds one of each kind), a fake clock, scripted dialogs, banners
// recorded, pauses that pass at once and an empty local catalogue.
#include "async_test.h"
#include "till_fixture.h"
#include "features/pos/sale/sale_seed.h"

#include <QTest>

namespace mirevo::test {

inline const QString kCardCouponsPath = QStringLiteral("/lt/partner-staff/coupons/get-card-coupons");
inline const QString kSetPendingPath = QStringLiteral("/lt/partner-staff/coupons/set-pending");
inline const QString kCancelPendingPath = QStringLiteral("/lt/partner-staff/coupons/cancel-pending");
inline const QString kCouponProductsPath = QStringLiteral("/lt/partner-staff/coupons/get-products");

// Rūta as the till holds her after a card scan.
inline Json rutaCustomer()
{
    return Json::parse(R"({"card": {"id": 9001, "card_number": "MRV-100001"}, "owner": {"id": 501, "name": "Rūta Petraitienė"}})");
}

struct CouponTill : TillFixture
{
    // `view`: the dialogs the till opens its sheets with (the scripted ones when none).
    explicit CouponTill(PosDialogs *view = nullptr)
        : TillFixture(options(view))
    {
        QTRY_VERIFY(!state->_couponsLoading);
    }
    static TillOptions options(PosDialogs *view)
    {
        TillOptions o;
        o.now = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
        o.view = view;
        o.instantPauses = true;
        return o;
    }

    // Holds the customer and loads their coupons.
    void hold(const Json &customer)
    {
        state->_seedSale({.customer = customer});
        awaitTask(state->_loadCoupons());
    }
    int requestsTo(const QString &path) const { return backend.countOf("POST", path); }
    Json lastBodyTo(const QString &path) const
    {
        const auto all = backend.requestsTo("POST", path);
        return all.empty() ? Json() : all.back().json();
    }
    // A coupon of the held list by its code.
    Json coupon(const char *code) const
    {
        for (const Json &c : state->_coupons)
            if (jsonAt(c, "code") == code)
                return c;
        return Json();
    }
};

} // namespace mirevo::test
