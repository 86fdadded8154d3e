/*
 * Drives the points redemption screen through its keypad, quick-selection chips, keyboard and
 * apply button inside a shown overlay window. Each test checks the typed text, the money label,
 * the banners and the numbers passed to the apply callback. Each test builds a Panel, which holds
 * the host window and records every applied value. The sheet test instead awaits the coroutine
 * from showSheet and reads its answer. Each _data table feeds the test of the same name, and every
 * row runs on a fresh Panel.
 */
#include "test_registry.h"
#include "screenshot.h"

#include "async_test.h"
#include "gui_defaults.h"
#include "scripted_pos_dialogs.h"
#include "temp_env.h"

#include "core/theme/app_colors.h"
#include "features/pos/screens/points_redemption_screen.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

#include "sale_test_types.h"
using Amounts = QList<qint64>;

namespace {

// Ten points redeem for one currency unit, so one point is worth 0.10 and a limit of 4.00 allows
// at most 40 points.
const Json kRate10 = Json{{"points_per_currency_redemption", 10}, {"currency_amount_redemption", 1}};

// The panel in a shown window; applied numbers are collected.
struct Panel
{
    // Holds the screen as its page, so a Panel is used in place and never copied.
    OverlayHost host;
    PointsRedemptionScreen *screen;
    // Every value the screen applies is appended here in order; tests that expect a refusal check
    // that it stays empty.
    QList<std::int64_t> applied;

    Panel(std::int64_t balance, const Json &rules, double limit, std::int64_t initial = 0)
    {
        // The callback captures this, so the Panel must outlive the screen; balance, rules, limit
        // and initial points go straight to the screen.
        screen = new PointsRedemptionScreen(balance, rules, [this](std::int64_t p) { applied << p; }, limit, initial);
        host.setPage(screen);
        host.resize(420, 760);
        // The window must be exposed before the tests check isVisible on the quick-selection row
        // or click its buttons.
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
    }
    // Reads the amounts the screen computes itself, converted to the qint64 list used by the data
    // tables.
    Amounts quick() const
    {
        Amounts out;
        for (std::int64_t a : screen->_getQuickSelectionAmounts())
            out << a;
        return out;
    }
    // Chips are found by object name, pointsQuick_ followed by the amount, in the same order as
    // quick().
    QStringList chips() const
    {
        QStringList out;
        for (std::int64_t a : screen->_getQuickSelectionAmounts())
            out << screen->findChild<QAbstractButton *>(QStringLiteral("pointsQuick_") + QString::number(a))->text();
        return out;
    }
    // Each character clicks the keypad button named pointsKey_ plus that character, one click per
    // character.
    void press(const QString &keys)
    {
        for (QChar c : keys)
            QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("pointsKey_") + c), Qt::LeftButton);
    }
    // Banners are searched on the host window rather than on the screen.
    QList<TopBanner *> banners() const { return host.findChildren<TopBanner *>(); }
};

} // namespace

class TestPointsRedemption : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Texts and colours are compared literally, so the theme and language are fixed once for
        // every test.
        useLightThemeInEnglish();
    }

    void quickAmounts_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<double>("limit");
        QTest::addColumn<Json>("rules");
        QTest::addColumn<Amounts>("amounts");
        QTest::addColumn<QStringList>("chips");
        // At ten points per unit, a 20.00 limit allows 200 points, which is under the 500 balance.
        // The chips are quarters of 200, and each label gives its share of the limit: 50 points
        // are 5.00, or 25% of 20.00.
        QTest::newRow("limit 20.00, 500 points: the balance is worth too much")
            << qint64(500) << 20.0 << kRate10 << Amounts{50, 100, 150, 200}
            << QStringList{"25% · 50 points", "50% · 100 points", "75% · 150 points", "100% · 200 points"};
        // The quarter steps stop at the 80 balance: 50 fits and 100 does not, so the balance
        // itself becomes the last chip, 8.00 being 40% of the limit.
        QTest::newRow("limit 20.00, 80 points") << qint64(80) << 20.0 << kRate10 << Amounts{50, 80}
                                                << QStringList{"25% · 50 points", "40% · 80 points"};
        // With limit 0 and empty rules the chips are quarters of the 120 balance and every label
        // reads 0%.
        QTest::newRow("no limit: shares of the balance") << qint64(120) << 0.0 << Json::object() << Amounts{30, 60, 90, 120}
                                                         << QStringList{"0% · 30 points", "0% · 60 points", "0% · 90 points", "0% · 120 points"};
        // A minimum of 100 above the 80 balance leaves no chip, so the whole quick-selection row
        // must be hidden.
        QTest::newRow("minimum over the balance") << qint64(80) << 0.0 << Json{{"min_points_for_redemption", 100}} << Amounts{}
                                                  << QStringList{};
    }
    void quickAmounts()
    {
        QFETCH(qint64, balance);
        QFETCH(double, limit);
        QFETCH(Json, rules);
        QFETCH(Amounts, amounts);
        QFETCH(QStringList, chips);
        Panel p(balance, rules, limit);
        QCOMPARE(p.quick(), amounts);
        QCOMPARE(p.chips(), chips);
        // The row is visible exactly when there is at least one amount.
        QCOMPARE(p.screen->findChild<QWidget *>(QStringLiteral("pointsQuickSelection"))->isVisible(), !amounts.isEmpty());
    }

    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("money");
        // Balance 45 and limit 4.00 allow 40 points: 4 is 0.40, but the 5 would make 45, worth
        // 4.50, so it is dropped.
        QTest::newRow("a digit past the limit is refused") << "45" << "4" << "−€0.40";
        QTest::newRow("within the limit") << "40" << "40" << "−€4.00";
        // The typed text keeps the zero, yet applying passes 7, since the expected number is
        // typed.toLongLong().
        QTest::newRow("leading zero stays") << "07" << "07" << "−€0.70";
        // 46 exceeds the 45 balance, and its 4.60 also exceeds the limit, so only the 4 stays.
        QTest::newRow("past the balance") << "46" << "4" << "−€0.40";
    }
    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(QString, typed);
        QFETCH(QString, money);
        Panel p(45, kRate10, 4.0);
        p.press(keys);
        QCOMPARE(p.screen->typedText(), typed);
        QCOMPARE(p.screen->findChild<QLabel *>(QStringLiteral("pointsTyped"))->text(), typed);
        // The money label shows the typed points as a negative amount with a minus sign.
        QCOMPARE(p.screen->findChild<QLabel *>(QStringLiteral("pointsMoney"))->text(), money);
        QTest::mouseClick(p.screen->findChild<QAbstractButton *>(QStringLiteral("pointsApply")), Qt::LeftButton);
        // Clicking apply with an accepted value calls the callback exactly once with that number.
        QCOMPARE(p.applied, QList<std::int64_t>{typed.toLongLong()});
    }

    // Typing refuses a number past the balance or the limit, but the points already set on
    // the sale come in as they are: the checks on applying catch those.
    void applyChecks_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<Json>("rules");
        QTest::addColumn<double>("limit");
        QTest::addColumn<qint64>("initial");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QColor>("color");
        // An empty or zero entry gets a warning banner in a colour other than the error colour.
        QTest::newRow("nothing typed") << qint64(80) << Json::object() << 0.0 << qint64(0) << "" << "Enter the number of points"
                                       << QColor(0xF59E0B);
        QTest::newRow("zero typed") << qint64(80) << Json::object() << 0.0 << qint64(0) << "0" << "Enter the number of points"
                                    << QColor(0xF59E0B);
        // Typing 80 passes the keypad checks against the 80 balance but fails the 100 minimum when
        // applied.
        QTest::newRow("below the minimum") << qint64(80) << Json{{"min_points_for_redemption", 100}} << 0.0 << qint64(0) << "80"
                                           << "Redeem at least 100 points" << AppColors::bannerError();
        // Initial 120 is over the 80 balance; no keys are pressed, so applying checks the initial
        // value.
        QTest::newRow("more than the balance") << qint64(80) << kRate10 << 0.0 << qint64(120) << ""
                                               << "The customer does not have that many points" << AppColors::bannerError();
        // The initial 50 points are worth 5.00 at ten per unit, above the 4.00 limit.
        QTest::newRow("worth more than the limit") << qint64(500) << kRate10 << 4.0 << qint64(50) << ""
                                                   << "Points may pay at most €4.00 of this sale" << AppColors::bannerError();
    }
    void applyChecks()
    {
        QFETCH(qint64, balance);
        QFETCH(Json, rules);
        QFETCH(double, limit);
        QFETCH(qint64, initial);
        QFETCH(QString, keys);
        QFETCH(QString, message);
        QFETCH(QColor, color);
        Panel p(balance, rules, limit, initial);
        p.press(keys);
        // Return on the keypad widget starts the same apply checks as the button.
        QTest::keyClick(p.screen->keys(), Qt::Key_Return);
        QVERIFY(p.applied.isEmpty());
        QCOMPARE(p.banners().size(), 1);
        QCOMPARE(p.banners().first()->message(), message);
        QCOMPARE(p.banners().first()->color(), color);
        // After a refused apply the entry is left unchanged: the initial value when one was given,
        // otherwise the keys typed.
        const QString typed = initial > 0 ? QString::number(initial) : keys;
        QCOMPARE(p.screen->typedText(), typed);
    }

    void keyboardAndInitialPoints()
    {
        // Balance 160 gives quarter chips 40, 80, 120 and 160, so the initial 40 matches a chip
        // and starts with it checked.
        Panel p(160, Json::object(), 0, 40);
        QCOMPARE(p.screen->typedText(), QStringLiteral("40"));
        auto *chip40 = p.screen->findChild<QAbstractButton *>(QStringLiteral("pointsQuick_40"));
        QVERIFY(chip40->isChecked());
        // Backspace removes one digit; 4 no longer matches a chip, so the check goes away.
        QTest::keyClick(p.screen->keys(), Qt::Key_Backspace);
        QCOMPARE(p.screen->typedText(), QStringLiteral("4"));
        QVERIFY(!chip40->isChecked());
        QTest::mouseClick(p.screen->findChild<QAbstractButton *>(QStringLiteral("pointsQuick_80")), Qt::LeftButton);
        QCOMPARE(p.screen->typedText(), QStringLiteral("80"));
        // Delete clears the whole entry; typedText is then empty while the label shows 0.
        QTest::keyClick(p.screen->keys(), Qt::Key_Delete);
        QCOMPARE(p.screen->typedText(), QString());
        QCOMPARE(p.screen->findChild<QLabel *>(QStringLiteral("pointsTyped"))->text(), QStringLiteral("0"));
        // Empty rules fall back to ten points per unit, so 25 points convert to 2.5.
        QCOMPARE(p.screen->rateText(), QStringLiteral("10 = €1"));
        QCOMPARE(p.screen->_calculateDiscountAmount(25), 2.5);
        // The currency amount is given as a real number here, and the rate text shows it as 1.0.
        Panel real(160, Json{{"points_per_currency_redemption", 20}, {"currency_amount_redemption", 1.0}}, 0);
        QCOMPARE(real.screen->rateText(), QStringLiteral("20 = €1.0"));
    }

    void sheetAnswersTheAppliedPoints()
    {
        OverlayHost host;
        auto *page = new QWidget;
        host.setPage(page);
        host.resize(420, 860);
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
        // The outer optional is set only when the coroutine returns; the inner one is what
        // showSheet answered.
        std::optional<std::optional<std::int64_t>> answer;
        // The lambda coroutine runs until showSheet suspends, then control comes back here with
        // the sheet open; answer stays on this stack until QTRY_VERIFY sees it filled.
        [](QWidget *page, auto *out) -> QCoro::Task<void> {
            *out = co_await PointsRedemptionScreen::showSheet(page, 640, kRate10, 6.25, 0);
        }(page, &answer);
        auto *screen = host.findChild<PointsRedemptionScreen *>();
        QVERIFY(screen);
        // The 6.25 limit at ten points per unit is 62.5 points, and 31 is half of that rounded
        // down.
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("pointsQuick_31")), Qt::LeftButton);
        // The screenshot is taken with the 31 chip selected, before apply is clicked.
        saveShot(&host, QStringLiteral("points_redemption_phone"));
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("pointsApply")), Qt::LeftButton);
        // The answer arrives through the event loop, so the check retries until it is set.
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<std::int64_t>(31));
    }
};

MIREVO_TEST(TestPointsRedemption)
#include "tst_points_redemption.moc"
