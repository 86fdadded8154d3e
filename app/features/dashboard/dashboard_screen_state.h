#pragma once
// What the dashboard shows: the last statistics that loaded, whether a first load is
// running and the failure text of the last load. Every load carries a sequence number;
// only the newest load's answer is applied, so a slow earlier answer cannot overwrite a
// fresh one. An answer that is dropped still ends its own loading state.
#include "core/models/api_response.h"
#include "core/models/shop_statistics.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <cstdint>
#include <functional>
#include <optional>

namespace mirevo {

class AuthProvider;

class DashboardScreenState : public QObject
{
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<ApiResponseT<ShopStatistics>>(qint64 shopId)>;

    // auth: the session whose shop is shown (the run's when none); fetch: the statistics
    // call (the backend's when none).
    explicit DashboardScreenState(AuthProvider *auth = nullptr, Fetch fetch = {}, QObject *parent = nullptr);

    const std::optional<ShopStatistics> &statistics() const { return m_statistics; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool refreshing() const { return m_refreshes > 0; }
    std::uint64_t lastSequence() const { return m_sequence; }

    // Opening: a first load when the session has a shop; none otherwise.
    void open();
    // One load; a refresh keeps what is on screen until its answer.
    QCoro::Task<void> _fetchShopStatistics(bool isRefresh = false);
    QCoro::Task<void> _handleRefresh();

signals:
    void changed();

private:
    QPointer<AuthProvider> m_auth;
    Fetch m_fetch;
    std::optional<ShopStatistics> m_statistics;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    std::uint64_t m_sequence = 0;
    QSet<std::uint64_t> m_pendingLoads; // non-refresh loads still waiting for their answer
    int m_refreshes = 0;
};

} // namespace mirevo
