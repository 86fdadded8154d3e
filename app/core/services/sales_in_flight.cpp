#include "core/services/sales_in_flight.h"

#include "core/services/preferences.h"
#include "core/utils/atomic_file.h"
#include "core/utils/clock.h"
#include "core/utils/cut_json.h"
#include "core/utils/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace mirevo {

namespace {

// Records begun by this run of the program and not settled yet: their answer may still come.
QSet<QString> &beganHere()
{
    static QSet<QString> ids;
    return ids;
}

QString key() { return QString::fromLatin1(SalesInFlight::kKey); }

constexpr char kWhat[] = "a record of a sale in flight";
constexpr char kDamagedSuffix[] = ".damaged";

QString pathOf(const QString &id)
{
    return QDir(SalesInFlight::folder()).filePath(QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral(".json"));
}

std::optional<SaleInFlight> readRecord(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto j = parseJson(f.readAll());
    return j ? SaleInFlight::fromJson(*j) : std::nullopt;
}

// The folder whose copies left by a crash this run has dealt with.
QString &settledFolder()
{
    static QString folder;
    return folder;
}

// A write killed after its new copy was whole, but before the rename, left that copy beside
// its record: it is the newer state and is put in place. A copy cut by the kill goes (its
// write never completed, so nothing was sent on its word).
void settleCopies()
{
    const QString folder = SalesInFlight::folder();
    if (settledFolder() == folder)
        return;
    settledFolder() = folder;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QStringList{QStringLiteral("*.json.*")}, QDir::Files | QDir::Hidden)) {
        const QString record = name.left(name.size() - 7);
        if (!AtomicFile::isStrayCopy(name, record))
            continue;
        const QString copy = dir.filePath(name);
        if (readRecord(copy)) {
            try {
                AtomicFile::replace(copy, dir.filePath(record), kWhat);
                qCWarning(lcPos, "a record of a sale in flight was restored from a copy left by a crash");
                continue;
            } catch (const AtomicWriteError &e) {
                qCWarning(lcPos, "a copy of a record of a sale in flight could not be put in place: %s", e.what());
                continue; // kept for a later start
            }
        }
        if (!QFile::remove(copy))
            qCWarning(lcPos, "a cut copy of a record of a sale in flight could not be removed");
    }
}

// The list an earlier version kept in the preferences.
struct EarlierList
{
    bool present = false;
    QList<SaleInFlight> sales;
    bool damaged = false;
    QString text;
};

EarlierList readEarlierList()
{
    EarlierList e;
    try {
        e.present = Preferences::contains(key());
        e.text = Preferences::getString(key()).value_or(QString());
    } catch (const PreferencesReadError &) {
        // Staff have been told the file cannot be read; the records in files still count.
        logCaught(lcPos, "the preferences cannot be read: an earlier list of sales in flight is not read");
        return EarlierList{};
    }
    if (e.text.isEmpty())
        return e;
    // Cut or garbled: its whole records before the damage are still read.
    for (const Json &entry : storedListElements(e.text, &e.damaged)) {
        if (auto sale = SaleInFlight::fromJson(entry))
            e.sales << *sale;
        else
            e.damaged = true;
    }
    if (e.damaged)
        qCWarning(lcPos, "some records of an earlier list of sales in flight could not be read");
    return e;
}


// One thread, so the background writes keep the order they were asked in: a sale's "finish"
// never runs before its "sent", which would write the removed record back.
QThreadPool &backgroundWriter()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // kept for the run
        p->setMaxThreadCount(1);
        // A till closed right after a sale still settles its record.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, p, [p] { p->waitForDone(); });
        return p;
    }();
    return *pool;
}

void inBackground(std::function<void()> write)
{
    SalesInFlight::notifier(); // made on this thread, whose queue tells of the change
    backgroundWriter().start([write = std::move(write)] {
        try {
            write();
        } catch (const AtomicWriteError &e) {
            qCWarning(lcPos, "a record of a sale in flight could not be updated: %s", e.what());
        } catch (...) {
            qCWarning(lcPos, "a record of a sale in flight could not be updated");
        }
        QMetaObject::invokeMethod(&SalesInFlight::notifier(), &SalesInFlightNotifier::changed, Qt::QueuedConnection);
    });
}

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
    j["sent"] = sent;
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
    // A record of an earlier version does not say: it may not have left.
    s.sent = jsonBool(jsonAt(j, "sent")).value_or(false);
    s.request = jsonAt(j, "request");
    return s;
}

QString SalesInFlight::folder()
{
    return QFileInfo(Preferences::filePath()).absoluteDir().filePath(QStringLiteral("sales_in_flight"));
}

SalesInFlight::Read SalesInFlight::read()
{
    awaitBackground();
    settleCopies();
    Read r;
    QHash<QString, SaleInFlight> byId;
    const QDir dir(folder());
    for (const QString &name : dir.entryList(QStringList{QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
        if (auto sale = readRecord(dir.filePath(name)))
            byId.insert(sale->id, *sale);
        else
            r.damaged = true;
    }
    const EarlierList earlier = readEarlierList();
    r.damaged = r.damaged || earlier.damaged;
    for (const SaleInFlight &s : earlier.sales)
        if (!byId.contains(s.id))
            byId.insert(s.id, s);
    if (r.damaged)
        qCWarning(lcPos, "some records of sales in flight could not be read");
    r.sales = byId.values();
    // Oldest first; a record without a readable time first of all.
    const auto at = [](const SaleInFlight &s) {
        return s.startedAt.isValid() ? s.startedAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::sort(r.sales.begin(), r.sales.end(),
              [&at](const SaleInFlight &a, const SaleInFlight &b) { return at(a) != at(b) ? at(a) < at(b) : a.id < b.id; });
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
    awaitBackground();
    if (auto sale = readFile(id))
        return sale;
    for (const SaleInFlight &s : readEarlierList().sales)
        if (s.id == id)
            return s;
    return std::nullopt;
}

std::optional<SaleInFlight> SalesInFlight::readFile(const QString &id)
{
    settleCopies();
    return readRecord(pathOf(id));
}

void SalesInFlight::writeFile(const SaleInFlight &sale)
{
    const QString dir = folder();
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        // Owner-only: the records hold customers' names and cards.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    try {
        AtomicFile::write(pathOf(sale.id), toBytes(sale.toJson()), kWhat);
    } catch (const AtomicWriteError &e) {
        qCWarning(lcPos, "a record of a sale in flight could not be written: %s", e.what());
        throw PreferencesWriteError(e.what(), e.diskFull());
    }
}

std::optional<QString> SalesInFlight::moveEarlierList()
{
    const EarlierList earlier = readEarlierList();
    if (!earlier.present)
        return std::nullopt;
    for (const SaleInFlight &s : earlier.sales)
        if (!QFileInfo::exists(pathOf(s.id)))
            writeFile(s);
    std::optional<QString> aside;
    if (earlier.damaged) {
        // A record lost that way would be a sale nobody checks.
        aside = Preferences::keepAside(key(), earlier.text);
        qCWarning(lcPos) << "kept the unreadable sales in flight under" << *aside;
    }
    Preferences::remove(key());
    return aside;
}

std::optional<QString> SalesInFlight::keepDamagedAside()
{
    awaitBackground();
    settleCopies();
    std::optional<QString> kept = moveEarlierList();
    const QDir dir(folder());
    for (const QString &name : dir.entryList(QStringList{QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        if (readRecord(path))
            continue;
        // Renamed in place: it needs no room on the disk, and nothing reads it as a record.
        try {
            AtomicFile::replace(path, path + QLatin1String(kDamagedSuffix), kWhat);
        } catch (const AtomicWriteError &e) {
            throw PreferencesWriteError(e.what(), e.diskFull());
        }
        qCWarning(lcPos) << "kept an unreadable record of a sale in flight as" << name + QLatin1String(kDamagedSuffix);
        kept = dir.path();
    }
    if (kept)
        emit notifier().changed();
    return kept;
}

void SalesInFlight::awaitBackground() { backgroundWriter().waitForDone(); }

void SalesInFlight::update(const QString &id, const std::function<void(SaleInFlight &)> &change)
{
    awaitBackground();
    moveEarlierList();
    std::optional<SaleInFlight> sale = readFile(id);
    if (!sale)
        return;
    change(*sale);
    writeFile(*sale);
    emit notifier().changed();
}

void SalesInFlight::begin(const SaleInFlight &sale)
{
    awaitBackground();
    moveEarlierList();
    writeFile(sale);
    beganHere().insert(sale.id);
    emit notifier().changed();
}

void SalesInFlight::markSent(const QString &id)
{
    update(id, [](SaleInFlight &s) { s.sent = true; });
}

void SalesInFlight::markSentInBackground(const QString &id)
{
    inBackground([path = pathOf(id)] {
        std::optional<SaleInFlight> sale = readRecord(path);
        if (!sale)
            return; // settled meanwhile
        sale->sent = true;
        AtomicFile::write(path, toBytes(sale->toJson()), kWhat);
    });
}

void SalesInFlight::sendAgain(const QString &id)
{
    beganHere().insert(id);
    update(id, [](SaleInFlight &s) { s.unknown = false; });
}

void SalesInFlight::markUnknown(const QString &id)
{
    beganHere().remove(id);
    update(id, [](SaleInFlight &s) { s.unknown = true; });
}

void SalesInFlight::finish(const QString &id)
{
    awaitBackground();
    moveEarlierList();
    beganHere().remove(id);
    const QString path = pathOf(id);
    if (QFileInfo::exists(path) && !AtomicFile::remove(path))
        throw PreferencesWriteError("a record of a sale in flight could not be removed");
    emit notifier().changed();
}

void SalesInFlight::finishInBackground(const QString &id)
{
    beganHere().remove(id);
    inBackground([path = pathOf(id)] {
        if (QFileInfo::exists(path) && !AtomicFile::remove(path))
            qCWarning(lcPos, "a record of a sale in flight could not be removed");
    });
}

void SalesInFlight::acknowledge(const QString &id) { finish(id); }

QString SalesInFlight::newId()
{
    // One file per id: an id already on disk would write over another sale's record.
    const qint64 now = Clock::instance().now().toMSecsSinceEpoch();
    for (;;) {
        const QString id = QStringLiteral("%1-%2").arg(now).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (!QFileInfo::exists(pathOf(id)))
            return id;
    }
}

void SalesInFlight::forgetThisRunForTesting()
{
    awaitBackground();
    beganHere().clear();
    settledFolder().clear();
}

SalesInFlightNotifier &SalesInFlight::notifier()
{
    static SalesInFlightNotifier *n = new SalesInFlightNotifier; // kept for the run
    return *n;
}

} // namespace mirevo
