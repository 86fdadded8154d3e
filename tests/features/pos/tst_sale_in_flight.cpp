// A sale in flight is never forgotten: the till writes it down before create-transaction
// goes out, removes it once the answer is known, and when the answer is lost (connection
// dropped after sending, the 30 s time-out, an answer that cannot be read, or the program
// stopped meanwhile) shows staff which sale may already be recorded until they say they
// checked it. Sending such a sale again asks first.
#include "test_registry.h"
#include "test_paths.h"

#include "async_test.h"
#include "gui_defaults.h"
#include "injected_faults.h"
#include "till_fixture.h"
#include "screenshot.h"

#include "core/services/before_leave_hook.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/services/sales_in_flight.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const QString kCreate = QStringLiteral("/lt/partner-staff/mirevo-cards/create-transaction");
const QString kCreateRoute = QStringLiteral("/*/partner-staff/mirevo-cards/create-transaction");

Json customer()
{
    return Json{{"owner", {{"id", 501}, {"name", "Rūta Petraitienė"}}},
                {"card", {{"id", 9001}, {"card_number", "MRV-100001"}, {"points_balance", 240}}}};
}

struct Till : TillFixture
{
    explicit Till(TillOptions options = TillOptions(customer())) : TillFixture(std::move(options)) {}
    void typeSale(double amount)
    {
        s()._saleAmount = amount;
        s()._amountConfirmed = true;
    }
    QString outcome(QCoro::Task<TransactionOutcome> task)
    {
        try {
            switch (mirevo::test::awaitTask(std::move(task))) {
            case TransactionOutcome::accepted: return QStringLiteral("accepted");
            case TransactionOutcome::unknown: return QStringLiteral("unknown");
            case TransactionOutcome::nothingToSend: return QStringLiteral("not sent");
            case TransactionOutcome::leftToCustomerApp: return QStringLiteral("app");
            }
        } catch (const std::runtime_error &) {
            return QStringLiteral("failed");
        }
        return {};
    }
    void answerWith(std::function<FakeReply()> reply)
    {
        backend.on("POST", kCreateRoute, [reply](const RecordedRequest &) { return reply(); });
    }
    // Sends the sale; a stalled answer is waited for 30 s on the fake clock.
    QString pay(bool stalled = false)
    {
        auto sending = s()._processTransaction();
        if (stalled) {
            const int before = backend.countOf("POST", kCreate);
            if (!QTest::qWaitFor([&] { return backend.countOf("POST", kCreate) == before + 1; }))
                return QStringLiteral("never sent");
            clock.advanceMs(30'000);
        }
        return outcome(std::move(sending));
    }
};

// A shown window over which the till opens its real sheets and dialogs.
struct Window
{
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    QWidget *page = new QWidget;
    std::unique_ptr<SheetPosDialogs> sheets = std::make_unique<SheetPosDialogs>(page);
    Window()
    {
        host->setPage(page);
        host->resize(1280, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
};

struct WindowTill : Window, Till
{
    WindowTill() : Till(options(sheets.get())) {}
    ~WindowTill()
    {
        for (AdaptiveSheet *sheet : host->findChildren<AdaptiveSheet *>())
            sheet->finish(std::nullopt);
        state.reset();
        host.reset();
    }
    static TillOptions options(PosDialogs *view)
    {
        TillOptions o(customer());
        o.view = view;
        return o;
    }
    QWidget *dialog() const { return host->findChild<QWidget *>(QStringLiteral("messageDialog")); }
    QString dialogText() const
    {
        auto *text = host->findChild<QLabel *>(QStringLiteral("messageDialogText"));
        return text ? text->text() : QString();
    }
    void press(const QString &name)
    {
        auto *b = dialog()->findChild<QAbstractButton *>(name);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

} // namespace

class TestSaleInFlight : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useLightThemeInEnglish(); }

    void outcomes_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("kept");
        QTest::newRow("recorded") << "ok" << "accepted" << false;
        QTest::newRow("refused") << "500" << "failed" << false;
        QTest::newRow("connection lost after sending") << "drop" << "unknown" << true;
        QTest::newRow("no answer in 30 s") << "stall" << "unknown" << true;
        QTest::newRow("200 that is not JSON") << "text" << "unknown" << true;
    }
    void outcomes()
    {
        QFETCH(QString, server);
        QFETCH(QString, outcome);
        QFETCH(bool, kept);
        Till till;
        if (server == u"500")
            till.answerWith([] { return FakeReply::json(500, Json{{"message", "boom"}}); });
        else if (server == u"drop")
            till.answerWith([] { return FakeReply::drop(); });
        else if (server == u"stall")
            till.answerWith([] { return FakeReply::stall(); });
        else if (server == u"text")
            till.answerWith([] { return FakeReply::text(200, "OK"); });
        till.typeSale(12.5);
        QCOMPARE(till.pay(server == u"stall"), outcome);
        QCOMPARE(till.backend.countOf("POST", kCreate), 1);

        const QList<SaleInFlight> records = SalesInFlight::all();
        QCOMPARE(records.size(), kept ? 1 : 0);
        if (!kept)
            return;
        const SaleInFlight &r = records.front();
        QVERIFY(r.unknown);
        QCOMPARE(r.amount, 12.5);
        QCOMPARE(r.cardId, std::optional<std::int64_t>(9001));
        QCOMPARE(r.customer, QStringLiteral("Rūta Petraitienė"));
        QCOMPARE(r.startedAt, FakeClock::defaultStart());
        // The body as sent, but the device's identity stays in the secure store: it is in no
        // record and nowhere in the preferences file.
        Json sent = till.backend.requestsTo("POST", kCreate).front().json();
        const QString device = mirevo::test::awaitTask(QuickLoginService::deviceId());
        QCOMPARE(jsonText(sent["device_id"]), device);
        sent.erase("device_id");
        QCOMPARE(jd(r.request), jd(sent));
        QFile stored(Preferences::filePath());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!stored.readAll().contains(device.toUtf8()));
        // The sale stays open, the banner says it may be recorded, and nothing is wiped.
        QCOMPARE(till.s()._saleAmount, 12.5);
        // The banner names what became of the answer, then what that means for the sale.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString cause = tag == QLatin1String("connection lost after sending")
                                  ? QStringLiteral("The connection broke after the request was sent.")
                              : tag == QLatin1String("no answer in 30 s") ? QStringLiteral("The server did not answer in time.")
                                                                           : QStringLiteral("The server's answer could not be read.");
        QCOMPARE(till.banners.last(),
                 (std::pair{cause + QStringLiteral(" The sale may already be recorded. Check before ringing it up again."),
                            QColor(0xEF4444)}));
        QCOMPARE(till.s()._unknownSaleId, std::optional<QString>(r.id));
        // Neither paid nor failed: Pay stays possible, but only through the question.
        QVERIFY(till.s()._salePayment() == PosScreenState::SalePayment::unknown);
        QVERIFY(!till.s()._paymentLocked());
    }

    // Leaving the till parks a sale whose outcome is unknown with its mark: resumed, it is
    // still sent again only after the question, and its record stays meanwhile.
    void unknownSaleKeepsItsMarkThroughParking()
    {
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        QVERIFY(mirevo::test::awaitTask(mayLeaveTill()));
        QCOMPARE(till.s()._saleAmount, 0.0);
        QVERIFY(!till.s()._unknownSaleId);
        QCOMPARE(SalesInFlight::all().size(), 1);

        const QList<ParkedSale> parked = ParkedSales(1).all();
        QCOMPARE(parked.size(), 1);
        mirevo::test::awaitTask(till.s()._resumeSale(parked.front().id));
        QCOMPARE(till.s()._saleAmount, 12.5);
        QVERIFY(till.s()._salePayment() == PosScreenState::SalePayment::unknown);
        QCOMPARE(till.pay(), QStringLiteral("not sent"));
        QCOMPARE(till.dialogs.resendQuestions.size(), 1);
        QCOMPARE(till.dialogs.resendQuestions.front().amount, QStringLiteral("€12.50"));
        QCOMPARE(till.backend.countOf("POST", kCreate), 1);
    }

    // The development backend's faults, as its sample data sets them and README's sample
    // table tells staff to try: €6.66 is booked and its answer dropped, €7.77 never answered;
    // any other amount is answered as usual.
    void developmentBackendFaults_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("6.66: dropped after booking") << 6.66 << "unknown";
        QTest::newRow("7.77: never answered") << 7.77 << "unknown";
        QTest::newRow("6.67: answered") << 6.67 << "accepted";
    }
    void developmentBackendFaults()
    {
        QFETCH(double, amount);
        QFETCH(QString, outcome);
        Till till;
        QFile f(sourcePath(QStringLiteral("tools/dev-backend/sample_data.json")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::optional<Json> sample = parseJson(f.readAll());
        QVERIFY(sample && sample->contains("faults"));
        till.backend.state()["faults"] = (*sample)["faults"];
        till.typeSale(amount);
        QCOMPARE(till.pay(amount == 7.77), outcome);
        QCOMPARE(till.backend.countOf("POST", kCreate), 1);
        QCOMPARE(SalesInFlight::all().size(), outcome == u"unknown" ? 1 : 0);
    }

    // Pay again on a sale whose outcome is unknown: the till asks; no sends nothing, yes
    // sends it and the earlier record goes with the staff's decision.
    void retryOfAnUnknownSaleAsksFirst()
    {
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        till.backend.removeRoutes("POST", kCreateRoute);
        till.backend.installContractRoutes();

        QCOMPARE(till.pay(), QStringLiteral("not sent"));
        QCOMPARE(till.dialogs.resendQuestions.size(), 1);
        QCOMPARE(till.dialogs.resendQuestions.front().amount, QStringLiteral("€12.50"));
        QCOMPARE(till.dialogs.resendQuestions.front().customer, QStringLiteral("Rūta Petraitienė"));
        QCOMPARE(till.backend.countOf("POST", kCreate), 1);
        QCOMPARE(SalesInFlight::all().size(), 1);

        till.dialogs.resendAnswers.push_back(true);
        QCOMPARE(till.pay(), QStringLiteral("accepted"));
        QCOMPARE(till.dialogs.resendQuestions.size(), 2);
        QCOMPARE(till.backend.countOf("POST", kCreate), 2);
        QVERIFY(SalesInFlight::all().isEmpty());
    }

    // Sent again, a sale of unknown outcome goes out as it was recorded, whatever the till
    // shows of it now (a changed description and method, and the customer's new tier a
    // refresh brought in: the sale may have earned it), with the device id back in
    // its place. A second answer that is lost or refused says nothing of the first: the sale
    // stays one to check; only an accepted one settles it.
    void sendingAgainSendsTheRecordedSale_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("recorded") << "ok" << "accepted";
        QTest::newRow("refused") << "500" << "unknown";
        QTest::newRow("lost again") << "drop" << "unknown";
    }
    void sendingAgainSendsTheRecordedSale()
    {
        QFETCH(QString, second);
        QFETCH(QString, outcome);
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        till.s()._paymentMethod = QStringLiteral("cash");
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        const QString id = *till.s()._unknownSaleId;

        till.s().setState([&] {
            till.s()._description = QStringLiteral("typed after the first sending");
            till.s()._paymentMethod = QStringLiteral("card");
            till.s()._currentScanData["tier"] = Json{{"id", 3}, {"name", "Gold"}, {"discount_percent", 10}};
        });
        QVERIFY(till.s()._tierDiscountFor(12.5) > 0);
        if (second == u"ok") {
            till.backend.removeRoutes("POST", kCreateRoute);
            till.backend.installContractRoutes();
        } else if (second == u"500") {
            till.answerWith([] { return FakeReply::json(500, Json{{"message", "boom"}}); });
        }
        till.dialogs.resendAnswers.push_back(true);
        QCOMPARE(till.pay(), outcome);
        QCOMPARE(till.dialogs.resendQuestions.size(), 1);
        const auto sent = till.backend.requestsTo("POST", kCreate);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(jd(sent[1].json()), jd(sent[0].json())); // key order included
        QVERIFY(sent[1].json().contains("device_id"));

        const QList<SaleInFlight> records = SalesInFlight::all();
        if (outcome == u"accepted") {
            QVERIFY(records.isEmpty());
            QVERIFY(!till.s()._unknownSaleId);
            return;
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].id, id);
        QVERIFY(records[0].unknown);
        QCOMPARE(till.s()._unknownSaleId, std::optional<QString>(id));
        QVERIFY(till.s()._salePayment() == PosScreenState::SalePayment::unknown);
    }

    // After an unknown outcome staff clear the sale and the customer and ring up another
    // customer's sale: its Pay asks nothing of the earlier sale and sends this one, and the
    // earlier sale's record stays to be checked.
    void anotherSaleAfterAnUnknownOutcomeIsSentAsItself()
    {
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        const QString earlier = *till.s()._unknownSaleId;
        till.backend.removeRoutes("POST", kCreateRoute);
        till.backend.installContractRoutes();

        till.s()._onClearPressed();
        mirevo::test::awaitTask(till.s()._clearSelectedClient());
        till.s().setState([&] {
            till.s()._currentScanData = Json{{"owner", {{"id", 504}, {"name", "Aistė Vaitkutė"}}},
                                             {"card", {{"id", 9004}, {"card_number", "100200300"}}}};
        });
        till.typeSale(8);
        QCOMPARE(till.pay(), QStringLiteral("accepted"));
        QVERIFY(till.dialogs.resendQuestions.isEmpty());
        const Json body = till.backend.requestsTo("POST", kCreate).back().json();
        QCOMPARE(jsonText(body["card_id"]), QStringLiteral("9004"));
        QCOMPARE(jsonText(body["amount"]), QStringLiteral("8.0"));
        const QList<SaleInFlight> records = SalesInFlight::toCheck();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].id, earlier);
        QCOMPARE(records[0].cardId, std::optional<std::int64_t>(9001));
    }

    // The program stops while create-transaction is held: on the next start the till
    // shows the sale, offers the customer's purchases, and keeps the record until staff
    // say they checked it.
    void stoppedWhileHeldShownOnNextStart()
    {
        Till till;
        till.answerWith([] { return FakeReply::stall(); });
        till.typeSale(12.5);
        auto held = till.s()._processTransaction();
        QTRY_COMPARE(till.backend.countOf("POST", kCreate), 1);
        QCOMPARE(SalesInFlight::all().size(), 1); // on disk before any answer
        QVERIFY(!SalesInFlight::all().front().unknown);
        QVERIFY(SalesInFlight::toCheck().isEmpty()); // still in flight in this run

        // A new run: the store read from disk, no memory of what this run sent.
        Preferences::setFilePath(Preferences::filePath());
        SalesInFlight::forgetThisRunForTesting();
        ScriptedPosDialogs next;
        next.inFlightAnswers = {SaleInFlightAction::showPurchases, SaleInFlightAction::later};
        PosScreenState::Config config;
        config.dialogs = &next;
        config.auth = &till.auth;
        {
            PosScreenState restarted(config);
            restarted.initState();
            QTRY_COMPARE(next.inFlightNotices.size(), 2);
            QCOMPARE(next.inFlightNotices[0].amount, QStringLiteral("€12.50"));
            QCOMPARE(next.inFlightNotices[0].time, QStringLiteral("10:00"));
            QCOMPARE(next.inFlightNotices[0].customer, QStringLiteral("Rūta Petraitienė"));
            QCOMPARE(next.inFlightNotices[0].cardId, std::optional<std::int64_t>(9001));
            QCOMPARE(next.histories, (QList<std::pair<std::int64_t, QString>>{{9001, QStringLiteral("Rūta Petraitienė")}}));
            restarted.dispose();
        }
        QCOMPARE(SalesInFlight::all().size(), 1); // put off: still there

        next.inFlightAnswers = {SaleInFlightAction::checked};
        {
            PosScreenState again(config);
            again.initState();
            QTRY_COMPARE(next.inFlightNotices.size(), 3);
            QTRY_VERIFY(SalesInFlight::all().isEmpty());
            again.dispose();
        }
        // The held request ends within the test (its 30 s run out); its record is gone already.
        till.clock.advanceMs(30'000);
        QCOMPARE(till.outcome(std::move(held)), QStringLiteral("unknown"));
        QVERIFY(SalesInFlight::all().isEmpty());
    }

    // The whole path on screen: Pay in the real sheet, the connection drops after sending;
    // the sheet closes without releasing or redeeming anything, the till's dialog names
    // the sale and its customer. Put off, Pay again asks before a second sending. Found
    // recorded ("Checked"), the sale closes in one step: nothing is sent, its free coffee's
    // coupon is redeemed as after a paid sale, and the till is ready for the next customer.
    void unknownOutcomeOnScreen()
    {
        WindowTill w;
        w.answerWith([] { return FakeReply::drop(); });
        w.s().setState([&] {
            w.s()._cart = Json::array({Json{{"product_id", 102}, {"name", "Žalioji arbata"}, {"price", 0.0}, {"quantity", 1},
                                            {"is_coupon_product", true}, {"pending_coupon_redemption", true}, {"coupon_id", 3015}}});
        });
        w.typeSale(12.5);
        const auto pressPay = [&] {
            w.s()._showPaymentModal();
            QTRY_VERIFY(w.host->findChild<PaymentModal *>());
            QTest::mouseClick(w.host->findChild<PaymentModal *>()->findChild<QAbstractButton *>(QStringLiteral("paymentPay")),
                              Qt::LeftButton);
        };
        pressPay();
        QTRY_VERIFY(w.dialog());
        QVERIFY(!w.host->findChild<PaymentModal *>());
        QCOMPARE(w.backend.countOf("POST", kCreate), 1);
        QCOMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")), 0);
        QCOMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/redeem")), 0);
        QVERIFY(w.dialogText().contains(QStringLiteral("€12.50 at 10:00, customer Rūta Petraitienė")));
        QVERIFY(w.dialog()->findChild<QAbstractButton *>(QStringLiteral("messageDialogAction2")));
        saveShot(w.host.get(), QStringLiteral("sale_in_flight_notice"));

        w.press(QStringLiteral("messageDialogAction1")); // Later
        QTRY_VERIFY(!w.dialog());
        QCOMPARE(SalesInFlight::all().size(), 1);
        QCOMPARE(w.s()._saleAmount, 12.5);

        pressPay();
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(QStringLiteral("Send it again only if")));
        QVERIFY(w.dialogText().contains(QStringLiteral("€12.50 at 10:00, customer Rūta Petraitienė")));
        saveShot(w.host.get(), QStringLiteral("sale_in_flight_resend"));
        w.press(QStringLiteral("messageDialogAction0")); // Cancel
        QTRY_VERIFY(!w.dialog());
        QCOMPARE(w.backend.countOf("POST", kCreate), 1);

        // The sheet closed unpaid: the sale is shown to check again.
        QTest::mouseClick(w.host->findChild<PaymentModal *>()->findChild<QAbstractButton *>(QStringLiteral("paymentClose")),
                          Qt::LeftButton);
        QTRY_VERIFY(w.dialog());
        w.press(QStringLiteral("messageDialogAction2")); // Checked
        QTRY_VERIFY(!w.dialog());
        QTRY_COMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/redeem")), 1);
        QTRY_COMPARE(w.s()._saleAmount, 0.0);
        QVERIFY(SalesInFlight::all().isEmpty());
        QVERIFY(w.s()._currentScanData.empty());
        QVERIFY(w.s()._cart.empty());
        QVERIFY(!w.s()._unknownSaleId);
        QVERIFY(w.s()._salePayment() == PosScreenState::SalePayment::open);
        QCOMPARE(w.backend.countOf("POST", kCreate), 1);
        QCOMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")), 0);
        QCOMPARE(w.banners.last().first, QStringLiteral("The sale was closed as recorded; the till is ready for the next one."));
    }

    // No record on disk, no sale sent: a till that cannot write the record refuses to send.
    void unwritableRecordSendsNothing();

    // The record of a sale says "sent" only once its request has left, in a second write: a
    // record found after a crash before that (the copy of its first write, put in place at
    // the next start) never tells staff that the till sent a sale the backend never saw.
    void recordSaysSentOnlyOnceTheRequestLeft_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("arrived");
        QTest::addColumn<QString>("told");
        QTest::newRow("killed at the rename of its record")
            << "crash" << 0
            << "The till was sending it when it stopped or lost its connection: it may or may not have reached the shop. "
               "Look at the customer's purchases before ringing it up again.";
        QTest::newRow("stopped while its answer was awaited")
            << "stall" << 1 << "The till sent it but got no answer. Look at the customer's purchases before ringing it up again.";
    }
    void recordSaysSentOnlyOnceTheRequestLeft()
    {
        QFETCH(QString, how);
        QFETCH(int, arrived);
        QFETCH(QString, told);
        Till till;
        till.answerWith([] { return FakeReply::stall(); });
        till.typeSale(12.5);
        std::optional<QCoro::Task<TransactionOutcome>> held;
        if (how == u"crash") {
            (void)mirevo::test::awaitTask(QuickLoginService::deviceIdOrNull()); // the record's is the first write
            InjectedFaults faults(QStringLiteral("rename:crash"));
            QCOMPARE(till.pay(), QStringLiteral("failed"));
        } else {
            held.emplace(till.s()._processTransaction());
            QTRY_COMPARE(till.backend.countOf("POST", kCreate), 1);
            QTRY_VERIFY(!SalesInFlight::all().isEmpty() && SalesInFlight::all().front().sent);
        }
        QCOMPARE(till.backend.countOf("POST", kCreate), arrived);

        // The next start, over the real dialogs.
        Preferences::setFilePath(Preferences::filePath());
        SalesInFlight::forgetThisRunForTesting();
        Window w;
        PosScreenState::Config config;
        config.dialogs = w.sheets.get();
        config.auth = &till.auth;
        {
            PosScreenState restarted(config);
            restarted.initState();
            QTRY_VERIFY(w.host->findChild<QWidget *>(QStringLiteral("messageDialog")));
            const QString text = w.host->findChild<QLabel *>(QStringLiteral("messageDialogText"))->text();
            QVERIFY2(text.endsWith(told), qPrintable(text));
            QVERIFY(text.startsWith(QStringLiteral("€12.50 at 10:00, customer Rūta Petraitienė")));
            for (AdaptiveSheet *sheet : w.host->findChildren<AdaptiveSheet *>())
                sheet->finish(std::nullopt);
            restarted.dispose();
        }
        QCOMPARE(SalesInFlight::all().size(), 1); // still to check
        if (held) {
            till.clock.advanceMs(30'000);
            QCOMPARE(till.outcome(std::move(*held)), QStringLiteral("unknown"));
        }
    }

    // Pay in the real sheet on a full disk: the sheet's own failure banner, which covers the
    // till's, says that the disk is full, and the sheet stays open for another try.
    void fullDiskAtPayIsSaidOnTheSheet()
    {
        WindowTill w;
        w.typeSale(12.5);
        w.s()._showPaymentModal();
        QTRY_VERIFY(w.host->findChild<PaymentModal *>());
        {
            InjectedFaults full(QStringLiteral("write:short write:noSpace"));
            QTest::mouseClick(w.host->findChild<PaymentModal *>()->findChild<QAbstractButton *>(QStringLiteral("paymentPay")),
                              Qt::LeftButton);
            QTRY_VERIFY(!w.host->findChildren<TopBanner *>().isEmpty());
        }
        QStringList shown;
        for (TopBanner *b : w.host->findChildren<TopBanner *>())
            if (b->isVisible())
                shown << b->message();
        QVERIFY2(shown.contains(QStringLiteral("Payment failed: The sale was not sent: the device's disk is full, so its "
                                               "record could not be saved first. Free up disk space and try again.")),
                 qPrintable(shown.join(u'|')));
        saveShot(w.host.get(), QStringLiteral("payment_on_full_disk"));
        QVERIFY(w.host->findChild<PaymentModal *>());
        QCOMPARE(w.backend.countOf("POST", kCreate), 0);
        QVERIFY(SalesInFlight::all().isEmpty());
        QCOMPARE(w.s()._saleAmount, 12.5);
    }
};

void TestSaleInFlight::unwritableRecordSendsNothing()
{
    Till till;
    till.typeSale(12.5);
    // The preferences folder is replaced by a file: nothing can be written there any more.
    const QString path = Preferences::filePath();
    const QString folder = QFileInfo(path).absolutePath();
    Preferences::setFilePath(folder + QStringLiteral("/blocked/preferences.ini"));
    {
        QFile blocker(folder + QStringLiteral("/blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QCOMPARE(till.pay(), QStringLiteral("failed"));
    QCOMPARE(till.backend.countOf("POST", kCreate), 0);
    QCOMPARE(till.banners.last().first,
             QStringLiteral("The sale was not sent: the device could not save its record first. Free up space and try again."));
    QCOMPARE(till.s()._saleAmount, 12.5);
    Preferences::setFilePath(path);
}

MIREVO_TEST(TestSaleInFlight)
#include "tst_sale_in_flight.moc"
