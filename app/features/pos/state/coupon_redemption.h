#pragma once
// Redeeming the coupons whose free products a recorded sale carried: the payment sheet does
// it after the backend accepted the sale, the till when staff found a sale of unknown
// outcome recorded. One path, so both redeem the same coupons the same way.
#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>

#include <cstdint>

namespace mirevo {

// Redeems each reserved free-product line's coupon, in order; the lines whose redemption
// failed come back (the sale is recorded already: staff must be told of each).
QCoro::Task<QList<Json>> redeemReservedCoupons(QList<Json> lines, std::int64_t shopId);

} // namespace mirevo
