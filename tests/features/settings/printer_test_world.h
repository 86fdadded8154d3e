#pragma once
// A shown window with the printer service on fakes: the links, the device search and the
// system print service. Banners and sheets are read from the window's layers.
#include "fake_clock.h"
#include "screenshot.h"
#include "fake_printer.h"
#include "temp_env.h"

#include "core/services/pure_bitmap_printer.h"
#include "core/theme/app_theme.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace mirevo::test {

struct PrinterWorld
{
    explicit PrinterWorld(QSize size = QSize(1280, 800))
    {
        AppTheme::apply(qApp, AppTheme::lightTheme());
        links = installFakeLinks(printer);
        search = installFakeSearch(printer);
        // A stand-in for the system print service with its contract: a printer's name, or a
        // file, or a failure.
        printer.setSystemPrint([this](const TestReceiptPage &page) -> QCoro::Task<PureBitmapPrinter::SystemPrintResult> {
            if (systemPrintFails)
                throw std::runtime_error("the print dialog was cancelled");
            printedWidths.append(page.pageWidthPt());
            co_return systemPrintToFile.isEmpty() ? PureBitmapPrinter::SystemPrintResult{QStringLiteral("Office printer"), {}}
                                                  : PureBitmapPrinter::SystemPrintResult{{}, systemPrintToFile};
        });
        host = std::make_unique<OverlayHost>();
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    QStringList banners() const
    {
        QStringList out;
        for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
            if (auto *b = qobject_cast<TopBanner *>(w))
                out << b->message();
        return out;
    }

    AdaptiveSheet *topSheet() const
    {
        const QList<QWidget *> sheets = host->widgetsIn(OverlayHost::Layer::sheet);
        for (auto it = sheets.rbegin(); it != sheets.rend(); ++it)
            if (auto *s = qobject_cast<AdaptiveSheet *>(*it); s && !s->isClosed())
                return s;
        return nullptr;
    }

    template<typename T>
    T *inSheet(const QString &name) const
    {
        AdaptiveSheet *s = topSheet();
        return s ? s->findChild<T *>(name) : nullptr;
    }

    void shot(QWidget *widget, const QString &name)
    {
        // Settled whether or not a picture is asked for: the test goes on from the same place.
        settle();
        saveShot(widget, name);
    }

    TempEnv env;
    FakeClock clock;
    PureBitmapPrinter printer;
    std::shared_ptr<FakeLinkScript> links;
    FakeDeviceSearch *search = nullptr;
    QList<double> printedWidths;
    bool systemPrintFails = false;
    QString systemPrintToFile; // non-empty: the print service writes this file instead

    std::unique_ptr<OverlayHost> host;
};

} // namespace mirevo::test
