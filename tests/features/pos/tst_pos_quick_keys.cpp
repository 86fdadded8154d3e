/*
 * Checks what a quick amount key does to a till sale through PosScreenState::_quickKeyPressed, on
 * a started till whose dialogs answer from a script. The helpers part and key build the settings
 * JSON for purchase parts and amount keys. Each test builds a Till with those settings, types
 * digits and presses keys, then reads the sale amount, the lines, the part requests and the
 * banners. The cases are: a till without parts, where the key adds to the typed amount and
 * confirms it; a whole-sale discount; a key bound to a part; a key that needs the chooser; and the
 * upper amount limit.
 */
#include "async_test.h"
#include "test_registry.h"

#include "fake_backend.h"
#include "till_fixture.h"
#include "fake_clock.h"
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
#include "features/pos/state/pos_screen_state.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

Json part(int id, const char *code)
{
    // Only the part with id 1 is marked default; its code doubles as its name in both languages.
    return Json{{"id", id}, {"code", code}, {"name", {{"lt", code}, {"en", code}}}, {"is_default", id == 1}};
}

Json key(double amount, const char *partCode = nullptr)
{
    Json k{{"type", "amount"}, {"label", "Key"}, {"amount", amount}};
    // Without a part code the key has no "part" field, so a till with parts must ask which part to
    // book to.
    if (partCode)
        k["part"] = partCode;
    return k;
}

// A started till of shop 1 with the given settings; its dialogs answer from a script.
struct Till : TillFixture
{
    explicit Till(const Json &settings) : TillFixture(TillOptions{Json::object(), settings}) {}
    // awaitTask blocks until the press's asynchronous task has finished, so the checks after a
    // press see its whole effect.
    void press(const Json &k) { mirevo::test::awaitTask(state->_quickKeyPressed(k)); }
};

} // namespace

class TestPosQuickKeys : public QObject
{
    Q_OBJECT
private slots:
    void withoutPartsTheKeyAddsAndConfirms()
    {
        Till till(Json::object());
        till.type(QStringLiteral("500"));
        till.press(key(2.5));
        // Typed digits are read as cents: "500" is 5.00, and the 2.50 key brings it to 7.50 and
        // confirms it.
        QCOMPARE(till.s()._saleAmount(), 7.5);
        QVERIFY(till.s()._amountConfirmed());
        till.press(key(2.5));
        // A second press adds to the confirmed amount: 7.50 + 2.50 = 10.00, and the amount field's
        // text follows.
        QCOMPARE(till.s()._saleAmount(), 10.0);
        QCOMPARE(till.s()._amountController().text, QStringLiteral("10.00"));
    }

    void aWholeSaleDiscountTakesItsShareOfTheNewGross()
    {
        Till till(Json::object());
        SaleDiscount rule;
        rule.id = 4;
        rule.name = QStringLiteral("Staff");
        rule.value = 10;
        till.s()._seedSale({.saleDiscount = GivenDiscount{rule, std::nullopt, {}, {}}});
        till.type(QStringLiteral("1000"));
        // "1000" gives a gross of 10.00, and the 10 % rule leaves 9.00 to pay.
        QCOMPARE(till.s()._grossAmount(), std::optional<double>(10.0));
        QCOMPARE(till.s()._saleAmount(), 9.0);
        till.press(key(5));
        // 10.00 gross plus 5.00, less 10 %.
        QCOMPARE(till.s()._grossAmount(), std::optional<double>(15.0));
        QCOMPARE(till.s()._saleAmount(), 13.5);
        // The discount is recomputed on the new gross: 15.00 × 10 % = 1.50, leaving 13.50.
        QCOMPARE(till.s()._saleDiscountAmount(), 1.5);
    }

    void aKeyBoundToAPartBooksStraightToIt()
    {
        Till till(Json{{"purchase_parts", Json::array({part(1, "goods"), part(2, "services")})}});
        QCOMPARE(till.s()._parts().size(), 2);
        till.type(QStringLiteral("999")); // typed, never booked: dropped
        till.press(key(3, "services"));
        till.press(key(3, "services"));
        // Each press books its own line, and no chooser is asked because the key names a part the
        // till knows.
        QCOMPARE(till.s()._lines().size(), 2);
        QCOMPARE(till.s()._lines()[1].part.code, QStringLiteral("services"));
        QCOMPARE(till.s()._saleAmount(), 6.0);
        QVERIFY(till.dialogs.partRequests.isEmpty());
    }

    void otherwiseThePartIsChosenAndADismissalBooksNothing_data()
    {
        QTest::addColumn<QString>("partCode"); // "" for none
        QTest::newRow("no part") << "";
        QTest::newRow("unknown part") << "rental";
    }
    void otherwiseThePartIsChosenAndADismissalBooksNothing()
    {
        QFETCH(QString, partCode);
        const QByteArray code = partCode.toUtf8();
        const Json k = key(4, partCode.isEmpty() ? nullptr : code.constData());
        Till till(Json{{"purchase_parts", Json::array({part(1, "goods"), part(2, "services")})}});
        // The first chooser request is answered with row 1, which is "services" counting from 0;
        // the second is dismissed.
        till.dialogs.partAnswers = {1, std::nullopt};
        till.press(k);
        QCOMPARE(till.dialogs.partRequests.size(), 1);
        QCOMPARE(till.s()._lines().size(), 1);
        QCOMPARE(till.s()._lines()[0].part.code, QStringLiteral("services"));
        QCOMPARE(till.s()._saleAmount(), 4.0);
        // Dismissed: no line, and the amount is the lines' sum again.
        till.press(k);
        QCOMPARE(till.dialogs.partRequests.size(), 2);
        QCOMPARE(till.s()._lines().size(), 1);
        QCOMPARE(till.s()._saleAmount(), 4.0);
        // After the dismissal no new line is left half typed.
        QVERIFY(!till.s()._typingNewLine());
    }

    // A key may book no more than the digit keys let anyone type (999 999.99): a settings
    // value past it books nothing and says so, and the sale keeps what it had.
    void aKeyPastTheLargestAmountIsRefused_data()
    {
        // The rows use the 999 999.99 ceiling: 5.00 typed plus 999 995 makes 1 000 000 and is
        // refused, while 5.00 plus 999 994.99 lands exactly on 999 999.99 and is accepted.
        QTest::addColumn<QString>("partCode"); // "-" for a till without parts, "" for a key without part
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<double>("saleAmount");
        QTest::newRow("huge, simple till") << "-" << 1e30 << true << 5.0;
        QTest::newRow("the sum with the typed amount passes it") << "-" << 999995.0 << true << 5.0;
        QTest::newRow("the sum reaches it exactly") << "-" << 999994.99 << false << 999999.99;
        QTest::newRow("huge, bound to a part") << "services" << 1e30 << true << 0.0;
        QTest::newRow("huge, part to be chosen") << "" << 1e30 << true << 0.0;
    }
    void aKeyPastTheLargestAmountIsRefused()
    {
        QFETCH(QString, partCode);
        QFETCH(double, amount);
        QFETCH(bool, refused);
        QFETCH(double, saleAmount);
        // "-" in the table means a till without parts; any other value, including "", means one
        // with two parts.
        const bool parts = partCode != u"-";
        Till till(parts ? Json{{"purchase_parts", Json::array({part(1, "goods"), part(2, "services")})}} : Json::object());
        till.dialogs.partAnswers = {1};
        if (!parts)
            till.type(QStringLiteral("500"));
        // code must outlive the key call, because constData points into its buffer.
        const QByteArray code = partCode.toUtf8();
        till.press(key(amount, parts && !partCode.isEmpty() ? code.constData() : nullptr));
        QCOMPARE(till.s()._saleAmount(), saleAmount);
        // No row books a line: the refused keys book nothing, and the accepted row is on a till
        // without parts, where a key changes the amount rather than adding a line.
        QVERIFY(till.s()._lines().isEmpty());
        QVERIFY(till.dialogs.partRequests.isEmpty());
        // A row counts as warned only when the latest banner is the over-limit text shown in the
        // warning colour.
        const bool warned = !till.banners.isEmpty() && till.banners.last().first == t(QStringLiteral("pos.amount_over_limit"))
                            && till.banners.last().second == PosScreenState::kWarningColor;
        QCOMPARE(warned, refused);
    }
};

MIREVO_TEST(TestPosQuickKeys)
#include "tst_pos_quick_keys.moc"
