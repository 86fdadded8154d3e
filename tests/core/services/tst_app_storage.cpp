#include "test_registry.h"
#include "async_test.h"
#include "fake_clock.h"
#include "temp_env.h"

#include "core/services/app_storage.h"
#include "core/services/encrypted_file_store.h"
#include "core/services/recovery_notices.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// The key file, with a keyring that can be told to fail as one that does not answer does.
class FlakyKeys final : public KeyProtector
{
public:
    explicit FlakyKeys(QString path) : m_file(std::move(path)) {}
    QCoro::Task<QByteArray> loadKey() override
    {
        if (failing)
            throw StorageError("the keyring did not answer in time");
        co_return co_await m_file.loadKey();
    }
    QCoro::Task<void> storeKey(QByteArray key) override
    {
        ++stores;
        co_await m_file.storeKey(std::move(key));
    }
    QString name() const override { return QStringLiteral("flaky"); }

    bool failing = false;
    int stores = 0;

private:
    FileKeyProtector m_file;
};

QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A stand-in for the desktop keyring's command-line client: "lookup" answers by the
// mode file (ok, hang, error, nomatch: what a locked keyring whose prompt was dismissed
// answers, short: a secret that is no key of ours), "store" keeps the key next to it.
void writeFakeKeyringTool(const QString &dir)
{
    QFile f(QDir(dir).filePath(QStringLiteral("secret-tool")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "case \"$1\" in\n"
            "lookup)\n"
            "  case $(cat \"$d/mode\") in\n"
            "  hang) exec sleep 30 ;;\n"
            "  error) echo 'Cannot autolaunch D-Bus' >&2; exit 1 ;;\n"
            "  nomatch) exit 1 ;;\n"
            "  short) echo c2hvcnQ=; exit 0 ;;\n"
            "  esac\n"
            "  [ -f \"$d/key\" ] || exit 1\n"
            "  cat \"$d/key\" ;;\n"
            "store) cat > \"$d/key\" ;;\n"
            "esac\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void setMode(const QString &dir, const QByteArray &mode)
{
    QFile f(QDir(dir).filePath(QStringLiteral("mode")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(mode);
}

} // namespace

class TestAppStorage : public QObject
{
    Q_OBJECT
private slots:
    void roundTripAndRestart()
    {
        TempEnv env;
        mirevo::test::awaitTask(AppStorage::write("auth_token", "secret-token-123"));
        mirevo::test::awaitTask(AppStorage::write("user_language", "en"));
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("auth_token")), std::optional<QString>("secret-token-123"));
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("missing")), std::optional<QString>());

        // The token is not in the clear on disk.
        QFile f(env.store()->filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("secret-token-123"));

        env.resetSecureStore(); // a new run
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("auth_token")), std::optional<QString>("secret-token-123"));
        mirevo::test::awaitTask(AppStorage::remove("auth_token"));
        mirevo::test::awaitTask(AppStorage::remove("never-there"));
        env.resetSecureStore();
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("auth_token")), std::optional<QString>());
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("user_language")), std::optional<QString>("en"));
    }

    void keyFileIsOwnerOnly()
    {
        TempEnv env;
        mirevo::test::awaitTask(AppStorage::write("token", "t"));
        QVERIFY(QFileInfo::exists(env.keyFile()));
        const auto perms = QFileInfo(env.keyFile()).permissions();
        QCOMPARE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(perms & QFileDevice::ReadOwner);
    }

    void damagedFileIsSetAsideNotOverwritten_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("flipped byte") << "flip";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("key lost") << "nokey";
    }
    void damagedFileIsSetAsideNotOverwritten()
    {
        QFETCH(QString, damage);
        TempEnv env;
        mirevo::test::awaitTask(AppStorage::write("quick_login_device_id", "0123456789abcdef0123456789abcdef"));
        const QString path = env.store()->filePath();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        if (damage == "flip")
            bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x01);
        else if (damage == "truncate")
            bytes.chop(20);
        if (damage == "nokey") {
            QVERIFY(QFile::remove(env.keyFile()));
        } else {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
        }

        RecoveryNotices::take();
        auto store = env.resetSecureStore();
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("quick_login_device_id")), std::optional<QString>());
        QVERIFY(!store->setAsidePath().isEmpty());
        // Staff hear of it once.
        QCOMPARE(RecoveryNotices::take(), std::vector<RecoveryNotice>{RecoveryNotice::secureStoreReset});
        QVERIFY(QFileInfo::exists(store->setAsidePath()));
        // New writes go to a new file; the damaged one stays as it was.
        mirevo::test::awaitTask(AppStorage::write("user_language", "lt"));
        QFile aside(store->setAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        if (damage != "nokey")
            QCOMPARE(aside.readAll(), bytes);
        QVERIFY(RecoveryNotices::pending().empty());
    }

    // A damaged store that cannot be moved away is never written over: every operation
    // fails until it can be set aside.
    void damagedStoreThatCannotBeSetAside()
    {
        TempEnv env;
        FakeClock clock;
        mirevo::test::awaitTask(AppStorage::write("quick_login_device_id", "0123456789abcdef0123456789abcdef"));
        const QString path = env.store()->filePath();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray damaged = f.readAll().left(30);
        f.resize(0);
        f.write(damaged);
        f.close();
        // Something already holds the name the damaged file would be moved to.
        const QString aside = path + QStringLiteral(".damaged-") + clock.now().toUTC().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        QVERIFY(QDir().mkpath(aside + QStringLiteral("/occupied")));

        RecoveryNotices::take();
        auto store = env.resetSecureStore();
        QVERIFY(!errorOf(AppStorage::read("quick_login_device_id")).isEmpty());
        QVERIFY(!errorOf(AppStorage::write("user_language", "lt")).isEmpty());
        QCOMPARE(contentsOf(path), damaged);
        QVERIFY(store->setAsidePath().isEmpty());
        QVERIFY(RecoveryNotices::pending().empty());

        // Once the name is free the store is set aside and starts anew.
        QVERIFY(QDir(aside).removeRecursively());
        mirevo::test::awaitTask(AppStorage::write("user_language", "lt"));
        QCOMPARE(store->setAsidePath(), aside);
        QCOMPARE(contentsOf(aside), damaged);
        QCOMPARE(RecoveryNotices::take(), std::vector<RecoveryNotice>{RecoveryNotice::secureStoreReset});
    }

    // A keyring that fails to answer is a failure, not "no key": the store and its key
    // stay as they are and the next use reads them.
    void keyringFailureKeepsTheStore()
    {
        TempEnv env;
        mirevo::test::awaitTask(AppStorage::write("quick_login_device_id", "0123456789abcdef0123456789abcdef"));
        const QByteArray file = contentsOf(env.store()->filePath());
        const QByteArray key = contentsOf(env.keyFile());

        auto keys = std::make_unique<FlakyKeys>(env.keyFile());
        FlakyKeys *flaky = keys.get();
        flaky->failing = true;
        auto store = std::make_shared<EncryptedFileStore>(env.storeDir(), std::move(keys));
        AppStorage::setBackend(store);
        RecoveryNotices::take();
        QCOMPARE(errorOf(AppStorage::read("quick_login_device_id")), QStringLiteral("the keyring did not answer in time"));
        QVERIFY(!errorOf(AppStorage::write("quick_login_staff", "[]")).isEmpty());
        QCOMPARE(flaky->stores, 0);
        QCOMPARE(contentsOf(env.store()->filePath()), file);
        QCOMPARE(contentsOf(env.keyFile()), key);
        QVERIFY(store->setAsidePath().isEmpty());
        QVERIFY(RecoveryNotices::pending().empty());

        flaky->failing = false;
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("quick_login_device_id")), std::optional<QString>("0123456789abcdef0123456789abcdef"));

        // Without a store there is nothing to lose: a new one starts with a new key.
        TempEnv fresh;
        auto freshKeys = std::make_unique<FlakyKeys>(fresh.keyFile());
        freshKeys->failing = true;
        AppStorage::setBackend(std::make_shared<EncryptedFileStore>(fresh.storeDir(), std::move(freshKeys)));
        mirevo::test::awaitTask(AppStorage::write("user_language", "en"));
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("user_language")), std::optional<QString>("en"));
    }

    // The desktop keyring's client through the platform's key protector: a lookup that
    // hangs past the time-out, reports an error of its own, finds no match for the key of a
    // store that exists (a locked keyring answers so) or answers a secret of the wrong size
    // fails, and the store and its key stay as they are.
    void desktopKeyringAnswers()
    {
        TempEnv env;
        const QString tools = env.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(tools));
        writeFakeKeyringTool(tools);
        setMode(tools, "ok");
        const QByteArray oldPath = qgetenv("PATH");
        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("PATH", tools.toUtf8() + ':' + oldPath);
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        struct Restore
        {
            QByteArray path, bus;
            ~Restore()
            {
                qputenv("PATH", path);
                qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
                setKeyringTimeoutForTesting(std::chrono::seconds(10));
            }
        } restore{oldPath, oldBus};

        const QString dir = env.filePath(QStringLiteral("platform"));
        const auto restart = [&] {
            auto s = std::make_shared<EncryptedFileStore>(dir, makePlatformKeyProtector(dir));
            AppStorage::setBackend(s);
            return s;
        };
        restart();
        mirevo::test::awaitTask(AppStorage::write("quick_login_device_id", "0123456789abcdef0123456789abcdef"));
        const QByteArray keyringKey = contentsOf(QDir(tools).filePath(QStringLiteral("key")));
        QVERIFY(!keyringKey.isEmpty());
        QVERIFY(!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("secure_storage.key"))));
        const QByteArray file = contentsOf(QDir(dir).filePath(QString::fromLatin1(EncryptedFileStore::kFileName)));

        for (const QByteArray &mode : {QByteArray("hang"), QByteArray("error"), QByteArray("nomatch"), QByteArray("short")}) {
            setMode(tools, mode);
            // Short only while the tool fails: a loaded machine may take longer than this
            // to start a tool that answers, and either failure must leave the store alone.
            setKeyringTimeoutForTesting(std::chrono::milliseconds(300));
            auto store = restart();
            QVERIFY2(!errorOf(AppStorage::read("quick_login_device_id")).isEmpty(), mode.constData());
            QVERIFY(!errorOf(AppStorage::write("user_language", "lt")).isEmpty());
            QVERIFY(store->setAsidePath().isEmpty());
            QCOMPARE(contentsOf(QDir(tools).filePath(QStringLiteral("key"))), keyringKey);
            QCOMPARE(contentsOf(store->filePath()), file);
        }
        setMode(tools, "ok");
        setKeyringTimeoutForTesting(std::chrono::seconds(10));
        restart();
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read("quick_login_device_id")), std::optional<QString>("0123456789abcdef0123456789abcdef"));
    }

    void sealedFormatRejectsWrongKey()
    {
        const QByteArray key(32, 'k');
        const QByteArray other(32, 'x');
        const QByteArray sealed = EncryptedFileStore::seal(key, "{\"a\":\"b\"}");
        QCOMPARE(EncryptedFileStore::open(key, sealed), std::optional<QByteArray>("{\"a\":\"b\"}"));
        QVERIFY(!EncryptedFileStore::open(other, sealed));
        QVERIFY(!EncryptedFileStore::open(key, QByteArray("MSS1")));
    }
};

MIREVO_TEST(TestAppStorage)
#include "tst_app_storage.moc"
