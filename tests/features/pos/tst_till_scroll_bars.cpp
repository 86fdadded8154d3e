/*
 * Checks that each scrolling surface of the till draws its vertical scroll bar in the applied
 * theme's thumb and track colours, in both the light and the dark theme. longSurface builds one
 * surface with enough rows to overflow and reports the object name of its scroll area. The test
 * places that surface in a 420×360 page and finds the scroll area by name. It moves the bar to its
 * top and samples one thumb pixel and one track pixel from a grab of the bar. The light theme is
 * put back before the comparisons, so a failing row does not leave the dark theme applied.
 */
#include "test_registry.h"

#include "screenshot.h"

#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/widgets/pos_ui.h"
#include "features/pos/widgets/quick_keys.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/sheets/variant_sheet.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace mirevo;

namespace {

// A till surface with more rows than fit, and the name of its scroll area.
QWidget *longSurface(const QString &surface, QString &scrollName)
{
    // Thirty rows are far more than the 360-pixel-high page can show, so the list has to scroll.
    if (surface == QLatin1String("items")) {
        QList<SaleItemRow> rows;
        for (int i = 0; i < 30; ++i) {
            SaleItemRow row;
            row.index = i;
            row.title = QStringLiteral("Prekė %1").arg(i + 1);
            row.quantityText = QStringLiteral("1");
            row.unitText = QStringLiteral("-");
            row.amountText = QStringLiteral("2,50 €");
            rows << row;
        }
        auto *list = new SaleItemsList;
        list->setRows(rows, std::nullopt, false);
        scrollName = QStringLiteral("itemsScroll");
        return list;
    }
    if (surface == QLatin1String("variants")) {
        VariantChoiceRequest request{QStringLiteral("Kava"), {}};
        for (int i = 0; i < 20; ++i)
            request.rows << VariantChoiceRow{QStringLiteral("Dydis %1").arg(i + 1), QStringLiteral("3,20 €")};
        scrollName = QStringLiteral("variantSheetList");
        return new VariantSheet(request, 400);
    }
    // Any other surface name falls through to the quick keys: 40 amount keys, all with the same
    // label.
    Json keys = Json::array();
    for (int i = 1; i <= 40; ++i)
        keys.push_back(Json{{"type", "amount"}, {"label", "Key"}, {"amount", i}});
    auto *panel = new QuickKeysPanel;
    panel->setKeys(keys, PosProfile{});
    scrollName = QStringLiteral("quickKeysPanelScroll");
    return panel;
}

} // namespace

class TestTillScrollBars : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // The till's scrolling surfaces keep the theme's scroll bar in either theme: their
    // transparent content must not wipe out the bar's track.
    void scrollBarsKeepTheTheme_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<bool>("dark");
        // Three surfaces by two themes gives six rows, named for example "variants dark".
        for (const char *surface : {"items", "variants", "quick_keys"})
            for (bool dark : {false, true})
                QTest::addRow("%s %s", surface, dark ? "dark" : "light") << QString::fromLatin1(surface) << dark;
    }
    void scrollBarsKeepTheTheme()
    {
        QFETCH(QString, surface);
        QFETCH(bool, dark);
        const ThemeData theme = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        AppTheme::apply(qApp, theme);
        posui::PageBackground page;
        page.resize(420, 360);
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        QString scrollName;
        // The layout reparents the new surface into the page, so the page owns it and deletes it
        // when the test returns.
        column->addWidget(longSurface(surface, scrollName));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *scroll = page.findChild<QScrollArea *>(scrollName);
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        // This is retried because the bar only shows once the laid-out content overflows the
        // viewport.
        QTRY_VERIFY(bar->isVisible());
        QCoreApplication::processEvents();
        // The items list shows its newest rows: put the thumb at the top, where it is read.
        bar->setValue(bar->minimum());
        QCoreApplication::processEvents();
        const QImage shot = bar->grab().toImage();
        // With the value at its minimum the thumb sits at the top. A pixel 8 px down at mid-width
        // is therefore thumb, and one 8 px above the bottom edge is track.
        const QRgb thumb = shot.pixel(shot.width() / 2, 8);
        const QRgb track = shot.pixel(shot.width() / 2, shot.height() - 8);
        test::saveShot(&page, QStringLiteral("till_scroll_%1_%2").arg(surface, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // The theme is restored before the comparisons because a failing QCOMPARE returns at once
        // and would leave the next row starting in this theme.
        AppTheme::apply(qApp, AppTheme::lightTheme());
        QCOMPARE(thumb, theme.scrollbar.thumb.rgb());
        QCOMPARE(track, theme.scrollbar.track.rgb());
    }
};

MIREVO_TEST(TestTillScrollBars)
#include "tst_till_scroll_bars.moc"
