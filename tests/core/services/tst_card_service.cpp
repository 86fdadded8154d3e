/*
 * Checks the card API through ApiFixture's fake backend: the exact JSON body sent for scan,
 * customer-state, registration, history and refund requests, and how each backend answer becomes a
 * record, an empty result or a typed exception. scanOutcome folds a scan's result, or the
 * exception it threw, into one string, so each data row needs a single QCOMPARE. Tests that
 * install their own route with onJson or on replace the answer for that path. The others rely on
 * the fixture's backend data, and some first sign in with signInAs. DeviceIdLockedStore wraps the
 * real secure store so that only reading the device id fails.
 */
#include "test_registry.h"
#include "api_fixture.h"

#include "core/services/app_storage.h"
#include "core/services/mirevo_card_api.h"
#include "core/services/quick_login_service.h"

#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {
// Runs a scan and describes its outcome in one line, so a table can compare it.
QString scanOutcome(QString code, ScanOptions options = {})
{
    // Outcomes look like "none", "coupon", "record",
    // "CardNotRegistered:C-1|CardNotRegistered(C-1)" or "ScanFailure:<message>". The part after
    // '|' is the exception's own toString(). ScanFailure is caught last, after the two typed
    // exceptions.
    try {
        auto r = waitOrThrow(MirevoCardApi::scanCard(code, 7, options));
        if (!r)
            return QStringLiteral("none");
        // A record whose "type" is "coupon" is the coupon variant. Every other record counts as a
        // plain customer record.
        if (jsonAt(*r, "type") == "coupon")
            return QStringLiteral("coupon");
        return QStringLiteral("record");
    } catch (const CardNotRegistered &e) {
        return QStringLiteral("CardNotRegistered:") + e.cardNumber + u'|' + e.toString();
    } catch (const CustomerNotRegistered &e) {
        // Shows phone, state and whether an e-mail is on file. In the "customer new, bare" row
        // these give "C-1:new:no-email": the phone falls back to the scanned code, a null state
        // becomes "new", and has_email given as the text "true" counts as no e-mail.
        return QStringLiteral("CustomerNotRegistered:%1:%2:%3|%4")
            .arg(e.phone, e.data.state, e.data.hasEmail ? QStringLiteral("email") : QStringLiteral("no-email"), e.toString());
    } catch (const ScanFailure &e) {
        return QStringLiteral("ScanFailure:") + e.message;
    }
}

QStringList keysOf(const Json &j)
{
    QStringList keys;
    // Keys come in the object's iteration order, so comparing with a QStringList checks their
    // order as well as the names.
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}
} // namespace

namespace {
// The real store, except that the till's device id cannot be read from it (a locked entry).
class DeviceIdLockedStore : public SecureStoreBackend
{
public:
    explicit DeviceIdLockedStore(std::shared_ptr<SecureStoreBackend> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Only this key throws StorageError. Every other read, and all writes and removes, go to
        // the wrapped store unchanged.
        if (key == QLatin1String(storage_keys::quickLoginDeviceId))
            throw StorageError("store locked");
        return m_inner->read(std::move(key));
    }
    QCoro::Task<void> write(QString key, QString value) override { return m_inner->write(std::move(key), std::move(value)); }
    QCoro::Task<void> remove(QString key) override { return m_inner->remove(std::move(key)); }

private:
    std::shared_ptr<SecureStoreBackend> m_inner;
};
} // namespace

class TestCardService : public QObject
{
    Q_OBJECT
private slots:
    void scanRequestBodies_data()
    {
        QTest::addColumn<bool>("askNew");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("body");
        // Keys appear only when set, in the order qr_code, shop_id, send_notification, source,
        // ask_new, language. shop_id is sent as the text "7", and ask_new is left out when false.
        QTest::newRow("refresh, no options") << false << "" << ""
                                             << R"({"qr_code":"C-1","shop_id":"7","send_notification":false})";
        QTest::newRow("scanner") << true << "scanner" << ""
                                 << R"({"qr_code":"C-1","shop_id":"7","send_notification":false,"source":"scanner","ask_new":true})";
        QTest::newRow("phone") << true << "phone" << "lt"
                               << R"({"qr_code":"C-1","shop_id":"7","send_notification":false,"source":"phone","ask_new":true,"language":"lt"})";
    }
    void scanRequestBodies()
    {
        QFETCH(bool, askNew);
        QFETCH(QString, source);
        QFETCH(QString, language);
        QFETCH(QString, body);
        ApiFixture f;
        ScanOptions o;
        o.askNew = askNew;
        // An empty column leaves the option unset, so its key must be absent from the body.
        if (!source.isEmpty())
            o.source = source;
        if (!language.isEmpty())
            o.language = language;
        // The scan's outcome is ignored here; only the request the fixture recorded is compared.
        scanOutcome(QStringLiteral("C-1"), o);
        QCOMPARE(f.lastMethod(), QByteArray("POST"));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/mirevo-cards/scan"));
        QCOMPARE(f.lastBody(), body);
    }

    // The backend's answer decides between a record, none and the typed errors; the two
    // "not registered" reasons win over any status.
    void scanOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("outcome");
        // A 404 without a reason, and a 200 whose data is missing or null, all end as "none"
        // rather than an error.
        QTest::newRow("404 unknown code") << 404 << R"({"message":"Kortelė nerasta"})" << "none";
        QTest::newRow("200 without data") << 200 << R"({"message":"ok"})" << "none";
        QTest::newRow("200 data null") << 200 << R"({"data":null})" << "none";
        // Without card_number the exception carries the scanned code itself. A 422, 404 or 409 is
        // all the same once data.reason names the case.
        QTest::newRow("card not registered, no number")
            << 422 << R"({"data":{"reason":"card_not_registered"}})" << "CardNotRegistered:C-1|CardNotRegistered(C-1)";
        QTest::newRow("card not registered on a 404")
            << 404 << R"({"data":{"reason":"card_not_registered","card_number":"MRV-5"}})" << "CardNotRegistered:MRV-5|CardNotRegistered(MRV-5)";
        QTest::newRow("customer new, known customer with e-mail")
            << 422 << R"({"data":{"reason":"customer_new","phone":"+37061234567","state":"customer","has_email":true}})"
            << "CustomerNotRegistered:+37061234567:customer:email|CustomerNotRegistered(customer)";
        QTest::newRow("customer new, bare")
            << 409 << R"({"data":{"reason":"customer_new","has_email":"true","state":null}})"
            << "CustomerNotRegistered:C-1:new:no-email|CustomerNotRegistered(new)";
        QTest::newRow("500 with message") << 500 << R"({"message":"Serveris nepasiekiamas"})" << "ScanFailure:Serveris nepasiekiamas";
        // Without a server message the text is built from the status, here "Server error: 500".
        QTest::newRow("500 without message") << 500 << R"({})" << "ScanFailure:Server error: 500";
        // Only a reason inside "data" counts. At the top level it is ignored and the call is a
        // plain failure.
        QTest::newRow("reason outside data is no reason") << 500 << R"({"reason":"card_not_registered"})" << "ScanFailure:Server error: 500";
        QTest::newRow("coupon") << 200 << R"({"data":{"type":"coupon","coupon":{"id":1}}})" << "coupon";
        QTest::newRow("record") << 200 << R"({"data":{"card":{"id":1}}})" << "record";
    }
    void scanOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        ApiFixture f;
        // The "*" covers the path's language segment, which the recorded path shows as "lt".
        f.backend.onJson("POST", "/*/partner-staff/mirevo-cards/scan", status, Json::parse(answer.toStdString()));
        QCOMPARE(scanOutcome(QStringLiteral("C-1")), outcome);
    }

    void scanTransportFailureIsAScanFailure()
    {
        ApiFixture f;
        // Dropping the reply simulates a transport failure that never reaches the backend's answer
        // handling.
        f.backend.on("POST", "/*/partner-staff/mirevo-cards/scan", [](const RecordedRequest &) { return FakeReply::drop(); });
        const QString outcome = scanOutcome(QStringLiteral("C-1"));
        // "ScanFailure:" is 12 characters, so this requires a non-empty message after the prefix.
        QVERIFY2(outcome.startsWith(u"ScanFailure:") && outcome.size() > 12, qPrintable(outcome));
        QVERIFY(!outcome.contains(u"Scan failed")); // the client's own text is kept
    }

    void scannedCardGivesTheCustomerRecord()
    {
        ApiFixture f;
        // With no route of its own the fixture's data answers. The card number in the record
        // differs from the scanned QR text.
        const auto r = waitOrThrow(MirevoCardApi::scanCard(QStringLiteral("MRVQR-100001"), 7, {.askNew = true, .source = QStringLiteral("scanner")}));
        QVERIFY(r);
        QCOMPARE(keysOf(*r), QStringList({"card", "owner", "points_rules", "games", "coupons", "games_count", "coupons_count", "new_user", "tier"}));
        QVERIFY((*r)["card"]["card_number"] == "MRV-100001");
        // The card gets a "scanResult" that repeats the record's games and coupons.
        QVERIFY((*r)["card"]["scanResult"] == (Json{{"games", (*r)["games"]}, {"coupons", (*r)["coupons"]}}));
        QVERIFY((*r)["new_user"] == false);
        QVERIFY((*r)["owner"]["name"].is_string());
    }

    void recordDefaultsForMissingParts()
    {
        // Missing card, points_rules and tier become null, and a null games becomes []. Counts
        // default to 0, and a non-boolean new_user such as "yes" becomes false.
        const Json r = MirevoCardApi::_cardResult(Json::parse(R"({"owner":{"id":5},"new_user":"yes","games":null})"));
        QCOMPARE(dump(r), QStringLiteral(R"({"card":null,"owner":{"id":5},"points_rules":null,"games":[],"coupons":[],"games_count":0,"coupons_count":0,"new_user":false,"tier":null})"));
        const Json withCard = MirevoCardApi::_cardResult(Json::parse(R"({"card":{"id":1},"coupons":[{"id":2}],"coupons_count":1,"new_user":true})"));
        // scanResult is added only to a card that is present, built from the normalized games ([])
        // and coupons.
        QCOMPARE(dump(withCard["card"]), QStringLiteral(R"({"id":1,"scanResult":{"games":[],"coupons":[{"id":2}]}})"));
        QVERIFY(withCard["new_user"] == true);
    }

    void couponScanGivesTheCouponVariant()
    {
        ApiFixture f;
        f.backend.onJson("POST", "/*/partner-staff/mirevo-cards/scan", 200,
                         Json::parse(R"({"data":{"type":"coupon","coupon":{"id":3},"owner":{"id":5},"card":{"id":9},"points_rules":{},"tier":{"id":1},"new_user":true}})"));
        const auto r = waitOrThrow(MirevoCardApi::scanCard(QStringLiteral("KUPON-1"), 7));
        QVERIFY(r);
        // The coupon variant keeps type, coupon, owner, card and points_rules, adds zero counts,
        // and drops tier and new_user.
        QCOMPARE(dump(*r), QStringLiteral(R"({"type":"coupon","coupon":{"id":3},"owner":{"id":5},"card":{"id":9},"points_rules":{},"games_count":0,"coupons_count":0})"));
    }

    void customerState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("outcome");
        // The outcome is "<state>:<hasEmail as 0 or 1>". A missing state means "new", an unknown
        // state passes through as it stands, and has_email counts only as a JSON boolean.
        QTest::newRow("customer with e-mail") << 200 << R"({"data":{"state":"customer","has_email":true}})" << "customer:1";
        QTest::newRow("new, e-mail as text") << 200 << R"({"data":{"has_email":"true"}})" << "new:0";
        QTest::newRow("other backend state") << 200 << R"({"data":{"state":"blocked"}})" << "blocked:0";
        // A non-object data and a failed request both give an empty optional rather than a state.
        QTest::newRow("no data object") << 200 << R"({"data":[]})" << "none";
        QTest::newRow("failure") << 500 << R"({"message":"x"})" << "none";
    }
    void customerState()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        ApiFixture f;
        f.backend.onJson("POST", "/*/partner-staff/mirevo-cards/customer-state", status, Json::parse(answer.toStdString()));
        const auto s = waitOrThrow(MirevoCardApi::customerState(7, QStringLiteral("+37061234567")));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/mirevo-cards/customer-state"));
        // Unlike the scan body, shop_id is sent here as a number.
        QCOMPARE(f.lastBody(), QStringLiteral(R"({"shop_id":7,"phone":"+37061234567"})"));
        QCOMPARE(s ? QStringLiteral("%1:%2").arg(s->state).arg(int(s->hasEmail)) : QStringLiteral("none"), outcome);
        if (s) {
            // isCustomer and isNew follow the state string alone.
            QCOMPARE(s->isCustomer(), s->state == u"customer");
            QCOMPARE(s->isNew(), s->state == u"new");
        }
    }

    void customerStateNeverThrows()
    {
        ApiFixture f;
        f.backend.on("POST", "/*/partner-staff/mirevo-cards/customer-state", [](const RecordedRequest &) { return FakeReply::drop(); });
        // A dropped reply also gives an empty optional, not an exception. Callers can fall back to
        // kUnknownCustomerState, which is "new" without e-mail.
        QCOMPARE(waitOrThrow(MirevoCardApi::customerState(7, QStringLiteral("+370"))), std::optional<CustomerState>());
        QCOMPARE(kUnknownCustomerState.state, QStringLiteral("new"));
        QVERIFY(!kUnknownCustomerState.hasEmail);
    }

    void registrationBodies_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("body");
        // The bare body still sends language "lt" and send_notification false. The full body lists
        // every field in a fixed order.
        QTest::newRow("bare") << false << R"({"shop_id":7,"phone":"+37060000001","language":"lt","send_notification":false})";
        QTest::newRow("everything")
            << true
            << R"({"shop_id":7,"phone":"+37060000001","card_number":"MRV-900001","email":"a@b.lt","email_marketing_consent":true,"sms_marketing_consent":true,"first_name":"Ona","last_name":"Onaitė","language":"en","send_notification":false})";
    }
    void registrationBodies()
    {
        QFETCH(bool, full);
        QFETCH(QString, body);
        ApiFixture f;
        CustomerRegistration r;
        r.shopId = 7;
        r.phone = QStringLiteral("+37060000001");
        if (full) {
            r.cardNumber = QStringLiteral("MRV-900001");
            r.email = QStringLiteral("a@b.lt");
            r.emailMarketingConsent = true;
            r.smsMarketingConsent = true;
            r.firstName = QStringLiteral("Ona");
            r.lastName = QStringLiteral("Onaitė");
            r.language = QStringLiteral("en");
        } else {
            r.email = QString(); // given but empty: left out like the empty card number
            r.firstName = QString();
        }
        // The reply is shaped like a scan record, with new_user true and a card scanResult.
        const Json record = waitOrThrow(MirevoCardApi::registerCustomer(r));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/mirevo-cards/register"));
        QCOMPARE(f.lastBody(), body);
        QVERIFY(record["new_user"] == true);
        QVERIFY(record["card"]["scanResult"].is_object());
        if (full) // the card waiting for its owner now belongs to the new customer
            QCOMPARE(scanOutcome(QStringLiteral("MRV-900001")), QStringLiteral("record"));
    }

    void registrationFailuresAreApiFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        // Each failure is thrown as ApiFailure: the server's message, a text built from the
        // status, or "Request successful" when a 200 carries no data.
        QTest::newRow("server message") << 422 << R"({"message":"Klientas jau yra"})" << "Klientas jau yra";
        QTest::newRow("no message") << 500 << R"({})" << "Server error: 500";
        QTest::newRow("success without data") << 200 << R"({"ok":true})" << "Request successful";
    }
    void registrationFailuresAreApiFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        ApiFixture f;
        f.backend.onJson("POST", "/*/partner-staff/mirevo-cards/register", status, Json::parse(answer.toStdString()));
        CustomerRegistration r;
        r.phone = QStringLiteral("+37060000001");
        try {
            waitOrThrow(MirevoCardApi::registerCustomer(r));
            QFAIL("expected ApiFailure");
        } catch (const ApiFailure &e) {
            QCOMPARE(e.message, std::optional<QString>(message));
            // what() gives the same text. With no message it falls back to "ApiFailure", as the
            // last line of the test checks.
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QCOMPARE(QString::fromUtf8(ApiFailure(std::nullopt).what()), QStringLiteral("ApiFailure"));
    }

    void history()
    {
        ApiFixture f;
        // History needs a signed-in session, so its answer comes from the fixture's data for that
        // staff member.
        QVERIFY(signInAs(QStringLiteral("STAFF-0001")));
        auto h = waitOrThrow(MirevoCardApi::getTransactionHistory(9001));
        // The page size of 20 is sent with every request.
        QCOMPARE(f.lastBody(), QStringLiteral(R"({"card_id":9001,"per_page":20})"));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/mirevo-cards/transaction-history"));
        QVERIFY(h);
        QCOMPARE(keysOf(*h), QStringList({"card", "owner", "transactions"}));
        QVERIFY(!(*h)["transactions"].empty());

        f.backend.onJson("POST", "/*/partner-staff/mirevo-cards/transaction-history", 200, Json::parse(R"({"data":{"card":{"id":1}}})"));
        h = waitOrThrow(MirevoCardApi::getTransactionHistory(1));
        QVERIFY(h);
        // Partial data is filled in with a null owner and an empty transaction list.
        QCOMPARE(dump(*h), QStringLiteral(R"({"card":{"id":1},"owner":null,"transactions":[]})"));

        f.backend.onJson("POST", "/*/partner-staff/mirevo-cards/transaction-history", 500, Json::object());
        // A server error and a dropped reply both give an empty optional instead of throwing.
        QVERIFY(!waitOrThrow(MirevoCardApi::getTransactionHistory(1)));
        f.backend.on("POST", "/*/partner-staff/mirevo-cards/transaction-history", [](const RecordedRequest &) { return FakeReply::drop(); });
        QVERIFY(!waitOrThrow(MirevoCardApi::getTransactionHistory(1)));
    }

    // The refund carries the till's own device id, as the device identity service gives it:
    // the stored one, or one made on first use.
    void refundBodies_data()
    {
        QTest::addColumn<QString>("lines"); // JSON, empty = not given
        QTest::addColumn<double>("amount"); // negative = not given
        QTest::addColumn<QString>("storedId"); // empty: the till has none yet
        QTest::addColumn<QString>("body");     // "$made": the id the till made
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("whole") << "" << -1.0 << id << R"({"device_id":"0123456789abcdef0123456789abcdef"})";
        QTest::newRow("empty lines are no lines") << "[]" << -1.0 << id << R"({"device_id":"0123456789abcdef0123456789abcdef"})";
        // The amount is sent as the real 5.0. With no stored id, "$made" is replaced below by the
        // id the till made.
        QTest::newRow("amount as a real, a till with no id yet") << "" << 5.0 << "" << R"({"amount":5.0,"device_id":"$made"})";
        QTest::newRow("lines") << R"([{"index":1,"amount":4.5}])" << -1.0 << id
                               << R"({"lines":[{"index":1,"amount":4.5}],"device_id":"0123456789abcdef0123456789abcdef"})";
    }
    void refundBodies()
    {
        QFETCH(QString, lines);
        QFETCH(double, amount);
        QFETCH(QString, storedId);
        QFETCH(QString, body);
        ApiFixture f;
        // The id is stored under the same key that the quick-login device id uses.
        if (!storedId.isEmpty())
            mirevo::test::awaitTask(AppStorage::write(QString::fromLatin1(storage_keys::quickLoginDeviceId), storedId));
        f.backend.onJson("POST", "/*/partner-staff/mirevo-cards/transactions/*/refund", 200,
                         Json::parse(R"({"data":{"points_reversed":12,"points_returned":0}})"));
        std::optional<Json> l;
        // "[]" is passed on as an empty array, and the "empty lines are no lines" row expects it
        // left out of the body.
        if (!lines.isEmpty())
            l = Json::parse(lines.toStdString());
        const Json r = waitOrThrow(MirevoCardApi::refundTransaction(7001, amount < 0 ? std::nullopt : std::optional<double>(amount), l));
        QCOMPARE(f.lastPath(), QStringLiteral("/lt/partner-staff/mirevo-cards/transactions/7001/refund"));
        // Read after the refund, so for a till with no stored id it must return the id the refund
        // already made and sent.
        const QString made = mirevo::test::awaitTask(QuickLoginService::deviceId());
        QCOMPARE(f.lastBody(), QString(body).replace(QStringLiteral("$made"), made));
        QVERIFY(r["points_reversed"] == 12);
    }

    void refundAgainstTheBackend()
    {
        ApiFixture f;
        QVERIFY(signInAs(QStringLiteral("STAFF-0001")));
        // A store that cannot give the device id leaves the refund without one instead of
        // failing it.
        const auto real = AppStorage::backend();
        // The wrapper is in place only for this one call, then the real store comes back for the
        // rest of the test.
        AppStorage::setBackend(std::make_shared<DeviceIdLockedStore>(real));
        const Json r = waitOrThrow(MirevoCardApi::refundTransaction(7001));
        AppStorage::setBackend(real);
        QVERIFY(r.contains("points_reversed"));
        // With no amount, no lines and no readable device id, the body is an empty object.
        QCOMPARE(f.lastBody(), QStringLiteral("{}"));
        try {
            // The backend keeps the first refund, so the same transaction now fails with a
            // non-empty server message.
            waitOrThrow(MirevoCardApi::refundTransaction(7001)); // already refunded in full
            QFAIL("expected ApiFailure");
        } catch (const ApiFailure &e) {
            QVERIFY(e.message && !e.message->isEmpty());
        }
        f.backend.on("POST", "/*/partner-staff/mirevo-cards/transactions/*/refund", [](const RecordedRequest &) { return FakeReply::drop(); });
        // Unlike history and customer state, a dropped refund reply throws ApiFailure.
        QVERIFY_THROWS_EXCEPTION(ApiFailure, waitOrThrow(MirevoCardApi::refundTransaction(1)));
    }
};

MIREVO_TEST(TestCardService)
#include "tst_card_service.moc"
