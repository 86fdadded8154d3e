/*
 * Tests the quick-login service on temporary environments. The first class covers what the service
 * keeps locally, with no network: the device id in app storage, the code derived from it, the
 * remembered staff list and the shared device notifier. The second class drives the service's
 * requests against a fake backend through DeviceWorld, a till with a signed-in staff token. The
 * helpers stored and store go through AppStorage, so a test can seed or inspect the same keys the
 * service reads. A new TempEnv behaves as a new installation. DeviceWorld clears the shared device
 * record on entry and on exit so no test sees another's.
 */
#include "async_test.h"
#include "test_registry.h"
#include "temp_env.h"
#include "fake_backend.h"
#include "fake_clock.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/quick_login_service.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QRegularExpression>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Reads a key through AppStorage and waits for the result. An absent key reads as "<absent>", so
// comparing it with a real value fails visibly instead of matching an empty text.
QString stored(const char *key)
{
    return mirevo::test::awaitTask(AppStorage::read(QString::fromLatin1(key))).value_or(QStringLiteral("<absent>"));
}

// Writes a key through AppStorage and waits for the write to finish, so the next step of the test
// already sees the value.
void store(const char *key, const QString &value)
{
    mirevo::test::awaitTask(AppStorage::write(QString::fromLatin1(key), value));
}

// A store that fails every operation, as a damaged or locked secure store would.
class BrokenStore : public SecureStoreBackend
{
public:
    // Each operation is a coroutine because of its co_return. The throw is therefore caught in the
    // task and reaches whoever awaits it, not the caller of read, write or remove.
    QCoro::Task<std::optional<QString>> read(QString) override { throw StorageError("store unavailable"); co_return {}; }
    QCoro::Task<void> write(QString, QString) override { throw StorageError("store unavailable"); co_return; }
    QCoro::Task<void> remove(QString) override { throw StorageError("store unavailable"); co_return; }
};

// A store that answers nothing until told (a secure store stuck behind a system prompt).
class SilentStore : public QObject, public SecureStoreBackend
{
    Q_OBJECT
public:
    // A read suspends until answer is emitted and then finds nothing. Writes and removes finish at
    // once, so only reads hang.
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await qCoro(this, &SilentStore::answer);
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }

signals:
    // Emitted by a test to release every read suspended on it.
    void answer();
};

} // namespace

class TestQuickLoginLocal : public QObject
{
    Q_OBJECT
private slots:
    // A first call makes a 32-character lower-case hex id and stores it under
    // quick_login_device_id. The same id survives a new run of the store, and a fresh TempEnv gets
    // a different one.
    void newDeviceIdIsRandomHexAndKept()
    {
        TempEnv env;
        const QString id = mirevo::test::awaitTask(QuickLoginService::deviceId());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch(), qPrintable(id));
        QCOMPARE(stored("quick_login_device_id"), id);
        env.resetSecureStore(); // a new run
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::deviceId()), id);
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::deviceIdOrNull()), std::optional<QString>(id));

        TempEnv other; // another installation
        QVERIFY(mirevo::test::awaitTask(QuickLoginService::deviceId()) != id);
    }

    // These are boundary rows. A stored id of 16 or 31 characters is kept as it is. One of 15
    // characters, or an empty one, is replaced by a new 32-character id.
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
        const QString id = mirevo::test::awaitTask(QuickLoginService::deviceId());
        if (kept) {
            QCOMPARE(id, existing);
        } else {
            // A replaced id is a freshly made 32-character one, and it is written over the short
            // value in storage.
            QCOMPARE(id.size(), 32);
            QCOMPARE(stored("quick_login_device_id"), id);
        }
    }

    // Both tasks are created before either is awaited, so both start on an empty store. They must
    // end with the same id, and that id is the one stored; a second id written over the first
    // would fail here.
    void concurrentFirstReadsShareOneId()
    {
        TempEnv env;
        auto a = QuickLoginService::deviceId();
        auto b = QuickLoginService::deviceId();
        const QString first = mirevo::test::awaitTask(std::move(a));
        QCOMPARE(mirevo::test::awaitTask(std::move(b)), first);
        QCOMPARE(stored("quick_login_device_id"), first);
    }

    // A request that may carry the device id does not wait for a store that never answers:
    // after 2 s on the till's clock the id is left out.
    void deviceIdOrNullGivesUpOnASilentStore()
    {
        TempEnv env;
        // The FakeClock drives the 2 s limit, so time moves only when the test steps it. After
        // 1999 ms the request is still waiting; the next 1 ms ends it with no id.
        FakeClock clock;
        auto silent = std::make_shared<SilentStore>();
        AppStorage::setBackend(silent);
        std::optional<std::optional<QString>> got;
        // The outer optional stays empty until deviceIdOrNull returns, and the inner one holds its
        // result. The lambda captures nothing and takes the pointer as a parameter. The lambda
        // object dies at the end of this statement while the coroutine runs on, and a parameter is
        // kept in the coroutine frame where a capture would dangle.
        auto asking = [](std::optional<std::optional<QString>> *got) -> QCoro::Task<void> {
            *got = co_await QuickLoginService::deviceIdOrNull();
        }(&got);
        clock.advanceMs(1999);
        // processEvents gives the waiting task a turn of the event loop after each step of the
        // clock.
        QCoreApplication::processEvents();
        QVERIFY(!got);
        clock.advanceMs(1);
        QCoreApplication::processEvents();
        QVERIFY(got); // on the till's clock: no real time has passed
        QCOMPARE(*got, std::optional<QString>());
        // The store answering late frees the read for the next caller.
        emit silent->answer();
        // With a working store back, deviceIdOrNull must return an id rather than stay stuck
        // behind the abandoned read.
        env.resetSecureStore();
        QVERIFY(mirevo::test::awaitTask(QuickLoginService::deviceIdOrNull()).has_value());
    }

    // The store here throws on every call. deviceId passes the StorageError on, while
    // deviceIdOrNull and remembered turn it into no id and an empty list.
    void brokenStore()
    {
        TempEnv env;
        AppStorage::setBackend(std::make_shared<BrokenStore>());
        QVERIFY(isA<StorageError>(failureOf(QuickLoginService::deviceId())));
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::deviceIdOrNull()), std::optional<QString>());
        QVERIFY(mirevo::test::awaitTask(QuickLoginService::remembered()).isEmpty());
        // A later read on a working store still works: the failure did not leave the id gate shut.
        env.resetSecureStore();
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::deviceId()).size(), 32);
    }

    // Only the first 12 hex digits count: the zeros row ignores the f's after them. They are read
    // as one number and written in base 31, lowest digit first, three and three around a dash. For
    // example, 0x1f is 31, digits 0 then 1, giving "AB" and then A's; 0x20 is 32, digits 1 and 1,
    // giving "BB". Fewer than 12 characters, a non-hex character or a sign give AAA-AAA.
    // Upper-case hex reads like lower case.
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

    // The list is JSON stored under quick_login_staff. A non-array value, or text that does not
    // parse, reads as empty. Inside an array, entries that are not objects, or whose staff_id is
    // not a number, are skipped; the rest keep their stored order.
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
        // A null storedJson, the absent row, leaves the key unwritten, which is not the same as
        // writing an empty text.
        if (!storedJson.isNull())
            store("quick_login_staff", storedJson);
        // The reset puts a fresh store in front of the same stored data, so remembered reads what
        // was written.
        env.resetSecureStore();
        QList<qint64> got;
        for (const auto &s : mirevo::test::awaitTask(QuickLoginService::remembered()))
            got.append(s.staffId);
        QCOMPARE(got, ids);
        // isRemembered agrees with remembered for each listed id, and it is false for an id never
        // stored.
        for (auto id : ids)
            QVERIFY(mirevo::test::awaitTask(QuickLoginService::isRemembered(id)));
        QVERIFY(!mirevo::test::awaitTask(QuickLoginService::isRemembered(1234)));
    }

    // The notifier is shared across tests, so the test first sets it to no record before counting.
    // After that, setting no record again is silent, each record set counts even when it equals
    // the last, and clearing a record counts too.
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
        // Disconnecting keeps the lambda, which refers to this frame's counter, from firing after
        // the test returns.
        disconnect(c);
    }
};

MIREVO_TEST(TestQuickLoginLocal)

namespace {

// A fresh till with a signed-in staff member's token, talking to the fake backend.
struct DeviceWorld
{
    TempEnv env;
    FakeBackend backend;

    // The fake backend gets its routes before it starts, and ApiService gets its base URLs before
    // initialize. The barcode login then yields an access token, which is stored under both token
    // and auth_token for the quick-login requests. The shared device record is cleared before the
    // login and again in the destructor.
    DeviceWorld()
    {
        backend.installContractRoutes();
        backend.start();
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        mirevo::test::awaitTask(ApiService::initialize());
        QuickLoginService::device().setValue(std::nullopt);
        const ApiResponse r = mirevo::test::awaitTask(ApiService::loginWithBarcode(QStringLiteral("STAFF-0001")));
        const QString token = fromStd(jsonAt(*r.data, "access_token").get<std::string>());
        store("token", token);
        store("auth_token", token);
    }
    ~DeviceWorld() { QuickLoginService::device().setValue(std::nullopt); }

    // Seeds the remembered-staff list with raw JSON, bypassing enroll.
    void staff(const char *json) { store("quick_login_staff", QString::fromUtf8(json)); }
    // Returns the remembered staff ids in stored order.
    QList<qint64> ids()
    {
        QList<qint64> out;
        for (const auto &s : mirevo::test::awaitTask(QuickLoginService::remembered()))
            out.append(s.staffId);
        return out;
    }
};

} // namespace

class TestQuickLoginRequests : public QObject
{
    Q_OBJECT
private slots:
    // Until registration the till shows a code derived from its device id, drawn from the
    // 31-character alphabet in the pattern. registerDevice stores the record the backend answers
    // with. Later failed or malformed answers leave that record in place.
    void deviceCodeUntilTheTillHasARecord()
    {
        DeviceWorld w;
        QVERIFY(!QuickLoginService::device().value());
        const QString code = QuickLoginService::codeFor(mirevo::test::awaitTask(QuickLoginService::deviceId()));
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-HJKMNP-Z2-9]{3}-[A-HJKMNP-Z2-9]{3}$")).match(code).hasMatch(),
                 qPrintable(code));

        mirevo::test::awaitTask(QuickLoginService::registerDevice(2));
        const auto record = QuickLoginService::device().value();
        QVERIFY(record);
        QCOMPARE(record->label(), QStringLiteral("DEV-001"));
        QCOMPARE(record->partnerId, 1);
        QCOMPARE(record->shopId, std::optional<std::int64_t>(2));

        // A failed registration keeps the record the till already has.
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/auth/device"), 500, Json{{"message", "down"}});
        mirevo::test::awaitTask(QuickLoginService::registerDevice(1));
        QCOMPARE(QuickLoginService::device().value(), record);
        // So does an answer that is no record.
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/auth/device"), 200, Json{{"data", Json{{"code", 5}}}});
        mirevo::test::awaitTask(QuickLoginService::registerDevice(1));
        QCOMPARE(QuickLoginService::device().value(), record);
    }

    // Each row gives a status, the state answer's body, what sync returns, which of the remembered
    // ids 5 and 7 are left, and the label afterwards. The body may be wrapped in data or bare. A
    // known device with staff_ids keeps only the listed staff; without staff_ids the list is
    // untouched; without a code the record is cleared. An unknown device makes sync return false
    // and forgets all staff and the record. An unavailable, failed or non-object answer changes
    // nothing and returns true. A given name is added in brackets.
    void deviceState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<qint64>>("left");
        QTest::addColumn<QString>("label"); // "keep": the earlier record stays; "": none
        const QList<qint64> all{5, 7};
        QTest::newRow("known, prunes") << 200 << R"({"data": {"available": true, "known": true, "code": "K7Q-2MX",
            "partner_id": 3, "name": "Kasa 1", "staff_ids": [5]}})" << true << QList<qint64>{5} << "K7Q-2MX (Kasa 1)";
        QTest::newRow("known, no list") << 200 << R"({"available": true, "known": true, "code": "K7Q-2MX", "partner_id": 3})"
                                        << true << all << "K7Q-2MX";
        QTest::newRow("known, no record") << 200 << R"({"data": {"available": true, "known": true, "staff_ids": [7]}})"
                                          << true << QList<qint64>{7} << "";
        QTest::newRow("unknown") << 200 << R"({"data": {"available": true, "known": false}})" << false << QList<qint64>{}
                                 << "";
        QTest::newRow("not available") << 200 << R"({"data": {"available": false}})" << true << all << "keep";
        QTest::newRow("failed") << 500 << R"({"message": "down"})" << true << all << "keep";
        QTest::newRow("not a map") << 200 << R"([1, 2])" << true << all << "keep";
    }
    void deviceState()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(bool, result);
        QFETCH(QList<qint64>, left);
        QFETCH(QString, label);
        DeviceWorld w;
        w.staff(R"([{"staff_id": 5, "name": "Ona", "token": "a"}, {"staff_id": 7, "name": "Jonas", "token": "b"}])");
        // The record before sync is OLD-111 for partner 3, so the "keep" rows can tell it was left
        // alone.
        const PosDeviceInfo earlier{QStringLiteral("OLD-111"), 3, std::nullopt, std::nullopt};
        QuickLoginService::device().setValue(earlier);
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/auth/device/state"), status, *parseJson(answer));

        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::sync()), result);
        QCOMPARE(w.ids(), left);
        const auto record = QuickLoginService::device().value();
        if (label == u"keep")
            QCOMPARE(record, std::optional<PosDeviceInfo>(earlier));
        else
            QCOMPARE(record ? record->label() : QString(), label);
        // Whatever the answer, sync sends exactly one state request, and its device_id is the
        // till's own device id.
        const auto sent = w.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/auth/device/state"));
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(fromStd(sent[0].json()["device_id"].get<std::string>()), mirevo::test::awaitTask(QuickLoginService::deviceId()));
    }

    // An answer on its way while someone enrols speaks only for the staff remembered when it
    // was asked: who enrolled meanwhile (or enrolled again, with a new token) stays.
    void deviceStateOnItsWayWhileSomeoneEnrols_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<qint64>>("left");
        QTest::newRow("known, prunes") << R"({"data": {"available": true, "known": true, "staff_ids": [5]}})" << true
                                       << QList<qint64>{5, 9, 7};
        QTest::newRow("unknown") << R"({"data": {"available": true, "known": false}})" << false << QList<qint64>{9, 7};
    }
    // The list starts as {5, 7}. While the answer is held, 9 enrols and 7 enrols again, so 7 moves
    // to the end: {5, 9, 7}. Pruning to [5] then removes nothing. The "unknown" row removes only
    // 5, the one entry unchanged since the request left, which gives {9, 7}.
    void deviceStateOnItsWayWhileSomeoneEnrols()
    {
        QFETCH(QString, answer);
        QFETCH(bool, result);
        QFETCH(QList<qint64>, left);
        DeviceWorld w;
        w.staff(R"([{"staff_id": 5, "name": "Ona", "token": "a"}, {"staff_id": 7, "name": "Jonas", "token": "b"}])");
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/auth/device/state"), 200, *parseJson(answer));
        w.backend.hold("POST", QStringLiteral("/*/partner-staff/auth/device/state"));
        auto sync = QuickLoginService::sync();
        // QTRY_COMPARE turns the event loop until the fake holds the state request, so both
        // enrolments happen after it was sent.
        QTRY_COMPARE(w.backend.heldCount(), 1);
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Marta"), QStringLiteral("2468"), 9)),
                 std::optional<QString>());
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Jonas"), QStringLiteral("1357"), 7)),
                 std::optional<QString>());
        QVERIFY(w.backend.releaseHeld());
        QCOMPARE(mirevo::test::awaitTask(std::move(sync)), result);
        QCOMPARE(w.ids(), left);
    }

    // enroll returns no value on success, the backend's message on refusal, and an empty text when
    // a success carries no token. forget drops the local entry and, when its second argument is
    // true, also deletes on the server.
    void enrolAndForget()
    {
        DeviceWorld w;
        w.staff(R"([{"staff_id": 11, "name": "Ona", "token": "old"}, {"staff_id": 12, "name": "Jonas", "token": "b"}])");
        // Re-enrolling moves the entry to the end with the new token.
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona K."), QStringLiteral("4821"), 11)),
                 std::optional<QString>());
        auto staff = mirevo::test::awaitTask(QuickLoginService::remembered());
        QCOMPARE(w.ids(), (QList<qint64>{12, 11}));
        QCOMPARE(staff[1].name, QStringLiteral("Ona K."));
        QVERIFY(staff[1].token.startsWith("qt-"));
        // The enrol request carries the PIN exactly as given.
        const auto sent = w.backend.last()->json();
        QVERIFY(sent["pin"] == "4821");

        // A refusal passes the backend's message on and changes nothing.
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona"), QStringLiteral("12"), 11)),
                 std::optional<QString>(QStringLiteral("PIN kodą sudaro 4 skaitmenys.")));
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::remembered()), staff);
        // Success without a token is no enrolment; the caller supplies its own text.
        w.backend.onJson("POST", QStringLiteral("/*/partner-staff/auth/quick-login/enroll"), 200, Json{{"data", Json::object()}});
        QCOMPARE(mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Jonas"), std::nullopt, 12)),
                 std::optional<QString>(QString()));

        // Forget on the server too; the local entry goes even when the server fails.
        mirevo::test::awaitTask(QuickLoginService::forget(11, true));
        QCOMPARE(w.ids(), QList<qint64>{12});
        QCOMPARE(w.backend.countOf("DELETE", QStringLiteral("/lt/partner-staff/auth/quick-login/device")), 1);
        w.backend.onJson("DELETE", QStringLiteral("/*/partner-staff/auth/quick-login/device"), 500, Json::object());
        mirevo::test::awaitTask(QuickLoginService::forget(12, true));
        QVERIFY(w.ids().isEmpty());
        // forget(99) names no remembered id and passes no second argument. The DELETE count stays
        // at 2, and the second of those is the failed one for 12.
        mirevo::test::awaitTask(QuickLoginService::forget(99));
        QCOMPARE(w.backend.countOf("DELETE", QStringLiteral("/lt/partner-staff/auth/quick-login/device")), 2);
    }
};

MIREVO_TEST(TestQuickLoginRequests)
#include "tst_quick_login.moc"
