#include "test_registry.h"
#include "temp_env.h"

#include "core/services/app_storage.h"
#include "core/services/quick_login_service.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

QString stored(const char *key)
{
    return QCoro::waitFor(AppStorage::read(QString::fromLatin1(key))).value_or(QStringLiteral("<absent>"));
}

void store(const char *key, const QString &value)
{
    QCoro::waitFor(AppStorage::write(QString::fromLatin1(key), value));
}

// A store that fails every operation, as a damaged or locked secure store would.
class BrokenStore : public SecureStoreBackend
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { throw StorageError("store unavailable"); co_return {}; }
    QCoro::Task<void> write(QString, QString) override { throw StorageError("store unavailable"); co_return; }
    QCoro::Task<void> remove(QString) override { throw StorageError("store unavailable"); co_return; }
};

// waitFor never returns from a task that throws, so failures are caught inside a coroutine.
QCoro::Task<bool> throwsStorageError(QCoro::Task<QString> task)
{
    try {
        co_await task;
    } catch (const StorageError &) {
        co_return true;
    }
    co_return false;
}

} // namespace

class TestQuickLoginLocal : public QObject
{
    Q_OBJECT
private slots:
    void newDeviceIdIsRandomHexAndKept()
    {
        TempEnv env;
        const QString id = QCoro::waitFor(QuickLoginService::deviceId());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch(), qPrintable(id));
        QCOMPARE(stored("quick_login_device_id"), id);
        env.resetSecureStore(); // a new run
        QCOMPARE(QCoro::waitFor(QuickLoginService::deviceId()), id);
        QCOMPARE(QCoro::waitFor(QuickLoginService::deviceIdOrNull()), std::optional<QString>(id));

        TempEnv other; // another installation
        QVERIFY(QCoro::waitFor(QuickLoginService::deviceId()) != id);
    }

    void storedDeviceIdLength_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("kept");
        QTest::newRow("16 characters") << QString(16, u'a') << true;
        QTest::newRow("31 characters") << QString(31, u'b') << true;
        QTest::newRow("15 characters") << QString(15, u'c') << false;
        QTest::newRow("empty") << QString() << false;
    }
    void storedDeviceIdLength()
    {
        QFETCH(QString, existing);
        QFETCH(bool, kept);
        TempEnv env;
        store("quick_login_device_id", existing);
        const QString id = QCoro::waitFor(QuickLoginService::deviceId());
        if (kept) {
            QCOMPARE(id, existing);
        } else {
            QCOMPARE(id.size(), 32);
            QCOMPARE(stored("quick_login_device_id"), id);
        }
    }

    void concurrentFirstReadsShareOneId()
    {
        TempEnv env;
        auto a = QuickLoginService::deviceId();
        auto b = QuickLoginService::deviceId();
        const QString first = QCoro::waitFor(a);
        QCOMPARE(QCoro::waitFor(b), first);
        QCOMPARE(stored("quick_login_device_id"), first);
    }

    void brokenStore()
    {
        TempEnv env;
        AppStorage::setBackend(std::make_shared<BrokenStore>());
        QVERIFY(QCoro::waitFor(throwsStorageError(QuickLoginService::deviceId())));
        QCOMPARE(QCoro::waitFor(QuickLoginService::deviceIdOrNull()), std::optional<QString>());
        QVERIFY(QCoro::waitFor(QuickLoginService::remembered()).isEmpty());
        // A later read on a working store still works: the failure did not leave the id gate shut.
        env.resetSecureStore();
        QCOMPARE(QCoro::waitFor(QuickLoginService::deviceId()).size(), 32);
    }

    void deviceCode_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("code");
        QTest::newRow("zeros") << "000000000000ffffffffffffffffffff" << "AAA-AAA";
        QTest::newRow("31") << "00000000001fdeadbeef" << "ABA-AAA";
        QTest::newRow("32") << "000000000020" << "BBA-AAA";
        QTest::newRow("upper case hex") << "00000000001F" << "ABA-AAA";
        QTest::newRow("short") << "00000000001" << "AAA-AAA";
        QTest::newRow("not hex") << "00000000001g" << "AAA-AAA";
        QTest::newRow("sign") << "-0000000001f" << "AAA-AAA";
        // 0xffffffffffff, lowest base-31 digit first
        QTest::newRow("all f") << "ffffffffffff" << "HMN-9GV";
    }
    void deviceCode()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, code);
        QCOMPARE(QuickLoginService::codeFor(deviceId), code);
    }

    void rememberedListReading_data()
    {
        QTest::addColumn<QString>("storedJson");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("absent") << QString() << QList<qint64>{};
        QTest::newRow("not a list") << R"({"staff_id": 5, "token": "t"})" << QList<qint64>{};
        QTest::newRow("unreadable") << "[{\"staff_id\": 5," << QList<qint64>{};
        QTest::newRow("text id skipped") << R"([{"staff_id": "5", "token": "a"}, {"staff_id": 6, "name": "Ona", "token": "b"}, 7])"
                                         << QList<qint64>{6};
        QTest::newRow("order kept") << R"([{"staff_id": 9, "token": "a"}, {"staff_id": 2, "token": "b"}])"
                                    << QList<qint64>{9, 2};
    }
    void rememberedListReading()
    {
        QFETCH(QString, storedJson);
        QFETCH(QList<qint64>, ids);
        TempEnv env;
        if (!storedJson.isNull())
            store("quick_login_staff", storedJson);
        env.resetSecureStore();
        QList<qint64> got;
        for (const auto &s : QCoro::waitFor(QuickLoginService::remembered()))
            got.append(s.staffId);
        QCOMPARE(got, ids);
        for (auto id : ids)
            QVERIFY(QCoro::waitFor(QuickLoginService::isRemembered(id)));
        QVERIFY(!QCoro::waitFor(QuickLoginService::isRemembered(1234)));
    }

    void deviceNotifierTellsOnChange()
    {
        auto &device = QuickLoginService::device();
        device.setValue(std::nullopt);
        int told = 0;
        QMetaObject::Connection c = connect(&device, &PosDeviceNotifier::changed, this, [&] { ++told; });
        device.setValue(std::nullopt);
        QCOMPARE(told, 0);
        device.setValue(PosDeviceInfo{QStringLiteral("K7Q-2MX"), 3, 9, std::nullopt});
        device.setValue(PosDeviceInfo{QStringLiteral("K7Q-2MX"), 3, 9, std::nullopt});
        QCOMPARE(told, 2); // a new record is news even when it matches
        device.setValue(std::nullopt);
        QCOMPARE(told, 3);
        disconnect(c);
    }
};

MIREVO_TEST(TestQuickLoginLocal)
#include "tst_quick_login.moc"
