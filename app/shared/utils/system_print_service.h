#pragma once
// The system print path of the test receipt: the page goes straight to the system's default
// printer under the job name "Document"; with no printer installed (or when told to) it is
// written as a PDF file instead. No print dialog runs: a modal dialog would spin an event
// loop of its own inside the till's one loop.
#include "core/services/test_receipt_page.h"

#include <QCoroTask>
#include <QString>

namespace mirevo {

class SystemPrintService
{
public:
    // Where the PDF goes when there is no system printer; empty = the documents folder.
    static void setPdfOutputPath(const QString &path);
    static QString pdfOutputPath();
    // Always write the PDF, even with a system printer installed (development, tests).
    static void setAlwaysPdf(bool on);

    // Prints the page; throws std::runtime_error when the printer or the file refuses it.
    static QCoro::Task<void> print(const TestReceiptPage &page);
    // The file the last PDF went to (empty when it went to a printer).
    static QString lastPdfPath();
};

} // namespace mirevo
