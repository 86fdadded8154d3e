#pragma once
// Brings the backend's catalogue into the local database (categories, products, links) and
// works off the pending-order queue. State is in memory only: every run starts idle.
#include "core/models/api_response.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <stdexcept>

namespace mirevo {

struct CategoriesCompanion;
struct ProductsCompanion;

enum class SyncStatus { idle, syncing, success, error };

// A sync that failed because the device's disk had no room for what it brought.
class SyncDiskFullError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SyncService : public QObject
{
    Q_OBJECT
public:
    static SyncService &instance();

    // True when the whole sync ended well; false on failure or when a sync already runs.
    QCoro::Task<bool> syncAll();
    // The queue push alone, under the same guard.
    QCoro::Task<bool> quickSync();
    // Staff asked for a full sync: when one already runs, its outcome is the answer (after
    // a queue push alone, a full sync follows it); otherwise a full sync runs now.
    QCoro::Task<bool> forceSync();
    // True before the first good sync of the run, or once a whole hour has passed since.
    QCoro::Task<bool> needsSync();

    SyncStatus status() const { return _status; }
    // Whether a full sync runs, which brings the backend's catalogue into the store.
    bool pullsCatalogue() const { return _status == SyncStatus::syncing && m_runningFull; }
    // Whether the sync that ended last was a full one: a queue push alone brings nothing
    // into the store, so nothing read from it needs reading again after one.
    bool lastEndedWasFull() const { return _status != SyncStatus::syncing && m_runningFull; }
    // Whether the last sync that ended failed because the disk was full.
    bool lastFailureWasDiskFull() const { return _diskFull; }
    std::optional<QDateTime> lastSyncTime() const { return _lastSyncTime; }

    // Pause between two queued orders (tests set 0 so they need no real waiting).
    void setOrderPauseMsForTesting(int ms) { _orderPauseMs = ms; }
    // Most products written by one job of a pull (tests make it small to see the batches).
    void setPullBatchForTesting(int products) { m_pullBatchProducts = products; }
    // A fresh run: idle and no last sync.
    void resetForTesting();

    // The catalogue database was replaced by an empty one: a full sync now, or right
    // after the one that is running (which may have written to the damaged file).
    void refillAfterRebuild();

    // Backend JSON to change records; throws std::runtime_error on a value of the wrong kind.
    static CategoriesCompanion categoryFromJson(const Json &j, const QDateTime &now);
    static ProductsCompanion productFromJson(const Json &j, const QDateTime &now);

signals:
    void statusChanged(mirevo::SyncStatus status);

private:
    SyncService() = default;
    QCoro::Task<bool> run(bool full);
    void setStatus(SyncStatus s);
    QCoro::Task<bool> _pullCategories();
    QCoro::Task<bool> _pullProducts();
    QCoro::Task<bool> _pushPendingOrders();
    QCoro::Task<void> prepareSearch();

    SyncStatus _status = SyncStatus::idle;
    std::optional<QDateTime> _lastSyncTime;
    int _orderPauseMs = 500;
    bool _refillPending = false;
    bool m_runningFull = false; // whether the running sync pulls the catalogue
    bool _diskFull = false;     // the last sync failed because the disk had no room
    // Most products one database job of a pull writes: a scan or a search waits for no
    // longer than one such batch (a few hundredths of a second).
    static constexpr int kPullBatchProducts = 500;
    // Batches a pull writes in one transaction at least: each commit writes out every page
    // the transaction touched, and in a large catalogue the pages of its name, code and
    // search indexes lie all over the file (a commit per batch wrote most of them again and
    // again). Later transactions grow with what the pull wrote (ProductPullWrites::commitDue).
    static constexpr int kPullBatchesPerCommit = 10;
    int m_pullBatchProducts = kPullBatchProducts;
};

} // namespace mirevo

Q_DECLARE_METATYPE(mirevo::SyncStatus)
