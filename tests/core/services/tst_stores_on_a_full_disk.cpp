// The stores a till cannot lose (the secure store, its key file, the preferences, the lock
// that keeps a second run out) on a disk that fills up and under a program killed between
// any two steps of a write. For each: what the write answers, what a restart finds (the old
// content or the new one, never an empty or cut store), and what staff were told. The faults
// are injected at the writes' system calls everywhere; where the machine lets a test mount a
// small disk, the same is checked on a real full one.
#include "test_registry.h"
#include "async_test.h"
#include "file_size_limit.h"
#include "injected_faults.h"
#include "temp_env.h"

#include "core/services/app_storage.h"
#include "core/services/encrypted_file_store.h"
#include "core/services/preferences.h"
#include "core/services/recovery_notices.h"
#include "core/utils/atomic_file.h"
#include "core/utils/localization.h"
#include "core/utils/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTest>
#include <QUuid>

#ifndef _WIN32
#include "small_disk.h"

#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace mirevo;
using namespace mirevo::test;

namespace {

const QString kDevice = QStringLiteral("quick_login_device_id");
const QString kStaff = QStringLiteral("quick_login_staff");

std::optional<QString> stored(const QString &key) { return mirevo::test::awaitTask(AppStorage::read(key)); }
void store(const QString &key, const QString &value) { mirevo::test::awaitTask(AppStorage::write(key, value)); }

bool told(RecoveryNotice notice)
{
    const auto &list = RecoveryNotices::pending();
    return std::find(list.begin(), list.end(), notice) != list.end();
}

// Copies left beside a file of the stores, and in the folder of the secure store.
QStringList leftBeside(const TempEnv &env)
{
    QStringList out;
    for (const QString &file : {env.filePath(QStringLiteral("preferences.ini")),
                                QDir(env.storeDir()).filePath(QString::fromLatin1(EncryptedFileStore::kFileName)), env.keyFile()})
        out << AtomicFile::strayCopies(file);
    return out;
}

QString uniqueKey() { return QStringLiteral("mirevo-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12); }

} // namespace

class TestStoresOnAFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }
    void init() { RecoveryNotices::take(); }

    void everyFaultLeavesOldOrNew_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("restartFindsNew");
        for (const char *store : {"secure store", "key file", "preferences"})
            for (const WriteFault &r : writeFaults()) {
                // The key is written once, before the store's first write: killed there,
                // nothing was stored yet, whatever the copy of the key left beside it.
                const bool findsNew = QByteArray(store) == "key file" ? QByteArray(r.outcome) == "written" : r.restartFindsNew;
                QTest::addRow("%s: %s", store, r.name) << store << r.script << r.outcome << findsNew;
            }
    }
    void everyFaultLeavesOldOrNew()
    {
        QFETCH(QString, store);
        QFETCH(QString, script);
        QFETCH(QString, outcome);
        QFETCH(bool, restartFindsNew);
        TempEnv env;
        const bool keyFile = store == u"key file";
        if (store == u"secure store") {
            ::store(kDevice, QStringLiteral("0123456789abcdef0123456789abcdef"));
            ::store(kStaff, QStringLiteral("[old]"));
        } else if (store == u"preferences") {
            Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("touch"));
        }
        const auto read = [&]() -> std::optional<QString> {
            if (store == u"preferences")
                return Preferences::getString(QStringLiteral("pos_mode"));
            return stored(keyFile ? kDevice : kStaff);
        };
        // Nothing is read before the key's write: the first use of the store writes the key.
        const std::optional<QString> before = keyFile ? std::nullopt : read();
        const std::optional<QString> after =
            store == u"preferences" ? QStringLiteral("desk") : keyFile ? QStringLiteral("0123456789abcdef0123456789abcdef") : QStringLiteral("[new]");
        RecoveryNotices::take();

        QString happened;
        {
            InjectedFaults faults(script, store == u"preferences" ? QStringLiteral("preferences.ini")
                                          : keyFile             ? QStringLiteral("secure_storage.key")
                                                                : QStringLiteral("secure_storage.bin"));
            try {
                if (store == u"preferences")
                    Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("desk"));
                else
                    ::store(keyFile ? kDevice : kStaff, *after);
                happened = QStringLiteral("written");
            } catch (const PreferencesWriteError &e) {
                happened = e.diskFull() ? QStringLiteral("refused, disk full") : QStringLiteral("refused");
            } catch (const StorageError &e) {
                happened = e.diskFull() ? QStringLiteral("refused, disk full") : QStringLiteral("refused");
            } catch (const AtomicFile::SimulatedCrash &) {
                happened = QStringLiteral("killed");
            }
        }
        QCOMPARE(happened, outcome);
        // A full disk is named to staff by the secure store, whose callers go on without it;
        // the preferences' callers say it themselves (the error says the disk is full).
        QCOMPARE(told(RecoveryNotice::diskFull), outcome == u"refused, disk full" && store != u"preferences");
        if (told(RecoveryNotice::diskFull))
            QVERIFY2(RecoveryNotices::text(RecoveryNotice::diskFull).contains(QDir::toNativeSeparators(env.storeDir())),
                     qPrintable(RecoveryNotices::text(RecoveryNotice::diskFull)));
        if (happened != u"killed") {
            // The same run reads what the disk holds, and leaves nothing beside it.
            QCOMPARE(read(), happened == u"written" ? after : before);
            QVERIFY(leftBeside(env).isEmpty());
        }

        // The next start.
        Preferences::setFilePath(Preferences::filePath());
        env.resetSecureStore();
        QCOMPARE(read(), restartFindsNew ? after : before);
        QVERIFY2(leftBeside(env).isEmpty(), qPrintable(leftBeside(env).join(u' ')));
        if (store == u"secure store")
            QCOMPARE(stored(kDevice), std::optional<QString>("0123456789abcdef0123456789abcdef"));
        QVERIFY(!told(RecoveryNotice::secureStoreReset)); // nothing was damaged
        // And it goes on writing.
        ::store(QStringLiteral("user_id"), QStringLiteral("7"));
        Preferences::setString(QStringLiteral("pos_keypad"), QStringLiteral("hide"));
        env.resetSecureStore();
        Preferences::setFilePath(Preferences::filePath());
        QCOMPARE(stored(QStringLiteral("user_id")), std::optional<QString>("7"));
        QCOMPARE(Preferences::getString(QStringLiteral("pos_keypad")), std::optional<QString>("hide"));
    }

    // A disk found full again and again is told once, until a write lands again.
    void aFullDiskIsToldOnce()
    {
        TempEnv env;
        store(kDevice, QStringLiteral("0123456789abcdef0123456789abcdef"));
        RecoveryNotices::take();
        {
            InjectedFaults faults(QStringLiteral("write:noSpace write:noSpace"), QStringLiteral("secure_storage.bin"));
            QVERIFY_THROWS_EXCEPTION(StorageError, store(QStringLiteral("token"), QStringLiteral("a")));
            QCOMPARE(RecoveryNotices::take().size(), size_t(1));
            QVERIFY_THROWS_EXCEPTION(StorageError, store(QStringLiteral("auth_token"), QStringLiteral("a")));
            QVERIFY(RecoveryNotices::pending().empty());
        }
        store(QStringLiteral("token"), QStringLiteral("a"));
        {
            InjectedFaults faults(QStringLiteral("write:noSpace"), QStringLiteral("secure_storage.bin"));
            QVERIFY_THROWS_EXCEPTION(StorageError, store(QStringLiteral("auth_token"), QStringLiteral("a")));
        }
        QCOMPARE(RecoveryNotices::take(), std::vector<RecoveryNotice>{RecoveryNotice::diskFull});
    }

    // The lock that keeps a second run out cannot be written on a full disk: the till opens
    // all the same and says why, and a second start is still kept out, also once the disk
    // has room again (it asks the running one before it takes the lock).
    void lockOnAFullDisk()
    {
        QTemporaryDir locks;
        const QString key = uniqueKey();
        std::optional<SingleInstance> first;
        first.emplace(key, locks.path());
        int shown = 0; // counted for as long as the first one runs: the later starts ask it too
        {
            FileSizeLimit full(0); // no file may hold a byte: the lock's own write fails
            QVERIFY(mirevo::test::awaitTask(first->claim()));
            QVERIFY(first->isPrimary());
            QVERIFY(first->unwritable());
            QVERIFY(first->unwritable()->diskFull);
            QVERIFY(!QFileInfo::exists(QDir(locks.path()).filePath(key + QStringLiteral(".lock"))));
            connect(&*first, &SingleInstance::activationRequested, this, [&shown] { ++shown; });

            SingleInstance second(key, locks.path());
            QVERIFY(!mirevo::test::awaitTask(second.claim()));
            QTRY_COMPARE(shown, 1);
        }
        SingleInstance third(key, locks.path());
        QVERIFY(!mirevo::test::awaitTask(third.claim()));
        QVERIFY(!QFileInfo::exists(QDir(locks.path()).filePath(key + QStringLiteral(".lock")))); // taken back
        first.reset();
        SingleInstance fourth(key, locks.path()); // the first one is gone: this one runs
        QVERIFY(mirevo::test::awaitTask(fourth.claim()));
        QVERIFY(!fourth.unwritable());
    }

#ifndef _WIN32
    // A run killed while it held the lock leaves it behind; the next start takes it over,
    // also when the disk is full then (it opens without a lock, and says so).
    void lockOfAKilledRun_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("room on the disk") << false;
        QTest::newRow("the disk full") << true;
    }
    void lockOfAKilledRun()
    {
        QFETCH(bool, diskFull);
        QTemporaryDir locks;
        const QString key = uniqueKey();
        const QString lockPath = QDir(locks.path()).filePath(key + QStringLiteral(".lock"));
        const pid_t child = ::fork();
        if (child == 0) {
            QLockFile lock(lockPath);
            ::_exit(lock.tryLock(0) ? 0 : 1); // gone without unlocking, as a kill leaves it
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(QFileInfo::exists(lockPath));
        std::optional<FileSizeLimit> full;
        if (diskFull)
            full.emplace(0);
        SingleInstance next(key, locks.path());
        QVERIFY(mirevo::test::awaitTask(next.claim()));
        QCOMPARE(next.unwritable().has_value(), diskFull);
        full.reset();
        SingleInstance second(key, locks.path());
        QVERIFY(!mirevo::test::awaitTask(second.claim()));
    }

    // A real small disk filled to the last byte while a sign-in writes its values: every
    // write completes or says the disk is full, the store on disk is never emptied, and the
    // next start keeps the device, the remembered staff and their PINs. The lock cannot be
    // written there: the till opens and says why; a second run is kept out.
    void realFullDiskDuringASignIn()
    {
        TempEnv env;
        const SmallDisk disk(env.filePath(QStringLiteral("small")), "256k", [] {
            AppStorage::setBackend(nullptr);
            Preferences::setFilePath(QString());
        });
        if (!disk.mounted())
            QSKIP("a small filesystem cannot be mounted here (needs root and mount rights)");
        const QString dir = disk.filePath(QStringLiteral("data"));
        const auto start = [&dir] {
            AppStorage::setBackend(std::make_shared<EncryptedFileStore>(
                dir, std::make_unique<FileKeyProtector>(QDir(dir).filePath(QStringLiteral("secure_storage.key")))));
        };
        start();
        Preferences::setFilePath(QDir(dir).filePath(QStringLiteral("preferences.ini")));
        const QString device = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString staff = QStringLiteral("[{\"staff_id\":7,\"name\":\"Ona\",\"token\":\"quick-7\"}]");
        store(kDevice, device);
        store(kStaff, staff);
        Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("desk"));

        QVERIFY(disk.fill()); // everything else on the disk takes the rest of it
        RecoveryNotices::take();
        int refused = 0;
        const QString bigUser = QStringLiteral("{\"id\":7,\"name\":\"%1\"}").arg(QString(8192, QLatin1Char('O')));
        for (const auto &[key, value] : std::initializer_list<std::pair<const char *, QString>>{
                 {"token", QStringLiteral("tok-1")}, {"auth_token", QStringLiteral("tok-1")}, {"user", bigUser},
                 {"user_id", QStringLiteral("7")}, {"current_shop_id", QStringLiteral("1")}, {"device_shop", QStringLiteral("3:1")},
                 {"quick_login_staff", QStringLiteral("[{\"staff_id\":7,\"name\":\"Ona\",\"token\":\"quick-8\"}]")}}) {
            try {
                store(QString::fromLatin1(key), value);
            } catch (const StorageError &e) {
                QVERIFY2(e.diskFull(), e.what());
                ++refused;
            }
            QVERIFY(QFileInfo(QDir(dir).filePath(QString::fromLatin1(EncryptedFileStore::kFileName))).size() > 0);
        }
        QVERIFY(refused > 0);
        QVERIFY(told(RecoveryNotice::diskFull));
        try {
            Preferences::setString(QStringLiteral("pos_keypad"), QStringLiteral("hide"));
        } catch (const PreferencesWriteError &e) {
            QVERIFY(e.diskFull());
        }

        // The lock of the next start cannot be written either.
        const QString key = uniqueKey();
        SingleInstance run(key, dir);
        QVERIFY(mirevo::test::awaitTask(run.claim()));
        QVERIFY(run.unwritable() && run.unwritable()->diskFull);
        SingleInstance second(key, dir);
        QVERIFY(!mirevo::test::awaitTask(second.claim()));

        // The next start, the disk still full.
        start();
        Preferences::setFilePath(Preferences::filePath());
        RecoveryNotices::take();
        QCOMPARE(stored(kDevice), std::optional<QString>(device));
        QVERIFY(stored(kStaff).has_value());
        QVERIFY(stored(kStaff)->contains(QStringLiteral("\"staff_id\":7")));
        QCOMPARE(Preferences::getString(QStringLiteral("pos_mode")), std::optional<QString>("desk"));
        QVERIFY(!told(RecoveryNotice::secureStoreReset));
        QVERIFY(AtomicFile::strayCopies(QDir(dir).filePath(QString::fromLatin1(EncryptedFileStore::kFileName))).isEmpty());
    }
#endif
};

MIREVO_TEST(TestStoresOnAFullDisk)
#include "tst_stores_on_a_full_disk.moc"
