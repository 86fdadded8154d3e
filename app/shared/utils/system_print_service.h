#pragma once
// The system print path of the test receipt: the system's print dialog opens (window-modal,
// without an event loop of its own: open() and its finished signal), and the page goes to
// the printer chosen there under the job name "Document". When told to (development,
// MIREVO_PRINT_TO_PDF) the page is written to a PDF file instead, without a dialog. The
// caller learns which of the two happened: a file is not a printed receipt.
#include "core/services/pure_bitmap_printer.h"
#include "core/services/test_receipt_page.h"

#include <QCoroTask>
#include <QString>

class QPrintDialog;

namespace mirevo {

class SystemPrintService
{
public:
    using Result = PureBitmapPrinter::SystemPrintResult;

    // Where the PDF goes when told to write one; empty = the documents folder.
    static void setPdfOutputPath(const QString &path);
    static QString pdfOutputPath();
    // Always write the PDF without asking (development, tests).
    static void setAlwaysPdf(bool on);

    // Prints the page where the person chose; throws std::runtime_error when the dialog is
    // cancelled or the printer or the file refuses the page.
    static QCoro::Task<Result> print(const TestReceiptPage &page);
    // The file the last page went to (empty when it went to a printer).
    static QString lastPdfPath();
    // The print dialog while it is open (tests answer it).
    static QPrintDialog *openDialog();
};

} // namespace mirevo
