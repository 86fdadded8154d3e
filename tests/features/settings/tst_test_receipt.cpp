#include "async_test.h"
#include "test_paths.h"
#include "test_registry.h"
#include "printer_test_world.h"

#include "shared/utils/system_print_service.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace mirevo;
using namespace mirevo::test;

class TestTestReceipt : public QObject
{
    Q_OBJECT
private slots:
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
            PrinterDevice usb = makeDevice("/dev/usb/lp0", PrinterInterface::usb);
            PrinterConfig p = makePrinter(usb.id, "USB", PrinterInterface::usb, usb);
            p.paperWidth = active == u"usb58" ? PaperWidth::mm58 : PaperWidth::mm80;
            mirevo::test::awaitTask(w.printer.addPrinter(p));
            QVERIFY(mirevo::test::awaitTask(w.printer.connectToPrinter(usb)));
        } else if (active == u"bluetoothNoLink") {
            w.links->opens = false;
            QVERIFY(!mirevo::test::awaitTask(w.printer.connectToPrinter(makeDevice("AA", PrinterInterface::bluetooth))));
        }
        QVERIFY(mirevo::test::awaitTask(w.printer.printTestReceipt()));
        QCOMPARE(w.printedWidths, QList<double>({width}));
        QVERIFY(w.links->sent.isEmpty());
    }

    void pageLayoutFor58mm()
    {
        PrinterWorld w;
        PrinterConfig p = makePrinter("u", "U", PrinterInterface::usb, makeDevice("u", PrinterInterface::usb));
        p.paperWidth = PaperWidth::mm58;
        mirevo::test::awaitTask(w.printer.addPrinter(p));
        mirevo::test::awaitTask(w.printer.setActivePrinter(p));
        const TestReceiptPage page = w.printer._buildReceiptContentWithFonts(PureBitmapPrinter::_loadFonts());
        QCOMPARE(page.pageWidthPt(), 164.409);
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
        SystemPrintService::setAlwaysPdf(true);
        SystemPrintService::setPdfOutputPath(pdf);
        PrinterWorld w;
        w.printer.setSystemPrint(&SystemPrintService::print);
        QVERIFY(mirevo::test::awaitTask(w.printer.printTestReceipt()));
        SystemPrintService::setPdfOutputPath(QString());
        QCOMPARE(SystemPrintService::lastPdfPath(), pdf);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The PDF writer keeps page sizes in whole points: 226.772 comes out as 227.
        QVERIFY(bytes.contains("/MediaBox [0 0 227.0"));
        QVERIFY(bytes.contains("NotoSans"));
        // A copy for a person to open.
        QDir().mkpath(mirevo::test::screenshotDir());
        QFile::remove(mirevo::test::screenshotDir() + QStringLiteral("/test_receipt.pdf"));
        QFile::copy(pdf, (mirevo::test::screenshotDir() + QStringLiteral("/test_receipt.pdf")));
    }

    void pageRendersAsAPicture()
    {
        PrinterWorld w;
        for (PaperWidth paper : {PaperWidth::mm80, PaperWidth::mm58}) {
            PrinterConfig p = makePrinter("u", "U", PrinterInterface::usb, makeDevice("u", PrinterInterface::usb));
            p.paperWidth = paper;
            mirevo::test::awaitTask(w.printer.removePrinter(QStringLiteral("u")));
            mirevo::test::awaitTask(w.printer.addPrinter(p));
            mirevo::test::awaitTask(w.printer.setActivePrinter(p));
            const TestReceiptPage page = w.printer._buildReceiptContentWithFonts(PureBitmapPrinter::_loadFonts());
            const QImage image = page.toImage(200);
            QCOMPARE(image.width(), qRound(page.pageWidthPt() * 200 / 72));
            // Ink inside the margins only.
            const int margin = int(TestReceiptPage::kPageMargin * 200 / 72) - 1;
            bool inkInMargin = false;
            for (int y = 0; y < image.height(); ++y)
                for (int x : {0, margin, image.width() - 1 - margin})
                    inkInMargin |= image.pixelColor(x, y) != QColor(Qt::white);
            QVERIFY(!inkInMargin);
            QDir().mkpath(mirevo::test::screenshotDir());
            image.save((mirevo::test::screenshotDir() + QStringLiteral("/test_receipt_%1.png")).arg(paperWidthLabel(paper)));
        }
    }
};

MIREVO_TEST(TestTestReceipt)
#include "tst_test_receipt.moc"
