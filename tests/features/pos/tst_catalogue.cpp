// The catalogue of a "full" till: what it shows of categories and products, how products go
// into the cart and merge, the search, and loads that must not mix up categories.
#include "test_registry.h"
#include "no_network.h"

#include "async_test.h"
#include "painted_text.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "temp_env.h"
#include "scripted_pos_dialogs.h"
#include "till_session.h"

#include "core/database/database_connection.h"
#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/offline_service.h"
#include "core/services/sync_service.h"
#include "core/utils/localization.h"
#include "features/pos/sale/catalogue_items.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_seed.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/till_pause.h"
#include "features/pos/widgets/catalogue_parts.h"
#include "features/pos/widgets/catalogue_view.h"
#include "features/pos/widgets/category_pages.h"
#include "features/pos/widgets/product_grid.h"
#include "features/pos/widgets/pos_side_panel.h"
#include "features/pos/widgets/product_image.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/sheets/variant_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/widget_theme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <deque>
#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Connectivity the test opens and closes: a look-up waits until released, so a load that
// falls back to the backend can be held while another one finishes.
class GateResolver : public HostResolver
{
public:
    QObject gate;
    bool online = false;
    int waiting = 0;

    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        ++waiting;
        co_await qCoro(&gate, &QObject::objectNameChanged);
        --waiting;
        if (!online)
            throw SocketFailure("Host not found");
        co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
    }
    // One release at a time: a waiter is resumed by a queued call, and a second emission
    // before that call is delivered would resume it again after its wait has ended.
    void release()
    {
        if (releasing)
            return;
        releasing = true;
        gate.setObjectName(gate.objectName() + QLatin1Char('x'));
        QMetaObject::invokeMethod(&gate, [this] { releasing = false; }, Qt::QueuedConnection);
    }

private:
    bool releasing = false;
};

Json product(std::int64_t id, const char *name, double price, std::int64_t category)
{
    return Json{{"id", id},       {"name", name},        {"description", nullptr}, {"sku", "SKU-" + std::to_string(id)},
                {"barcode", nullptr}, {"type", "product"}, {"price", price},        {"currency", "EUR"},
                {"category_id", category}, {"is_active", true}, {"discount_percentage", 0.0}};
}

// Two categories in the local store: coffee (1) and bakery (2), one coffee with variants.
Json storeCatalogue()
{
    Json products = Json::array();
    products.push_back(product(11, "Juoda kava", 2.5, 1));
    Json latte = product(12, "Latė", 3.0, 1);
    latte["variants"] = Json::array({Json{{"name", {{"lt", "Mažas"}, {"en", "Small"}}}, {"price", 3.0}},
                                     Json{{"name", "Didelis"}, {"price", 3.8}, {"duration_minutes", 5}}});
    products.push_back(latte);
    Json tea = product(13, "Žalioji arbata", 2.2, 1);
    tea["description"] = "Su citrina";
    tea["barcode"] = "4770001000028";
    products.push_back(tea);
    products.push_back(product(21, "Cinamono bandelė", 2.8, 2));
    products.push_back(product(22, "Varškės pyragas", 3.9, 2));
    return Json{{"categories", Json::array({Json{{"id", 1}, {"name", "Karšti gėrimai"}, {"is_active", true}},
                                            Json{{"id", 2}, {"name", "Kepiniai"}, {"is_active", true}}})},
                {"products", products}};
}

// A signed-in "full" till of shop 1 whose local catalogue holds `storeCatalogue()`.
struct Till
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    test::ScriptedPosDialogs dialogs;
    std::shared_ptr<GateResolver> resolver = std::make_shared<GateResolver>();
    std::unique_ptr<PosScreenState> state;
    QList<QPair<QString, QColor>> banners;

    explicit Till(bool fillStore = true)
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        SyncService::instance().resetForTesting();
        OfflineService::instance().setResolverForTesting(resolver);
        (void)mirevo::test::awaitTask(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        setTillPauseForTesting([](int) -> QCoro::Task<void> { co_return; });
        if (fillStore)
            store(storeCatalogue());

        PosScreenState::Config config;
        config.dialogs = &dialogs;
        config.auth = &auth;
        state = std::make_unique<PosScreenState>(config);
        QObject::connect(state.get(), &PosScreenState::topBanner, state.get(),
                         [this](const QString &m, const QColor &c, int) { banners << qMakePair(m, c); });
        QSignalSpy loaded(state.get(), &PosScreenState::settingsLoaded);
        state->initState();
        (void)loaded.wait(5000);
        QCoreApplication::processEvents();
        state->_posType = QStringLiteral("full");
    }
    ~Till()
    {
        state.reset();
        setTillPauseForTesting({});
        leaveNoNetwork();
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
    }

    static void store(const Json &catalogue)
    {
        const QDateTime now = QDateTime::currentDateTime();
        std::vector<CategoriesCompanion> cats;
        for (const Json &c : catalogue["categories"])
            cats.push_back(SyncService::categoryFromJson(c, now));
        std::vector<ProductsCompanion> prods;
        for (const Json &p : catalogue["products"])
            prods.push_back(SyncService::productFromJson(p, now));
        mirevo::test::awaitTask(DatabaseProvider::instance().categoriesDao().insertOrReplaceCategories(std::move(cats)));
        mirevo::test::awaitTask(DatabaseProvider::instance().productsDao().insertOrReplaceProducts(std::move(prods)));
    }

    void openCategory(std::int64_t id)
    {
        state->_selectCategory(id);
        QTRY_VERIFY(!state->_productsLoading);
    }
    const Json &productById(std::int64_t id) const
    {
        static const Json none;
        for (const Json &p : state->_products)
            if (p["id"] == id)
                return p;
        return none;
    }
    // The product search's rows for a text, scrolled to the end.
    std::vector<std::int64_t> searchedIds(const QString &text)
    {
        state->_onSearchChanged(text);
        for (;;) {
            if (!QTest::qWaitFor([&] { return !state->_productsLoading && !state->_productSearchReading(); }, 5000))
                return {};
            if (!state->_moreProductsToRead())
                break;
            state->_fetchMoreProducts();
        }
        std::vector<std::int64_t> out;
        for (int i = 0; i < state->_shownProductCount(); ++i)
            out.push_back(state->_shownProduct(i)["id"].get<std::int64_t>());
        return out;
    }
    QStringList shownNames() const
    {
        QStringList out;
        for (int i = 0; i < state->_shownProductCount(); ++i)
            out << jsonText(state->_shownProduct(i)["name"]);
        return out;
    }
    QStringList cartSummary() const
    {
        QStringList out;
        for (const Json &l : state->_cart())
            out << QStringLiteral("%1 x%2").arg(jsonText(l["name"])).arg(lineQuantity(l));
        return out;
    }
};

// A catalogue that shows what the search order and its match rule are made of: equal names
// (kept in id order), names only a byte order sorts ("Ąžuolas" after "Zefyras"), capitals
// outside ASCII, matches only in a description, SKU or barcode, empty fields, inactive
// products, and more rows than one page.
Json searchCatalogue()
{
    const char *const names[] = {"Kava", "kava", "KAVA su pienu", "Zefyras", "Ąžuolo medus", "Šokoladas", "ŠOKOLADAS juodas",
                                 "Arbata", "Žalioji arbata", "50% nuolaida", "Sūris_fermentinis", "ėriena"};
    Json products = Json::array();
    for (int i = 1; i <= 130; ++i) {
        Json p = product(i, names[(i * 7) % 12], 1.0 + i % 9, 1 + i % 2);
        p["description"] = i % 4 == 0 ? Json(nullptr) : Json(i % 5 == 0 ? "Su CITRINA" : "Prekė Nr. " + std::to_string(i));
        p["sku"] = i % 6 == 0 ? Json(nullptr) : Json("SKU-" + std::to_string(i));
        p["barcode"] = i % 3 == 0 ? Json(nullptr) : Json(std::to_string(4770000000000LL + i));
        p["is_active"] = i % 11 != 0;
        products.push_back(std::move(p));
    }
    return Json{{"categories", Json::array({Json{{"id", 1}, {"name", "Vienas"}, {"is_active", true}},
                                            Json{{"id", 2}, {"name", "Du"}, {"is_active", true}}})},
                {"products", products}};
}

std::vector<std::int64_t> idsOf(const Json &list)
{
    std::vector<std::int64_t> out;
    for (const Json &p : list)
        out.push_back(p["id"].get<std::int64_t>());
    return out;
}

Json categories(int n)
{
    Json out = Json::array();
    for (int i = 1; i <= n; ++i)
        out.push_back(Json{{"id", i}, {"name", "Kategorija " + std::to_string(i)}, {"products_count", i * 3}});
    return out;
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // A category card counts its products with the noun in the number's form.
    void categoryCountAgreesWithItsNumber_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Json>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lt 1") << "lt" << Json(1) << "1 prekė";
        QTest::newRow("lt 2") << "lt" << Json(2) << "2 prekės";
        QTest::newRow("lt 12") << "lt" << Json(12) << "12 prekių";
        QTest::newRow("lt 21") << "lt" << Json(21) << "21 prekė";
        QTest::newRow("lt 40") << "lt" << Json(40) << "40 prekių";
        QTest::newRow("lt, as text") << "lt" << Json("40") << "40 prekių";
        QTest::newRow("en 1") << "en" << Json(1) << "1 product";
        QTest::newRow("en 40") << "en" << Json(40) << "40 products";
    }
    void categoryCountAgreesWithItsNumber()
    {
        QFETCH(QString, language);
        QFETCH(Json, count);
        QFETCH(QString, shown);
        Localization::instance().setLanguage(language);
        const auto english = qScopeGuard([] { Localization::instance().setLanguage(QStringLiteral("en")); });
        const CategoryCard card(Json{{"id", 1}, {"name", "Kepiniai"}, {"products_count", count}}, false);
        QCOMPARE(card.countText(), shown);
    }
    void init() { ProductImageCache::instance().clearForTesting(); }

    // ---- what a card and a category show ----

    void priceInfo_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("regular");
        QTest::newRow("text price") << QByteArray("{\"price\": \"12.5\"}") << "12.50€" << "" << "";
        QTest::newRow("unreadable text") << QByteArray("{\"price\": \"abc\"}") << "0.00€" << "" << "";
        QTest::newRow("sale") << QByteArray("{\"price\": 8, \"regular_price\": \"10\", \"discount_percentage\": 20.4}")
                              << "8.00€" << "-20%" << "10.00€";
        QTest::newRow("equal prices") << QByteArray("{\"price\": 5, \"regular_price\": 5, \"discount_percentage\": 0}")
                                      << "5.00€" << "" << "";
        QTest::newRow("regular above a price of 0") << QByteArray("{\"price\": 0, \"regular_price\": 5}") << "0.00€" << "" << "";
        QTest::newRow("one variant: plain price") << QByteArray("{\"price\": 3, \"variants\": [{\"price\": 3}]}") << "3.00€" << "" << "";
        QTest::newRow("two variants: from") << QByteArray("{\"price\": 3, \"variants\": [{\"price\": 3}, {\"price\": 4}]}")
                                            << "from 3.00€" << "" << "";
        QTest::newRow("duration") << QByteArray("{\"price\": 30, \"duration_minutes\": 45.9}") << "30.00€ · 45 min" << "" << "";
        QTest::newRow("duration 0 is no duration") << QByteArray("{\"price\": 30, \"duration_minutes\": 0}") << "30.00€" << "" << "";
    }
    void priceInfo()
    {
        QFETCH(QByteArray, product);
        QFETCH(QString, price);
        QFETCH(QString, badge);
        QFETCH(QString, regular);
        const catalogue::PriceInfo info = catalogue::priceInfo(*parseJson(product));
        QCOMPARE(info.price, price);
        QCOMPARE(info.badge, badge);
        QCOMPARE(info.regular, regular);
    }

    void imageAddressAndLabels()
    {
        // Blank texts give way to the next key; the text found is kept as it is.
        QCOMPARE(catalogue::imageAddress(*parseJson(QByteArray("{\"image_url\": \"  \", \"image\": null, \"photo\": \" http://x/p.png\"}"))),
                 std::optional<QString>(QStringLiteral(" http://x/p.png")));
        QCOMPARE(catalogue::imageAddress(*parseJson(QByteArray("{\"image_url\": \"\", \"img\": \"\\t\"}"))), std::nullopt);

        QCOMPARE(catalogue::variantLabel(*parseJson(QByteArray("{\"name\": {\"en\": \"Small\", \"lt\": \"Mažas\"}, \"duration_minutes\": 30}"))),
                 QStringLiteral("Mažas · 30 min"));
        QCOMPARE(catalogue::variantLabel(*parseJson(QByteArray("{\"name\": {\"en\": \"Small\"}}"))), QStringLiteral("Small"));
        QCOMPARE(catalogue::variantLabel(*parseJson(QByteArray("{\"price\": 2}"))), QString());

        const Json cats = categories(2);
        QCOMPARE(catalogue::categoryName(cats, 2), QStringLiteral("Kategorija 2"));
        QCOMPARE(catalogue::categoryName(Json::array({Json{{"id", 7}}}), 7), QStringLiteral("N/A"));
        QCOMPARE(catalogue::categoryName(cats, 9), t(QStringLiteral("pos.unknownCategory")));

        QCOMPARE(catalogue::pageCount(0), 0);
        QCOMPARE(catalogue::pageCount(4), 1);
        QCOMPARE(catalogue::pageCount(5), 2);
    }

    // ---- the cart ----

    void sameProductTwiceMergesAndTheCardCountsOn()
    {
        Till till;
        till.openCategory(1);
        QCOMPARE(till.shownNames(), QStringList({"Juoda kava", "Latė", "Žalioji arbata"}));
        const Json coffee = till.productById(11);
        till.state->_addToCart(coffee);
        till.state->_addToCart(coffee);
        QCOMPARE(till.cartSummary(), QStringList({"Juoda kava x2"}));
        QCOMPARE(till.state->_saleTotal(), 5.0);
        QCOMPARE(till.banners.back().first, QStringLiteral("Juoda kava ") + t(QStringLiteral("pos.addedToCart")));
        QCOMPARE(till.banners.back().second, PosScreenState::kSuccessColor);

        // The card shows the line's quantity and a tap on it adds one more.
        till.state->_windowWidth = 1280;
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        ProductCard *card = view.productGrid()->cardFor(Json(11));
        QVERIFY(card);
        QVERIFY(card->inCart());
        QVERIFY(!card->addButton()->isVisible());
        QCOMPARE(card->quantityControls()->value()->text(), QStringLiteral("2"));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 20));
        QCOMPARE(till.cartSummary(), QStringList({"Juoda kava x3"}));
        QCOMPARE(card->quantityControls()->value()->text(), QStringLiteral("3"));
        QCOMPARE(till.state->_saleTotal(), 7.5);
    }

    void minusAtOneRemovesTheLineWithAnAmberNotice()
    {
        Till till;
        till.openCategory(2);
        const Json bun = till.productById(21);
        till.state->_addToCart(bun);
        till.state->_addToCart(till.productById(22));
        till.state->_increaseQuantity(bun);
        till.state->_decreaseQuantity(bun);
        QCOMPARE(till.cartSummary(), QStringList({"Cinamono bandelė x1", "Varškės pyragas x1"}));
        till.state->_decreaseQuantity(bun);
        QCOMPARE(till.cartSummary(), QStringList({"Varškės pyragas x1"}));
        QCOMPARE(till.state->_saleTotal(), 3.9);
        QCOMPARE(till.banners.back().first, QStringLiteral("Cinamono bandelė ") + t(QStringLiteral("pos.removedFromCart")));
        QCOMPARE(till.banners.back().second, PosScreenState::kWarningColor);
        // A product without a line: nothing happens.
        const int shown = till.banners.size();
        till.state->_decreaseQuantity(bun);
        QCOMPARE(till.banners.size(), shown);
    }

    void couponLineNeverMergesWithAnOrdinaryOne()
    {
        Till till;
        till.openCategory(2);
        Json couponLine = catalogueLine(till.productById(21));
        couponLine["is_coupon_product"] = true;
        couponLine["pending_coupon_redemption"] = true;
        couponLine["coupon_id"] = 3001;
        couponLine["price"] = 0.0;
        till.state->_seedSale({.cart = SaleSeed::withLine(till.state->_cart(), couponLine)});

        QVERIFY(!till.state->_getCartItem(Json(21)));
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        ProductCard *card = view.productGrid()->cardFor(Json(21));
        QVERIFY(card && !card->inCart() && card->addButton()->isVisible());

        QTest::mouseClick(card->addButton(), Qt::LeftButton);
        QCOMPARE(till.state->_cart().size(), size_t(2));
        QVERIFY(!isCouponLine(till.state->_cart()[1]));
        QCOMPARE(lineQuantity(till.state->_cart()[0]), 1);
        QCOMPARE(card->quantityControls()->value()->text(), QStringLiteral("1"));
        // The quantity down to 0 removes the ordinary line only.
        till.state->_decreaseQuantity(till.productById(21));
        QCOMPARE(till.state->_cart().size(), size_t(1));
        QVERIFY(isCouponLine(till.state->_cart()[0]));
    }

    void variantsAskEveryTimeAndMergePerVariant()
    {
        Till till;
        till.openCategory(1);
        const Json latte = till.productById(12);
        till.dialogs.variantAnswers = {1, 0, 1, std::nullopt};
        for (int i = 0; i < 4; ++i)
            till.state->_addToCart(latte);
        QCOMPARE(till.dialogs.variantRequests.size(), 4);
        const VariantChoiceRequest &asked = till.dialogs.variantRequests.front();
        QCOMPARE(asked.title, QStringLiteral("Latė"));
        QCOMPARE(asked.rows.size(), 2);
        QCOMPARE(asked.rows[0].label, QStringLiteral("Mažas"));
        QCOMPARE(asked.rows[1].label, QStringLiteral("Didelis · 5 min"));
        QCOMPARE(asked.rows[1].price, QStringLiteral("3.80€"));
        // The dismissed fourth choice added nothing.
        QCOMPARE(till.cartSummary(), QStringList({"Latė – Didelis · 5 min x2", "Latė – Mažas x1"}));
        const Json &big = till.state->_cart()[0];
        QCOMPARE(jd(big["variant_index"]), QByteArray("1"));
        QCOMPARE(jd(big["price"]), QByteArray("3.8"));
        QCOMPARE(jd(big["regular_price"]), QByteArray("3.8"));
        QCOMPARE(jd(big["discount_percentage"]), QByteArray("0.0"));
        QCOMPARE(till.state->_saleTotal(), 10.6);
        // Its card never shows quantity controls.
        QVERIFY(!till.state->_getCartItem(Json(12)));
    }

    void variantWithoutNameOrDurationLeavesTheDash()
    {
        Till till(false);
        Json plain = product(5, "Arbata", 2.0, 1);
        plain["variants"] = Json::array({Json{{"price", 2.0}}});
        till.dialogs.variantAnswers = {0};
        till.state->_addToCart(plain);
        QCOMPARE(till.cartSummary(), QStringList({"Arbata –  x1"}));
        QCOMPARE(jsonText(till.state->_cart()[0]["name"]), QStringLiteral("Arbata – "));
    }

    // A scan into a cart of three lines touches only the row it changes: the other rows keep
    // their widgets (their paint, and whatever of them has the focus), a new product gets a
    // row of its own, and a product already there shows its new amount in its own row.
    void aScanIntoTheCartTouchesOnlyItsRow_data()
    {
        QTest::addColumn<QList<int>>("before"); // the cart's products, one unit each
        QTest::addColumn<QString>("changed");            // the row the scan makes or changes
        QTest::addColumn<QString>("amount");             // what that row then shows
        QTest::newRow("a product new to the cart") << QList<int>{11, 21, 22} << "Žalioji arbata" << "€2.20";
        QTest::newRow("a product in the cart") << QList<int>{11, 13, 22} << "Žalioji arbata" << "€4.40";
    }
    void aScanIntoTheCartTouchesOnlyItsRow()
    {
        QFETCH(QList<int>, before);
        QFETCH(QString, changed);
        QFETCH(QString, amount);
        Till till;
        for (const std::int64_t category : {1, 2}) {
            till.openCategory(category);
            for (const int id : before)
                if (const Json &p = till.productById(id); !p.is_null())
                    till.state->_addToCart(p);
        }
        QCOMPARE(till.state->_cart().size(), size_t(3));
        PosSidePanel panel(*till.state);
        panel.resize(420, 900);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        SaleItemsList *list = panel.itemsList();
        const auto rowsByTitle = [&] {
            QHash<QString, SaleItemRowWidget *> out;
            for (SaleItemRowWidget *w : list->rowWidgets())
                out.insert(w->row().title, w);
            return out;
        };
        const QHash<QString, SaleItemRowWidget *> shown = rowsByTitle();
        QCOMPARE(shown.size(), 3);

        mirevo::test::awaitTask(till.state->_handleScannedInput(QStringLiteral("4770001000028")));
        QCoreApplication::processEvents();
        const QHash<QString, SaleItemRowWidget *> now = rowsByTitle();
        QCOMPARE(now.size(), shown.contains(changed) ? 3 : 4);
        for (auto it = shown.begin(); it != shown.end(); ++it)
            if (it.key() != changed)
                QVERIFY2(now.value(it.key()) == it.value(), qPrintable(it.key()));
        SaleItemRowWidget *row = now.value(changed);
        QVERIFY(row && row->isVisible());
        if (shown.contains(changed))
            QCOMPARE(row, shown.value(changed)); // set in place
        QString painted; // figures are drawn one by one
        for (const PaintedText &text : TextRecorder::of(row))
            painted += text.text;
        QVERIFY2(painted.contains(amount), qPrintable(painted));
    }

    // ---- loads ----

    void aLateLoadForTheCategoryLeftIsDropped()
    {
        Till till(false);
        // Only the bakery is in the store; the coffee load goes on to the connectivity test,
        // which is held until the bakery is shown.
        Json only = storeCatalogue();
        Json bakery = Json::array();
        for (const Json &p : only["products"])
            if (p["category_id"] == 2)
                bakery.push_back(p);
        only["products"] = bakery;
        Till::store(only);
        // The till's own start-up connectivity test may be held at the gate too.
        const int before = till.resolver->waiting;
        till.state->_selectCategory(1);
        QTRY_COMPARE(till.resolver->waiting, before + 1);
        QVERIFY(till.state->_productsLoading);

        till.state->_goBackToCategories();
        till.state->_selectCategory(2);
        QTRY_VERIFY(!till.state->_productsLoading);
        QCOMPARE(till.shownNames(), QStringList({"Cinamono bandelė", "Varškės pyragas"}));

        // The coffee answer (offline: an empty list) comes last and changes nothing.
        till.resolver->release();
        QTRY_COMPARE(till.resolver->waiting, 0);
        QCoreApplication::processEvents();
        QCOMPARE(*till.state->_selectedCategoryId, 2);
        QVERIFY(!till.state->_productsLoading);
        QCOMPARE(till.shownNames(), QStringList({"Cinamono bandelė", "Varškės pyragas"}));
    }

    // A category of more than a thousand products is turned into maps and its search copy
    // off the UI thread: it still shows every active product by name, its search finds
    // among all of them, and a category left meanwhile never shows.
    void aLargeCategoryShowsAllItsProducts()
    {
        Till till(false);
        Json large = storeCatalogue();
        QStringList hits; // of "prekė 1149"
        for (int i = 0; i < 1500; ++i) {
            const std::string name = "Prekė " + std::to_string(10000 + (i * 7919) % 1500); // stored out of name order
            Json p = product(1000 + i, "", 1.0, 2);
            p["name"] = name;
            p["is_active"] = i % 10 != 3;
            if (i % 10 != 3 && name.rfind("Prekė 1149", 0) == 0)
                hits << QString::fromStdString(name);
            large["products"].push_back(std::move(p));
        }
        hits.sort();
        QVERIFY(hits.size() > 5 && hits.size() < 10);
        Till::store(large);

        till.openCategory(2);
        QStringList names = till.shownNames();
        QCOMPARE(names.size(), 1350 + 2);
        QCOMPARE(names.first(), QStringLiteral("Cinamono bandelė"));
        QCOMPARE(names.at(1), QStringLiteral("Prekė 10000"));
        QCOMPARE(names.last(), QStringLiteral("Varškės pyragas"));
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
        QCOMPARE(names, sorted);
        till.state->_onSearchChanged(QStringLiteral("prekė 1149"));
        QCOMPARE(till.shownNames(), hits);
        till.state->_clearSearch();

        // Left while it loads: the coffee shows, never the large category.
        till.state->_goBackToCategories();
        till.state->_selectCategory(2);
        till.state->_goBackToCategories();
        till.openCategory(1);
        QTest::qWait(50);
        QCOMPARE(till.shownNames(), QStringList({"Juoda kava", "Latė", "Žalioji arbata"}));
    }

    // A catalogue till opened before its first sync says it is loading while the sync runs
    // (not that it has no categories), and fills as soon as the sync has run.
    void categoriesFollowTheFirstSync()
    {
        Till till(/*fillStore=*/false);
        QVERIFY(QTest::qWaitFor([&] {
            till.resolver->release();
            return !till.state->_categoriesLoading;
        }, 5000));
        QVERIFY(till.state->_categories.empty());
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        auto *empty = view.findChild<QLabel *>(QStringLiteral("categoriesEmptyText"));
        auto *loading = view.findChild<QLabel *>(QStringLiteral("categoriesLoadingText"));
        QVERIFY(empty->isVisible());
        till.resolver->online = true;
        auto sync = SyncService::instance().syncAll();
        QCOMPARE(SyncService::instance().status(), SyncStatus::syncing);
        QVERIFY(loading->isVisible());
        QVERIFY(!empty->isVisible());
        QCOMPARE(loading->text(), t(QStringLiteral("pos.catalogueLoading")));
        QVERIFY(QTest::qWaitFor([&] {
            till.resolver->release();
            return SyncService::instance().status() == SyncStatus::success && !till.state->_categoriesLoading;
        }, 5000));
        QCOMPARE(till.state->_categories.size(), std::size_t(2));
        QVERIFY(view.categoryPages()->isVisible());
    }

    // Over a catalogue the backend keeps empty too, the till says it has no categories once
    // its first sync has ended, and asks for them no more: the read the backend answers
    // starts a queue push, which brings nothing to read again.
    void anEmptyCatalogueIsNotAskedForItsCategoriesAgain()
    {
        Till till(/*fillStore=*/false);
        till.backend.state()["catalogue"] = Json{{"categories", Json::array()}, {"products", Json::array()}};
        till.resolver->online = true;
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        const auto releaseLookUps = [&] {
            if (till.resolver->waiting > 0)
                till.resolver->release();
        };
        bool synced = false;
        auto syncing = [&]() -> QCoro::Task<void> {
            synced = co_await SyncService::instance().syncAll();
        };
        auto sync = syncing();
        const QString route = QStringLiteral("/*/partner-staff/products/categories");
        // The pull's request, and the till's read after the sync.
        QVERIFY(QTest::qWaitFor([&] {
            releaseLookUps();
            return synced && till.backend.countOf("GET", route) >= 2;
        }, 5000));
        const int asked = till.backend.countOf("GET", route);
        for (int step = 0; step < 100; ++step) { // two seconds of the till's time
            releaseLookUps();
            till.clock.advanceMs(20);
            QTest::qWait(10);
        }
        QCOMPARE(till.backend.countOf("GET", route), asked);
        QVERIFY(!till.state->_categoriesLoading);
        QVERIFY(till.state->_categories.empty());
        auto *empty = view.findChild<QLabel *>(QStringLiteral("categoriesEmptyText"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), t(QStringLiteral("pos.noCategories")));
        // A full reset reads them again.
        (void)till.state->_resetFullPOS();
        QVERIFY(QTest::qWaitFor([&] {
            releaseLookUps();
            return till.backend.countOf("GET", route) == asked + 1 && !till.state->_categoriesLoading;
        }, 5000));
    }

    void categoriesLoadAndTheBandNamesTheOpenOne()
    {
        Till till;
        QVERIFY(QTest::qWaitFor([&] { return !till.state->_categoriesLoading; }, 5000));
        mirevo::test::awaitTask(till.state->_loadCategories());
        QCOMPARE(till.state->_categories.size(), size_t(2));
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        till.openCategory(2);
        auto *band = view.findChild<QLabel *>(QStringLiteral("catalogueCategoryBand"));
        QVERIFY(band && band->isVisible());
        QCOMPARE(band->text(), QStringLiteral("Kepiniai"));
        // The open category is no longer among those loaded.
        till.state->setState([&] { till.state->_categories = categories(1); });
        QCOMPARE(band->text(), t(QStringLiteral("pos.unknownCategory")));
        // Back: the categories view, search emptied.
        till.state->_onSearchChanged(QStringLiteral("pyr"));
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("catalogueBackButton")), Qt::LeftButton);
        QVERIFY(till.state->_showingCategories);
        QVERIFY(till.state->_searchQuery.isEmpty());
        QVERIFY(!till.state->_selectedCategoryId);
    }

    // ---- search ----

    void searchFiltersTheLoadedProducts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("name, any case") << "ŽALIOJI" << QStringList{"Žalioji arbata"};
        QTest::newRow("description") << "citrin" << QStringList{"Žalioji arbata"};
        QTest::newRow("sku") << "sku-2" << QStringList{"Cinamono bandelė", "Varškės pyragas"};
        QTest::newRow("barcode") << "000028" << QStringList{"Žalioji arbata"};
        QTest::newRow("one letter") << "v" << QStringList{"Juoda kava", "Varškės pyragas"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    // On a full till a scanned code equal to a product's barcode adds one unit of it and is
    // tried as nothing else; a code no product carries goes on to the coupon and card tries.
    void scannedBarcodeAddsTheProduct_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("cart");
        QTest::addColumn<int>("cardScans");
        QTest::newRow("a product's barcode") << "4770001000028" << QStringList{"Žalioji arbata x1"} << 0;
        QTest::newRow("part of a barcode") << "000028" << QStringList{} << 1;
    }
    void scannedBarcodeAddsTheProduct()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, cart);
        QFETCH(int, cardScans);
        Till till;
        mirevo::test::awaitTask(till.state->_handleScannedInput(code));
        QCOMPARE(till.cartSummary(), cart);
        QCOMPARE(till.backend.countOf("POST", QStringLiteral("/*/partner-staff/mirevo-cards/scan")), cardScans);
    }

    void searchFiltersTheLoadedProducts()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        Till till;
        // Typed while the search opens: searched as soon as it has (or at once, when the
        // store answered first).
        mirevo::test::awaitTask([&]() -> QCoro::Task<void> {
            auto load = till.state->_showProductSearch();
            till.state->_onSearchChanged(typed);
            co_await std::move(load);
        }());
        QTRY_VERIFY(!till.state->_productsLoading && !till.state->_productSearchReading());
        QCOMPARE(till.shownNames(), found);
        till.state->_clearSearch();
        QTRY_VERIFY(!till.state->_productSearchReading());
        QCOMPARE(till.state->_shownProductCount(), 5);
    }

    // The product search reads the store a page at a time, yet offers the rows the whole
    // list filtered in memory offered, in the same order: the store's active products by
    // name, matched on name, description, SKU or barcode in any letter case.
    void pagedSearchOffersWhatTheWholeListDid_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing typed") << "";
        QTest::newRow("equal names in any case") << "kava";
        QTest::newRow("capital outside ASCII") << "šokoladas";
        QTest::newRow("small letter for a capital") << "ž";
        QTest::newRow("description only") << "citrina";
        QTest::newRow("sku") << "sku-1";
        QTest::newRow("barcode part") << "0000012";
        QTest::newRow("percent sign as itself") << "50%";
        QTest::newRow("underscore as itself") << "s_f";
        QTest::newRow("one letter, most rows") << "a";
        QTest::newRow("no hit") << "qqq";
    }
    void pagedSearchOffersWhatTheWholeListDid()
    {
        QFETCH(QString, typed);
        Till till(false);
        Till::store(searchCatalogue());
        // Before: every active product as the offline catalogue lists them, filtered in memory.
        const ApiResponse all = mirevo::test::awaitTask(OfflineService::instance().searchProducts(QString()));
        const Json &list = (*all.data)["data"]["products"];
        std::vector<std::int64_t> expected;
        if (typed.isEmpty()) {
            expected = idsOf(list);
        } else {
            for (const int at : catalogue::ProductFilter(list).find(typed))
                expected.push_back(list[size_t(at)]["id"].get<std::int64_t>());
        }
        QVERIFY(expected.size() < 130);

        mirevo::test::awaitTask(till.state->_showProductSearch());
        QVERIFY(till.state->_shownProductCount() <= PosScreenState::kSearchPageSize);
        QCOMPARE(till.searchedIds(typed), expected);

        // The store's pages themselves, short ones included: hits looked up in the text table
        // (a text few products hold), its hits looked for along the name index (more hold it),
        // found by walking the names with it (most hold it) and without it.
        auto &dao = DatabaseProvider::instance().productsDao();
        struct Way
        {
            bool textTable;
            int fewHits;
            int manyHits;
        };
        for (const Way way : {Way{true, ProductsDao::kFewHits, ProductsDao::kManyHits}, Way{true, 0, ProductsDao::kManyHits},
                              Way{true, 0, 0}, Way{false, ProductsDao::kFewHits, ProductsDao::kManyHits}}) {
            dao.setTextIndexEnabledForTesting(way.textTable);
            std::vector<std::int64_t> paged;
            std::optional<CatalogueKey> after;
            int reads = 0;
            do {
                const CataloguePage page =
                    mirevo::test::awaitTask(dao.cataloguePage(typed, after, 4, 7, way.fewHits, way.manyHits));
                for (const Product &p : page.rows)
                    paged.push_back(p.id);
                after = page.next;
            } while (after && ++reads < 500);
            QVERIFY2(paged == expected, qPrintable(QStringLiteral("text table %1, few hits %2, many hits %3")
                                                       .arg(way.textTable)
                                                       .arg(way.fewHits)
                                                       .arg(way.manyHits)));
        }
        dao.setTextIndexEnabledForTesting(true);
    }

    // The search reads at every key, without waiting for a pause; a key typed while a read
    // runs supersedes it, and only the newest text's rows are shown. A broad one shows its
    // first page and reads on as the grid is scrolled, with every match reached in the end.
    void searchAtEveryKeyAndStreamsAsTheGridScrolls()
    {
        Till till(false);
        Till::store(searchCatalogue());
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("catalogueSearchButton")), Qt::LeftButton);
        QTRY_VERIFY(!till.state->_productsLoading);
        QCOMPARE(till.state->_shownProductCount(), PosScreenState::kSearchPageSize);

        QTest::keyClick(view.searchField(), Qt::Key_K);
        const bool readingAtKey = till.state->_productSearchReading();
        const QStringList shownAtKey = till.shownNames();
        QTRY_VERIFY(!till.state->_productSearchReading());
        const std::vector<std::int64_t> k = till.searchedIds(QStringLiteral("k"));
        // At once, no clock moved: the read ran at the key, or its answer came already with
        // the events the key itself delivered.
        QVERIFY(readingAtKey
                || (shownAtKey.size() == std::min<qsizetype>(PosScreenState::kSearchPageSize, qsizetype(k.size()))
                    && shownAtKey == till.shownNames().mid(0, shownAtKey.size())));
        // Three keys in a row, none waited for: each supersedes the read before it.
        QTest::keyClicks(view.searchField(), QStringLiteral("ava"));
        QCOMPARE(till.state->_searchQuery, QStringLiteral("kava"));
        QTRY_VERIFY(!till.state->_productSearchReading());
        const QStringList kava = till.shownNames();
        QVERIFY(!kava.isEmpty() && kava.size() < int(k.size()));
        for (const QString &name : kava)
            QVERIFY2(name.contains(QStringLiteral("kava"), Qt::CaseInsensitive), qPrintable(name));

        // Broad: one page first; scrolling to the end reads on until every match is there.
        const std::vector<std::int64_t> all = till.searchedIds(QStringLiteral("a"));
        till.state->_onSearchChanged(QString());
        QTRY_VERIFY(!till.state->_productSearchReading());
        QTest::keyClicks(view.searchField(), QStringLiteral("a"));
        QTRY_VERIFY(!till.state->_productSearchReading());
        QVERIFY(till.state->_shownProductCount() < int(all.size()));
        ProductGrid *grid = view.productGrid();
        for (int i = 0; i < 20 && till.state->_shownProductCount() < int(all.size()); ++i) {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            QTRY_VERIFY(!till.state->_productSearchReading());
        }
        QCOMPARE(till.state->_shownProductCount(), int(all.size()));
        QVERIFY(!till.state->_moreProductsToRead());
        saveShot(&view, QStringLiteral("catalogue_search_scrolled"));
    }

    // Over an empty store the search asks the offline catalogue for the whole list, as
    // before (the backend's search answers nothing for an empty text), and ends its loading.
    void emptyStoreSearchEndsEmpty()
    {
        Till till(false);
        bool opened = false;
        auto body = [&]() -> QCoro::Task<void> {
            co_await till.state->_showProductSearch();
            opened = true;
        };
        auto open = body();
        QVERIFY(QTest::qWaitFor([&] {
            if (till.resolver->waiting > 0)
                till.resolver->release();
            return opened;
        }));
        QVERIFY(!till.state->_productsLoading);
        QCOMPARE(till.state->_shownProductCount(), 0);
        QVERIFY(!till.state->_moreProductsToRead());
        till.state->_onSearchChanged(QStringLiteral("kava"));
        QCOMPARE(till.state->_shownProductCount(), 0);
    }

    // The search opened before a first sync's first batch (its list read from the empty
    // store) searches the store for a text typed once a batch holding the product is in.
    void aSearchOpenedBeforeTheFirstBatchFindsWhatCameSince()
    {
        Till till(false);
        Json products = Json::array();
        for (int i = 1; i <= 120; ++i)
            products.push_back(product(i, i == 30 ? "Žalioji arbata" : "Prekė", 1.0, 1));
        till.backend.state()["catalogue"] = Json{{"categories", storeCatalogue()["categories"]}, {"products", Json::array()}};
        const QByteArray body = QByteArray::fromStdString(Json{{"data", {{"products", products}}}}.dump());
        const FakeReply reply = FakeReply::trickle(FakeReply::text(200, body, "application/json"), 256);
        till.backend.on("GET", QStringLiteral("/*/partner-staff/products"), [reply](const RecordedRequest &) { return reply; });
        SyncService::instance().setPullBatchForTesting(10);

        bool opened = false;
        auto opening = [&]() -> QCoro::Task<void> {
            co_await till.state->_showProductSearch();
            opened = true;
        };
        auto open = opening();
        QVERIFY(QTest::qWaitFor([&] {
            if (till.resolver->waiting > 0)
                till.resolver->release(); // offline: the empty list
            return opened;
        }));
        QCOMPARE(till.state->_shownProductCount(), 0);

        auto sync = SyncService::instance().syncAll();
        const auto side = DatabaseConnection::beside(DatabaseProvider::instance().database().connection());
        QVERIFY(QTest::qWaitFor([&] {
            till.backend.trickle();
            return !mirevo::test::awaitTask(side->select(QStringLiteral("SELECT id FROM products WHERE id = 30"))).empty();
        }));
        QCOMPARE(SyncService::instance().status(), SyncStatus::syncing);
        till.state->_onSearchChanged(QStringLiteral("žalioji"));
        QTRY_COMPARE(till.shownNames(), QStringList{"Žalioji arbata"});
        while (till.backend.trickle() > 0) {
        }
        QVERIFY(mirevo::test::awaitTask(std::move(sync)));
    }

    void searchFieldDrivesTheGridAndItsEmptyNotice()
    {
        Till till;
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("catalogueSearchButton")), Qt::LeftButton);
        QTRY_VERIFY(!till.state->_productsLoading);
        auto *band = view.findChild<QLabel *>(QStringLiteral("catalogueCategoryBand"));
        QVERIFY(!band->isVisible());
        QTest::keyClicks(view.searchField(), QStringLiteral("kava"));
        QCOMPARE(till.state->_searchQuery, QStringLiteral("kava"));
        QTRY_COMPARE(view.productGrid()->visibleCards().size(), 1);
        QTest::keyClicks(view.searchField(), QStringLiteral("zz"));
        auto *empty = view.findChild<QLabel *>(QStringLiteral("productsEmptyText"));
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->text(), t(QStringLiteral("pos.noProductsFound")));
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("catalogueSearchClear")), Qt::LeftButton);
        QCOMPARE(view.searchField()->text(), QString());
        QTRY_COMPARE(view.productGrid()->visibleCards().size(), 5);
    }

    // Tab through a grid taller than its view: each card's button the keys reach lies wholly
    // inside the view and shows its mark (the grid scrolls to it), and Space adds the product
    // of the card that shows the mark, not one scrolled out of sight.
    void tabKeepsTheMarkedCardInView()
    {
        Till till(false);
        Till::store(searchCatalogue());
        CatalogueView view(*till.state);
        view.resize(900, 560);
        view.show();
        QApplication::setActiveWindow(&view);
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("catalogueSearchButton")), Qt::LeftButton);
        QTRY_VERIFY(!till.state->_productsLoading);
        ProductGrid *grid = view.productGrid();
        QVERIFY(grid->verticalScrollBar()->maximum() > 0);
        view.searchField()->setFocus(Qt::TabFocusReason);
        QWidget *viewport = grid->viewport();
        int cardsReached = 0;
        QWidget *focus = nullptr;
        for (int i = 0; i < 40 && cardsReached < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focus = QApplication::focusWidget();
            if (!focus || !viewport->isAncestorOf(focus))
                continue;
            ++cardsReached;
            const QRect shown(focus->mapTo(viewport, QPoint()), focus->size());
            QVERIFY2(viewport->rect().contains(shown), qPrintable(QStringLiteral("Tab %1: %2").arg(i).arg(focus->objectName())));
            QVERIFY(wt::showsFocusRing(focus));
        }
        QCOMPARE(cardsReached, 12);
        QVERIFY(grid->verticalScrollBar()->value() > 0); // the later rows came into view
        auto *card = qobject_cast<ProductCard *>(focus->parentWidget());
        QVERIFY(card && card->addButton() == focus);
        const Json marked = card->product();
        QTest::keyClick(focus, Qt::Key_Space);
        QCOMPARE(int(till.state->_cart().size()), 1);
        QVERIFY(jsonAt(till.state->_cart()[0], "product_id") == jsonAt(marked, "id"));
        saveShot(&view, QStringLiteral("catalogue_tab_in_view"));
    }

    void categoryPages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pages");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("four") << 4 << 1;
        QTest::newRow("five") << 5 << 2;
        QTest::newRow("nine") << 9 << 3;
    }
    void categoryPages()
    {
        QFETCH(int, count);
        QFETCH(int, pages);
        Till till(false);
        till.state->setState([&] {
            till.state->_categories = categories(count);
            till.state->_categoriesLoading = false;
        });
        CatalogueView view(*till.state);
        view.resize(900, 700);
        view.show();
        auto *empty = view.findChild<QLabel *>(QStringLiteral("categoriesEmptyText"));
        QCOMPARE(empty->isVisible(), count == 0);
        if (count == 0) {
            QCOMPARE(empty->text(), t(QStringLiteral("pos.noCategories")));
            return;
        }
        CategoryPages *pager = view.categoryPages();
        QCOMPARE(pager->pageBar()->isVisible(), pages > 1);
        auto cardsShown = [&] { return pager->findChildren<CategoryCard *>().size(); };
        QCOMPARE(cardsShown(), std::min(count, 4));
        if (pages < 2)
            return;
        auto *prev = view.findChild<QAbstractButton *>(QStringLiteral("categoryPrevPage"));
        auto *next = view.findChild<QAbstractButton *>(QStringLiteral("categoryNextPage"));
        auto *dots = view.findChild<PageDots *>(QStringLiteral("categoryDots"));
        QCOMPARE(dots->count(), pages);
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());
        for (int page = 1; page < pages; ++page) {
            QTest::mouseClick(next, Qt::LeftButton);
            QVERIFY(pager->isSliding());
            pager->settle();
            QCOMPARE(till.state->_categoryPage, page);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(cardsShown(), count - 4 * (pages - 1));
        QCOMPARE(dots->current(), pages - 1);
        QVERIFY(prev->isEnabled());
        QVERIFY(!next->isEnabled());
        // A card opens its category; back shows the same page again.
        QTest::mouseClick(pager->findChildren<CategoryCard *>().front(), Qt::LeftButton);
        QCOMPARE(*till.state->_selectedCategoryId, std::int64_t(4 * (pages - 1) + 1));
        till.state->_goBackToCategories();
        QCOMPARE(till.state->_categoryPage, pages - 1);
        // A reset puts the pages back on the first, without a slide.
        till.state->_resetFullPOS();
        QVERIFY(!pager->isSliding());
        QCOMPARE(pager->shownPage(), 0);
        QCOMPARE(dots->current(), 0);
    }

    // ---- pictures ----

    void picturesLoadFromTheirAddressesWithAPlaceholder()
    {
        FakeBackend backend;
        backend.installContractRoutes();
        backend.start();
        auto card = [&](const QString &address) {
            auto *image = new ProductImage;
            image->resize(200, 150);
            image->setAddress(address);
            return std::unique_ptr<ProductImage>(image);
        };
        auto good = card(backend.baseUrl() + QStringLiteral("/media/products/kava.png"));
        auto again = card(backend.baseUrl() + QStringLiteral("/media/products/kava.png"));
        auto missing = card(backend.baseUrl() + QStringLiteral("/media/products/missing.png"));
        auto local = card(QStringLiteral("file:///etc/hostname"));
        ProductImage none;
        none.setAddress(std::nullopt);
        QCOMPARE(good->status(), ProductImageCache::Status::loading);
        QCOMPARE(none.status(), ProductImageCache::Status::failed);
        QCOMPARE(local->status(), ProductImageCache::Status::failed);
        QTRY_COMPARE(good->status(), ProductImageCache::Status::ready);
        QTRY_COMPARE(missing->status(), ProductImageCache::Status::failed);
        QCOMPARE(again->status(), ProductImageCache::Status::ready);
        // One download for both cards of the same picture.
        QCOMPARE(backend.countOf("GET", QStringLiteral("/media/products/kava.png")), 1);
    }

    // One cache for every list: a few downloads at a time, however many rows ask, and a
    // failed picture asked for again once its pause is over (not remembered for the run).
    void picturesDownloadAFewAtATimeAndFailuresAreRetried()
    {
        FakeClock clock;
        FakeBackend backend;
        backend.installContractRoutes();
        backend.on("GET", QStringLiteral("/media/slow/*"), [](const RecordedRequest &) { return FakeReply::stall(); });
        backend.start();
        ProductImageCache &cache = ProductImageCache::instance();
        for (int i = 0; i < 10; ++i)
            QCOMPARE(cache.request(backend.baseUrl() + QStringLiteral("/media/slow/%1.png").arg(i)), ProductImageCache::Status::loading);
        QTRY_COMPARE(int(backend.requests().size()), ProductImageCache::kMaxParallel);
        QCOMPARE(cache.downloading(), ProductImageCache::kMaxParallel);
        cache.clearForTesting();

        const QString missing = backend.baseUrl() + QStringLiteral("/media/products/missing.png");
        const int before = backend.countOf("GET", QStringLiteral("/media/products/missing.png"));
        QCOMPARE(cache.request(missing), ProductImageCache::Status::loading);
        QTRY_COMPARE(cache.request(missing), ProductImageCache::Status::failed);
        clock.advanceMs(ProductImageCache::kRetryAfterMs - 1);
        QCOMPARE(cache.request(missing), ProductImageCache::Status::failed);
        QCOMPARE(backend.countOf("GET", QStringLiteral("/media/products/missing.png")), before + 1);
        clock.advanceMs(1);
        QCOMPARE(cache.request(missing), ProductImageCache::Status::loading);
        QTRY_COMPARE(cache.request(missing), ProductImageCache::Status::failed);
        QCOMPARE(backend.countOf("GET", QStringLiteral("/media/products/missing.png")), before + 2);
        // Not a web address: never asked for, and never asked again.
        clock.advanceMs(ProductImageCache::kRetryAfterMs);
        QCOMPARE(cache.request(QStringLiteral("file:///etc/hostname")), ProductImageCache::Status::failed);
    }

    // ---- the whole region, for a person to look at ----

    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1920x1080") << 1920 << 1080;
        QTest::newRow("1024x768") << 1024 << 768;
    }
    void screenshots()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        Till till(false);
        Json cat = storeCatalogue();
        for (int i = 3; i <= 6; ++i)
            cat["categories"].push_back(Json{{"id", i}, {"name", "Kategorija " + std::to_string(i)}, {"is_active", true}});
        Json &ps = cat["products"];
        ps[0]["image_url"] = (till.backend.baseUrl() + QStringLiteral("/media/products/juoda-kava.png")).toStdString();
        ps[2]["image_url"] = (till.backend.baseUrl() + QStringLiteral("/media/products/missing.png")).toStdString();
        ps[1]["regular_price"] = 3.75;
        ps[1]["discount_percentage"] = 20.0;
        Till::store(cat);
        mirevo::test::awaitTask(till.state->_loadCategories());

        // The catalogue takes the till's width less its side panel.
        const int panel = width >= 1100 ? 400 : 360;
        till.state->setWindowWidth(width);
        QWidget window;
        window.resize(width, height);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto *view = new CatalogueView(*till.state, &window);
        row->addWidget(view, 1);
        auto *side = new QWidget(&window);
        side->setFixedWidth(panel);
        row->addWidget(side);
        window.show();
        const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
        saveShot(&window, QStringLiteral("catalogue_categories_") + size);

        till.openCategory(1);
        till.state->_addToCart(till.productById(11));
        till.state->_addToCart(till.productById(11));
        QTRY_VERIFY(view->productGrid()->cardFor(Json(11))->image()->status() == ProductImageCache::Status::ready);
        QTRY_VERIFY(view->productGrid()->cardFor(Json(13))->image()->status() == ProductImageCache::Status::failed);
        saveShot(&window, QStringLiteral("catalogue_products_") + size);

        VariantChoiceRequest request;
        request.title = QStringLiteral("Latė");
        request.rows = {{QStringLiteral("Mažas"), QStringLiteral("3.00€")}, {QStringLiteral("Didelis · 5 min"), QStringLiteral("3.80€")}};
        VariantSheet sheet(request, int(height * 0.75));
        sheet.resize(560, sheet.sizeHint().height());
        sheet.show();
        QCOMPARE(sheet.rowCount(), 2);
        saveShot(&sheet, QStringLiteral("catalogue_variants_") + size);
    }
};

MIREVO_TEST(TestCatalogue)
#include "tst_catalogue.moc"
