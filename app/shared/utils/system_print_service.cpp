/*
 * Prints the test receipt either straight to a PDF file or through the system print dialog,
 * awaited inside a coroutine. The output path, the last PDF written, the always-PDF switch and the
 * open dialog live in function-local statics shared by every call. Always-PDF starts on when
 * MIREVO_PRINT_TO_PDF is set and can be changed through setAlwaysPdf. Only one dialog may be open
 * at a time. A result carries either a printer name or a PDF path.
 */
#include "shared/utils/system_print_service.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

#include <QCoroSignal>

#include <memory>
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
    // The environment is read only on the first call; setAlwaysPdf overrides it afterwards.
    static bool on = qEnvironmentVariableIsSet("MIREVO_PRINT_TO_PDF");
    return on;
}
QPointer<QPrintDialog> &dialogSlot()
{
    // The QPointer clears itself when the dialog is deleted, so the slot is non-null only while a
    // dialog exists.
    static QPointer<QPrintDialog> dialog;
    return dialog;
}

// The page onto a printer set up by the caller; throws when it does not take it.
void printOnto(const TestReceiptPage &page, QPrinter &printer)
{
    page.print(&printer);
    // The printer state is checked after printing; an error or aborted state throws.
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        throw std::runtime_error("the print service refused the receipt");
}

bool printsToFile(const QPrinter &printer)
{
    // Printing counts as going to a file when the format is PDF or an output file name is set.
    return printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty();
}
} // namespace

void SystemPrintService::setPdfOutputPath(const QString &path)
{
    pdfPathSlot() = path;
}

QString SystemPrintService::pdfOutputPath()
{
    // A path set by setPdfOutputPath wins. Otherwise the Documents folder is used, or the temp
    // folder when that location is empty or cannot be created.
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

QPrintDialog *SystemPrintService::openDialog()
{
    return dialogSlot();
}

QCoro::Task<SystemPrintService::Result> SystemPrintService::print(const TestReceiptPage &page)
{
    // Shared with the dialog's lifetime: the dialog works on the printer until it is gone.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Document"));
    printer->setFullPage(false);
    printer->setPageLayout(page.pageLayout());
    // Cleared first, so a run that throws or prints to a printer leaves lastPdfPath empty.
    lastPdfSlot().clear();

    if (alwaysPdfSlot()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfOutputPath());
        printOnto(page, *printer);
        lastPdfSlot() = printer->outputFileName();
        qInfo("The test receipt was written to %s", qPrintable(lastPdfSlot()));
        co_return Result{QString(), lastPdfSlot()};
    }

    // A second call while a dialog is still alive throws rather than stacking dialogs.
    if (dialogSlot())
        throw std::runtime_error("the print dialog is already open");
    QPrintDialog *dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("systemPrintDialog"));
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialogSlot() = dialog;
    QPointer<QPrintDialog> guard(dialog);
    dialog->open();
    // The coroutine suspends here until the dialog finishes, with its result code.
    const int outcome = co_await qCoro(dialog, &QDialog::finished);
    // The guard skips deleteLater if the dialog is already gone. The slot stays set until the
    // deletion happens.
    if (guard)
        guard->deleteLater();
    if (outcome != QDialog::Accepted)
        throw std::runtime_error("the print dialog was cancelled");
    // The dialog may have changed the page size: the receipt keeps its own.
    printOnto(page, *printer);
    if (printsToFile(*printer)) {
        lastPdfSlot() = printer->outputFileName();
        qInfo("The test receipt was written to %s", qPrintable(lastPdfSlot()));
        co_return Result{QString(), lastPdfSlot()};
    }
    // Paper output returns the printer's name and an empty path.
    co_return Result{printer->printerName(), QString()};
}

} // namespace mirevo
