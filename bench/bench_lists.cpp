// The till's lists on a large store, under the offscreen platform: the coupon's product
// choice (opening it, typing into it, a broad search scrolled page by page, a search with no
// hit) and the till's product search (F2: opening it, typing, a broad search). Prints the
// time each step holds the UI thread, the time to the first rows and the peak RSS of each.
// The aim for a keystroke is one frame (16 ms at 100 000 products, 50 ms at 1 000 000).
//
// Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_lists [products] [--f2|--no-f2]
// The till's product search holds every active product in memory; past 200 000 products it
// runs only with --f2 (several GiB at a million).
#include "fake_backend.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/offline_service.h"
#include "features/pos/sheets/product_selection_bottom_sheet.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/catalogue_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace mirevo;
using namespace mirevo::test;

namespace {

class Offline : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        throw SocketFailure("offline");
        co_return {};
    }
};

constexpr int kCategories = 50;

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Peak and current resident memory of this process, from the kernel, in MiB.
double procMiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}
double peakMiB() { return procMiB("VmHWM:"); }
double rssMiB() { return procMiB("VmRSS:"); }
// Starts the peak anew from the current size (Linux: 5 into clear_refs).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void fillStore(int total)
{
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<CategoriesCompanion> cats;
    for (int c = 0; c < kCategories; ++c) {
        auto cat = CategoriesCompanion::insert(QStringLiteral("Kategorija %1").arg(c));
        cat.id = std::int64_t(c);
        cat.isActive = true;
        cats.push_back(std::move(cat));
    }
    QCoro::waitFor(DatabaseProvider::instance().categoriesDao().insertOrReplaceCategories(std::move(cats)));
    const int batch = 5000;
    for (int from = 0; from < total; from += batch) {
        std::vector<ProductsCompanion> out;
        for (int i = from; i < std::min(total, from + batch); ++i) {
            auto p = ProductsCompanion::insert(QStringLiteral("Prekė %1 Žalioji").arg(i), 1.0 + (i % 500) / 10.0);
            p.id = std::int64_t(i + 1);
            p.sku = std::optional<QString>(QStringLiteral("SKU-%1").arg(i));
            p.barcode = std::optional<QString>(QStringLiteral("477%1").arg(i, 10, 10, QLatin1Char('0')));
            p.description = std::optional<QString>(QStringLiteral("Prekės %1 aprašymas").arg(i));
            p.categoryId = std::optional<std::int64_t>(i % kCategories);
            p.isActive = i % 10 != 9;
            p.lastSyncedAt = std::optional<QDateTime>(now);
            out.push_back(std::move(p));
        }
        QCoro::waitFor(DatabaseProvider::instance().productsDao().insertOrReplaceProducts(std::move(out)));
    }
}

// Runs the loop until `done`; answers the longest single turn of the loop, which is how long
// the UI thread was held at a stretch meanwhile.
template <typename Done>
double runUntil(Done done)
{
    double longest = 0;
    while (!done()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, ms(turn));
    }
    return longest;
}

struct Keys
{
    std::vector<double> times;
    void print(const char *what) const
    {
        const double worst = *std::max_element(times.begin(), times.end());
        const double mean = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
        std::printf("  %-46s keys %2zu  mean %6.2f ms  worst %6.2f ms\n", what, times.size(), mean, worst);
    }
};

// ---- the coupon's product choice ----

void benchSheet(QWidget &window)
{
    std::printf("product selection sheet\n");
    resetPeak();
    QElapsedTimer t;
    t.start();
    auto *sheet = new ProductSelectionBottomSheet(1, [](Json) {}, window.height(), &window);
    sheet->setGeometry(200, 80, 560, 760);
    sheet->QWidget::show();
    const double built = ms(t);
    runUntil([&] { return !sheet->loading(); });
    sheet->repaint();
    std::printf("  open: built %.1f ms, first rows painted %.1f ms, rows %d, peak RSS %.0f MiB\n", built, ms(t),
                sheet->model()->rowCount(), peakMiB());

    // Typing: what each key costs the UI thread (the search waits for a pause).
    Keys keys;
    QLineEdit *field = sheet->searchField();
    const QString word = QStringLiteral("prekė 99999");
    for (const QChar c : word) {
        QElapsedTimer k;
        k.start();
        field->insert(QString(c));
        QCoreApplication::sendPostedEvents();
        keys.times.push_back(ms(k));
    }
    keys.print("typed \"prekė 99999\" (UI time per key)");
    t.restart();
    runUntil([&] { return sheet->model()->query() == word && !sheet->model()->loading(); });
    sheet->repaint();
    std::printf("  after the pause: the search's first rows painted %.1f ms after it, rows %d\n",
                ms(t) - ProductSelectionBottomSheet::kSearchPauseMs, sheet->model()->rowCount());

    // Each prefix searched at once: time to the first screen of rows.
    std::vector<double> firsts;
    double stall = 0;
    for (int i = 1; i <= word.size(); ++i) {
        t.restart();
        sheet->_filterProducts(word.left(i));
        stall = std::max(stall, runUntil([&] { return !sheet->model()->loading(); }));
        sheet->repaint();
        firsts.push_back(ms(t));
    }
    std::printf("  each prefix searched: first rows worst %.1f ms, mean %.1f ms, longest UI stall %.2f ms\n",
                *std::max_element(firsts.begin(), firsts.end()),
                std::accumulate(firsts.begin(), firsts.end(), 0.0) / double(firsts.size()), stall);

    // A broad search (every product matches), then scrolled down page after page.
    resetPeak();
    t.restart();
    sheet->_filterProducts(QStringLiteral("žalioji"));
    stall = runUntil([&] { return !sheet->model()->loading(); });
    sheet->repaint();
    std::printf("  broad search: first rows painted %.1f ms (rows %d), longest UI stall %.2f ms\n", ms(t),
                sheet->model()->rowCount(), stall);
    QListView *list = sheet->list();
    std::vector<double> pages;
    for (int page = 0; page < 50 && !sheet->model()->atEnd(); ++page) {
        t.restart();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        sheet->model()->fetchMore({});
        stall = std::max(stall, runUntil([&] { return !sheet->model()->loading(); }));
        list->viewport()->repaint();
        pages.push_back(ms(t));
    }
    std::printf("  scrolled %zu pages: per page worst %.1f ms, mean %.1f ms, rows %d, longest UI stall %.2f ms, peak RSS %.0f MiB\n",
                pages.size(), *std::max_element(pages.begin(), pages.end()),
                std::accumulate(pages.begin(), pages.end(), 0.0) / double(pages.size()), sheet->model()->rowCount(), stall,
                peakMiB());

    // No hit: the worker looks at every row, a short read at a time; the UI stays free.
    t.restart();
    sheet->_filterProducts(QStringLiteral("qqqq"));
    stall = runUntil([&] { return !sheet->model()->loading(); });
    std::printf("  no hit: the whole catalogue looked through in %.1f ms, longest UI stall %.2f ms\n", ms(t), stall);
    delete sheet;
}

// ---- the till's product search (F2) ----

void benchTillSearch(QWidget &window, int total)
{
    std::printf("the till's product search (F2)\n");
    AuthProvider auth;
    PosScreenState::Config config;
    config.auth = &auth;
    PosScreenState state(config);
    state.initState();
    state._posType = QStringLiteral("full");
    state.setWindowWidth(1920);
    auto *view = new CatalogueView(state, &window);
    view->setGeometry(0, 0, 1100, 900);
    view->show();
    QCoreApplication::processEvents();

    resetPeak();
    const double before = rssMiB();
    QElapsedTimer t;
    t.start();
    auto search = state._showProductSearch();
    const double stall = runUntil([&] { return !state._productsLoading; });
    view->repaint();
    std::printf("  open (%d products): %.1f ms, longest UI stall %.2f ms, peak RSS %.0f MiB (%.0f before)\n", total, ms(t),
                stall, peakMiB(), before);

    for (const QString &word : {QStringLiteral("prekė 99999"), QStringLiteral("žalioji"), QStringLiteral("4770000099")}) {
        Keys keys;
        for (const QChar c : word) {
            QElapsedTimer k;
            k.start();
            view->searchField()->insert(QString(c));
            QCoreApplication::sendPostedEvents();
            view->repaint();
            keys.times.push_back(ms(k));
        }
        keys.print(qPrintable(QStringLiteral("typed \"%1\" (hits %2)").arg(word).arg(state._shownProductCount())));
        state._clearSearch();
        QCoreApplication::sendPostedEvents();
    }
    std::printf("  peak RSS %.0f MiB\n", peakMiB());
    state.dispose();
    delete view;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int total = 100000;
    std::optional<bool> f2;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--f2")
            f2 = true;
        else if (a == "--no-f2")
            f2 = false;
        else
            total = a.toInt();
    }

    TempEnv env;
    FakeBackend backend;
    backend.installContractRoutes();
    backend.start();
    aimTillAt(backend);
    DatabaseProvider::setDocumentsFolderForTesting(env.path());
    OfflineService::instance().setResolverForTesting(std::make_shared<Offline>());
    QElapsedTimer t;
    t.start();
    fillStore(total);
    std::printf("%d products (every tenth inactive) in %d categories stored in %.0f ms; RSS %.0f MiB\n", total, kCategories,
                ms(t), rssMiB());

    QWidget window;
    window.resize(1100, 900);
    window.show();
    QCoreApplication::processEvents();

    benchSheet(window);
    if (f2.value_or(total <= 200000))
        benchTillSearch(window, total);
    else
        std::printf("the till's product search (F2): skipped past 200000 products (--f2 runs it)\n");

    DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
    return 0;
}
