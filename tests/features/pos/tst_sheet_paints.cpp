/*
 * Checks that the till's sheets, opened through an overlay host over a page crowded with labels
 * and buttons, repaint only themselves. Each test shows the host at a dialog-like or bottom-sheet
 * size, opens a named sheet through open(), and lets it settle. It then drives hovers, typing,
 * camera frames, scrolling or mode switches, and measures the result with paint counters,
 * stale-pixel scans or rendered images. Tests that switch to the dark theme are put back to light
 * by cleanup(). Each test closes its sheets with finish before the host goes out of scope.
 */
#include "test_registry.h"

#include "paint_count.h"
#include "screenshot.h"
#include "stale_pixels.h"
#include "temp_env.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "features/auth/qr_camera_source.h"
#include "features/pos/screens/points_redemption_screen.h"
#include "features/pos/sheets/coupon_detail_bottom_sheet.h"
#include "features/pos/sheets/manual_input_bottom_sheet.h"
#include "features/pos/sheets/parked_sales_sheet.h"
#include "features/pos/sheets/part_chooser_sheet.h"
#include "features/pos/sheets/payment_modal.h"
#include "features/pos/sheets/qr_scanner_bottom_sheet.h"
#include "features/pos/sheets/register_customer_sheet.h"
#include "features/pos/sheets/sale_discount_sheets.h"
#include "features/pos/sheets/variant_sheet.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/sheet_surface.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A page full of widgets, as the till is, under the sheet.
QWidget *busyPage()
{
    auto *page = new QWidget;
    // The page gets an object name so it can be told apart when painted widgets are reported by
    // name.
    page->setObjectName(QStringLiteral("pageBeneath"));
    auto *grid = new QGridLayout(page);
    for (int i = 0; i < 24; ++i) {
        // Even indices become labels and odd ones buttons, so the grid alternates kinds; for
        // example i = 5 is a button at row 5 / 4 = 1, column 5 % 4 = 1.
        QWidget *w = i % 2 ? static_cast<QWidget *>(new QPushButton(QStringLiteral("Mygtukas %1").arg(i)))
                           : new QLabel(QStringLiteral("Eilutė %1").arg(i));
        // 24 widgets in four columns fill six rows.
        grid->addWidget(w, i / 4, i % 4);
    }
    return page;
}

// Shows the host at `size` over a busy page; true once its window is exposed.
bool showOverBusyPage(OverlayHost &host, QSize size)
{
    // The page is set before the first show, so the first exposed frame already has it under any
    // sheet.
    host.setPage(busyPage());
    host.resize(size);
    host.show();
    return QTest::qWaitForWindowExposed(&host);
}

// Lets a sheet that just opened settle: laid out at its size (it grows with rows that came in)
// and painted.
void settle()
{
    // Three rounds rather than one: events handled in one round, such as a layout request that
    // resizes the sheet, can post more events, such as the paint of its new size, which the next
    // round delivers.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Counts the paint events a widget itself receives, not those of the widgets inside it.
class OwnPaints : public QObject
{
public:
    // The filter is installed on the widget alone; children receive their own paint events, which
    // never pass through it.
    explicit OwnPaints(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets each paint event through, so counting never stops the widget from
        // painting.
        return false;
    }
};

SheetOptions transparentSheet()
{
    SheetOptions o;
    // Sheets opened with these options get a transparent background colour and are
    // scroll-controlled.
    o.backgroundColor = QColor(Qt::transparent);
    o.isScrollControlled = true;
    return o;
}

} // namespace

// What repaints inside the till's sheets (a hovered button or row, keys typed, a scrolled
// list, rows or chips that come in) repaints that sheet alone, never the page beneath it.
class TestSheetPaints : public QObject
{
    Q_OBJECT

    QString m_card; // the manual entry's card field
    // Being a QPointer, it reads null once the source it names is deleted, and the test body feeds
    // frames only while it is set.
    QPointer<ImageQrCameraSource> m_camera; // the QR scanner's camera, fed by hand

    // Opens the named sheet over the host's page; returns its content.
    QWidget *open(OverlayHost &host, const QString &name)
    {
        QWidget *page = host.page();
        if (name == u"coupon detail") {
            CouponDetailBottomSheet::Args a;
            a.coupon = Json::parse(R"({"id": 3011, "code": "KVAL-501", "status": "active", "is_pending": false,
                "offer": {"title": {"lt": "Kava dovanų", "en": "A free coffee"}, "discount_type": "free_product",
                "reward_type": "free_product"}, "description": "Viena kava su pienu",
                "product": {"id": 7, "name": "Kava su pienu", "price": 2.5},
                "valid_until": "2027-01-31"})");
            a.customer = Json::parse(R"({"name": "Rūta", "email": "ruta@example.lt", "phone": "+37060000001"})");
            a.shopId = 1;
            auto *sheet = new CouponDetailBottomSheet(a);
            adaptive_sheet::openAdaptiveSheet(&host, sheet, transparentSheet());
            return sheet;
        }
        if (name.startsWith(u"manual entry")) {
            ManualInputBottomSheet::Args a;
            // The card field's text lives in m_card, read and written through these two lambdas.
            a.cardController.text = [this] { return m_card; };
            a.cardController.setText = [this](const QString &s) { m_card = s; };
            a.shopId = 1;
            // "manual entry, phone" opens in phone mode, and "manual entry, card" does not.
            a.phoneMode = name.endsWith(u"phone");
            // Both callbacks finish at once; these tests only paint the sheet and never act on a
            // result.
            a.onResult = [](Json, QString) -> QCoro::Task<> { co_return; };
            a.onRegister = [](QString, CustomerState) -> QCoro::Task<> { co_return; };
            auto *sheet = new ManualInputBottomSheet(std::move(a));
            adaptive_sheet::openAdaptiveSheet(&host, sheet, transparentSheet());
            return sheet;
        }
        if (name == u"discount value" || name == u"discount reason") {
            // As the till asks: a rule without a size asks for the value, one with a size and
            // a reason required for the reason.
            const Json rule = name == u"discount value"
                                  ? Json{{"id", 13}, {"name", "Laisva nuolaida"}, {"type", "fixed"}, {"value", nullptr}, {"max_value", 20}}
                                  : Json{{"id", 14}, {"name", "Personalo nuolaida"}, {"value", 10}, {"reason_required", true}};
            // This call does not hand back the sheet. The sheet is looked up among the host's
            // children by object name, and if it is not found open returns null and the test fails
            // at QVERIFY(content).
            sale_discount_sheets::giveDiscount(page, SaleDiscount::fromJson(rule), std::nullopt);
            return host.findChild<QWidget *>(name == u"discount value" ? QStringLiteral("discountValueSheet")
                                                                       : QStringLiteral("discountReasonSheet"));
        }
        if (name == u"manager approval") {
            // One approver: the PIN pad at once, typed into from the keyboard.
            QList<RememberedStaff> approvers{RememberedStaff{77, QStringLiteral("Jonas Vadovas"), QStringLiteral("t")}};
            auto *sheet = new ManagerForm(
                SaleDiscount::fromJson(Json{{"id", 15}, {"name", "Vadovo nuolaida"}, {"value", 20}, {"manager_approval", true}}),
                approvers);
            adaptive_sheet::openAdaptiveSheet(&host, sheet, SheetOptions());
            return sheet;
        }
        if (name == u"discount choice") {
            std::vector<SaleDiscount> rules;
            // Twelve rules valued 5, 10, … 60, enough that the picker's list can have something to
            // scroll.
            for (int i = 1; i <= 12; ++i)
                rules.push_back(SaleDiscount::fromJson(Json{{"id", i}, {"name", "Nuolaida " + std::to_string(i)}, {"value", 5 * i}}));
            sale_discount_sheets::pickDiscount(page, 2, {}, rules);
            return host.findChild<QWidget *>(QStringLiteral("discountPicker"));
        }
        if (name == u"points") {
            PointsRedemptionScreen::showSheet(page, 1250,
                                              Json{{"points_per_currency_redemption", 10}, {"currency_amount_redemption", 1}}, 40.0, 0);
            return host.findChild<QWidget *>(QStringLiteral("pointsSheet"));
        }
        if (name == u"payment") {
            PaymentRequest r;
            r.amount = 12.5;
            r.askPaymentMethod = true;
            r.shopId = 1;
            r.onProcessTransaction = []() -> QCoro::Task<TransactionOutcome> { co_return TransactionOutcome::accepted; };
            PaymentModal::show(page, std::move(r));
            // The modal is found as the first PaymentModal among the host's children.
            return host.findChild<PaymentModal *>();
        }
        if (name == u"registration") {
            RegisterCustomerSheet::Args a;
            a.shopId = 1;
            auto *sheet = new RegisterCustomerSheet(std::move(a));
            adaptive_sheet::openAdaptiveSheet(&host, sheet, transparentSheet());
            return sheet;
        }
        if (name == u"parked sales") {
            ParkedSalesRequest r;
            // Fourteen rows; only the third has its last field set to true. Row 1, for example,
            // reads "€1.50 · 10:11".
            for (int i = 1; i <= 14; ++i)
                r.rows << ParkedSaleRow{QStringLiteral("p%1").arg(i), QStringLiteral("Klientas %1").arg(i),
                                        QStringLiteral("€%1.50 · 10:%2").arg(i).arg(10 + i), i == 3};
            // The host's height is handed to the sheet: 800 at the dialog size, 900 at the
            // bottom-sheet size.
            auto *sheet = new ParkedSalesSheet(r, host.height());
            // As the till opens it: a bottom sheet as tall as its list needs, up to the window.
            SheetOptions options;
            options.isScrollControlled = true;
            adaptive_sheet::openAdaptiveSheet(&host, sheet, options);
            return sheet;
        }
        if (name == u"purchase part") {
            PartChoiceRequest r;
            r.amount = 12.5;
            r.desk = true;
            // Three rows, each using its code as both of its first two fields.
            for (const char *code : {"goods", "services", "excluded"})
                r.rows << PartChoiceRow{QString::fromLatin1(code), QString::fromLatin1(code), QStringLiteral("€12.50")};
            auto *sheet = new PartChooserSheet(r);
            adaptive_sheet::openAdaptiveSheet(&host, sheet, SheetOptions());
            return sheet;
        }
        if (name == u"variant") {
            VariantChoiceRequest r{QStringLiteral("Kava"), {}};
            for (int i = 0; i < 20; ++i)
                r.rows << VariantChoiceRow{QStringLiteral("Dydis %1").arg(i + 1), QStringLiteral("3,20 €")};
            // The sheet is given three quarters of the host's height: 600 of 800, or 675 of 900.
            auto *sheet = new VariantSheet(r, int(host.height() * 0.75));
            adaptive_sheet::openAdaptiveSheet(&host, sheet, SheetOptions());
            return sheet;
        }
        if (name == u"qr scanner") {
            // The factory is set before the scanner is built, so the scanner's camera is an
            // ImageQrCameraSource the test keeps in m_camera and feeds frames by hand.
            QrCameraSource::setFactory([this]() -> std::unique_ptr<QrCameraSource> {
                auto source = std::make_unique<ImageQrCameraSource>();
                m_camera = source.get();
                return source;
            });
            auto *sheet = new QRScannerBottomSheet(false, [](const QString &) {}, host.width(), host.height());
            adaptive_sheet::openAdaptiveSheet(&host, sheet, transparentSheet());
            return sheet;
        }
        if (name == u"rows added later") {
            // A sheet whose rows come after it opened (an answer, a search): a row built whole
            // and then added, and a button added into a row already there.
            auto *content = new QWidget;
            content->setObjectName(QStringLiteral("laterSheet"));
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(24, 24, 24, 24);
            auto *first = new QWidget;
            auto *firstRow = new QHBoxLayout(first);
            firstRow->addWidget(new QLabel(QStringLiteral("Pirmoji eilutė")));
            column->addWidget(first);
            paintOverCard(content);
            // The sheet is opened with only its first row; everything below is added after the
            // events that follow, as rows that arrive late would be.
            adaptive_sheet::openAdaptiveSheet(&host, content, SheetOptions());
            QCoreApplication::processEvents();
            for (int i = 0; i < 4; ++i) {
                auto *row = new QWidget;
                auto *h = new QHBoxLayout(row);
                h->addWidget(new QLabel(QStringLiteral("Eilutė %1").arg(i)), 1);
                h->addWidget(new QPushButton(QStringLiteral("Rinktis")));
                column->addWidget(row);
            }
            // A button is added into the first row, which is already laid out and shown.
            firstRow->addWidget(new QPushButton(QStringLiteral("Vėliau")));
            auto *field = new QLineEdit(content);
            field->setObjectName(QStringLiteral("laterField"));
            column->addWidget(field);
            // Focus goes to the new field, so typed text lands in it rather than in the fallback
            // the test would pick.
            field->setFocus();
            return content;
        }
        // An unknown name opens nothing and returns null, which the callers' QVERIFY reports as a
        // failure.
        return nullptr;
    }

private slots:
    // Runs after every data row. Rows that switch to the dark theme would otherwise leave it, and
    // AppColors::brightness with it, for the rows that follow.
    void cleanup()
    {
        AppColors::brightness = Brightness::light;
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void aRepaintInsideASheetPaintsNothingBeneath_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("typed");
        // Each sheet comes with the text typed into it; an empty string means nothing is typed.
        // The loop below turns 15 sheets into 45 rows.
        const std::pair<const char *, const char *> sheets[] = {
            {"coupon detail", ""},         {"manual entry, card", "4770123"}, {"manual entry, phone", "61234567"},
            {"discount value", "125"},     {"discount reason", "Nuolatinis klientas"}, {"discount choice", ""},
            {"manager approval", "12"},
            {"points", "120"}, {"registration", "61234567"}, {"parked sales", ""}, {"purchase part", ""},
            {"variant", ""}, {"qr scanner", ""}, {"rows added later", "Ruta 1"},
            {"payment", ""},
        };
        for (const auto &[sheet, typed] : sheets) {
            // 1100×800 is tagged as the dialog form and 560×900 as the bottom sheet. Only the
            // dialog size is also tried in the dark theme.
            QTest::addRow("%s, dialog", sheet) << QString::fromUtf8(sheet) << QSize(1100, 800) << false << QString::fromUtf8(typed);
            QTest::addRow("%s, dialog, dark", sheet) << QString::fromUtf8(sheet) << QSize(1100, 800) << true << QString::fromUtf8(typed);
            QTest::addRow("%s, bottom sheet", sheet) << QString::fromUtf8(sheet) << QSize(560, 900) << false << QString::fromUtf8(typed);
        }
    }
    void aRepaintInsideASheetPaintsNothingBeneath()
    {
        QFETCH(QString, sheet);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QFETCH(QString, typed);
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        TempEnv env;
        OverlayHost host;
        QVERIFY(showOverBusyPage(host, size));
        // Held as a QPointer so that a sheet deleted while the test runs reads null instead of
        // dangling.
        QPointer<QWidget> content = open(host, sheet);
        QVERIFY(content);
        settle();
        // The synchronous repaint and event pass finish every paint the opening caused before the
        // counters exist, so they count only what the interactions below cause.
        host.repaint();
        QCoreApplication::processEvents();

        // beneath counts paints under the host's page and keeps the painted widgets' names for the
        // failure message; inside counts those of the sheet's content.
        PaintCount beneath(host.page());
        PaintCount inside(content);
        // Hovered, one widget after another.
        for (QWidget *w : content->findChildren<QWidget *>())
            if (w->isVisible()) {
                // The pointer visits the centre of each visible widget in turn, so every hover
                // effect turns on and then off.
                QTest::mouseMove(w, w->rect().center());
                QCoreApplication::processEvents();
            }
        // A last move to x = 2, halfway down the content, takes the pointer off the final widget
        // hovered so its hover ends too.
        QTest::mouseMove(content, QPoint(2, content->height() / 2));
        QCoreApplication::processEvents();
        // Typed, as staff type into what has the focus.
        if (!typed.isEmpty()) {
            // What has the focus inside the sheet, else its first field shown.
            QWidget *target = QApplication::focusWidget();
            // When the focus is outside the sheet, or nothing has it, keys go to the first visible
            // line edit, or to the content itself if it has none.
            if (!target || !content->isAncestorOf(target)) {
                target = content.data();
                for (QLineEdit *field : content->findChildren<QLineEdit *>())
                    if (field->isVisible()) {
                        target = field;
                        break;
                    }
            }
            QTest::keyClicks(target, typed);
            QCoreApplication::processEvents();
        }
        // Camera frames coming in.
        if (m_camera) {
            // Three 320×240 frames with hues 0, 40 and 80 differ from one another, so each can
            // change what the scanner shows.
            QImage frame(320, 240, QImage::Format_RGB32);
            for (int i = 0; i < 3; ++i) {
                frame.fill(QColor::fromHsv(40 * i, 120, 200));
                m_camera->feed(frame);
                QCoreApplication::processEvents();
            }
            // The factory is cleared so later sheets that build a camera source do not get one
            // from this test.
            QrCameraSource::setFactory({});
        }
        // Scrolled.
        for (QAbstractScrollArea *area : content->findChildren<QAbstractScrollArea *>()) {
            // Every scroll area inside the sheet is scrolled to its end; areas with nothing to
            // scroll have a maximum of 0 and stay put.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        const int paintsBeneath = beneath.count;
        const QString painted = beneath.names.join(u' ');
        saveShot(&host, QStringLiteral("sheet_paints_%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        // The sheet must have repainted at least once, so a zero count beneath cannot come from
        // interactions that changed nothing.
        QVERIFY(inside.count > 0);
        // On failure, the message lists the names of the widgets beneath that painted.
        QVERIFY2(paintsBeneath == 0, qPrintable(painted));
        // Every sheet still open on the host is finished with no result before the host is
        // destroyed at the end of scope.
        for (AdaptiveSheet *s : host.findChildren<AdaptiveSheet *>())
            s->finish(std::nullopt);
        QCoreApplication::processEvents();
    }

    // A sheet that changes size while open (the manual entry switched to the phone and back:
    // narrower and taller, then as before) leaves nothing of its old size on screen: no
    // shadow where the card used to end, none missing where it now ends.
    void aSheetThatChangesSizeLeavesNoGhost_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dialog") << QSize(1100, 800) << false;
        QTest::newRow("dialog, dark") << QSize(1100, 800) << true;
        QTest::newRow("bottom sheet") << QSize(560, 900) << false;
    }
    void aSheetThatChangesSizeLeavesNoGhost()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        TempEnv env;
        OverlayHost host;
        QVERIFY(showOverBusyPage(host, size));
        // The "manual entry, card" name always builds a ManualInputBottomSheet, which makes the
        // static_cast hold.
        auto *sheet = static_cast<ManualInputBottomSheet *>(open(host, QStringLiteral("manual entry, card")));
        QVERIFY(sheet);
        settle();
        host.repaint();
        // The phone field's caret blinks: its box is left out.
        auto *field = sheet->findChild<QWidget *>(QStringLiteral("manualPhoneField"));
        // Phone, card, phone: the sheet narrows and grows taller, returns to its first size, then
        // changes again, and it is checked after each switch.
        for (const bool phone : {true, false, true}) {
            QTest::mouseClick(sheet->modeButton(phone), Qt::LeftButton);
            settle();
            // The phone field's rectangle in host coordinates is the area the stale-pixel scan
            // leaves out, since its blinking caret changes between frames.
            const QRect caret(field->mapTo(&host, QPoint(0, 0)), field->size());
            // An empty rectangle means no pixels outside the left-out area were found stale;
            // otherwise the rectangle's position and size go into the failure message.
            const QRect stale = stalePixels(&host, caret);
            // Spaces in the data tag become underscores so the screenshot name has none.
            const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
            saveShot(&host, QStringLiteral("sheet_resized_%1_%2").arg(tag, phone ? u"phone" : u"card"));
            QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("left on screen: %1,%2 %3x%4")
                                                     .arg(stale.x()).arg(stale.y()).arg(stale.width()).arg(stale.height())));
        }
        for (AdaptiveSheet *s : host.findChildren<AdaptiveSheet *>())
            s->finish(std::nullopt);
        QCoreApplication::processEvents();
    }

    // The payment sheet and the part chooser paint only their card's surface under their
    // widgets: the frame that shows one paints the sheet once, not again beneath each of its
    // buttons, rows and labels.
    // A row of a sheet's list says it is one colour where its labels lie (the card's underlay
    // then fills them with it instead of painting the row beneath each): it is, highlighted,
    // hovered or plain, and near its outline and corners it says nothing.
    void aRowIsOneColourWhereItSaysSo()
    {
        TempEnv env;
        OverlayHost host;
        QVERIFY(showOverBusyPage(host, QSize(1100, 800)));
        auto *chooser = qobject_cast<PartChooserSheet *>(open(host, QStringLiteral("purchase part")));
        QVERIFY(chooser);
        settle();
        // Row 1 is hovered so that hovered rows are checked along with plain ones.
        QTest::mouseMove(chooser->row(1), chooser->row(1)->rect().center());
        QCoreApplication::processEvents();
        int checked = 0;
        for (int i = 0; i < chooser->rowCount(); ++i) {
            QAbstractButton *row = chooser->row(i);
            // Every row must implement PlainInside, which the colour check relies on.
            auto *plain = dynamic_cast<PlainInside *>(row);
            QVERIFY(plain);
            QImage face(row->size(), QImage::Format_ARGB32_Premultiplied);
            face.fill(Qt::transparent);
            // Only the row is rendered, into a transparent image, so each pixel shows what the row
            // itself paints at that point.
            row->render(&face, QPoint(), QRegion(), QWidget::RenderFlags());
            for (QWidget *on : row->findChildren<QWidget *>()) {
                // For each child's rectangle the row must name a colour, and every pixel inside
                // that rectangle must be exactly that colour.
                const std::optional<QColor> color = plain->colorWithin(on->geometry());
                QVERIFY2(color, qPrintable(on->objectName()));
                const QRect r = on->geometry();
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        QCOMPARE(face.pixelColor(x, y).rgba(), color->rgba());
                ++checked;
            }
            // Near the top-left corner, the right edge and the top edge, the row must name no
            // colour, where its outline and rounded corners paint more than one.
            QVERIFY(!plain->colorWithin(QRect(0, 0, 4, 4)));
            QVERIFY(!plain->colorWithin(QRect(row->width() - 6, row->height() / 2, 4, 4)));
            QVERIFY(!plain->colorWithin(QRect(row->width() / 2, 0, 4, 2)));
        }
        // Requires at least three children checked per row on average, so a row with no labels
        // cannot pass without being checked.
        QVERIFY(checked >= 3 * chooser->rowCount());
        for (AdaptiveSheet *s : host.findChildren<AdaptiveSheet *>())
            s->finish(std::nullopt);
        QCoreApplication::processEvents();
    }

    void aSheetIsPaintedOnceAsItOpens_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QSize>("size");
        for (const char *sheet : {"payment", "purchase part"}) {
            QTest::addRow("%s, dialog", sheet) << QString::fromLatin1(sheet) << QSize(1100, 800);
            QTest::addRow("%s, bottom sheet", sheet) << QString::fromLatin1(sheet) << QSize(560, 900);
        }
    }
    void aSheetIsPaintedOnceAsItOpens()
    {
        QFETCH(QString, sheet);
        QFETCH(QSize, size);
        TempEnv env;
        OverlayHost host;
        QVERIFY(showOverBusyPage(host, size));
        QPointer<QWidget> content = open(host, sheet);
        QVERIFY(content);
        // The counter is attached before settle, so it sees the paints of the opening itself.
        OwnPaints own(content);
        settle();
        saveShot(&host, QStringLiteral("sheet_opened_%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(content->isVisible());
        QVERIFY(own.count >= 1);
        // One or two paints of the content alone pass; a third fails with the count in the
        // message.
        QVERIFY2(own.count <= 2, qPrintable(QStringLiteral("painted %1 times").arg(own.count)));
        for (AdaptiveSheet *s : host.findChildren<AdaptiveSheet *>())
            s->finish(std::nullopt);
        QCoreApplication::processEvents();
    }
};

MIREVO_TEST(TestSheetPaints)
#include "tst_sheet_paints.moc"
