#include "shared/utils/system_print_service.h"

#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace mirevo {

namespace {
QString &pdfPathSlot()
{
    static QString path;
    return path;
}
QString &lastPdfSlot()
{
    static QString path;
    return path;
}
bool &alwaysPdfSlot()
{
    static bool on = qEnvironmentVariableIsSet("MIREVO_PRINT_TO_PDF");
    return on;
}
} // namespace

void SystemPrintService::setPdfOutputPath(const QString &path)
{
    pdfPathSlot() = path;
}

QString SystemPrintService::pdfOutputPath()
{
    if (!pdfPathSlot().isEmpty())
        return pdfPathSlot();
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("mirevo-test-receipt.pdf"));
}

void SystemPrintService::setAlwaysPdf(bool on)
{
    alwaysPdfSlot() = on;
}

QString SystemPrintService::lastPdfPath()
{
    return lastPdfSlot();
}

QCoro::Task<void> SystemPrintService::print(const TestReceiptPage &page)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Document"));
    printer.setFullPage(false);
    const QPrinterInfo system = QPrinterInfo::defaultPrinter();
    if (alwaysPdfSlot() || system.isNull()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfOutputPath());
        lastPdfSlot() = printer.outputFileName();
    } else {
        printer.setPrinterName(system.printerName());
        lastPdfSlot().clear();
    }
    page.print(&printer);
    if (printer.printerState() == QPrinter::Error)
        throw std::runtime_error("the print service refused the receipt");
    if (!lastPdfSlot().isEmpty())
        qInfo("The test receipt was written to %s", qPrintable(lastPdfSlot()));
    co_return;
}

} // namespace mirevo
