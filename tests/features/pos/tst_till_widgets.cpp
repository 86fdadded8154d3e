/*
 * Tests the till's widgets through Qt Test: the number keyboard's screen and physical keys, quick
 * key tiles and their panel, the sale items list, the totals panel, the mode tabs and menu sheet,
 * and whether figures keep one width. Each private slot is one test, and a slot ending in "_data"
 * supplies the rows for the slot of the same name without it. KeyboardRig wires every keyboard
 * callback into one log and drives a fake clock, so tests compare whole sequences of presses. The
 * gallery test changes the global theme and AppColors::brightness, takes screenshots, then sets
 * both back to light.
 */
#include "test_registry.h"

#include "fake_clock.h"
#include "screenshot.h"
#include "features/pos/widgets/number_keyboard.h"
#include "features/pos/widgets/phone_parts.h"
#include "features/pos/widgets/pos_pill.h"
#include "features/pos/widgets/quick_keys.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/widgets/totals_panel.h"
#include "shared/widgets/hardware_keys.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "features/pos/widgets/amount_display.h"
#include "features/pos/widgets/side_panel_parts.h"
#include "shared/widgets/keypad_parts.h"

#include "core/utils/localization.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QDir>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>

#include <memory>

using namespace mirevo;

namespace {

// Owns a NumberKeyboard whose six callbacks each append one token to log. The callbacks capture
// this, so the rig has to stay at its address while the keyboard lives.
struct KeyboardRig
{
    // Advanced by type() so the keyboard's guard delay passes without waiting in real time.
    test::FakeClock clock;
    // Digits are logged as their text, e.g. "7" or "00". Other keys are logged as bracketed names
    // such as "<bs>", so a test can compare the full order of presses.
    QStringList log;
    NumberKeyboard *keyboard;

    KeyboardRig()
    {
        NumberKeyboard::Config c;
        c.onNumber = [this](const QString &s) { log << s; };
        c.onDecimal = [this] { log << QStringLiteral("<dec>"); };
        c.onBackspace = [this] { log << QStringLiteral("<bs>"); };
        c.onClear = [this] { log << QStringLiteral("<clear>"); };
        c.onEnter = [this] { log << QStringLiteral("<enter>"); };
        c.onAction = [this] { log << QStringLiteral("<action>"); };
        // The keyboard is created from the filled Config. The destructor deletes it before the
        // members are destroyed, so no callback can reach a destroyed log.
        keyboard = new NumberKeyboard(c);
        keyboard->resize(500, 360);
    }
    ~KeyboardRig() { delete keyboard; }

    // A person's key: sent, then the guard's delay passes.
    void type(Qt::Key k, const QString &text)
    {
        // sendEvent delivers the key synchronously to the keyboard's input key widget, not through
        // the event queue.
        QKeyEvent ev(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(keyboard->inputKey(), &ev);
        // Steps past the guard with a 40 ms margin, so the pending key is due.
        clock.advanceMs(HardwareKeys::kGuardMs + 40);
        // If the delivery timer is still pending, the key is flushed by hand, so its callback has
        // run before type() returns.
        if (keyboard->inputKey()->deliveryTimer().isActive())
            keyboard->inputKey()->deliverPending();
    }
};

// Parses inline UTF-8 JSON text into a Json value, used for cart rows.
Json cart(const char *text) { return *parseJson(QString::fromUtf8(text)); }

} // namespace

// Every private slot runs as a test; the "_data" slots fill the rows that QFETCH reads in their
// partner.
class TestTillWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Each row names a screen key by its id and the single token a click on it must log. For
    // example, the "decimal" key logs "<dec>".
    void numberKeyboardScreenKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("logged");
        QTest::newRow("digit") << "7" << "7";
        QTest::newRow("double zero") << "00" << "00";
        QTest::newRow("comma key") << "decimal" << "<dec>";
        QTest::newRow("clear") << "clear" << "<clear>";
        QTest::newRow("backspace") << "backspace" << "<bs>";
        QTest::newRow("enter") << "enter" << "<enter>";
        QTest::newRow("action") << "action" << "<action>";
    }
    void numberKeyboardScreenKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, logged);
        KeyboardRig rig;
        // Looks the key up by id; the QVERIFY stops the test before a click on a null key.
        NumberKey *k = rig.keyboard->key(key);
        QVERIFY(k);
        QTest::mouseClick(k, Qt::LeftButton);
        // One click must produce exactly one callback, so the log holds one token.
        QCOMPARE(rig.log, QStringList{logged});
    }

    // Sends six physical keys one after another through KeyboardRig::type, each past the guard
    // delay.
    void numberKeyboardPhysicalKeys()
    {
        KeyboardRig rig;
        rig.type(Qt::Key_4, QStringLiteral("4"));
        rig.type(Qt::Key_Period, QStringLiteral("."));
        rig.type(Qt::Key_Comma, QStringLiteral(","));
        rig.type(Qt::Key_Delete, QString());
        rig.type(Qt::Key_Backspace, QString());
        rig.type(Qt::Key_Return, QStringLiteral("\r"));
        // "." and "," are swallowed; Delete clears as the clear key does.
        QCOMPARE(rig.log, (QStringList{"4", "<clear>", "<bs>", "<enter>"}));
    }

    // The action key starts with the "percent" icon. setPointsLabel(true) switches it to "star"
    // and to the localized "pos.pay_with_points" text.
    void numberKeyboardActionLabel()
    {
        KeyboardRig rig;
        NumberKey *action = rig.keyboard->key(QStringLiteral("action"));
        QCOMPARE(action->iconName(), QStringLiteral("percent"));
        rig.keyboard->setPointsLabel(true);
        QCOMPARE(action->iconName(), QStringLiteral("star"));
        QCOMPARE(action->text(), t(QStringLiteral("pos.pay_with_points")));
    }

    // "hints" is how many of the eleven tiles show an Alt shortcut: nine at the desk, none in
    // touch or phone mode.
    void quickKeyTiles_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("hints");
        QTest::newRow("desk") << "desk" << 9;
        QTest::newRow("touch") << "touch" << 0;
        QTest::newRow("phone") << "phone" << 0;
    }
    void quickKeyTiles()
    {
        QFETCH(QString, mode);
        QFETCH(int, hints);
        Json keys = Json::array();
        // Amounts run 1.5, 2.5, … up to 11.5, so tile 0 shows "€1.50".
        for (int i = 0; i < 11; ++i)
            keys.push_back(Json{{"type", "amount"}, {"label", "Key " + std::to_string(i)}, {"amount", 1.5 + i}});
        // Key 2 has no label, to check that its tile shows an empty label rather than failing.
        keys[2].erase("label");
        QuickKeysRow row;
        row.resize(500, 10);
        // Resolves a profile for a 1280 px screen in the row's mode; the mode alone decides
        // whether hints appear.
        row.setKeys(keys, PosProfile::resolve(1280, {.mode = mode}));
        // All eleven tiles exist even when only nine carry hints. In desk mode tile 8 reads
        // "Alt+9".
        QCOMPARE(row.tiles().size(), 11);
        int shown = 0;
        for (QuickKeyTile *tile : row.tiles())
            shown += tile->altHint().isEmpty() ? 0 : 1;
        QCOMPARE(shown, hints);
        if (hints)
            QCOMPARE(row.tiles()[8]->altHint(), QStringLiteral("Alt+9"));
        QCOMPARE(row.tiles()[0]->amountText(), QStringLiteral("€1.50"));
        QCOMPARE(row.tiles()[2]->label(), QString());
        // Tiles wrap: three 148-wide tiles and their gaps fit in 500.
        QCOMPARE(row.tiles()[3]->geometry().top(), row.tiles()[0]->geometry().bottom() + 1 + 8);

        // keyPressed carries the index of the pressed tile, so a click on tile 4 must report 4.
        QSignalSpy pressed(&row, &QuickKeysView::keyPressed);
        QTest::mouseClick(row.tiles()[4], Qt::LeftButton);
        QCOMPARE(pressed.size(), 1);
        QCOMPARE(pressed.first().first().toInt(), 4);
    }

    // With no keys, the panel shows its "quickKeysEmpty" notice. With five keys the notice goes,
    // and every tile is at most 200 px wide and exactly 88 px high.
    void quickKeysPanelEmptyAndGrid()
    {
        QuickKeysPanel panel;
        panel.resize(600, 400);
        // Shown before setKeys, because isVisible() is true only when the widget's ancestors are
        // shown too.
        panel.show();
        panel.setKeys(Json::array(), PosProfile{});
        QVERIFY(panel.showsEmptyNotice());
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("quickKeysEmpty"))->isVisible());
        Json keys = Json::array();
        for (int i = 0; i < 5; ++i)
            keys.push_back(Json{{"type", "amount"}, {"label", "K"}, {"amount", 2}});
        panel.setKeys(keys, PosProfile{});
        QVERIFY(!panel.showsEmptyNotice());
        // Lets the layout settle before tile sizes are read.
        QCoreApplication::processEvents();
        for (QuickKeyTile *tile : panel.tiles()) {
            QVERIFY(tile->width() <= 200);
            QCOMPARE(tile->height(), 88);
        }
    }

    // A right click on a line must reach the select handler before the menu handler, and the
    // remove button must report its own line, not the selected one.
    void itemsListRightClickSelectsBeforeTheMenu()
    {
        SaleItemsList list;
        list.resize(360, 400);
        list.show();
        QList<SaleItemRow> rows{purchaseLineRow(0, QStringLiteral("Goods"), 5, 5, std::nullopt),
                                purchaseLineRow(1, QStringLiteral("Services"), 3, 3, std::nullopt)};
        // The second argument is the selected line index; std::nullopt means no line is selected.
        list.setRows(rows, std::nullopt, false);
        QStringList order;
        // The till's handlers: a tap or the menu request selects the line, the menu follows.
        connect(&list, &SaleItemsList::lineTapped, &list, [&](int i) {
            order << QStringLiteral("select %1").arg(i);
            // Rebuilds the rows with line i selected, as the till does.
            list.setRows(rows, i, false);
        });
        connect(&list, &SaleItemsList::lineMenuRequested, &list, [&](int i, QPoint) {
            order << QStringLiteral("select %1").arg(i);
            list.setRows(rows, i, false);
            order << QStringLiteral("menu %1").arg(i);
        });
        QSignalSpy removed(&list, &SaleItemsList::lineRemoveClicked);
        // A right click on the second row; the handler logs the select step before the menu step.
        QTest::mouseClick(list.rowWidgets()[1], Qt::RightButton);
        QCOMPARE(order, (QStringList{"select 1", "menu 1"}));
        // Runs any deferred deletions queued during the click before rowWidgets() is read again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(list.rowWidgets()[1]->isSelected());
        QVERIFY(!list.rowWidgets()[0]->isSelected());
        QTest::mouseClick(list.rowWidgets()[0], Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(list.rowWidgets()[0]->isSelected());
        QTest::mouseClick(list.rowWidgets()[1]->removeButton(), Qt::LeftButton);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toInt(), 1);
    }

    // Cart rows follow the drag: a short drag springs back, and a long drag towards the start
    // emits cartLineSwiped for that row only.
    void itemsListSwipesCartRowsAway()
    {
        SaleItemsList list;
        list.resize(360, 400);
        list.show();
        // Both lines share product_id 5 and differ only in variant_index, so each row must be
        // found by its identity, not by product.
        const Json lines = cart(R"([{"product_id":5,"name":"Tea – S","price":2,"regular_price":2,"quantity":1,"variant_index":0},
                                    {"product_id":5,"name":"Tea – L","price":3,"regular_price":3,"quantity":1,"variant_index":1}])");
        list.setRows({cartItemRow(0, lines[0]), cartItemRow(1, lines[1])}, std::nullopt, false);
        QCOMPARE(list.rowWidgets().size(), 2);
        QSignalSpy swiped(&list, &SaleItemsList::cartLineSwiped);
        // cartRowIdentity tells the two variants apart; the second line's identity must resolve to
        // the row with index 1.
        SaleItemRowWidget *second = list.cartRow(cartRowIdentity(lines[1]));
        QVERIFY(second);
        QCOMPARE(second->row().index, 1);

        // A short drag springs back.
        const QPoint start(second->width() - 20, second->height() / 2);
        QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, start);
        // A 40 px drag to the left already moves the row, which shows as a negative offset.
        QTest::mouseMove(second, start - QPoint(40, 0));
        QVERIFY(second->swipeOffset() < 0);
        QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, start - QPoint(40, 0));
        QCOMPARE(second->swipeOffset(), 0);
        QCOMPARE(swiped.size(), 0);

        // A long one towards the start removes that row alone.
        QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, start);
        // Drags almost to the row's left edge, far enough to count as a swipe.
        QTest::mouseMove(second, QPoint(10, start.y()));
        QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, QPoint(10, start.y()));
        QCOMPARE(swiped.size(), 1);
        // The signal carries the row index first and the row's identity second.
        QCOMPARE(swiped.first().at(0).toInt(), 1);
        QCOMPARE(swiped.first().at(1).toString(), cartRowIdentity(lines[1]));
    }

    // A new list starts with its empty notice. A single manual amount row of 7.5 hides the notice
    // and adds a child named "itemManualAmount".
    void itemsListEmptyNotice()
    {
        SaleItemsList list;
        list.resize(360, 300);
        list.show();
        QVERIFY(list.showsEmptyNotice());
        list.setRows({manualAmountRow(7.5, std::nullopt, QString())}, std::nullopt, false);
        QVERIFY(!list.showsEmptyNotice());
        QVERIFY(list.findChild<QWidget *>(QStringLiteral("itemManualAmount")));
    }

    // Figures line up: in the amount, the totals and the statistics "1111" takes the width
    // of "8888", also where the font's own digits differ in width. Measured on what the
    // widgets paint: where the ink of the text begins (right-aligned) or ends (left-aligned).
    void figuresTakeOneWidth_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::newRow("amount") << "amount";
        QTest::newRow("totals value") << "total";
        QTest::newRow("statistics value") << "stat";
    }
    void figuresTakeOneWidth()
    {
        QFETCH(QString, widget);
        // Only the statistics value is left-aligned; the amount and the totals value are
        // right-aligned.
        const bool leftAligned = widget == u"stat";
        // The text's far edge: the first column, from the side the text grows towards, where
        // the picture differs from the widget without the text.
        const auto inkEdge = [&](const QString &digits) {
            // Statistics text is "1111€". The others get a euro prefix and ".00", e.g. "€1111.00".
            const QString text = leftAligned ? digits + QStringLiteral("€") : QStringLiteral("€") + digits + QStringLiteral(".00");
            const auto render = [&](const QString &shown) {
                // Each render builds a fresh widget, which the unique_ptr deletes after the grab.
                std::unique_ptr<QWidget> w;
                if (widget == u"amount") {
                    auto *d = new AmountDisplay;
                    d->setValues(shown, QString());
                    w.reset(d);
                } else if (widget == u"total") {
                    auto *panel = new TotalsPanel;
                    SaleTotalsInput in;
                    in.saleAmount = 18;
                    // Builds real totals rows for a sale of 18, then overwrites the total's value
                    // label with the text under test.
                    panel->setRows(totalsRows(SaleTotals::compute(in), in, [](long long n) { return QString::number(n); }));
                    panel->findChild<QLabel *>(QStringLiteral("totalValue_total"))->setText(shown);
                    w.reset(panel);
                } else {
                    auto *item = new StatItem(QStringLiteral("Taškai"), false);
                    item->setValue(shown);
                    w.reset(item);
                }
                // A fixed width of 360 keeps both renders the same size, so they can be compared
                // pixel by pixel.
                w->resize(360, w->sizeHint().height());
                // Lets pending layout and polish happen before grab() paints.
                QCoreApplication::processEvents();
                return w->grab().toImage();
            };
            const QImage with = render(text);
            const QImage without = render(QString());
            // For right-aligned text, columns are scanned from x = 0, and the first difference is
            // where the ink begins. For left-aligned text they are scanned from the right edge,
            // and the first difference is where the ink ends.
            for (int i = 0; i < with.width(); ++i) {
                const int x = leftAligned ? with.width() - 1 - i : i;
                for (int y = 0; y < with.height(); ++y)
                    if (with.pixel(x, y) != without.pixel(x, y))
                        return x;
            }
            // Returned when the text left no mark, which the QVERIFY below treats as a failure.
            return -1;
        };
        // The fonts' own digits differ in width: equal widths below are the layout's doing.
        const QFontMetricsF own(AppTextStyles::displayBold().withSize(48).font());
        // Checks the 48 px bold display font at the raw metric level: "1111" must measure narrower
        // than "8888".
        QVERIFY(own.horizontalAdvance(QStringLiteral("1111")) < own.horizontalAdvance(QStringLiteral("8888")));
        const int ones = inkEdge(QStringLiteral("1111"));
        QVERIFY(ones >= 0);
        // Equal edges show the widget lays out "1111" as wide as "8888".
        QCOMPARE(ones, inkEdge(QStringLiteral("8888")));
    }

    // A sale discount of 2 gets its own row named "saleDiscount", shown as "-€2.00" in 0xEF4444.
    // With no tier percent set, no "tierDiscount" row exists.
    void totalsPanelRowsByName()
    {
        TotalsPanel panel;
        SaleTotalsInput in;
        in.saleAmount = 18;
        in.saleDiscountAmount = 2;
        // The points formatter just prints the number.
        panel.setRows(totalsRows(SaleTotals::compute(in), in, [](long long n) { return QString::number(n); }));
        QCoreApplication::processEvents();
        auto *value = panel.findChild<QLabel *>(QStringLiteral("totalValue_saleDiscount"));
        QVERIFY(value);
        QCOMPARE(value->text(), QStringLiteral("-€2.00"));
        QCOMPARE(value->palette().color(QPalette::WindowText), QColor(0xEF4444));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("totalValue_total"))->text(), QStringLiteral("€18.00"));
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("totalRow_tierDiscount")));
    }

    // The panel keeps the rows that stay and sets their values in place: after each change,
    // rows coming, going or changing their label, it shows what a panel made afresh shows.
    void totalsPanelInPlaceShowsWhatARebuildShows_data()
    {
        // Each step: "a" the amount, "s" the sale discount, "t" the tier percent, "r" the
        // points to receive, "f" a till of type "full".
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("a discount row comes and goes") << QStringList{"a18", "a18 s2", "a18", "a25 s2", "a3"};
        QTest::newRow("tier, then sale, then neither") << QStringList{"a10 t10", "a10 t10 s1", "a10 s1", "a12", "a12 t5"};
        QTest::newRow("values alone") << QStringList{"a1", "a12", "a123 r5", "a1234 r50"};
        QTest::newRow("the till's type renames the subtotal") << QStringList{"a18 s2", "a18 s2 f", "a18 f", "a18"};
    }
    void totalsPanelInPlaceShowsWhatARebuildShows()
    {
        QFETCH(QStringList, steps);
        // Parses one step such as "a18 s2" into a sale amount of 18 and a sale discount of 2.
        // Unknown letters are ignored.
        const auto rowsOf = [](const QString &step) {
            SaleTotalsInput in;
            double tier = 0;
            for (const QString &part : step.split(u' ')) {
                // The number after the letter. For "f" it is empty and parses as 0, which goes
                // unused.
                const double n = part.mid(1).toDouble();
                switch (part[0].toLatin1()) {
                case 'a': in.saleAmount = n; break;
                case 's': in.saleDiscountAmount = n; break;
                case 't': tier = n; break;
                case 'r': in.pointsToReceive = (long long)n; break;
                case 'f': in.posType = QStringLiteral("full"); break;
                }
            }
            // A tier applies only when its percent is above zero. For "a10 t10" the discount for
            // 10 is 10 × 10 / 100 = 1.
            if (tier > 0) {
                in.tierPercent = tier;
                in.tierDiscountFor = [tier](double amount) { return amount * tier / 100; };
            }
            return totalsRows(SaleTotals::compute(in), in, [](long long n) { return QString::number(n); });
        };
        // Top to bottom as laid out: a divider, or a row's name, label and value.
        const auto shown = [](const TotalsPanel &panel) {
            QStringList out;
            for (int i = 0; i < panel.layout()->count(); ++i) {
                QWidget *w = panel.layout()->itemAt(i)->widget();
                if (!w)
                    continue; // the room held for discount rows
                // The part after the first underscore, e.g. "totalRow_total" gives "total".
                const QString id = w->objectName().section(u'_', 1);
                // Any widget not named "totalRow_…" is recorded as a divider.
                if (!w->objectName().startsWith(u"totalRow_")) {
                    out << QStringLiteral("---");
                    continue;
                }
                auto *label = w->findChild<QLabel *>(QStringLiteral("totalLabel_") + id);
                auto *value = w->findChild<QLabel *>(QStringLiteral("totalValue_") + id);
                out << id + u' ' + (label ? label->text() : QString()) + u'=' + (value ? value->text() : QString());
            }
            return out;
        };
        // "kept" is updated by every step in turn, while "fresh" is built anew for each step as
        // the reference.
        TotalsPanel kept;
        for (const QString &step : std::as_const(steps)) {
            const QList<TotalRow> rows = rowsOf(step);
            kept.setRows(rows);
            TotalsPanel fresh;
            fresh.setRows(rows);
            QCOMPARE(shown(kept), shown(fresh));
            // Rows that went are out of findChild at once, as the till's lookups by name expect.
            QCOMPARE(kept.findChildren<QWidget *>(QRegularExpression(QStringLiteral("^totalRow_"))).size(), rows.size());
        }
    }

    // For "games" tabs, tab 0 has no pill. Index 1 selects the pill. With the last argument true,
    // the pill's size hint grows by 8 px. A click emits tabChosen with the pill's index.
    void modeTabsAndPills()
    {
        PosModeTabs tabs;
        tabs.setTabs(_posTabs(QStringLiteral("games")), 1, false);
        QVERIFY(!tabs.pill(0));
        QVERIFY(tabs.pill(1)->isSelected());
        QVERIFY(!tabs.pill(2)->isSelected());
        const int normal = tabs.pill(1)->sizeHint().height();
        tabs.setTabs(_posTabs(QStringLiteral("games")), 2, true);
        QCOMPARE(tabs.pill(1)->sizeHint().height(), normal + 8);
        QVERIFY(tabs.pill(2)->isSelected());
        QSignalSpy chosen(&tabs, &PosModeTabs::tabChosen);
        QTest::mouseClick(tabs.pill(1), Qt::LeftButton);
        QCOMPARE(chosen.first().first().toInt(), 1);
    }

    // With "simple" tabs and the last argument false, only card 0 is enabled. With true, card 2 is
    // enabled, and a click on it emits chosen(2).
    void menuSheetWaitsForACustomer()
    {
        PosMenuSheet without(_posTabs(QStringLiteral("simple")), 0, false);
        QVERIFY(without.card(0)->isEnabled());
        QVERIFY(!without.card(1)->isEnabled());
        QVERIFY(!without.card(2)->isEnabled());
        PosMenuSheet with(_posTabs(QStringLiteral("simple")), 0, true);
        QVERIFY(with.card(2)->isEnabled());
        QSignalSpy chosen(&with, &PosMenuSheet::chosen);
        QTest::mouseClick(with.card(2), Qt::LeftButton);
        QCOMPARE(chosen.first().first().toInt(), 2);
    }

    // Not a check: pictures of the parts side by side for a person to look at.
    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void gallery()
    {
        QFETCH(bool, dark);
        // The theme is applied to the whole application, and the brightness is a static value, so
        // both must be set back at the end for the tests that follow.
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        // Set before AppColors::screenBg() is read below, so the page background matches the
        // chosen brightness.
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, AppColors::screenBg());
        page.setPalette(pal);
        // The layout is parented to page, so every widget added below becomes a child of page and
        // is freed with it.
        auto *row = new QHBoxLayout(&page);
        auto *left = new QVBoxLayout;
        auto *tabs = new PosModeTabs;
        tabs->setTabs(_posTabs(QStringLiteral("simple")), 0, false);
        left->addWidget(tabs);
        Json keys = Json::array();
        for (int i = 0; i < 4; ++i)
            keys.push_back(Json{{"type", "amount"}, {"label", i == 1 ? "Kava su pienu ir sirupu didelė" : "Arbata"}, {"amount", 2.5 + i}});
        auto *quick = new QuickKeysRow;
        quick->setKeys(keys, PosProfile::resolve(1366));
        left->addWidget(quick);
        auto *amount = new AmountDisplay;
        const double gross = 20;
        amount->setValues(QStringLiteral("€18.00"), AmountDisplay::discountLineFor(18, 2, &gross, QStringLiteral("−10 %")));
        left->addWidget(amount);
        // An empty Config gives a keyboard with no callbacks; here it is only drawn.
        auto *kb = new NumberKeyboard({});
        left->addWidget(kb, 1);
        row->addLayout(left, 1);
        auto *panel = new QuickKeysPanel;
        panel->setKeys(keys, PosProfile::resolve(1366));
        panel->setFixedWidth(300);
        row->addWidget(panel);
        auto *side = new QVBoxLayout;
        side->addWidget(new ScanningCard);
        auto *stats = new StoreStatsRow;
        stats->setValues(true, 1250, 2, 3);
        side->addWidget(stats);
        auto *items = new SaleItemsList;
        const Json lines = cart(R"([{"product_id":1,"name":"Latte","price":5,"regular_price":6,"quantity":2},{"product_id":2,"name":"Bandelė","price":3,"regular_price":3,"quantity":1}])");
        items->setRows({purchaseLineRow(0, QStringLiteral("Prekės"), 9, 10, QStringLiteral("Darbuotojo −10 %")),
                        cartItemRow(0, lines[0]), cartItemRow(1, lines[1])}, 0, false);
        side->addWidget(items, 1);
        auto *totals = new TotalsPanel;
        SaleTotalsInput in;
        in.posType = QStringLiteral("full");
        in.cart = lines;
        in.tierPercent = 5;
        // Rounds the tier discount to cents. For an amount of 13: round(65) / 100 = 0.65.
        in.tierDiscountFor = [](double a) { return std::round(a * 5) / 100; };
        // Points are printed with a localized unit, e.g. "5 taškų".
        totals->setRows(totalsRows(SaleTotals::compute(in), in, [](long long n) { return QStringLiteral("%1 taškų").arg(n); }));
        side->addWidget(totals);
        auto *bar = new PhoneActionBar;
        bar->setValues(false, QStringLiteral("€13.00"), true);
        side->addWidget(bar);
        auto *sideBox = new QWidget;
        sideBox->setLayout(side);
        sideBox->setFixedWidth(380);
        row->addWidget(sideBox);
        page.resize(1366, 768);
        page.show();
        // Waits until the window is on screen, so the screenshot shows painted widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Saves the shot as "till_parts_light" or "till_parts_dark".
        mirevo::test::saveShot(&page, QStringLiteral("till_parts_%1").arg(dark ? u"dark" : u"light"));
        AppColors::brightness = Brightness::light;
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

// Registers the test class with the suite's runner. The moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
MIREVO_TEST(TestTillWidgets)
#include "tst_till_widgets.moc"
