/*
 * Checks the printer's test receipt end to end: the page width it picks for each kind of active
 * printer, every block of the page in order, the 58 mm layout, the fonts loaded from resources,
 * PDF output through the system print service, the print dialog's accept and cancel outcomes, and
 * rendering to an image. Each test builds its own PrinterWorld and reads back what it recorded,
 * such as the widths printed and the bytes sent over links. The tests that change
 * SystemPrintService's static settings set them first, since those settings outlive a single test.
 */
#include "async_test.h"
#include "screenshot.h"
#include "test_registry.h"
#include "printer_test_world.h"

#include "shared/utils/system_print_service.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QTemporaryDir>

using namespace mirevo;
using namespace mirevo::test;

class TestTestReceipt : public QObject
{
    Q_OBJECT
private slots:
    // Only a 58 mm USB printer gives the narrow page; no active printer and a Bluetooth printer
    // whose link failed both fall back to 80 mm.
    void documentPathPicksThePageWidth_data()
    {
        QTest::addColumn<QString>("active"); // "none", "usb58", "usb80", "bluetoothNoLink"
        QTest::addColumn<double>("width");
        QTest::newRow("no active device") << "none" << TestReceiptPage::kWidth80mm;
        QTest::newRow("usb 58 mm") << "usb58" << TestReceiptPage::kWidth58mm;
        QTest::newRow("usb 80 mm") << "usb80" << TestReceiptPage::kWidth80mm;
        QTest::newRow("bluetooth without a link") << "bluetoothNoLink" << TestReceiptPage::kWidth80mm;
    }
    void documentPathPicksThePageWidth()
    {
        QFETCH(QString, active);
        QFETCH(double, width);
        PrinterWorld w;
        if (active.startsWith(u"usb")) {
            // A USB printer without a device file: the system print service prints it.
            PrinterDevice usb = makeDevice("usb", PrinterInterface::usb, QStringLiteral("USB001"));
            PrinterConfig p = makePrinter(usb.id, "USB", PrinterInterface::usb, usb);
            // The row name picks the paper, so "usb58" and "usb80" differ only here.
            p.paperWidth = active == u"usb58" ? PaperWidth::mm58 : PaperWidth::mm80;
            mirevo::test::awaitTask(w.printer.addPrinter(p));
            QVERIFY(mirevo::test::awaitTask(w.printer.connectToPrinter(usb)));
        } else if (active == u"bluetoothNoLink") {
            // The fake link refuses to open, so connecting fails and leaves no active device.
            w.links->opens = false;
            QVERIFY(!mirevo::test::awaitTask(w.printer.connectToPrinter(makeDevice("AA", PrinterInterface::bluetooth))));
        }
        QVERIFY(mirevo::test::awaitTask(w.printer.printTestReceipt()));
        // Exactly one recorded width shows one page printed, and at the expected width.
        QCOMPARE(w.printedWidths, QList<double>({width}));
        // No bytes went over a link, so the receipt took the document path in every case.
        QVERIFY(w.links->sent.isEmpty());
    }

    // Sixteen lines make 22 blocks: each of the three rules adds a space above and below, so 16 +
    // 3 × 2 = 22.
    void pageBlocks_data()
    {
        // The page's sixteen lines; a line of space, rule and space is three blocks.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("right");
        QTest::addColumn<double>("size"); // points of text, or of space
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("align");
        using K = ReceiptBlock::Kind;
        const int left = Qt::AlignLeft, centre = Qt::AlignHCenter;
        // Each helper takes the next index, so the calls below must run in the page's block order.
        int i = 0;
        auto text = [&](const char *name, const QString &t, double size, bool bold, int align) {
            QTest::newRow(name) << i++ << int(K::text) << t << QString() << size << bold << align;
        };
        auto space = [&](const char *name, double points) {
            QTest::newRow(name) << i++ << int(K::space) << QString() << QString() << points << false << left;
        };
        // One rule line gives three rows: a 10 pt space, a divider and a 10 pt space. The
        // divider's 12.0 size is never compared, because pageBlocks returns early for dividers.
        auto rule = [&](const char *line) {
            space((QByteArray(line) + " space above").constData(), 10);
            QTest::newRow((QByteArray(line) + " rule").constData()) << i++ << int(K::divider) << QString() << QString()
                                                                     << 12.0 << false << left;
            space((QByteArray(line) + " space below").constData(), 10);
        };
        text("1 title", QStringLiteral("MIREVO TESTAS"), 18, true, centre);
        rule("2");
        text("3 heading", QStringLiteral("Lietuviški simboliai:"), 12, true, left);
        text("4 letters", QStringLiteral("ąčęėįšųūž ĄČĘĖĮŠŲŪŽ"), 14, false, left);
        space("5 space", 5);
        text("6 price", QStringLiteral("Kaina: 12,50 €"), 12, false, left);
        text("7 vat", QStringLiteral("PVM: 21%"), 12, false, left);
        rule("8");
        QTest::newRow("9 item 1") << i++ << int(K::row) << QStringLiteral("Prekė 1") << QStringLiteral("5,00 €") << 12.0 << false << left;
        QTest::newRow("10 item 2") << i++ << int(K::row) << QStringLiteral("Prekė 2") << QStringLiteral("7,50 €") << 12.0 << false << left;
        rule("11");
        text("12 total", QStringLiteral("VISO: 12,50 €"), 16, true, centre);
        space("13 space", 15);
        text("14 thanks", QStringLiteral("Ačiū už pirkimą!"), 12, false, centre);
        text("15 web address", QStringLiteral("www.mirevo.lt"), 10, false, centre);
        space("16 space", 20);
    }
    void pageBlocks()
    {
        QFETCH(int, index);
        QFETCH(int, kind);
        QFETCH(double, size);
        PrinterWorld w;
        // The page is built straight from the loaded fonts, with no printer set up, so it uses the
        // default width.
        const TestReceiptPage page = w.printer._buildReceiptContentWithFonts(PureBitmapPrinter::_loadFonts());
        QCOMPARE(page.blocks().size(), 22);
        const ReceiptBlock &b = page.blocks().at(index);
        QCOMPARE(int(b.kind), kind);
        // A space block only carries its height, so the text columns are not compared for it.
        if (b.kind == ReceiptBlock::Kind::space) {
            QCOMPARE(b.space, size);
            return;
        }
        if (b.kind == ReceiptBlock::Kind::divider)
            return;
        // QTEST reads the named column of the current row, so text, right text, bold and alignment
        // need no QFETCH.
        QTEST(b.text, "text");
        QTEST(b.rightText, "right");
        QCOMPARE(b.size, size);
        QTEST(b.bold, "bold");
        QTEST(int(b.align), "align");
        // Only the web address is grey at half opacity.
        const bool web = b.text == u"www.mirevo.lt";
        QCOMPARE(b.opacity, web ? 0.5 : 1.0);
        QCOMPARE(b.color, web ? QColor::fromRgbF(0.5, 0.5, 0.5) : QColor(Qt::black));
    }

    void pageLayoutFor58mm()
    {
        PrinterWorld w;
        PrinterConfig p = makePrinter("u", "U", PrinterInterface::usb, makeDevice("u", PrinterInterface::usb));
        p.paperWidth = PaperWidth::mm58;
        mirevo::test::awaitTask(w.printer.addPrinter(p));
        mirevo::test::awaitTask(w.printer.setActivePrinter(p));
        const TestReceiptPage page = w.printer._buildReceiptContentWithFonts(PureBitmapPrinter::_loadFonts());
        // 58 mm at 72 pt per inch is 58 / 25.4 × 72 = 164.409 pt.
        QCOMPARE(page.pageWidthPt(), 164.409);
        // Both margins and two 16 pt insets come off: 164.409 − 22.678 − 32 = 109.731 pt.
        QCOMPARE(page.contentWidthPt(), 164.409 - 2 * 11.339 - 2 * 16);
        const QPageLayout layout = page.pageLayout();
        QCOMPARE(layout.margins(QPageLayout::Point).left(), 11.339);
        // One continuous page: tall enough for every line, and no taller than a short roll.
        QVERIFY2(page.pageHeightPt() > 250 && page.pageHeightPt() < 600, qPrintable(QString::number(page.pageHeightPt())));
    }

    void fontsComeFromTheResources()
    {
        const ReceiptFonts fonts = PureBitmapPrinter::_loadFonts();
        QCOMPARE(fonts.regularFamily, QStringLiteral("Noto Sans"));
        QCOMPARE(fonts.boldFamily, QStringLiteral("Noto Sans"));
    }

    void printsAsPdfThroughTheSystemPrintPath()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
        // These static settings outlive this test, so the dialog test below sets its own value
        // again.
        SystemPrintService::setAlwaysPdf(true);
        SystemPrintService::setPdfOutputPath(pdf);
        PrinterWorld w;
        w.printer.setSystemPrint(&SystemPrintService::print);
        QVERIFY(mirevo::test::awaitTask(w.printer.printTestReceipt()));
        // The output path is cleared once printing is done; lastPdfPath still reports the file
        // that was written.
        SystemPrintService::setPdfOutputPath(QString());
        QCOMPARE(SystemPrintService::lastPdfPath(), pdf);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The PDF writer keeps page sizes in whole points: 226.772 comes out as 227.
        QVERIFY(bytes.contains("/MediaBox [0 0 227.0"));
        // The font family name in the bytes shows the loaded font reached the PDF.
        QVERIFY(bytes.contains("NotoSans"));
        // A copy for a person to open.
        mirevo::test::saveFileCopy(pdf, QStringLiteral("test_receipt.pdf"));
    }

    void printDialogDecidesWhereTheReceiptGoes_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("cancelled: not printed") << false;
        QTest::newRow("printed to a file: says where") << true;
    }
    void printDialogDecidesWhereTheReceiptGoes()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("chosen.pdf"));
        // With PDF forced off, printing goes through a QPrintDialog that the test drives.
        SystemPrintService::setAlwaysPdf(false);
        PrinterWorld w;
        w.printer.setSystemPrint(&SystemPrintService::print);
        // The task is started and not awaited, so the dialog can be handled while it waits.
        QCoro::Task<bool> printing = w.printer.printTestReceipt();
        // The dialog is open and the loop runs on: no loop of its own.
        QTRY_VERIFY(SystemPrintService::openDialog());
        QPrintDialog *dialog = SystemPrintService::openDialog();
        QVERIFY(dialog->isVisible());
        // The task is still pending while the dialog is open, so its result depends on the dialog.
        QVERIFY(!printing.isReady());
        if (accept) {
            // The person picks printing to a file, at this path.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
            QVERIFY(name);
            name->setText(pdf);
            dialog->accept();
        } else {
            dialog->reject();
        }
        // Cancelling yields false; accepting yields true and writes the chosen file.
        QCOMPARE(mirevo::test::awaitTask(std::move(printing)), accept);
        QCOMPARE(w.printer.lastTestReceiptFile(), accept ? pdf : QString());
        QCOMPARE(QFile::exists(pdf), accept);
        // The service lets go of the dialog later in the event loop, hence the retrying check.
        QTRY_VERIFY(!SystemPrintService::openDialog());
    }

    void pageRendersAsAPicture()
    {
        PrinterWorld w;
        // One world serves both widths; removing "u" first makes the re-added config replace the
        // last one. On the first pass there is nothing to remove, and the result is ignored.
        for (PaperWidth paper : {PaperWidth::mm80, PaperWidth::mm58}) {
            PrinterConfig p = makePrinter("u", "U", PrinterInterface::usb, makeDevice("u", PrinterInterface::usb));
            p.paperWidth = paper;
            mirevo::test::awaitTask(w.printer.removePrinter(QStringLiteral("u")));
            mirevo::test::awaitTask(w.printer.addPrinter(p));
            mirevo::test::awaitTask(w.printer.setActivePrinter(p));
            const TestReceiptPage page = w.printer._buildReceiptContentWithFonts(PureBitmapPrinter::_loadFonts());
            // At 200 dpi a point is 200/72 pixels, so the 80 mm page of 226.772 pt is
            // qRound(629.9) = 630 pixels wide.
            const QImage image = page.toImage(200);
            QCOMPARE(image.width(), qRound(page.pageWidthPt() * 200 / 72));
            // Ink inside the margins only.
            const int margin = int(TestReceiptPage::kPageMargin * 200 / 72) - 1;
            bool inkInMargin = false;
            // Every row is sampled in all three columns, and one non-white pixel fails the test.
            for (int y = 0; y < image.height(); ++y)
                for (int x : {0, margin, image.width() - 1 - margin})
                    inkInMargin |= image.pixelColor(x, y) != QColor(Qt::white);
            QVERIFY(!inkInMargin);
            mirevo::test::saveImage(image, QStringLiteral("test_receipt_%1").arg(paperWidthLabel(paper)));
        }
    }
};

MIREVO_TEST(TestTestReceipt)
#include "tst_test_receipt.moc"
