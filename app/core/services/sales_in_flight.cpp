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
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace mirevo {

namespace {

// Records begun by this run of the program and not settled yet: their answer may still come.
QSet<QString> &beganHere()
{
    static QSet<QString> ids;
    return ids;
}

QString key() { return QString::fromLatin1(SalesInFlight::kKey); }

// Records whose "sent" could not be written in this run, though their request went out:
// asked from the UI thread and from the background writer.
struct SentNotNoted
{
    QMutex lock;
    QSet<QString> ids;
};

SentNotNoted &sentNotNoted()
{
    static SentNotNoted s;
    return s;
}

void noteSentNotNoted(const QString &id, bool notNoted)
{
    SentNotNoted &s = sentNotNoted();
    const QMutexLocker locker(&s.lock);
    if (notNoted)
        s.ids.insert(id);
    else
        s.ids.remove(id);
}

bool isSentNotNoted(const QString &id)
{
    SentNotNoted &s = sentNotNoted();
    const QMutexLocker locker(&s.lock);
    return s.ids.contains(id);
}

// What this run knows beyond the record: its "sent" could not be written.
SaleInFlight withRunNotes(SaleInFlight sale)
{
    sale.sentNotNoted = !sale.sent && isSentNotNoted(sale.id);
    return sale;
}

constexpr char kWhat[] = "a record of a sale in flight";
constexpr char kDamagedSuffix[] = ".damaged";

QString pathIn(const QString &folder, const QString &id)
{
    return QDir(folder).filePath(QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral(".json"));
}

QString pathOf(const QString &id) { return pathIn(SalesInFlight::folder(), id); }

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


// A writer of one thread, kept for the run: its writes run in the order they were asked, and
// a till closed right after still finishes them.
QThreadPool *oneWriterThread()
{
    auto *p = new QThreadPool; // kept for the run
    p->setMaxThreadCount(1);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, p, [p] { p->waitForDone(); });
    return p;
}

// One thread, so the background writes keep the order they were asked in: a sale's "finish"
// never runs before its "sent", which would write the removed record back.
QThreadPool &backgroundWriter()
{
    static QThreadPool *pool = oneWriterThread();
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

// The move of an earlier version's list into record files: one per run (and folder), on a
// thread of its own. Its state is the UI thread's.
struct EarlierMove
{
    QString folder;       // where it was started; empty: not in this run
    QString preferences;  // the preferences file whose list it moves
    QSet<QString> ids;    // the records it may still write
    bool pending = false; // written on its thread, the list not removed yet
    std::shared_ptr<std::atomic_bool> failed;
};

EarlierMove &earlierMove()
{
    static EarlierMove m;
    return m;
}

// Apart from the sales' writer: a sale's writes never wait for the move.
QThreadPool &moveWriter()
{
    static QThreadPool *pool = oneWriterThread();
    return *pool;
}

void makeFolder(const QString &dir)
{
    if (QFileInfo::exists(dir))
        return;
    QDir().mkpath(dir);
    // Owner-only: the records hold customers' names and cards.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// On the UI thread, once the move's writes are done: the list goes from the preferences,
// kept aside first when part of it could not be read. A move that failed leaves the list;
// a change to one of its records moves it on the spot (and says when that fails too).
void finishMove()
{
    EarlierMove &m = earlierMove();
    if (!m.pending)
        return;
    moveWriter().waitForDone();
    m.pending = false;
    m.ids.clear();
    if (m.failed && *m.failed) {
        qCWarning(lcPos, "the earlier list of sales in flight could not be moved into records; it stays in the preferences");
        return;
    }
    // Another preferences file since (tests point the store elsewhere): its list was not moved.
    if (Preferences::filePath() != m.preferences)
        return;
    try {
        const EarlierList earlier = readEarlierList();
        if (earlier.damaged)
            Preferences::keepAside(key(), earlier.text);
        Preferences::remove(key());
    } catch (const PreferencesWriteError &e) {
        qCWarning(lcPos, "the moved list of sales in flight could not be removed from the preferences: %s", e.what());
    }
    emit SalesInFlight::notifier().changed();
}

} // namespace

Json SaleInFlight::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["started_at"] = startedAt.toOffsetFromUtc(startedAt.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
    j["amount"] = amount;
    j["shop_id"] = shopId.toStdString();
    if (!shopName.isEmpty())
        j["shop_name"] = shopName.toStdString();
    if (partnerId)
        j["partner_id"] = *partnerId;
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
    s.shopName = jsonString(jsonAt(j, "shop_name")).value_or(QString());
    if (const Json &partner = jsonAt(j, "partner_id"); partner.is_number_integer())
        s.partnerId = partner.get<std::int64_t>();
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
            byId.insert(sale->id, withRunNotes(*sale));
        else
            r.damaged = true;
    }
    // An earlier list still in the preferences (its move not done yet): its records that
    // have no file of their own.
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

bool SalesInFlight::needsCheck(const SaleInFlight &sale) { return sale.unknown || !beganHere().contains(sale.id); }

QList<SaleInFlight> SalesInFlight::toCheck()
{
    QList<SaleInFlight> out;
    for (const SaleInFlight &s : all())
        if (needsCheck(s))
            out << s;
    return out;
}

std::optional<SaleInFlight> SalesInFlight::find(const QString &id)
{
    awaitBackground();
    if (auto sale = readFile(id))
        return withRunNotes(*sale);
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
    makeFolder(folder());
    try {
        AtomicFile::write(pathOf(sale.id), toBytes(sale.toJson()), kWhat);
    } catch (const AtomicWriteError &e) {
        qCWarning(lcPos, "a record of a sale in flight could not be written: %s", e.what());
        throw PreferencesWriteError(e.what(), e.diskFull());
    }
}

void SalesInFlight::moveEarlierListInBackground()
{
    EarlierMove &m = earlierMove();
    const QString dir = folder();
    if (m.folder == dir)
        return;
    awaitMove(); // one started for another folder (tests point the store elsewhere)
    m = EarlierMove{};
    m.folder = dir;
    m.preferences = Preferences::filePath();
    // Before any copy of the move's own writes lies in the folder: those are not a crash's.
    settleCopies();
    const EarlierList earlier = readEarlierList();
    if (!earlier.present)
        return;
    for (const SaleInFlight &s : earlier.sales)
        m.ids.insert(s.id);
    makeFolder(dir);
    m.pending = true;
    m.failed = std::make_shared<std::atomic_bool>(false);
    notifier(); // made on this thread, whose queue takes the move's end
    moveWriter().start([dir, sales = earlier.sales, failed = m.failed] {
        for (const SaleInFlight &s : sales) {
            const QString path = pathIn(dir, s.id);
            if (QFileInfo::exists(path))
                continue; // a file of its own already: it is the newer state
            try {
                AtomicFile::write(path, toBytes(s.toJson()), kWhat);
            } catch (const AtomicWriteError &e) {
                qCWarning(lcPos, "a record of an earlier list of sales in flight could not be moved: %s", e.what());
                *failed = true;
                break;
            }
        }
        QMetaObject::invokeMethod(&SalesInFlight::notifier(), [] { finishMove(); }, Qt::QueuedConnection);
    });
}

void SalesInFlight::awaitMove()
{
    moveWriter().waitForDone();
    finishMove();
}

void SalesInFlight::settleMoveFor(const QString &id)
{
    moveEarlierListInBackground();
    EarlierMove &m = earlierMove();
    if (m.ids.contains(id))
        awaitMove();
    // A move that failed left the list: the record is moved here, or the change refused.
    if (!m.failed || !*m.failed || !Preferences::orDefault([] { return Preferences::contains(key()); }, false))
        return;
    for (const SaleInFlight &s : readEarlierList().sales)
        if (s.id == id) {
            moveEarlierList();
            return;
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

std::optional<QString> SalesInFlight::keepEarlierListAside()
{
    const EarlierList earlier = readEarlierList();
    moveEarlierListInBackground();
    if (!earlier.damaged)
        return std::nullopt;
    // A record lost that way would be a sale nobody checks: its text is kept before the
    // moved list goes.
    const QString aside = Preferences::keepAside(key(), earlier.text);
    qCWarning(lcPos) << "kept the unreadable sales in flight under" << aside;
    return aside;
}

std::optional<QString> SalesInFlight::keepDamagedAside()
{
    awaitBackground();
    settleCopies();
    std::optional<QString> kept = keepEarlierListAside();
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
    settleMoveFor(id);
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
    // A new record: the move of an earlier list never writes it, and is not waited for.
    moveEarlierListInBackground();
    writeFile(sale);
    beganHere().insert(sale.id);
    emit notifier().changed();
}

void SalesInFlight::markSent(const QString &id)
{
    try {
        update(id, [](SaleInFlight &s) { s.sent = true; });
    } catch (const PreferencesWriteError &) {
        noteSentNotNoted(id, true);
        throw;
    }
}

void SalesInFlight::markSentInBackground(const QString &id)
{
    inBackground([id, path = pathOf(id)] {
        std::optional<SaleInFlight> sale = readRecord(path);
        if (!sale)
            return; // settled meanwhile
        sale->sent = true;
        try {
            AtomicFile::write(path, toBytes(sale->toJson()), kWhat);
        } catch (...) {
            noteSentNotNoted(id, true);
            throw;
        }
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
    // Its request went out, though its "sent" could not be written then (the background
    // write is over first): this write says so.
    awaitBackground();
    const bool wentOut = isSentNotNoted(id);
    update(id, [wentOut](SaleInFlight &s) {
        s.unknown = true;
        s.sent = s.sent || wentOut;
    });
    if (wentOut)
        noteSentNotNoted(id, false);
}

void SalesInFlight::finish(const QString &id)
{
    awaitBackground();
    settleMoveFor(id);
    beganHere().remove(id);
    const QString path = pathOf(id);
    if (QFileInfo::exists(path) && !AtomicFile::remove(path))
        throw PreferencesWriteError("a record of a sale in flight could not be removed");
    noteSentNotNoted(id, false);
    emit notifier().changed();
}

void SalesInFlight::finishInBackground(const QString &id)
{
    beganHere().remove(id);
    inBackground([id, path = pathOf(id)] {
        if (QFileInfo::exists(path) && !AtomicFile::remove(path))
            qCWarning(lcPos, "a record of a sale in flight could not be removed");
        else
            noteSentNotNoted(id, false);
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
    awaitMove();
    earlierMove() = EarlierMove{};
    beganHere().clear();
    settledFolder().clear();
    const QMutexLocker locker(&sentNotNoted().lock);
    sentNotNoted().ids.clear();
}

SalesInFlightNotifier &SalesInFlight::notifier()
{
    static SalesInFlightNotifier *n = new SalesInFlightNotifier; // kept for the run
    return *n;
}

} // namespace mirevo
