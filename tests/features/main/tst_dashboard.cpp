/*
 * Checks the dashboard in two layers: pure formatting, chart-model and activity-text functions
 * called directly, then whole screens built by shownDashboard over a SignedIn session on the fake
 * backend. AnswerGate replaces the statistics fetch with coroutines that stay suspended until the
 * test answers them, so answers can be released in any order to check that only the newest load
 * shows and that every load still ends its loading or refreshing flag. The other screen tests
 * fetch from the sample data or from a fetch that answers at once. The screenshots test runs every
 * sample shop in both themes and two sizes, putting the light theme back at the end.
 */
#include "test_registry.h"
#include "sample_data.h"
#include "screenshot.h"
#include "gui_defaults.h"
#include "pressed_look.h"
#include "temp_env.h"
#include "till_session.h"
#include "async_test.h"

#include "core/providers/auth_provider.h"
#include "core/theme/app_theme.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/stat_format.h"
#include "features/dashboard/widgets/performance_chart.h"
#include "features/dashboard/widgets/recent_activity.h"
#include "features/dashboard/widgets/stat_card.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QScrollArea>
#include <QScrollBar>
#include <QFile>
#include <QApplication>
#include <QTest>

#include <ctime>
#include <deque>
#include <memory>

using namespace mirevo;
using namespace mirevo::test;

// Lets PerformanceDataPoint, and so lists of it, travel through the QTest data columns of
// chartScaleAndBars.
Q_DECLARE_METATYPE(mirevo::PerformanceDataPoint)

namespace {

// Settled whether or not a picture is asked for: the test goes on from the same place.
void shot(QWidget *w, const QString &name)
{
    // Posted events such as layout requests are delivered first, then the rest of the queue, so
    // the picture and the steps after it see the same settled widgets.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    saveShot(w, name);
}

// Only the customer total is set; the tests compare it to tell which of several answers is the one
// on screen.
ShopStatistics statsWith(qint64 customers)
{
    ShopStatistics s;
    s.totalCustomers = customers;
    return s;
}

// Statistics answers the test releases one by one, in any order.
class AnswerGate : public QObject
{
    Q_OBJECT
public:
    // One outstanding request; the Pending is held both by the suspended coroutine and by the
    // asked list.
    struct Pending
    {
        // A bare QObject whose objectNameChanged signal serves as the one-shot release for this
        // request.
        std::shared_ptr<QObject> signal = std::make_shared<QObject>();
        ApiResponseT<ShopStatistics> answer;
    };

    // The returned fetch captures this, so the gate must outlive every coroutine it hands out; the
    // tests declare it before the screen, so the screen is destroyed first.
    DashboardScreenState::Fetch fetch()
    {
        return [this](qint64) -> QCoro::Task<ApiResponseT<ShopStatistics>> {
            // The shop id is ignored; the request is recorded before suspending, so asked.size()
            // counts requests made even while none is answered.
            auto pending = std::make_shared<Pending>();
            asked.push_back(pending);
            co_await qCoro(pending->signal.get(), &QObject::objectNameChanged);
            co_return pending->answer;
        };
    }
    // Answers the n-th request (0 = first asked).
    void answer(int n, ApiResponseT<ShopStatistics> response)
    {
        // The answer is stored before the name changes, because the name change emits the signal
        // that resumes the coroutine, which reads the answer straight away. at() throws if the
        // n-th request has not been made yet, and answering the same request twice does nothing
        // more, since setting an unchanged name emits no signal.
        auto p = asked.at(n);
        p->answer = std::move(response);
        p->signal->setObjectName(QStringLiteral("answered"));
    }
    // In the order the screen asked, index 0 first.
    std::vector<std::shared_ptr<Pending>> asked;
};

// A signed-in session on the fake backend with the development backend's sample data
// (20260001 works in shop 1; 20260002 chooses among shops 1 to 4).
struct SignedIn
{
    // Members are built in this order and destroyed in reverse, so the backend exists before auth
    // logs in and auth goes before the backend.
    TempEnv env;
    FakeBackend backend;
    AuthProvider auth;
    // Kept rather than asserted; only the screenshots test checks it.
    bool signedIn = false;

    explicit SignedIn(const char *barcode = "20260001")
    {
        // Routes and sample data are loaded before the backend starts and the till is aimed at it,
        // all before the login that needs them.
        backend.installContractRoutes();
        mirevo::test::loadSampleData(backend);
        backend.start();
        aimTillAt(backend);
        // Blocks until login finishes.
        signedIn = mirevo::test::awaitTask(auth.login(UserCredentials{QString::fromLatin1(barcode)})).success;
    }
    // The lambda is called at once with auth and the id, and waitOrThrow blocks until the shop
    // selection has finished.
    void choose(qint64 shopId) { waitOrThrow([](AuthProvider *a, qint64 id) -> QCoro::Task<bool> {
        co_await a->selectShop(id);
        co_return true;
    }(&auth, shopId)); }
};

// Sized before it is shown, so the first layout already uses the test window; the exposure result
// is ignored. The screen is returned as a unique_ptr, so it is destroyed at the end of the test,
// before the session declared earlier.
std::unique_ptr<DashboardScreen> shownDashboard(DashboardOptions options, QSize size)
{
    auto screen = std::make_unique<DashboardScreen>(std::move(options));
    screen->resize(size);
    screen->show();
    (void)QTest::qWaitForWindowExposed(screen.get());
    return screen;
}

} // namespace

class TestDashboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // English texts such as "Purchase" and "Points awarded" in the rows below depend on this.
        useLightThemeInEnglish();
    }

    // One rounding rule for every figure: halves away from zero on the scaled value.
    void formatting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        // 12.125 is exact in binary, so the half is real: 1212.5 cents rounds away from zero to
        // 1213, shown as €12.13.
        QTest::newRow("money half up") << "money" << 12.125 << "€12.13";
        QTest::newRow("money no separators") << "money" << 1234.5 << "€1234.50";
        // -0.125 becomes -12.5 cents, rounds to -13, shown as €-0.13.
        QTest::newRow("money negative half") << "money" << -0.125 << "€-0.13";
        // -0.001 becomes -0.1 cents, rounds to 0, and no minus sign is kept; NaN also ends as
        // €0.00.
        QTest::newRow("money negative zero") << "money" << -0.001 << "€0.00";
        QTest::newRow("money nan") << "money" << qQNaN() << "€0.00";
        // 0.25 scaled by ten is 2.5, rounded to 3, shown as 0.3.
        QTest::newRow("average half") << "average" << 0.25 << "0.3";
        QTest::newRow("average whole") << "average" << 119.0 << "119.0";
        QTest::newRow("rate") << "rate" << 26.94 << "26.9%";
        QTest::newRow("whole half") << "whole" << 2.5 << "3";
        QTest::newRow("whole negative half") << "whole" << -2.5 << "-3";
        // Grouped figures go through StatCard::_formatValue as a qlonglong, with comma groups of
        // three.
        QTest::newRow("grouped millions") << "grouped" << 1234567.0 << "1,234,567";
        QTest::newRow("grouped thousand") << "grouped" << 1000.0 << "1,000";
        QTest::newRow("grouped small") << "grouped" << 999.0 << "999";
        QTest::newRow("grouped negative") << "grouped" << -1234.0 << "-1,234";
    }
    void formatting()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(QString, shown);
        QString got;
        // Any kind not named here is treated as grouped.
        if (kind == u"money")
            got = stat_format::money(value);
        else if (kind == u"average")
            got = stat_format::average(value);
        else if (kind == u"rate")
            got = stat_format::rate(value);
        else if (kind == u"whole")
            got = QString::number(stat_format::whole(value));
        else
            got = StatCard::_formatValue(QVariant::fromValue<qlonglong>(qlonglong(value)));
        // The text check below does not depend on the row but runs with each one.
        QCOMPARE(got, shown);
        // A text value is shown as given.
        QCOMPARE(StatCard::_formatValue(QStringLiteral("€1234.50")), QStringLiteral("€1234.50"));
    }

    // From the rows: a bar is 150 × value ÷ scale with a floor of 20, and the scale is the largest
    // value. For example 10 of 40 gives 37.5, 6 of 40 gives 22.5, and 5 of 40 would be 18.75, so
    // it is raised to 20.
    void chartScaleAndBars_data()
    {
        QTest::addColumn<QList<PerformanceDataPoint>>("points");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<double>>("heights");
        QTest::addColumn<QList<bool>>("numbers");
        const auto pt = [](qint64 value, qint64 customers = 0, qint64 points = 0) {
            PerformanceDataPoint p;
            p.value = value;
            p.customers = customers;
            p.points = points;
            return p;
        };
        // With nothing positive the scale is 1, so nothing is divided by zero; every bar sits on
        // the floor without a number.
        QTest::newRow("all zero") << QList<PerformanceDataPoint>{pt(0), pt(0), pt(0)} << 1.0
                                  << QList<double>{20, 20, 20} << QList<bool>{false, false, false};
        QTest::newRow("one value") << QList<PerformanceDataPoint>{pt(7)} << 7.0 << QList<double>{150}
                                   << QList<bool>{true};
        // The first point has no value, so 3 customers plus 2 points make 5, half of the scale 10,
        // giving a bar of 75.
        QTest::newRow("customers and points stand in") << QList<PerformanceDataPoint>{pt(0, 3, 2), pt(10)} << 10.0
                                                       << QList<double>{75, 150} << QList<bool>{true, true};
        QTest::newRow("negative guarded") << QList<PerformanceDataPoint>{pt(-5), pt(0, -3, 1), pt(4)} << 4.0
                                          << QList<double>{20, 20, 150} << QList<bool>{false, false, true};
        // Ten points: only seven bars, scaled by the largest of all ten.
        QList<PerformanceDataPoint> ten{pt(5), pt(10), pt(1), pt(2), pt(3), pt(4), pt(6), pt(7), pt(40), pt(8)};
        // Only the first seven points become bars, but the 40 at the ninth still sets the scale.
        QTest::newRow("scale from a point not drawn") << ten << 40.0
                                                      << QList<double>{20, 37.5, 20, 20, 20, 20, 22.5}
                                                      << QList<bool>{true, true, true, true, true, true, true};
    }
    void chartScaleAndBars()
    {
        QFETCH(QList<PerformanceDataPoint>, points);
        QFETCH(double, scale);
        QFETCH(QList<double>, heights);
        QFETCH(QList<bool>, numbers);
        const PerformanceChart::Model m = PerformanceChart::model(points);
        QCOMPARE(m.scale, scale);
        QCOMPARE(m.bars.size(), heights.size());
        for (int i = 0; i < heights.size(); ++i) {
            QCOMPARE(m.bars[i].height, heights[i]);
            QCOMPARE(m.bars[i].showsNumber, numbers[i]);
            // Faintness follows each bar's own value below 1, checked on every row rather than
            // from a column.
            QCOMPARE(m.bars[i].faint, m.bars[i].value < 1);
        }
    }

    void chartDrawsBarsEvenlyAndCutsLabels()
    {
        PerformanceDataPoint one;
        one.value = 3;
        one.label = QStringLiteral("Monday");
        PerformanceChart single({one}, QStringLiteral("Activity"));
        // A width of 400 makes the lone bar's centre workable: the margins take 16 each side, so
        // 16 + (400 − 32) / 2 = 200.
        single.resize(400, single.sizeHint().height());
        const QList<QRectF> bars = single.barRects();
        QCOMPARE(bars.size(), 1);
        // One bar: centred in the row.
        QVERIFY(qAbs(bars[0].center().x() - (16 + (400 - 32) / 2.0)) < 0.5);
        QCOMPARE(bars[0].height(), 150.0);
        // Labels are cut to three letters; "Pr" is shorter and stays whole.
        QCOMPARE(single.chartModel().bars[0].label, QStringLiteral("Mon"));
        PerformanceDataPoint shortLabel;
        shortLabel.label = QStringLiteral("Pr");
        QCOMPARE(PerformanceChart::model({shortLabel}).bars[0].label, QStringLiteral("Pr"));
    }

    // Dates are the day as written, or the UTC day of a zoned value, whatever the local zone.
    void activityDates_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QString>("shown");
        // UTC plus a zone far east and one west of it, so any conversion to local time would move
        // the day in these rows.
        for (const char *zone : {"UTC", "Pacific/Kiritimati", "America/Los_Angeles"}) {
            const QString z = QString::fromLatin1(zone);
            // 01:00 at +03:00 is 22:00 UTC on the day before, so April 30 shows.
            QTest::addRow("%s offset", zone) << z << "2024-05-01T01:00:00+03:00" << "04-30";
            QTest::addRow("%s no zone", zone) << z << "2024-05-01T10:00:00" << "05-01";
            QTest::addRow("%s no zone midnight", zone) << z << "2024-05-01T00:00:00" << "05-01";
            QTest::addRow("%s Z late", zone) << z << "2024-05-01T23:30:00Z" << "05-01";
            QTest::addRow("%s fraction", zone) << z << "2024-12-31T23:59:59.500Z" << "12-31";
            // Text that is not a date, and empty text, both give an empty result.
            QTest::addRow("%s not a date", zone) << z << "yesterday" << "";
            QTest::addRow("%s empty", zone) << z << "" << "";
        }
    }
    void activityDates()
    {
        QFETCH(QString, zone);
        QFETCH(QString, timestamp);
        QFETCH(QString, shown);
        // TZ is put back before QCOMPARE, because a failing compare returns at once and would
        // leave the zone changed for later rows. tzset makes the C library read the new value each
        // time.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone.toLatin1());
        tzset();
        const QString got = RecentActivityWidget::_formatTimestamp(timestamp);
        // qgetenv gives empty text for an unset variable, so empty is restored as unset.
        if (saved.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
        QCOMPARE(got, shown);
    }

    void activityLooks_data()
    {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("details");
        QTest::newRow("purchase") << "purchase" << 12.5 << "shopping_cart" << "Purchase" << "€12.50";
        // The same half-away-from-zero rule: 12.125 shows as €12.13.
        QTest::newRow("purchase half cent") << "purchase" << 12.125 << "shopping_cart" << "Purchase" << "€12.13";
        // 2.5 points rounds to 3; exactly 1 takes the singular "point".
        QTest::newRow("points spent half") << "points_spent" << 2.5 << "card_giftcard" << "Points spent" << "3 points";
        QTest::newRow("one point") << "points_awarded" << 1.0 << "star" << "Points awarded" << "1 point";
        // A type the widget does not know falls back to the points-awarded look.
        QTest::newRow("unknown type") << "referral_bonus" << 25.0 << "star" << "Points awarded" << "25 points";
        // A coupon shows its details text, not its value.
        QTest::newRow("coupon") << "coupon_redeemed" << 1.0 << "local_offer" << "Coupon redeemed" << "Free coffee";
    }
    void activityLooks()
    {
        QFETCH(QString, wire);
        QFETCH(double, value);
        QFETCH(QString, icon);
        QFETCH(QString, title);
        QFETCH(QString, details);
        // Built through fromJson, so the wire type text is mapped just as a backend answer would
        // be.
        const RecentActivity a = RecentActivity::fromJson(
            Json{{"id", "1"}, {"type", wire.toStdString()}, {"customerName", "Ona"}, {"timestamp", "2024-05-01T10:00:00"},
                 {"value", value}, {"details", "Free coffee"}});
        const ActivityDetails d = RecentActivityWidget::_getActivityDetails(a.type);
        QCOMPARE(d.icon, icon);
        QCOMPARE(d.title, title);
        QCOMPARE(RecentActivityWidget::_detailsText(a), details);
    }

    // Columns and chart placement follow the window; five cards in three columns leave the
    // last cell of the second row empty and every cell of a row the same size.
    void gridPerWidth_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("small") << QSize(420, 800) << 1 << true;
        QTest::newRow("mobile portrait") << QSize(700, 1000) << 1 << true;
        QTest::newRow("mobile landscape") << QSize(760, 500) << 2 << true;
        QTest::newRow("tablet portrait") << QSize(1000, 1200) << 2 << true;
        QTest::newRow("tablet landscape") << QSize(1000, 700) << 3 << false;
        QTest::newRow("desktop") << QSize(1280, 800) << 3 << false;
        QTest::newRow("large desktop") << QSize(1920, 1080) << 4 << false;
    }
    void gridPerWidth()
    {
        QFETCH(QSize, window);
        QFETCH(int, columns);
        QFETCH(bool, stacked);
        SignedIn session;
        QVERIFY(session.auth.currentShopId());
        // Over a million customers, so the first card checks comma grouping at the end of this
        // test.
        ShopStatistics s = statsWith(1234567);
        s.todayStats.transactions = 4;
        s.todayStats.pointsSpent = 2; // five today cards
        DashboardOptions o;
        o.auth = &session.auth;
        // Answers at once with s, so no gate is needed here.
        DashboardScreenState::Fetch fetch = [s](qint64) -> QCoro::Task<ApiResponseT<ShopStatistics>> {
            co_return ApiResponseT<ShopStatistics>::ok(s);
        };
        o.fetch = fetch;
        auto screen = shownDashboard(o, window);
        // After the content view appears, the queue is run once more so layouts are settled before
        // any geometry is read.
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardContent"));
        QCoreApplication::processEvents();

        auto *today = screen->findChild<CardGrid *>(QStringLiteral("todayGrid"));
        QVERIFY(today);
        QCOMPARE(today->columns(), columns);
        QCOMPARE(today->cards().size(), 5);
        QCOMPARE(screen->chartsStacked(), stacked);
        QVERIFY(!screen->findChild<CardGrid *>(QStringLiteral("insightsGrid")));

        const auto &cards = today->cards();
        // A card's row starts at index (i / perRow) × perRow; with 3 columns, cards 3 and 4 are
        // compared with card 3. Widths may differ by one pixel where the space does not split
        // evenly.
        const int perRow = std::min(columns, 5);
        for (int i = 0; i < cards.size(); ++i) {
            const QRect g = cards[i]->geometry();
            const QRect first = cards[(i / perRow) * perRow]->geometry();
            QCOMPARE(g.top(), first.top());               // one row, one top
            QCOMPARE(g.height(), first.height());         // cells of a row are as tall as the tallest
            QVERIFY(qAbs(g.width() - cards[0]->width()) <= 1); // equal widths, also in a short last row
        }
        // Five cards in three columns fill two rows of three cells, leaving one filler.
        if (columns == 3)
            QCOMPARE(today->findChildren<QWidget *>(QStringLiteral("emptyCell")).size(), 1);
        QCOMPARE(screen->cards().first()->valueText(), QStringLiteral("1,234,567"));
    }

    // Only the newest load's answer shows; an older one that arrives later is dropped but
    // still ends its own loading.
    void newestAnswerWins()
    {
        SignedIn session;
        AnswerGate gate;
        DashboardOptions o;
        o.auth = &session.auth;
        o.fetch = gate.fetch();
        auto screen = shownDashboard(o, QSize(1280, 800));
        // The first load starts only after the first frame, hence the wait.
        QTRY_COMPARE(gate.asked.size(), size_t(1)); // the first load, after the first frame
        DashboardScreenState *state = screen->state();
        QVERIFY(state->loading());
        QCOMPARE(screen->currentView(), QStringLiteral("dashboardLoading"));

        // A refresh asks at once, so the count is 2 without waiting.
        QCoro::Task<void> refresh = screen->_handleRefresh();
        QCOMPARE(gate.asked.size(), size_t(2));
        // The newer request is answered first and shows.
        gate.answer(1, ApiResponseT<ShopStatistics>::ok(statsWith(200)));
        QTRY_VERIFY(!state->refreshing());
        QCOMPARE(state->statistics()->totalCustomers, qint64(200));
        QVERIFY(!state->loading());
        QCOMPARE(screen->currentView(), QStringLiteral("dashboardContent"));

        // The older answer arrives after it and must leave the 200 in place.
        gate.answer(0, ApiResponseT<ShopStatistics>::ok(statsWith(100)));
        QTRY_VERIFY(gate.asked[0]->signal->objectName() == u"answered");
        // Lets any queued work from the late answer run before the figures are compared.
        QCoreApplication::processEvents();
        QCOMPARE(state->statistics()->totalCustomers, qint64(200));

        // A retry (not a refresh) answered late after a newer refresh: the stale failure is
        // dropped and the loading it raised ends with it.
        QCoro::Task<void> retry = state->_fetchShopStatistics(false);
        QVERIFY(state->loading());
        QCoro::Task<void> refresh2 = state->_handleRefresh();
        gate.answer(2, ApiResponseT<ShopStatistics>::fail(QStringLiteral("slow and failed")));
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->errorText());
        QVERIFY(state->refreshing());
        gate.answer(3, ApiResponseT<ShopStatistics>::ok(statsWith(300)));
        QTRY_VERIFY(!state->refreshing());
        QCOMPARE(state->statistics()->totalCustomers, qint64(300));
    }

    // Against the backend: figures, an empty shop, an answer without figures, and a retry.
    void loadsThroughTheBackend()
    {
        // This barcode may choose among shops; shop 3 gives content with an empty chart, an empty
        // activity list and three today cards.
        SignedIn session("20260002");
        session.choose(3);
        DashboardOptions o;
        o.auth = &session.auth;
        auto screen = shownDashboard(o, QSize(1280, 800));
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardContent"));
        QVERIFY(screen->findChild<PerformanceChart *>()->isEmpty());
        QVERIFY(screen->findChild<RecentActivityWidget *>()->isEmpty());
        QCOMPARE(screen->findChild<CardGrid *>(QStringLiteral("todayGrid"))->cards().size(), 3);

        // Shop 4 answers without statistics: the error view keeps the figures hidden.
        session.choose(4);
        // The refresh runs after the change to shop 4, so it asks for shop 4.
        mirevo::test::awaitTask(screen->_handleRefresh());
        QCOMPARE(screen->currentView(), QStringLiteral("dashboardError"));
        QCOMPARE(screen->state()->errorText().value_or(QString()), t(QStringLiteral("dashboard.statsLoadFailed")));

        // Retry for a shop with figures: back to the content, insights included.
        session.choose(1);
        // The shop is changed to 1 before the press, so the retry fetches shop 1's figures.
        auto *retry = screen->findChild<QAbstractButton *>(QStringLiteral("dashboardRetry"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardContent"));
        QVERIFY(screen->findChild<CardGrid *>(QStringLiteral("insightsGrid")));
        QCOMPARE(screen->findChild<RecentActivityWidget *>()->rowCount(), 5);
    }

    // A failed first load is asked again from the error view, by its retry button or by F5
    // (the desk's pull-to-refresh), and the figures come back.
    void errorViewAsksAgain_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("retry button") << false;
        QTest::newRow("F5") << true;
    }
    void errorViewAsksAgain()
    {
        QFETCH(bool, byKey);
        SignedIn session;
        AnswerGate gate;
        DashboardOptions o;
        o.auth = &session.auth;
        o.fetch = gate.fetch();
        auto screen = shownDashboard(o, QSize(1280, 800));
        QTRY_COMPARE(gate.asked.size(), size_t(1));
        gate.answer(0, ApiResponseT<ShopStatistics>::fail(QStringLiteral("Server error: 500")));
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardError"));
        auto *retry = screen->findChild<QAbstractButton *>(QStringLiteral("dashboardRetry"));
        // Focus is put on the retry button, and the key is sent to whichever widget holds focus
        // inside the screen.
        if (byKey) {
            retry->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        } else {
            // Seen to be pressed, then loading until the answer.
            QVERIFY(pressContrast(retry) >= kPlainPress);
            QTest::mouseRelease(retry, Qt::LeftButton, {}, retry->rect().center());
            QCOMPARE(screen->currentView(), QStringLiteral("dashboardLoading"));
        }
        QTRY_COMPARE(gate.asked.size(), size_t(2));
        gate.answer(1, ApiResponseT<ShopStatistics>::ok(statsWith(5)));
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardContent"));
    }

    // A retry while figures are held keeps the error view until the answer: its button shows
    // that it runs, and takes no second press meanwhile.
    void retryWithFiguresHeldShowsItRuns()
    {
        SignedIn session;
        AnswerGate gate;
        DashboardOptions o;
        o.auth = &session.auth;
        o.fetch = gate.fetch();
        auto screen = shownDashboard(o, QSize(1280, 800));
        QTRY_COMPARE(gate.asked.size(), size_t(1));
        gate.answer(0, ApiResponseT<ShopStatistics>::ok(statsWith(5)));
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardContent"));
        // This refresh fails while figures from the first answer are held.
        QCoro::Task<void> refresh = screen->_handleRefresh();
        QTRY_COMPARE(gate.asked.size(), size_t(2));
        gate.answer(1, ApiResponseT<ShopStatistics>::fail(QStringLiteral("Server error: 500")));
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardError"));
        auto *retry = screen->findChild<QAbstractButton *>(QStringLiteral("dashboardRetry"));
        QVERIFY(retry->isEnabled());
        // The button is disabled from the third request until its answer, and enabled again once
        // the content shows.
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(gate.asked.size(), size_t(3));
        QCOMPARE(screen->currentView(), QStringLiteral("dashboardError"));
        QVERIFY(!retry->isEnabled());
        gate.answer(2, ApiResponseT<ShopStatistics>::ok(statsWith(7)));
        QTRY_COMPARE(screen->currentView(), QStringLiteral("dashboardContent"));
        QVERIFY(retry->isEnabled());
    }

    // An AuthProvider that never logged in has no shop, so no statistics are asked.
    void noShopAsksNothing()
    {
        TempEnv env;
        AuthProvider auth;
        AnswerGate gate;
        DashboardOptions o;
        o.auth = &auth;
        o.fetch = gate.fetch();
        auto screen = shownDashboard(o, QSize(1280, 800));
        // Gives the load after the first frame its chance to run, so the zero count means no
        // request was made, not that it had not happened yet.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(gate.asked.size(), size_t(0));
        QCOMPARE(screen->currentView(), QStringLiteral("dashboardLoading"));
    }

    // Every sample shop in both themes and two sizes, for a person to look at.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (bool dark : {false, true})
            for (QSize size : {QSize(1920, 1080), QSize(1024, 768)})
                QTest::addRow("%s_%dx%d", dark ? "dark" : "light", size.width(), size.height()) << dark << size;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        // Each row sets its own theme, since the light one set at the start would otherwise hold.
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        const QString tag = QStringLiteral("%1_%2x%3").arg(dark ? "dark" : "light").arg(size.width()).arg(size.height());
        {
            // Scoped so every screen and the session are gone before the theme is reset below.
            SignedIn session("20260002");
            QVERIFY(session.signedIn);
            for (qint64 shop : {1, 2, 3, 4}) {
                session.choose(shop);
                DashboardOptions o;
                o.auth = &session.auth;
                auto screen = shownDashboard(o, size);
                // Waits for the load to end, whether it ends in content or in the error view.
                QTRY_VERIFY(!screen->state()->loading());
                shot(screen.get(), QStringLiteral("dashboard_shop%1_%2").arg(shop).arg(tag));
                // Where a scroll area of that name exists, it is scrolled to its end for a second
                // picture of the lower part.
                if (auto *scroll = screen->findChild<QScrollArea *>(QStringLiteral("dashboardContent"))) {
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    shot(screen.get(), QStringLiteral("dashboard_shop%1_bottom_%2").arg(shop).arg(tag));
                }
            }
        }
        // Later rows and tests start from the light theme again.
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestDashboard)
#include "tst_dashboard.moc"
