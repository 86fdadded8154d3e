// The till opened over a settings file it cannot take as it stands: one it may not read
// (no rights, or left owned by another user after a start with sudo), one cut by a failing
// disk, one of random bytes. Whatever the file, the till opens; it works with what could be
// read and the defaults of the rest; staff are told once what happened to the file (its path,
// and why or what may be lost); a damaged file is kept aside before anything is written over
// it; and the parked sales that can still be read are in the list.
#include "test_registry.h"

#include "gui_defaults.h"
#include "plain_user_rights.h"
#include "screenshot.h"
#include "till_fixture.h"

#include "core/services/preferences.h"
#include "core/services/preferences_file.h"
#include "core/services/recovery_notices.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/screens/pos_screen.h"
#include "features/pos/state/pos_screen_state.h"
#include "shared/widgets/overlay_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace mirevo;
using namespace mirevo::test;

namespace {

Json parkedList()
{
    Json list = Json::array();
    for (const char *id : {"p1", "p2"})
        list.push_back(ParkedSale(QString::fromLatin1(id), FakeClock::defaultStart(), QStringLiteral("Ona"), 12.5,
                                  Json{{"amount", 12.5}, {"description", "rašiklis"}})
                           .toJson());
    return list;
}

// The file as this program writes it: the till's layout, two parked sales of shop 1, the
// shop's till type (in that order, as the keys sort).
QByteArray wholeFile()
{
    PreferenceValues values;
    values.insert(QStringLiteral("pos_mode"), QStringLiteral("desk"));
    values.insert(QStringLiteral("pos_parked_sales_1"), toQString(parkedList()));
    values.insert(QStringLiteral("selected_shop_pos_type"), QStringLiteral("full"));
    return PreferencesFile::render(values, 9);
}

QStringList keptAside(const QString &path)
{
    const QFileInfo file(path);
    QStringList out;
    for (const QString &name : file.absoluteDir().entryList(QDir::Files))
        if (PreferencesFile::isDamagedCopy(name, file.fileName()))
            out << name;
    return out;
}

} // namespace

class TestTillOverDamagedSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useLightThemeInEnglish(); }

    void tillOpensAndSaysWhatBecameOfTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("told");   // the notice, with {file} and {kept} for the paths
        QTest::addColumn<QString>("mode");   // the layout the till takes
        QTest::addColumn<int>("parked");     // sales in the parked list
        QTest::addColumn<QString>("banner"); // what the till itself says as it opens ("" for nothing)
        const QString unreadable = QStringLiteral(
            "The settings file {file} cannot be read (this user has no permission to read it). The till works with its "
            "default settings, and parked sales cannot be used until the file can be read.");
        QTest::newRow("no rights to read it") << "unreadable" << unreadable << "auto" << 0 << "";
        QTest::newRow("owned by another user") << "foreign" << unreadable << "auto" << 0 << "";
        // The records of sales in flight live in files of their own: never named here.
        const QString damaged = QStringLiteral(
            "The settings file {file} was damaged. It was kept as {kept}, and what could be read of it is used. May be "
            "lost: parked sales, settings of this till.");
        QTest::newRow("cut inside the parked sales")
            << "cut" << damaged << "desk" << 1 << "Some parked sales could not be read; their stored text was kept aside";
        // The sales before the bad byte are still in the list.
        QTest::newRow("a bad byte inside the parked sales")
            << "bad byte" << damaged << "desk" << 1 << "Some parked sales could not be read; their stored text was kept aside";
        QTest::newRow("random bytes") << "garbled" << damaged << "auto" << 0 << "";
    }
    void tillOpensAndSaysWhatBecameOfTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, told);
        QFETCH(QString, mode);
        QFETCH(int, parked);
        QFETCH(QString, banner);
        if (file == u"foreign" && ::geteuid() != 0)
            QSKIP("only root can give the file to another user");
        if ((file == u"unreadable" || file == u"foreign") && !PlainUserRights::possible())
            QSKIP("this root process cannot be made to meet files' rights");

        SignedInShop shop;
        const QString path = Preferences::filePath();
        QByteArray written = wholeFile();
        if (file == u"garbled") {
            QRandomGenerator random(76);
            for (char &c : written)
                c = char(random.bounded(256));
        } else if (file == u"cut") {
            written.truncate(written.indexOf("p2") + 2); // the second parked sale begun, then nothing
        } else if (file == u"bad byte") {
            // The escape before the second sale's id lost: its quote ends the stored text early.
            const qsizetype at = written.indexOf("\\\"p2");
            QVERIFY(at > 0);
            written.remove(at, 1);
        }
        QFile::remove(path);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(written), written.size());
        }
        if (file == u"unreadable")
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        if (file == u"foreign") {
            // As a start with sudo leaves it: owner-only, and the owner someone else.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0);
        }
        Preferences::setFilePath(path); // read again, as at a start of the program
        RecoveryNotices::take();

        std::optional<PlainUserRights> plainUser;
        if (file == u"unreadable" || file == u"foreign")
            plainUser.emplace();
        auto host = std::make_unique<OverlayHost>();
        POSScreen *screen = nullptr;
        QList<QString> banners;
        try {
            screen = new POSScreen(POSScreen::Config{});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        connect(&screen->state(), &PosScreenState::topBanner, this,
                [&banners](const QString &m, const QColor &, int) { banners << m; });
        host->setPage(screen);
        host->resize(1280, 800);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTRY_VERIFY(screen->state()._posTypeLoaded);
        PosScreenState &till = screen->state();
        QCOMPARE(till._posModePref, mode);
        QVERIFY(!till._askPaymentMethod);
        // Read after the damage (what a bad byte left readable is used), or not at all.
        QCOMPARE(till._posType, file == u"bad byte" ? QStringLiteral("full") : QStringLiteral("simple"));
        QTRY_COMPARE(till._parkedCount, parked);

        // Told once, however many reads met the file.
        const std::vector<RecoveryNotice> notices = RecoveryNotices::take();
        QCOMPARE(notices.size(), size_t(1));
        const QStringList kept = keptAside(path);
        QString expected = told;
        expected.replace(QStringLiteral("{file}"), QDir::toNativeSeparators(path));
        if (!kept.isEmpty())
            expected.replace(QStringLiteral("{kept}"), QDir::toNativeSeparators(QFileInfo(path).absoluteDir().filePath(kept.front())));
        QCOMPARE(RecoveryNotices::text(notices.front()), expected);
        if (banner.isEmpty())
            QVERIFY2(banners.isEmpty(), qPrintable(banners.join(u'|')));
        else
            QCOMPARE(banners, QList<QString>{banner});
        saveShot(host.get(), QStringLiteral("till_over_%1_settings").arg(file));

        host.reset();
        plainUser.reset();
        if (file == u"cut" || file == u"bad byte" || file == u"garbled") {
            // Kept aside as it was found, and what could be read is in a whole file now: the
            // next start reads it without a word.
            QCOMPARE(kept.size(), 1);
            QFile aside(QFileInfo(path).absoluteDir().filePath(kept.front()));
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), written);
            Preferences::setFilePath(path);
            QCOMPARE(Preferences::getString(QStringLiteral("pos_mode")).value_or(QStringLiteral("auto")), mode);
            QCOMPARE(ParkedSales(1).all().size(), parked);
            QVERIFY(RecoveryNotices::pending().empty());
        } else {
            // Nothing was written over the file it could not read.
            QVERIFY(kept.isEmpty());
            if (file == u"unreadable")
                QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QFile untouched(path);
            QVERIFY(untouched.open(QIODevice::ReadOnly));
            QCOMPARE(untouched.readAll(), written);
        }
    }
};

MIREVO_TEST(TestTillOverDamagedSettings)
#include "tst_till_over_damaged_settings.moc"
