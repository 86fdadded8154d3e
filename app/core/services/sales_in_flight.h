#pragma once
// Sales whose answer from the backend is not known yet. Before a sale is sent, the till
// writes what it sends here (synced to disk); once the request has gone out, a second write
// marks it sent; the record goes once the answer is known. A record left behind (the
// connection was lost after sending, the answer timed out, or the program stopped
// meanwhile) is a sale the backend may have recorded: staff check it and acknowledge it, and
// only then does it go. One small owner-only file per record, beside the preferences file
// (AtomicFile), so a sale's writes cost the same however many records wait; the records
// never leave the device. A list kept by an earlier version under kKey in the preferences is
// read too, and moved into files of their own on a thread of its own as the till opens, so
// that no sale waits for thousands of writes.
#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mirevo {

struct SaleInFlight
{
    QString id;
    QDateTime startedAt;
    double amount = 0;    // the amount the customer was to pay
    QString shopId;
    // The shop's name as the till knew it, "" when it did not: staff of another shop, whose
    // own list may not hold it, read where the sale was made.
    QString shopName;
    // The partner whose shop made the sale: only that partner's staff see it. None in a
    // record of an earlier version (its shop then tells).
    std::optional<std::int64_t> partnerId;
    std::optional<std::int64_t> cardId; // the customer's card, when the sale had one
    QString customer;     // the customer's name, "" when none
    bool unknown = false; // the answer was lost (false: still being sent, or the program stopped)
    bool sent = false;    // the request went out whole (false: it may not have left the till)
    // Not stored: in this run the request went out, but the record could not be told so (the
    // disk refused the write), so what it says of its sending cannot be trusted either way.
    bool sentNotNoted = false;
    Json request = Json::object(); // the body as sent, without "device_id"

    // "id", "started_at", "amount", "shop_id", "shop_name" and "partner_id" (when known),
    // "card_id", "customer", "unknown", "sent", "request".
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
    // The request has gone out whole: the record says so from now on. Throws
    // PreferencesWriteError; the record is then read, in this run, as one whose sending the
    // till cannot tell, and the next write of it (markUnknown) says it went out.
    static void markSent(const QString &id);
    // markSent and finish for the sale being paid, off the UI thread so the till shows the
    // answer without waiting for the disk: the writes run in the order they were asked on a
    // thread of their own, a failure is logged (the record then errs on the safe side: it
    // says the sale may not have gone out, or stays to check), and every other use of the
    // store waits for them first.
    static void markSentInBackground(const QString &id);
    static void finishInBackground(const QString &id);
    // Waits for the writes asked in the background.
    static void awaitBackground();
    // Starts moving an earlier version's list into record files, once per run, on a thread
    // of its own; its key goes from the preferences once every record is in its file. Reads
    // meanwhile take the list's records that have no file yet. A change to one of its records
    // waits for the move.
    static void moveEarlierListInBackground();
    // Waits for that move, and removes the moved list.
    static void awaitMove();
    // Staff send a sale of unknown outcome again, as it was recorded: the same record is in
    // flight in this run until the new answer settles it.
    static void sendAgain(const QString &id);
    // The answer is lost: the record stays and is one to check.
    static void markUnknown(const QString &id);
    // The answer is known (recorded or refused): the record goes.
    static void finish(const QString &id);
    // Staff have checked the sale: the record goes.
    static void acknowledge(const QString &id);

    // What a read found: the records it could read, oldest first, and whether some stored
    // record could not be read (it is then kept aside before the next write).
    struct Read
    {
        QList<SaleInFlight> sales;
        bool damaged = false;
    };
    static Read read();

    static QList<SaleInFlight> all();
    // The records staff must check: every one whose answer was lost, and every one left
    // from an earlier run of the program (its answer never arrived), oldest first.
    static QList<SaleInFlight> toCheck();
    // Whether one record is such a record.
    static bool needsCheck(const SaleInFlight &sale);
    static std::optional<SaleInFlight> find(const QString &id);

    // When a stored record is damaged: keeps it aside (a record file under its own name, an
    // earlier version's list under kKey + "_backup"), and gives where; none when all is
    // whole. Throws PreferencesWriteError when the disk did not take it (nothing was moved).
    static std::optional<QString> keepDamagedAside();

    // The folder of the record files.
    static QString folder();

    // A new id, unique on this till.
    static QString newId();

    static SalesInFlightNotifier &notifier();

    // As a new run of the program sees the store: no record was begun by it.
    static void forgetThisRunForTesting();

private:
    // Moves the records of an earlier version's list into files on this thread (keeping a
    // damaged list's text aside: gives the key) and removes the list. Throws
    // PreferencesWriteError.
    static std::optional<QString> moveEarlierList();
    // Keeps a damaged earlier list's text aside (gives the key) and starts its move.
    // Throws PreferencesWriteError.
    static std::optional<QString> keepEarlierListAside();
    // Before a change to the record `id`: the move started, and waited for when it may
    // still write that record.
    static void settleMoveFor(const QString &id);
    static std::optional<SaleInFlight> readFile(const QString &id);
    static void writeFile(const SaleInFlight &sale);
    // Rewrites one record through `change`; nothing when it is not stored.
    static void update(const QString &id, const std::function<void(SaleInFlight &)> &change);
};

} // namespace mirevo
