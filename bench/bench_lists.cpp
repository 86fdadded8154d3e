// The till's lists on a large store, under the offscreen platform: the coupon's product
// choice (opening it, typing into it, a broad search scrolled page by page, a search with no
// hit) and the till's product search (F2: opening it, typing, a broad search). Prints the
// time each step holds the UI thread, the time from a key to the first rows (every change is
// searched at once) and the peak RSS of each, with the floors measured in the same run: a
// plain list view over the same rows, and the store's own page read for the same text.
// The aim for a keystroke is one frame (16 ms at 100 000 products, 50 ms at 1 000 000), and
// a key's first rows within 100 ms.
//
// Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_lists [products] [--store DIR] [--no-sheet] [--no-f2] [--early]
//                                                     [--renamed=COUNT]
// `--renamed=COUNT` renames that many products, spread over the catalogue, through the
// catalogue sync's writes once the letters index is in place, and types the short texts into
// F2 at once after (it writes to the store: use a copy of a kept one).
#include "bench_support.h"
#include "paint_count.h"

#include "core/database/daos.h"
#include "core/providers/auth_provider.h"
#include "core/services/offline_service.h"
#include "core/theme/app_theme.h"
#include "features/pos/sheets/coupon_detail_bottom_sheet.h"
#include "features/pos/sheets/product_selection_bottom_sheet.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/catalogue_view.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>
#include <vector>

using namespace mirevo;
using namespace mirevo::bench;

namespace {

// ---- the coupon's product choice ----

// A full till's catalogue page in the window: what the sheets open over, and what F2 searches.
struct TillPage
{
    AuthProvider auth;
    std::unique_ptr<PosScreenState> state;
    CatalogueView *view = nullptr;

    explicit TillPage(QWidget *page)
    {
        PosScreenState::Config config;
        config.auth = &auth;
        state = std::make_unique<PosScreenState>(config);
        state->initState();
        state->_posType = QStringLiteral("full");
        state->setWindowWidth(1920);
        view = new CatalogueView(*state, page);
        view->setGeometry(0, 0, 1100, 900);
        view->show();
        QCoreApplication::processEvents();
    }
    ~TillPage()
    {
        state->dispose();
        delete view;
    }
};

// Paints what is waiting to be painted, as the window's next frame does.
void paintPending() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

// Opens the product choice over the coupon's sheet as the coupon's redeem button does, and
// times it to its first rows painted on the window.
ProductSelectionBottomSheet *openChoice(OverlayHost &host, QWidget *over, std::optional<QCoro::Task<void>> &opening,
                                        const char *what)
{
    // What lies beneath (the till's page): painted once under the scrim as the sheet comes,
    // and not again until its rows are painted.
    test::PaintCount beneath(host.page());
    QElapsedTimer t;
    t.start();
    opening.emplace(ProductSelectionBottomSheet::show(over, 3011, [](Json) {}));
    auto *sheet = host.findChild<ProductSelectionBottomSheet *>(QStringLiteral("productSelectionBottomSheet"));
    paintPending(); // the sheet as it first shows (its spinner), the scrim over all beneath
    const double built = ms(t);
    const int shownPaints = beneath.count;
    runUntil([&] { return !sheet->loading(); });
    paintPending();
    std::printf("  open (%s): built and shown %.1f ms, first rows painted %.1f ms, rows %d, peak RSS %.0f MiB;"
                " paints beneath: %d as it showed, %d more to its rows\n",
                what, built, ms(t), sheet->model()->rowCount(), peakMiB(), shownPaints, beneath.count - shownPaints);
    if (qEnvironmentVariableIntValue("MIREVO_BENCH_PAINTS") == 1)
        std::printf("    beneath: %s\n", qPrintable(beneath.names.join(QStringLiteral(", "))));
    return sheet;
}

// The floor of an opening: a plain list view over the same rows, made, shown over the same
// window and painted.
void floorList(OverlayHost &host, const QStringList &rows, const char *what)
{
    QElapsedTimer t;
    t.start();
    auto *model = new QStringListModel(rows);
    auto *list = new QListView(&host);
    list->setModel(model);
    model->setParent(list);
    list->setGeometry(100, 100, 560, 600);
    list->show();
    list->raise();
    paintPending();
    std::printf("  floor (%s): a plain list view over the same %lld rows, made, shown and painted %.1f ms\n", what,
                static_cast<long long>(rows.size()), ms(t));
    delete list;
    QCoreApplication::processEvents();
    paintPending();
}

void benchSheet(OverlayHost &host)
{
    TillPage till(host.page());
    std::printf("product selection sheet (over the coupon's sheet, over the till's catalogue)\n");
    resetPeak();
    // The coupon's sheet first, as the till opens it.
    CouponDetailBottomSheet::Args args;
    args.coupon = Json::parse(R"({"id": 3011, "code": "KVAL-501", "status": "active", "is_pending": false,
        "offer": {"title": {"lt": "Kava dovanų", "en": "A free coffee"}, "discount_type": "free_product",
        "reward_type": "free_product"}, "requires_product_selection": true})");
    args.customer = Json::parse(R"({"card": {"id": 9001, "card_number": "MRV-100001"}, "owner": {"id": 501, "name": "Rūta"}})");
    args.shopId = 1;
    auto *coupon = new CouponDetailBottomSheet(args);
    SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    AdaptiveSheet *couponSheet = adaptive_sheet::openAdaptiveSheet(&host, coupon, options);
    QCoreApplication::processEvents();
    paintPending();

    std::optional<QCoro::Task<void>> opening;
    // Opened, closed, opened again: the second is the till's usual case (its pictures, fonts and
    // icons drawn already).
    ProductSelectionBottomSheet *sheet = openChoice(host, coupon, opening, "first in the run");
    AdaptiveSheet::close(sheet);
    runUntil([&] { return opening->isReady(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    paintPending();
    sheet = openChoice(host, coupon, opening, "again");
    QCoreApplication::processEvents();
    QStringList shown;
    for (int row = 0; row < sheet->model()->rowCount(); ++row)
        shown << productRowTexts(sheet->model()->product(row)).name;
    floorList(host, shown, "the product choice's first rows");

    // What lies beneath: the till's page and the coupon's sheet. A repaint inside the choice
    // (keys, rows, scrolling) paints none of it.
    test::PaintCount beneath(host.page());
    test::PaintCount couponBeneath(couponSheet);
    QElapsedTimer t;

    // Typing, every key searched at once: what each key costs the UI thread, and the time
    // from the key to its text's first rows (or the notice that none hold it), each key
    // typed once the last one's rows came, as a person types.
    const auto typeInto = [&](const QString &word) {
        sheet->_filterProducts(QString());
        runUntil([&] { return !sheet->model()->loading(); });
        Keys keys;
        std::vector<double> firsts;
        QLineEdit *field = sheet->searchField();
        field->setFocus();
        for (const QChar c : word) {
            QElapsedTimer k;
            k.start();
            field->insert(QString(c));
            QCoreApplication::sendPostedEvents();
            keys.times.push_back(ms(k));
            bool came = false;
            const auto mark = [&] { came = true; };
            const QMetaObject::Connection reset = QObject::connect(sheet->model(), &QAbstractItemModel::modelReset, mark);
            const QMetaObject::Connection inserted = QObject::connect(sheet->model(), &QAbstractItemModel::rowsInserted, mark);
            runUntil([&] { return came || !sheet->model()->loading(); });
            QObject::disconnect(reset);
            QObject::disconnect(inserted);
            paintPending();
            firsts.push_back(ms(k));
        }
        keys.print(qPrintable(QStringLiteral("typed \"%1\" (UI time per key)").arg(word)));
        std::printf("  %-46s worst %6.1f ms  mean %6.1f ms\n", "  key to its first rows",
                    *std::max_element(firsts.begin(), firsts.end()),
                    std::accumulate(firsts.begin(), firsts.end(), 0.0) / double(firsts.size()));
    };
    typeInto(QString::fromStdString(test::generatedTexts(99991).name).section(QLatin1Char(' '), 0, 1).toLower());
    typeInto(QStringLiteral("sūris"));

    // Each prefix of a text few products hold searched at once: time to the first screen of
    // rows, beside the store's own page read for the same text (the floor).
    const QString word = QStringLiteral("rėvo");
    std::vector<double> firsts;
    std::vector<double> floors;
    double stall = 0;
    auto &dao = DatabaseProvider::instance().productsDao();
    for (int i = 1; i <= word.size(); ++i) {
        t.restart();
        sheet->_filterProducts(word.left(i));
        stall = std::max(stall, runUntil([&] { return !sheet->model()->loading(); }));
        paintPending();
        firsts.push_back(ms(t));
        t.restart();
        QCoro::waitFor(dao.selectionPage(word.left(i), std::nullopt, ProductSelectionModel::kPageSize));
        floors.push_back(ms(t));
    }
    std::printf("  each prefix searched: first rows worst %.1f ms, mean %.1f ms, longest UI stall %.2f ms"
                " (floor, the store's page alone: worst %.1f ms)\n",
                *std::max_element(firsts.begin(), firsts.end()),
                std::accumulate(firsts.begin(), firsts.end(), 0.0) / double(firsts.size()), stall,
                *std::max_element(floors.begin(), floors.end()));

    // A broad search (most products hold it), then scrolled down page after page.
    resetPeak();
    t.restart();
    sheet->_filterProducts(QStringLiteral("a"));
    stall = runUntil([&] { return !sheet->model()->loading(); });
    paintPending();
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
        paintPending();
        pages.push_back(ms(t));
    }
    std::printf("  scrolled %zu pages: per page worst %.1f ms, mean %.1f ms, rows %d, longest UI stall %.2f ms, peak RSS %.0f MiB\n",
                pages.size(), *std::max_element(pages.begin(), pages.end()),
                std::accumulate(pages.begin(), pages.end(), 0.0) / double(pages.size()), sheet->model()->rowCount(), stall,
                peakMiB());

    // No hit: looked up in the store's text table ("qqqq"), or with two letters every row
    // looked at, a short read at a time on the worker; the UI stays free.
    for (const QString &none : {QStringLiteral("qqqq"), QStringLiteral("qq")}) {
        t.restart();
        sheet->_filterProducts(none);
        stall = runUntil([&] { return !sheet->model()->loading(); });
        std::printf("  no hit (\"%s\"): searched in %.1f ms, longest UI stall %.2f ms\n", qPrintable(none), ms(t), stall);
    }
    // Short texts: one or two letters few products hold ("q", "qz": every 9 973rd product), and
    // one letter most products hold; a code's first two digits, which no product's name or
    // description holds but a category's name does ("47": "Kategorija 47"). Time to the first
    // rows, and to the whole first page.
    for (const QString &text : {QStringLiteral("qz"), QStringLiteral("q"), QStringLiteral("k"), QStringLiteral("47")}) {
        t.restart();
        sheet->_filterProducts(text);
        // The search's own rows: those that come in after it started (the list may keep the
        // last ones until then).
        double first = -1;
        const auto came = [&] {
            if (first < 0 && sheet->model()->rowCount() > 0)
                first = ms(t);
        };
        const QMetaObject::Connection reset = QObject::connect(sheet->model(), &QAbstractItemModel::modelReset, came);
        const QMetaObject::Connection inserted = QObject::connect(sheet->model(), &QAbstractItemModel::rowsInserted, came);
        stall = runUntil([&] { return !sheet->model()->loading(); });
        QObject::disconnect(reset);
        QObject::disconnect(inserted);
        std::printf("  \"%s\": first rows %.1f ms, done %.1f ms (rows %d), longest UI stall %.2f ms\n", qPrintable(text),
                    first, ms(t), sheet->model()->rowCount(), stall);
    }
    std::printf("  paint events beneath the choice meanwhile: the till's page %d, the coupon's sheet %d\n", beneath.count,
                couponBeneath.count);
    AdaptiveSheet::close(sheet);
    runUntil([&] { return opening->isReady(); });
    AdaptiveSheet::close(coupon);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- the till's product search (F2) ----

// Texts for the searches right after a sync: one and two letters, none, and one with
// letters outside ASCII and a sign.
const std::vector<std::pair<QString, const char *>> kAfterSyncTexts = {
    {QStringLiteral("q"), "one letter, few hold it"},
    {QStringLiteral("qz"), "two letters, few hold them"},
    {QStringLiteral("ka"), "two letters, many hold them"},
    {QStringLiteral("qqqq"), "no hit"},
    {QString::fromUtf8("pėguąs &"), "letters outside ASCII, no hit"},
};

// Renames `count` products spread over the catalogue to other names of it, through the
// catalogue sync's writes (a few hundred a job, committed every few thousand), as a sync
// that brings new names does.
void renameThroughSync(const Catalogue &catalogue, int count)
{
    const QDateTime now = QDateTime::currentDateTime();
    auto &dao = DatabaseProvider::instance().productsDao();
    const Renames renames(catalogue.products, count);
    const auto writes = dao.pullWrites();
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < renames.count();) {
        std::vector<ProductsCompanion> batch;
        for (; k < renames.count() && batch.size() < 500; ++k) {
            // The whole record, as a sync writes it.
            const std::int64_t id = renames.id(k);
            ProductsCompanion p = storedProduct(catalogue, int(id - 1), now);
            p.name = QString::fromStdString(renames.name(id));
            batch.push_back(std::move(p));
        }
        QCoro::waitFor(writes->write([&](ProductPullWriter &writer) {
            for (const auto &p : batch)
                writer.upsert(p);
            return std::int64_t(batch.size());
        }));
        if (k % 5000 == 0)
            QCoro::waitFor(writes->commit(false));
    }
    QCoro::waitFor(writes->commit(true));
    std::printf("%d products renamed through the sync's writes in %.0f ms\n", renames.count(), ms(t));
}

void benchTillSearch(OverlayHost &host, int total, const std::vector<std::pair<QString, const char *>> *only = nullptr)
{
    std::printf("the till's product search (F2)\n");
    TillPage till(host.page());
    PosScreenState &state = *till.state;
    CatalogueView *view = till.view;

    resetPeak();
    const double before = rssMiB();
    QElapsedTimer t;
    t.start();
    auto search = state._showProductSearch();
    const double opening = runUntil([&] { return !state._productsLoading; });
    view->repaint();
    std::printf("  open (%d products): %.1f ms, longest UI stall %.2f ms, peak RSS %.0f MiB (%.0f before)\n", total, ms(t),
                opening, peakMiB(), before);

    // Each key costs the UI thread the field's edit and the grid's repaint, and is searched at
    // once on the database worker: timed from the key to its text's first rows (or "nothing
    // found"), each key typed once the last one's rows came, beside the store's own page read
    // for the same text (the floor). Then the whole word typed in one go, as a scanner or a
    // quick hand does: its last key to its rows (the keys before it superseded).
    auto &dao = DatabaseProvider::instance().productsDao();
    const auto firstRows = [&](QElapsedTimer &k) {
        double first = -1;
        bool done = false;
        // The answer may have come already, with the events the key posted.
        if (!state._productSearchReading()) {
            first = ms(k);
            done = true;
        }
        const QMetaObject::Connection watch = QObject::connect(&state, &PosScreenState::changed, [&] {
            const bool reading = state._productSearchReading();
            if (first < 0 && (!reading || (state._shownProductCount() > 0 && !state._productsLoading)))
                first = ms(k);
            done = done || !reading;
        });
        const double stall = runUntil([&] { return done; });
        QObject::disconnect(watch);
        return std::pair{first, stall};
    };
    const auto typeAndSearch = [&](const QString &word, const char *what) {
        state._clearSearch(); // the whole list again, as the field's clear button leaves it
        runUntil([&] { return !state._productSearchReading(); });
        QCoreApplication::sendPostedEvents();
        Keys keys;
        std::vector<double> firsts;
        std::vector<double> floors;
        double stall = 0;
        for (int i = 0; i < word.size(); ++i) {
            QElapsedTimer k;
            k.start();
            view->searchField()->insert(QString(word[i]));
            QCoreApplication::sendPostedEvents();
            view->repaint();
            keys.times.push_back(ms(k));
            const auto [first, held] = firstRows(k);
            view->repaint();
            firsts.push_back(first);
            if (first > 50)
                std::printf("    slow: \"%s\" %.1f ms to its first rows\n", qPrintable(word.left(i + 1)), first);
            stall = std::max(stall, held);
            QElapsedTimer f;
            f.start();
            QCoro::waitFor(dao.cataloguePage(word.left(i + 1), std::nullopt, PosScreenState::kSearchPageSize));
            floors.push_back(ms(f));
        }
        const int rows = state._shownProductCount();
        state._clearSearch();
        runUntil([&] { return !state._productSearchReading(); });
        QElapsedTimer k;
        k.start();
        view->searchField()->insert(word);
        QCoreApplication::sendPostedEvents();
        const auto [burst, burstStall] = firstRows(k);
        view->repaint();
        keys.print(qPrintable(QStringLiteral("typed \"%1\" (%2)").arg(word, QString::fromUtf8(what))));
        std::printf("  %-46s worst %6.1f ms  mean %6.1f ms  (%d rows; floor, the store's page alone: worst %.1f ms)"
                    "; typed at once: %.1f ms; longest UI stall %.2f ms\n",
                    "  key to its first rows (or none)", *std::max_element(firsts.begin(), firsts.end()),
                    std::accumulate(firsts.begin(), firsts.end(), 0.0) / double(firsts.size()), rows,
                    *std::max_element(floors.begin(), floors.end()), burst, std::max(stall, burstStall));
    };
    if (only) {
        for (const auto &[word, what] : *only)
            typeAndSearch(word, what);
        return;
    }
    const test::GeneratedTexts some = test::generatedTexts(99991);
    typeAndSearch(QString::fromStdString(some.name).section(QLatin1Char(' '), 0, 1).toLower(), "a maker and a kind: few hits");
    typeAndSearch(QString::fromStdString(some.barcode).left(10), "a code's prefix");
    typeAndSearch(QString::fromStdString(some.sku).toLower(), "a stock code");

    // A broad search (most active products hold it), then scrolled down page after page.
    resetPeak();
    typeAndSearch(QStringLiteral("a"), "most products");
    std::vector<double> pages;
    double scrolling = 0;
    for (int page = 0; page < 50 && state._moreProductsToRead(); ++page) {
        QElapsedTimer p;
        p.start();
        state._fetchMoreProducts(); // what the grid asks for when scrolled near the end
        scrolling = std::max(scrolling, runUntil([&] { return !state._productSearchReading(); }));
        view->repaint();
        pages.push_back(ms(p));
    }
    if (!pages.empty())
        std::printf("  scrolled %zu pages: per page worst %.1f ms, mean %.1f ms, rows %d, longest UI stall %.2f ms, peak RSS %.0f MiB\n",
                    pages.size(), *std::max_element(pages.begin(), pages.end()),
                    std::accumulate(pages.begin(), pages.end(), 0.0) / double(pages.size()), state._shownProductCount(), scrolling,
                    peakMiB());
    typeAndSearch(QStringLiteral("qqqq"), "no hit");
    typeAndSearch(QStringLiteral("qz"), "few hits, two letters");
    typeAndSearch(QStringLiteral("rli"), "three letters, 0.2 % hold them");
    typeAndSearch(QStringLiteral("ava"), "three letters, 1 % hold them");
    typeAndSearch(QStringLiteral("kav"), "three letters, 3 % hold them");
    typeAndSearch(QStringLiteral("ien"), "three letters, 15 % hold them");
    typeAndSearch(QStringLiteral("sūris"), "a kind of goods");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Catalogue catalogue;
    bool sheet = true;
    bool f2 = true;
    bool early = false;
    int renamed = 0;
    const std::optional<QString> store = parseArgs(argc, argv, catalogue, [&](const QByteArray &a) {
        if (a.startsWith("--renamed="))
            renamed = a.mid(10).toInt();
        else if (a == "--no-sheet")
            sheet = false;
        else if (a == "--no-f2")
            f2 = false;
        else if (a == "--early")
            early = true;
        else
            return false;
        return true;
    });

    // Fonts, icons and style as the app sets them up at its start.
    AppTheme::apply(&app, AppTheme::lightTheme());
    BenchTill till(catalogue, store);
    QElapsedTimer letters;
    letters.start();
    OverlayHost host;
    host.setPage(new QWidget);
    host.resize(1100, 900);
    host.show();
    QCoreApplication::processEvents();
    auto &dao = DatabaseProvider::instance().productsDao();
    if (early && f2) {
        // The till's search right after the store opened, while the letters index is built
        // beside (the searches walk the names meanwhile).
        std::printf("searched at once after the store opened:\n");
        benchTillSearch(host, catalogue.products);
        std::printf("letters index %s when that ended\n", QCoro::waitFor(dao.lettersIndexReady()) ? "in place" : "not yet in place");
        f2 = false;
    }
    // The short searches read the letters index, built beside after the store opens.
    while (!QCoro::waitFor(dao.lettersIndexReady()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("letters index in place %.0f ms after the store was open\n", ms(letters));

    if (renamed > 0) {
        renameThroughSync(catalogue, renamed);
        QElapsedTimer synced;
        synced.start();
        std::printf("searched at once after the sync:\n");
        benchTillSearch(host, catalogue.products, &kAfterSyncTexts);
        std::printf("letters index %s when that ended, %.0f ms after the sync\n",
                    QCoro::waitFor(dao.lettersIndexReady()) ? "in place" : "not yet in place", ms(synced));
        while (!QCoro::waitFor(dao.lettersIndexReady()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::printf("the next letters index in place %.0f ms after the sync\n", ms(synced));
        return 0;
    }

    if (sheet)
        benchSheet(host);
    if (f2)
        benchTillSearch(host, catalogue.products);
    return 0;
}
