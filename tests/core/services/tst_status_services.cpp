/*
 * Checks the values the agreement service derives from its status JSON, and how the agreement and
 * suspension services change their status and notify. Each status is held by a StatusNotifier
 * whose changed signal the tests count with a spy; init clears both services before every test,
 * before any spy exists, so those resets are never counted. The agreement rows show that only JSON
 * booleans count, and that the grace time is read with its offset.
 */
#include "test_registry.h"

#include "core/services/agreement_service.h"
#include "core/services/suspension_service.h"

#include <QSignalSpy>
#include <QTest>

// Compares JSON by its wire text (QtTest cannot compare nlohmann values directly).
[[maybe_unused]] static QByteArray jd(const mirevo::Json &j) { return mirevo::toBytes(j); }
// An absent value prints as "none", so a missing status still compares as text.
[[maybe_unused]] static QByteArray jd(const std::optional<mirevo::Json> &j) { return j ? mirevo::toBytes(*j) : QByteArray("none"); }

using namespace mirevo;

class TestStatusServices : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        AgreementService::setStatus(std::nullopt);
        SuspensionService::clear();
    }

    void agreementDerivedValues_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<QString>("grace"); // ISO in UTC, empty for none
        // An empty string stands for no status at all: setStatus receives nullopt.
        QTest::newRow("no status") << "" << false << false << "";
        QTest::newRow("required, in grace") << R"({"required":true,"blocked":false,"grace_until":"2026-03-01T10:00:00Z"})" << false << true
                                            << "2026-03-01T10:00:00Z";
        // 12:00 at +02:00 is 10:00 in UTC, so the offset is applied rather than dropped.
        QTest::newRow("grace with offset") << R"({"required":true,"grace_until":"2026-03-01T12:00:00+02:00"})" << false << true
                                           << "2026-03-01T10:00:00Z";
        QTest::newRow("grace not a date") << R"({"required":true,"grace_until":"soon"})" << false << true << "";
        QTest::newRow("grace null") << R"({"required":true,"grace_until":null})" << false << true << "";
        QTest::newRow("blocked") << R"({"required":true,"blocked":true})" << true << false << "";
        // Only a JSON true blocks; the string "true" leaves the till unblocked, and since required
        // is true the reminder still shows.
        QTest::newRow("blocked as text is not blocked") << R"({"required":true,"blocked":"true"})" << false << true << "";
        // A required that is a string counts as not required, so neither a block nor a reminder
        // follows.
        QTest::newRow("required as text") << R"({"required":"true"})" << false << false << "";
    }
    void agreementDerivedValues()
    {
        QFETCH(QString, status);
        QFETCH(bool, blocked);
        QFETCH(bool, reminder);
        QFETCH(QString, grace);
        AgreementService::setStatus(status.isEmpty() ? std::optional<Json>() : parseJson(status.toUtf8()));
        QCOMPARE(AgreementService::isBlocked(), blocked);
        QCOMPARE(AgreementService::needsReminder(), reminder);
        const auto g = AgreementService::graceUntil();
        QCOMPARE(g.has_value(), !grace.isEmpty());
        if (g) {
            // The grace time comes back in local time; the row holds it in UTC, so both are
            // compared as UTC.
            QCOMPARE(g->timeSpec(), Qt::LocalTime);
            QCOMPARE(g->toUTC(), QDateTime::fromString(grace, Qt::ISODate));
        }
    }

    void markBlockedKeepsKeysAndAlwaysNotifies()
    {
        QSignalSpy spy(&AgreementService::status(), &StatusNotifier::changed);
        AgreementService::markBlocked();
        // With no status to start from, marking blocked gives an object with required and blocked
        // both true.
        QCOMPARE(jd(*AgreementService::status().value()), jd((Json{{"required", true}, {"blocked", true}})));
        AgreementService::setStatus(Json{{"required", false}, {"grace_until", "x"}, {"document_version", 3}});
        AgreementService::markBlocked();
        // The keys already there are kept, required is forced to true and blocked is added.
        QCOMPARE(jd(*AgreementService::status().value()), jd((Json{{"required", true}, {"grace_until", "x"}, {"document_version", 3}, {"blocked", true}})));
        AgreementService::markBlocked(); // same content, still a change for the router
        // Four changes: each of the three markBlocked calls and the setStatus between them, the
        // last one included though it changes nothing.
        QCOMPARE(spy.count(), 4);
        QVERIFY(AgreementService::isBlocked());
    }

    void suspension()
    {
        QSignalSpy spy(&SuspensionService::status(), &StatusNotifier::changed);
        QVERIFY(!SuspensionService::isSuspended());
        SuspensionService::markSuspended(std::nullopt, std::nullopt);
        QVERIFY(SuspensionService::isSuspended());
        // With neither details nor a message, the status is an empty object, which still counts as
        // suspended.
        QCOMPARE(jd(*SuspensionService::status().value()), jd(Json::object()));
        SuspensionService::markSuspended(Json{{"amount_due", 19.99}, {"reactivates_on_payment", true}}, QStringLiteral("Skola"));
        // The message joins the details under its own "message" key.
        QCOMPARE(jd(*SuspensionService::status().value()), jd((Json{{"amount_due", 19.99}, {"reactivates_on_payment", true}, {"message", "Skola"}})));
        SuspensionService::clear();
        QVERIFY(!SuspensionService::isSuspended());
        SuspensionService::clear(); // none over none is no change
        // Three changes: the two markSuspended calls and the first clear; the second clear finds
        // no status and emits nothing.
        QCOMPARE(spy.count(), 3);
    }
};

MIREVO_TEST(TestStatusServices)
#include "tst_status_services.moc"
