// The till's keys in the whole application (the development backend's sample data, offline,
// under the offscreen platform), typed as a cashier types them, at the window sizes the till
// is made for (1024×768, 1280×800, 1920×1080):
// - a digit of the amount: the work of its key, then of its delivery once the keypad's guard
//   against scanner bursts has held it back (the hold itself is not counted), to the window's
//   next frame painted; Backspace, from its key to the frame; each without a customer and with
//   one taken over (their totals, tier and statistics shown);
// - a letter typed into the catalogue's product search (F2, on a till of type "full", its
//   catalogue synced to the till's store): its key to the frame that shows it in the field
//   (the echo; the search's rows come in a later frame), beside the same key typed into a
//   plain line edit alone in a window of the same size (the floor);
// - a product's barcode scanned into the cart of a till of type "full" holding 0, 10 and 150
//   lines: the scan's first key to the frame that shows the product's row.
// Each figure is the median and the worst over the keys; with each, the paint events of the
// side panel per key, which a key that changes nothing there should not cause.
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/bench_till_keys [rounds] [--no-amount] [--no-f2] [--no-cart]
// MIREVO_BENCH_SHOTS=DIR saves the window at each size and step (to compare two builds).
#include "app/desk_till.h"
#include "no_network.h"
#include "paint_count.h"

#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "features/pos/widgets/pos_side_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace mirevo;
using namespace mirevo::test;

namespace {

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Paints what is waiting to be painted, as the window's next frame does.
void paintPending() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

void save(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("MIREVO_BENCH_SHOTS");
    if (dir.isEmpty())
        return;
    paintPending();
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Figures
{
    std::vector<double> times;
    std::vector<double> paints;
    void print(const char *what)
    {
        if (times.empty())
            return;
        std::sort(times.begin(), times.end());
        std::sort(paints.begin(), paints.end());
        std::printf("    %-44s median %6.2f ms  p90 %6.2f ms  worst %6.2f ms  (%zu keys; side panel paints per key: median %.0f, most %.0f)\n",
                    what, times[times.size() / 2], times[times.size() * 9 / 10], times.back(), times.size(),
                    paints[paints.size() / 2], paints.back());
    }
};

// The work timed, to its frame painted: one function, so that a profiler can be told to count
// inside it alone (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measuredWork*').
[[gnu::noinline]] void measuredWork(const std::function<void()> &work)
{
    work();
    paintPending();
}

// The side panel's paint events while `work` runs (a panel made anew counts from then on).
template <typename Work>
double timed(DeskTill &d, Figures &f, Work work)
{
    auto *panel = d.till()->findChild<PosSidePanel *>();
    std::unique_ptr<PaintCount> paints(panel ? new PaintCount(panel) : nullptr);
    QElapsedTimer t;
    t.start();
    // What the key painted in the till, for the first keys of each series when asked for
    // (MIREVO_BENCH_PAINTS=1).
    static bool listPaints = qEnvironmentVariableIntValue("MIREVO_BENCH_PAINTS") == 1;
    std::unique_ptr<PaintCount> all(listPaints && f.times.size() < 2 ? new PaintCount(d.till()) : nullptr);
    measuredWork(work);
    const double took = ms(t);
    if (all) {
        std::printf("      painted (%d): %s\n", all->count, qPrintable(all->names.join(QStringLiteral(", "))));
        all.reset();
    }
    f.times.push_back(took);
    f.paints.push_back(paints ? paints->count : 0);
    return took;
}

// Under X without a window manager nothing makes the window active: the bench does, so that
// the keys go where the keyboard focus is, as on a desk.
void activate(QWidget *window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
}

bool sizeTo(DeskTill &d, QSize size)
{
    d.window->resize(size);
    // A toast's own frames (its time running out) are not a key's work.
    NotificationProvider::instance().hideNotification();
    QCoreApplication::processEvents();
    d.settle(400); // the till's slide and what the new layout queued
    paintPending();
    return QTest::qWaitFor([&] { return d.focusInTill(); });
}

// Rounds of "1234" and four Backspaces: the amount goes up to 12.34 and back to 0.
void amountKeys(DeskTill &d, int rounds, const char *who, const QString &shot)
{
    Figures digits, backspaces;
    for (int r = 0; r < rounds + 1; ++r) {
        Figures warmDigits, warmBackspaces; // the first round warms up
        Figures &dg = r == 0 ? warmDigits : digits;
        Figures &bs = r == 0 ? warmBackspaces : backspaces;
        for (const QChar c : QStringLiteral("1234")) {
            timed(d, dg, [&] {
                d.key(DeskTill::keyOf(c), QString(c));
                d.settle(HardwareKeys::kGuardMs);
            });
        }
        if (r == 0)
            save(d.window.get(), shot + QStringLiteral("_amount"));
        for (int i = 0; i < 4; ++i)
            timed(d, bs, [&] { d.key(Qt::Key_Backspace); });
    }
    std::printf("  %s\n", who);
    digits.print("a digit's work beyond the hold, to painted");
    backspaces.print("Backspace, to painted");
}

void saleKeys(int rounds)
{
    DeskTill d;
    activate(d.window.get());
    if (!d.signInAndChooseShop()) {
        std::printf("the till could not be reached\n");
        return;
    }
    std::printf("the amount's keys on a till of type \"simple\"\n");
    // Each size without a customer, then each with the customer's card taken.
    for (const bool customer : {false, true}) {
        if (customer) {
            d.scan(QStringLiteral("MRV-100001"));
            if (!QTest::qWaitFor([&] { return d.focusInTill() && !jsonAt(d.till()->state()._currentScanData(), "card").is_null(); })) {
                std::printf("the customer's card was not taken\n");
                return;
            }
        }
        for (const QSize size : {QSize(1024, 768), QSize(1280, 800), QSize(1920, 1080)}) {
            if (!sizeTo(d, size)) {
                std::printf("the keyboard did not come back to the till\n");
                return;
            }
            const QString shot = QStringLiteral("simple_%1x%2%3").arg(size.width()).arg(size.height())
                                     .arg(customer ? QStringLiteral("_customer") : QString());
            std::printf(" %dx%d\n", size.width(), size.height());
            save(d.window.get(), shot);
            amountKeys(d, rounds, customer ? "with a customer" : "without a customer", shot);
        }
    }
}

// A key as the keyboard sends it, to the widget with the focus, and nothing else: what it
// posts (the search's answer among it) waits for the loop after the frame is timed.
void press(DeskTill &d, int key, const QString &text)
{
    d.clock.advanceMs(200);
    QWidget *target = d.focus() ? d.focus() : d.window.get();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    down.setTimestamp(ulong(d.clock.monotonicMs()));
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    up.setTimestamp(ulong(d.clock.monotonicMs()));
    QApplication::sendEvent(d.focus() ? d.focus() : d.window.get(), &up);
}

// A plain line edit alone in a window of the size: the floor of an echo.
struct PlainField
{
    QWidget window;
    QLineEdit *field;
    explicit PlainField(QSize size)
        : field(new QLineEdit(&window))
    {
        auto *col = new QVBoxLayout(&window);
        col->addWidget(field);
        col->addStretch(1);
        window.resize(size);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        activate(&window);
        field->setFocus();
        QCoreApplication::processEvents();
        paintPending();
    }
    double type(QChar c)
    {
        QElapsedTimer t;
        t.start();
        const int key = DeskTill::keyOf(c);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &up);
        paintPending();
        return ms(t);
    }
};

// A till of type "full" (Rūta's shop), its catalogue synced to the till's store, then offline:
// the product search and a scanned barcode read the synced store, as a till's do.
bool openFullTill(DeskTill &d)
{
    activate(d.window.get());
    OfflineService::instance().setResolverForTesting(std::make_shared<LoopbackResolver>());
    if (!QTest::qWaitFor([&] { return d.location() == u"/login" && qobject_cast<QLineEdit *>(d.focus()); })) {
        std::printf("no sign-in\n");
        return false;
    }
    d.scan(QStringLiteral("20260003"));
    if (!QTest::qWaitFor([&] { return d.till() && d.till()->state()._posTypeLoaded; }))
        return false;
    if (QTest::qWaitFor([&] { return d.openSheetContent<PinSetupDialog>() != nullptr; }, 1000))
        d.key(Qt::Key_Escape);
    (void)QTest::qWaitFor([&] { return !d.openSheetContent<PinSetupDialog>(); });
    if (!mirevo::test::awaitTask(SyncService::instance().forceSync())) {
        std::printf("the catalogue did not sync\n");
        return false;
    }
    OfflineService::instance().setResolverForTesting(std::make_shared<NoNetworkResolver>());
    return true;
}

void searchKeys(int rounds)
{
    std::printf("the catalogue's product search (F2) on a till of type \"full\"\n");
    for (const QSize size : {QSize(1024, 768), QSize(1280, 800), QSize(1920, 1080)}) {
        Figures echo, floor;
        {
            DeskTill d;
            if (!openFullTill(d) || !sizeTo(d, size))
                return;
            auto *search = d.till()->findChild<QLineEdit *>(QStringLiteral("catalogueSearchField"));
            d.key(Qt::Key_F2);
            if (!search || !QTest::qWaitFor([&] { return d.focus() == search; })) {
                std::printf("F2 did not open the search\n");
                return;
            }
            const PosScreenState &s = d.till()->state();
            const QString shot = QStringLiteral("full_%1x%2").arg(size.width()).arg(size.height());
            for (int r = 0; r < rounds + 1; ++r) {
                Figures warm; // the first round warms up
                Figures &e = r == 0 ? warm : echo;
                for (const QChar c : QStringLiteral("kava")) {
                    timed(d, e, [&] { press(d, DeskTill::keyOf(c), QString(c)); });
                    // Its rows, before the next key.
                    (void)QTest::qWaitFor([&] { return !s._productSearchReading() && !s._productsLoading; }, 2000);
                    d.settle(0);
                    paintPending();
                }
                if (r == 0)
                    save(d.window.get(), shot + QStringLiteral("_search"));
                for (int i = 0; i < 4; ++i) {
                    timed(d, e, [&] { press(d, Qt::Key_Backspace, QString()); });
                    (void)QTest::qWaitFor([&] { return !s._productSearchReading() && !s._productsLoading; }, 2000);
                    d.settle(0);
                    paintPending();
                }
            }
        }
        PlainField plain(size);
        for (int r = 0; r < rounds + 1; ++r)
            for (const QChar c : QStringLiteral("kava")) {
                const double took = plain.type(c);
                if (r > 0) {
                    floor.times.push_back(took);
                    floor.paints.push_back(0);
                }
            }
        std::printf(" %dx%d\n", size.width(), size.height());
        echo.print("a key in the field to its echo painted");
        floor.print("floor: a plain line edit alone, the same keys");
    }
}


// A product scanned into carts of several lengths: from its first key to the frame that shows
// its row, the product new to the cart each time (its line taken out again between scans).
void cartScans(int rounds)
{
    std::printf("a product scanned into the cart on a till of type \"full\", 1280x800\n");
    DeskTill d;
    if (!openFullTill(d) || !sizeTo(d, QSize(1280, 800)))
        return;
    PosScreenState &s = d.till()->state();
    const QString code = QStringLiteral("4770001000028");
    const auto scannedLine = [&]() -> int {
        for (std::size_t i = 0; i < s._cart().size(); ++i)
            if (jsonAt(s._cart()[i], "product_id") == Json(102))
                return int(i);
        return -1;
    };
    int filled = 0;
    for (const int lines : {0, 10, 150}) {
        // Other products, one line each, up to the cart's length.
        for (; filled < lines; ++filled)
            s._addToCart(Json{{"id", 900000 + filled}, {"name", "Prekė " + std::to_string(filled + 1)},
                              {"price", 1.0 + filled % 7}, {"currency", "EUR"}});
        Figures f;
        for (int r = 0; r < rounds + 1; ++r) {
            s._decreaseQuantity(Json{{"id", 102}});
            // What the last scan and the removal left (banners, the list's scrolling) runs out.
            for (int i = 0; i < 3; ++i) {
                NotificationProvider::instance().hideNotification();
                d.settle(1500);
                QTest::qWait(20);
            }
            paintPending();
            Figures warm; // the first round warms up
            timed(d, r == 0 ? warm : f, [&] {
                d.scan(code);
                QElapsedTimer wait;
                wait.start();
                while (scannedLine() < 0 && wait.elapsed() < 5000)
                    QCoreApplication::processEvents();
                // The new row is shown by the event after the one that made it.
                QCoreApplication::processEvents();
            });
        }
        std::printf("  %d lines before\n", lines);
        f.print("a scan to its row painted");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The texts the app shows (the start-up sequence loads them; the sample app does not run it).
    Localization::instance().initialize();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QStringList args = application.arguments();
    if (!args.contains(QStringLiteral("--no-amount")))
        saleKeys(rounds);
    if (!args.contains(QStringLiteral("--no-f2")))
        searchKeys(rounds);
    if (!args.contains(QStringLiteral("--no-cart")))
        cartScans(rounds);
    return 0;
}
