/*
 * Loads shop statistics through a replaceable fetch call and keeps the result, a failure text, and
 * the loading and refreshing flags, announcing every change with changed. _fetchShopStatistics
 * numbers each load and applies only the newest answer. First loads are tracked in a set that
 * drives the loading flag, while _handleRefresh wraps a load in a counter that drives refreshing.
 * Every await is followed by a QPointer check, because the state can be deleted while a call is
 * out.
 */
#include "features/dashboard/dashboard_screen_state.h"

#include "core/providers/auth_provider.h"
#include "core/services/statistics_service.h"
#include "core/utils/localization.h"

#include <QDebug>

namespace mirevo {

DashboardScreenState::DashboardScreenState(AuthProvider *auth, Fetch fetch, QObject *parent)
    : QObject(parent)
    , m_auth(auth ? auth : &AuthProvider::instance())
    , m_fetch(fetch ? std::move(fetch) : Fetch(&StatisticsService::getShopStatistics))
{
}

void DashboardScreenState::open()
{
    // Without a chosen shop nothing is asked and the loading view stays.
    if (m_auth && m_auth->currentShopId())
        _fetchShopStatistics(false);
}

QCoro::Task<void> DashboardScreenState::_fetchShopStatistics(bool isRefresh)
{
    QPointer<DashboardScreenState> self(this);
    // Example: a first load takes number 1, and a refresh started before it answers takes 2. When
    // 1 answers, it is only removed from the pending set, which clears loading; the answer of 2 is
    // then applied.
    const std::uint64_t sequence = ++m_sequence;
    if (!isRefresh) {
        m_pendingLoads.insert(sequence);
        m_loading = true;
        emit changed();
    }

    std::optional<ShopStatistics> loaded;
    QString failure;
    try {
        const std::optional<std::int64_t> shopId = m_auth ? m_auth->currentShopId() : std::nullopt;
        if (!shopId) {
            failure = QStringLiteral("no shop chosen");
        } else {
            const ApiResponseT<ShopStatistics> answer = co_await m_fetch(*shopId);
            if (!self)
                co_return;
            if (answer.success && answer.data)
                loaded = *answer.data;
            else
                failure = answer.message.value_or(QStringLiteral("Failed to fetch shop statistics"));
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    if (!self)
        co_return;
    if (!loaded)
        qDebug().noquote() << "Shop statistics failed: " + failure;

    if (sequence == m_sequence) {
        if (loaded) {
            // A failure keeps any figures already held; only the error text makes the screen show
            // its error page.
            m_statistics = std::move(loaded);
            m_errorText.reset();
        } else {
            m_errorText = t(QStringLiteral("dashboard.statsLoadFailed"));
        }
        // Older loads still out will be dropped when they answer: none of them keeps the
        // loading view up any longer.
        m_pendingLoads.clear();
    } else {
        m_pendingLoads.remove(sequence);
    }
    m_loading = !m_pendingLoads.isEmpty();
    emit changed();
}

QCoro::Task<void> DashboardScreenState::_handleRefresh()
{
    QPointer<DashboardScreenState> self(this);
    ++m_refreshes;
    emit changed();
    co_await _fetchShopStatistics(true);
    if (!self)
        co_return;
    --m_refreshes;
    emit changed();
}

} // namespace mirevo
