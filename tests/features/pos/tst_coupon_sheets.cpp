/*
 * Drives the till's coupon interface end to end under Qt Test: the coupons tab and its cards, the
 * coupon detail sheet's redeem flow, the helpers that build reward texts and cart lines, and the
 * product selection sheet over the local catalogue or a backend list. SheetWindow shows an
 * OverlayHost for sheets to open over, and reads back its banner and sheet layers. DetailWorld and
 * ProductWorld put a CouponTill, whose backend answers scripted replies and records requests,
 * together with one sheet and callbacks that only record what they receive. Tests then check
 * geometry, texts, request bodies and cart lines. The last group of tests runs the whole chain
 * from a tab card to a reserved cart line, and counts repaints to show that work inside the
 * product choice paints nothing beneath it.
 */
#include "test_registry.h"

#include "coupon_till.h"
#include "paint_count.h"
#include "screenshot.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/widgets/coupon_cards.h"
#include "features/pos/sheets/coupon_detail_bottom_sheet.h"
#include "features/pos/sheets/product_selection_bottom_sheet.h"
#include "features/pos/sheets/sheet_pos_dialogs.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Options that every test-opened sheet shares, so DetailWorld and ProductWorld open theirs the
// same way: a transparent backdrop and isScrollControlled set.
SheetOptions sheetOptions()
{
    SheetOptions o;
    o.backgroundColor = QColor(Qt::transparent);
    o.isScrollControlled = true;
    return o;
}

// A shown window for sheets to open over.
struct SheetWindow
{
    // The host is owned through unique_ptr, so deleting the SheetWindow also deletes the page and
    // every sheet that find() can reach as a child of the host.
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    // The default 1100×800 is the desk size at which couponSheetForm expects a tab coupon to open
    // as a dialog. The window is shown and exposed before any test clicks, so that mouse events
    // and geometry refer to a real on-screen window.
    explicit SheetWindow(QSize size = {1100, 800})
    {
        // The host needs a page; the tab tests later put a layout on host->page() and add a
        // CouponsTab to it.
        host->setPage(new QWidget);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
    // Collects the message of each TopBanner in the banner layer, in layer order, and skips
    // widgets of other types. Tests compare the whole list, so a second banner would fail them.
    QStringList banners() const
    {
        QStringList out;
        for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
            if (auto *b = qobject_cast<TopBanner *>(w))
                out << b->message();
        return out;
    }
    // Counts the AdaptiveSheets in the sheet layer that are not yet closed. A sheet still in the
    // layer but already closed does not count, which is why tests wait with QTRY_COMPARE for 0.
    int openSheets() const
    {
        int n = 0;
        for (QWidget *w : host->widgetsIn(OverlayHost::Layer::sheet))
            if (auto *s = qobject_cast<AdaptiveSheet *>(w); s && !s->isClosed())
                ++n;
        return n;
    }
    // findChild searches recursively by objectName and returns null when nothing matches; T
    // defaults to QWidget for plain lookups.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return host->findChild<T *>(name);
    }
};

// The detail sheet over a window, its callbacks and product choices recorded.
struct DetailWorld
{
    // Declared before the window, so it is built first and destroyed last: the sheets under the
    // window go before the backend they talk to.
    CouponTill till; // the backend the sheet talks to
    SheetWindow window;
    // Every line handed to onProductAdded, in the order it arrived; empty means nothing reached
    // the cart.
    QList<Json> lines;
    // Counts onCouponChanged calls. The tests expect 1 after a reservation or release, and 0 when
    // the request is refused.
    int changed = 0;
    // The coupon ids that chooseProduct was asked with, e.g. {3011} after a free-product redeem.
    QList<std::int64_t> choices;
    // What chooseProduct answers. It stays nullopt unless a test sets it, and nullopt is read as
    // the choice closed without a pick.
    std::optional<Json> choice;
    // QPointer becomes null if the sheet is deleted, so pressRedeem's check can notice a sheet
    // that went away.
    QPointer<CouponDetailBottomSheet> sheet;

    // Builds the Args with shop 1, which is why the expected request bodies carry "shop_id":1.
    // onProductAdded accepts each line by returning true. After opening, pending events are
    // processed so the sheet is built and laid out before the test reads its button or texts.
    CouponDetailBottomSheet *open(const Json &coupon, const Json &customer = Json::object())
    {
        CouponDetailBottomSheet::Args a;
        a.coupon = coupon;
        a.customer = customer;
        a.shopId = 1;
        a.onProductAdded = [this](Json line) {
            lines << line;
            return true;
        };
        a.onCouponChanged = [this] { ++changed; };
        // Answers at once with `choice` and opens no product sheet, so the detail sheet's flow can
        // be tested without the selection sheet.
        a.chooseProduct = [this](std::int64_t id) -> QCoro::Task<std::optional<Json>> {
            choices << id;
            co_return choice;
        };
        sheet = new CouponDetailBottomSheet(a);
        adaptive_sheet::openAdaptiveSheet(window.host.get(), sheet, sheetOptions());
        QCoreApplication::processEvents();
        return sheet;
    }
    // Fails when the sheet is gone or shows no redeem button, as it does for used, expired or
    // pending coupons.
    void pressRedeem()
    {
        QVERIFY(sheet && sheet->redeemButton());
        QTest::mouseClick(sheet->redeemButton(), Qt::LeftButton);
    }
};

// Builds n products with ids 500+i, names "Produktas i" and prices 1.5·i. For n = 2 that gives ids
// 501 and 502 at 1.5 and 3.0, which is why the keyboard test expects 502 as the second row.
Json productList(int n)
{
    Json list = Json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(Json{{"id", 500 + i}, {"name", "Produktas " + std::to_string(i)}, {"price", 1.5 * i}});
    return list;
}

// The product sheet over a window; the backend answers `products` for the coupon.
struct ProductWorld
{
    CouponTill till;
    SheetWindow window;
    QList<Json> chosen;
    QPointer<ProductSelectionBottomSheet> sheet;

    // Registers the get-products reply. The pattern's * covers the first path segment, which the
    // cancel-pending count below spells out as lt.
    void answer(const Json &products)
    {
        till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/get-products"), 200,
                            Json{{"data", {{"products", products}}}});
    }
    // Opens for coupon 3011, the id the expected get-products body carries, and passes the window
    // height as the sheet's third argument. Then waits up to 5 s for loading to end. The wait's
    // result is discarded, so a timeout shows up in the checks that follow rather than here.
    ProductSelectionBottomSheet *open()
    {
        sheet = new ProductSelectionBottomSheet(3011, [this](Json p) { chosen << p; }, window.host->height());
        adaptive_sheet::openAdaptiveSheet(window.host.get(), sheet, sheetOptions());
        [[maybe_unused]] const bool loaded = QTest::qWaitFor([this] { return !sheet->loading(); }, 5000);
        QCoreApplication::processEvents();
        return sheet;
    }
    // Reads on until the list holds every row it offers, as scrolling to its end would.
    ProductSelectionModel &drained()
    {
        // Loops page by page: it waits for the current page, stops once canFetchMore says no more,
        // and otherwise asks for the next. With pages of three and the 12-row fixture, this
        // fetches four pages.
        ProductSelectionModel &m = *sheet->model();
        for (;;) {
            [[maybe_unused]] const bool read = QTest::qWaitFor([&m] { return !m.loading(); }, 5000);
            if (!m.canFetchMore({}))
                return m;
            m.fetchMore({});
        }
    }
    // Names after draining; a row without "name" yields an empty entry rather than failing.
    QStringList shownNames()
    {
        QStringList out;
        ProductSelectionModel &m = drained();
        for (int i = 0; i < m.rowCount(); ++i)
            out << QString::fromStdString(m.product(i).value("name", ""));
        return out;
    }
    // Every row the sheet offers for the text, in its order.
    QString offeredIds(const QString &text)
    {
        sheet->_filterProducts(text);
        QStringList out;
        ProductSelectionModel &m = drained();
        for (int i = 0; i < m.rowCount(); ++i)
            out << jsonText(jsonAt(m.product(i), "id"));
        return out.join(u' ');
    }
    // visualRect is empty for a row that is not laid out or not in view, so the check fails before
    // clicking somewhere meaningless. The click goes to the viewport, where the list takes mouse
    // input.
    void clickRow(int row)
    {
        QListView *list = sheet->list();
        const QRect r = list->visualRect(sheet->model()->index(row));
        QVERIFY(!r.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
};

// A local catalogue that shows what the sheet's offer rests on: rows written out of id order,
// inactive ones, a category that is gone, letters outside ASCII in both cases, codes that a
// local row never shows, and more rows than one page of the list.
void storeSelectionFixture()
{
    // The database is a singleton, and initialize is awaited before any DAO write.
    auto &db = DatabaseProvider::instance();
    awaitTask(db.initialize());
    std::vector<CategoriesCompanion> cats;
    // The first tuple fixes the element type as tuple<int, const char*, bool>; the later braced
    // entries convert to it. Category 3 is inactive and no category 9 is written, so row 31 points
    // at a category that is absent.
    for (auto [id, name, active] : {std::tuple{1, "Karšti GĖRIMAI", true}, {2, "Kepiniai", true}, {3, "Senos prekės", false}}) {
        auto c = CategoriesCompanion::insert(QString::fromUtf8(name));
        c.id = std::int64_t(id);
        c.isActive = active;
        cats.push_back(std::move(c));
    }
    awaitTask(db.categoriesDao().insertOrReplaceCategories(std::move(cats)));
    struct Row
    {
        int id;
        const char *name;
        // nullptr leaves the description unset. An empty string, as in row 2, sets it to empty
        // instead.
        const char *description; // nullptr: none
        int category;            // 0: none
        bool active;
    };
    // Written out of id order on purpose, so the expected results in id order show that the sheet
    // reads table order, not insertion order.
    const Row rows[] = {
        {40, "Karštas ŠOKOLADAS", "Su plakta grietinėle", 1, true},
        {7, "Kava su pienu", nullptr, 1, true},
        {23, "Cinamono bandelė", "Kepta šiandien", 2, true},
        {3, "Arbata", "N/A", 1, false},
        {15, "šokoladinis sausainis", nullptr, 2, true},
        {31, "Limonadas", "Gaivus gėrimas", 9, true},
        {11, "Senas pyragas", "Kepinys", 3, false},
        {2, "Vanduo", "", 0, true},
        {19, "Kruasanas", "Sviestinis kepinys", 2, true},
        {27, "Sultys ir pienas", nullptr, 0, true},
        {35, "Žalioji arbata", "Be cukraus", 1, true},
        {8, "Pyragas ir kava", nullptr, 0, true},
    };
    std::vector<ProductsCompanion> products;
    for (const Row &r : rows) {
        // Prices are 1.0 + id/10 in floating point; id 40, for example, costs 5.0.
        auto p = ProductsCompanion::insert(QString::fromUtf8(r.name), 1.0 + r.id / 10.0);
        p.id = std::int64_t(r.id);
        p.isActive = r.active;
        // Each row gets a code: SKU-<id> and 47700<id>. Id 40's barcode is 4770040, so the query
        // "477004" would hit it by prefix, and the empty result proves codes are never matched.
        p.sku = std::optional<QString>(QStringLiteral("SKU-%1").arg(r.id));
        p.barcode = std::optional<QString>(QStringLiteral("47700%1").arg(r.id));
        if (r.description)
            p.description = std::optional<QString>(QString::fromUtf8(r.description));
        if (r.category)
            p.categoryId = std::optional<std::int64_t>(r.category);
        products.push_back(std::move(p));
    }
    awaitTask(db.productsDao().insertOrReplaceProducts(std::move(products)));
}

} // namespace

// Slots named X_data feed rows to slot X. Each row runs the test once, and QFETCH reads that row's
// columns.
class TestCouponSheets : public QObject
{
    Q_OBJECT
private slots:
    // English for the whole run, so t() keys resolve to English texts and formatted values like
    // "€5.00" or "Free Product" compare as written.
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // ---- the coupons tab ----

    void cardRewardLine_data()
    {
        QTest::addColumn<QString>("coupon");
        // "-" means cardRewardLine must return nullopt. Values starting with "pos." are
        // translation keys and are resolved with t().
        QTest::addColumn<QString>("line"); // "-" for none
        // 12.5 shows as 12, not 13: the percentage is cut to a whole number, not rounded.
        QTest::newRow("percentage cut to whole") << R"({"offer": {"discount_type": "percentage", "discount_value": 12.5}})" << "-12%";
        QTest::newRow("fixed") << R"({"offer": {"discount_type": "fixed", "discount_value": 5}})" << "-€5.00";
        // What the line takes off: "discount_amount" where the offer gives it, else "discount_value".
        QTest::newRow("the amount before the value") << R"({"offer": {"discount_type": "fixed", "discount_amount": 2.5, "discount_value": 9}})" << "-€2.50";
        // A free_product reward type suppresses the line even though its discount type is
        // percentage with a value.
        QTest::newRow("a free product with a percentage") << R"({"offer": {"discount_type": "percentage", "discount_value": 10, "reward_type": "free_product"}})" << "-";
        QTest::newRow("fixed without a value") << R"({"offer": {"discount_type": "fixed"}})" << "-";
        QTest::newRow("other type") << R"({"offer": {"discount_type": "free_product", "discount_value": 100}})" << "-";
        QTest::newRow("game without offer") << R"({"game": {"id": 4}})" << "pos.game_reward";
        QTest::newRow("neither") << R"({"code": "X"})" << "-";
    }
    void cardRewardLine()
    {
        QFETCH(QString, coupon);
        QFETCH(QString, line);
        const std::optional<QString> shown = coupons::cardRewardLine(Json::parse(coupon.toStdString()));
        // value_or("none") keeps a missing value from throwing. The comparison then fails with a
        // readable "none".
        if (line == u"-")
            QVERIFY(!shown);
        else
            QCOMPARE(shown.value_or(QStringLiteral("none")), line.startsWith(QStringLiteral("pos.")) ? t(line) : line);
    }

    // A reservation counts down from pending_at + 15 minutes, then asks for a refresh.
    void pendingCountdown()
    {
        CouponTill till;
        // The till's clock is under test control, so the countdown depends on advanceMs alone, not
        // on real time.
        const QDateTime now = till.clock.now();
        // Coupon 1 was reserved 14:30 ago, leaving 30 s of its 15 minutes. Coupon 2 is active but
        // flagged pending with an unparsable time. Coupon 3 is used.
        till.s()._coupons = Json::array(
            {Json{{"id", 1}, {"code", "LAUKIA"}, {"status", "pending"},
                  {"pending_at", now.addSecs(-(14 * 60 + 30)).toUTC().toString(Qt::ISODate).toStdString()}},
             Json{{"id", 2}, {"code", "ACTYVUS"}, {"status", "active"}, {"is_pending", true}, {"pending_shop_id", 1},
                  {"pending_at", "ne data"}},
             Json{{"id", 3}, {"code", "PANAUDOTAS"}, {"status", "used"}}});
        CouponsTab tab(*till.state);
        tab.resize(600, 600);
        QCOMPARE(tab.face(), QStringLiteral("grid"));
        const auto cards = tab.grid()->cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0]->countdownText(), QStringLiteral("00:30"));
        QCOMPARE(cards[0]->statusText(), t(QStringLiteral("pos.awaiting_payment")));
        // Active and reserved: looks active, and counts down (here unreadable: refresh).
        QCOMPARE(cards[1]->statusText(), t(QStringLiteral("pos.active")));
        QCOMPARE(cards[1]->countdownText(), t(QStringLiteral("pos.refresh_needed")));
        QCOMPARE(cards[2]->statusText(), t(QStringLiteral("pos.inactive")));
        QVERIFY(cards[2]->countdownText().isEmpty());

        // The tick is emitted by hand after advancing the clock. After 1 s the card shows 00:29;
        // 29 s later the reservation reaches zero and the card asks for a refresh instead of
        // showing 00:00.
        till.clock.advanceMs(1000);
        emit till.s().couponTick();
        QCOMPARE(cards[0]->countdownText(), QStringLiteral("00:29"));
        till.clock.advanceMs(29'000);
        emit till.s().couponTick();
        QCOMPARE(cards[0]->countdownText(), t(QStringLiteral("pos.refresh_needed")));

        // A used coupon does not react; a reserved one opens.
        QTest::mouseClick(cards[2], Qt::LeftButton);
        QCOMPARE(till.dialogs.couponRequests.size(), 0);
        QTest::mouseClick(cards[0], Qt::LeftButton);
        QCOMPARE(till.dialogs.couponRequests.size(), 1);
        QCOMPARE(jd(till.dialogs.couponRequests[0].coupon["code"]), QByteArray(R"("LAUKIA")"));
    }

    // The tab picks its face from state: empty with no coupons, loading while _couponsLoading is
    // set through setState, and a grid once a customer with coupons is held (8 cards, KUPON-KAVA1
    // first).
    void tabFaces()
    {
        CouponTill till;
        CouponsTab tab(*till.state);
        QCOMPARE(tab.face(), QStringLiteral("empty"));
        till.s().setState([&] { till.s()._couponsLoading = true; });
        QCOMPARE(tab.face(), QStringLiteral("loading"));
        till.hold(rutaCustomer());
        QCOMPARE(tab.face(), QStringLiteral("grid"));
        QCOMPARE(tab.grid()->cards().size(), 8);
        QCOMPARE(tab.grid()->cards()[0]->codeText(), QStringLiteral("KUPON-KAVA1"));

        // A second tab on a shown window, because the grid geometry below needs real layout.
        SheetWindow window({900, 700});
        auto *page = window.host->page();
        auto *col = new QVBoxLayout(page);
        col->setContentsMargins(0, 0, 0, 0);
        // A fixed wall time makes the sample reservation's age, and so the screenshot, the same on
        // every run.
        till.clock.setWall(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 20), Qt::UTC)); // the sample reservation is 5:20 old
        col->addWidget(new CouponsTab(*till.state, page));
        QCoreApplication::processEvents();
        saveShot(window.host.get(), QStringLiteral("till_coupons_tab"));
        // Two columns at any width, 16 apart both ways, cells 1.2 times as wide as high.
        const QList<CouponMainCard *> &cards = window.find<CouponsTab>(QStringLiteral("couponsTab"))->grid()->cards();
        const QRect first = cards[0]->geometry();
        // Cell aspect within 2 px: a card 200 high should be about 240 wide.
        QVERIFY(qAbs(first.width() - first.height() * 1.2) <= 2);
        QCOMPARE(cards[1]->geometry().top(), first.top());
        // QRect::right() is left + width − 1, hence the extra 1: the next card's left minus (right
        // + 1) is the 16 px gap, allowed 1 px of rounding.
        QVERIFY(qAbs(cards[1]->geometry().left() - first.right() - 1 - 16) <= 1);
        QVERIFY(qAbs(cards[2]->geometry().top() - first.bottom() - 1 - 16) <= 1);
        QCOMPARE(cards[2]->geometry().left(), first.left());
    }

    // ---- the coupon detail sheet ----

    void redeemButtonByStatus_data()
    {
        QTest::addColumn<QString>("coupon");
        // An empty button means the sheet must show no redeem button at all. The chip is a "pos."
        // key, or raw text, as with "pending".
        QTest::addColumn<QString>("button"); // "" for none
        QTest::addColumn<QString>("chip");
        // A single known product redeems directly. A free-product offer, more than one product id,
        // or a category list means a product must be chosen first.
        QTest::newRow("no status") << R"({"id": 1, "product": {"id": 101}})" << "pos.redeem_coupon" << "pos.coupon_active";
        QTest::newRow("free product offer") << R"({"id": 1, "offer": {"reward_type": "free_product"}, "product": {"id": 101}})"
                                            << "pos.select_and_redeem" << "pos.coupon_active";
        QTest::newRow("two product ids") << R"({"id": 1, "product_ids": [1, 2]})" << "pos.select_and_redeem" << "pos.coupon_active";
        QTest::newRow("one product id") << R"({"id": 1, "product_ids": [1], "product": {"id": 1}})" << "pos.redeem_coupon" << "pos.coupon_active";
        QTest::newRow("a category") << R"({"id": 1, "category_ids": [3]})" << "pos.select_and_redeem" << "pos.coupon_active";
        QTest::newRow("pending") << R"({"id": 1, "status": "pending"})" << "" << "pending";
        QTest::newRow("expired") << R"({"id": 1, "status": "expired"})" << "" << "pos.coupon_expired";
        QTest::newRow("used") << R"({"id": 1, "status": "used"})" << "" << "pos.coupon_used";
    }
    void redeemButtonByStatus()
    {
        QFETCH(QString, coupon);
        QFETCH(QString, button);
        QFETCH(QString, chip);
        DetailWorld w;
        w.open(Json::parse(coupon.toStdString()));
        QCOMPARE(w.sheet->statusChipText(), chip.startsWith(QStringLiteral("pos.")) ? t(chip) : chip);
        if (button.isEmpty())
            QVERIFY(!w.sheet->redeemButton());
        else
            QCOMPARE(w.sheet->redeemButton()->label(), t(button));
    }

    // Reserved already: a warning, the sheet closes, nothing is sent.
    void aPendingCouponClosesWithoutACall()
    {
        DetailWorld w;
        // status says active, but is_pending wins: pressing redeem warns, closes the sheet and
        // sends nothing. Note that this banner key has no "pos." prefix.
        w.open(Json{{"id", 3011}, {"code", "KVAL-501"}, {"status", "active"}, {"is_pending", true}, {"product", {{"id", 101}}}});
        w.pressRedeem();
        QTRY_COMPARE(w.window.openSheets(), 0);
        QCOMPARE(w.window.banners(), QStringList{t(QStringLiteral("coupon_already_pending"))});
        QCOMPARE(w.till.requestsTo(kSetPendingPath), 0);
        QVERIFY(w.lines.isEmpty());
    }

    void aFreeProductGoesThroughTheChoice()
    {
        DetailWorld w;
        w.choice = Json{{"id", 103}, {"name", "Juoda kava"}, {"price", 2.2}, {"currency", "EUR"}};
        // The id arrives as the string "3011". The choice is still asked with the number 3011, and
        // the set-pending body carries it as a number, while the cart line keeps "coupon_id" as
        // the string it was given.
        w.open(Json{{"id", "3011"}, {"code", "KVAL-501"}, {"status", "active"}, {"offer", {{"reward_type", "free_product"}}}},
               Json{{"name", "Rūta Petraitienė"}, {"email", "ruta@example.lt"}, {"phone", ""}});
        w.pressRedeem();
        QTRY_COMPARE(w.lines.size(), 1);
        QCOMPARE(w.choices, QList<std::int64_t>{3011});
        QCOMPARE(jd(w.till.lastBodyTo(kSetPendingPath)), QByteArray(R"({"coupon_id":3011,"shop_id":1,"selected_product_id":103})"));
        QCOMPARE(w.changed, 1);
        // A chosen free product becomes a line at price 0 with its 2.2 kept as regular_price and a
        // 100 % discount. The coupon code is appended to the name, and the line is marked as a
        // pending coupon redemption.
        QCOMPARE(jd(w.lines[0]),
                 QByteArray(R"j({"id":103,"product_id":103,"name":"Juoda kava (KVAL-501)","description":"","price":0.0,)j"
                            R"j("regular_price":2.2,"discounted_price":0.0,"discount_percentage":100.0,"currency":"EUR",)j"
                            R"j("quantity":1,"image":null,"image_url":null,"is_coupon_product":true,"coupon_code":"KVAL-501",)j"
                            R"j("coupon_id":"3011","selected_product_id":103,"pending_coupon_redemption":true})j"));
        QTRY_COMPARE(w.window.openSheets(), 0);
        QCOMPARE(w.window.banners(), QStringList{t(QStringLiteral("pos.coupon_product_added_pending"))});
    }

    void closingTheChoiceLeavesTheSheetIdle()
    {
        DetailWorld w;
        // Two product ids force the choice. `choice` stays nullopt, so the choice answers with
        // nothing.
        w.open(Json{{"id", 3011}, {"code", "KVAL-501"}, {"product_ids", {101, 103}}});
        w.pressRedeem();
        QTRY_COMPARE(w.choices.size(), 1);
        // After the empty answer the sheet stays open, is no longer busy, keeps its label, and has
        // sent no reservation.
        QCoreApplication::processEvents();
        QCOMPARE(w.window.openSheets(), 1);
        QVERIFY(!w.sheet->busy());
        QCOMPARE(w.sheet->redeemButton()->label(), t(QStringLiteral("pos.select_and_redeem")));
        QCOMPARE(w.till.requestsTo(kSetPendingPath), 0);
    }

    // One product and no choice asked: it is used at once; none at all: nothing happens.
    void theCouponsOwnProductIsUsedDirectly_data()
    {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("sent"); // "" when nothing may be sent
        // The expected regular_price of the line. It comes from original_price unless that is 0;
        // otherwise from the product's price, else 0.0.
        QTest::addColumn<QByteArray>("regular");
        // original_price 0 counts as none, so the product's price 3 becomes the regular price 3.0.
        QTest::newRow("product map, original price 0")
            << R"({"id": 3012, "code": "KB", "offer": {"original_price": 0}, "product": {"id": 201, "price": 3}})"
            << R"({"coupon_id":3012,"shop_id":1,"selected_product_id":201})" << QByteArray("3.0");
        // A string original_price "4.5" is read as a number and wins over the product's price 3.
        QTest::newRow("original price wins")
            << R"({"id": 3012, "code": "KBANDELE-501", "offer": {"title": "Bandelė dovanų", "original_price": "4.5"},)"
               R"( "product": {"id": 201, "name": "Cinamono bandelė", "description": "Šviežiai iškepta", "price": 3}})"
            << R"({"coupon_id":3012,"shop_id":1,"selected_product_id":201})" << QByteArray("4.5");
        QTest::newRow("only entry of products, no price")
            << R"({"id": 3013, "code": "K10", "products": [{"id": 102}]})" << R"({"coupon_id":3013,"shop_id":1,"selected_product_id":102})"
            << QByteArray("0.0");
        // A product without an id is still reserved, but the body then carries no
        // selected_product_id.
        QTest::newRow("product without id") << R"({"id": 3012, "code": "KB", "product": {"name": "Be id"}})"
                                            << R"({"coupon_id":3012,"shop_id":1})" << QByteArray("0.0");
        QTest::newRow("no product") << R"({"id": 3013, "code": "K10"})" << "" << QByteArray();
    }
    void theCouponsOwnProductIsUsedDirectly()
    {
        QFETCH(QString, coupon);
        QFETCH(QString, sent);
        QFETCH(QByteArray, regular);
        DetailWorld w;
        // set-pending succeeds with an empty data object, so every row that sends a request
        // reaches the cart.
        w.till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/set-pending"), 200, Json{{"data", Json::object()}});
        w.open(Json::parse(coupon.toStdString()));
        if (QTest::currentDataTag() == QByteArray("original price wins"))
            saveShot(w.window.host.get(), QStringLiteral("coupon_detail_sheet_product"));
        w.pressRedeem();
        // With no product to use, pressing redeem only ends the busy state: the sheet stays,
        // nothing is sent, and no banner shows.
        if (sent.isEmpty()) {
            QTRY_VERIFY(!w.sheet->busy());
            QCOMPARE(w.window.openSheets(), 1);
            QCOMPARE(w.till.requestsTo(kSetPendingPath), 0);
            QVERIFY(w.window.banners().isEmpty());
            return;
        }
        QTRY_COMPARE(w.lines.size(), 1);
        // The coupon's own product is used without asking chooseProduct at all.
        QVERIFY(w.choices.isEmpty());
        QCOMPARE(jd(w.till.lastBodyTo(kSetPendingPath)), sent.toUtf8());
        QCOMPARE(jd(w.lines[0]["regular_price"]), regular);
    }

    void aRefusedReservationShowsTheServersMessage_data()
    {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("banner");
        // A 422 with a message shows that message. An id that is not a whole number, or a product
        // id given as a string, fails before any request and shows the generic product error.
        QTest::newRow("server's message") << R"({"id": 3016, "code": "KP", "product": {"id": 1}})" << "Kupono būsena neleidžia šio veiksmo";
        QTest::newRow("unreadable coupon id") << R"({"id": "trys", "code": "KP", "product": {"id": 1}})" << "pos.coupon_product_error";
        QTest::newRow("product id not whole") << R"({"id": 3012, "code": "KP", "product": {"id": "201"}})" << "pos.coupon_product_error";
        // The coupon id is checked before the choice is offered, so chooseProduct is never asked
        // here either.
        QTest::newRow("unreadable coupon id at the product choice")
            << R"({"id": "trys", "code": "KP", "offer": {"reward_type": "free_product"}, "product": {"id": 1}})"
            << "pos.coupon_product_error";
    }
    // In every row the sheet closes, nothing enters the cart, no choice is asked, and
    // onCouponChanged never fires.
    void aRefusedReservationShowsTheServersMessage()
    {
        QFETCH(QString, coupon);
        QFETCH(QString, banner);
        DetailWorld w;
        w.till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/set-pending"), 422,
                              Json{{"message", "Kupono būsena neleidžia šio veiksmo"}});
        w.open(Json::parse(coupon.toStdString()));
        w.pressRedeem();
        QTRY_COMPARE(w.window.openSheets(), 0);
        QCOMPARE(w.window.banners(), QStringList{banner.startsWith(QStringLiteral("pos.")) ? t(banner) : banner});
        QVERIFY(w.lines.isEmpty());
        QVERIFY(w.choices.isEmpty());
        QCOMPARE(w.changed, 0);
    }

    // A reservation that went out without a readable answer may hold the coupon with no sale
    // to take it: the sheet releases it at once, the till's coupon list reloads, nothing
    // enters the cart, and staff read why and what became of it.
    void aReservationOfUnknownOutcomeIsReleased_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("releaseAnswers");
        QTest::addColumn<QString>("banner");
        // Each banner joins the cause's text and the outcome's text with one space. A failed
        // release reads "lapses" instead of "released".
        const QString released = t(QStringLiteral("pos.coupon_pending_unknown_released"));
        QTest::newRow("connection dropped") << "drop" << true << t(QStringLiteral("api.unknown.connection_lost")) + u' ' + released;
        QTest::newRow("bad gateway") << "502" << true << t(QStringLiteral("api.unknown.gateway"), {{"status", "502"}}) + u' ' + released;
        QTest::newRow("unreadable 200") << "text" << true << t(QStringLiteral("api.unknown.unreadable")) + u' ' + released;
        QTest::newRow("the release fails too") << "drop" << false
                                               << t(QStringLiteral("api.unknown.connection_lost")) + u' '
                                                      + t(QStringLiteral("pos.coupon_pending_unknown_lapses"));
    }
    void aReservationOfUnknownOutcomeIsReleased()
    {
        QFETCH(QString, server);
        QFETCH(bool, releaseAnswers);
        QFETCH(QString, banner);
        DetailWorld w;
        // The reply is picked by row: "drop" cuts the connection, "text" answers 200 with a body
        // that is not JSON, and anything else is read as a status code with an HTML body, e.g.
        // "502" gives 502.
        w.till.backend.on("POST", QStringLiteral("/*/partner-staff/coupons/set-pending"), [server](const RecordedRequest &) {
            if (server == u"drop")
                return FakeReply::drop();
            if (server == u"text")
                return FakeReply::text(200, "OK");
            return FakeReply::text(server.toInt(), "Bad Gateway", "text/html");
        });
        // The release answers 200 or 500 by row. Both still count as one cancel-pending request
        // with the same body.
        w.till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/cancel-pending"), releaseAnswers ? 200 : 500,
                              Json{{"data", Json::object()}});
        w.open(Json::parse(R"({"id": 3016, "code": "KP", "product": {"id": 1}})"));
        w.pressRedeem();
        QTRY_COMPARE(w.window.openSheets(), 0);
        QCOMPARE(w.till.requestsTo(kSetPendingPath), 1);
        QCOMPARE(w.till.backend.countOf("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")), 1);
        QCOMPARE(jd(w.till.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/coupons/cancel-pending")).front().json()),
                 QByteArray(R"({"coupon_id":3016,"shop_id":1})"));
        QCOMPARE(w.window.banners(), QStringList{banner});
        QVERIFY(w.lines.isEmpty());
        // onCouponChanged fires once even when the release fails, so the coupon list reloads
        // either way.
        QCOMPARE(w.changed, 1);
    }

    // "Free Product" names only a product without a name.
    void freeLineName_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("name");
        QTest::newRow("named") << R"({"id": 1, "name": "Kava"})" << "Kava (KP)";
        // A name given per language resolves to the English entry under the language set in
        // initTestCase.
        QTest::newRow("translated") << R"({"id": 1, "name": {"lt": "Kava", "en": "Coffee"}})" << "Coffee (KP)";
        QTest::newRow("missing") << R"({"id": 1})" << "Free Product (KP)";
        QTest::newRow("null") << R"({"id": 1, "name": null})" << "Free Product (KP)";
        // Only a missing or null name falls back to "Free Product". An empty name stays empty,
        // leaving just the suffix " (KP)".
        QTest::newRow("empty") << R"({"id": 1, "name": ""})" << " (KP)";
    }
    void freeLineName()
    {
        QFETCH(QString, product);
        QFETCH(QString, name);
        const Json line = coupons::couponLine(Json{{"id", 3}, {"code", "KP"}}, Json::parse(product.toStdString()));
        QCOMPARE(jsonText(line["name"]), name);
    }

    // The line takes off what its offer says, read as the tab's card reads it, and is free
    // only for a free product (whatever else its offer carries): a fixed value above the
    // price frees it, no more.
    void couponLinePrice_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<double>("regular");
        // One value checked against both "price" and "discounted_price", compared as the JSON text
        // of the number.
        QTest::addColumn<QByteArray>("price"); // "price" and "discounted_price"
        QTest::addColumn<QByteArray>("percent");
        QTest::newRow("free product") << R"({"discount_type": "free_product", "discount_value": 100})" << 2.8 << QByteArray("0.0")
                                      << QByteArray("100.0");
        QTest::newRow("10 %") << R"({"discount_type": "percentage", "discount_value": 10})" << 2.5 << QByteArray("2.25")
                              << QByteArray("10.0");
        // 12.5 % of 2.8 is 0.35, so the price is 2.45.
        QTest::newRow("12.5 %, cents rounded") << R"({"discount_type": "percentage", "discount_value": 12.5})" << 2.8
                                               << QByteArray("2.45") << QByteArray("12.5");
        QTest::newRow("150 % frees it") << R"({"discount_type": "percentage", "discount_value": 150})" << 2.5 << QByteArray("0.0")
                                        << QByteArray("100.0");
        // €1 off 2.8 leaves 1.8, and 1 / 2.8 = 35.714… % is kept to two decimals as 35.71.
        QTest::newRow("€1") << R"({"discount_type": "fixed", "discount_value": 1})" << 2.8 << QByteArray("1.8")
                            << QByteArray("35.71");
        // discount_amount 0.5 is used before discount_value 1: 2.5 − 0.5 = 2.0, which is 20 %.
        QTest::newRow("the amount before the value") << R"({"discount_type": "fixed", "discount_amount": 0.5, "discount_value": 1})"
                                                     << 2.5 << QByteArray("2.0") << QByteArray("20.0");
        // €5 off a €2.80 price cannot go below zero, so the line is free at 100 %.
        QTest::newRow("€5 over a €2.80 price") << R"({"discount_type": "fixed", "discount_value": 5})" << 2.8 << QByteArray("0.0")
                                               << QByteArray("100.0");
        QTest::newRow("a free product with a percentage") << R"({"discount_type": "percentage", "discount_value": 10, "reward_type": "free_product"})"
                                                          << 2.5 << QByteArray("0.0") << QByteArray("100.0");
        // A negative value takes nothing off: the price stays 2.8 at 0 %.
        QTest::newRow("a negative value takes nothing") << R"({"discount_type": "fixed", "discount_value": -2})" << 2.8
                                                        << QByteArray("2.8") << QByteArray("0.0");
        // A percentage with no value, or with a value given as text, makes the line free.
        QTest::newRow("percentage without a value") << R"({"discount_type": "percentage"})" << 2.5 << QByteArray("0.0")
                                                    << QByteArray("100.0");
        QTest::newRow("a text value is no value") << R"({"discount_type": "percentage", "discount_value": "10"})" << 2.5
                                                  << QByteArray("0.0") << QByteArray("100.0");
        // An empty offer stands for a game prize; couponLine is then given a coupon with a game
        // and no offer, and the line is free.
        QTest::newRow("a game's prize") << "" << 3.2 << QByteArray("0.0") << QByteArray("100.0");
    }
    void couponLinePrice()
    {
        QFETCH(QString, offer);
        QFETCH(double, regular);
        QFETCH(QByteArray, price);
        QFETCH(QByteArray, percent);
        Json coupon = Json{{"id", 3}, {"code", "KP"}};
        // Only one of "game" or "offer" is set, so each row tests exactly one source of the
        // discount.
        if (offer.isEmpty())
            coupon["game"] = Json{{"id", 41}};
        else
            coupon["offer"] = Json::parse(offer.toStdString());
        const Json line = coupons::couponLine(coupon, Json{{"id", 102}, {"name", "Arbata"}, {"price", regular}});
        QCOMPARE(jd(line["price"]), price);
        QCOMPARE(jd(line["discounted_price"]), price);
        QCOMPARE(jd(line["discount_percentage"]), percent);
        // regular_price always echoes the product's price, whatever is taken off.
        QCOMPARE(jd(line["regular_price"]), jd(Json(regular)));
        // Still a reserved coupon line, whatever it costs.
        QCOMPARE(jd(line["is_coupon_product"]), QByteArray("true"));
        QCOMPARE(jd(line["pending_coupon_redemption"]), QByteArray("true"));
    }

    void validityText_data()
    {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("text");
        // The end date is formatted through toLocalTime, so the expected text matches in any time
        // zone the tests run in.
        const QString localEnd = QDateTime(QDate(2027, 2, 28), QTime(18, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QTest::newRow("expires_at when valid_until is missing")
            << R"({"expires_at": "2027-02-28T18:00:00Z"})" << t(QStringLiteral("pos.valid_until"), {{QStringLiteral("date"), localEnd}});
        QTest::newRow("none") << R"({})" << t(QStringLiteral("pos.valid_forever"));
        // A blank valid_until decides on its own: a later end_date is not consulted, and the
        // coupon reads as valid forever.
        QTest::newRow("blank") << R"({"valid_until": "  ", "end_date": "2027-01-01T00:00:00"})" << t(QStringLiteral("pos.valid_forever"));
        QTest::newRow("unreadable") << R"({"end_at": "kitą savaitę"})" << t(QStringLiteral("pos.valid_forever"));
        // A used coupon shows when it was redeemed instead of its validity. The time is shown as
        // written, with T replaced by a space and the zone dropped, not converted to local time; a
        // time that cannot be parsed is shown verbatim.
        QTest::newRow("used, redeemed at, as written")
            << R"({"status": "used", "redeemed_at": "2026-11-20T14:02:00Z", "valid_until": "2027-01-01T00:00:00"})"
            << t(QStringLiteral("pos.coupon_redeemed_at")) + QStringLiteral(": 2026-11-20 14:02:00");
        QTest::newRow("used, unreadable time") << R"({"status": "used", "redeemed_at": "vakar"})"
                                                << t(QStringLiteral("pos.coupon_redeemed_at")) + QStringLiteral(": vakar");
    }
    void validityText()
    {
        QFETCH(QString, coupon);
        QFETCH(QString, text);
        DetailWorld w;
        w.open(Json::parse(coupon.toStdString()));
        QCOMPARE(w.sheet->validityText(), text);
    }

    void rewardText_data()
    {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("text");
        // Whole percent again, 12.5 becoming 12. An offer without a type formats its value as
        // euros, e.g. 5 as €5.00.
        QTest::newRow("percentage") << R"({"offer": {"discount_type": "percentage", "discount_value": 12.5}})" << "12%";
        QTest::newRow("no type") << R"({"offer": {"discount_value": 5}})" << "€5.00";
        // reward_details wins over the value and resolves to the English entry.
        QTest::newRow("details first") << R"({"offer": {"reward_details": {"en": "1 coffee", "lt": "1 kava"}, "discount_value": 5}})" << "1 coffee";
        // For game_reward the offer's description is used, else the generic reward text. A coupon
        // with only a game shows that game's name, and an empty coupon shows the game-reward text.
        QTest::newRow("game reward type: description") << R"({"offer": {"discount_type": "game_reward", "discount_value": 1, "description": "Prizas"}})" << "Prizas";
        QTest::newRow("game reward type: fallback") << R"({"offer": {"discount_type": "game_reward", "discount_value": 1}})" << "pos.reward";
        QTest::newRow("game only") << R"({"game": {"name": "Ratas"}})" << "Ratas";
        QTest::newRow("nothing") << R"({})" << "pos.game_reward";
    }
    void rewardText()
    {
        QFETCH(QString, coupon);
        QFETCH(QString, text);
        QCOMPARE(coupons::_formatReward(Json::parse(coupon.toStdString())),
                 text.startsWith(QStringLiteral("pos.")) ? t(text) : text);
    }

    // ---- the product selection sheet ----

    // What the sheet offers from the local catalogue: every row of the products table in
    // table order, inactive ones included, matched on the name, the description and the
    // category's name in any letter case, never on codes (local rows carry none).
    void offersTheLocalCatalogueInTableOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ids");
        // Ids come out ascending, which is the table's order even though the fixture wrote them
        // out of order; inactive rows 3 and 11 are included.
        QTest::newRow("empty: every row") << "" << "2 3 7 8 11 15 19 23 27 31 35 40";
        QTest::newRow("letters outside ASCII, any case") << "ŠOKOL" << "15 40";
        // A lower-case query matches upper-case letters outside ASCII. 40 matches by its name, and
        // 3, 7 and 35 by their category's name.
        QTest::newRow("lower-case query of capitals") << "karšt" << "3 7 35 40";
        QTest::newRow("category name") << "gėrimai" << "3 7 35 40";
        // 11 matches by its description, and 15, 19 and 23 by their category's name, so rows of an
        // inactive category are still offered.
        QTest::newRow("description and inactive category") << "kepin" << "11 15 19 23";
        // Adds 31, matched by its description although its category is absent.
        QTest::newRow("name or description") << "gėrim" << "3 7 31 35 40";
        QTest::newRow("a blank inside") << "ir pien" << "27";
        QTest::newRow("N/A is text to match") << "n/a" << "3";
        // One letter searches too, matching anywhere in name or description: Vanduo, Kava su
        // pienu, Pyragas ir kava, Sviestinis kepinys, Gaivus.
        QTest::newRow("one letter") << "v" << "2 7 8 19 31";
        QTest::newRow("an inactive category still names its rows") << "senos" << "11";
        QTest::newRow("never a SKU") << "sku-" << "";
        QTest::newRow("never a barcode") << "477004" << "";
        QTest::newRow("no hit") << "pica" << "";
    }
    void offersTheLocalCatalogueInTableOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, ids);
        ProductWorld w;
        storeSelectionFixture();
        w.open();
        // Pages of three: the fixture spans several, and a search goes on over short ones.
        w.sheet->model()->setPageSize(3);
        // A filled local catalogue means the backend is never asked for the coupon's products.
        QCOMPARE(w.till.requestsTo(kCouponProductsPath), 0);
        QCOMPARE(w.offeredIds(text), ids);
    }

    void localCatalogueFirst()
    {
        ProductWorld w;
        auto &db = DatabaseProvider::instance();
        awaitTask(db.initialize());
        auto cat = CategoriesCompanion::insert(QStringLiteral("Kepiniai"));
        cat.id = 2;
        awaitTask(db.categoriesDao().insertOrReplaceCategories({cat}));
        auto bun = ProductsCompanion::insert(QStringLiteral("Cinamono bandelė"), 2.8);
        bun.id = 201;
        bun.categoryId = std::optional<std::int64_t>(2);
        // The discounted price 2.5 lies under the regular 3.0, which the row texts below turn into
        // a sale price with the regular one struck through.
        bun.regularPrice = std::optional<double>(3.0);
        bun.discountedPrice = std::optional<double>(2.5);
        auto old = ProductsCompanion::insert(QStringLiteral("Senas pyragas"), 0);
        old.id = 299;
        old.isActive = false;
        awaitTask(db.productsDao().insertOrReplaceProducts({bun, old}));

        w.open();
        QCOMPARE(w.till.requestsTo(kCouponProductsPath), 0);
        QCOMPARE(w.shownNames(), QStringList({"Cinamono bandelė", "Senas pyragas"})); // inactive ones too
        const Json first = w.sheet->model()->product(0);
        // A local row is turned into the backend's product shape. discount_percentage stays 0.0
        // even though discounted_price is lower, and sale_price copies discounted_price. The
        // timestamps are spliced in from the row itself, since they are set when the rows are
        // written.
        QCOMPARE(jd(first), QByteArray(R"({"id":201,"name":"Cinamono bandelė","description":null,"duration_minutes":null,)"
                                       R"("price":2.8,"regular_price":3.0,"discounted_price":2.5,"discount_percentage":0.0,)"
                                       R"("sale_price":2.5,"currency":"EUR","image_url":null,"category_id":2,"is_active":true,)"
                                       R"("created_at":)") + jd(first["created_at"]) + R"(,"updated_at":)" + jd(first["updated_at"])
                                       + R"(,"categories":[{"id":2,"name":"Kepiniai","description":null}]})");
        // A sale price under the regular one: the sale price, the regular struck through.
        const ProductRowTexts bunRow = productRowTexts(first);
        QCOMPARE(bunRow.sale, QStringLiteral("€2.50"));
        QCOMPARE(bunRow.regular, QStringLiteral("€3.00"));
        QVERIFY(bunRow.price.isEmpty());
        QCOMPARE(bunRow.categories, QStringLiteral("Kepiniai"));
        // A price of 0 shows no price line.
        const ProductRowTexts oldRow = productRowTexts(w.sheet->model()->product(1));
        // Row 1 has price 0, so neither a price nor a sale line is shown.
        QVERIFY(oldRow.price.isEmpty() && oldRow.sale.isEmpty());
        saveShot(w.window.host.get(), QStringLiteral("product_selection_local"));
    }

    void backendWhenTheCatalogueIsEmpty_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("search");
        // The search field shows only above five products: 5 gives no field, 6 gives one.
        QTest::newRow("five: no search") << 5 << false;
        QTest::newRow("six: search") << 6 << true;
    }
    void backendWhenTheCatalogueIsEmpty()
    {
        QFETCH(int, count);
        QFETCH(bool, search);
        ProductWorld w;
        w.answer(productList(count));
        w.open();
        QCOMPARE(w.till.requestsTo(kCouponProductsPath), 1);
        // With no local catalogue, one request goes out for coupon 3011, and the model holds
        // exactly what came back.
        QCOMPARE(jd(w.till.lastBodyTo(kCouponProductsPath)), QByteArray(R"({"coupon_id":3011})"));
        QCOMPARE(w.sheet->model()->rowCount(), count);
        QCOMPARE(w.sheet->searchField()->isVisible(), search);
        if (search)
            saveShot(w.window.host.get(), QStringLiteral("product_selection_sheet"));
    }

    void searchMatchesNamesCodesAndCategories()
    {
        ProductWorld w;
        Json products = productList(5);
        // Unlike local rows, a backend row is matched on its SKU and barcode too, and on the names
        // in its categories list; an entry there without a name is skipped.
        products.push_back(Json{{"id", 601}, {"name", "Kava"}, {"sku", "KAV-9"}, {"barcode", "4770009"},
                                {"categories", {{{"name", "Karšti GĖRIMAI"}}, {{"id", 2}}}}});
        w.answer(products);
        w.open();
        QLineEdit *field = w.sheet->searchField();
        // The query updates on each insert, with no pause in between.
        field->insert(QStringLiteral("gėr")); // searched as typed, without a pause
        QCOMPARE(w.sheet->model()->query(), QStringLiteral("gėr"));
        field->insert(QStringLiteral("im"));
        QCOMPARE(w.sheet->model()->query(), QStringLiteral("gėrim"));
        QCOMPARE(w.shownNames(), QStringList{"Kava"});
        w.sheet->_filterProducts(QStringLiteral("4770009"));
        QCOMPARE(w.shownNames(), QStringList{"Kava"});
        w.sheet->_filterProducts(QStringLiteral("produktas 3"));
        QCOMPARE(w.shownNames(), QStringList{"Produktas 3"});

        // No hit: the message with the text in the whole content area, the field's room
        // included (no blank band where the field was), the sheet as high as before;
        // clearing brings all back.
        const int fieldTop = field->mapTo(w.sheet, QPoint()).y();
        const int sheetHeight = w.sheet->height();
        w.sheet->_filterProducts(QStringLiteral("pica"));
        QCoreApplication::processEvents();
        QLabel *empty = w.window.find<QLabel>(QStringLiteral("productSelectionEmptyText"));
        QVERIFY(empty && empty->isVisible());
        // The message quotes the typed text inside its sentence.
        QCOMPARE(empty->text(), QStringLiteral("Nerasta produktų pagal paieškos užklausą \"pica\""));
        QVERIFY(!field->isVisible());
        QWidget *notice = w.window.find(QStringLiteral("productSelectionEmpty"));
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->mapTo(w.sheet, QPoint()).y(), fieldTop);
        // The icon starts within the band the field occupied, so no blank strip stays where the
        // field was.
        QVERIFY(w.window.find(QStringLiteral("productSelectionEmptyIcon"))->mapTo(w.sheet, QPoint()).y() < fieldTop + field->height());
        QCOMPARE(w.sheet->height(), sheetHeight);
        saveShot(w.window.host.get(), QStringLiteral("product_selection_no_hit"));
        auto *clear = w.window.find<CustomButton>(QStringLiteral("productSelectionClearSearch"));
        QVERIFY(clear);
        // Clearing restores all six rows and shows the field again, emptied.
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(w.sheet->model()->rowCount(), 6);
        QVERIFY(field->isVisible() && field->text().isEmpty());
    }

    // Each row's height is its own content's, also after a search puts other rows in its place.
    // A description "N/A" is not shown: its row is as tall as one without.
    void rowHeightsFollowTheRowsShown()
    {
        ProductWorld w;
        Json products = productList(6);
        // Row 0 gets a long description and a SKU to make it taller. Row 2's "N/A" must count as
        // no description, so that row is as tall as a plain one.
        products[0]["description"] = "Su plakta grietinėle ir cinamonu, kepta šiandien";
        products[0]["sku"] = "KAV-1";
        products[2]["description"] = "N/A";
        w.answer(products);
        w.open();
        QListView *list = w.sheet->list();
        // A scroll bar that is always on keeps the viewport width the same as the row count
        // changes, so wrapped text does not change heights on its own.
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // the rows keep their width throughout
        QCoreApplication::processEvents();
        const int tall = list->visualRect(w.sheet->model()->index(0)).height();
        const int plain = list->visualRect(w.sheet->model()->index(1)).height();
        QVERIFY2(tall > plain, qPrintable(QStringLiteral("%1 vs %2").arg(tall).arg(plain)));
        QCOMPARE(list->visualRect(w.sheet->model()->index(2)).height(), plain);
        QVERIFY(productRowTexts(w.sheet->model()->product(2)).description.isEmpty());

        // After the search, index 0 holds a plain product and must be plain height; clearing gives
        // index 0 its tall height back. Heights follow the product shown, not the index.
        w.sheet->_filterProducts(QStringLiteral("produktas 2"));
        QTRY_COMPARE(w.sheet->model()->rowCount(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(list->visualRect(w.sheet->model()->index(0)).height(), plain);
        w.sheet->_filterProducts(QString());
        QTRY_COMPARE(w.sheet->model()->rowCount(), 6);
        QCoreApplication::processEvents();
        QCOMPARE(list->visualRect(w.sheet->model()->index(0)).height(), tall);
        QCOMPARE(list->visualRect(w.sheet->model()->index(5)).height(), plain);
    }

    void choosingHandsTheProductOverAndCancelDoesNot()
    {
        {
            ProductWorld w;
            w.answer(productList(2));
            w.open();
            w.clickRow(1);
            QCOMPARE(w.chosen.size(), 1);
            // The chosen product is handed over exactly as the backend sent it, and choosing
            // closes the sheet. Cancel closes it without calling back.
            QCOMPARE(jd(w.chosen[0]), jd(productList(2)[1]));
            QTRY_COMPARE(w.window.openSheets(), 0);
        }
        {
            ProductWorld w;
            w.answer(productList(2));
            w.open();
            QTest::mouseClick(w.window.find(QStringLiteral("productSelectionCancel")), Qt::LeftButton);
            QTRY_COMPARE(w.window.openSheets(), 0);
            QVERIFY(w.chosen.isEmpty());
        }
    }

    void aFailedLoadOffersARetry()
    {
        ProductWorld w;
        // A 404's message becomes errorText, which the Retry button then acts on.
        w.till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/get-products"), 404, Json{{"message", "Kuponas nerastas"}});
        w.open();
        QCOMPARE(w.sheet->errorText(), std::optional<QString>(QStringLiteral("Kuponas nerastas")));
        // The 200 reply is registered before Retry, and the reload must then list the single
        // product with no error left.
        w.answer(productList(1));
        QTest::mouseClick(w.window.find(QStringLiteral("productSelectionRetry")), Qt::LeftButton);
        QTRY_VERIFY(!w.sheet->loading() && !w.sheet->errorText());
        QCOMPARE(w.shownNames(), QStringList{"Produktas 1"});
    }

    // The list's area, as the choice opens over the till, takes half the window at most,
    // however low the window, and gives way where the sheet's title and Cancel need it.
    void theListTakesAtMostHalfTheWindow_data()
    {
        QTest::addColumn<int>("height");
        // 300 and 399 are below 400. For 399, for example, the list's area must stay at or under
        // 199 px and still be above zero.
        QTest::newRow("a low window") << 300;
        QTest::newRow("just under 400") << 399;
        QTest::newRow("a desk") << 800;
        QTest::newRow("a tall window") << 1400;
    }
    void theListTakesAtMostHalfTheWindow()
    {
        QFETCH(int, height);
        ProductWorld w;
        w.answer(productList(8));
        w.window.host->resize(1100, height);
        QCoreApplication::processEvents();
        // Goes through the static show, as the till does, rather than constructing the sheet, so
        // the sheet sizes itself against the page.
        QCoro::Task<void> showing = ProductSelectionBottomSheet::show(w.window.host->page(), 3011, [](Json) {});
        QTRY_VERIFY(w.window.find<ProductSelectionBottomSheet>(QStringLiteral("productSelectionBottomSheet")));
        auto *sheet = w.window.find<ProductSelectionBottomSheet>(QStringLiteral("productSelectionBottomSheet"));
        QTRY_VERIFY(!sheet->loading());
        QWidget *content = w.window.find(QStringLiteral("productSelectionContent"));
        QVERIFY(content && content->isVisible());
        QVERIFY2(content->height() <= height / 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(content->height()).arg(height)));
        QVERIFY(content->height() > 0);
        // Cancel lies under the list, whole, inside the sheet.
        QWidget *cancel = w.window.find(QStringLiteral("productSelectionCancel"));
        const auto top = [&](QWidget *x) { return x->mapTo(w.window.host.get(), QPoint(0, 0)).y(); };
        // Cancel starts at or below the list's bottom edge and ends inside the sheet, so shrinking
        // the list must leave room for it.
        QTRY_VERIFY2(top(cancel) >= top(content) + content->height(),
                     qPrintable(QStringLiteral("%1 under %2").arg(top(cancel)).arg(top(content) + content->height())));
        QVERIFY(top(cancel) + cancel->height() <= top(sheet) + sheet->height());
        saveShot(w.window.host.get(), QStringLiteral("product_choice_%1").arg(height));
        // Closing the sheet lets the task from show finish. waitOrThrow then drains it before the
        // window goes.
        AdaptiveSheet::close(sheet);
        waitOrThrow(std::move(showing));
    }

    // ---- the whole way: tab, detail sheet, product choice, reserved line ----

    // A coupon from the tab opens in the adaptive sheet (a dialog on a desk); one scanned
    // without a customer in a plain bottom sheet at every width.
    void couponSheetForm_data()
    {
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<int>("form");
        // The form is compared as int, since QTest columns take int readily.
        QTest::newRow("from the tab") << false << int(AdaptiveSheet::Form::dialog);
        QTest::newRow("scanned without a customer") << true << int(AdaptiveSheet::Form::bottomSheet);
    }
    void couponSheetForm()
    {
        QFETCH(bool, scanned);
        QFETCH(int, form);
        SheetWindow window({1100, 800});
        SheetPosDialogs view(window.host->page());
        CouponTill till(&view);
        till.hold(rutaCustomer());
        const Json coupon = till.coupon("KVAL-501");
        QVERIFY(coupon.is_object());
        // A scanned coupon goes through the path for a coupon without a customer; a tab coupon
        // goes through the selection handler.
        if (scanned)
            till.s()._showCouponModalWithoutCustomer(Json{{"coupon", coupon}});
        else
            till.s()._handleCouponSelected(coupon);
        QTRY_VERIFY(window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet")));
        auto *sheet = AdaptiveSheet::of(window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet")));
        QCOMPARE(int(sheet->form()), form);
        if (scanned) {
            // Along the window's bottom edge, the whole redeem button on screen.
            QCOMPARE(sheet->card()->geometry().bottom(), window.host->height() - 1);
            QCOMPARE(sheet->card()->width(), window.host->width());
            saveShot(window.host.get(), QStringLiteral("coupon_scanned_without_customer"));
        }
    }

    void aCouponFromTheTabEndsInTheCart()
    {
        SheetWindow window({1100, 800});
        SheetPosDialogs view(window.host->page());
        CouponTill till(&view);
        auto *col = new QVBoxLayout(window.host->page());
        col->addWidget(new CouponsTab(*till.state, window.host->page()));
        till.hold(rutaCustomer());
        QCoreApplication::processEvents();

        // Card 1 is the coupon with a free coffee to choose.
        QTest::mouseClick(window.find(QStringLiteral("couponCard_1")), Qt::LeftButton); // KVAL-501: a free coffee to choose
        QTRY_VERIFY(window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet")));
        auto *detail = window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet"));
        saveShot(window.host.get(), QStringLiteral("coupon_detail_sheet"));
        QTest::mouseClick(detail->redeemButton(), Qt::LeftButton);
        QTRY_VERIFY(window.find<ProductSelectionBottomSheet>(QStringLiteral("productSelectionBottomSheet")));
        auto *choice = window.find<ProductSelectionBottomSheet>(QStringLiteral("productSelectionBottomSheet"));
        QTRY_VERIFY(!choice->loading() && choice->model()->rowCount() > 0);
        // The detail sheet stays open under the choice, so two sheets are counted.
        QCOMPARE(window.openSheets(), 2);
        saveShot(window.host.get(), QStringLiteral("product_selection_over_coupon"));
        QListView *list = choice->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(choice->model()->index(0)).center()); // the coupon's coffee
        // The row's click reaches the cart through the till's state, and both sheets then close.
        QTRY_COMPARE(till.s()._cart().size(), std::size_t(1));
        QTRY_COMPARE(window.openSheets(), 0);
        const Json &line = till.s()._cart()[0];
        QCOMPARE(jd(line["name"]), QByteArray(R"j("Kava su pienu (KVAL-501)")j"));
        QVERIFY(isPendingCouponLine(line));
        // The coupon is reserved on the backend and the tab shows it so after the reload.
        QTRY_COMPARE(jd(till.coupon("KVAL-501")["status"]), QByteArray(R"("pending")"));
        QTRY_COMPARE(window.find<CouponMainCard>(QStringLiteral("couponCard_1"))->countdownText(), QStringLiteral("15:00"));
    }

    // The product choice opened from the coupon sheet's button, with the keys on that button,
    // opens with the keys in its first field: the search when it offers one (a person's
    // letters search at once), else the list, whose ↓ and Enter choose.
    void theProductChoiceOpensWithTheKeys_data()
    {
        QTest::addColumn<bool>("storeCatalogue");
        // The 12-row local fixture passes the five-row threshold, so the search field shows. Three
        // backend rows leave it hidden.
        QTest::newRow("more than five: the search") << true;
        QTest::newRow("five or fewer: the list") << false;
    }
    void theProductChoiceOpensWithTheKeys()
    {
        QFETCH(bool, storeCatalogue);
        SheetWindow window({1100, 800});
        SheetPosDialogs view(window.host->page());
        CouponTill till(&view);
        if (storeCatalogue)
            storeSelectionFixture();
        else
            till.backend.onJson("POST", QStringLiteral("/*/partner-staff/coupons/get-products"), 200,
                                Json{{"data", {{"products", productList(3)}}}});
        auto *col = new QVBoxLayout(window.host->page());
        col->addWidget(new CouponsTab(*till.state, window.host->page()));
        till.hold(rutaCustomer());
        QCoreApplication::processEvents();
        QTest::mouseClick(window.find(QStringLiteral("couponCard_1")), Qt::LeftButton); // KVAL-501: a coffee to choose
        QTRY_VERIFY(window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet")));
        auto *detail = window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet"));
        // Redeem is pressed with Space from keyboard focus, not clicked, as the behaviour under
        // test begins from the keys.
        detail->redeemButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(detail->redeemButton(), Qt::Key_Space);
        ProductSelectionBottomSheet *choice = nullptr;
        QTRY_VERIFY((choice = window.find<ProductSelectionBottomSheet>(QStringLiteral("productSelectionBottomSheet"))) != nullptr);
        QTRY_VERIFY(!choice->loading() && choice->model()->rowCount() > 1);
        QCOMPARE(choice->searchField()->isVisible(), storeCatalogue);
        QWidget *first = storeCatalogue ? static_cast<QWidget *>(choice->searchField()) : choice->list();
        // The first field holds focus: the search field when shown, else the list.
        QTRY_COMPARE(QApplication::focusWidget(), first);
        saveShot(window.host.get(), QStringLiteral("product_choice_keys_%1").arg(storeCatalogue ? u"search" : u"list"));
        if (storeCatalogue) {
            // Typing goes straight into the search; "kruas" leaves only Kruasanas.
            QTest::keyClicks(first, QStringLiteral("kruas"));
            QTRY_VERIFY(choice->model()->query() == u"kruas" && !choice->model()->loading());
            QCOMPARE(choice->model()->rowCount(), 1);
            return;
        }
        // Down moves from row 0 to row 1 and Return chooses it, giving product 502.
        QTest::keyClick(first, Qt::Key_Down);
        QTest::keyClick(first, Qt::Key_Return);
        QTRY_COMPARE(till.s()._cart().size(), std::size_t(1));
        QCOMPARE(jsonText(jsonAt(till.s()._cart()[0], "product_id")), QStringLiteral("502")); // the second row
    }

    // The product choice lies over the coupon's sheet over the till: what repaints inside it
    // (rows coming in or hovered, the list scrolled, a key in the search field, the caret, a
    // search ending in many hits, one or none, another text without a hit, the search
    // emptied) paints nothing beneath it, in the dialog form and in the bottom sheet.
    void aRepaintInTheProductChoicePaintsNothingBeneath_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("typed");
        // A second text searched after the first. When empty, the test goes straight to clearing
        // the search.
        QTest::addColumn<QString>("then");   // searched next, when not empty
        QTest::addColumn<bool>("dark");
        const QString longer = QStringLiteral("nėra tokio produkto nei pavadinimo nei aprašymo nei kodo nei kategorijos");
        // 1100×800 opens the choice as a dialog, and 560×900 as a bottom sheet. Each size runs
        // several hits, one hit, and no hit followed by a longer text that also misses.
        for (const auto &[form, size] : {std::pair{"dialog", QSize(1100, 800)}, std::pair{"bottom sheet", QSize(560, 900)}}) {
            QTest::addRow("%s, several hits", form) << size << QStringLiteral("ka") << QString() << false;
            QTest::addRow("%s, one hit", form) << size << QStringLiteral("kruas") << QString() << false;
            QTest::addRow("%s, no hit, then another", form) << size << QStringLiteral("zzz") << longer << false;
        }
        QTest::newRow("dialog, several hits, dark") << QSize(1100, 800) << QStringLiteral("ka") << QString() << true;
        QTest::newRow("dialog, no hit, dark") << QSize(1100, 800) << QStringLiteral("zzz") << QString() << true;
    }
    void aRepaintInTheProductChoicePaintsNothingBeneath()
    {
        QFETCH(QSize, size);
        QFETCH(QString, typed);
        QFETCH(QString, then);
        QFETCH(bool, dark);
        // The theme is global to the application. The guard restores light even when a check
        // returns early, so later tests see the light theme.
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        const auto light = qScopeGuard([] {
            AppColors::brightness = Brightness::light;
            AppTheme::apply(qApp, AppTheme::lightTheme());
        });
        SheetWindow window(size);
        SheetPosDialogs view(window.host->page());
        CouponTill till(&view);
        storeSelectionFixture(); // more than five: the search field shows
        auto *col = new QVBoxLayout(window.host->page());
        col->addWidget(new CouponsTab(*till.state, window.host->page()));
        till.hold(rutaCustomer());
        QCoreApplication::processEvents();
        QTest::mouseClick(window.find(QStringLiteral("couponCard_1")), Qt::LeftButton);
        QTRY_VERIFY(window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet")));
        auto *detail = window.find<CouponDetailBottomSheet>(QStringLiteral("couponDetailBottomSheet"));
        QTest::mouseClick(detail->redeemButton(), Qt::LeftButton);
        QTRY_VERIFY(window.find<ProductSelectionBottomSheet>(QStringLiteral("productSelectionBottomSheet")));
        auto *choice = window.find<ProductSelectionBottomSheet>(QStringLiteral("productSelectionBottomSheet"));
        QTRY_VERIFY(!choice->loading() && choice->model()->rowCount() > 0);
        QVERIFY(choice->searchField()->isVisible());
        // The pending coupons' countdown repaints their cards each second on its own; a slow
        // run would count it.
        if (till.state->_couponTimer)
            till.state->_couponTimer->stop();
        // What is still pending from the opening (the rows' last layout on a slow run) is
        // painted before counting starts.
        QCoreApplication::processEvents();
        // Posted events and a full repaint are flushed before counting, so paints left over from
        // opening are not counted.
        QCoreApplication::sendPostedEvents();
        window.host->repaint();

        // Three counters: the till page under everything, the coupon sheet, and the choice itself.
        PaintCount page(window.host->page());
        PaintCount coupon(AdaptiveSheet::of(detail));
        PaintCount inside(choice);
        QListView *list = choice->list();
        list->viewport()->repaint();
        QTest::mouseMove(list->viewport(), list->visualRect(choice->model()->index(1)).center());
        QCoreApplication::processEvents();
        list->verticalScrollBar()->setValue(40);
        QCoreApplication::processEvents();
        choice->searchField()->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClicks(choice->searchField(), typed);
        QCoreApplication::processEvents();
        choice->searchField()->repaint();
        QTRY_VERIFY(choice->model()->query() == typed && !choice->model()->loading());
        QCoreApplication::processEvents();
        // Paints inside the choice prove the actions above really repainted. The two counters
        // beneath must stay at zero, and on failure they name what painted.
        QVERIFY(inside.count > 0);
        QVERIFY2(page.count == 0, qPrintable(page.names.join(u' ')));
        QVERIFY2(coupon.count == 0, qPrintable(coupon.names.join(u' ')));
        saveShot(window.host.get(), QStringLiteral("product_selection_searched_over_coupon_%1").arg(QTest::currentDataTag()));
        // saveShot grabs the whole window and repaints everything, so the counters beneath are
        // reset before the second half.
        page.count = coupon.count = 0; // the picture paints all
        if (!then.isEmpty()) {
            choice->_filterProducts(then);
            QTRY_VERIFY(!choice->model()->loading());
            QCoreApplication::processEvents();
        }
        // Emptied, as both clear buttons do: every product again.
        choice->_filterProducts(QString());
        QTRY_VERIFY(!choice->model()->loading() && choice->model()->rowCount() > 1);
        QCoreApplication::processEvents();
        QVERIFY2(page.count == 0, qPrintable(page.names.join(u' ')));
        QVERIFY2(coupon.count == 0, qPrintable(coupon.names.join(u' ')));
    }
};

// Registers the class with the suite's runner. The moc include is needed because Q_OBJECT is
// declared in a .cpp.
MIREVO_TEST(TestCouponSheets)
#include "tst_coupon_sheets.moc"

