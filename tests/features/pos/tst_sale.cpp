// The sale's phase table, read as the table it is: in each phase, brought about by the sale's
// own steps, each kind of change is tried through an operation of the sale. An allowed one
// lands; a refused one changes nothing of the sale. Where the table says the payment sheet
// closes first (or the sale is parked first), the sale itself still refuses: the till does
// that, then asks again.
#include "test_registry.h"

#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"

#include <QTest>

#include <functional>
#include <map>

using namespace mirevo;

namespace {

Json customer(int card)
{
    return Json{{"owner", {{"id", 500 + card}, {"name", "Rūta"}}}, {"card", {{"id", card}, {"points_balance", 240}}}};
}

Json catalogueLine(int product)
{
    return Json{{"product_id", product}, {"name", "Bandelė"}, {"price", 2.0}, {"quantity", 1}};
}

Json freeLine(int coupon)
{
    return Json{{"product_id", 101}, {"name", "Kava"}, {"price", 0.0}, {"quantity", 1}, {"is_coupon_product", true},
                {"pending_coupon_redemption", true}, {"coupon_id", coupon}};
}

// A sale being rung up: a customer, 12.50 on one line, a catalogue line and a reserved one.
Sale rungUp()
{
    Sale sale;
    sale.takeCustomer(customer(9001));
    sale.appendLine(PurchaseLine::of(PurchasePart{}, 12.5));
    sale.setTypedAmount(12.5, std::nullopt);
    sale.changeCart(SaleChange::cart, Json::array({catalogueLine(7)}));
    sale.changeCart(SaleChange::reserveCoupon, Json::array({catalogueLine(7), freeLine(3001)}));
    return sale;
}

// The sale in `phase`, reached through its own steps.
Sale inPhase(SalePhase phase)
{
    if (phase == SalePhase::reset)
        return Sale();
    Sale sale = rungUp();
    if (phase == SalePhase::editing)
        return sale;
    sale.openPaymentSheet(12.5);
    if (phase == SalePhase::paymentSheetOpen)
        return sale;
    sale.startSending();
    if (phase == SalePhase::sending)
        return sale;
    if (phase == SalePhase::accepted)
        sale.accepted();
    else
        sale.outcomeUnknown(QStringLiteral("in-flight-1"));
    return sale;
}

// What a test compares of a sale: every field, the phase and the mark.
QString snapshot(const Sale &s)
{
    QStringList lines;
    for (const PurchaseLine &l : s.lines())
        lines << QString::number(l.amount);
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14|%15")
        .arg(QString::fromStdString(s.customer().dump()), QString::number(s.saleAmount()),
             QString::number(s.grossAmount().value_or(-1)), s.saleDiscount() ? s.saleDiscount()->rule.name : QString(),
             lines.join(u','), QString::number(s.selectedLine().value_or(-1)), QString::fromStdString(s.cart().dump()),
             QString::number(s.pointsToRedeem()), s.paymentMethod().value_or(QStringLiteral("none")), s.description(),
             s.unknownSaleId().value_or(QString()), salePhaseName(s.phase()),
             QString::number(int(s.amountConfirmed()) + 2 * int(s.typingNewLine()) + 4 * int(s.discountChosenByStaff())),
             QString::number(s.calculatedPoints()), QString::number(s.goodsAmount()));
}

// One operation of the sale for each kind of change.
const std::map<SaleChange, std::function<bool(Sale &)>> &operations()
{
    static const std::map<SaleChange, std::function<bool(Sale &)>> ops{
        {SaleChange::customer, [](Sale &s) { return s.takeCustomer(customer(9004)); }},
        {SaleChange::customerRecord,
         [](Sale &s) { return s.refreshCustomerRecord(Json{{"tier", {{"id", 3}, {"discount_percent", 10}}}}); }},
        {SaleChange::amount, [](Sale &s) { return s.setTypedAmount(7.5, std::nullopt); }},
        {SaleChange::cart,
         [](Sale &s) {
             Json cart = s.cart();
             cart.push_back(catalogueLine(8));
             return s.changeCart(SaleChange::cart, cart);
         }},
        {SaleChange::reserveCoupon,
         [](Sale &s) {
             Json cart = s.cart();
             cart.push_back(freeLine(3002));
             return s.changeCart(SaleChange::reserveCoupon, cart);
         }},
        {SaleChange::releaseCoupons, [](Sale &s) { return s.changeCart(SaleChange::releaseCoupons, withoutCouponLines(s.cart())); }},
        {SaleChange::takeOutReleased, [](Sale &s) { return s.changeCart(SaleChange::takeOutReleased, withoutCouponLines(s.cart())); }},
        {SaleChange::points, [](Sale &s) { return s.setPointsToRedeem(20); }},
        {SaleChange::paymentMethod, [](Sale &s) { return s.setPaymentMethod(QStringLiteral("card")); }},
        {SaleChange::description, [](Sale &s) { return s.setDescription(QStringLiteral("gift")); }},
        {SaleChange::selection, [](Sale &s) { return s.selectLine(s.lines().isEmpty() ? std::nullopt : std::optional<int>(0)); }},
        {SaleChange::openSheet, [](Sale &s) { return s.openPaymentSheet(12.5); }},
        {SaleChange::park, [](Sale &s) { return s.putAside(); }},
        {SaleChange::resume, [](Sale &s) { return s.restore(RestoredSale{customer(9004)}); }},
        {SaleChange::reset, [](Sale &s) { return s.reset(); }},
        {SaleChange::closeSheet, [](Sale &s) { return s.closePaymentSheet(); }},
        {SaleChange::send, [](Sale &s) { return s.startSending(); }},
        {SaleChange::resend, [](Sale &s) { return s.resendRecorded(); }},
        {SaleChange::accept, [](Sale &s) { return s.accepted(); }},
        {SaleChange::markUnknown, [](Sale &s) { return s.outcomeUnknown(QStringLiteral("in-flight-2")); }},
        {SaleChange::sendFailed, [](Sale &s) { return s.sendFailed(); }},
        {SaleChange::closeRecorded, [](Sale &s) { return s.closeAsRecorded(); }},
        {SaleChange::cancelRecorded, [](Sale &s) { return s.cancelRecorded(); }},
        {SaleChange::freezeUnknown, [](Sale &s) { return s.freezeAsUnknown(QStringLiteral("in-flight-3")); }},
    };
    return ops;
}

const QList<SalePhase> kPhases{SalePhase::editing, SalePhase::paymentSheetOpen, SalePhase::sending,
                               SalePhase::accepted, SalePhase::unknown,          SalePhase::reset};

} // namespace

class TestSale : public QObject
{
    Q_OBJECT
private slots:
    // Rows: the kinds of change; columns: editing, payment sheet open, sending, accepted,
    // unknown, reset. A allowed, R refused, C the payment sheet closes first, P the sale is
    // parked whole first.
    void phaseTable_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QChar>("rule");
        const QList<QPair<SaleChange, QString>> table{
            {SaleChange::customer, "A R R R R A"},        {SaleChange::customerRecord, "A R R R R A"},
            {SaleChange::amount, "A R R R R A"},          {SaleChange::cart, "A R R R R A"},
            {SaleChange::reserveCoupon, "A R R R R A"},   {SaleChange::releaseCoupons, "A R R R R A"},
            {SaleChange::takeOutReleased, "A A R R R A"}, {SaleChange::points, "A R R R R A"},
            {SaleChange::paymentMethod, "A A R R R A"},   {SaleChange::description, "A R R R R A"},
            {SaleChange::selection, "A A A A A A"},       {SaleChange::openSheet, "A R R R R A"},
            {SaleChange::park, "A C R R A A"},            {SaleChange::resume, "A R R R R A"},
            {SaleChange::reset, "A C R A P A"},           {SaleChange::closeSheet, "R A R R R R"},
            {SaleChange::send, "A A R R R A"},            {SaleChange::resend, "R R R R A R"},
            {SaleChange::accept, "R R A R R R"},          {SaleChange::markUnknown, "R R A R R R"},
            {SaleChange::sendFailed, "R R A R R R"},      {SaleChange::closeRecorded, "R R R R A R"},
            {SaleChange::cancelRecorded, "R R R R A R"},  {SaleChange::freezeUnknown, "A R R R R R"},
        };
        QCOMPARE(int(table.size()), kSaleChangeCount);
        for (const auto &[change, row] : table) {
            const QStringList cells = row.split(u' ');
            for (int i = 0; i < kPhases.size(); ++i)
                QTest::addRow("%s / %s", qPrintable(saleChangeName(change)), qPrintable(salePhaseName(kPhases[i])))
                    << int(change) << int(kPhases[i]) << cells[i].at(0);
        }
    }
    void phaseTable()
    {
        QFETCH(int, change);
        QFETCH(int, phase);
        QFETCH(QChar, rule);
        const auto kind = SaleChange(change);
        Sale sale = inPhase(SalePhase(phase));
        QCOMPARE(sale.phase(), SalePhase(phase));
        const SaleRule expected = rule == u'A'   ? SaleRule::allow
                                  : rule == u'C' ? SaleRule::closeSheetFirst
                                  : rule == u'P' ? SaleRule::parkFirst
                                                 : SaleRule::refuse;
        QCOMPARE(saleRule(sale.phase(), kind), expected);

        const QString before = snapshot(sale);
        const bool applied = operations().at(kind)(sale);
        QCOMPARE(applied, expected == SaleRule::allow);
        if (!applied)
            QCOMPARE(snapshot(sale), before);
        // What staff are told of a refusal: nothing in the phases that refuse nothing of theirs.
        const char *key = saleRefusalKey(SalePhase(phase));
        QCOMPARE(key == nullptr, SalePhase(phase) == SalePhase::editing || SalePhase(phase) == SalePhase::reset);
    }

    // A cart change of one kind may not carry a change of another: catalogue edits leave the
    // reserved lines be, a reservation brings in only reserved lines, a release takes only
    // reserved lines out. Such a cart is refused whole.
    void cartChangesKeepToTheirKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("cart"); // c7: the catalogue line 7, f3001: the reserved line 3001, ...
        QTest::addColumn<bool>("applied");
        QTest::newRow("catalogue line in") << int(SaleChange::cart) << "c7 f3001 c8" << true;
        QTest::newRow("catalogue edit dropping the reserved line") << int(SaleChange::cart) << "c7" << false;
        QTest::newRow("reserved line in") << int(SaleChange::reserveCoupon) << "c7 f3001 f3002" << true;
        QTest::newRow("reservation taking a catalogue line") << int(SaleChange::reserveCoupon) << "f3001 f3002" << false;
        QTest::newRow("reserved line out") << int(SaleChange::releaseCoupons) << "c7" << true;
        QTest::newRow("release bringing a reserved line in") << int(SaleChange::releaseCoupons) << "c7 f3002" << false;
        QTest::newRow("release taking a catalogue line") << int(SaleChange::releaseCoupons) << "" << false;
    }
    void cartChangesKeepToTheirKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, cart);
        QFETCH(bool, applied);
        Sale sale = rungUp();
        Json wanted = Json::array();
        for (const QString &item : cart.split(u' ', Qt::SkipEmptyParts))
            wanted.push_back(item.startsWith(u'c') ? catalogueLine(item.mid(1).toInt()) : freeLine(item.mid(1).toInt()));
        const Json before = sale.cart();
        QCOMPARE(sale.changeCart(SaleChange(kind), wanted), applied);
        QVERIFY(sale.cart() == (applied ? wanted : before));
    }

    // The sale's own steps: a first change moves a new sale to editing; a sheet closed
    // unpaid, a failed sending and the reset bring it back where it belongs.
    void phaseSteps()
    {
        Sale sale;
        QCOMPARE(sale.phase(), SalePhase::reset);
        QVERIFY(sale.selectLine(std::nullopt));
        QCOMPARE(sale.phase(), SalePhase::reset); // picking nothing rings nothing up
        QVERIFY(sale.setTypedAmount(5, std::nullopt));
        QCOMPARE(sale.phase(), SalePhase::editing);
        QCOMPARE(sale.amountController().text, QStringLiteral("5.00"));

        QVERIFY(sale.openPaymentSheet(5));
        QCOMPARE(sale.shownPayable(), std::optional<double>(5));
        QVERIFY(sale.startSending());
        QVERIFY(sale.sendFailed());
        QCOMPARE(sale.phase(), SalePhase::paymentSheetOpen);
        QVERIFY(sale.closePaymentSheet());
        QCOMPARE(sale.phase(), SalePhase::editing);
        QVERIFY(!sale.shownPayable());

        // Sent without an answer: marked, and a resend that fails leaves it so.
        QVERIFY(sale.openPaymentSheet(5));
        QVERIFY(sale.startSending());
        QVERIFY(sale.outcomeUnknown(QStringLiteral("r1")));
        QCOMPARE(sale.unknownSaleId(), std::optional<QString>(QStringLiteral("r1")));
        QVERIFY(sale.resendRecorded());
        QVERIFY(sale.sendFailed());
        QCOMPARE(sale.phase(), SalePhase::unknown);
        QVERIFY(sale.closeAsRecorded());
        QCOMPARE(sale.phase(), SalePhase::accepted);
        QVERIFY(!sale.unknownSaleId());

        // The reset after a paid sale: empty, the customer's own payment in the app gone, a
        // method the till asked for kept.
        QVERIFY(sale.reset());
        QCOMPARE(sale.phase(), SalePhase::reset);
        QCOMPARE(sale.saleAmount(), 0.0);
        QVERIFY(sale.amountController().text.isEmpty());
        QVERIFY(sale.setPaymentMethod(QStringLiteral("app_payment")));
        QVERIFY(sale.reset());
        QVERIFY(!sale.paymentMethod());
        QVERIFY(sale.setPaymentMethod(QStringLiteral("card")));
        QVERIFY(sale.reset());
        QCOMPARE(sale.paymentMethod(), std::optional<QString>(QStringLiteral("card")));
    }
};

MIREVO_TEST(TestSale)
#include "tst_sale.moc"
