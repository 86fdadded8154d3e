// The till's catalogue on a large store: opening a category (store read, product maps,
// search copy, grid of cards) and the typed search over every product, one keystroke at a
// time, each followed by the grid's repaint. The aim for a keystroke is one frame (16 ms).
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/bench_catalogue [products]
#include "fake_backend.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/catalogue_view.h"
#include "features/pos/widgets/product_grid.h"

#include <QApplication>
#include <QElapsedTimer>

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
    const int batch = 2000;
    for (int from = 0; from < total; from += batch) {
        std::vector<ProductsCompanion> out;
        for (int i = from; i < std::min(total, from + batch); ++i) {
            auto p = ProductsCompanion::insert(QStringLiteral("Prekė %1 Žalioji").arg(i), 1.0 + (i % 500) / 10.0);
            p.id = std::int64_t(i + 1);
            p.sku = std::optional<QString>(QStringLiteral("SKU-%1").arg(i));
            p.barcode = std::optional<QString>(QStringLiteral("477%1").arg(i, 10, 10, QLatin1Char('0')));
            p.description = std::optional<QString>(QStringLiteral("Prekės %1 aprašymas").arg(i));
            p.categoryId = std::optional<std::int64_t>(i % kCategories);
            p.isActive = true;
            p.lastSyncedAt = std::optional<QDateTime>(now);
            out.push_back(std::move(p));
        }
        QCoro::waitFor(DatabaseProvider::instance().productsDao().insertOrReplaceProducts(std::move(out)));
    }
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Runs the event loop until the state has no product load running.
void untilLoaded(PosScreenState &state)
{
    while (state._productsLoading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void typeAndMeasure(PosScreenState &state, const QString &word, const char *what)
{
    std::vector<double> times;
    for (int i = 1; i <= word.size(); ++i) {
        QElapsedTimer t;
        t.start();
        state._onSearchChanged(word.left(i)); // the grid repaints on changed()
        QCoreApplication::sendPostedEvents();
        times.push_back(ms(t));
    }
    QElapsedTimer t;
    t.start();
    state._clearSearch();
    const double clear = ms(t);
    const double worst = *std::max_element(times.begin(), times.end());
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
    std::printf("%-40s keys %2zu  mean %6.2f ms  worst %6.2f ms  clear %6.2f ms  hits %d\n", what, times.size(), mean,
                worst, clear, state._shownProductCount());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;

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
    std::printf("%d products in %d categories stored in %.0f ms\n", total, kCategories, ms(t));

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

    for (int round = 0; round < 3; ++round) {
        t.restart();
        state._selectCategory(7);
        untilLoaded(state);
        QCoreApplication::sendPostedEvents();
        std::printf("open a category of %5d products (round %d)   %7.1f ms  cards %lld\n", state._shownProductCount(), round,
                    ms(t), static_cast<long long>(view->productGrid()->visibleCards().size()));
        state._goBackToCategories();
    }

    t.restart();
    auto search = state._showProductSearch();
    untilLoaded(state);
    QCoreApplication::sendPostedEvents();
    std::printf("open the search on all %d products            %7.1f ms\n", state._shownProductCount(), ms(t));

    t.restart();
    const catalogue::ProductFilter copy(state._products);
    std::printf("of which the search copy of %d products      %7.1f ms\n", copy.size(), ms(t));

    typeAndMeasure(state, QStringLiteral("prekė 9999"), "typed: many hits, then few");
    typeAndMeasure(state, QStringLiteral("žalioji"), "typed: every product matches");
    typeAndMeasure(state, QStringLiteral("4770000099"), "typed: a barcode");
    typeAndMeasure(state, QStringLiteral("qqqqqq"), "typed: no match");

    state.dispose();
    DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
    return 0;
}
