/*
 * Keeps a shop's parked sales as one JSON list under a per-shop preferences key and reads back as
 * much of it as it can. Each public operation calls readNoting, which reads the list afresh and
 * remembers the first damage it meets. Changes then go through write: a damaged text is kept aside
 * under a backup key and marked recovered, and only then does _save write the new list. open runs
 * once per store object: it keeps a damaged list aside, puts back whole sales from older backups
 * that do not parse as a JSON list, and marks every backup it looked at as recovered.
 */
#include "features/pos/sale/parked_sales.h"

#include "core/services/preferences.h"
#include "core/utils/cut_json.h"
#include "core/utils/log.h"
#include "features/pos/sale/sale_discount.h"

#include <QRegularExpression>
#include <QStringList>
#include <QSet>

namespace mirevo {

namespace {

// The written form, with up to six fraction digits read back.
const QRegularExpression &timePattern()
{
    // Built once. Group 1 is the time to the second and group 2 the optional fraction of one to
    // six digits.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d{1,6}))?$)"));
    return re;
}

// Splits a written time into a millisecond QDateTime and the leftover microseconds (0..999), so
// that timeText can write the same text back.
std::pair<QDateTime, int> parseTime(const QString &text)
{
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
    const auto m = timePattern().match(text);
    if (!m.hasMatch()) {
        // Any other ISO form (with an offset, say) still counts; anything else is the epoch.
        const QDateTime other = QDateTime::fromString(text, Qt::ISODateWithMs);
        // Times in these other forms keep no microseconds, and unreadable text gives the epoch, so
        // a garbled time never throws.
        return {other.isValid() ? other.toLocalTime() : epoch, 0};
    }
    // Read as local time, to match timeText; an impossible value such as month 13 falls back to
    // the epoch.
    QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!at.isValid())
        return {epoch, 0};
    // The fraction is padded on the right to microseconds: "12" becomes "120000", which adds 120
    // ms with 0 µs, and "123456" adds 123 ms with 456 µs.
    const QString fraction = m.captured(2).leftJustified(6, u'0');
    const int us = fraction.toInt();
    return {at.addMSecs(us / 1000), us % 1000};
}

// A missing or null key reads as the empty string.
QString textOf(const Json &value) { return value.is_null() ? QString() : jsonText(value); }
} // namespace

// A state that is not an object is replaced by an empty object, so state is always a map.
ParkedSale::ParkedSale(QString id, QDateTime parkedAt, QString customer, double amount, Json state, int parkedAtMicros)
    : id(std::move(id)), parkedAt(std::move(parkedAt)), parkedAtMicros(parkedAtMicros), customer(std::move(customer)),
      amount(amount), state(state.is_object() ? std::move(state) : Json::object())
{
}

QString ParkedSale::timeText(const QDateTime &at, int micros)
{
    // Milliseconds always take three digits, and the microseconds are appended as three more only
    // when non-zero. For example, 123 ms with 45 µs is written as ".123045" and parses back to the
    // same pair.
    QString text = at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros > 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

Json ParkedSale::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["parked_at"] = timeText(parkedAt, parkedAtMicros).toStdString();
    j["customer"] = customer.toStdString();
    j["amount"] = amount;
    j["state"] = state;
    return j;
}

// A missing or null amount stays 0 and a non-number amount throws, which read counts as a skipped
// element. No other field throws: a missing id or customer reads as "", a bad time as the epoch
// and a non-object state as {}.
ParkedSale ParkedSale::fromJson(const Json &map)
{
    ParkedSale s;
    const Json &amount = jsonAt(map, "amount");
    if (!amount.is_null()) {
        const auto a = jsonReal(amount);
        if (!a)
            throw FieldTypeError("parked sale amount is not a number");
        s.amount = *a;
    }
    s.id = textOf(jsonAt(map, "id"));
    const Json &at = jsonAt(map, "parked_at");
    std::tie(s.parkedAt, s.parkedAtMicros) = parseTime(textOf(at));
    s.customer = textOf(jsonAt(map, "customer"));
    const Json &state = jsonAt(map, "state");
    s.state = state.is_object() ? state : Json::object();
    return s;
}

ParkedSales::ParkedSales(std::int64_t shopId)
    : m_shopId(shopId), m_key(QStringLiteral("pos_parked_sales_%1").arg(shopId))
{
}

QList<std::int64_t> ParkedSales::storedShops()
{
    QList<std::int64_t> shops;
    const QString prefix = QStringLiteral("pos_parked_sales_");
    QStringList keys;
    try {
        keys = Preferences::keysStartingWith(prefix);
    } catch (const PreferencesReadError &) {
        logCaught(lcParking, "the preferences file cannot be read; no parked sales are shown");
        return shops;
    }
    // The lists themselves, not what was kept aside beside them ("_backup", "_recovered").
    for (const QString &key : keys) {
        bool ok = false;
        // A suffix such as "12_backup" fails toLongLong, so only keys that end in a plain number
        // count as shops.
        const std::int64_t shop = key.mid(prefix.size()).toLongLong(&ok);
        if (ok)
            shops << shop;
    }
    return shops;
}

ParkedSales::Read ParkedSales::read() const
{
    Read r;
    try {
        // A missing key gives empty text, and the Read that comes back is not damaged.
        r.text = Preferences::getString(m_key).value_or(QString());
    } catch (const PreferencesReadError &) {
        logCaught(lcParking, "the preferences file cannot be read; no parked sales are shown");
        return r;
    }
    if (r.text.isEmpty())
        return r;
    // Cut or garbled: every whole sale before the damage still reads.
    for (const Json &element : storedListElements(r.text, &r.unreadable)) {
        // Elements that are not maps, and maps that fail fromJson, count as skipped; this makes
        // the Read damaged, so the next write keeps the text aside.
        if (!element.is_object()) {
            ++r.skipped;
            continue;
        }
        try {
            r.sales << ParkedSale::fromJson(element);
        } catch (const std::exception &) {
            ++r.skipped;
        }
    }
    return r;
}

// The warning is logged only on the first damaged read of this object, and m_damageSeen stays set
// so that takeDamageNotice can report it.
ParkedSales::Read ParkedSales::readNoting()
{
    Read r = read();
    if (r.damaged()) {
        if (!m_damageSeen)
            qCWarning(lcParking) << "parked sales of shop" << m_shopId << "partly unreadable:" << r.skipped
                                << "element(s) skipped, list unreadable:" << r.unreadable;
        m_damageSeen = true;
    }
    return r;
}

// Returns true at most once per object, and never after open has already reported the damage,
// because open sets m_damageNoticed.
bool ParkedSales::takeDamageNotice()
{
    if (!m_damageSeen || m_damageNoticed)
        return false;
    m_damageNoticed = true;
    return true;
}

QList<ParkedSale> ParkedSales::all() { return readNoting().sales; }

void ParkedSales::_save(const QList<ParkedSale> &sales)
{
    Json list = Json::array();
    for (const ParkedSale &s : sales)
        list.push_back(s.toJson());
    // The preferences write is synced, so a sale parked just before a crash is still there.
    Preferences::setString(m_key, toQString(list));
}

// The text is kept aside before _save writes over it; if keepAside throws, nothing is written.
// Marking the backup recovered stops open from adding its sales a second time, since the readable
// ones are already in `sales`.
void ParkedSales::write(const Read &before, const QList<ParkedSale> &sales)
{
    if (before.damaged()) {
        // What could not be read is kept, never written over; what could is in `sales`.
        m_lastBackupKey = Preferences::keepAside(m_key, before.text);
        qCWarning(lcParking) << "kept the unreadable parked sales under" << m_lastBackupKey;
        markRecovered(m_lastBackupKey);
    }
    _save(sales);
}

// Adding the same key again changes nothing.
void ParkedSales::markRecovered(const QString &backupKey)
{
    QStringList done = Preferences::getStringList(recoveredKey());
    if (done.contains(backupKey))
        return;
    done << backupKey;
    Preferences::setStringList(recoveredKey(), done);
}

ParkedSales::Opening ParkedSales::open()
{
    Opening o;
    // A second call returns an empty Opening and writes nothing.
    if (m_opened)
        return o;
    m_opened = true;
    try {
        Read r = readNoting();
        o.damaged = r.damaged();
        m_damageNoticed = m_damageNoticed || o.damaged; // the till tells it as it opens
        QList<ParkedSale> sales = r.sales;
        // Ids already in the list, so that no recovered sale is added twice.
        QSet<QString> ids;
        for (const ParkedSale &s : std::as_const(sales))
            ids.insert(s.id);
        // Lists kept aside before their whole sales were read back: an earlier version put
        // none of a list it could not read at all back in place. One that read as a list had
        // its readable sales kept in place then, and they may have been resumed since.
        const QStringList done = Preferences::getStringList(recoveredKey());
        QStringList found;
        QString aside = m_key + QStringLiteral("_backup");
        // Backups are probed in turn as "_backup", "_backup_2", "_backup_3" and so on; the scan
        // stops at the first key that is missing, so a gap hides any later ones.
        for (int n = 2; Preferences::contains(aside); aside = m_key + QStringLiteral("_backup_%1").arg(n++)) {
            if (done.contains(aside))
                continue;
            found << aside;
            const QString text = Preferences::getString(aside).value_or(QString());
            // A backup that parses as a whole list adds no sales, but it is still collected in
            // `found` and so gets marked recovered.
            if (const auto doc = parseJson(text); doc && doc->is_array())
                continue;
            for (const Json &element : wholeArrayElements(text)) {
                try {
                    ParkedSale sale = ParkedSale::fromJson(element);
                    // Only maps with a non-empty id that is not yet in the list are put back.
                    if (element.is_object() && !sale.id.isEmpty() && !ids.contains(sale.id)) {
                        ids.insert(sale.id);
                        sales << sale;
                        ++o.recovered;
                    }
                } catch (const std::exception &) {
                    // Unreadable then, unreadable now: it stays in the kept text.
                }
            }
        }
        // Writes only when something changed; write itself keeps the damaged text aside first.
        if (o.damaged || o.recovered > 0)
            write(r, sales);
        // Marked only after the write succeeds. If it throws, these backups stay unmarked and a
        // new store object tries them again.
        for (const QString &key : std::as_const(found))
            markRecovered(key);
        o.keptUnder = o.damaged ? m_lastBackupKey : QString();
    } catch (const PreferencesError &e) {
        qCWarning(lcParking) << "the parked sales could not be checked at opening:" << e.what();
        o.keepFailed = o.damaged;
        o.diskFull = e.diskFull();
        o.recovered = 0;
    }
    return o;
}

// Appends the new sale after the readable sales and writes them back.
void ParkedSales::add(const ParkedSale &sale)
{
    const Read r = readNoting();
    QList<ParkedSale> sales = r.sales;
    sales << sale;
    write(r, sales);
}

// Removes only the first sale with this id. When no sale matches, nothing is written, even if the
// list is damaged.
std::optional<ParkedSale> ParkedSales::take(const QString &id)
{
    const Read r = readNoting();
    QList<ParkedSale> sales = r.sales;
    for (qsizetype i = 0; i < sales.size(); ++i) {
        if (sales[i].id == id) {
            ParkedSale found = sales.takeAt(i);
            write(r, sales);
            return found;
        }
    }
    return std::nullopt;
}

void ParkedSales::remove(const QString &id)
{
    const Read r = readNoting();
    QList<ParkedSale> sales = r.sales;
    // Removes every sale with this id and writes even when none matched, so a damaged list is kept
    // aside and rewritten here.
    sales.removeIf([&](const ParkedSale &s) { return s.id == id; });
    write(r, sales);
}

} // namespace mirevo
