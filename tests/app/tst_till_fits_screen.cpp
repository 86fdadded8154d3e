// The till on the small screens tills stand at: a window maximised under a title bar on a
// 1366x768 or 1024x768 screen, and an 800x600 one. Every control the sign-in page and the
// till show lies inside the window and inside what holds it (nothing cut off, nothing
// off screen), in both themes, on the development backend's sample data.
#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "painted_text.h"
#include "screenshot.h"
#include "temp_env.h"
#include "test_paths.h"
#include "test_registry.h"
#include "sample_app.h"
#include "till_session.h"

#include "app.h"
#include "core/database/database_provider.h"
#include "core/navigation/app_router.h"
#include "core/navigation/app_window.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/theme/app_text_styles.h"
#include "core/services/app_update_service.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "features/auth/pin_setup_dialog.h"
#include "features/pos/screens/pos_screen.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/till_pause.h"
#include "features/pos/widgets/quick_keys.h"
#include "shared/widgets/adaptive_sheet.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <initializer_list>
#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// The application on the development backend's sample data in a window of the given size.
struct SmallScreenTill : SampleApp
{
    SmallScreenTill(QSize size, bool dark)
        : SampleApp(size, dark, false)
    {
    }

    POSScreen *till() const { return window->findChild<POSScreen *>(); }

    // Signs in by the staff card's code; the shop is the staff member's default. The PIN
    // offer that follows is declined. Ends at the till, its opening slide done.
    bool signIn(const QString &code)
    {
        if (!QTest::qWaitFor([] { return AuthProvider::instance().isInitialized(); }))
            return false;
        if (!mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{code})).success)
            return false;
        if (!QTest::qWaitFor([&] { return location() == u"/dashboard" && till() && till()->state()._posTypeLoaded; }))
            return false;
        if (QTest::qWaitFor([&] { return openSheetContent<PinSetupDialog>() != nullptr; }, 2000)) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
            if (!QTest::qWaitFor([&] { return !openSheetContent<PinSetupDialog>(); }))
                return false;
        }
        // The till comes up from the bottom edge; the layout puts it in place at the end.
        return QTest::qWaitFor([&] {
            QWidget *body = till()->findChild<QWidget *>(QStringLiteral("posBody"));
            return body && body->isVisible() && body->y() == 0;
        });
    }
};

bool isControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QLabel *>(w)
           || w->focusPolicy() != Qt::NoFocus;
}

QString nameOf(const QWidget *w)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(b->text());
    else if (const auto *l = qobject_cast<const QLabel *>(w); l && !l->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(l->text().left(30));
    return name;
}

// Every control shown under `root` that lies partly outside the window or outside a widget
// holding it. In a scrolling area a control may lie wholly out of view (scrolled away), but
// not half in it, unless `scrolledMayCut` (a page that scrolls as a whole, like a form).
QStringList cutControls(QWidget *window, QWidget *root, bool scrolledMayCut = false)
{
    QStringList cut;
    const QRect windowRect = window->rect();
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        if (!w->isVisibleTo(window) || w->size().isEmpty() || !isControl(w))
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        QString why;
        for (QWidget *p = w->parentWidget(); why.isEmpty() && p && p != window; p = p->parentWidget()) {
            const QRect pr(p->mapTo(window, QPoint(0, 0)), p->size());
            if (qobject_cast<QAbstractScrollArea *>(p->parentWidget()) && (scrolledMayCut || !pr.intersects(r)))
                break; // scrolled out of view
            if (!pr.contains(r))
                why = QStringLiteral("cut by %1").arg(nameOf(p));
        }
        if (why.isEmpty() && !windowRect.contains(r))
            why = QStringLiteral("outside the window");
        if (!why.isEmpty())
            cut << QStringLiteral("%1 at %2,%3 %4x%5 %6").arg(nameOf(w)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(why);
    }
    return cut;
}

// Whether `w` lies whole inside the window and inside every widget holding it.
bool isWhole(QWidget *window, QWidget *w)
{
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (!QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(r))
            return false;
    return window->rect().contains(r);
}

// Every control shown under `root` that is cut and cannot be brought whole into view: a
// control that is not whole must lie in a scrolling area (or areas, one in another) that
// scrolls it whole into sight. Leaves the areas scrolled.
QStringList unreachableControls(QWidget *window, QWidget *root)
{
    QStringList cut;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!w->isVisibleTo(window) || w->size().isEmpty() || !isControl(w) || isWhole(window, w))
            continue;
        bool scrolls = false;
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                area->ensureWidgetVisible(w, 0, 0);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                scrolls = true;
            }
        if (scrolls && isWhole(window, w))
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        cut << QStringLiteral("%1 at %2,%3 %4x%5 %6").arg(nameOf(w)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                   .arg(scrolls ? QStringLiteral("not whole when scrolled to") : QStringLiteral("cut, nothing scrolls it"));
    }
    return cut;
}

// Rows "WxH theme" for each screen in both themes, the size being what a maximised window
// gets there under a 31 px title bar above a 40 px task bar.
void addScreenRows(std::initializer_list<QSize> screens)
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    for (const bool dark : {false, true}) {
        const char *theme = dark ? "dark" : "light";
        for (const QSize &screen : screens)
            QTest::addRow("%dx%d %s", screen.width(), screen.height(), theme)
                << QSize(screen.width(), screen.height() - 40 - 31) << dark;
    }
}

// Books up to `count` lines by the quick keys bound to one of the shop's parts.
int bookQuickKeyLines(PosScreenState &s, int count)
{
    int booked = 0;
    for (std::size_t i = 0; i < s._quickKeys.size() && booked < count; ++i) {
        if (!jsonAt(s._quickKeys[i], "part").is_string())
            continue;
        mirevo::test::awaitTask(s._quickKeyPressed(s._quickKeys[i]));
        ++booked;
    }
    return booked;
}

// Signs in at the simple till, parks a sale of one line, books two lines and takes the
// customer whose tier gives a discount and who gets points: the totals' longest usual form.
// (Unless told otherwise: no sale parked, no customer.)
bool twoLinesForACustomer(SmallScreenTill &d, bool customer = true, bool park = true)
{
    if (!QTest::qWaitFor([&] { return d.location() == u"/login"; }) || !d.signIn(QStringLiteral("20260001")))
        return false;
    PosScreenState &s = d.till()->state();
    if (park && (bookQuickKeyLines(s, 1) != 1 || !mirevo::test::awaitTask(s._parkSale())))
        return false;
    if ((park && !QTest::qWaitFor([&] { return s._parkedCount == 1; })) || bookQuickKeyLines(s, 2) != 2)
        return false;
    if (!customer)
        return true;
    mirevo::test::awaitTask(s._handleScannedInput(QStringLiteral("MRV-100001")));
    return QTest::qWaitFor([&] { return s._hasCustomerData() && !s._gamesLoading && !s._couponsLoading; });
}

} // namespace

class TestTillFitsScreen : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { NotificationProvider::instance().hideNotification(); }

    void everyControlOnScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("staff");
        QTest::addColumn<bool>("whole"); // every control of the till on screen at once
        // What a maximised window gets under a 31 px title bar above a 40 px task bar.
        const QSize at1366(1366, 768 - 40 - 31);
        const QSize at1024(1024, 768 - 40 - 31);
        const QSize at800(800, 600 - 40 - 31);
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("1366x768 simple %s", theme) << at1366 << dark << QStringLiteral("20260001") << true;
            QTest::addRow("1024x768 simple %s", theme) << at1024 << dark << QStringLiteral("20260001") << true;
            QTest::addRow("800x600 simple %s", theme) << at800 << dark << QStringLiteral("20260001") << false;
            QTest::addRow("1366x768 catalogue %s", theme) << at1366 << dark << QStringLiteral("20260003") << true;
            QTest::addRow("1024x768 catalogue %s", theme) << at1024 << dark << QStringLiteral("20260003") << true;
            QTest::addRow("800x600 catalogue %s", theme) << at800 << dark << QStringLiteral("20260003") << false;
        }
    }

    // The sign-in page and the till: no control outside the window or cut by what holds it;
    // the quick keys show every tile without scrolling.
    void everyControlOnScreen()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QFETCH(QString, staff);
        QFETCH(bool, whole);
        SmallScreenTill d(size, dark);
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        QTRY_COMPARE(d.location(), QStringLiteral("/login"));
        // The window keeps the size the screen gives it: nothing in it asks for more.
        QCOMPARE(d.window->size(), size);
        saveShot(d.window.get(), QStringLiteral("fits_%1_login").arg(shot));
        // The sign-in page may scroll on a short window; what it holds is otherwise whole.
        QStringList cut = cutControls(d.window.get(), d.window->shownPage(), true);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));

        QVERIFY(d.signIn(staff));
        QCOMPARE(d.window->size(), size);
        // A sale on it: the park buttons and the payment column are all enabled and shown.
        PosScreenState &s = d.till()->state();
        if (s._posType == u"simple")
            for (const QChar c : QStringLiteral("1250"))
                s._onNumberPressed(QString(c));
        saveShot(d.window.get(), QStringLiteral("fits_%1_till").arg(shot));
        if (!whole) {
            // Too short for the whole till: the window still fits, with the two-column layout.
            QWidget *side = d.till()->findChild<QWidget *>(QStringLiteral("posSideCard"));
            QVERIFY(side && side->isVisible());
            QVERIFY(isWhole(d.window.get(), side));
            // What is paid and the pay button stay whole without scrolling; so do the tabs.
            // (The panel shares its height out again once the new rows are laid out.)
            for (const char *name : {"totalRow_total", "paymentBlockPay", "paymentBlockPark", "paymentBlockParked"}) {
                const auto whole = [&] {
                    QWidget *w = d.till()->findChild<QWidget *>(QLatin1String(name));
                    return w && w->isVisible() && isWhole(d.window.get(), w);
                };
                QTRY_VERIFY2(whole(), name);
            }
            for (QAbstractButton *pill : d.till()->findChild<QWidget *>(QStringLiteral("posModeTabs"))->findChildren<QAbstractButton *>())
                QVERIFY2(isWhole(d.window.get(), pill), qPrintable(nameOf(pill)));
            // The rest scrolls: every control, the keypad's 0 and each quick key among them,
            // comes whole into view.
            cut = unreachableControls(d.window.get(), d.till());
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));
            if (s._posType == u"simple") {
                QVERIFY(d.till()->findChild<QWidget *>(QStringLiteral("numKey_0"))->isVisible());
                QuickKeysView *quick = d.till()->findChild<QuickKeysView *>();
                QVERIFY(quick && quick->isVisible() && !quick->tiles().isEmpty());
            }
            saveShot(d.window.get(), QStringLiteral("fits_%1_till_scrolled").arg(shot));
            // With a customer held, the customer's header, tier and figures take that place.
            mirevo::test::awaitTask(s._handleScannedInput(QStringLiteral("MRV-100001")));
            QTRY_VERIFY(s._hasCustomerData() && !s._gamesLoading && !s._couponsLoading);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            saveShot(d.window.get(), QStringLiteral("fits_%1_till_customer").arg(shot));
            for (const char *name : {"totalRow_total", "paymentBlockPay", "paymentBlockPark", "paymentBlockParked"})
                QVERIFY2(isWhole(d.window.get(), d.till()->findChild<QWidget *>(QLatin1String(name))), name);
            cut = unreachableControls(d.window.get(), d.till());
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));
            return;
        }
        // The till is not a page that scrolls: it is all on screen at once.
        for (QWidget *p = d.till()->parentWidget(); p; p = p->parentWidget())
            QVERIFY2(!qobject_cast<QAbstractScrollArea *>(p), "the till lies in a scrolling area");
        cut = cutControls(d.window.get(), d.till());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));

        if (s._posType == u"simple") {
            QVERIFY(d.till()->findChild<QWidget *>(QStringLiteral("numKey_0"))->isVisible());
            QVERIFY(d.till()->findChild<QWidget *>(QStringLiteral("paymentBlockPark"))->isVisible());
            QVERIFY(d.till()->findChild<QWidget *>(QStringLiteral("paymentBlockParked"))->isVisible());
            // Every quick key is shown whole: its box holds all of its rows.
            QuickKeysView *quick = d.till()->findChild<QuickKeysView *>();
            QVERIFY(quick && quick->isVisible());
            QVERIFY(!quick->tiles().isEmpty());
            for (QuickKeyTile *tile : quick->tiles()) {
                QVERIFY(tile->isVisible());
                const QRect r(tile->mapTo(d.window.get(), QPoint(0, 0)), tile->size());
                QWidget *box = quick->parentWidget();
                while (box && !qobject_cast<QAbstractScrollArea *>(box) && box != d.till())
                    box = box->parentWidget();
                const QRect boxRect(box->mapTo(d.window.get(), QPoint(0, 0)), box->size());
                QVERIFY2(boxRect.contains(r), qPrintable(QStringLiteral("quick key at %1,%2 outside its box %3,%4 %5x%6")
                                                             .arg(r.x()).arg(r.y()).arg(boxRect.x()).arg(boxRect.y())
                                                             .arg(boxRect.width()).arg(boxRect.height())));
                // A one-line tile holds its label, amount and key hint whole (they read "Ban…" at 1024 wide).
                if (tile->isCompact()) {
                    const QFontMetrics words(AppTextStyles::rowTitle().font());
                    int needed = words.horizontalAdvance(tile->label() + u' ' + tile->amountText()) + 24;
                    if (!tile->altHint().isEmpty())
                        needed += 8 + QFontMetrics(AppTextStyles::tabLabelCompact().font()).horizontalAdvance(tile->altHint());
                    QVERIFY2(needed <= tile->width(), qPrintable(QStringLiteral("\"%1\" in %2 px").arg(tile->label()).arg(tile->width())));
                }
            }
        }
    }

    // With a customer held and a sale of three lines, the last two lines and the customer's
    // parts are in sight without scrolling by hand, on every screen a till stands at (a maximised window under
    // a 31 px title bar above a 40 px task bar), in both themes.
    void lastSaleLinesInSight_data() { addScreenRows({QSize(1920, 1080), QSize(1366, 768), QSize(1024, 768), QSize(800, 600)}); }
    void lastSaleLinesInSight()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        SmallScreenTill d(size, dark);
        QTRY_COMPARE(d.location(), QStringLiteral("/login"));
        QVERIFY(d.signIn(QStringLiteral("20260001")));
        PosScreenState &s = d.till()->state();
        // Three lines booked by the quick keys bound to one of the shop's parts, then the
        // customer (whose own rules name other parts: the lines stay, bound to hers).
        bookQuickKeyLines(s, 3);
        QCOMPARE(s._lines().size(), 3);
        mirevo::test::awaitTask(s._handleScannedInput(QStringLiteral("MRV-100001")));
        QTRY_VERIFY(s._hasCustomerData() && !s._gamesLoading && !s._couponsLoading);
        QCOMPARE(s._lines().size(), 3);
        // The panel settles after the customer's parts are laid out (within the same events).
        const auto hiddenLines = [&] {
            QStringList hidden;
            for (int line : {1, 2}) {
                QWidget *row = d.till()->findChild<QWidget *>(QStringLiteral("itemLine_%1").arg(line));
                if (!row || !row->isVisible())
                    hidden << QStringLiteral("line %1 not shown").arg(line);
                else if (!isWhole(d.window.get(), row))
                    hidden << QStringLiteral("line %1 at %2,%3").arg(line).arg(row->mapTo(d.window.get(), QPoint()).x())
                                  .arg(row->mapTo(d.window.get(), QPoint()).y());
            }
            return hidden;
        };
        QTRY_VERIFY2(hiddenLines().isEmpty(), qPrintable(hiddenLines().join(QLatin1String("; "))));
        // What is paid and the pay button stay whole too.
        for (const char *name : {"totalRow_total", "paymentBlockPay", "paymentBlockPark", "paymentBlockParked"})
            QVERIFY2(isWhole(d.window.get(), d.till()->findChild<QWidget *>(QLatin1String(name))), name);
        // On the screens the till is made for, the customer's parts are all whole at once (they
        // were a sliver at 768 high: the statistics cut, the purchases row out of sight).
        if (size.height() >= 768 - 40 - 31)
            for (const char *name : {"compactClientHeader", "storeStatsRow", "purchasesHeader"})
                QVERIFY2(isWhole(d.window.get(), d.till()->findChild<QWidget *>(QLatin1String(name))), name);
        // Where the customer's parts or the totals scroll, they show whole rows: none half in view.
        for (const char *name : {"sidePanelScroll", "totalsScroll"}) {
            const QStringList cut = cutControls(d.window.get(), d.till()->findChild<QWidget *>(QLatin1String(name)));
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));
        }
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        saveShot(d.window.get(), QStringLiteral("fits_%1_last_lines").arg(shot));
    }

    // A sale of two lines with a customer who has a tier and points, one sale parked, on the
    // smallest screens: where the totals scroll, no figure lies under their scroll bar, and
    // the parked button's label is one line.
    void totalsClearOfTheirScrollBar_data() { addScreenRows({QSize(1024, 768), QSize(1366, 768), QSize(800, 600)}); }
    void totalsClearOfTheirScrollBar()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        SmallScreenTill d(size, dark);
        QVERIFY(twoLinesForACustomer(d));
        QWidget *window = d.window.get();
        auto *totals = d.till()->findChild<QScrollArea *>(QStringLiteral("totalsScroll"));
        QVERIFY(totals);
        const auto rectIn = [window](QWidget *w) { return QRect(w->mapTo(window, QPoint()), w->size()); };
        QTRY_VERIFY(d.till()->findChild<QWidget *>(QStringLiteral("totalRow_tierDiscount")));
        QVERIFY(d.till()->findChild<QWidget *>(QStringLiteral("totalRow_pointsToReceive")));
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        saveShot(window, QStringLiteral("fits_%1_totals").arg(shot));

        // No figure under the scroll bar, shown or not: the bar's place is kept clear.
        QScrollBar *bar = totals->verticalScrollBar();
        // Squeezed at 800x600: the totals scroll. At 768 high they fit whole.
        QCOMPARE(bar->isVisible(), size.height() < 768 - 40 - 31);
        const QRect barPlace(rectIn(totals).right() - bar->sizeHint().width() + 1, rectIn(totals).top(), bar->sizeHint().width(),
                             totals->height());
        for (QLabel *value : totals->findChildren<QLabel *>()) {
            if (!value->objectName().startsWith(u"totalValue_") || !value->isVisibleTo(window))
                continue;
            const QFontMetrics fm(value->font());
            const QRect shown = rectIn(value);
            const QRect figures(shown.right() - fm.horizontalAdvance(value->text()), shown.top(), fm.horizontalAdvance(value->text()),
                                shown.height());
            QVERIFY2(!figures.intersects(barPlace), qPrintable(value->objectName() + QStringLiteral(" \"") + value->text() + u'"'));
        }
    }

    // The lower buttons' labels, keys and counts included, are drawn whole on one line, with
    // a customer (a shorter side panel) and without, with a sale parked and none ("(0)" is
    // wider than "(1)").
    void lowerButtonsOnOneLine_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("customer");
        QTest::addColumn<bool>("parked");
        for (const QSize &screen : {QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080)})
            for (const bool customer : {false, true})
                for (const bool parked : {false, true})
                    QTest::addRow("%dx%d %s %s", screen.width(), screen.height(), customer ? "customer" : "no_customer",
                                  parked ? "parked" : "none_parked")
                        << QSize(screen.width(), screen.height() - 40 - 31) << false << customer << parked;
    }
    void lowerButtonsOnOneLine()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QFETCH(bool, customer);
        QFETCH(bool, parked);
        SmallScreenTill d(size, dark);
        QVERIFY(twoLinesForACustomer(d, customer, parked));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        saveShot(d.window.get(), QStringLiteral("fits_%1_lower_buttons").arg(shot));
        auto *parkedButton = d.till()->findChild<QAbstractButton *>(QStringLiteral("paymentBlockParked"));
        QVERIFY(parkedButton);
        QVERIFY(parkedButton->text().contains(QStringLiteral("(%1)").arg(int(parked))));
        QStringList broken;
        for (const char *name : {"paymentBlockPark", "paymentBlockParked", "paymentBlockPoints"}) {
            auto *button = d.till()->findChild<QAbstractButton *>(QLatin1String(name));
            QVERIFY(button);
            // (An icon is drawn as a glyph first; a line may come as several runs, one per
            // font its letters take; a label put on two lines loses the blank before its key.)
            QString drawn;
            for (const PaintedText &text : TextRecorder::of(button))
                drawn += text.text;
            if (!drawn.endsWith(button->text()))
                broken << QStringLiteral("%1: \"%2\" drawn as \"%3\"").arg(QLatin1String(name), button->text(), drawn);
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1String("; "))));
    }

    // The same sale at 1024x768 under the agreement reminder: the totals from the tier
    // discount down to what is paid lie inside their region without scrolling, while the
    // customer's parts and both sale lines stay whole.
    void tierRowInView_data() { addScreenRows({QSize(1024, 768), QSize(1366, 768)}); }
    void tierRowInView()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        SmallScreenTill d(size, dark);
        QVERIFY(twoLinesForACustomer(d));
        QWidget *window = d.window.get();
        QTRY_VERIFY(d.till()->findChild<QWidget *>(QStringLiteral("totalRow_tierDiscount")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        saveShot(window, QStringLiteral("fits_%1_tier_row").arg(shot));
        auto *totals = d.till()->findChild<QScrollArea *>(QStringLiteral("totalsScroll"));
        QVERIFY(totals);
        QWidget *viewport = totals->viewport();
        const QRect view(viewport->mapTo(window, QPoint()), viewport->size());
        QStringList out;
        for (const char *name : {"totalRow_tierDiscount", "totalRow_totalDiscounts", "totalRow_pointsToReceive", "totalRow_total"}) {
            QWidget *row = d.till()->findChild<QWidget *>(QLatin1String(name));
            if (!row || !row->isVisible())
                out << QStringLiteral("%1 not shown").arg(QLatin1String(name));
            else if (!view.contains(QRect(row->mapTo(window, QPoint()), row->size())) || !isWhole(window, row))
                out << QStringLiteral("%1 at %2 outside %3").arg(QLatin1String(name)).arg(row->mapTo(window, QPoint()).y()).arg(view.y());
        }
        for (const char *name : {"compactClientHeader", "tierPanelRegion", "storeStatsRow", "purchasesHeader", "itemLine_0", "itemLine_1",
                                 "paymentBlockPay", "paymentBlockPark"}) {
            QWidget *w = d.till()->findChild<QWidget *>(QLatin1String(name));
            if (!w || !w->isVisible() || !isWhole(window, w))
                out << QStringLiteral("%1 not whole").arg(QLatin1String(name));
        }
        QVERIFY2(out.isEmpty(), qPrintable(out.join(QLatin1String("; "))));
    }
};

MIREVO_TEST(TestTillFitsScreen)
#include "tst_till_fits_screen.moc"
