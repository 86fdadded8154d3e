#include "test_registry.h"
#include "temp_env.h"

#include "core/services/app_storage.h"
#include "core/services/encrypted_file_store.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestAppStorage : public QObject
{
    Q_OBJECT
private slots:
    void roundTripAndRestart()
    {
        TempEnv env;
        QCoro::waitFor(AppStorage::write("auth_token", "secret-token-123"));
        QCoro::waitFor(AppStorage::write("user_language", "en"));
        QCOMPARE(QCoro::waitFor(AppStorage::read("auth_token")), std::optional<QString>("secret-token-123"));
        QCOMPARE(QCoro::waitFor(AppStorage::read("missing")), std::optional<QString>());

        // The token is not in the clear on disk.
        QFile f(env.store()->filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("secret-token-123"));

        env.resetSecureStore(); // a new run
        QCOMPARE(QCoro::waitFor(AppStorage::read("auth_token")), std::optional<QString>("secret-token-123"));
        QCoro::waitFor(AppStorage::remove("auth_token"));
        QCoro::waitFor(AppStorage::remove("never-there"));
        env.resetSecureStore();
        QCOMPARE(QCoro::waitFor(AppStorage::read("auth_token")), std::optional<QString>());
        QCOMPARE(QCoro::waitFor(AppStorage::read("user_language")), std::optional<QString>("en"));
    }

    void keyFileIsOwnerOnly()
    {
        TempEnv env;
        QCoro::waitFor(AppStorage::write("token", "t"));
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
        QCoro::waitFor(AppStorage::write("quick_login_device_id", "0123456789abcdef0123456789abcdef"));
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

        auto store = env.resetSecureStore();
        QCOMPARE(QCoro::waitFor(AppStorage::read("quick_login_device_id")), std::optional<QString>());
        QVERIFY(!store->setAsidePath().isEmpty());
        QVERIFY(QFileInfo::exists(store->setAsidePath()));
        // New writes go to a new file; the damaged one stays as it was.
        QCoro::waitFor(AppStorage::write("user_language", "lt"));
        QFile aside(store->setAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        if (damage != "nokey")
            QCOMPARE(aside.readAll(), bytes);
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
