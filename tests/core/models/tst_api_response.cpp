/*
 * Checks the JSON and text forms of ApiResponse and UserCredentials. toJson writes only the fields
 * that were set; success is always written.
 */
#include "test_registry.h"

#include "core/models/api_response.h"
#include "core/models/user_credentials.h"

#include <QTest>

using namespace mirevo;

class TestApiResponse : public QObject
{
    Q_OBJECT
private slots:
    void toJsonWritesOnlyWhatIsSet()
    {
        ApiResponse r;
        r.success = false;
        r.statusCode = 500;
        // statusCode is set but not written; with no message or data, only success remains.
        QCOMPARE(r.toJson().dump(), std::string(R"({"success":false})"));
        auto ok = ApiResponse::ok(Json{{"id", 6}, {"amount", 6.0}});
        QCOMPARE(ok.toJson().dump(), std::string(R"({"success":true,"data":{"id":6,"amount":6.0},"message":"Request successful"})"));
        // A code of 0 is not written, while the text code goes out under "code".
        auto failed = ApiResponse::fail("Connection timeout", 0, QStringLiteral("device_unknown"));
        QCOMPARE(failed.toJson().dump(), std::string(R"({"success":false,"message":"Connection timeout","code":"device_unknown"})"));
        QCOMPARE(failed.toString(), QStringLiteral("ApiResponse(success: false, message: Connection timeout, data: null)"));
    }

    void credentials()
    {
        // Empty credentials write an empty object.
        QCOMPARE(UserCredentials::empty().toJson().dump(), std::string("{}"));
        UserCredentials c{QStringLiteral("STAFF-001")};
        QCOMPARE(c.toJson().dump(), std::string(R"({"barcode":"STAFF-001"})"));
    }
};

MIREVO_TEST(TestApiResponse)
#include "tst_api_response.moc"
