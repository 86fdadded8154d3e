// A sale in flight is never forgotten: the till writes it down before create-transaction
// goes out, removes it once the answer is known, and when the answer is lost (connection
// dropped after sending, the 30 s time-out, an answer that cannot be read, or the program
// stopped meanwhile) keeps the sale as it was sent and shows staff, in one review, which
// sales may already be recorded until they say what became of each: recorded, sent again
// as recorded, or cancelled.
#include "test_registry.h"
#include "test_paths.h"

#include "async_test.h"
#include "gui_defaults.h"
#include "injected_faults.h"
#include "till_fixture.h"
#include "painted_text.h"
#include "screenshot.h"

#include "fake_auth.h"

#include "core/services/before_leave_hook.h"
#include "core/theme/app_colors.h"
#include "core/theme/colour_pairs.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/services/sales_in_flight.h"
#include "core/utils/atomic_file.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sheets/parked_sales_sheet.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/purchases_history_sheet.h"
#include "features/pos/sheets/sales_in_flight_sheet.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "features/pos/widgets/pos_side_panel.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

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

// A control paints the colour pair of that name: its words in the pair's first colour, the
// ground at `ground` in its second (so the pair the legibility rule checks is what shows).
bool paintsPair(QWidget *control, const QString &pairName, QPoint ground)
{
    std::optional<ColourPair> pair;
    for (const ColourPair &p : colourPairs())
        if (p.name == pairName)
            pair = p;
    if (!control || !pair)
        return false;
    const QList<PaintedText> texts = TextRecorder::of(control);
    const bool words = !texts.isEmpty() && std::all_of(texts.cbegin(), texts.cend(), [&](const PaintedText &t) {
        return t.color == pair->fore;
    });
    // Read from the window, as composed on screen: a flat control's ground is what it lies on.
    QWidget *window = control->window();
    const QImage shown = window->grab(QRect(control->mapTo(window, ground), QSize(1, 1))).toImage();
    const QColor at = shown.pixelColor(0, 0);
    if (!words || at != pair->back)
        qWarning() << pairName << "painted" << (texts.isEmpty() ? QColor() : texts.first().color).name() << "on" << at.name();
    return words && at == pair->back;
}

struct Till : TillFixture
{
    explicit Till(TillOptions options = TillOptions(customer())) : TillFixture(std::move(options)) {}
    void typeSale(double amount)
    {
        s()._seedSale({.saleAmount = amount, .amountConfirmed = true});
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
    // A sale of `amount` whose answer is lost, parked with its mark: its record's id ("" when
    // it did not come to that).
    QString parkUnknownSale(double amount)
    {
        answerWith([] { return FakeReply::drop(); });
        typeSale(amount);
        if (pay() != u"unknown")
            return {};
        const QString id = s()._unknownSaleId().value_or(QString());
        return mirevo::test::awaitTask(s()._parkSale()) ? id : QString();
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
    SalesInFlightSheet *review() const { return host->findChild<SalesInFlightSheet *>(); }
    // A review is on screen and has not been answered (one answered may still be going).
    bool reviewOpen() const
    {
        for (SalesInFlightSheet *shown : host->findChildren<SalesInFlightSheet *>())
            if (const AdaptiveSheet *sheet = AdaptiveSheet::of(shown); sheet && !sheet->isClosed())
                return true;
        return false;
    }
    // A row of the review as it reads: its sale, and where the sale is.
    QString rowText(int index) const
    {
        QStringList texts;
        for (const char *name : {"inFlightTitle", "inFlightWhere"})
            if (auto *label = review()->row(index)->findChild<QLabel *>(QString::fromLatin1(name)))
                texts << label->text();
        return texts.join(u'|');
    }
    // A person's key on the review: it reaches the sheet once the burst gap has passed.
    void key(Qt::Key k)
    {
        QTest::keyClick(review(), k);
        clock.advanceMs(100);
    }
    // Closes every sheet as its way out does (a review: later), and what opens after.
    void closeSheets()
    {
        for (int round = 0; round < 3; ++round) {
            for (AdaptiveSheet *sheet : host->findChildren<AdaptiveSheet *>())
                sheet->finish(std::nullopt);
            QCoreApplication::processEvents();
        }
    }
};

// The file a record of a sale in flight is kept in.
QString recordFile(const QString &id) { return QDir(SalesInFlight::folder()).filePath(id + QStringLiteral(".json")); }

// How many sales the fake backend booked on a card.
int bookedOn(FakeBackend &backend, std::int64_t cardId)
{
    for (const Json &c : backend.state()["customers"]["list"])
        if (jsonAt(jsonAt(c, "card"), "id") == Json(cardId))
            return jsonAt(c, "transactions").is_array() ? int(c["transactions"].size()) : 0;
    return -1;
}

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
        QCOMPARE(till.s()._saleAmount(), 12.5);
        // The banner names what became of the answer, then what that means for the sale.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString cause = tag == QLatin1String("connection lost after sending")
                                  ? QStringLiteral("The connection broke after the request was sent.")
                              : tag == QLatin1String("no answer in 30 s") ? QStringLiteral("The server did not answer in time.")
                                                                           : QStringLiteral("The server's answer could not be read.");
        QCOMPARE(till.banners.last(),
                 (std::pair{cause + QStringLiteral(" The sale may already be recorded. Check before ringing it up again."),
                            AppColors::bannerError()}));
        QCOMPARE(till.s()._unknownSaleId(), std::optional<QString>(r.id));
        // Neither paid nor failed: nothing of it changes any more, and Pay opens the review.
        QVERIFY(till.s()._salePayment() == PosScreenState::SalePayment::unknown);
        QVERIFY(!till.s()._paymentLocked());
    }

    // Leaving the till parks a sale whose outcome is unknown with its mark, as does the
    // shell's reset; resumed, it is frozen again and its Pay opens the review with it shown
    // first, and its record stays meanwhile. Nothing is sent.
    void unknownSaleKeepsItsMarkThroughParking_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::newRow("locking the till") << true;
        QTest::newRow("the shell's reset") << false;
    }
    void unknownSaleKeepsItsMarkThroughParking()
    {
        QFETCH(bool, lock);
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        const QString id = *till.s()._unknownSaleId();
        if (lock)
            QVERIFY(mirevo::test::awaitTask(mayLeaveTill()));
        else
            till.s()._resetFullPOS();
        QCOMPARE(till.s()._saleAmount(), 0.0);
        QVERIFY(!till.s()._unknownSaleId());
        QCOMPARE(SalesInFlight::all().size(), 1);

        const QList<ParkedSale> parked = ParkedSales(1).all();
        QCOMPARE(parked.size(), 1);
        mirevo::test::awaitTask(till.s()._resumeSale(parked.front().id));
        QCOMPARE(till.s()._saleAmount(), 12.5);
        QCOMPARE(till.s()._unknownSaleId(), std::optional<QString>(id));
        QVERIFY(till.s()._salePayment() == PosScreenState::SalePayment::unknown);
        const int reviews = int(till.dialogs.inFlightReviews.size());
        mirevo::test::awaitTask(till.s()._showPaymentModal());
        QVERIFY(till.dialogs.payRequests.isEmpty());
        QCOMPARE(int(till.dialogs.inFlightReviews.size()), reviews + 1);
        QCOMPARE(till.dialogs.inFlightNotices.last().amount, QStringLiteral("€12.50"));
        QCOMPARE(till.dialogs.inFlightNotices.last().where, QStringLiteral("On the till now"));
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

    // Pay again on a sale whose outcome is unknown opens the review, never the payment
    // sheet. Put off, the sale stays as it is; "not recorded, send it again" asks once more
    // (sent twice, a recorded sale is booked twice), then sends it as it was recorded, and its
    // record goes once the backend accepted it.
    void payOnAnUnknownSaleOpensTheReview()
    {
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        QCOMPARE(till.dialogs.inFlightReviews.size(), 1); // shown at once, put off
        till.backend.removeRoutes("POST", kCreateRoute);
        till.backend.installContractRoutes();

        mirevo::test::awaitTask(till.s()._showPaymentModal());
        QVERIFY(till.dialogs.payRequests.isEmpty());
        QCOMPARE(till.dialogs.inFlightReviews.size(), 2);
        QCOMPARE(till.dialogs.inFlightNotices.last().amount, QStringLiteral("€12.50"));
        QCOMPARE(till.dialogs.inFlightNotices.last().customer, QStringLiteral("Rūta Petraitienė"));
        QCOMPARE(till.backend.countOf("POST", kCreate), 1);
        QCOMPARE(SalesInFlight::all().size(), 1);

        till.dialogs.inFlightAnswers.push_back(SaleInFlightAction::sendAgain);
        mirevo::test::awaitTask(till.s()._showPaymentModal());
        QTRY_COMPARE(till.s()._salePhase(), SalePhase::accepted);
        QCOMPARE(till.dialogs.confirmations.size(), 1);
        QVERIFY(till.dialogs.confirmations[0].second == SaleInFlightAction::sendAgain);
        QCOMPARE(till.backend.countOf("POST", kCreate), 2);
        QVERIFY(SalesInFlight::all().isEmpty());
    }

    // Sent again, a sale of unknown outcome goes out as it was recorded, whatever the till
    // were to show of it (a changed description and method, and the customer's new tier,
    // seeded here: nothing staff do can change such a sale), with the device id back in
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
        till.s()._seedSale({.paymentMethod = QStringLiteral("cash")});
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        const QString id = *till.s()._unknownSaleId();

        Json customer = till.s()._currentScanData();
        customer["tier"] = Json{{"id", 3}, {"name", "Gold"}, {"discount_percent", 10}};
        till.s()._seedSale({.customer = customer,
                            .paymentMethod = QStringLiteral("card"),
                            .description = QStringLiteral("typed after the first sending")});
        QVERIFY(till.s()._tierDiscountFor(12.5) > 0);
        if (second == u"ok") {
            till.backend.removeRoutes("POST", kCreateRoute);
            till.backend.installContractRoutes();
        } else if (second == u"500") {
            till.answerWith([] { return FakeReply::json(500, Json{{"message", "boom"}}); });
        }
        till.dialogs.inFlightAnswers.push_back(SaleInFlightAction::sendAgain);
        mirevo::test::awaitTask(till.s()._reviewSalesInFlight());
        QCOMPARE(till.s()._salePhase() == SalePhase::accepted ? QStringLiteral("accepted") : QStringLiteral("unknown"), outcome);
        const auto sent = till.backend.requestsTo("POST", kCreate);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(jd(sent[1].json()), jd(sent[0].json())); // key order included
        QVERIFY(sent[1].json().contains("device_id"));

        const QList<SaleInFlight> records = SalesInFlight::all();
        if (outcome == u"accepted") {
            QVERIFY(records.isEmpty());
            QVERIFY(!till.s()._unknownSaleId());
            return;
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].id, id);
        QVERIFY(records[0].unknown);
        QCOMPARE(till.s()._unknownSaleId(), std::optional<QString>(id));
        QVERIFY(till.s()._salePayment() == PosScreenState::SalePayment::unknown);
    }

    // Each choice of the review, the backend having booked the lost sale or not, the sale on
    // the till, parked, or left only as its record (parked, then its parked copy deleted):
    // what goes to the backend, what is redeemed, released and kept. Every choice but "later"
    // was asked once more (yes).
    void reviewChoices_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("booked");  // the backend has the lost sale
        QTest::addColumn<QString>("where"); // "till", "parked", "record"
        QTest::addColumn<int>("sends");     // create-transaction requests after the first
        QTest::addColumn<int>("bookings");  // the sale's bookings at the backend in the end
        QTest::addColumn<int>("redeemed");
        QTest::addColumn<int>("released");
        QTest::addColumn<bool>("kept");     // its record is still one to check, and the sale is where it was
        for (const char *where : {"till", "parked", "record"}) {
            for (const bool booked : {true, false}) {
                const char *b = booked ? "booked" : "not booked";
                QTest::addRow("recorded, %s, %s", b, where) << "recorded" << booked << where << 0 << int(booked) << 1 << 0 << false;
                // Sent again: a booked sale is booked once more (the backend's fault drops that
                // answer too, so it stays one to check); one not booked is booked and ends paid.
                QTest::addRow("send again, %s, %s", b, where)
                    << "send again" << booked << where << 1 << (booked ? 2 : 1) << (booked ? 0 : 1) << 0 << booked;
                QTest::addRow("cancel, %s, %s", b, where) << "cancel" << booked << where << 0 << int(booked) << 0 << 1 << false;
                QTest::addRow("later, %s, %s", b, where) << "later" << booked << where << 0 << int(booked) << 0 << 0 << true;
            }
        }
    }
    void reviewChoices()
    {
        QFETCH(QString, action);
        QFETCH(bool, booked);
        QFETCH(QString, where);
        QFETCH(int, sends);
        QFETCH(int, bookings);
        QFETCH(int, redeemed);
        QFETCH(int, released);
        QFETCH(bool, kept);
        Till till;
        till.backend.state()["coupons"]["list"][0]["status"] = "pending";
        till.backend.state()["faults"]["create_transaction"][booked ? "drop_after_booking" : "drop_once_before_booking"] = "12.5";
        till.s()._seedSale({.cart = Json::array({Json{{"product_id", 101}, {"name", "Kava su pienu"}, {"price", 0.0}, {"quantity", 1},
                                                      {"is_coupon_product", true}, {"pending_coupon_redemption", true},
                                                      {"coupon_id", 3001}, {"selected_product_id", 101}}})});
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        const QString id = *till.s()._unknownSaleId();
        if (where != u"till")
            QVERIFY(mirevo::test::awaitTask(till.s()._parkSale()));
        if (where == u"record")
            ParkedSales(1).remove(ParkedSales(1).all().front().id);
        const auto history = [&] { return bookedOn(till.backend, 9001); };
        const int before = history() - int(booked);

        const SaleInFlightAction chosen = action == u"recorded"     ? SaleInFlightAction::recorded
                                          : action == u"send again" ? SaleInFlightAction::sendAgain
                                          : action == u"cancel"     ? SaleInFlightAction::cancel
                                                                    : SaleInFlightAction::later;
        till.dialogs.inFlightAnswers = {chosen};
        mirevo::test::awaitTask(till.s()._reviewSalesInFlight());
        QCOMPARE(till.dialogs.inFlightNotices.last().where,
                 where == u"till" ? QStringLiteral("On the till now") : where == u"parked" ? QStringLiteral("Parked") : QString());
        QCOMPARE(till.dialogs.confirmations.size(), chosen == SaleInFlightAction::later ? 0 : 1);
        QTRY_COMPARE(till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/redeem")), redeemed);
        QTRY_COMPARE(till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")), released);
        QCOMPARE(till.backend.countOf("POST", kCreate), 1 + sends);
        QCOMPARE(history() - before, bookings);
        QCOMPARE(SalesInFlight::find(id).has_value(), kept);
        if (sends == 1) {
            const auto sent = till.backend.requestsTo("POST", kCreate);
            QCOMPARE(jd(sent[1].json()), jd(sent[0].json())); // as it was recorded
        }
        // Where the sale was: kept as it was, or gone.
        if (where == u"till") {
            QCOMPARE(till.s()._unknownSaleId().has_value(), kept);
            QCOMPARE(till.s()._saleAmount() > 0, kept || chosen == SaleInFlightAction::sendAgain);
        } else {
            QCOMPARE(ParkedSales(1).all().size(), where == u"parked" && kept ? 1 : 0);
            QCOMPARE(till.s()._saleAmount(), 0.0);
        }
    }

    // A cancelled sale's banner says its coupons went back only when it had coupon lines,
    // wherever the sale was when it was cancelled.
    void cancelledSaleNamesCouponsOnlyWhenItHadThem_data()
    {
        QTest::addColumn<bool>("coupon");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("banner");
        for (const char *where : {"till", "parked", "record"}) {
            QTest::addRow("coupon line, %s", where)
                << true << where << "The sale was cancelled: its coupons went back, and the till is ready for the next one.";
            QTest::addRow("no coupon line, %s", where) << false << where << "The sale was cancelled, and the till is ready for the next one.";
        }
    }
    void cancelledSaleNamesCouponsOnlyWhenItHadThem()
    {
        QFETCH(bool, coupon);
        QFETCH(QString, where);
        QFETCH(QString, banner);
        Till till;
        till.backend.state()["faults"]["create_transaction"]["drop_once_before_booking"] = "12.5";
        if (coupon) {
            till.backend.state()["coupons"]["list"][0]["status"] = "pending";
            till.s()._seedSale({.cart = Json::array({Json{{"product_id", 101}, {"name", "Kava su pienu"}, {"price", 0.0}, {"quantity", 1},
                                                          {"is_coupon_product", true}, {"pending_coupon_redemption", true},
                                                          {"coupon_id", 3001}, {"selected_product_id", 101}}})});
        }
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        if (where != u"till")
            QVERIFY(mirevo::test::awaitTask(till.s()._parkSale()));
        if (where == u"record")
            ParkedSales(1).remove(ParkedSales(1).all().front().id);
        till.banners.clear();
        till.dialogs.inFlightAnswers = {SaleInFlightAction::cancel};
        mirevo::test::awaitTask(till.s()._reviewSalesInFlight());
        QVERIFY(!till.banners.empty());
        QCOMPARE(till.banners.back().first, banner);
        QTRY_COMPARE(till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")), coupon ? 1 : 0);
    }

    // After an unknown outcome the sale can neither be cleared nor lose its customer; staff
    // park it and ring up another customer's sale: its Pay asks nothing of the earlier sale
    // and sends this one, and the earlier sale's record stays to be checked.
    void anotherSaleAfterAnUnknownOutcomeIsSentAsItself()
    {
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        const QString earlier = *till.s()._unknownSaleId();
        till.backend.removeRoutes("POST", kCreateRoute);
        till.backend.installContractRoutes();

        till.banners.clear();
        till.s()._onClearPressed();
        mirevo::test::awaitTask(till.s()._clearSelectedClient());
        QCOMPARE(till.s()._saleAmount(), 12.5);
        QCOMPARE(cardIdOf(till.s()._currentScanData()), std::optional<std::int64_t>(9001));
        QCOMPARE(till.banners.size(), 2);
        QCOMPARE(till.banners[0].first, QStringLiteral("This sale may already be recorded, so it cannot be changed. Settle it "
                                                       "in the review of unanswered sales (Pay opens it), or park it (F8) and "
                                                       "serve the next customer."));
        QVERIFY(mirevo::test::awaitTask(till.s()._parkSale()));
        till.s()._seedSale({.customer = Json{{"owner", {{"id", 504}, {"name", "Aistė Vaitkutė"}}},
                                             {"card", {{"id", 9004}, {"card_number", "100200300"}}}}});
        till.typeSale(8);
        const int reviews = int(till.dialogs.inFlightReviews.size());
        QCOMPARE(till.pay(), QStringLiteral("accepted"));
        QCOMPARE(int(till.dialogs.inFlightReviews.size()), reviews);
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

        next.inFlightAnswers = {SaleInFlightAction::recorded};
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
    // the sheet closes without releasing or redeeming anything, and the review lists the
    // sale as the one on the till, with its customer. Put off (L), the sale stays, frozen: a
    // key refuses with its own text, and Pay opens the review again, not the sheet. Found
    // recorded (1, then "Close the sale" when asked once more), it closes in one step:
    // nothing is sent, its free tea's coupon is redeemed as after a paid sale, and the till
    // is ready for the next customer.
    void unknownOutcomeOnScreen()
    {
        WindowTill w;
        w.answerWith([] { return FakeReply::drop(); });
        w.s()._seedSale({.cart = Json::array({Json{{"product_id", 102}, {"name", "Žalioji arbata"}, {"price", 0.0}, {"quantity", 1},
                                                   {"is_coupon_product", true}, {"pending_coupon_redemption", true}, {"coupon_id", 3015}}})});
        w.typeSale(12.5);
        w.s()._showPaymentModal();
        QTRY_VERIFY(w.host->findChild<PaymentModal *>());
        QTest::mouseClick(w.host->findChild<PaymentModal *>()->findChild<QAbstractButton *>(QStringLiteral("paymentPay")),
                          Qt::LeftButton);
        QTRY_VERIFY(w.review());
        QVERIFY(!w.host->findChild<PaymentModal *>());
        QCOMPARE(w.backend.countOf("POST", kCreate), 1);
        QCOMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")), 0);
        QCOMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/redeem")), 0);
        QCOMPARE(w.review()->rowCount(), 1);
        QCOMPARE(w.rowText(0), QStringLiteral("€12.50 at 10:00, customer Rūta Petraitienė|On the till now"));
        saveShot(w.host.get(), QStringLiteral("sale_in_flight_review"));

        w.clock.advanceMs(SalesInFlightSheet::kQuietMs); // it came up by itself: its keys answer once all is quiet
        w.key(Qt::Key_L);
        QTRY_VERIFY(!w.review());
        QCOMPARE(SalesInFlight::all().size(), 1);
        QCOMPARE(w.s()._saleAmount(), 12.5);
        w.banners.clear();
        w.s()._onNumberPressed(QStringLiteral("5"));
        QCOMPARE(w.s()._saleAmount(), 12.5);
        QCOMPARE(w.banners.last().first, QStringLiteral("This sale may already be recorded, so it cannot be changed. Settle it "
                                                        "in the review of unanswered sales (Pay opens it), or park it (F8) and "
                                                        "serve the next customer."));

        w.s()._showPaymentModal();
        QTRY_VERIFY(w.review());
        QVERIFY(!w.host->findChild<PaymentModal *>());
        w.key(Qt::Key_1);
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(QStringLiteral("€12.50 at 10:00, customer Rūta Petraitienė")));
        QVERIFY(w.dialogText().contains(QStringLiteral("Close it as recorded?")));
        // The way back never reads like the choice that ends the sale.
        QCOMPARE(w.host->findChild<QAbstractButton *>(QStringLiteral("messageDialogAction0"))->text(), QStringLiteral("Back"));
        saveShot(w.host.get(), QStringLiteral("sale_in_flight_close_asks_once_more"));
        w.press(QStringLiteral("messageDialogAction1")); // Close the sale
        QTRY_VERIFY(!w.dialog());
        QTRY_COMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/redeem")), 1);
        QTRY_COMPARE(w.s()._saleAmount(), 0.0);
        QVERIFY(!w.review());
        QVERIFY(SalesInFlight::all().isEmpty());
        QVERIFY(w.s()._currentScanData().empty());
        QVERIFY(w.s()._cart().empty());
        QVERIFY(!w.s()._unknownSaleId());
        QVERIFY(w.s()._salePayment() == PosScreenState::SalePayment::open);
        QCOMPARE(w.backend.countOf("POST", kCreate), 1);
        QCOMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")), 0);
        QCOMPARE(w.banners.last().first, QStringLiteral("The sale was closed as recorded; the till is ready for the next one."));
    }

    // Many sales without an answer (a long outage) make one review at start, not one dialog
    // each: it lists them all, oldest first.
    void manySalesMakeOneReview()
    {
        Till till;
        for (int i = 0; i < 200; ++i) {
            // A sale a millisecond: under a clock that stands still, 200 ids of one
            // millisecond's 16 random bits meet by chance about one run in four.
            till.clock.advanceMs(1);
            SaleInFlight record;
            record.id = SalesInFlight::newId();
            record.startedAt = FakeClock::defaultStart().addSecs(i);
            record.amount = 1 + i;
            record.shopId = QStringLiteral("1");
            record.request = Json{{"card_id", "9001"}, {"final_amount", "1.0"}};
            SalesInFlight::begin(record);
        }
        SalesInFlight::forgetThisRunForTesting();
        ScriptedPosDialogs next;
        PosScreenState::Config config;
        config.dialogs = &next;
        config.auth = &till.auth;
        PosScreenState restarted(config);
        restarted.initState();
        QTRY_COMPARE(next.inFlightReviews.size(), 1);
        QCOMPARE(next.inFlightReviews[0].sales.size(), 200);
        QCOMPARE(next.inFlightReviews[0].sales.first().amount, QStringLiteral("€1.00"));
        QCOMPARE(next.inFlightReviews[0].sales.last().amount, QStringLiteral("€200.00"));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(next.inFlightReviews.size(), 1); // put off: shown again on the next start only
        restarted.dispose();
    }

    // The review sheet over 10 000 sales: a page of rows at a time, whatever the list's
    // length; the keys move through the whole list, and a choice names the sale in view.
    void reviewSheetPagesThroughTheList()
    {
        Window w;
        w.host->resize(1366, 768); // the till's smallest desk window
        SaleInFlightReview review;
        for (int i = 0; i < 10'000; ++i)
            review.sales << SaleInFlightNotice{QStringLiteral("r%1").arg(i), QStringLiteral("€%1.00").arg(i + 1),
                                               QStringLiteral("10:00"), QString(), std::nullopt, QString()};
        review.selected = 7;
        std::optional<SaleInFlightChoice> chosen;
        auto showing = [](QWidget *page, SaleInFlightReview r, std::optional<SaleInFlightChoice> *out) -> QCoro::Task<void> {
            SheetPosDialogs view(page);
            QCoro::Task<std::optional<SaleInFlightChoice>> asking = view.reviewSalesInFlight(std::move(r));
            *out = co_await std::move(asking);
        }(w.page, review, &chosen);
        SalesInFlightSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = w.host->findChild<SalesInFlightSheet *>()) != nullptr);
        const auto page = [&] { return sheet->findChild<QLabel *>(QStringLiteral("inFlightPage"))->text(); };
        QCOMPARE(sheet->rowCount(), SalesInFlightSheet::kPageSize);
        QCOMPARE(sheet->selected(), 7);
        QCOMPARE(page(), QStringLiteral("5–8 of 10000"));
        // No customer: no purchases to show.
        QVERIFY(!sheet->button(SaleInFlightAction::showPurchases)->isEnabled());
        QTest::keyClick(sheet, Qt::Key_End);
        QCOMPARE(sheet->selected(), 9999);
        QCOMPARE(sheet->rowCount(), 4);
        QCOMPARE(page(), QStringLiteral("9997–10000 of 10000"));
        QTest::keyClick(sheet, Qt::Key_PageUp);
        QCOMPARE(sheet->selected(), 9995);
        QTest::keyClick(sheet, Qt::Key_Down);
        QCOMPARE(sheet->selected(), 9996);
        saveShot(w.host.get(), QStringLiteral("sale_in_flight_review_many"));
        QTest::mouseClick(sheet->button(SaleInFlightAction::cancel), Qt::LeftButton);
        QTRY_VERIFY(chosen.has_value());
        QCOMPARE(chosen->id, QStringLiteral("r9996"));
        QVERIFY(chosen->action == SaleInFlightAction::cancel);
        mirevo::test::awaitTask(std::move(showing));
    }

    // No key typed for the till decides a sale that may be recorded. Keys that reach a review
    // as it comes up by itself (queued before it was on screen, or typed before the person
    // could have seen it) choose nothing; once it has been on screen with the keyboard quiet,
    // 1, 2 and 3 only ask once more, and the rest of what was typed for the till (5, Enter)
    // does not answer that question: the sale goes out again only when its button is pressed.
    void keysAroundTheReviewDecideNothing_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome"); // "nothing", "asks", "later", "purchases"
        const QList<QPair<const char *, int>> keys{{"1", Qt::Key_1}, {"2", Qt::Key_2},      {"3", Qt::Key_3},
                                                    {"L", Qt::Key_L}, {"Esc", Qt::Key_Escape}, {"P", Qt::Key_P},
                                                    {"Enter", Qt::Key_Return}};
        for (const char *when : {"before it", "as it opens", "after it"}) {
            for (const auto &[name, key] : keys) {
                const bool after = qstrcmp(when, "after it") == 0;
                const char *outcome = !after                                              ? "nothing"
                                      : key == Qt::Key_1 || key == Qt::Key_2 || key == Qt::Key_3 ? "asks"
                                      : key == Qt::Key_L || key == Qt::Key_Escape         ? "later"
                                      : key == Qt::Key_P                                  ? "purchases"
                                                                                          : "nothing";
                QTest::addRow("%s, %s", when, name) << QString::fromLatin1(when) << key << QString::fromLatin1(outcome);
            }
        }
    }
    void keysAroundTheReviewDecideNothing()
    {
        QFETCH(QString, when);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        WindowTill w;
        w.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.host.get()));
        w.answerWith([] { return FakeReply::drop(); });
        w.typeSale(12.5);
        QCOMPARE(w.pay(), QStringLiteral("unknown"));
        QTRY_VERIFY(w.review()); // shown at once; put off, to come up again below
        w.closeSheets();
        w.backend.removeRoutes("POST", kCreateRoute);
        w.backend.installContractRoutes(); // sent again now, the sale would be booked

        // Typed where the keyboard's focus is when the key is handled, as a person's keys are.
        const auto type = [&w](int k) {
            QWidget *target = QApplication::focusWidget();
            QTest::keyClick(target ? target : w.host.get(), Qt::Key(k));
            w.clock.advanceMs(100);
        };
        if (when == u"before it")
            QMetaObject::invokeMethod(qApp, [type, key] { type(key); }, Qt::QueuedConnection);
        auto reviewing = w.s()._reviewSalesInFlight(std::nullopt, true);
        QVERIFY(w.review());
        if (when == u"as it opens")
            type(key);
        if (when == u"after it") {
            w.clock.advanceMs(SalesInFlightSheet::kQuietMs);
            type(key);
        }
        QCoreApplication::processEvents();
        type(Qt::Key_5);
        type(Qt::Key_Return);
        QCoreApplication::processEvents();

        QCOMPARE(w.backend.countOf("POST", kCreate), 1);
        QCOMPARE(w.s()._salePhase(), SalePhase::unknown);
        QCOMPARE(SalesInFlight::toCheck().size(), 1);
        if (outcome == u"nothing") {
            QVERIFY(w.reviewOpen());
            QVERIFY(!w.dialog());
            QVERIFY(!w.host->findChild<PurchasesHistorySheet *>());
        } else if (outcome == u"later") {
            QVERIFY(!w.reviewOpen());
            QVERIFY(!w.dialog());
            QCOMPARE(w.s()._inFlightToCheck, 1);
        } else if (outcome == u"purchases") {
            QVERIFY(!w.reviewOpen());
            QTRY_VERIFY(w.host->findChild<PurchasesHistorySheet *>());
        } else {
            QTRY_VERIFY(w.dialog());
            QVERIFY(!w.reviewOpen());
            if (key == Qt::Key_2) {
                saveShot(w.host.get(), QStringLiteral("sale_in_flight_send_again_asks_once_more"));
                // Its amber word reads on the question's card: painted in its pair.
                auto *send = w.dialog()->findChild<QAbstractButton *>(QStringLiteral("messageDialogAction1"));
                QVERIFY(paintsPair(send, QStringLiteral("amber action on a question"), QPoint(1, 1)));
            }
            // Only its button decides.
            w.press(QStringLiteral("messageDialogAction1"));
            if (key == Qt::Key_2) {
                QTRY_COMPARE(w.s()._salePhase(), SalePhase::accepted);
                QCOMPARE(w.backend.countOf("POST", kCreate), 2);
            } else {
                QTRY_VERIFY(SalesInFlight::toCheck().isEmpty());
                QCOMPARE(w.backend.countOf("POST", kCreate), 1);
            }
        }
        w.closeSheets();
    }

    // A parked sale marked as one that may be recorded comes back frozen whatever became of
    // its record: whole, kept aside as damaged, or gone. The review then still lists it
    // (from what the parked sale holds when its record is not there, with nothing recorded to
    // send again and no word that it went out), so it can be settled; Pay never sends it.
    void markedParkedSaleComesBackFrozen_data()
    {
        QTest::addColumn<QString>("record");
        QTest::newRow("its record whole") << "whole";
        QTest::newRow("its record damaged") << "damaged";
        QTest::newRow("its record gone") << "gone";
    }
    void markedParkedSaleComesBackFrozen()
    {
        QFETCH(QString, record);
        Till till;
        const QString id = till.parkUnknownSale(14.25);
        QVERIFY(!id.isEmpty());
        const QString file = recordFile(id);
        QVERIFY(QFileInfo::exists(file));
        if (record == u"damaged") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("{\"id\":\"" + id.toUtf8() + "\",\"amo");
        } else if (record == u"gone") {
            QVERIFY(QFile::remove(file));
        }
        till.backend.removeRoutes("POST", kCreateRoute);
        till.backend.installContractRoutes(); // sent again now, the sale would be booked

        mirevo::test::awaitTask(till.s()._resumeSale(ParkedSales(1).all().front().id));
        QCOMPARE(till.s()._saleAmount(), 14.25);
        QCOMPARE(till.s()._unknownSaleId(), std::optional<QString>(id));
        QVERIFY(till.s()._salePayment() == PosScreenState::SalePayment::unknown);
        till.s()._onNumberPressed(QStringLiteral("5"));
        QCOMPARE(till.s()._saleAmount(), 14.25);

        // Sending again is chosen first: without its record there is nothing recorded to
        // send, and it is not even asked.
        const bool whole = record == u"whole";
        till.dialogs.inFlightAnswers = {whole ? SaleInFlightAction::recorded : SaleInFlightAction::sendAgain,
                                        SaleInFlightAction::recorded};
        mirevo::test::awaitTask(till.s()._showPaymentModal());
        QVERIFY(till.dialogs.payRequests.isEmpty());
        const SaleInFlightNotice shown = till.dialogs.inFlightNotices.last();
        QCOMPARE(shown.id, id);
        QCOMPARE(shown.amount, QStringLiteral("€14.25"));
        QCOMPARE(shown.customer, QStringLiteral("Rūta Petraitienė"));
        QCOMPARE(shown.cardId, std::optional<std::int64_t>(9001));
        QCOMPARE(shown.where, QStringLiteral("On the till now"));
        QCOMPARE(shown.canSendAgain, whole);
        QCOMPARE(shown.sendingUnknown, !whole);
        if (!whole) {
            // As the review shows it: nothing recorded to send again.
            SaleInFlightReview review;
            review.sales << shown;
            SalesInFlightSheet sheet(review);
            QVERIFY(!sheet.button(SaleInFlightAction::sendAgain)->isEnabled());
            QVERIFY(sheet.button(SaleInFlightAction::recorded)->isEnabled());
            sheet.resize(sheet.sizeHint());
            saveShot(&sheet, QStringLiteral("sale_in_flight_review_from_its_parked_copy"));
        }
        QCOMPARE(till.dialogs.confirmations.size(), 1);
        QVERIFY(till.dialogs.confirmations[0].second == SaleInFlightAction::recorded);
        QTRY_COMPARE(till.s()._saleAmount(), 0.0);
        QCOMPARE(till.backend.countOf("POST", kCreate), 1);
        QVERIFY(SalesInFlight::toCheck().isEmpty());
        QVERIFY(till.s()._salesToReview().isEmpty());
        QCOMPARE(till.s()._inFlightToCheck, 0);
        QVERIFY(ParkedSales(1).all().isEmpty());
    }

    // A sale parked on the till of shop 1 and settled in the review on the till of shop 2
    // (the next person to sign in works there; the same partner): every parked copy goes
    // with it, so shop 1's list cannot resume it and have it paid again. Whatever staff
    // chose, the sale is booked at most once.
    void settledInAnotherShopLeavesNoParkedCopy_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("bookings");
        QTest::newRow("recorded") << int(SaleInFlightAction::recorded) << 0;
        QTest::newRow("sent again") << int(SaleInFlightAction::sendAgain) << 1;
        QTest::newRow("cancelled") << int(SaleInFlightAction::cancel) << 0;
    }
    void settledInAnotherShopLeavesNoParkedCopy()
    {
        QFETCH(int, action);
        QFETCH(int, bookings);
        Till till;
        // Lost before it was booked: a second sending is booked.
        till.backend.state()["faults"]["create_transaction"]["drop_once_before_booking"] = "7.77";
        till.typeSale(7.77);
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        QVERIFY(mirevo::test::awaitTask(till.s()._parkSale()));
        QCOMPARE(ParkedSales(1).all().size(), 1);
        const int before = bookedOn(till.backend, 9001);

        ScriptedPosDialogs next;
        next.inFlightAnswers = {SaleInFlightAction(action)};
        PosScreenState::Config config;
        config.dialogs = &next;
        config.auth = &till.auth;
        config.shopId = QStringLiteral("2");
        {
            PosScreenState shop2(config);
            shop2.initState();
            QTRY_COMPARE(next.inFlightReviews.size(), 1);
            QCOMPARE(next.inFlightNotices[0].where, QStringLiteral("Parked at Pušis Centras"));
            QTRY_VERIFY(SalesInFlight::toCheck().isEmpty());
            QTRY_VERIFY(ParkedSales(1).all().isEmpty());
            QTRY_COMPARE(shop2._inFlightToCheck, 0);
            shop2.dispose();
        }
        QCOMPARE(till.backend.countOf("POST", kCreate), action == int(SaleInFlightAction::sendAgain) ? 2 : 1);
        QCOMPARE(bookedOn(till.backend, 9001) - before, bookings);
        mirevo::test::awaitTask(till.s()._refreshParkedCount());
        QCOMPARE(till.s()._parkedCount, 0);
    }

    // Parked at shop 1 and reviewed by a colleague of shop 2 whose own shops are only shop 2:
    // her review says where the sale waits, by the shop's name, also while the partner's
    // shop list has not come in (or never does, offline).
    void reviewNamesTheShopWhereTheSaleIsParked_data()
    {
        QTest::addColumn<bool>("shopListIn");
        QTest::newRow("the shop list not in yet") << false;
        QTest::newRow("the shop list in") << true;
    }
    void reviewNamesTheShopWhereTheSaleIsParked()
    {
        QFETCH(bool, shopListIn);
        Till till;
        QVERIFY(!till.parkUnknownSale(7.77).isEmpty());
        QCOMPARE(ParkedSales(1).all().size(), 1);

        till.backend.state()["staff"].push_back(
            Json{{"id", 103}, {"staff_id", 13}, {"name", "Rūta Baristė"}, {"email", "ruta@example.lt"}, {"phone", "+37060000003"},
                 {"role", "staff"}, {"permissions", Json::array({"pos.use"})}, {"barcode", "STAFF-0003"}, {"partner_id", 1},
                 {"position", "Baristė"}, {"department", "Salė"}, {"shops_ids", Json::array({2})}, {"default_shop_id", 2},
                 {"requires_shop_selection", false}, {"quick_login_available", true}});
        if (!shopListIn)
            till.backend.hold("GET", QStringLiteral("/*/partner-staff/shops"));
        AuthProvider ruta;
        QVERIFY(mirevo::test::awaitTask(ruta.login(UserCredentials{QStringLiteral("STAFF-0003")})).success);
        if (shopListIn)
            QTRY_COMPARE(AuthProvider::backgroundWork(), 0);
        QVERIFY(shopListIn ? ruta.user()->shops.size() > 1 : ruta.user()->shops.size() == 1);

        ScriptedPosDialogs next;
        next.inFlightAnswers = {SaleInFlightAction::later};
        PosScreenState::Config config;
        config.dialogs = &next;
        config.auth = &ruta;
        config.shopId = QStringLiteral("2");
        {
            PosScreenState shop2(config);
            shop2.initState();
            QTRY_COMPARE(next.inFlightReviews.size(), 1);
            QCOMPARE(next.inFlightNotices[0].where, QStringLiteral("Parked at Pušis Centras"));
            shop2.dispose();
        }
        if (!shopListIn) {
            QTRY_COMPARE(till.backend.heldCount(), 1);
            QVERIFY(till.backend.releaseHeld());
        }
        QTRY_COMPARE(AuthProvider::backgroundWork(), 0);
    }

    // In the parked list a sale that may be recorded says so, and its bin asks once more:
    // once its record is gone, that copy is all that is left of a sale the shop may have.
    // An ordinary parked sale goes with one press.
    void deletingASaleThatMayBeRecorded_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("may be recorded, deleted") << true << true << true;
        QTest::newRow("may be recorded, kept") << true << false << false;
        QTest::newRow("an ordinary parked sale") << false << false << true;
    }
    void deletingASaleThatMayBeRecorded()
    {
        QFETCH(bool, marked);
        QFETCH(bool, answer);
        QFETCH(bool, deleted);
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        if (marked)
            QCOMPARE(till.pay(), QStringLiteral("unknown"));
        QVERIFY(mirevo::test::awaitTask(till.s()._parkSale()));
        const QString parkedId = ParkedSales(1).all().front().id;
        till.dialogs.parkedAnswers = {ParkedSaleChoice{parkedId, true}};
        till.dialogs.deleteAnswers = {answer};
        mirevo::test::awaitTask(till.s()._showParkedSales());
        const ParkedSaleRow row = till.dialogs.parkedRequests.last().rows.front();
        QCOMPARE(row.mayBeRecorded, marked);
        QCOMPARE(row.subtitle.endsWith(QStringLiteral(" · may already be recorded")), marked);
        ParkedSalesSheet sheet(till.dialogs.parkedRequests.last());
        sheet.resize(sheet.sizeHint());
        saveShot(&sheet, QStringLiteral("parked_list_%1").arg(marked ? "may_be_recorded" : "ordinary"));
        QCOMPARE(till.dialogs.deleteConfirmations.size(), marked ? 1 : 0);
        QCOMPARE(ParkedSales(1).all().isEmpty(), deleted);
        QCOMPARE(till.s()._parkedCount, deleted ? 0 : 1);
        QCOMPARE(SalesInFlight::toCheck().size(), marked ? 1 : 0); // its record is not touched
    }

    // A customer's sale belongs to her partner: a staff member of another partner who signs
    // in on the same till sees nothing of it (no review, no mark, nothing listed, and
    // settling it is refused), whether its record names the partner, is an earlier version's
    // that names none, or only its parked copy is left. Staff of the partner see it again.
    void anotherPartnersStaffSeeNothingOfTheSale_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("its record") << "record";
        QTest::newRow("an earlier version's record") << "earlier";
        QTest::newRow("only its parked copy") << "parked";
    }
    void anotherPartnersStaffSeeNothingOfTheSale()
    {
        QFETCH(QString, left);
        Till till;
        const QString id = till.parkUnknownSale(7.77);
        QVERIFY(!id.isEmpty());
        QCOMPARE(SalesInFlight::find(id)->partnerId, std::optional<std::int64_t>(1));
        const QString file = recordFile(id);
        if (left == u"earlier") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            Json j = *parseJson(f.readAll());
            j.erase("partner_id");
            f.resize(0);
            f.seek(0);
            f.write(toBytes(j));
        } else if (left == u"parked") {
            QVERIFY(QFile::remove(file));
        }
        till.state.reset();

        fakeauth::addSecondPartner(till.backend);
        QVERIFY(mirevo::test::awaitTask(till.auth.login(UserCredentials{QStringLiteral("STAFF-0204")})).success);
        ScriptedPosDialogs other;
        other.inFlightAnswers = {SaleInFlightAction::recorded};
        PosScreenState::Config config;
        config.dialogs = &other;
        config.auth = &till.auth;
        config.shopId = QStringLiteral("5");
        {
            PosScreenState shop5(config);
            shop5.initState();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QVERIFY(shop5._salesToReview().isEmpty());
            QCOMPARE(shop5._inFlightToCheck, 0);
            shop5._payShortcut();
            mirevo::test::awaitTask(shop5._reviewSalesInFlight());
            QVERIFY(other.inFlightReviews.isEmpty());
            if (const std::optional<SaleInFlight> record = SalesInFlight::find(id)) {
                mirevo::test::awaitTask(shop5._settleSaleInFlight(*record, SaleInFlightAction::recorded));
                QVERIFY(SalesInFlight::find(id));
            }
            shop5.dispose();
        }
        QCOMPARE(ParkedSales(1).all().size(), 1);

        QVERIFY(mirevo::test::awaitTask(till.auth.login(UserCredentials{QStringLiteral("STAFF-0001")})).success);
        ScriptedPosDialogs own;
        config.dialogs = &own;
        config.shopId = QStringLiteral("1");
        PosScreenState shop1(config);
        shop1.initState();
        QTRY_COMPARE(own.inFlightReviews.size(), 1);
        QCOMPARE(own.inFlightNotices[0].id, id);
        QCOMPARE(own.inFlightNotices[0].amount, QStringLiteral("€7.77"));
        shop1.dispose();
    }

    // "Later" on the review that came up as the till started leaves the sale within reach:
    // the till's mark of sales to check shows and opens the review (whose keys then answer
    // at once: staff opened it), and F12 on an empty till opens it too; settled, the mark goes.
    void laterLeavesAWayBack()
    {
        Till till;
        till.answerWith([] { return FakeReply::stall(); });
        till.typeSale(12.5);
        auto held = till.s()._processTransaction();
        QTRY_COMPARE(till.backend.countOf("POST", kCreate), 1);
        // The next start: the sale is neither on the till nor parked, only in its record.
        Preferences::setFilePath(Preferences::filePath());
        SalesInFlight::forgetThisRunForTesting();
        Window w;
        PosScreenState::Config config;
        config.dialogs = w.sheets.get();
        config.auth = &till.auth;
        {
            PosScreenState restarted(config);
            restarted.initState();
            auto *panel = new PosSidePanel(restarted, w.page);
            panel->resize(420, 760);
            panel->show();
            auto *mark = panel->findChild<QAbstractButton *>(QStringLiteral("inFlightMark"));
            const auto review = [&] { return w.host->findChild<SalesInFlightSheet *>(); };
            QTRY_VERIFY(review());
            QTest::mouseClick(review()->button(SaleInFlightAction::later), Qt::LeftButton);
            QTRY_VERIFY(!review());
            QCOMPARE(restarted._inFlightToCheck, 1);
            QVERIFY(mark->isVisible());
            QCOMPARE(mark->text(), QStringLiteral("Sales to check: 1"));
            QVERIFY(paintsPair(mark, QStringLiteral("amber button label"), QPoint(6, mark->height() / 2)));
            saveShot(w.host.get(), QStringLiteral("sale_in_flight_mark"));

            QTest::mouseClick(mark, Qt::LeftButton);
            QTRY_VERIFY(review());
            QVERIFY(review()->keysAnswer());
            QTest::keyClick(review(), Qt::Key_L);
            QTRY_VERIFY(!review());

            restarted._payShortcut(); // F12 with nothing to pay
            QTRY_VERIFY(review());
            QTest::keyClick(review(), Qt::Key_1);
            QTRY_VERIFY(w.host->findChild<QWidget *>(QStringLiteral("messageDialog")));
            QTest::mouseClick(w.host->findChild<QAbstractButton *>(QStringLiteral("messageDialogAction1")), Qt::LeftButton);
            QTRY_VERIFY(SalesInFlight::all().isEmpty());
            QTRY_COMPARE(restarted._inFlightToCheck, 0);
            QVERIFY(!mark->isVisible());
            for (AdaptiveSheet *sheet : w.host->findChildren<AdaptiveSheet *>())
                sheet->finish(std::nullopt);
            delete panel; // it reads the till, which goes first
            restarted.dispose();
        }
        till.clock.advanceMs(30'000);
        QCOMPARE(till.outcome(std::move(held)), QStringLiteral("unknown"));
    }

    // The record's "sent" could not be written (the disk filled between the record and the
    // send): its request went out all the same. When the next write of the record takes, it
    // says the sale was sent; while nothing can be written, its row says the till cannot tell,
    // never that the sale may not have reached the shop.
    void sentMarkThatCouldNotBeWritten_data()
    {
        QTest::addColumn<bool>("diskStaysFull");
        QTest::addColumn<QString>("told");
        QTest::newRow("the disk refuses the mark, then takes the next write") << false << "Sent, no answer came";
        QTest::newRow("the disk refuses every write from the mark on")
            << true << "The till cannot tell whether it was sent: check the customer's purchases";
    }
    void sentMarkThatCouldNotBeWritten()
    {
        QFETCH(bool, diskStaysFull);
        QFETCH(QString, told);
        Till till;
        till.answerWith([] { return FakeReply::drop(); });
        till.typeSale(12.5);
        auto writes = std::make_shared<std::atomic<int>>(0);
        AtomicFile::setFaultHookForTesting([writes, diskStaysFull](AtomicFile::Step step, const QString &path) {
            if (step != AtomicFile::Step::write || !path.contains(QStringLiteral("sales_in_flight")))
                return AtomicFile::Fault::none;
            const int n = ++*writes; // 1: the record before sending, 2: its "sent", 3: the lost answer
            return n == 2 || (diskStaysFull && n > 2) ? AtomicFile::Fault::noSpace : AtomicFile::Fault::none;
        });
        QCOMPARE(till.pay(), QStringLiteral("unknown"));
        SalesInFlight::awaitBackground();
        AtomicFile::setFaultHookForTesting({});
        QCOMPARE(writes->load(), 3);
        QCOMPARE(till.backend.countOf("POST", kCreate), 1);
        const SaleInFlightNotice shown = till.dialogs.inFlightNotices.last();
        QCOMPARE(shown.sent, !diskStaysFull);
        QCOMPARE(shown.sendingUnknown, diskStaysFull);
        // Its row as the review shows it.
        SaleInFlightReview review;
        review.sales << shown;
        SalesInFlightSheet sheet(review);
        QCOMPARE(sheet.row(0)->findChild<QLabel *>(QStringLiteral("inFlightSent"))->text(), told);
        sheet.resize(sheet.sizeHint());
        saveShot(&sheet, QStringLiteral("sale_in_flight_row_%1").arg(diskStaysFull ? "cannot_tell" : "sent"));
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
            << "crash" << 0 << "The till stopped or lost its connection while sending it: it may not have reached the shop";
        QTest::newRow("stopped while its answer was awaited") << "stall" << 1 << "Sent, no answer came";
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
            QTRY_VERIFY(w.host->findChild<SalesInFlightSheet *>());
            QAbstractButton *row = w.host->findChild<SalesInFlightSheet *>()->row(0);
            QCOMPARE(row->findChild<QLabel *>(QStringLiteral("inFlightTitle"))->text(),
                     QStringLiteral("€12.50 at 10:00, customer Rūta Petraitienė"));
            QCOMPARE(row->findChild<QLabel *>(QStringLiteral("inFlightSent"))->text(), told);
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
        QCOMPARE(w.s()._saleAmount(), 12.5);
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
    QCOMPARE(till.s()._saleAmount(), 12.5);
    Preferences::setFilePath(path);
}

MIREVO_TEST(TestSaleInFlight)
#include "tst_sale_in_flight.moc"
