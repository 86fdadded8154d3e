// The preferences file: what it holds reads back the same in this program and in Qt's own
// reader (a file of an earlier version is read and kept), a copy left beside it by a crash is
// put in place when it is whole and removed when it is not, and on a real full disk every
// write is refused whole, with the values in memory still what a restart reads.
#include "test_registry.h"
#include "injected_faults.h"
#include "temp_env.h"

#include "core/services/preferences.h"
#include "core/services/recovery_notices.h"
#include "core/utils/localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#ifndef _WIN32
#include "plain_user_rights.h"
#include "small_disk.h"
#endif

#include <optional>

using namespace mirevo;
using namespace mirevo::test;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What Qt's own reader finds in the file (an earlier version of the program reads it so).
QVariant qtReads(const QString &key)
{
    QSettings s(Preferences::filePath(), QSettings::IniFormat);
    return s.value(key);
}

PreferenceValues valuesOf(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    PreferenceValues v;
    for (const auto &[k, value] : pairs)
        v.insert(QString::fromUtf8(k), QString::fromUtf8(value));
    return v;
}

} // namespace

class TestPreferencesFile : public QObject
{
    Q_OBJECT
private slots:
    void valuesReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("plain") << "pos_mode" << QVariant(QStringLiteral("desk"));
        QTest::newRow("empty") << "empty" << QVariant(QString());
        QTest::newRow("leading @") << "at" << QVariant(QStringLiteral("@Invalid()"));
        QTest::newRow("quotes and backslashes") << "q" << QVariant(QStringLiteral("{\"a\":\"b\\\"c\\\\d\"}"));
        QTest::newRow("separators") << "sep" << QVariant(QStringLiteral("a;b,c=d [e]"));
        QTest::newRow("line breaks and tabs") << "lines" << QVariant(QStringLiteral("one\ntwo\r\n\tthree"));
        QTest::newRow("control then hex digits") << "ctl" << QVariant(QString::fromUtf8("\x01" "Ab\x7f" "9f"));
        QTest::newRow("outer spaces") << "spaces" << QVariant(QStringLiteral("  padded  "));
        QTest::newRow("Lithuanian and beyond") << "name" << QVariant(QStringLiteral("Rūta Žemaitė 😀"));
        QTest::newRow("list") << "list" << QVariant(QStringList{QStringLiteral("a,b"), QStringLiteral("@c"), QString()});
        QTest::newRow("one-element list") << "one" << QVariant(QStringList{QStringLiteral("x, y")});
        QTest::newRow("empty list") << "none" << QVariant(QStringList{});
    }
    void valuesReadBackAsWritten()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TempEnv env;
        Preferences::setString(QStringLiteral("other"), QStringLiteral("kept"));
        const bool list = value.userType() == QMetaType::QStringList;
        if (list)
            Preferences::setStringList(key, value.toStringList());
        else
            Preferences::setString(key, value.toString());
        const auto read = [&] {
            return list ? QVariant(Preferences::getStringList(key)) : QVariant(Preferences::getString(key).value_or(QString()));
        };
        QCOMPARE(read(), value);
        Preferences::setFilePath(Preferences::filePath()); // a restart
        QCOMPARE(read(), value);
        QCOMPARE(Preferences::getString(QStringLiteral("other")), std::optional<QString>("kept"));
        const QVariant qt = qtReads(key);
        QCOMPARE(list ? QVariant(qt.toStringList()) : QVariant(qt.toString()), value);
    }

    // A file written by Qt's own writer (every earlier version) is read as it stands; the
    // first write keeps all of it, and Qt's reader still reads the result.
    void fileOfAnEarlierVersionIsReadAndKept()
    {
        TempEnv env;
        {
            QSettings old(Preferences::filePath(), QSettings::IniFormat);
            old.setValue(QStringLiteral("pos_parked_sales_7"), QStringLiteral("[{\"id\":\"1\",\"customer\":\"Ona, \\\"Jo\\\"\"}]"));
            old.setValue(QStringLiteral("printers"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
            old.setValue(QStringLiteral("section/key"), QStringLiteral("grouped"));
            old.setValue(QStringLiteral("locale"), QStringLiteral("en"));
        }
        Preferences::setFilePath(Preferences::filePath());
        QCOMPARE(Preferences::getString(QStringLiteral("pos_parked_sales_7")),
                 std::optional<QString>(QStringLiteral("[{\"id\":\"1\",\"customer\":\"Ona, \\\"Jo\\\"\"}]")));
        QCOMPARE(Preferences::getStringList(QStringLiteral("printers")), (QStringList{"a", "b"}));
        QCOMPARE(Preferences::getString(QStringLiteral("section/key")), std::optional<QString>("grouped"));

        Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("desk"));
        Preferences::setFilePath(Preferences::filePath());
        QCOMPARE(Preferences::getString(QStringLiteral("locale")), std::optional<QString>("en"));
        QCOMPARE(Preferences::getString(QStringLiteral("section/key")), std::optional<QString>("grouped"));
        QCOMPARE(Preferences::getStringList(QStringLiteral("printers")), (QStringList{"a", "b"}));
        QCOMPARE(qtReads(QStringLiteral("pos_mode")).toString(), QStringLiteral("desk"));
        QCOMPARE(qtReads(QStringLiteral("printers")).toStringList(), (QStringList{"a", "b"}));
        QVERIFY(strayPreferenceCopies().isEmpty());
    }

    // What a crash left beside the file, and what the next start makes of it: the newest
    // whole copy is put in place, every other copy is removed; with nothing whole to go by
    // the file is read as it stands and the copies stay.
    void copiesLeftByACrash_data()
    {
        QTest::addColumn<QByteArray>("main");        // "" when missing
        QTest::addColumn<QList<QByteArray>>("copies");
        QTest::addColumn<QString>("finds");          // the value of "v" the start reads
        QTest::addColumn<int>("copiesLeft");

        const QByteArray old = PreferencesFile::render(valuesOf({{"v", "old"}}), 4);
        const QByteArray next = PreferencesFile::render(valuesOf({{"v", "new"}}), 5);
        const QByteArray later = PreferencesFile::render(valuesOf({{"v", "later"}}), 6);
        const QByteArray qtWhole = "[General]\nv=qt\n";
        const QByteArray qtCut = "[General]\nv=qt-c";

        QTest::newRow("our new copy, synced but not renamed") << old << QList<QByteArray>{next} << "new" << 0;
        QTest::newRow("our copy cut while written") << old << QList<QByteArray>{next.left(next.size() - 9)} << "old" << 0;
        QTest::newRow("newest of two whole copies") << old << QList<QByteArray>{later, next} << "later" << 0;
        QTest::newRow("copy with a wrong checksum") << old << QList<QByteArray>{QByteArray(next).replace("new", "neW")} << "old"
                                                   << 0;
        QTest::newRow("older copy than the file") << next << QList<QByteArray>{old} << "new" << 0;
        QTest::newRow("file missing, whole copy") << QByteArray() << QList<QByteArray>{next} << "new" << 0;
        // Qt's writer: the file cut by a short write, its good copy orphaned by a kill.
        QTest::newRow("earlier version: cut file, whole copy") << qtCut << QList<QByteArray>{qtWhole} << "qt" << 0;
        QTest::newRow("earlier version: cut copy") << qtWhole << QList<QByteArray>{qtCut} << "qt" << 0;
        QTest::newRow("nothing whole: kept") << QByteArray() << QList<QByteArray>{qtCut, QByteArray()} << "" << 2;
    }
    void copiesLeftByACrash()
    {
        QFETCH(QByteArray, main);
        QFETCH(QList<QByteArray>, copies);
        QFETCH(QString, finds);
        QFETCH(int, copiesLeft);
        TempEnv env;
        const QString path = Preferences::filePath();
        if (!main.isEmpty())
            writeFile(path, main);
        const char *names[] = {".Ab12Cd", ".zz99XY", ".q1w2e3"};
        for (qsizetype i = 0; i < copies.size(); ++i) {
            writeFile(path + QLatin1String(names[i]), copies[i]);
            // The later copy is the newer one, as a second crash would leave it.
            QFile f(path + QLatin1String(names[i]));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(10 * (i + 1)), QFileDevice::FileModificationTime));
        }
        Preferences::setFilePath(path);
        QCOMPARE(Preferences::getString(QStringLiteral("v")).value_or(QString()), finds);
        QCOMPARE(strayPreferenceCopies().size(), copiesLeft);
        if (copiesLeft)
            return;
        // What is read is what is in place: a second start reads the same, and writes go on.
        Preferences::setFilePath(path);
        QCOMPARE(Preferences::getString(QStringLiteral("v")).value_or(QString()), finds);
        Preferences::setString(QStringLiteral("w"), QStringLiteral("x"));
        Preferences::setFilePath(path);
        QCOMPARE(Preferences::getString(QStringLiteral("v")).value_or(QString()), finds);
        QCOMPARE(Preferences::getString(QStringLiteral("w")), std::optional<QString>("x"));
    }

    // A file that is there but cannot be read is not written over: its parked sales would go.
    void unreadableFileIsNeverReplaced()
    {
        TempEnv env;
        const QString path = Preferences::filePath();
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be: no read succeeds
        Preferences::setFilePath(path);
        QVERIFY_THROWS_EXCEPTION(PreferencesReadError, Preferences::getString(QStringLiteral("v")));
        QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, Preferences::setString(QStringLiteral("v"), QStringLiteral("x")));
        QVERIFY(QFileInfo(path).isDir());
    }

#ifndef _WIN32
    // Why the file cannot be read is told in the till's language: its common causes in
    // words of its own, never the system's English inside the Lithuanian text.
    void unreadableFileIsToldInTheTillsLanguage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        QTest::newRow("a folder in its place") << "folder" << "jo vietoje yra aplankas";
        QTest::newRow("no rights to read it") << "rights" << "šis naudotojas neturi teisės jo skaityti";
    }
    void unreadableFileIsToldInTheTillsLanguage()
    {
        QFETCH(QString, how);
        QFETCH(QString, why);
        if (how == u"rights" && !PlainUserRights::possible())
            QSKIP("this root process cannot be made to meet files' rights");
        TempEnv env;
        const QString language = Localization::instance().language();
        Localization::instance().setLanguage(QStringLiteral("lt")); // saved in the file, before it is made unreadable
        const QString path = Preferences::filePath();
        if (how == u"folder") {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        Preferences::setFilePath(path);
        RecoveryNotices::take();
        {
            std::optional<PlainUserRights> plainUser;
            if (how == u"rights")
                plainUser.emplace();
            QVERIFY_THROWS_EXCEPTION(PreferencesReadError, Preferences::getString(QStringLiteral("pos_mode")));
        }
        const QString told = RecoveryNotices::text(RecoveryNotice::preferencesUnreadable);
        Localization::instance().setLanguage(language);
        QCOMPARE(told, QStringLiteral("Nepavyksta perskaityti nustatymų failo %1 (%2). Kasa veikia su numatytaisiais nustatymais, o "
                                      "atidėtų pardavimų naudoti negalima, kol failas nebus perskaitomas.")
                           .arg(QDir::toNativeSeparators(path), why));
    }
#endif

    // A damaged file (cut by a failing disk, garbled, emptied) is kept aside as it was before
    // anything is written over it, and what can be read of it is used and written in its
    // place at once; what it may have held besides is named for staff. The keys are written
    // in order, so a cut tells which kinds could have followed it.
    void damagedFileIsKeptAsideAndReadAsFarAsItCan_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mode");   // what "pos_mode" reads as ("" when it does not)
        QTest::addColumn<QString>("parked"); // what "pos_parked_sales_1" reads as
        QTest::addColumn<QString>("lost");   // p: parked sales, s: settings
        PreferenceValues values = valuesOf({{"locale", "en"}, {"pos_mode", "desk"}, {"selected_shop_pos_type", "full"}});
        values.insert(QStringLiteral("pos_parked_sales_1"), QStringLiteral("[{\"id\":\"1\"},{\"id\":\"2\"}]"));
        const QByteArray whole = PreferencesFile::render(values, 3);
        const QByteArray qtCut = "[General]\nlocale=en\npos_mode=desk\npos_parked_sales_1=\"[{\\\"id\\\":\\\"1\\\"},{\\\"id";
        QTest::newRow("cut after the layout") << whole.left(whole.indexOf("pos_parked")) << "desk" << "" << "ps";
        QTest::newRow("cut inside the parked sales")
            << whole.left(whole.indexOf("\\\"2")) << "desk" << "[{\"id\":\"1\"},{\"id\":" << "ps";
        QTest::newRow("cut inside the parked sales' key") << whole.left(whole.indexOf("sales_1")) << "desk" << "" << "ps";
        QTest::newRow("cut before its end line") << whole.left(whole.indexOf(";end")) << "desk" << "[{\"id\":\"1\"},{\"id\":\"2\"}]"
                                                 << "s";
        QTest::newRow("a byte changed") << QByteArray(whole).replace("desk", "dEsk") << "dEsk" << "[{\"id\":\"1\"},{\"id\":\"2\"}]"
                                        << "ps";
        // A quote a failing disk left unescaped inside the parked sales: the list as far as
        // it reads, whose whole sales before the damage its reader keeps.
        QTest::newRow("a bad byte inside the parked sales")
            << QByteArray(whole).replace("\\\"2", "\"2") << "desk" << "[{\"id\":\"1\"},{\"id\":" << "ps";
        QTest::newRow("a line garbled") << QByteArray(whole).replace("=\"desk\"", "=\"de\x01\xff") << "" << "[{\"id\":\"1\"},{\"id\":\"2\"}]"
                                        << "ps";
        QTest::newRow("emptied") << QByteArray() << "" << "" << "ps";
        QByteArray junk;
        for (int i = 0; i < 600; ++i)
            junk += char((i * 73 + 41) % 256);
        QTest::newRow("random bytes") << junk << "" << "" << "ps";
        QTest::newRow("an earlier version's file, cut") << qtCut << "desk" << "[{\"id\":\"1\"},{\"id" << "ps";
    }
    void damagedFileIsKeptAsideAndReadAsFarAsItCan()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mode);
        QFETCH(QString, parked);
        QFETCH(QString, lost);
        TempEnv env;
        const QString path = Preferences::filePath();
        writeFile(path, bytes);
        const PreferencesFile::Loaded loaded = PreferencesFile::load(path);
        QVERIFY(loaded.damage);
        QCOMPARE(loaded.values.value(QStringLiteral("pos_mode")).toString(), mode);
        QCOMPARE(loaded.values.value(QStringLiteral("pos_parked_sales_1")).toString(), parked);
        QString named;
        if (loaded.damage->parkedSales)
            named += u'p';
        if (loaded.damage->settings)
            named += u's';
        QCOMPARE(named, lost);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(contentsOf(loaded.damage->keptAt), bytes);
        QVERIFY(PreferencesFile::isDamagedCopy(QFileInfo(loaded.damage->keptAt).fileName(), QFileInfo(path).fileName()));

        // Through the store: what could be read is in a whole file at once, and a restart reads
        // it as it stands.
        writeFile(path, bytes);
        QFile::remove(loaded.damage->keptAt);
        Preferences::setFilePath(path);
        QCOMPARE(Preferences::getString(QStringLiteral("pos_mode")).value_or(QString()), mode);
        QVERIFY(contentsOf(path).startsWith(";mirevo preferences 2\n"));
        QVERIFY(PreferencesFile::load(path).damage == std::nullopt);
        Preferences::setFilePath(path);
        QCOMPARE(Preferences::getString(QStringLiteral("pos_parked_sales_1")).value_or(QString()), parked);
    }

    // Set aside with nothing written in its place (the program stopped at once, or the disk
    // had no room): the next start reads the set-aside file again, and tells again.
    void damagedFileNotYetReplaced()
    {
        TempEnv env;
        const QString path = Preferences::filePath();
        const QByteArray whole = PreferencesFile::render(valuesOf({{"pos_mode", "desk"}, {"zz", "1"}}), 3);
        writeFile(path, whole.left(whole.indexOf("zz")));
        {
            InjectedFaults faults(QStringLiteral("write:noSpace"));
            Preferences::setFilePath(path);
            QCOMPARE(Preferences::getString(QStringLiteral("pos_mode")), std::optional<QString>("desk"));
        }
        QVERIFY(!QFileInfo::exists(path));
        const PreferencesFile::Loaded again = PreferencesFile::load(path);
        QVERIFY(again.damage);
        QCOMPARE(again.values.value(QStringLiteral("pos_mode")).toString(), QStringLiteral("desk"));
        Preferences::setFilePath(path);
        QCOMPARE(Preferences::getString(QStringLiteral("pos_mode")), std::optional<QString>("desk"));
        QVERIFY(QFileInfo::exists(path)); // written in its place this time
        QVERIFY(!PreferencesFile::load(path).damage);
    }

#ifndef _WIN32
    // A real small disk: writes that grow the file until it no longer fits. Each refused
    // write says the disk is full and leaves no copy behind; what memory holds is what the
    // file holds, and a restart reads the last write that was taken.
    void realFullDisk()
    {
        TempEnv env;
        const SmallDisk disk(env.filePath(QStringLiteral("small")), "64k", [] { Preferences::setFilePath(QString()); });
        if (!disk.mounted())
            QSKIP("a small filesystem cannot be mounted here (needs root and mount rights)");
        Preferences::setFilePath(disk.filePath(QStringLiteral("preferences.ini")));
        Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("desk"));

        QString stored;
        bool refused = false;
        for (int round = 1; round < 64 && !refused; ++round) {
            const QString next = QString(round * 1500, QLatin1Char('a' + round % 26));
            try {
                Preferences::setString(QStringLiteral("pos_parked_sales_7"), next);
                stored = next;
            } catch (const PreferencesWriteError &e) {
                refused = true;
                QVERIFY2(e.diskFull(), e.what());
            }
            QCOMPARE(Preferences::getString(QStringLiteral("pos_parked_sales_7")).value_or(QString()), stored);
            QVERIFY(strayPreferenceCopies().isEmpty());
        }
        QVERIFY(refused);
        // Small settings still fit where the big list no longer does... or are refused whole.
        try {
            Preferences::setString(QStringLiteral("pos_keypad"), QStringLiteral("hide"));
        } catch (const PreferencesWriteError &e) {
            QVERIFY(e.diskFull());
        }
        const std::optional<QString> keypad = Preferences::getString(QStringLiteral("pos_keypad"));
        Preferences::setFilePath(Preferences::filePath());
        QCOMPARE(Preferences::getString(QStringLiteral("pos_parked_sales_7")).value_or(QString()), stored);
        QCOMPARE(Preferences::getString(QStringLiteral("pos_mode")), std::optional<QString>("desk"));
        QCOMPARE(Preferences::getString(QStringLiteral("pos_keypad")), keypad);
    }
#endif
};

MIREVO_TEST(TestPreferencesFile)
#include "tst_preferences_file.moc"
