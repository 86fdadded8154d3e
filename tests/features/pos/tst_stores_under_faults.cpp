// The stores that hold sales (parked sales, sales in flight) and the settings beside them,
// under every fault a write can meet: no space at each step, a short write, a failed sync or
// rename, the program killed between any two steps, a value damaged between runs. After each,
// the process still reads what the disk holds, a restart finds either the old or the new
// content of every store and never a cut one, and staff were told why, a full disk by name.
#include "test_registry.h"

#include "gui_defaults.h"
#include "injected_faults.h"
#include "till_fixture.h"

#include "core/services/before_leave_hook.h"
#include "core/services/preferences.h"
#include "core/services/sales_in_flight.h"
#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_seed.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

constexpr std::int64_t kShop = 7;

ParkedSale parked(const char *id)
{
    return ParkedSale(QString::fromLatin1(id), QDateTime::fromMSecsSinceEpoch(0), QStringLiteral("Rūta"), 12.5,
                      Json{{"amount", 12.5}, {"description", "rašiklis, \"mėlynas\""}});
}

SaleInFlight inFlight(const char *id)
{
    SaleInFlight s;
    s.id = QString::fromLatin1(id);
    s.startedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    s.amount = 9.99;
    s.shopId = QStringLiteral("7");
    s.customer = QStringLiteral("Ona");
    s.request = Json{{"shop_id", "7"}, {"amount", "9.99"}};
    return s;
}

// What a run reads in the three stores.
struct Found
{
    QStringList parked;
    QStringList inFlight;
    QString mode;
    bool operator==(const Found &) const = default;
};

Found found()
{
    Found f;
    for (const ParkedSale &s : ParkedSales(kShop).all())
        f.parked << s.id;
    for (const SaleInFlight &s : SalesInFlight::all())
        f.inFlight << s.id;
    f.mode = Preferences::getString(QStringLiteral("pos_mode")).value_or(QString());
    return f;
}

char *toString(const Found &f)
{
    return QTest::toString(QStringLiteral("parked [%1] in flight [%2] mode %3")
                               .arg(f.parked.join(u','), f.inFlight.join(u','), f.mode));
}

const QString kParkKey = QStringLiteral("pos_parked_sales_7");
const QString kInFlightKey = QString::fromLatin1(SalesInFlight::kKey);

Json customer()
{
    return Json{{"owner", {{"id", 501}, {"name", "Rūta Petraitienė"}}},
                {"card", {{"id", 9001}, {"card_number", "MRV-100001"}, {"points_balance", 240}}}};
}

struct Till : TillFixture
{
    Till() : TillFixture(TillOptions(customer())) {}
    void openSale(double amount)
    {
        s()._seedSale({.saleAmount = amount, .amountConfirmed = true});
    }
};

// The signed-in shop's till closed, `text` stored under `key`, and the store read again as
// at the next start.
void damageBetweenRuns(Till &first, const QString &key, const QString &text)
{
    first.s().dispose();
    Preferences::setString(key, text);
    Preferences::setFilePath(Preferences::filePath());
}

// The till of the next start over the first one's shop, its banners collected as shown.
std::unique_ptr<PosScreenState> openTillAgain(Till &first, QStringList &banners)
{
    PosScreenState::Config config;
    config.scanData = customer();
    config.dialogs = &first.dialogs;
    config.auth = &first.auth;
    auto till = std::make_unique<PosScreenState>(config);
    QObject::connect(till.get(), &PosScreenState::topBanner, till.get(),
                     [&banners](const QString &m, const QColor &, int) { banners << m; });
    till->initState();
    return till;
}

} // namespace

class TestStoresUnderFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useLightThemeInEnglish(); }

    void everyFaultLeavesOldOrNew_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("restartFindsNew");
        for (const char *store : {"parked sales", "sales in flight", "settings"})
            for (const WriteFault &r : writeFaults())
                QTest::addRow("%s: %s", store, r.name) << store << r.script << r.outcome << r.restartFindsNew;
    }
    void everyFaultLeavesOldOrNew()
    {
        QFETCH(QString, store);
        QFETCH(QString, script);
        QFETCH(QString, outcome);
        QFETCH(bool, restartFindsNew);
        TempEnv env;
        ParkedSales(kShop).add(parked("1"));
        SalesInFlight::begin(inFlight("r1"));
        Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("touch"));
        const Found before = found();
        Found after = before;
        if (store == u"parked sales")
            after.parked << QStringLiteral("2");
        else if (store == u"sales in flight")
            after.inFlight << QStringLiteral("r2");
        else
            after.mode = QStringLiteral("desk");

        QString happened;
        {
            InjectedFaults faults(script);
            try {
                if (store == u"parked sales")
                    ParkedSales(kShop).add(parked("2"));
                else if (store == u"sales in flight")
                    SalesInFlight::begin(inFlight("r2"));
                else
                    Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("desk"));
                happened = QStringLiteral("written");
            } catch (const PreferencesWriteError &e) {
                happened = e.diskFull() ? QStringLiteral("refused, disk full") : QStringLiteral("refused");
            } catch (const AtomicFile::SimulatedCrash &) {
                happened = QStringLiteral("killed");
            }
        }
        QCOMPARE(happened, outcome);
        if (happened != u"killed") {
            // The same run reads what the disk holds, and leaves nothing beside it.
            QCOMPARE(found(), happened == u"written" ? after : before);
            QVERIFY(strayPreferenceCopies().isEmpty());
        }

        Preferences::setFilePath(Preferences::filePath()); // the next start
        SalesInFlight::forgetThisRunForTesting();
        QCOMPARE(found(), restartFindsNew ? after : before);
        QVERIFY(strayPreferenceCopies().isEmpty());
        // And it goes on writing.
        ParkedSales(kShop).add(parked("3"));
        Preferences::setFilePath(Preferences::filePath());
        QCOMPARE(found().parked.last(), QStringLiteral("3"));
    }

    // A value damaged between two runs is never written over by the next write: the text
    // is kept aside under its own key, and what could be read goes on.
    void damagedValueBetweenRuns_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<QStringList>("after"); // the ids read once the next sale is written
        // A cut list still gives its whole entries before the cut.
        QTest::newRow("parked sales, cut") << kParkKey << "[{\"id\":\"1\",\"amount\":12.5},{\"id\":\"2\",\"amo" << QStringList{"1", "9"};
        QTest::newRow("parked sales, a bad element")
            << kParkKey << "[{\"id\":\"1\",\"amount\":12.5},{\"id\":\"2\",\"amount\":\"x\"}]" << QStringList{"1", "9"};
        QTest::newRow("sales in flight, cut") << kInFlightKey << "[{\"id\":\"r1\",\"amount\":9.99},{\"id\":\"r" << QStringList{"r1", "r9"};
        QTest::newRow("sales in flight, no id")
            << kInFlightKey << "[{\"id\":\"r1\",\"amount\":9.99},{\"amount\":5}]" << QStringList{"r1", "r9"};
    }
    void damagedValueBetweenRuns()
    {
        QFETCH(QString, key);
        QFETCH(QString, damaged);
        QFETCH(QStringList, after);
        TempEnv env;
        Preferences::setString(key, damaged);
        Preferences::setFilePath(Preferences::filePath()); // the next start
        const bool parkedStore = key == kParkKey;
        if (parkedStore)
            ParkedSales(kShop).add(parked("9"));
        else
            SalesInFlight::begin(inFlight("r9"));
        SalesInFlight::awaitMove(); // the earlier list is moved on a thread of its own
        Preferences::setFilePath(Preferences::filePath());
        QCOMPARE(Preferences::getString(key + QStringLiteral("_backup")), std::optional<QString>(damaged));
        QCOMPARE(parkedStore ? found().parked : found().inFlight, after);
    }

    // What staff are told on the till when the disk refuses what the till must store first:
    // the open sale stays, the store is as before, and a full disk is named.
    void tillSaysWhy_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("told");
        QTest::newRow("park, disk full") << "park" << "write:short write:noSpace"
                                         << "The sale could not be parked: the device's disk is full. The sale stays open "
                                            "in the till; free up disk space and try again.";
        QTest::newRow("park, rename fails") << "park" << "rename:fail"
                                            << "The sale could not be parked: the device did not save it. The sale stays "
                                               "open.";
        QTest::newRow("leave, disk full") << "leave" << "write:noSpace"
                                          << "The sale could not be parked: the device's disk is full. The sale stays open "
                                             "in the till; free up disk space and try again.";
        QTest::newRow("pay, disk full") << "pay" << "sync:noSpace"
                                        << "The sale was not sent: the device's disk is full, so its record could not be "
                                           "saved first. Free up disk space and try again.";
        QTest::newRow("pay, rename fails") << "pay" << "rename:fail"
                                           << "The sale was not sent: the device could not save its record first. Free up "
                                              "space and try again.";
    }
    void tillSaysWhy()
    {
        QFETCH(QString, action);
        QFETCH(QString, script);
        QFETCH(QString, told);
        Till till;
        till.openSale(12.5);
        QString refusal;
        {
            InjectedFaults faults(script);
            if (action == u"park") {
                QVERIFY(!mirevo::test::awaitTask(till.s()._parkSale()));
            } else if (action == u"leave") {
                refusal = mirevo::test::awaitTask(tillRefusalToLeave()).value_or(QString());
            } else {
                try {
                    mirevo::test::awaitTask(till.s()._processTransaction());
                } catch (const std::exception &e) {
                    refusal = QString::fromUtf8(e.what()); // the payment sheet shows this
                }
            }
        }
        QCOMPARE(till.banners.last().first, told);
        QCOMPARE(till.banners.last().second, AppColors::bannerError());
        if (action != u"park")
            QCOMPARE(refusal, told);
        QCOMPARE(till.s()._saleAmount(), 12.5);
        QCOMPARE(till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction")), 0);
        Preferences::setFilePath(Preferences::filePath());
        QVERIFY(ParkedSales(1).all().isEmpty());
        QVERIFY(SalesInFlight::all().isEmpty());
    }

    // A list of sales in flight that cannot be read is set aside when the till opens, before
    // any sale could write over it, and staff are told; with no room to keep it, they are
    // told that, and no sale goes out over it.
    void damagedInFlightListAtTillStart_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("told");
        QTest::newRow("kept aside") << ""
                                    << "Some records of sales sent without an answer could not be read; they were kept "
                                       "apart. Check the shop's records before ringing those sales up again.";
        QTest::newRow("disk full") << "write:noSpace"
                                   << "Some records of sales sent without an answer could not be read, and the device's "
                                      "disk is full, so they could not be kept apart. Free up disk space: until then no "
                                      "new sale is sent.";
    }
    void damagedInFlightListAtTillStart()
    {
        QFETCH(QString, script);
        QFETCH(QString, told);
        const QString damaged = QStringLiteral("[{\"id\":\"r1\",\"amount\":9.99,\"unknown\":true},{\"amount\":5}]");
        Till first;
        damageBetweenRuns(first, kInFlightKey, damaged);

        InjectedFaults faults(script);
        QStringList banners;
        const std::unique_ptr<PosScreenState> till = openTillAgain(first, banners);
        QTRY_VERIFY2(banners.contains(told), qPrintable(banners.join(u'|')));
        if (script.isEmpty()) {
            QCOMPARE(Preferences::getString(kInFlightKey + QStringLiteral("_backup")), std::optional<QString>(damaged));
            QCOMPARE(SalesInFlight::all().size(), 1); // the record that could be read is still to check
        } else {
            QCOMPARE(Preferences::getString(kInFlightKey), std::optional<QString>(damaged)); // untouched
            QVERIFY(!Preferences::contains(kInFlightKey + QStringLiteral("_backup")));
        }
        till->dispose();
    }

    // A parked list damaged between two runs is dealt with as the till opens: staff are told
    // then, in a warning of its own (not under the green banner of a later park), its text is
    // kept aside at once, and the whole sales before the damage are in the list. The whole
    // sales of a list an earlier version kept aside without reading them back come back once.
    void parkedListAtTillStart_data()
    {
        QTest::addColumn<QString>("key"); // where the damaged text lies
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("the list, cut") << "pos_parked_sales_1" << ""
                                       << "Some parked sales could not be read; their stored text was kept aside" << true;
        QTest::newRow("the list, cut, on a full disk")
            << "pos_parked_sales_1" << "write:noSpace"
            << "Some parked sales could not be read, and the device's disk is full, so they could not be kept apart. Free up "
               "disk space before parking a sale."
            << false;
        QTest::newRow("kept aside by an earlier version")
            << "pos_parked_sales_1_backup" << "" << "Parked sales that could not be read before are back in the list: 2." << true;
    }
    void parkedListAtTillStart()
    {
        QFETCH(QString, key);
        QFETCH(QString, script);
        QFETCH(QString, told);
        QFETCH(bool, keptAside);
        const QString cut = QStringLiteral("[{\"id\":\"11\",\"amount\":12.5},{\"id\":\"12\",\"amount\":3},{\"id\":\"13\",\"amo");
        Till first;
        damageBetweenRuns(first, key, cut);

        QStringList banners;
        std::unique_ptr<PosScreenState> till;
        {
            std::optional<InjectedFaults> faults;
            if (!script.isEmpty())
                faults.emplace(script);
            till = openTillAgain(first, banners);
            QTRY_COMPARE(till->_parkedCount, 2);
            QTRY_COMPARE(banners, QStringList{told});
        }
        QCOMPARE(Preferences::contains(QStringLiteral("pos_parked_sales_1_backup")), keptAside || key.endsWith(u"_backup"));

        // A park now: its own banner on top, nothing from the list beneath it.
        banners.clear();
        till->_seedSale({.saleAmount = 5});
        QVERIFY(mirevo::test::awaitTask(till->_parkSale()));
        QCOMPARE(banners, QStringList{QStringLiteral("Sale parked")});
        QCOMPARE(ParkedSales(1).all().size(), 3);
        QVERIFY(!ParkedSales(1).read().damaged());

        // Resumed, a recovered sale is gone for good: the next start does not bring it back.
        mirevo::test::awaitTask(till->_resumeSale(QStringLiteral("11")));
        till->dispose();
        till.reset();
        Preferences::setFilePath(Preferences::filePath());
        banners.clear();
        till = openTillAgain(first, banners);
        QTRY_COMPARE(till->_parkedCount, 2);
        QTest::qWait(50);
        QVERIFY2(banners.isEmpty(), qPrintable(banners.join(u'|')));
        QCOMPARE(ParkedSales(1).all().front().id, QStringLiteral("12"));
        till->dispose();
    }
};

MIREVO_TEST(TestStoresUnderFaults)
#include "tst_stores_under_faults.moc"
