#include "core/services/sales_in_flight.h"

#include "core/services/preferences.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"

#include <QRandomGenerator>
#include <QSet>

namespace mirevo {

namespace {

// Records begun by this run of the program and not settled yet: their answer may still come.
QSet<QString> &beganHere()
{
    static QSet<QString> ids;
    return ids;
}

QString key() { return QString::fromLatin1(SalesInFlight::kKey); }

} // namespace

Json SaleInFlight::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["started_at"] = startedAt.toOffsetFromUtc(startedAt.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
    j["amount"] = amount;
    j["shop_id"] = shopId.toStdString();
    j["card_id"] = cardId ? Json(*cardId) : Json(nullptr);
    j["customer"] = customer.toStdString();
    j["unknown"] = unknown;
    // The device's identity lives in the secure store, never in this file: a record written
    // by an older version loses it with the next write, and sending again puts it back.
    Json kept = request;
    if (kept.is_object())
        kept.erase("device_id");
    j["request"] = std::move(kept);
    return j;
}

std::optional<SaleInFlight> SaleInFlight::fromJson(const Json &j)
{
    const auto id = jsonString(jsonAt(j, "id"));
    if (!j.is_object() || !id || id->isEmpty())
        return std::nullopt;
    SaleInFlight s;
    s.id = *id;
    s.startedAt = QDateTime::fromString(jsonString(jsonAt(j, "started_at")).value_or(QString()), Qt::ISODateWithMs);
    s.amount = jsonReal(jsonAt(j, "amount")).value_or(0);
    s.shopId = jsonString(jsonAt(j, "shop_id")).value_or(QString());
    if (const Json &card = jsonAt(j, "card_id"); card.is_number_integer())
        s.cardId = card.get<std::int64_t>();
    s.customer = jsonString(jsonAt(j, "customer")).value_or(QString());
    s.unknown = jsonBool(jsonAt(j, "unknown")).value_or(true);
    s.request = jsonAt(j, "request");
    return s;
}

SalesInFlight::Read SalesInFlight::read()
{
    Read r;
    r.text = Preferences::getString(key()).value_or(QString());
    if (r.text.isEmpty())
        return r;
    const auto list = parseJson(r.text.toUtf8());
    if (!list || !list->is_array()) {
        qCWarning(lcPos, "the list of sales in flight could not be read");
        r.damaged = true;
        return r;
    }
    for (const Json &entry : *list) {
        if (auto sale = SaleInFlight::fromJson(entry))
            r.sales << *sale;
        else
            r.damaged = true;
    }
    if (r.damaged)
        qCWarning(lcPos, "some records of sales in flight could not be read");
    return r;
}

QList<SaleInFlight> SalesInFlight::all() { return read().sales; }

QList<SaleInFlight> SalesInFlight::toCheck()
{
    QList<SaleInFlight> out;
    for (const SaleInFlight &s : all())
        if (s.unknown || !beganHere().contains(s.id))
            out << s;
    return out;
}

std::optional<SaleInFlight> SalesInFlight::find(const QString &id)
{
    for (const SaleInFlight &s : all())
        if (s.id == id)
            return s;
    return std::nullopt;
}

void SalesInFlight::save(const Read &before, const QList<SaleInFlight> &sales)
{
    if (before.damaged) {
        const QString aside = Preferences::keepAside(key(), before.text);
        qCWarning(lcPos) << "kept the unreadable sales in flight under" << aside;
    }
    if (sales.isEmpty()) {
        Preferences::remove(key());
    } else {
        Json list = Json::array();
        for (const SaleInFlight &s : sales)
            list.push_back(s.toJson());
        Preferences::setString(key(), toQString(list));
    }
    emit notifier().changed();
}

std::optional<QString> SalesInFlight::keepDamagedAside()
{
    Read r = read();
    if (!r.damaged)
        return std::nullopt;
    const QString aside = Preferences::keepAside(key(), r.text);
    qCWarning(lcPos) << "kept the unreadable sales in flight under" << aside;
    r.damaged = false; // kept: what could be read now stands alone
    save(r, r.sales);
    return aside;
}

void SalesInFlight::begin(const SaleInFlight &sale)
{
    const Read r = read();
    QList<SaleInFlight> sales = r.sales;
    sales << sale;
    save(r, sales);
    beganHere().insert(sale.id);
}

void SalesInFlight::sendAgain(const QString &id)
{
    const Read r = read();
    QList<SaleInFlight> sales = r.sales;
    for (SaleInFlight &s : sales)
        if (s.id == id)
            s.unknown = false;
    beganHere().insert(id);
    save(r, sales);
}

void SalesInFlight::markUnknown(const QString &id)
{
    const Read r = read();
    QList<SaleInFlight> sales = r.sales;
    for (SaleInFlight &s : sales)
        if (s.id == id)
            s.unknown = true;
    beganHere().remove(id);
    save(r, sales);
}

void SalesInFlight::finish(const QString &id)
{
    const Read r = read();
    QList<SaleInFlight> sales = r.sales;
    sales.removeIf([&](const SaleInFlight &s) { return s.id == id; });
    beganHere().remove(id);
    save(r, sales);
}

void SalesInFlight::acknowledge(const QString &id) { finish(id); }

QString SalesInFlight::newId()
{
    return QStringLiteral("%1-%2")
        .arg(Clock::instance().now().toMSecsSinceEpoch())
        .arg(QRandomGenerator::global()->generate() & 0xffff, 4, 16, QLatin1Char('0'));
}

void SalesInFlight::forgetThisRunForTesting() { beganHere().clear(); }

SalesInFlightNotifier &SalesInFlight::notifier()
{
    static SalesInFlightNotifier *n = new SalesInFlightNotifier; // kept for the run
    return *n;
}

} // namespace mirevo
