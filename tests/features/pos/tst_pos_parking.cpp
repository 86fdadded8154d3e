/*
 * Tests for parking and resuming till sales: what counts as a sale worth parking, what a parked
 * sale keeps and restores, and how a full disk or a damaged stored list is reported. They also
 * cover how stored discounts and figures are checked on resume, and how the parked-list rows are
 * built. Each test builds a Till fixture (a signed-in, offline till of shop 1 on a fake clock) and
 * drives PosScreenState through its tasks. Results are read back from ParkedSales(1), from raw
 * preferences and from the banners the fixture records as text and colour pairs. Some tests write
 * raw text under the shop's preferences key to simulate a damaged store before resuming.
 */
#include "async_test.h"
#include "test_registry.h"

#include "fake_backend.h"
#include "till_fixture.h"
#include "fake_clock.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"
#include "till_session.h"
#include "file_size_limit.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/offline_service.h"
#include "core/services/preferences.h"
#include "core/services/sync_service.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/parked_sales.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/sale/transaction_request.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/pos_screen_state.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Builds a purchase-part JSON whose Lithuanian and English names are the same text.
Json partJson(int id, const char *code, const char *lt)
{
    return Json{{"id", id}, {"code", code}, {"name", {{"lt", lt}, {"en", lt}}}};
}

// Two parts, goods with id 1 and services with id 2; the resume tests expect shop part 1 to carry
// the name "Prekės".
Json settingsWithParts()
{
    return Json{{"purchase_parts", Json::array({partJson(1, "goods", "Prekės"), partJson(2, "services", "Paslaugos")})}};
}

// A 10 percent rule with no minimum amount; partIds restricts it to those part ids, and the
// default null leaves the list unset.
Json rule(int id, const char *name, bool approval, Json partIds = nullptr)
{
    return Json{{"id", id},       {"name", name},          {"type", "percent"}, {"value", 10},
                {"min_amount", 0}, {"purchase_part_ids", partIds}, {"manager_approval", approval}};
}

// A signed-in, offline till of shop 1 on a fake clock.
struct Till : TillFixture
{
    // The given settings go in as the second TillOptions field, next to an empty object.
    explicit Till(const Json &settings = settingsWithParts()) : TillFixture(TillOptions{Json::object(), settings}) {}
    // Both helpers block until the state's task completes, so the checks that follow see the
    // finished park or resume.
    void park() { mirevo::test::awaitTask(state->_parkSale()); }
    void resume(const QString &id) { mirevo::test::awaitTask(state->_resumeSale(id)); }
    // Reads shop 1's list from the store itself, not from the screen state, so it shows what was
    // actually written.
    QList<ParkedSale> stored() { return ParkedSales(1).all(); }
    // A sale of one goods line and a named customer.
    void openSale(double gross, const char *customer)
    {
        // Seeds customer, amount and one line in a single call, putting the line on the first of
        // the till's parts.
        s()._seedSale({.customer = Json{{"owner", {{"name", customer}}}},
                       .saleAmount = gross,
                       .lines = QList<PurchaseLine>{PurchaseLine::of(s()._parts().front(), gross)}});
    }
};

} // namespace

class TestPosParking : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    void onlyAnOpenSaleIsParked_data()
    {
        QTest::addColumn<QByteArray>("customer");
        QTest::addColumn<QByteArray>("cart");
        QTest::addColumn<bool>("parked");
        // A customer with no cart or amount is not an open sale, so nothing is parked.
        QTest::newRow("customer alone") << QByteArray(R"({"owner": {"name": "Ona"}, "card": {"id": 4}})")
                                        << QByteArray("[]") << false;
        // A cart holding only a zero-price coupon line still counts as an open sale and is parked.
        QTest::newRow("coupon line only") << QByteArray("{}")
                                          << QByteArray(R"([{"id": "c1", "price": 0, "coupon_id": 9}])") << true;
    }
    void onlyAnOpenSaleIsParked()
    {
        QFETCH(QByteArray, customer);
        QFETCH(QByteArray, cart);
        QFETCH(bool, parked);
        Till till;
        till.s()._seedSale({.customer = *parseJson(customer)});
        // Customer and cart are seeded in separate calls, so each row sets only one of them.
        till.s()._seedSale({.cart = *parseJson(cart)});
        till.park();
        QCOMPARE(till.stored().size(), parked ? 1 : 0);
        // The screen's parked counter must match the number of stored sales.
        QCOMPARE(till.s()._parkedCount, parked ? 1 : 0);
        if (parked) {
            // The stored amount follows the cart's price: a single line priced 0 gives 0.
            QCOMPARE(till.stored()[0].amount, 0.0);
            QVERIFY(till.stored()[0].state["cart"] == *parseJson(cart));
            QVERIFY(till.s()._cart().empty());
            QCOMPARE(till.banners.last().first, QStringLiteral("Sale parked"));
        }
    }

    void parkedSaleComesBackAndResumingParksTheOpenOne()
    {
        Till till;
        till.openSale(12.5, "Ona");
        till.s()._seedSale({.description = QStringLiteral("gift wrap")});
        till.park();
        // Parking empties the till, including the scanned customer data.
        QVERIFY(!till.s()._hasOpenSale());
        QVERIFY(till.s()._currentScanData().empty());
        const QString first = till.stored().front().id;
        QCOMPARE(till.stored().front().customer, QStringLiteral("Ona"));

        till.openSale(3, "Jonas"); // parked within the same tick as the first: still its own id
        // Resuming while Jonas's sale is open parks it first, so the list holds Jonas under a new
        // id and Ona's entry is gone.
        till.resume(first);
        const QList<ParkedSale> left = till.stored();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].customer, QStringLiteral("Jonas"));
        QVERIFY(left[0].id != first);
        QCOMPARE(till.s()._parkedCount, 1);

        // Resuming restores the amount, the line with its part, the description and the scanned
        // customer.
        QCOMPARE(till.s()._saleAmount(), 12.5);
        QCOMPARE(till.s()._lines().size(), 1);
        QCOMPARE(till.s()._lines()[0].part.code, QStringLiteral("goods"));
        QCOMPARE(till.s()._description(), QStringLiteral("gift wrap"));
        QVERIFY(till.s()._discountChosenByStaff());
        QVERIFY(till.s()._currentScanData() == (Json{{"owner", {{"name", "Ona"}}}}));

        // The before-leave hook (lock, update) parks through the same path.
        mirevo::test::awaitTask((*beforeLeaveHook())());
        QCOMPARE(till.stored().size(), 2);
        QCOMPARE(till.stored().back().customer, QStringLiteral("Ona"));
    }

    // Parked means on disk: a park the device did not take keeps the sale open and says
    // so, and the before-leave hook reports it to whoever wanted to leave.
    void parkOnAFullDiskKeepsTheSaleOpen()
    {
        Till till;
        till.openSale(12.5, "Ona");
        {
            // Caps file size at 16 bytes over the current preferences file, too small to hold a
            // parked sale; the cap holds only inside this block.
            FileSizeLimit full(QFileInfo(Preferences::filePath()).size() + 16);
            // Both the direct park and the hook report failure through their task result.
            QVERIFY(!mirevo::test::awaitTask(till.s()._parkSale()));
            QVERIFY(!mirevo::test::awaitTask(runBeforeLeaveHook()));
        }
        QVERIFY(till.s()._hasOpenSale());
        QCOMPARE(till.s()._saleAmount(), 12.5);
        QCOMPARE(till.s()._parkedCount, 0);
        QCOMPARE(till.banners.last().first,
                 QStringLiteral("The sale could not be parked: the device's disk is full. The sale stays open in the till; "
                                "free up disk space and try again."));
        QVERIFY(till.stored().isEmpty());
        // Reloads preferences from the same file, to check that nothing of the failed park reached
        // disk.
        Preferences::setFilePath(Preferences::filePath()); // as after a restart
        QVERIFY(till.stored().isEmpty());

        // With room again the same sale parks, once.
        QVERIFY(mirevo::test::awaitTask(runBeforeLeaveHook()));
        QCOMPARE(till.stored().size(), 1);
        QVERIFY(!till.s()._hasOpenSale());
    }

    // The banner about a parked list that could not be read says its text was kept aside
    // only once a write has kept it: opening the list writes nothing, parking over it does.
    void damagedListBannerSaysKeptAsideOnlyOnceItWas_data()
    {
        QTest::addColumn<bool>("park");
        QTest::addColumn<QString>("banner");
        QTest::newRow("list opened") << false << "Some parked sales could not be read";
        QTest::newRow("a sale parked over it")
            << true << "Some parked sales could not be read; their stored text was kept aside";
    }
    void damagedListBannerSaysKeptAsideOnlyOnceItWas()
    {
        QFETCH(bool, park);
        QFETCH(QString, banner);
        Till till;
        // One entry is an object with only an id, the other is a bare string, so the list cannot
        // be read in full.
        const QString damaged = QStringLiteral(R"([{"id": "p1"}, "not a sale"])");
        Preferences::setString(QStringLiteral("pos_parked_sales_1"), damaged);
        if (park) {
            till.openSale(12.5, "Ona");
            till.park();
        } else {
            // Only opens the parked list, which reads the store and writes nothing.
            mirevo::test::awaitTask(till.s()._showParkedSales());
        }
        QStringList texts;
        for (const auto &b : till.banners)
            texts << b.first;
        QVERIFY2(texts.contains(banner), qPrintable(texts.join(u'|')));
        QVERIFY(!texts.contains(park ? QStringLiteral("Some parked sales could not be read")
                                     : QStringLiteral("Some parked sales could not be read; their stored text was kept aside")));
        // The damaged text is copied under the backup key only when a park writes over it.
        QCOMPARE(Preferences::getString(QStringLiteral("pos_parked_sales_1_backup")),
                 park ? std::optional<QString>(damaged) : std::nullopt);
    }

    // A stored discount comes back when it still fits; one that no longer fits its part goes
    // with the usual warning; one that needed a manager's approval (never stored) goes too,
    // and the amber banner names it, on a line or on the whole sale.
    void resumedDiscounts_data()
    {
        QTest::addColumn<Json>("discount");
        QTest::addColumn<bool>("wholeSale");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QStringList>("banners");
        // With the shop's goods part and a 10% rule that still applies, gross 100 comes back as
        // 90.
        QTest::newRow("fits: kept") << Json{{"rule", rule(5, "Ten", false)}, {"typed", nullptr}, {"reason", ""}} << false
                                    << 90.0 << QStringList{};
        QTest::newRow("manager approval on a line: dropped and named")
            << Json{{"rule", rule(6, "Boss", true)}, {"typed", nullptr}, {"reason", "ok"}} << false << 100.0
            << QStringList{"The sale goes on without the manager-approved discount Boss. Give it again if it still applies."};
        QTest::newRow("manager approval on the sale: dropped and named")
            << Json{{"rule", rule(6, "Boss", true)}, {"typed", nullptr}, {"reason", "ok"}} << true << 100.0
            << QStringList{"The sale goes on without the manager-approved discount Boss. Give it again if it still applies."};
        QTest::newRow("no longer fits the part: dropped with a warning")
            << Json{{"rule", rule(7, "Services only", false, Json::array({2}))}, {"typed", nullptr}, {"reason", ""}} << false
            << 100.0 << QStringList{"The discount Services only does not apply to this line"};
    }
    void resumedDiscounts()
    {
        QFETCH(Json, discount);
        QFETCH(bool, wholeSale);
        QFETCH(double, amount);
        QFETCH(QStringList, banners);
        // Whole-sale rows run with no purchase parts configured.
        Till till(wholeSale ? Json::object() : settingsWithParts());
        Json state;
        if (wholeSale) {
            // The whole-sale state holds 90 after a discount on gross 100, marked confirmed.
            state = Json{{"amount", 90}, {"gross", 100}, {"discount", discount}, {"confirmed", true}};
        } else {
            // The stored line amount 1 is kept apart from gross on purpose: the expected amount
            // shows resume recomputes it from gross, giving 90 with the rule kept and 100 with it
            // dropped.
            const Json line = Json{{"amount", 1}, {"gross", 100}, {"discount", discount}, {"part", partJson(1, "goods", "x")}};
            state = Json{{"lines", Json::array({line})}, {"amount", 1}};
        }
        // Added straight to the store with id p1, no customer and a listed amount of 90.
        ParkedSales(1).add(ParkedSale(QStringLiteral("p1"), till.clock.now(), QString(), 90, state));
        // Clears earlier banners so only those raised by the resume are compared.
        till.banners.clear();
        till.resume(QStringLiteral("p1"));
        QCOMPARE(till.s()._saleAmount(), amount);
        if (!wholeSale) {
            QCOMPARE(till.s()._lines().size(), 1);
            QCOMPARE(till.s()._lines()[0].amount, amount);
            // The part's name comes from the shop's current settings ("Prekės"), not the stored
            // "x".
            QCOMPARE(till.s()._lines()[0].part.name.front().second, QStringLiteral("Prekės")); // the shop's part now
        } else {
            QVERIFY(!till.s()._saleDiscount());
        }
        QStringList shown;
        for (const auto &b : till.banners) {
            shown << b.first;
            // Every banner raised on resume is in the warning colour.
            QCOMPARE(b.second, PosScreenState::kWarningColor);
        }
        QCOMPARE(shown, banners);
    }

    // The parked list names what the sale comes to once resumed: the request's "amount" of
    // the resumed sale. An amount typed over the lines and erased (or typed and not booked)
    // is no part of it, nor a manager's discount, which resuming does not keep; the tier is
    // taken off only when paying. Parked by F8 or by the idle lock alike.
    void theRowNamesWhatTheResumedSaleSends_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("idleLock");
        QTest::addColumn<QString>("shown"); // the row's amount
        // 2500 is booked as €25.00 by enter, then 5 is typed and erased, leaving only the booked
        // line.
        const QStringList erased5{"type 2500", "enter", "type 5", "backspace"};
        QTest::newRow("a new amount typed and erased") << "simple" << erased5 << false << "€25.00";
        QTest::newRow("a new amount typed and erased, four digits")
            << "simple" << QStringList{"type 2500", "enter", "type 2001", "backspace", "backspace", "backspace", "backspace"} << false
            << "€25.00";
        QTest::newRow("a new amount typed over the line") << "simple" << QStringList{"type 2500", "enter", "type 500"} << false << "€25.00";
        QTest::newRow("a customer with a tier") << "simple" << QStringList{"card MRV-100001", "type 2500", "enter"} << false << "€25.00";
        QTest::newRow("a manager's discount") << "simple" << QStringList{"type 2000", "enter", "manager"} << false << "€20.00";
        QTest::newRow("a catalogue till's cart with a key") << "full" << QStringList{"product", "key"} << false << "€5.70";
        QTest::newRow("parked by the idle lock") << "simple" << erased5 << true << "€25.00";
    }
    void theRowNamesWhatTheResumedSaleSends()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, steps);
        QFETCH(bool, idleLock);
        QFETCH(QString, shown);
        Json settings = settingsWithParts();
        // Marks goods as the default part; the manager rule is set to 15 percent, so a €20.00 line
        // drops to €17.00.
        settings["purchase_parts"][0]["is_default"] = true;
        settings["discount_rules"] = Json::array({rule(6, "Boss", true)});
        settings["discount_rules"][0]["value"] = 15;
        // One amount quick key: €2.50 on goods, so a €3.20 product plus the key makes €5.70 in the
        // full-till row.
        settings["quick_keys"] = Json::parse(R"([{"type": "amount", "label": "Kava", "amount": 2.5, "part": "goods"}])");
        Till till(settings);
        PosScreenState &s = till.s();
        if (kind == u"full")
            s.setState([&] { s._posType = QStringLiteral("full"); });
        for (const QString &step : steps) {
            // The step's argument is the text after the first space, or empty for one-word steps.
            const QString arg = step.section(u' ', 1);
            if (step.startsWith(u"type")) {
                till.type(arg);
            } else if (step == u"enter") {
                // Queues part index 0 as the answer to a part-choice dialog, in case enter asks
                // for one.
                till.dialogs.partAnswers.push_back(0);
                awaitTask(s._onEnterPressed());
            } else if (step == u"backspace") {
                s._onBackspacePressed();
            } else if (step.startsWith(u"card")) {
                awaitTask(s._handleCardScan(arg));
            } else if (step == u"manager") {
                // The queued answer gives the front rule with no typed value, reason "ok" and a
                // manager name.
                till.dialogs.giveAnswers.push_back(GivenDiscount{s._discountRules.front(), std::nullopt, QStringLiteral("ok"),
                                                                 QStringLiteral("Manager")});
                awaitTask(s._toggleDiscount(s._discountRules.front()));
                QCOMPARE(s._lines().back().amount, 17.0);
            } else if (step == u"product") {
                s._addToCart(Json::parse(R"({"id": 101, "name": "Kava su pienu", "price": 3.2, "regular_price": 3.2})"));
            } else if (step == u"key") {
                awaitTask(s._quickKeyPressed(s._quickKeys[0]));
            }
        }
        if (idleLock)
            awaitTask(s._beforeLeave()); // what the idle lock asks of the till before it locks
        else
            till.park();
        // Polls, letting the event loop run, until the till is empty after parking.
        QTRY_VERIFY(s._saleIsEmpty());
        const QList<ParkedSale> parked = till.stored();
        QCOMPARE(parked.size(), 1);
        // Builds the rows from the stored list at the fake clock's current time.
        const QList<ParkedSaleRow> rows = PosScreenState::_parkedRows(parked, till.clock.now());
        QVERIFY2(rows[0].subtitle.startsWith(shown), qPrintable(rows[0].subtitle));

        till.resume(parked[0].id);
        QTRY_VERIFY(!s._saleIsEmpty());
        // The resumed sale's request amount, as text, must equal the stored amount, and its
        // formatted form must equal what the row showed.
        const Json body = createTransactionBody(s._transactionSale());
        QCOMPARE(jsonText(body["amount"]), money::toText(parked[0].amount));
        QCOMPARE(money::format(parked[0].amount), shown);
    }

    // A damaged store never gives a negative, endless or oversized sale: its figures are held
    // to what the till could have typed.
    void damagedFiguresAreBounded_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("points");
        // Negative amounts and points are clamped to 0.
        QTest::newRow("negative amount and points") << Json{{"amount", -5}, {"points_to_redeem", -40}} << 0.0 << 0.0;
        // 1e300 is held to 999999.99, the largest amount the till can type.
        QTest::newRow("amount past any int64 cents") << Json{{"amount", 1e300}, {"gross", 1e300}} << 999999.99 << 0.0;
        // A 5e15 line and a negative line must both stay within 0 to 999999.99, and the sale total
        // is held to 999999.99 as well.
        QTest::newRow("a line past the largest amount")
            << Json{{"lines", Json::array({Json{{"gross", 5e15}, {"part", partJson(1, "goods", "x")}},
                                           Json{{"gross", -3}, {"part", partJson(1, "goods", "x")}}})}}
            << 999999.99 << 0.0;
    }
    void damagedFiguresAreBounded()
    {
        QFETCH(Json, stored);
        QFETCH(double, amount);
        QFETCH(double, points);
        Till till;
        ParkedSales(1).add(ParkedSale(QStringLiteral("p1"), till.clock.now(), QString(), 1, stored));
        till.resume(QStringLiteral("p1"));
        QCOMPARE(till.s()._saleAmount(), amount);
        QCOMPARE(till.s()._pointsToRedeem(), points);
        for (const PurchaseLine &line : till.s()._lines())
            QVERIFY(line.amount >= 0 && line.amount <= 999999.99);
    }

    void vanishedPartKeepsItsStoredFields()
    {
        Till till;
        // Part id 77 is not among the shop's parts, so the stored part has nothing to be refreshed
        // from.
        const Json part = Json{{"id", 77}, {"code", "gifts"}, {"name", {{"lt", "Dovanos"}}}, {"discount_percent", 5}};
        ParkedSales(1).add(ParkedSale(QStringLiteral("p1"), till.clock.now(), QString(), 20,
                                      Json{{"lines", Json::array({Json{{"gross", 20}, {"part", part}}, 42})}}));
        till.resume(QStringLiteral("p1"));
        QCOMPARE(till.s()._lines().size(), 1);
        const PurchasePart &p = till.s()._lines()[0].part;
        // The part's JSON comes back exactly as stored, while fields it never had take defaults:
        // multiplier 1 and no maximum points.
        QVERIFY(p.toJson() == part);
        QCOMPARE(p.points_multiplier, 1.0);
        QVERIFY(!p.max_points);
        QCOMPARE(till.s()._saleAmount(), 20.0);
    }

    void listIsNewestFirstAndStaleFromADay_data()
    {
        QTest::addColumn<int>("ageMinutes");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("stale");
        // Under 24 hours the subtitle has the amount and time only.
        QTest::newRow("23:59") << 23 * 60 + 59 << "€4.50 · 10:00" << false;
        // From exactly 24 hours on, it shows the full date and the stale note.
        QTest::newRow("24:00") << 24 * 60 << "€4.50 · 2026-12-13 10:00 · over a day old" << true;
    }
    void listIsNewestFirstAndStaleFromADay()
    {
        QFETCH(int, ageMinutes);
        QFETCH(QString, subtitle);
        QFETCH(bool, stale);
        const QDateTime parked(QDate(2026, 12, 13), QTime(10, 0));
        // Both sales share one parked time; the later list entry is still shown first.
        const QList<ParkedSale> sales{ParkedSale(QStringLiteral("old"), parked, QString(), 4.5, Json::object()),
                                      ParkedSale(QStringLiteral("new"), parked, QStringLiteral("Ona"), 1, Json::object())};
        const QList<ParkedSaleRow> rows = PosScreenState::_parkedRows(sales, parked.addSecs(ageMinutes * 60));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].id, QStringLiteral("new"));
        QCOMPARE(rows[0].title, QStringLiteral("Ona"));
        // An empty customer is titled "No customer".
        QCOMPARE(rows[1].title, QStringLiteral("No customer"));
        QCOMPARE(rows[1].subtitle, subtitle);
        QCOMPARE(rows[1].stale, stale);
    }

    void deletingFromTheListDropsTheCount()
    {
        Till till;
        till.openSale(5, "Ona");
        till.park();
        till.openSale(6, "Jonas");
        till.park();
        QCOMPARE(till.s()._parkedCount, 2);
        const QString newest = till.stored().back().id;
        // A choice whose second field is true deletes the chosen sale rather than resuming it, as
        // the checks below show.
        till.dialogs.parkedAnswers.push_back(ParkedSaleChoice{newest, true});
        mirevo::test::awaitTask(till.s()._showParkedSales());
        QCOMPARE(till.dialogs.parkedRequests.size(), 1);
        // The dialog lists the newest sale first.
        QCOMPARE(till.dialogs.parkedRequests[0].rows[0].id, newest);
        QCOMPARE(till.s()._parkedCount, 1);
        QVERIFY(!till.s()._hasOpenSale());

        // A false choice resumes the oldest sale, Ona's €5.
        till.dialogs.parkedAnswers.push_back(ParkedSaleChoice{till.stored().front().id, false});
        mirevo::test::awaitTask(till.s()._showParkedSales());
        QCOMPARE(till.s()._saleAmount(), 5.0);
        QCOMPARE(till.s()._parkedCount, 0);
    }

    void unreadableStoreWarnsOnceAndKeepsTheText()
    {
        Till till;
        // The stored entry's amount is a string, so the list cannot be read.
        Preferences::setString(QStringLiteral("pos_parked_sales_1"), QStringLiteral("[{\"amount\": \"x\"}]"));
        till.banners.clear();
        till.openSale(5, "Ona");
        till.park();
        till.openSale(6, "Jonas");
        till.park();
        QCOMPARE(till.stored().size(), 2);
        int warnings = 0;
        for (const auto &b : till.banners)
            warnings += b.second == PosScreenState::kWarningColor;
        // Two parks over the unreadable list raise only one warning banner.
        QCOMPARE(warnings, 1);
        // The original text is kept under the backup key even after two parks write the list.
        QCOMPARE(*Preferences::getString(QStringLiteral("pos_parked_sales_1_backup")),
                 QStringLiteral("[{\"amount\": \"x\"}]"));
    }
};

MIREVO_TEST(TestPosParking)
#include "tst_pos_parking.moc"
