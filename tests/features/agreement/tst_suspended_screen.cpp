/*
 * Checks SuspendedScreen against the shared SuspensionService state. It tests which amount and
 * explanation texts a given status produces and which labels the screen then builds. It also
 * checks that the screen offers no way back, and that its retry and logout buttons clear the
 * suspension before calling the navigate and logout hooks. The service is global, so cleanup
 * clears it after every test function and every data row, and each one starts unsuspended.
 */
#include "test_registry.h"
#include "pressed_look.h"
#include "screenshot.h"

#include "core/services/suspension_service.h"
#include "core/utils/localization.h"
#include "features/agreement/suspended_screen.h"
#include "shared/widgets/overlay_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestSuspendedScreen : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { SuspensionService::clear(); }

    void textsFollowTheStatus_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("explanation");
        // Only a positive numeric amount_due shows an amount, formatted with two decimals, so
        // 149.9 becomes "149.90 €". The pay explanation needs that amount and a
        // reactivates_on_payment that is not false; a text value such as "no" counts as not false.
        const QString pay = QStringLiteral("suspension.textPay"), contact = QStringLiteral("suspension.textContact");
        QTest::newRow("due, reactivation not said") << QByteArray(R"({"amount_due":25})") << QStringLiteral("25.00 €") << pay;
        QTest::newRow("due, reactivates") << QByteArray(R"({"amount_due":149.9,"reactivates_on_payment":true})") << QStringLiteral("149.90 €") << pay;
        QTest::newRow("due, reactivates is a text") << QByteArray(R"({"amount_due":5,"reactivates_on_payment":"no"})") << QStringLiteral("5.00 €") << pay;
        QTest::newRow("due, no reactivation") << QByteArray(R"({"amount_due":25,"reactivates_on_payment":false})") << QStringLiteral("25.00 €") << contact;
        QTest::newRow("reactivates, nothing due") << QByteArray(R"({"reactivates_on_payment":true})") << QString() << contact;
        QTest::newRow("nothing due") << QByteArray(R"({"amount_due":0})") << QString() << contact;
        QTest::newRow("credit") << QByteArray(R"({"amount_due":-3})") << QString() << contact;
        // A numeric string is not read as an amount, so this row falls back to contact.
        QTest::newRow("amount as text") << QByteArray(R"({"amount_due":"25"})") << QString() << contact;
        QTest::newRow("no status") << QByteArray() << QString() << contact;
    }
    void textsFollowTheStatus()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, amount);
        QFETCH(QString, explanation);
        // Rows with no status leave the service cleared, and the texts must still come out as
        // contact with no amount.
        if (!status.isEmpty())
            SuspensionService::markSuspended(*parseJson(status), QStringLiteral("Sustabdyta"));
        const SuspendedTexts texts = SuspendedScreen::textsFor(SuspensionService::status().value());
        QCOMPARE(texts.showAmount, !amount.isEmpty());
        QCOMPARE(texts.amount, amount);
        QCOMPARE(texts.explanation, explanation);

        // The screen reads the same service state, so its labels must agree with what textsFor
        // returned.
        SuspendedScreen screen;
        auto *amountLabel = screen.findChild<QLabel *>(QStringLiteral("suspendedAmount"));
        // The amount label is created only when there is an amount to show; the explanation label
        // is always looked up and read.
        QCOMPARE(amountLabel != nullptr, !amount.isEmpty());
        if (amountLabel)
            QCOMPARE(amountLabel->text(), t(QStringLiteral("suspension.amount"), {{QStringLiteral("amount"), amount}}));
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("suspendedExplanation"))->text(), t(explanation));
    }

    void retryLogoutAndBack()
    {
        SuspensionService::markSuspended(Json{{"amount_due", 149.9}}, QStringLiteral("Sustabdyta"));
        QStringList went;
        int logouts = 0;
        SuspendedScreenOptions options;
        // The hooks only record what they were asked to do, so the test can see which one ran and
        // in what state.
        options.navigate = [&](const QString &l) { went << l; };
        options.logout = [&] {
            QVERIFY(!SuspensionService::isSuspended()); // cleared before the logout starts
            ++logouts;
        };
        // Each size gets its own host and screen, and a screenshot is saved for a person to
        // review.
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            OverlayHost host;
            auto *screen = new SuspendedScreen(options);
            host.setPage(screen);
            host.resize(size);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            saveShot(&host, QStringLiteral("suspended_%1x%2").arg(size.width()).arg(size.height()));
            // requestBack returns false to refuse leaving, the app bar back button stays hidden,
            // and Escape navigates nowhere.
            QVERIFY(!screen->requestBack());
            QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("appBarBack"))->isVisible());
            QTest::keyClick(screen, Qt::Key_Escape);
            QVERIFY(went.isEmpty());
        }
        SuspendedScreen screen(options);
        // The retry is seen to be pressed (its outcome may look like nothing happened: the
        // page comes back with the next answer), and goes on release, asking nothing itself.
        auto *retry = screen.findChild<QAbstractButton *>(QStringLiteral("suspendedRetry"));
        // Pressing alone must already give a visible change while not yet navigating.
        QVERIFY(pressContrast(retry) >= kPlainPress);
        QVERIFY(went.isEmpty());
        // The retry acts on release: it clears the suspension and navigates to the dashboard
        // route.
        QTest::mouseRelease(retry, Qt::LeftButton, {}, retry->rect().center());
        QCOMPARE(went, QStringList{QStringLiteral("/dashboard")});
        QVERIFY(!SuspensionService::isSuspended());
        // The test suspends again, with an empty status and no message, so the logout path also
        // starts suspended and the hook's check sees the suspension being cleared.
        SuspensionService::markSuspended(Json::object(), std::nullopt);
        QTest::mouseClick(screen.findChild<QAbstractButton *>(QStringLiteral("suspendedLogout")), Qt::LeftButton);
        QCOMPARE(logouts, 1);
    }
};

MIREVO_TEST(TestSuspendedScreen)
#include "tst_suspended_screen.moc"
