/*
 * Drives AgreementService against a fake backend. It covers the full signing flow (document,
 * one-time code, wrong and right code, signature, then refreshing the status), the exact JSON body
 * of each request, status refresh with its notifier, and the unwrap and reason helpers. Agreement
 * status is static service state, so cleanup clears it after each test.
 */
#include "async_test.h"
#include "test_registry.h"
#include "api_fixture.h"

#include "core/constants/app_version.h"
#include "core/services/agreement_service.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {
// A data-URL PNG used as the signature payload; the exact same string is expected back in the sign
// body.
const QString kPng = QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk");
}

class TestAgreementRequests : public QObject
{
    Q_OBJECT
private slots:
    // Without this, a status learned in one test would carry over into the next.
    void cleanup() { AgreementService::setStatus(std::nullopt); }

    // The whole signing flow against the backend: document, code, wrong and right code, sign.
    void signingFlow()
    {
        ApiFixture f;
        // The app version ends up in the "device" field of the sign request body.
        setAppVersion(QStringLiteral("2.4.1"));

        auto doc = mirevo::test::awaitTask(AgreementService::document());
        QCOMPARE(f.lastMethod(), QByteArray("GET"));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/agreement"));
        const auto data = AgreementService::unwrap(doc);
        QVERIFY(data && (*data)["body_text"].is_string());
        // The hash is taken from the document answer and sent back unchanged when signing.
        const QString hash = QString::fromStdString((*data)["document_sha256"].get<std::string>());

        auto r = mirevo::test::awaitTask(AgreementService::sendOtp(QStringLiteral("sms")));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/agreement/otp"));
        QCOMPARE(f.lastBody(), QStringLiteral(R"({"channel":"sms"})"));
        QVERIFY(r.success);
        QVERIFY((*AgreementService::unwrap(r))["target_masked"].is_string());

        // A wrong code fails with reason invalid_code and leaves 2 attempts.
        r = mirevo::test::awaitTask(AgreementService::confirmOtp(QStringLiteral("000000")));
        QCOMPARE(f.lastBody(), QStringLiteral(R"({"otp":"000000"})"));
        QVERIFY(!r.success);
        QCOMPARE(AgreementService::reason(r), std::optional<QString>(QStringLiteral("invalid_code")));
        QVERIFY((*AgreementService::unwrap(r))["attempts_left"] == 2);

        QVERIFY(mirevo::test::awaitTask(AgreementService::confirmOtp(QStringLiteral("123456"))).success);
        r = mirevo::test::awaitTask(AgreementService::sign(hash, QStringLiteral("123456"), kPng, QStringLiteral("Ona Onaitė")));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/agreement/sign"));
        // The expected body is compared as text, so the key order must match the order in which
        // sign builds the object. The device field joins the platform, the app name and the
        // version set above.
        QCOMPARE(f.lastBody(), QStringLiteral(R"({"otp":"123456","signer_name":"Ona Onaitė","signature_png":"%1","accept":true,"document_sha256":"%2","device":"windows · Mirevo POS 2.4.1"})")
                                   .arg(kPng, hash));
        QVERIFY2(r.success, qPrintable(r.toString()));
        QVERIFY((*AgreementService::unwrap(r))["signature"].is_object());

        // After signing, the refreshed status shows neither a reminder nor a block, and a second
        // signature is refused with already_signed.
        mirevo::test::awaitTask(AgreementService::refreshStatus());
        QVERIFY(!AgreementService::needsReminder() && !AgreementService::isBlocked());
        r = mirevo::test::awaitTask(AgreementService::sign(hash, QStringLiteral("123456"), kPng, QStringLiteral("Ona")));
        QCOMPARE(AgreementService::reason(r), std::optional<QString>(QStringLiteral("already_signed")));
    }

    void signWithoutHashSendsNull()
    {
        ApiFixture f;
        // With no hash the key is still sent, as JSON null, rather than being left out.
        const auto r = mirevo::test::awaitTask(AgreementService::sign(std::nullopt, QStringLiteral("1"), kPng, QStringLiteral("A")));
        QVERIFY(f.backend.last()->json().contains("document_sha256"));
        QVERIFY(f.backend.last()->json()["document_sha256"].is_null());
        QVERIFY(!r.success);
        QVERIFY(AgreementService::reason(r).has_value());
    }

    void statusRefresh()
    {
        ApiFixture f;
        QSignalSpy spy(&AgreementService::status(), &StatusNotifier::changed);
        // The language segment is a wildcard, and the extra key in the answer should survive in
        // the stored status.
        f.backend.onJson("GET", "/*/partner-staff/agreement/status", 200,
                         Json::parse(R"({"data":{"required":true,"blocked":false,"grace_until":"2027-01-31T23:59:59","extra":1}})"));
        mirevo::test::awaitTask(AgreementService::refreshStatus());
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/agreement/status"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(AgreementService::needsReminder());
        // The unknown key is kept, which shows the status holds the whole data object rather than
        // selected fields.
        QVERIFY((*AgreementService::status().value())["extra"] == 1);

        // Neither an answer without "data" nor a failure clears or changes what is known.
        f.backend.onJson("GET", "/*/partner-staff/agreement/status", 200, Json::parse(R"({"ok":true})"));
        mirevo::test::awaitTask(AgreementService::refreshStatus());
        f.backend.onJson("GET", "/*/partner-staff/agreement/status", 500, Json::object());
        const auto r = mirevo::test::awaitTask(AgreementService::refreshStatus());
        QVERIFY(!r.success);
        // The count is still 1, so neither refresh emitted a change.
        QCOMPARE(spy.count(), 1);
        QVERIFY(AgreementService::needsReminder());
    }

    // unwrap yields data only when the body is an object whose "data" is itself an object. reason
    // yields text only when "reason" is a string. "-" stands for none.
    void unwrapAndReason_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("unwrapped");
        QTest::addColumn<QString>("reason");
        QTest::newRow("data object") << R"({"data":{"a":1}})" << R"({"a":1})" << "-";
        QTest::newRow("data list") << R"({"data":[1]})" << "-" << "-";
        QTest::newRow("reason") << R"({"reason":"otp_expired","message":"x"})" << "-" << "otp_expired";
        QTest::newRow("null reason") << R"({"reason":null})" << "-" << "-";
        QTest::newRow("not an object") << R"([1])" << "-" << "-";
    }
    void unwrapAndReason()
    {
        QFETCH(QString, body);
        QFETCH(QString, unwrapped);
        QFETCH(QString, reason);
        // A failed response whose data is overwritten with the parsed body, so the helpers are
        // tested on data alone, whatever the success flag says.
        ApiResponse r = ApiResponse::fail(QStringLiteral("x"));
        r.data = Json::parse(body.toStdString());
        const auto u = AgreementService::unwrap(r);
        QCOMPARE(u ? dump(*u) : QStringLiteral("-"), unwrapped);
        QCOMPARE(AgreementService::reason(r).value_or(QStringLiteral("-")), reason);
    }
};

MIREVO_TEST(TestAgreementRequests)
#include "tst_agreement_requests.moc"
