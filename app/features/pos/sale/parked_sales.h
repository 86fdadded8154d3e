#pragma once
// Sales put aside on this till, kept per shop in the device preferences as one JSON list.
// They never leave the device; every staff member of the shop on this till sees them.
#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

// One parked sale; never changed in place.
struct ParkedSale
{
    QString id;         // microseconds since the epoch at parking, as decimal text
    QDateTime parkedAt; // local time, millisecond precision
    int parkedAtMicros = 0; // the microseconds below parkedAt's millisecond (0..999)
    QString customer;   // "" when the sale had no named customer
    double amount = 0;
    Json state = Json::object();

    ParkedSale() = default;
    ParkedSale(QString id, QDateTime parkedAt, QString customer, double amount, Json state, int parkedAtMicros = 0);

    // "id", "parked_at", "customer", "amount", "state", in that order.
    Json toJson() const;
    // Throws FieldTypeError when "amount" holds something other than a number.
    static ParkedSale fromJson(const Json &map);
    // The local-time form written under "parked_at".
    static QString timeText(const QDateTime &at, int micros);
};

class ParkedSales
{
public:
    // What a read found: the sales it could read and how much of the stored text it could not.
    struct Read
    {
        QList<ParkedSale> sales;
        int skipped = 0;         // elements that could not be read
        bool unreadable = false; // stored text present but not a JSON list (its whole entries
                                 // before the damage are still read, into `sales`)
        QString text;            // the stored text as read
        bool damaged() const { return unreadable || skipped > 0; }
    };

    // What the till finds when it opens: a damaged list is kept aside at once (what could be
    // read of it stays in the list), and whole sales of a list kept aside by an earlier
    // version, which nothing read back then, are put back in the list.
    struct Opening
    {
        bool damaged = false;   // the list could not be read whole
        QString keptUnder;      // the key its text was kept under ("" when that failed)
        bool keepFailed = false; // the text could not be kept aside (nothing was written)
        bool diskFull = false;  // ... because the disk was full
        int recovered = 0;      // sales put back from lists kept aside earlier
    };

    explicit ParkedSales(std::int64_t shopId);

    std::int64_t shopId() const { return m_shopId; }
    // The shops that have a list of parked sales on this till.
    static QList<std::int64_t> storedShops();
    const QString &_key() const { return m_key; }

    // Each operation reads the stored list afresh; each write reaches the disk before returning.
    QList<ParkedSale> all();
    void add(const ParkedSale &sale);
    std::optional<ParkedSale> take(const QString &id);
    void remove(const QString &id);
    void _save(const QList<ParkedSale> &sales);

    // The stored list and what could not be read of it. A preferences file that cannot be
    // read gives an empty list (staff have been told app-wide); no write goes over it.
    Read read() const;
    // Once per store object: see Opening. Writes only when there is something to keep.
    Opening open();
    // True once, after the first read that had to skip something: the till warns once.
    bool takeDamageNotice();
    // The key the damaged text was last kept under ("" when none was kept).
    const QString &lastBackupKey() const { return m_lastBackupKey; }

private:
    Read readNoting();
    QString recoveredKey() const { return m_key + QStringLiteral("_recovered"); }
    // Notes that what could be read of a kept text is in the list: it is never put back again.
    void markRecovered(const QString &backupKey);
    // Writes `sales` over the text `before` was read from, keeping that text first when
    // part of it could not be read.
    void write(const Read &before, const QList<ParkedSale> &sales);

    std::int64_t m_shopId;
    QString m_key;
    bool m_damageSeen = false;
    bool m_damageNoticed = false;
    bool m_opened = false;
    QString m_lastBackupKey;
};

} // namespace mirevo
