// The till's catalogue on a large store: opening a category (store read, product maps,
// search copy, grid of cards) and typing into the catalogue view's search field over that
// category, one key at a time, each followed by the grid's repaint. The till's product
// search over the whole store (F2) is in bench_lists. The aim for a keystroke is one frame
// (16 ms at 100 000 products, 50 ms at 1 000 000).
//
// Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_catalogue [products] [--store DIR]
#include "bench_support.h"

#include "core/providers/auth_provider.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/catalogue_view.h"
#include "features/pos/widgets/product_grid.h"

#include <QApplication>
#include <QLineEdit>

using namespace mirevo;
using namespace mirevo::bench;

namespace {

void typeAndMeasure(PosScreenState &state, CatalogueView &view, const QString &word, const char *what)
{
    Keys keys;
    for (const QChar c : word) {
        QElapsedTimer t;
        t.start();
        view.searchField()->insert(QString(c)); // the state filters, the grid lays out again
        QCoreApplication::sendPostedEvents();
        view.repaint();
        keys.times.push_back(ms(t));
    }
    const int hits = state._shownProductCount();
    QElapsedTimer t;
    t.start();
    state._clearSearch();
    QCoreApplication::sendPostedEvents();
    view.repaint();
    keys.print(qPrintable(QStringLiteral("%1 (hits %2)").arg(QString::fromUtf8(what)).arg(hits)));
    std::printf("  %-46s %6.2f ms\n", "cleared", ms(t));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Catalogue catalogue;
    const std::optional<QString> store = parseArgs(argc, argv, catalogue);
    BenchTill till(catalogue, store);

    AuthProvider auth;
    PosScreenState::Config config;
    config.auth = &auth;
    PosScreenState state(config);
    state.initState();
    state._posType = QStringLiteral("full");
    state.setWindowWidth(1920);

    QWidget window;
    window.resize(1520, 1000);
    auto *view = new CatalogueView(state, &window);
    view->resize(window.size());
    window.show();
    QCoreApplication::processEvents();

    std::printf("a category\n");
    for (int round = 0; round < 3; ++round) {
        resetPeak();
        QElapsedTimer t;
        t.start();
        state._selectCategory(7);
        const double stall = runUntil([&] { return !state._productsLoading; });
        QCoreApplication::sendPostedEvents();
        view->repaint();
        std::printf("  open, round %d: %d products in %.1f ms (longest UI stall %.1f ms), cards %lld, peak RSS %.0f MiB\n", round,
                    state._shownProductCount(), ms(t), stall, static_cast<long long>(view->productGrid()->visibleCards().size()),
                    peakMiB());
        if (round < 2)
            state._goBackToCategories();
    }

    // The product of id 8 is in category 7, and so are 58, 108...
    const test::GeneratedTexts eighth = test::generatedTexts(8);
    typeAndMeasure(state, *view, QString::fromStdString(eighth.name).toLower(), "typed: many hits, then few");
    typeAndMeasure(state, *view, QStringLiteral("a"), "typed: most products match");
    typeAndMeasure(state, *view, QString::fromStdString(eighth.barcode), "typed: a barcode");
    typeAndMeasure(state, *view, QStringLiteral("qqqqqq"), "typed: no match");

    state.dispose();
    return 0;
}
