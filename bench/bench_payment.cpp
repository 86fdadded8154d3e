// The till's payment in the whole application (the development backend's sample data,
// offline, under the offscreen platform), driven from the keyboard as a cashier does: the
// amount's Enter to the part chooser painted, F12 to the payment sheet painted, and the
// payment's Enter to the green banner painted. Each round is a sale of its own (an amount, its
// part, a customer's card). Prints each step's median and worst, and what the sale's two
// records cost of the second (bench_sale_records has them alone); then what opening each sheet
// cost: the window's frames, the sheet's own paint events and the layout requests inside it.
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/bench_payment [rounds]
#include "app/desk_till.h"

#include "features/pos/sheets/part_chooser_sheet.h"
#include "features/pos/sheets/payment_modal.h"
#include "shared/widgets/top_notification.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirevo;
using namespace mirevo::test;

namespace {

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Paints what is waiting to be painted, as the window's next frame does.
void paintPending() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

// What a sheet costs while it opens: frames of the window, the sheet's own paints, and the
// layout passes inside it, counted from its key to its first frame.
struct OpeningCount : QObject
{
    bool armed = false;
    int frames = 0, sheetPaints = 0, layouts = 0;
    QWidget *window = nullptr;
    const QMetaObject *sheet = &PaymentModal::staticMetaObject;
    void arm(const QMetaObject *of)
    {
        sheet = of;
        frames = sheetPaints = layouts = 0;
        armed = true;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!armed || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::UpdateRequest && w == window)
            ++frames;
        else if (event->type() == QEvent::Paint && w->metaObject()->inherits(sheet))
            ++sheetPaints;
        else if (event->type() == QEvent::LayoutRequest)
            for (QWidget *at = w; at; at = at->parentWidget())
                if (at->metaObject()->inherits(sheet)) {
                    ++layouts;
                    break;
                }
        return false;
    }
};

// Each timed step, its key to the frame painted, is one function, so that a profiler can be told
// to count inside one alone (valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*openChooser(*' or '*openPayment(*').
template <typename Content>
Content *opened(DeskTill &d, int key, const QString &text)
{
    QElapsedTimer t;
    t.start();
    d.key(key, text);
    Content *content = nullptr;
    while (!(content = d.openSheetContent<Content>()) && ms(t) < 5000)
        QCoreApplication::processEvents();
    paintPending();
    return content;
}

[[gnu::noinline]] PartChooserSheet *openChooser(DeskTill &d)
{
    return opened<PartChooserSheet>(d, Qt::Key_Return, QStringLiteral("\r"));
}

[[gnu::noinline]] PaymentModal *openPayment(DeskTill &d)
{
    return opened<PaymentModal>(d, Qt::Key_F12, QString());
}

void print(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (!v.empty())
        std::printf("  %-52s median %6.1f ms  worst %6.1f ms  (%zu rounds)\n", what, v[v.size() / 2], v.back(), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    DeskTill d;
    if (!d.signInAndChooseShop()) {
        std::printf("the till could not be reached\n");
        return 1;
    }
    std::vector<double> toChooser, toSheet, toBanner, frames, sheetPaints, layouts;
    std::vector<double> chooserFrames, chooserPaints, chooserLayouts;
    OpeningCount opening;
    opening.window = d.window.get();
    application.installEventFilter(&opening);
    for (int r = 0; r < rounds; ++r) {
        const auto stuck = [&](const char *where) {
            std::printf("round %d: stuck %s\n", r, where);
            return 1;
        };
        // 10.00 booked to the first part, and the customer's card.
        if (!QTest::qWaitFor([&] { return d.focusInTill() && d.till()->state()._saleAmount() == 0; }))
            return stuck("before the sale");
        d.type(QStringLiteral("1000"));
        paintPending();

        QElapsedTimer t;
        opening.arm(&PartChooserSheet::staticMetaObject);
        t.start();
        PartChooserSheet *chooser = openChooser(d);
        toChooser.push_back(ms(t));
        opening.armed = false;
        chooserFrames.push_back(opening.frames);
        chooserPaints.push_back(opening.sheetPaints);
        chooserLayouts.push_back(opening.layouts);
        if (!chooser)
            return stuck("before the part chooser");
        d.type(QStringLiteral("1"));
        if (!QTest::qWaitFor([&] { return d.focusInTill(); }))
            return stuck("after the part");
        d.scan(QStringLiteral("MRV-100001"));
        if (!QTest::qWaitFor([&] { return d.focusInTill() && !jsonAt(d.till()->state()._currentScanData(), "card").is_null(); }))
            return stuck("after the card");
        paintPending();

        opening.arm(&PaymentModal::staticMetaObject);
        t.restart();
        PaymentModal *payment = openPayment(d);
        toSheet.push_back(ms(t));
        opening.armed = false;
        frames.push_back(opening.frames);
        sheetPaints.push_back(opening.sheetPaints);
        layouts.push_back(opening.layouts);
        if (!payment)
            return stuck("before the payment sheet");
        d.type(QStringLiteral("2")); // by card
        paintPending();

        const auto bannersBefore = d.window->findChildren<TopBanner *>().size();
        t.restart();
        d.enter();
        while (d.window->findChildren<TopBanner *>().size() <= bannersBefore && ms(t) < 5000)
            QCoreApplication::processEvents();
        paintPending();
        toBanner.push_back(ms(t));
        // The sale resets a moment later (on the till's clock); the banners go with their time.
        d.settle(5000);
        for (int i = 0; i < 50; ++i)
            d.settle(100);
    }
    std::printf("the till's payment, in the whole app\n");
    print("Enter (the amount) to the part chooser painted", toChooser);
    print("F12 to the payment sheet painted", toSheet);
    print("Enter (Pay) to the green banner painted", toBanner);
    const auto count = [](const char *what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        if (!v.empty())
            std::printf("  %-52s median %4.0f  most %4.0f\n", what, v[v.size() / 2], v.back());
    };
    std::printf("while the part chooser opens (Enter to its first frame painted)\n");
    count("window frames", chooserFrames);
    count("paint events of the sheet", chooserPaints);
    count("layout requests inside the sheet", chooserLayouts);
    std::printf("while the payment sheet opens (F12 to its first frame painted)\n");
    count("window frames", frames);
    count("paint events of the sheet", sheetPaints);
    count("layout requests inside the sheet", layouts);
    return 0;
}
