#pragma once
// Fetches a shop's programme figures for the dashboard.
#include "core/models/api_response.h"
#include "core/models/shop_statistics.h"

#include <QCoroTask>

namespace mirevo {

class StatisticsService
{
public:
    // Success carries the figures; an unreadable answer fails as a whole. Never throws.
    static QCoro::Task<ApiResponseT<ShopStatistics>> getShopStatistics(qint64 shopId);
};

} // namespace mirevo
