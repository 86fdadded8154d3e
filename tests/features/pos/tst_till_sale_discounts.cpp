#include "async_test.h"
#include "test_registry.h"

#include "fake_backend.h"
#include "till_fixture.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "core/utils/localization.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/sale_discount_steps.h"
#include "features/pos/widgets/pos_pill.h"
#include "features/pos/widgets/sale_discount_pills.h"

#include <QLabel>

#include <functional>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

Json partJson(int id, const char *code)
{
    return Json{{"id", id}, {"code", code}, {"name", {{"lt", code}, {"en", code}}}};
}

// Rules by short names, so the tables read as the situations they describe.
Json ruleJson(const QString &kind)
{
    Json r{{"type", "percent"}, {"value", 10}};
    if (kind == u"plain")
        r.update(Json{{"id", 1}, {"name", "Staff"}});
    else if (kind == u"fixed")
        r.update(Json{{"id", 2}, {"name", "Regular"}, {"type", "fixed"}, {"value", 2}});
    else if (kind == u"customer")
        r.update(Json{{"id", 3}, {"name", "Club"}, {"requires_customer", true}});
    else if (kind == u"gold")
        r.update(Json{{"id", 4}, {"name", "Gold"}, {"tier_ids", {2}}});
    else if (kind == u"min20")
        r.update(Json{{"id", 5}, {"name", "Big"}, {"min_amount", 20}});
    else if (kind == u"auto")
        r.update(Json{{"id", 6}, {"name", "Auto"}, {"value", 5}, {"automatic", true}});
    else if (kind == u"autoApproval")
        r.update(Json{{"id", 7}, {"name", "AutoBoss"}, {"automatic", true}, {"manager_approval", true}});
    else if (kind == u"autoReason")
        r.update(Json{{"id", 8}, {"name", "AutoWhy"}, {"automatic", true}, {"reason_required", true}});
    else if (kind == u"typed")
        r.update(Json{{"id", 9}, {"name", "Free"}, {"type", "fixed"}, {"value", nullptr}, {"max_value", 20}});
    else if (kind == u"services")
        r.update(Json{{"id", 10}, {"name", "Spa"}, {"purchase_part_ids", {2}}});
    else if (kind.startsWith(u"r"))
        r.update(Json{{"id", 100 + kind.mid(1).toInt()}, {"name", kind.toStdString()}});
    return r;
}

Json rulesJson(const QStringList &kinds)
{
    Json list = Json::array();
    for (const QString &k : kinds)
        list.push_back(ruleJson(k));
    return list;
}

SaleDiscount ruleOf(const QString &kind) { return SaleDiscount::fromJson(ruleJson(kind)); }

GivenDiscount given(const QString &kind, std::optional<double> typed = std::nullopt)
{
    return GivenDiscount{ruleOf(kind), typed, QString(), QString()};
}

Json customerJson(const QString &tier)
{
    Json c{{"card", {{"id", 5}}}, {"owner", {{"name", "Aistė"}}}};
    if (tier == u"gold")
        c["tier"] = Json{{"id", 2}, {"name", "Gold"}};
    else if (tier == u"silver")
        c["tier"] = Json{{"id", 1}, {"name", "Silver"}};
    else if (tier == u"noTier")
        c["tier"] = nullptr;
    return c;
}

Json settingsOf(const QStringList &rules, bool parts)
{
    Json settings{{"discount_rules", rulesJson(rules)}};
    if (parts)
        settings["purchase_parts"] = Json::array({partJson(1, "goods"), partJson(2, "services")});
    return settings;
}

// A signed-in, offline till of shop 1 on a fake clock, with the given rules and parts.
struct Till : TillFixture
{
    explicit Till(const QStringList &rules, bool parts = false) : TillFixture(TillOptions{Json::object(), settingsOf(rules, parts)}) {}
    void enter() { mirevo::test::awaitTask(s()._onEnterPressed()); }
    void toggle(const QString &kind) { mirevo::test::awaitTask(s()._toggleDiscount(ruleOf(kind))); }
    void lines(const QList<double> &grosses)
    {
        QList<PurchaseLine> seeded;
        for (double g : grosses)
            seeded << PurchaseLine::of(s()._parts().front(), g);
        s()._seedSale({.lines = seeded});
    }
    std::int64_t activeId() const
    {
        const auto a = state->_activeDiscount();
        return a ? a->rule.id : 0;
    }
    QStringList visibleNames() const
    {
        QStringList out;
        for (const SaleDiscount &r : state->_visibleDiscounts())
            out << r.name;
        return out;
    }
};

// The pills' region as the amount entry shows it, laid out 640 wide.
std::unique_ptr<QWidget> shownPills(PosScreenState &state)
{
    std::unique_ptr<QWidget> region(pos_areas::_buildSaleDiscounts(state, nullptr));
    state.setState();
    region->resize(640, region->heightForWidth(640));
    region->show();
    return region;
}

} // namespace

class TestTillSaleDiscounts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // Tapping a rule: refused with a warning, given through the sheets, dismissed, or
    // removed when it is the active one (without a sheet).
    void toggle_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("customer"); // "" none, else a tier name
        QTest::addColumn<QString>("amount");   // digits typed first
        QTest::addColumn<bool>("preActive");
        QTest::addColumn<bool>("answer"); // the sheets give the rule (else dismissed)
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("activeAfter");
        QTest::addColumn<QString>("warning");

        QTest::newRow("plain rule given") << "plain" << "" << "1000" << false << true << 1 << true << "";
        QTest::newRow("sheet dismissed") << "plain" << "" << "1000" << false << false << 1 << false << "";
        QTest::newRow("active rule removed") << "plain" << "" << "1000" << true << true << 0 << false << "";
        QTest::newRow("customer rule without customer") << "customer" << "" << "1000" << false << true << 0 << false
                                                        << "pos.sale_discount_customer";
        QTest::newRow("customer rule with customer") << "customer" << "silver" << "1000" << false << true << 1 << true << "";
        QTest::newRow("tier rule without customer") << "gold" << "" << "1000" << false << true << 0 << false
                                                    << "pos.sale_discount_customer";
        QTest::newRow("minimum 20 on 15.00") << "min20" << "" << "1500" << false << true << 0 << false << "pos.sale_discount_min";
        QTest::newRow("minimum 20 at 0.00") << "min20" << "" << "" << false << true << 1 << true << "";
    }
    void toggle()
    {
        QFETCH(QString, kind);
        QFETCH(QString, customer);
        QFETCH(QString, amount);
        QFETCH(bool, preActive);
        QFETCH(bool, answer);
        QFETCH(int, asked);
        QFETCH(bool, activeAfter);
        QFETCH(QString, warning);
        Till till({kind});
        if (!customer.isEmpty())
            till.s()._seedSale({.customer = customerJson(customer)});
        till.type(amount);
        if (preActive)
            till.s()._seedSale({.saleDiscount = given(kind)});
        if (answer)
            till.dialogs.giveAnswers.push_back(given(kind));
        bool openWhileAsked = false;
        till.dialogs.duringGive = [&] { openWhileAsked = till.s()._discountSheetOpen; };

        till.toggle(kind);

        QCOMPARE(till.dialogs.giveRequests.size(), asked);
        if (asked) {
            QVERIFY(openWhileAsked);
            QCOMPARE(till.dialogs.giveRequests[0].second, std::optional<std::int64_t>(11)); // Ona, signed in
        }
        QVERIFY(!till.s()._discountSheetOpen);
        QCOMPARE(till.s()._saleDiscount().has_value(), activeAfter);
        if (warning.isEmpty()) {
            QVERIFY(till.banners.isEmpty());
        } else {
            QCOMPARE(till.banners.size(), 1);
            QCOMPARE(till.banners[0].first, t(warning, {{QStringLiteral("amount"), QStringLiteral("20.00")}}));
            QCOMPARE(till.banners[0].second, PosScreenState::kWarningColor);
        }
    }

    // Tapping the active pill removes the rule; tapping it again asks the sheets again and
    // the typed value shows in the amount.
    void removedRuleIsAskedForAgain()
    {
        Till till({"typed"});
        till.type("1000");
        till.dialogs.giveAnswers = {given("typed", 2.5), given("typed", 3.0)};
        till.toggle("typed");
        QCOMPARE(till.s()._saleAmount(), 7.5);
        QCOMPARE(till.s()._saleDiscountAmount(), 2.5);
        till.toggle("typed");
        QCOMPARE(till.s()._saleAmount(), 10.0);
        QVERIFY(!till.s()._saleDiscount());
        till.toggle("typed");
        QCOMPARE(till.dialogs.giveRequests.size(), 2);
        QCOMPARE(till.s()._saleAmount(), 7.0);
    }

    // Taking an automatic discount off keeps automatic rules away for the rest of the sale,
    // also for new lines; clearing the sale brings them back.
    void automaticOffAfterRemovalUntilClear()
    {
        Till till({"auto"});
        till.type("1000");
        till.enter();
        QCOMPARE(till.activeId(), std::int64_t(6));
        QCOMPARE(till.s()._saleAmount(), 9.5);

        till.toggle("auto");
        QVERIFY(till.s()._discountChosenByStaff());
        QCOMPARE(till.s()._saleAmount(), 10.0);
        till.enter();
        QCOMPARE(till.activeId(), std::int64_t(0));
        QVERIFY(!till.s()._autoDiscount(std::nullopt, 50));

        till.s()._onClearPressed();
        QVERIFY(!till.s()._discountChosenByStaff());
        till.type("1000");
        till.enter();
        QCOMPARE(till.activeId(), std::int64_t(6));
    }

    // An automatic rule that needs a reason or a manager's approval is never applied by the
    // till itself: it stays a pill and is given through the sheets like any other rule.
    void automaticRuleNeedingAChecksIsNotAppliedOnItsOwn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("applied");
        QTest::newRow("plain automatic") << "auto" << true;
        QTest::newRow("needs approval") << "autoApproval" << false;
        QTest::newRow("needs a reason") << "autoReason" << false;
    }
    void automaticRuleNeedingAChecksIsNotAppliedOnItsOwn()
    {
        QFETCH(QString, kind);
        QFETCH(bool, applied);
        Till till({kind}, /*parts=*/false);
        till.type("1000");
        till.enter();
        QCOMPARE(till.s()._saleDiscount().has_value(), applied);
        QVERIFY(till.dialogs.giveRequests.isEmpty());
        QCOMPARE(till.s()._saleDiscountPills().pills.size(), 1);
        if (!applied) {
            GivenDiscount approved = given(kind);
            approved.approval = QStringLiteral("apr-1");
            approved.reason = QStringLiteral("damaged box");
            till.dialogs.giveAnswers.push_back(approved);
            till.toggle(kind);
            QCOMPARE(till.dialogs.giveRequests.size(), 1);
            QCOMPARE(till.s()._saleDiscount(), std::optional<GivenDiscount>(approved));
        }
    }

    // Where a discount goes: the typed amount, the selected line, or the last line.
    void target_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<bool>("typing");
        QTest::addColumn<int>("target"); // -1: the whole sale / typed amount
        QTest::newRow("no lines") << 0 << -1 << false << -1;
        QTest::newRow("lines, none selected: last") << 3 << -1 << false << 2;
        QTest::newRow("selected line") << 3 << 0 << false << 0;
        QTest::newRow("selection past the end") << 2 << 5 << false << 1;
        QTest::newRow("typing a new amount") << 3 << 1 << true << -1;
    }
    void target()
    {
        QFETCH(int, lineCount);
        QFETCH(int, selected);
        QFETCH(bool, typing);
        QFETCH(int, target);
        Till till({"plain"}, /*parts=*/true);
        QList<double> grosses;
        for (int i = 0; i < lineCount; ++i)
            grosses << 10.0;
        till.lines(grosses);
        till.s()._seedSale({.selectedLine = selected < 0 ? std::nullopt : std::optional<int>(selected)});
        till.s()._seedSale({.typingNewLine = typing});
        QCOMPARE(till.s()._discountLine(), target < 0 ? std::nullopt : std::optional<int>(target));

        till.dialogs.giveAnswers.push_back(given("plain"));
        till.toggle("plain");
        for (int i = 0; i < lineCount; ++i)
            QCOMPARE(till.s()._lines()[i].discount.has_value(), i == target);
        if (target >= 0)
            QCOMPARE(till.s()._saleDiscountAmount(), 1.0);
        else
            QVERIFY(till.s()._saleDiscount());
    }

    // A rule for certain tiers: shown dimmed without a customer, shown to its tier, hidden
    // from another tier and from a customer without one.
    void tierVisibility_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("faded");
        QTest::newRow("no customer") << "" << true << true;
        QTest::newRow("gold customer") << "gold" << true << false;
        QTest::newRow("another tier") << "silver" << false << false;
        QTest::newRow("customer without tier") << "noTier" << false << false;
        QTest::newRow("tier map missing") << "none" << false << false;
    }
    void tierVisibility()
    {
        QFETCH(QString, customer);
        QFETCH(bool, visible);
        QFETCH(bool, faded);
        Till till({"plain", "gold"});
        if (!customer.isEmpty())
            till.s()._seedSale({.customer = customerJson(customer)});
        QCOMPARE(till.visibleNames().contains(QStringLiteral("Gold")), visible);
        const SaleDiscountPillRow row = till.s()._saleDiscountPills();
        QCOMPARE(row.pills.size(), visible ? 2 : 1);
        if (visible)
            QCOMPARE(row.pills[1].faded, faded);
        QVERIFY(!row.pills[0].faded);
    }

    // A minimum amount dims the pill only while the amount is above 0 and below it.
    void minimumAmountDimming_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("faded");
        QTest::newRow("0.00") << "" << false;
        QTest::newRow("15.00") << "1500" << true;
        QTest::newRow("20.00") << "2000" << false;
    }
    void minimumAmountDimming()
    {
        QFETCH(QString, amount);
        QFETCH(bool, faded);
        Till till({"min20"});
        till.type(amount);
        QCOMPARE(till.s()._saleDiscountPills().pills.at(0).faded, faded);
    }

    // Given at 0.00, the rule takes nothing off until the amount reaches its minimum.
    void minimumRuleGivenAtZeroWaitsForTheAmount()
    {
        Till till({"min20"});
        till.dialogs.giveAnswers.push_back(given("min20"));
        till.toggle("min20");
        till.type("1500");
        QCOMPARE(till.s()._saleAmount(), 15.0);
        QCOMPARE(till.s()._saleDiscountAmount(), 0.0);
        till.type("0");
        QCOMPARE(till.s()._grossAmount(), std::optional<double>(150.0));
        QCOMPARE(till.s()._saleDiscountAmount(), 15.0);
    }

    // The pill row: up to three rules all shown; more: two and a "more" pill; the active
    // rule kept in sight; a typed value in the selected pill; " (F6)" in desk mode only.
    void pillRow_data()
    {
        QTest::addColumn<int>("rules");
        QTest::addColumn<int>("active"); // -1 none
        QTest::addColumn<double>("width");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("caption");
        const QString more3 = QStringLiteral("more3");
        QTest::newRow("three rules") << 3 << -1 << 1280.0 << QStringList{"r1 −10 %", "r2 −10 %", "r3 −10 %"} << -1 << "Discount (F6)";
        QTest::newRow("five rules") << 5 << -1 << 1280.0 << QStringList{"r1 −10 %", "r2 −10 %", more3} << -1 << "Discount (F6)";
        QTest::newRow("five, fourth active") << 5 << 3 << 1280.0 << QStringList{"r1 −10 %", "r4 −10 %", more3} << 1
                                             << "Discount (F6)";
        QTest::newRow("five, second active") << 5 << 1 << 1280.0 << QStringList{"r1 −10 %", "r2 −10 %", more3} << 1
                                             << "Discount (F6)";
        QTest::newRow("phone width") << 2 << 0 << 400.0 << QStringList{"r1 −10 %", "r2 −10 %"} << 0 << "Discount";
    }
    void pillRow()
    {
        QFETCH(int, rules);
        QFETCH(int, active);
        QFETCH(double, width);
        QFETCH(QStringList, labels);
        QFETCH(int, selected);
        QFETCH(QString, caption);
        QStringList kinds;
        for (int i = 1; i <= rules; ++i)
            kinds << QStringLiteral("r%1").arg(i);
        Till till(kinds);
        till.s().setWindowWidth(width);
        if (active >= 0)
            till.s()._seedSale({.saleDiscount = given(kinds[active])});
        const SaleDiscountPillRow row = till.s()._saleDiscountPills();
        QCOMPARE(row.caption, caption);
        QCOMPARE(row.pills.size(), labels.size());
        for (int i = 0; i < labels.size(); ++i) {
            if (labels[i] == u"more3") {
                QVERIFY(!row.pills[i].rule);
                QCOMPARE(row.pills[i].label, t(QStringLiteral("pos.sale_discount_more"), {{QStringLiteral("count"), QStringLiteral("3")}}));
            } else {
                QCOMPARE(row.pills[i].label, labels[i]);
            }
            QCOMPARE(row.pills[i].selected, i == selected);
        }
    }

    void typedValueShowsInTheSelectedPill()
    {
        Till till({"typed", "fixed"});
        till.s()._seedSale({.saleDiscount = given("typed", 2.5)});
        const SaleDiscountPillRow row = till.s()._saleDiscountPills();
        QCOMPARE(row.pills[0].label, QStringLiteral("Free −€2.50"));
        QCOMPARE(row.pills[1].label, QStringLiteral("Regular −€2.00"));
    }

    // The picker: the current rule highlighted with a remove row; choosing the current
    // rule changes nothing, the remove row removes, another rule is given.
    void picker_data()
    {
        QTest::addColumn<int>("choice"); // -1 remove row, -2 dismissed
        QTest::addColumn<int>("asked");
        QTest::addColumn<qint64>("activeAfter");
        QTest::newRow("current rule again") << 0 << 0 << qint64(1);
        QTest::newRow("remove row") << -1 << 0 << qint64(0);
        QTest::newRow("another rule") << 1 << 1 << qint64(2);
        QTest::newRow("dismissed") << -2 << 0 << qint64(1);
    }
    void picker()
    {
        QFETCH(int, choice);
        QFETCH(int, asked);
        QFETCH(qint64, activeAfter);
        Till till({"plain", "fixed", "customer"});
        till.type("1000");
        till.s()._seedSale({.saleDiscount = given("plain")});
        if (choice == -1)
            till.dialogs.pickAnswers.push_back(DiscountChoice{true, std::nullopt});
        else if (choice >= 0)
            till.dialogs.pickAnswers.push_back(DiscountChoice{false, choice});
        till.dialogs.giveAnswers.push_back(given("fixed"));
        mirevo::test::awaitTask(till.s()._showDiscounts());

        QCOMPARE(till.dialogs.pickRequests.size(), 1);
        const auto &asked0 = till.dialogs.pickRequests[0];
        QCOMPARE(asked0.current, std::optional<int>(0));
        QCOMPARE(int(asked0.rules.size()), 3);
        QCOMPARE(asked0.blocked[0], std::optional<QString>());
        QCOMPARE(asked0.blocked[2], std::optional<QString>(t(QStringLiteral("pos.sale_discount_customer"))));
        QCOMPARE(till.dialogs.giveRequests.size(), asked);
        QCOMPARE(till.activeId(), activeAfter);
    }

    void saleDiscountAmountOfLines()
    {
        Till till({"fixed"}, /*parts=*/true);
        till.lines({10.0, 10.0});
        QList<PurchaseLine> lines = till.s()._lines();
        lines[1] = PurchaseLine::of(till.s()._parts().front(), 10.0).withDiscount(
            GivenDiscount{SaleDiscount::fromJson(Json{{"id", 2}, {"name", "x"}, {"type", "fixed"}, {"value", 2.5}}), std::nullopt, {}, {}});
        till.s()._seedSale({.lines = lines});
        QCOMPARE(till.s()._lines()[1].amount, 7.5);
        QCOMPARE(till.s()._saleDiscountAmount(), 2.5);
    }

    // Booked lines with 2.50 off, then 20.00 typed for a new line with 10 % off the whole
    // amount: the sale's discount is the typed amount's 2.00 until it becomes a line, then
    // both together (4.50), never the lines' 2.50 on top of the typed 18.00. The totals show
    // the sale as F12 books it: the lines with the typed one, 4.50 off 40.00, all along.
    void saleDiscountWhileANewLineIsTyped()
    {
        Till till({"plain"}, /*parts=*/true);
        till.lines({10.0, 10.0});
        QList<PurchaseLine> lines = till.s()._lines();
        lines[1] = lines[1].withDiscount(GivenDiscount{
            SaleDiscount::fromJson(Json{{"id", 2}, {"name", "x"}, {"type", "fixed"}, {"value", 2.5}}), std::nullopt, {}, {}});
        till.s()._seedSale({.lines = lines});
        till.s()._syncAmountLines();
        QCOMPARE(till.s()._saleAmount(), 17.5);

        till.type(QStringLiteral("2000"));
        QVERIFY(till.s()._typingNewLine());
        QCOMPARE(till.s()._saleDiscountAmount(), 0.0); // the typed amount has no discount yet
        till.dialogs.giveAnswers.push_back(given("plain"));
        till.toggle("plain");
        QCOMPARE(till.s()._grossAmount(), std::optional<double>(20.0));
        QCOMPARE(till.s()._saleAmount(), 18.0);
        QCOMPARE(till.s()._saleDiscountAmount(), 2.0);
        // What the sale would send is the sale as the totals show it: the typed line with the others.
        QCOMPARE(till.s()._transactionSale().saleDiscountAmount, 4.5);
        SaleTotalsInput in = till.s()._saleTotalsInput();
        SaleTotals totals = SaleTotals::compute(in);
        QCOMPARE(totals.subtotal + totals.saleDiscount, 40.0);
        QCOMPARE(totals.totalDiscounts(), 4.5);
        QCOMPARE(totals.total, 35.5);

        // Booked to the first part: three lines, 4.50 off 35.50, and that is what is sent.
        till.dialogs.partAnswers.push_back(0);
        till.enter();
        QTRY_COMPARE(till.s()._lines().size(), 3);
        QCOMPARE(till.s()._saleAmount(), 35.5);
        QCOMPARE(till.s()._saleDiscountAmount(), 4.5);
        in = till.s()._saleTotalsInput();
        totals = SaleTotals::compute(in);
        QCOMPARE(totals.subtotal + totals.saleDiscount, 40.0);
        QCOMPARE(totals.totalDiscounts(), 4.5);
        QCOMPARE(totals.total, 35.5);
        const Json body = createTransactionBody(till.s()._transactionSale());
        QCOMPARE(jsonText(jsonAt(body, "amount")), QStringLiteral("35.5"));
        QCOMPARE(jsonText(jsonAt(body, "sale_discount_amount")), QStringLiteral("4.50"));
        QCOMPARE(jsonText(jsonAt(body, "final_amount")), QStringLiteral("35.5"));
    }

    // F6 on a simple till: one visible rule is toggled, several open the picker; a till of
    // another type, or one without visible rules, leaves the key alone.
    void f6Key_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("posType");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("picks");
        QTest::addColumn<int>("gives");
        QTest::newRow("one rule") << QStringList{"plain"} << "simple" << true << 0 << 1;
        QTest::newRow("two rules") << QStringList{"plain", "fixed"} << "simple" << true << 1 << 0;
        QTest::newRow("no rules") << QStringList{} << "simple" << false << 0 << 0;
        QTest::newRow("full till") << QStringList{"plain"} << "full" << false << 0 << 0;
    }
    void f6Key()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, posType);
        QFETCH(bool, taken);
        QFETCH(int, picks);
        QFETCH(int, gives);
        Till till(rules);
        till.s()._posType = posType;
        QKeyEvent e(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
        QCOMPARE(till.s()._handleShortcut(&e), taken);
        QCoreApplication::processEvents();
        QCOMPARE(till.dialogs.pickRequests.size(), picks);
        QCOMPARE(till.dialogs.giveRequests.size(), gives);
    }

    // A typed value above the amount names the pill as typed; the discount takes the whole
    // amount and no more.
    void aTypedValueAboveTheAmountNamesItsPill()
    {
        Till till({"typed"});
        till.s()._seedSale({.saleDiscount = given("typed", 20.0)});
        till.type("1500");
        QCOMPARE(till.s()._saleAmount(), 0.0);
        std::unique_ptr<QWidget> region = shownPills(till.s());
        auto *pills = qobject_cast<SaleDiscountPills *>(region.get());
        QVERIFY(pills);
        QCOMPARE(pills->pills().size(), 1);
        QCOMPARE(pills->pills()[0]->text(), QStringLiteral("Free −€20.00"));
        QVERIFY(pills->pills()[0]->isSelected());
        saveShot(region.get(), QStringLiteral("discount_pill_typed_above_amount"));
    }

    // The region on screen: caption, pills (a blocked one half-opaque), the "more" pill,
    // taps reaching the state; no rules, no region.
    void pillsRegion()
    {
        Till till({"customer", "typed", "plain", "fixed", "min20"});
        till.type("1500");
        till.s()._seedSale({.saleDiscount = given("typed", 2.5)});
        std::unique_ptr<QWidget> region = shownPills(till.s());
        auto *pills = qobject_cast<SaleDiscountPills *>(region.get());
        QVERIFY(pills);
        QCOMPARE(pills->caption()->text(), QStringLiteral("Discount (F6)"));
        QStringList names;
        for (PosPill *p : pills->pills())
            names << p->objectName() + u'=' + p->text();
        QCOMPARE(names, (QStringList{"discountPill0=Club −10 %", "discountPill1=Free −€2.50",
                                     "discountPillMore=" + t(QStringLiteral("pos.sale_discount_more"), {{QStringLiteral("count"), QStringLiteral("3")}})}));
        QVERIFY(pills->pills()[0]->isFaded());
        QVERIFY(!pills->pills()[1]->isFaded() && pills->pills()[1]->isSelected());
        QVERIFY(!pills->pills()[2]->isFaded() && !pills->pills()[2]->isSelected());
        saveShot(region.get(), QStringLiteral("discount_pills"));

        // A blocked pill still takes the tap: the till says why.
        QTest::mouseClick(pills->pills()[0], Qt::LeftButton);
        QTRY_COMPARE(till.banners.size(), 1);
        QVERIFY(till.dialogs.giveRequests.isEmpty());

        till.dialogs.pickAnswers.push_back(DiscountChoice{false, 2});
        till.dialogs.giveAnswers.push_back(given("plain"));
        QTest::mouseClick(pills->pills().last(), Qt::LeftButton);
        QTRY_COMPARE(till.activeId(), std::int64_t(1)); // "plain", chosen in the list
        QTRY_COMPARE(pills->pills().size(), 3);
        QCOMPARE(pills->pills()[1]->text(), QStringLiteral("Staff −10 %"));
        QVERIFY(pills->pills()[1]->isSelected());

        Till bare({});
        std::unique_ptr<QWidget> none(pos_areas::_buildSaleDiscounts(bare.s(), nullptr));
        QVERIFY(none->isHidden());
    }

    // The pills are kept and set in place as the row changes: after each change the row
    // shows what a row made afresh shows, and a tap goes to the rule its pill shows now.
    void pillsFollowTheRowInPlace()
    {
        Till till({"r1", "r2", "r3", "r4", "r5"});
        till.s().setWindowWidth(1280);
        SaleDiscountPills kept(till.s());
        const auto shown = [](const SaleDiscountPills &row) {
            QStringList out{row.isHidden() ? QStringLiteral("hidden") : row.caption()->text()};
            for (PosPill *p : row.pills())
                out << QStringLiteral("%1=%2 selected=%3 faded=%4").arg(p->objectName(), p->text()).arg(p->isSelected()).arg(p->isFaded());
            return out;
        };
        const QList<std::function<void()>> changes{
            [] {},
            [&] { till.s()._seedSale({.saleDiscount = given("r4")}); }, // the second pill shows r4
            [&] { till.s().setWindowWidth(400); },                      // fewer pills, another caption
            [&] { till.s().setWindowWidth(1280); },
            // The active rule's pill takes it off, without a sheet.
            [&] {
                QTest::mouseClick(kept.pills()[1], Qt::LeftButton);
                QTRY_COMPARE(till.activeId(), std::int64_t(0));
            },
        };
        for (const auto &change : changes) {
            change();
            till.s().setState();
            SaleDiscountPills fresh(till.s());
            QCOMPARE(shown(kept), shown(fresh));
        }
        QVERIFY(till.dialogs.giveRequests.isEmpty());
        QCOMPARE(kept.pills()[1]->text(), QStringLiteral("r2 −10 %"));
    }

    void newCustomerStartsWithoutRedeemedPoints()
    {
        Till till({"plain"});
        till.s()._seedSale({.pointsToRedeem = 120});
        till.s()._updatePOSWithScanData(customerJson("gold"), false);
        QCOMPARE(till.s()._pointsToRedeem(), 0.0);
    }

    // An amount its discount takes whole is no sale: Enter books nothing (no confirmed
    // amount, no line) and says why; so does Pay for a typed line.
    void anAmountTheDiscountTakesWholeIsNotBooked_data()
    {
        QTest::addColumn<bool>("parts");
        QTest::newRow("typed amount, Enter") << false;
        QTest::newRow("a new line, Enter and a part") << true;
    }
    void anAmountTheDiscountTakesWholeIsNotBooked()
    {
        QFETCH(bool, parts);
        Till till({"typed"}, parts);
        till.s()._seedSale({.customer = customerJson(QString())});
        till.type(QStringLiteral("1000"));
        till.s()._setDiscount(given("typed", 15.0));
        QCOMPARE(till.s()._saleAmount(), 0.0);
        QCOMPARE(till.s()._grossAmount(), std::optional<double>(10.0));
        till.banners.clear();
        till.dialogs.partAnswers = {0};
        till.enter();
        QVERIFY(!till.s()._amountConfirmed());
        QVERIFY(till.s()._lines().isEmpty());
        QCOMPARE(till.banners.last().first, QStringLiteral("The discount takes the whole amount, so there is nothing to "
                                                            "book: remove the discount or type a larger amount."));
        if (parts) {
            till.banners.clear();
            till.dialogs.partAnswers = {0};
            mirevo::test::awaitTask(till.s()._showPaymentModal());
            QVERIFY(till.dialogs.payRequests.isEmpty());
            QVERIFY(till.s()._lines().isEmpty());
            QCOMPARE(till.banners.size(), 1);
        }
    }
};

MIREVO_TEST(TestTillSaleDiscounts)
#include "tst_till_sale_discounts.moc"
