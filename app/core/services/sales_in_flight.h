#pragma once
// Sales whose answer from the backend is not known yet. Before a sale is sent, the till
// writes what it sends here (synced to disk); the record goes once the answer is known.
// A record left behind (the connection was lost after sending, the answer timed out, or
// the program stopped meanwhile) is a sale the backend may have recorded: staff check it
// and acknowledge it, and only then does it go. Kept in the preferences store, which is
// owner-only; the list never leaves the device.
#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

struct SaleInFlight
{
    QString id;
    QDateTime startedAt;
    double amount = 0;    // the amount the customer was to pay
    QString shopId;
    std::optional<std::int64_t> cardId; // the customer's card, when the sale had one
    QString customer;     // the customer's name, "" when none
    bool unknown = false; // the answer was lost (false: still being sent, or the program stopped)
    Json request = Json::object(); // the body as sent, without "device_id"

    // "id", "started_at", "amount", "shop_id", "card_id", "customer", "unknown", "request".
    Json toJson() const;
    // None when the stored entry lacks an id.
    static std::optional<SaleInFlight> fromJson(const Json &j);
};

// Told whenever the list changes.
class SalesInFlightNotifier : public QObject
{
    Q_OBJECT
signals:
    void changed();
};

class SalesInFlight
{
public:
    static constexpr const char *kKey = "pos_sales_in_flight";

    // Writes the record before its request goes out; throws PreferencesWriteError when the
    // disk did not take it (the sale must not be sent then).
    static void begin(const SaleInFlight &sale);
    // Staff send a sale of unknown outcome again, as it was recorded: the same record is in
    // flight in this run until the new answer settles it.
    static void sendAgain(const QString &id);
    // The answer is lost: the record stays and is one to check.
    static void markUnknown(const QString &id);
    // The answer is known (recorded or refused): the record goes.
    static void finish(const QString &id);
    // Staff have checked the sale: the record goes.
    static void acknowledge(const QString &id);

    // What a read found: the records it could read, and whether part of the stored text
    // could not be read (that text is then kept aside before the list is written again).
    struct Read
    {
        QList<SaleInFlight> sales;
        bool damaged = false;
        QString text;
    };
    static Read read();

    static QList<SaleInFlight> all();
    // The records staff must check: every one whose answer was lost, and every one left
    // from an earlier run of the program (its answer never arrived), oldest first.
    static QList<SaleInFlight> toCheck();
    static std::optional<SaleInFlight> find(const QString &id);

    // When the stored list is damaged: keeps its text aside, writes back what could be read,
    // and gives the key the text was kept under; none when the list is whole. Throws
    // PreferencesWriteError when the disk did not take it (the list is then left as it is).
    static std::optional<QString> keepDamagedAside();

    // A new id, unique on this till.
    static QString newId();

    static SalesInFlightNotifier &notifier();

    // As a new run of the program sees the store: no record was begun by it.
    static void forgetThisRunForTesting();

private:
    // Writes `sales` over the list `before` was read from, keeping its text first when part
    // of it could not be read: a record lost that way would be a sale nobody checks.
    static void save(const Read &before, const QList<SaleInFlight> &sales);
};

} // namespace mirevo
