// The store of sales in flight with many records waiting: a sale's own writes (its record
// before it goes out, the mark that it went out, its removal once answered) touch that
// record alone, however many others wait; every record is still read, oldest first; and a
// list kept by an earlier version in the preferences is read and moved into records; the
// writes made in the background keep their order.
#include "test_registry.h"
#include "injected_faults.h"
#include "temp_env.h"

#include "core/services/preferences.h"
#include "core/services/sales_in_flight.h"
#include "core/utils/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

SaleInFlight record(int n)
{
    SaleInFlight s;
    s.id = QStringLiteral("r%1").arg(n, 5, 10, QLatin1Char('0'));
    s.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + n * 1000LL, Qt::UTC);
    s.amount = 9.99;
    s.shopId = QStringLiteral("1");
    s.customer = QStringLiteral("Ona");
    s.unknown = true;
    s.sent = true;
    s.request = Json{{"shop_id", "1"}, {"amount", "9.99"}};
    return s;
}

// Records left by earlier runs, laid on disk as the store writes them.
void leaveRecords(int count)
{
    QDir().mkpath(SalesInFlight::folder());
    for (int n = 0; n < count; ++n) {
        const SaleInFlight s = record(n);
        QFile f(QDir(SalesInFlight::folder()).filePath(s.id + QStringLiteral(".json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(toBytes(s.toJson()));
    }
}

// The files the stores write while it lives.
class WrittenFiles
{
public:
    WrittenFiles()
    {
        AtomicFile::setFaultHookForTesting([this](AtomicFile::Step step, const QString &path) {
            if (step == AtomicFile::Step::rename)
                m_paths << QFileInfo(path).fileName();
            return AtomicFile::Fault::none;
        });
    }
    ~WrittenFiles() { AtomicFile::setFaultHookForTesting({}); }
    QStringList take() { return std::exchange(m_paths, {}); }

private:
    QStringList m_paths;
};

} // namespace

class TestSalesInFlightStore : public QObject
{
    Q_OBJECT
private slots:
    void aSaleTouchesItsOwnRecordAlone()
    {
        TempEnv env;
        constexpr int kWaiting = 10'000;
        leaveRecords(kWaiting);
        Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("desk"));
        SalesInFlight::forgetThisRunForTesting();

        SaleInFlight sale = record(kWaiting);
        sale.id = SalesInFlight::newId();
        sale.unknown = false;
        sale.sent = false;
        WrittenFiles written;
        SalesInFlight::begin(sale);
        QCOMPARE(written.take(), QStringList{sale.id + QStringLiteral(".json")});
        QVERIFY(!SalesInFlight::find(sale.id)->sent);
        SalesInFlight::markSent(sale.id);
        QCOMPARE(written.take(), QStringList{sale.id + QStringLiteral(".json")});
        QVERIFY(SalesInFlight::find(sale.id)->sent);
        SalesInFlight::finish(sale.id);
        QVERIFY(written.take().isEmpty()); // a removal, nothing rewritten
        QVERIFY(!SalesInFlight::find(sale.id));

        // Every waiting record is still there, to check, oldest first.
        const QList<SaleInFlight> toCheck = SalesInFlight::toCheck();
        QCOMPARE(toCheck.size(), kWaiting);
        QCOMPARE(toCheck.front().id, record(0).id);
        QCOMPARE(toCheck.back().id, record(kWaiting - 1).id);
        QVERIFY(written.take().isEmpty()); // reading writes nothing
    }

    // A list an earlier version kept in the preferences, whole or cut: its records are read
    // with the others and moved into records of their own (on a thread of their own, started
    // at the latest by the next write); a cut one is kept aside first, its whole records
    // before the cut read.
    void listOfAnEarlierVersion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("whole") << "[{\"id\":\"a\",\"unknown\":true},{\"id\":\"b\",\"unknown\":true}]" << QStringList{"a", "b"} << false;
        QTest::newRow("cut") << "[{\"id\":\"a\",\"unknown\":true},{\"id\":\"b\",\"unknown\":true},{\"id\":\"c\",\"unkn"
                             << QStringList{"a", "b"} << true;
    }
    void listOfAnEarlierVersion()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, read);
        QFETCH(bool, keptAside);
        TempEnv env;
        Preferences::setString(QString::fromLatin1(SalesInFlight::kKey), stored);
        SalesInFlight::forgetThisRunForTesting();
        const auto ids = [] {
            QStringList out;
            for (const SaleInFlight &s : SalesInFlight::all())
                out << s.id;
            return out;
        };
        QCOMPARE(ids(), read);
        QCOMPARE(SalesInFlight::read().damaged, keptAside);
        QVERIFY(!SalesInFlight::find(QStringLiteral("a"))->sent); // an earlier record does not say it went out

        SaleInFlight next = record(1);
        SalesInFlight::begin(next);
        SalesInFlight::awaitMove();
        QVERIFY(!Preferences::contains(QString::fromLatin1(SalesInFlight::kKey)));
        QCOMPARE(Preferences::getString(QString::fromLatin1(SalesInFlight::kKey) + QStringLiteral("_backup")),
                 keptAside ? std::optional<QString>(stored) : std::nullopt);
        QCOMPARE(ids(), read + QStringList{next.id});
        QVERIFY(!SalesInFlight::read().damaged);
        for (const QString &id : read)
            QVERIFY(QFileInfo::exists(QDir(SalesInFlight::folder()).filePath(id + QStringLiteral(".json"))));
    }

    // The first start after an upgrade: the earlier list is moved on a thread of its own, and
    // the till goes on meanwhile. A new sale's record is written while the move is held up
    // (it never waits for thousands of writes), every record reads throughout, and a change
    // to one of the list's records waits for its file.
    void earlierListMovesWhileSalesGoOn()
    {
        TempEnv env;
        Json list = Json::array();
        for (int n = 0; n < 3; ++n)
            list.push_back(record(n).toJson());
        Preferences::setString(QString::fromLatin1(SalesInFlight::kKey), toQString(list));
        SalesInFlight::forgetThisRunForTesting();
        QSemaphore moving, goOn;
        AtomicFile::setFaultHookForTesting([&](AtomicFile::Step step, const QString &path) {
            if (step == AtomicFile::Step::write && QFileInfo(path).fileName().startsWith(record(0).id)) {
                moving.release();
                // Held until the test lets it go (a move the sale waits for lets go by itself).
                (void)goOn.tryAcquire(1, 10'000);
            }
            return AtomicFile::Fault::none;
        });
        SalesInFlight::moveEarlierListInBackground();
        QVERIFY(moving.tryAcquire(1, 10'000)); // the move is writing its first record

        SaleInFlight sale = record(7);
        sale.id = SalesInFlight::newId();
        SalesInFlight::begin(sale);
        // Written while the move is still held at its first record.
        QVERIFY(QFileInfo::exists(QDir(SalesInFlight::folder()).filePath(sale.id + QStringLiteral(".json"))));
        QVERIFY(!QFileInfo::exists(QDir(SalesInFlight::folder()).filePath(record(2).id + QStringLiteral(".json"))));
        QCOMPARE(SalesInFlight::all().size(), 4);
        goOn.release();
        SalesInFlight::acknowledge(record(1).id);
        AtomicFile::setFaultHookForTesting({});
        QVERIFY(!Preferences::contains(QString::fromLatin1(SalesInFlight::kKey)));
        QStringList ids;
        for (const SaleInFlight &s : SalesInFlight::all())
            ids << s.id;
        QCOMPARE(ids, (QStringList{record(0).id, record(2).id, sale.id}));
        SalesInFlight::forgetThisRunForTesting();
        QCOMPARE(SalesInFlight::all().size(), 3); // in files of their own
    }

    // A record file damaged between runs is kept aside under its own name, never read as a
    // record and never written over; the others go on.
    void damagedRecordIsKeptAside()
    {
        TempEnv env;
        leaveRecords(2);
        const QString damaged = QDir(SalesInFlight::folder()).filePath(record(0).id + QStringLiteral(".json"));
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("{\"id\":\"r00000\",\"amo");
        }
        SalesInFlight::forgetThisRunForTesting();
        QVERIFY(SalesInFlight::read().damaged);
        QCOMPARE(SalesInFlight::all().size(), 1);
        QCOMPARE(SalesInFlight::keepDamagedAside(), std::optional<QString>(SalesInFlight::folder()));
        QVERIFY(QFileInfo::exists(damaged + QStringLiteral(".damaged")));
        QVERIFY(!SalesInFlight::read().damaged);
        QVERIFY(!SalesInFlight::keepDamagedAside());
        QCOMPARE(SalesInFlight::all().size(), 1);
    }

    // The paid sale's "sent" and its removal are written on a thread of their own, in the
    // order asked: a removal asked while the "sent" is still being written returns at once,
    // runs after it, and the record is not written back once it went; a read waits for both.
    void backgroundWritesKeepTheirOrder()
    {
        TempEnv env;
        SaleInFlight sale = record(1);
        sale.unknown = false;
        sale.sent = false;
        SalesInFlight::begin(sale);
        QSemaphore writing, goOn;
        AtomicFile::setFaultHookForTesting([&](AtomicFile::Step step, const QString &) {
            if (step == AtomicFile::Step::write) {
                writing.release();
                goOn.acquire();
            }
            return AtomicFile::Fault::none;
        });
        SalesInFlight::markSentInBackground(sale.id);
        QVERIFY(writing.tryAcquire(1, 10'000)); // the "sent" is being written
        SalesInFlight::finishInBackground(sale.id);
        goOn.release();
        QVERIFY(!SalesInFlight::find(sale.id));
        AtomicFile::setFaultHookForTesting({});
        QCOMPARE(QDir(SalesInFlight::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(SalesInFlight::all().isEmpty());
    }
};

MIREVO_TEST(TestSalesInFlightStore)
#include "tst_sales_in_flight_store.moc"
