/*
 * Runs the API service against a fake backend serving its contract routes and checks barcode
 * sign-in, the partner-scoped shop list, logout, the quick-login PIN lifecycle, partner suspension
 * and sign-in with the sample data. Each test builds a ContractWorld, which starts the backend,
 * points ApiService at it and initializes the service. init() clears ApiService and
 * SuspensionService before every test, so no token or suspension carries over. Every asynchronous
 * call is driven to completion with awaitTask, so each test reads as straight-line code.
 */
#include "async_test.h"
#include "test_paths.h"
#include "test_registry.h"
#include "sample_data.h"
#include "fake_auth.h"
#include "fake_backend.h"
#include "temp_env.h"

#include "core/services/api_service.h"
#include "core/services/app_storage.h"
#include "core/services/suspension_service.h"

#include <QCoroTask>
#include <QFile>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

struct ContractWorld
{
    // Declared first, so it is built before the backend and destroyed after it.
    TempEnv env;
    FakeBackend backend;

    explicit ContractWorld(bool sampleData = false)
    {
        // Routes go in before the sample data, so the data can replace their defaults. The backend
        // is started only after both are in place.
        backend.installContractRoutes();
        if (sampleData) {
            // As the development backend does: each top-level section replaces the default.
            mirevo::test::loadSampleData(backend);
        }
        backend.start();
        // The first URL is the running backend's address, so every request in the test reaches it.
        ApiService::setEnvironmentBaseUrls(backend.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        // Initialize runs after the base URLs are set, so it picks up the backend's address.
        mirevo::test::awaitTask(ApiService::initialize());
    }

    // What the session does with a sign-in answer, as far as the client cares.
    Json signIn(const QString &barcode)
    {
        // On a refused sign-in this returns a null Json and stores nothing, so callers check
        // is_object().
        const ApiResponse r = mirevo::test::awaitTask(ApiService::loginWithBarcode(barcode));
        if (!r.success)
            return Json();
        // Saves the access token under "auth_token" as the session would. The logout test later
        // expects this entry to be gone.
        mirevo::test::awaitTask(AppStorage::write(QStringLiteral("auth_token"), jsonText(jsonAt(*r.data, "access_token"))));
        return *r.data;
    }
};

} // namespace

class TestAuthContract : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test function and each data row, because both services keep their state
        // in statics.
        ApiService::resetForTesting();
        SuspensionService::clear();
    }

    void signInAndShopList()
    {
        ContractWorld w;
        // In the contract data this barcode belongs to user 101: staff 11, default shop 1, two
        // shops, partner 1.
        const Json data = w.signIn(QStringLiteral("STAFF-0001"));
        QVERIFY(data.is_object());
        const Json &user = data["user"];
        QCOMPARE(jsonInt(jsonAt(user, "id")), std::optional<std::int64_t>(101));
        QCOMPARE(jsonInt(jsonAt(user["staff_details"], "id")), std::optional<std::int64_t>(11));
        QCOMPARE(jsonInt(jsonAt(user["staff_details"], "default_shop_id")), std::optional<std::int64_t>(1));
        QCOMPARE(user["shops"].size(), size_t(2));
        QCOMPARE(jsonInt(jsonAt(user["partner"], "id")), std::optional<std::int64_t>(1));

        const ApiResponse shops = mirevo::test::awaitTask(ApiService::getShops(1));
        QVERIFY2(shops.success, qPrintable(shops.toString()));
        QCOMPARE((*shops.data)["data"].size(), size_t(2));
        QCOMPARE(jsonString(jsonAt((*shops.data)["data"][0], "name")), std::optional<QString>("Pušis Centras"));
        // Shop entries reach the client without the partner_id field.
        QVERIFY(!(*shops.data)["data"][0].contains("partner_id"));

        QCOMPARE(mirevo::test::awaitTask(ApiService::getShops(2)).success, false); // another partner's shops
        QVERIFY(mirevo::test::awaitTask(ApiService::logout()).success);
        // The token is gone on the backend: the shop list is refused and the token forgotten.
        QCOMPARE(mirevo::test::awaitTask(ApiService::getShops(1)).message, std::optional<QString>("Failed to fetch shops: Unauthenticated."));
        // After the refused call the stored token must be empty, not merely rejected by the
        // backend.
        QVERIFY(!mirevo::test::awaitTask(AppStorage::read(QStringLiteral("auth_token"))));
    }

    void unknownBarcodeRefused()
    {
        ContractWorld w;
        const ApiResponse r = mirevo::test::awaitTask(ApiService::loginWithBarcode(QStringLiteral("STAFF-9999")));
        QVERIFY(!r.success);
        QCOMPARE(r.message, std::optional<QString>("Darbuotojo kortelė nerasta."));
    }

    void quickLoginLifecycle()
    {
        ContractWorld w;
        w.signIn(QStringLiteral("STAFF-0002"));
        const QString device = QStringLiteral("0123456789abcdef0123456789abcdef");

        // Enrolling without a PIN is refused with 422 and gives no quick token.
        const ApiResponse noPin = mirevo::test::awaitTask(ApiService::quickLoginEnroll(device, std::nullopt));
        QCOMPARE(noPin.statusCode, std::optional<int>(422));
        const ApiResponse enrolled = mirevo::test::awaitTask(ApiService::quickLoginEnroll(device, QStringLiteral("2468")));
        QVERIFY2(enrolled.success, qPrintable(enrolled.toString()));
        const QString quickToken = jsonText(jsonAt(*enrolled.data, "quick_token"));
        QVERIFY(!quickToken.isEmpty());

        // The right token and device with a wrong PIN fail with the code "pin_invalid", not a
        // generic failure.
        const ApiResponse wrongPin = mirevo::test::awaitTask(ApiService::quickLogin(device, QStringLiteral("1111"), quickToken, 12));
        QCOMPARE(wrongPin.code, std::optional<QString>("pin_invalid"));
        const ApiResponse ok = mirevo::test::awaitTask(ApiService::quickLogin(device, QStringLiteral("2468"), quickToken, 12));
        QVERIFY2(ok.success, qPrintable(ok.toString()));
        QCOMPARE(jsonInt(jsonAt(jsonAt(*ok.data, "user"), "id")), std::optional<std::int64_t>(102));
        QCOMPARE(jd(jsonAt(jsonAt(jsonAt(*ok.data, "user"), "staff_details"), "has_pin")), jd(Json(true)));

        // The same token and PIN from an unknown device id give "device_unknown" with status 404.
        const ApiResponse otherDevice = mirevo::test::awaitTask(ApiService::quickLogin(QStringLiteral("ffff"), QStringLiteral("2468"), quickToken, 12));
        QCOMPARE(otherDevice.code, std::optional<QString>("device_unknown"));
        QCOMPARE(otherDevice.statusCode, std::optional<int>(404));

        mirevo::test::awaitTask(ApiService::quickLoginForget(device));
        // Forgetting sends exactly one DELETE. After it the old quick token is reported as
        // "token_invalid".
        QCOMPARE(w.backend.countOf("DELETE", QStringLiteral("/lt/partner-staff/auth/quick-login/device")), 1);
        const ApiResponse forgotten = mirevo::test::awaitTask(ApiService::quickLogin(device, QStringLiteral("2468"), quickToken, 12));
        QCOMPARE(forgotten.code, std::optional<QString>("token_invalid"));
    }

    void suspendedPartnerRefused()
    {
        ContractWorld w;
        w.signIn(QStringLiteral("STAFF-0001"));
        // Suspension is switched on in the backend state only after sign-in, so the next call is
        // the one that meets it.
        w.backend.state()["partner"]["suspension"] = Json{{"message", "Paskyra sustabdyta"}, {"data", Json{{"amount_due", 49.0}}}};
        const ApiResponse r = mirevo::test::awaitTask(ApiService::getShops(1));
        QVERIFY(!r.success);
        QVERIFY(SuspensionService::isSuspended());
        // The suspension status holds the answer's data fields together with its message.
        QCOMPARE(jd(*SuspensionService::status().value()), jd((Json{{"amount_due", 49.0}, {"message", "Paskyra sustabdyta"}})));
    }

    // The development backend's sample data works with these routes.
    void sampleDataSignsIn_data()
    {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<int>("shops");
        QTest::newRow("cashier") << "20260001" << 2;
        QTest::newRow("manager") << "20260002" << 4;
        QTest::newRow("barista") << "20260003" << 1;
    }
    void sampleDataSignsIn()
    {
        QFETCH(QString, barcode);
        QFETCH(int, shops);
        ContractWorld w(true);
        const Json data = w.signIn(barcode);
        QVERIFY(data.is_object());
        // The user's own shop count differs per row, while getShops(1) below returns all 4 of the
        // partner's shops for every role.
        QCOMPARE(int(data["user"]["shops"].size()), shops);
        const ApiResponse list = mirevo::test::awaitTask(ApiService::getShops(1));
        QVERIFY(list.success);
        QCOMPARE((*list.data)["data"].size(), size_t(4));
        QVERIFY(mirevo::test::awaitTask(ApiService::checkHealth()).success);
    }
};

MIREVO_TEST(TestAuthContract)
#include "tst_auth_contract.moc"
