/*
 * GUI tests of the printer settings screen, the add/edit printer form and the device discovery
 * dialog, grouped in three test classes that MIREVO_TEST registers. Each test builds a fresh
 * PrinterWorld: a shown OverlayHost with a PureBitmapPrinter service whose links, device search
 * and system print run on fakes. Some tests swap in real TCP links with loopback servers. Tests
 * set up saved printers straight through the service with awaitTask, open a screen or sheet, and
 * drive it by clicking or keying widgets found by objectName. Between steps, settle() lets queued
 * rebuilds and deletions run. Each test then checks three things: the banner texts (through
 * translation keys), the service's saved and active printers, and what the fake links and search
 * recorded.
 */
#include "async_test.h"
#include "fake_network_printer.h"
#include "file_size_limit.h"
#include "test_paths.h"
#include "test_registry.h"
#include "key_walk.h"
#include "printer_test_world.h"

#include "core/services/preferences.h"
#include "core/utils/localization.h"
#include "features/settings/screens/printer_settings_screen.h"
#include "features/settings/widgets/add_printer_modal.h"
#include "features/settings/widgets/printer_card.h"
#include "features/settings/widgets/printer_discovery_modal.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QTcpServer>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Banners are compared with the translation of a key, not with literal text. The expectations
// therefore follow whatever language initTestCase set.
QString txt(const char *key)
{
    return t(QString::fromLatin1(key));
}

// The settle lets the screen's first build of its cards and headings run before the test looks for
// them.
PrinterSettingsScreen *openScreen(PrinterWorld &w)
{
    auto *screen = new PrinterSettingsScreen(w.printer);
    w.host->setPage(screen);
    w.settle();
    return screen;
}

// findChildren also returns cards that are hidden. Filtering with isVisibleTo keeps the counts to
// what the screen actually shows.
QList<PrinterCard *> cards(QWidget *screen)
{
    QList<PrinterCard *> out;
    for (PrinterCard *c : screen->findChildren<PrinterCard *>())
        if (c->isVisibleTo(screen))
            out << c;
    return out;
}

// Returns nullptr when no label of that name is visible. Tests use this to assert that a heading
// has gone, not only to read it.
QLabel *visibleLabel(QWidget *root, const QString &name)
{
    for (QLabel *l : root->findChildren<QLabel *>(name))
        if (l->isVisibleTo(root))
            return l;
    return nullptr;
}

// Fails the test with a message when the lookup returned null. Otherwise it clicks the centre of
// the widget's own rect, so the click lands on the widget itself and not on a neighbour.
void click(QWidget *w)
{
    QVERIFY2(w, "widget not found");
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The address serves as both the printer id and the device id and address, so tests can find a
// card by the address they added. The device name is always "Network Printer"; the add form gives
// a saved network printer the same name.
PrinterConfig networkPrinter(const QString &address, const QString &name)
{
    PrinterDevice d;
    d.id = address;
    d.address = address;
    d.name = QStringLiteral("Network Printer");
    d.interface = PrinterInterface::wifi;
    return makePrinter(address, name, PrinterInterface::wifi, d);
}

} // namespace

// Tests of the printer list screen: empty state, headings, the active card, the card menu,
// connect, test print, delete, disk refusal, sheet cleanup and keyboard focus.
class TestPrinterSettingsScreen : public QObject
{
    Q_OBJECT
private slots:
    // English, so that modelLabels can compare literal English texts.
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // The printer is added through the service after the screen is shown. The screen must follow
    // the service's change by itself, without being reopened.
    void emptyStateThenOneSavedPrinterMovesToActive()
    {
        PrinterWorld w;
        PrinterSettingsScreen *screen = openScreen(w);
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("printersEmptyState")));
        QVERIFY(cards(screen).isEmpty());
        w.shot(screen, QStringLiteral("printers_empty_1280x800"));

        // awaitTask runs the coroutine to its end before the next step.
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.5:9100", "Kasa 1")));
        w.settle();
        QCOMPARE(visibleLabel(screen, QStringLiteral("listHeading"))->text(), txt("printer.available_printers"));
        QCOMPARE(cards(screen).size(), 1);

        // Set active through the card's menu.
        cards(screen).first()->openMenu();
        // The menu opens as a sheet, so its entries are looked up in the top sheet, not inside the
        // card.
        w.settle();
        click(w.inSheet<QWidget>(QStringLiteral("menu_setActive")));
        w.settle();
        // Once the printer is active, the "available" heading is gone and the same single card
        // sits under the active heading with its badge.
        QVERIFY(w.banners().contains(txt("printer.active_printer_changed")));
        QVERIFY(!visibleLabel(screen, QStringLiteral("listHeading")));
        QVERIFY(visibleLabel(screen, QStringLiteral("activePrinterHeading")));
        const QList<PrinterCard *> shown = cards(screen);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first()->isActive());
        QVERIFY(shown.first()->findChild<QWidget *>(QStringLiteral("activeBadge")));
    }

    // Connecting from a card moves that card to the active slot with a live "connected" status.
    // The other saved printer is then listed under "other printers".
    void activeCardShowsTheLiveConnection()
    {
        PrinterWorld w;
        const PrinterConfig a = networkPrinter("10.0.0.5:9100", "Kasa 1");
        mirevo::test::awaitTask(w.printer.addPrinter(a));
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.6:9100", "Kasa 2")));
        PrinterSettingsScreen *screen = openScreen(w);
        click(cards(screen).first()->findChild<QWidget *>(QStringLiteral("connectButton")));
        w.settle();
        // Exactly two banners in this order: connecting, then connected. Any extra banner fails
        // the comparison.
        QCOMPARE(w.banners(), QStringList({txt("printer.connecting_to_printer"), txt("printer.connected_successfully")}));
        auto *active = screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"));
        QVERIFY(active);
        // shownStatus is what the card displays, taken from the live connection. The next check
        // shows it is not the status stored on the saved record.
        QCOMPARE(active->shownStatus(), PrinterStatus::connected);
        QVERIFY(active->findChild<QWidget *>(QStringLiteral("disconnectButton")));
        QCOMPARE(visibleLabel(screen, QStringLiteral("listHeading"))->text(), txt("printer.other_printers"));
        // The saved record itself stays as it was saved.
        QCOMPARE(w.printer.savedPrinters().first().status, PrinterStatus::disconnected);
        w.shot(screen, QStringLiteral("printers_connected_1280x800"));
        // The same state is photographed again at a smaller window size, so the layout at 800x600
        // is also recorded.
        w.host->resize(800, 600);
        w.shot(screen, QStringLiteral("printers_connected_800x600"));

        // The active card is looked up again because the connect step rebuilt the cards. A pointer
        // taken earlier may no longer point at the shown card.
        click(screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"))
                  ->findChild<QWidget *>(QStringLiteral("disconnectButton")));
        w.settle();
        // After disconnecting there is no active device, a banner says so, and the active slot is
        // empty.
        QVERIFY(!w.printer.activeDevice());
        QVERIFY(w.banners().contains(txt("printer.printer_disconnected")));
        QVERIFY(!screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard")));
    }

    // Many saved printers: their list fills the rest of the screen and scrolls there, while
    // the add and search buttons and the active printer's card stay where they are.
    void longListScrollsUnderTheButtonsAndTheActiveCard()
    {
        // Nine printers with the first one active: enough cards for the list to need scrolling in
        // a 1280x800 window.
        PrinterWorld w;
        for (int i = 1; i <= 9; ++i)
            mirevo::test::awaitTask(w.printer.addPrinter(
                networkPrinter(QStringLiteral("10.0.0.%1:9100").arg(i), QStringLiteral("Kasa %1").arg(i))));
        mirevo::test::awaitTask(w.printer.setActivePrinter(w.printer.savedPrinters().first()));
        PrinterSettingsScreen *screen = openScreen(w);
        auto *add = screen->findChild<QWidget *>(QStringLiteral("addPrinterButton"));
        auto *find = screen->findChild<QWidget *>(QStringLiteral("discoverPrintersButton"));
        auto *active = screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"));
        QVERIFY(add && find && active);
        // The scroll area is found by walking up from the last card's parents, not by name.
        // Whatever holds the cards and scrolls is the one tested.
        PrinterCard *last = cards(screen).last();
        QScrollArea *list = nullptr;
        for (QWidget *p = last; p && !list; p = p->parentWidget())
            list = qobject_cast<QScrollArea *>(p);
        QVERIFY(list);
        // The cast makes all three braced items the same type, so the loop can deduce a QWidget*
        // list.
        for (QWidget *fixed : {add, find, static_cast<QWidget *>(active)})
            QVERIFY(!list->isAncestorOf(fixed));
        // The list reaches the bottom of the screen and holds more than it shows.
        QCOMPARE(list->mapTo(screen, QPoint(0, list->height())).y(), screen->height());
        // A maximum above 0 means the cards do not all fit and the list can scroll.
        QScrollBar *bar = list->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        w.shot(screen, QStringLiteral("printers_many_1280x800"));

        // Positions are taken before scrolling. After scrolling to the end, the add button and the
        // active card must sit at exactly the same points.
        const QPoint addAt = add->mapTo(screen, QPoint(0, 0));
        const QPoint activeAt = active->mapTo(screen, QPoint(0, 0));
        bar->setValue(bar->maximum());
        w.settle();
        QCOMPARE(add->mapTo(screen, QPoint(0, 0)), addAt);
        QCOMPARE(active->mapTo(screen, QPoint(0, 0)), activeAt);
        // The last printer is now in view.
        const QRect lastShown(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
        // The last card's rect, in viewport coordinates, must lie wholly inside the viewport.
        QVERIFY(list->viewport()->rect().contains(lastShown));
        w.shot(screen, QStringLiteral("printers_many_scrolled_1280x800"));
    }

    // A test print asked for on a printer that is not active first makes it the active one, then
    // sends the receipt to it.
    void testingAPrinterThatIsNotActiveMakesItActiveFirst()
    {
        PrinterWorld w;
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.5:9100", "Kasa 1")));
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.6:9100", "Kasa 2")));
        // device is optional on a saved printer. Both were built by networkPrinter with a device,
        // so it is present here.
        QVERIFY(mirevo::test::awaitTask(w.printer.connectToPrinter(*w.printer.savedPrinters()[0].device)));
        PrinterSettingsScreen *screen = openScreen(w);
        PrinterCard *second = nullptr;
        // The card is picked by id, not by position, so the test does not depend on the order of
        // the cards.
        for (PrinterCard *c : cards(screen))
            if (c->printer().id == u"10.0.0.6:9100")
                second = c;
        QVERIFY(second);
        click(second->findChild<QWidget *>(QStringLiteral("testButton")));
        w.settle();
        QCOMPARE(w.printer.activeDevice()->id, QStringLiteral("10.0.0.6:9100"));
        // Links are opened first for the printer connected at the start, then for the second one
        // when its test starts.
        QCOMPARE(w.links->opened, QStringList({"10.0.0.5:9100", "10.0.0.6:9100"}));
        QCOMPARE(w.links->sent.size(), 1); // to the second printer's link only
        QCOMPARE(w.banners(), QStringList({txt("printer.connecting_to_printer"), txt("printer.connected_successfully"),
                                           txt("printer.printing_test_receipt"), txt("printer.test_print_successful")}));
    }

    void testThatCannotConnectStops()
    {
        PrinterWorld w;
        // Every link the fake opens fails, so each connection attempt fails.
        w.links->opens = false;
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.5:9100", "Kasa 1")));
        PrinterSettingsScreen *screen = openScreen(w);
        click(cards(screen).first()->findChild<QWidget *>(QStringLiteral("testButton")));
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("printer.connecting_to_printer"), txt("printer.connection_failed")}));
        // No page reached the system print service either: the test stops at the failed
        // connection.
        QVERIFY(w.printedWidths.isEmpty());
    }

    // An active printer without a device, and not among the saved printers, still gets an active
    // card. The card cannot connect.
    void connectOnACardMadeFromTheDeviceNeedsADevice()
    {
        PrinterWorld w;
        // Active device without a saved printer of its id: the card is made from the device.
        mirevo::test::awaitTask(w.printer.setActivePrinter(makePrinter("lonely", "Lonely", PrinterInterface::bluetooth)));
        PrinterSettingsScreen *screen = openScreen(w);
        auto *active = screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"));
        QVERIFY(active);
        // The card falls back to 58 mm paper and shows no device line, since it has no device to
        // describe.
        QCOMPARE(active->printer().paperWidth, PaperWidth::mm58);
        QVERIFY(!active->findChild<QWidget *>(QStringLiteral("deviceLine")));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("printersEmptyState"))); // below the active card
        // With no device there is nothing to connect to, so the only banner asks for a configured
        // device.
        click(active->findChild<QWidget *>(QStringLiteral("connectButton")));
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("printer.no_device_configured")}));
    }

    // Editing the active printer's address drops the link to the old address. A test print from
    // the same card then connects to and prints on the new address.
    void editedActivePrinterGetsTheTestReceipt()
    {
        // Two network printers on loopback; the saved one moves from the first to the second.
        PrinterWorld w;
        // Real sockets replace the fake links here, so the two loopback servers actually receive
        // bytes and see the hang-up.
        w.printer.setLinkFactory(&makeSystemPrinterLink); // the real TCP links
        FakeNetworkPrinter before, after;
        QVERIFY(before.listen(QHostAddress::LocalHost));
        QVERIFY(after.listen(QHostAddress::LocalHost));
        int beforeHangUps = 0;
        // Counts the times the old server sees the till close its connection. The connection ends
        // with before, which lives as long as the counter.
        connect(&before, &FakeNetworkPrinter::tillDisconnected, this, [&] { ++beforeHangUps; });
        const PrinterConfig p = networkPrinter(QStringLiteral("127.0.0.1:%1").arg(before.serverPort()), "Kasa");
        mirevo::test::awaitTask(w.printer.addPrinter(p));
        QVERIFY(mirevo::test::awaitTask(w.printer.connectToPrinter(*p.device)));
        PrinterSettingsScreen *screen = openScreen(w);

        screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"))->openMenu();
        w.settle();
        click(w.inSheet<QWidget>(QStringLiteral("menu_edit")));
        w.settle();
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        QVERIFY(form && form->_isEditing());
        // Only the port changes, which moves the saved address from the first server to the
        // second.
        form->findChild<QLineEdit *>(QStringLiteral("portField"))->setText(QString::number(after.serverPort()));
        click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("printer_updated")}));
        // Polled, because the hang-up reaches the server through socket events after the save has
        // returned.
        QTRY_COMPARE(beforeHangUps, 1); // the link to the old address is closed
        QVERIFY(!w.printer.isConnected());

        auto *active = screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"));
        QVERIFY(active);
        // The id matches the saved printer: after the edit the active card is built from the saved
        // record, not from its device.
        QCOMPARE(active->printer().id, p.id); // still the saved printer, not a card made from its device
        click(active->findChild<QWidget *>(QStringLiteral("testButton")));
        // The receipt arrives over TCP asynchronously, so the count is polled.
        QTRY_COMPARE(after.receipts().size(), 1);
        w.settle();
        // The bytes received must equal the service's own test receipt, so nothing is lost or
        // added on the way.
        QCOMPARE(after.receipts().first(), w.printer._createUtf8EscPosReceipt());
        QVERIFY(before.receipts().isEmpty());
        QVERIFY(w.printer.isConnected()); // the receipt came out while the till stays connected
        // mid(1) skips the "updated" banner from the save and checks the four banners of the test
        // print in order.
        QCOMPARE(w.banners().mid(1), QStringList({txt("printer.connecting_to_printer"), txt("printer.connected_successfully"),
                                                  txt("printer.printing_test_receipt"), txt("printer.test_print_successful")}));
    }

    // The banners of this page lie over its header: a click on the back arrow beneath one
    // still goes back.
    void theBackArrowUnderABannerGoesBack()
    {
        // The screen is built with a back callback, so a working back arrow shows up as the
        // counter going to 1.
        PrinterWorld w;
        int backs = 0;
        auto *screen = new PrinterSettingsScreen(w.printer, [&backs] { ++backs; });
        w.host->setPage(screen);
        w.settle();
        QWidget *back = screen->findChild<QWidget *>(QStringLiteral("appBarBack"));
        QVERIFY(back && back->isVisible());
        // An error banner shown over the screen, as a failed connection would show.
        TopBanner *banner = TopNotification::error(screen, txt("printer.connection_failed"));
        QVERIFY(banner);
        w.settle();
        // The arrow's centre, in host coordinates, is both the pixel that is checked and the point
        // that is clicked.
        const QPoint centre = back->mapTo(w.host.get(), back->rect().center());
        // The arrow lies under the banner's card itself, not beside it in its shadow.
        QCOMPARE(w.host->grab().toImage().pixelColor(centre), banner->color());
        // The click goes to the window, not to the arrow widget. Qt's own hit testing then decides
        // who gets the event, as it would for a real pointer.
        QTest::mouseClick(w.host->windowHandle(), Qt::LeftButton, {}, centre);
        QCOMPARE(backs, 1);
        QVERIFY(banner->isVisible()); // the banner stays for its time
        w.shot(w.host.get(), QStringLiteral("printers_banner_over_back_arrow"));
    }

    // A network printer that drops the link while the screen is open shows as disconnected. A test
    // print then reconnects and prints on it.
    void aPrinterThatHungUpShowsSoAndTheTestPrintReachesIt()
    {
        PrinterWorld w;
        w.printer.setLinkFactory(&makeSystemPrinterLink); // the real TCP links
        FakeNetworkPrinter device;
        QVERIFY(device.listen(QHostAddress::LocalHost));
        const PrinterConfig p = networkPrinter(QStringLiteral("127.0.0.1:%1").arg(device.serverPort()), "Kasa");
        mirevo::test::awaitTask(w.printer.addPrinter(p));
        QVERIFY(mirevo::test::awaitTask(w.printer.connectToPrinter(*p.device)));
        PrinterSettingsScreen *screen = openScreen(w);
        // Both are lambdas that look the card up each time, because a change of connection
        // rebuilds the cards and old pointers go stale.
        auto activeCard = [screen] { return screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard")); };
        auto status = [&activeCard] {
            return activeCard()->findChild<QWidget *>(QStringLiteral("statusChip"))->property("text").toString();
        };
        QCOMPARE(status(), txt("printer.connected"));

        device.hangUp(); // idle for too long
        // Polled until the rebuilt active card offers a connect button, which it does only after
        // the hang-up has been noticed.
        QTRY_VERIFY(activeCard() && activeCard()->findChild<QWidget *>(QStringLiteral("connectButton")));
        QCOMPARE(status(), txt("printer.disconnected"));
        QVERIFY(!activeCard()->findChild<QWidget *>(QStringLiteral("disconnectButton")));

        // The test print has to reconnect first. The device's receipt count going to 1 shows the
        // bytes arrived.
        click(activeCard()->findChild<QWidget *>(QStringLiteral("testButton")));
        QTRY_COMPARE(device.receipts().size(), 1);
        w.settle();
        QCOMPARE(w.banners().last(), txt("printer.test_print_successful"));
        QVERIFY(w.printer.isConnected());
        QCOMPARE(status(), txt("printer.connected"));
    }

    // Three outcomes of the system print service, each with the translation key of the last banner
    // it must leave.
    void testPrintSaysWhereTheReceiptWent_data()
    {
        QTest::addColumn<QString>("outcome"); // "printer", "file", "fails"
        QTest::addColumn<QString>("banner");
        QTest::newRow("a printer") << "printer" << "printer.test_print_successful";
        QTest::newRow("a file is not a print") << "file" << "printer.test_receipt_saved_to_file";
        QTest::newRow("cancelled or refused") << "fails" << "printer.test_print_failed";
    }
    // A USB printer sends its test page through the system print service. The banner must say
    // whether the page went to a printer, went to a file, or failed.
    void testPrintSaysWhereTheReceiptWent()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, banner);
        PrinterWorld w;
        // A USB printer without a device file prints through the system print service.
        const PrinterConfig p = makePrinter("usb", "USB", PrinterInterface::usb,
                                            makeDevice("usb", PrinterInterface::usb, QStringLiteral("USB001")));
        mirevo::test::awaitTask(w.printer.addPrinter(p));
        // Makes the PrinterWorld print lambda throw, as a cancelled or refused print would.
        w.systemPrintFails = outcome == u"fails";
        // A non-empty file path makes the print lambda report a file instead of a printer name.
        if (outcome == u"file")
            w.systemPrintToFile = QStringLiteral("/tmp/receipt.pdf");
        PrinterSettingsScreen *screen = openScreen(w);
        click(cards(screen).first()->findChild<QWidget *>(QStringLiteral("testButton")));
        w.settle();
        // For the file outcome, the banner's text is given the path as its argument "0".
        const QString expected = outcome == u"file"
            ? t(banner, {{QStringLiteral("0"), QStringLiteral("/tmp/receipt.pdf")}})
            : t(banner);
        QCOMPARE(w.banners().last(), expected);
        // The "successful" banner may appear only when a real printer took the page. A saved file
        // must not be reported as printed.
        QVERIFY(!w.banners().contains(txt("printer.test_print_successful")) || outcome == u"printer");
        // Nothing was sent through a printer link: the whole test went through the system print
        // service.
        QVERIFY(w.links->sent.isEmpty());
    }

    // The two menu entries of a card made from a connected but unsaved device, and what each does.
    void cardMadeFromTheDevice_data()
    {
        QTest::addColumn<QString>("entry"); // "edit" or "delete"
        QTest::newRow("edit saves it as a new printer") << "edit";
        QTest::newRow("delete disconnects it") << "delete";
    }
    // Connected to a device with no saved printer. The menu offers edit and delete but no "set
    // active". Edit opens the add form and saves the device as a new printer; delete only
    // disconnects.
    void cardMadeFromTheDevice()
    {
        QFETCH(QString, entry);
        PrinterWorld w;
        // Connected to a device that no saved printer stands for.
        QVERIFY(mirevo::test::awaitTask(w.printer.connectToPrinter(makeDevice("AA:BB", PrinterInterface::bluetooth))));
        PrinterSettingsScreen *screen = openScreen(w);
        screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"))->openMenu();
        w.settle();
        auto *item = w.inSheet<QWidget>(QStringLiteral("menu_") + entry);
        QVERIFY(item);
        QVERIFY(!w.inSheet<QWidget>(QStringLiteral("menu_setActive")));
        if (entry == u"edit") {
            w.shot(w.host.get(), QStringLiteral("printer_unsaved_card_menu_1280x800"));
            click(item);
            w.settle();
            auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
            // The form is in add mode, not edit mode: there is no saved record to edit.
            QVERIFY(form && !form->_isEditing());
            QCOMPARE(form->findChild<QLabel *>(QStringLiteral("formTitle"))->text(), txt("printer.add_printer"));
            QCOMPARE(form->selectedDevice()->id, QStringLiteral("AA:BB"));
            // The name is filled in from the device, in the same form that selectDevice uses.
            QCOMPARE(form->nameText(), QStringLiteral("Device AA:BB"));
            click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
            w.settle();
            QCOMPARE(w.banners(), QStringList({txt("printer_added"), txt("printer.connected")}));
            QCOMPARE(w.printer.savedPrinters().size(), 1);
            QCOMPARE(w.printer.savedPrinters().first().device->address, std::optional<QString>(QStringLiteral("AA:BB")));
            // Saving both adds the printer and connects it. The active config is now the saved
            // record, whose id is the device's.
            QCOMPARE(w.printer._getActiveConfig()->id, QStringLiteral("AA:BB")); // the active card is the saved one now
        } else {
            click(item);
            w.settle();
            // No confirmation sheet, since no saved printer would be deleted.
            QVERIFY(!w.inSheet<QWidget>(QStringLiteral("deletePrinterDialog"))); // nothing to confirm: nothing is deleted
            QCOMPARE(w.banners(), QStringList({txt("printer.disconnecting_printer"), txt("printer.printer_disconnected")}));
            QVERIFY(!w.printer.activeDevice());
            // Exactly one link close: the disconnect from the device.
            QCOMPARE(w.links->closes, 1);
            QVERIFY(!screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard")));
        }
        // For both rows: no saved printer was updated and none was deleted.
        QVERIFY(!w.banners().contains(txt("printer_updated")));
        QVERIFY(!w.banners().contains(txt("printer.printer_deleted")));
    }

    // The three ways to leave the delete confirmation: the cancel button, Escape, or the confirm
    // button.
    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer"); // "cancel", "dismiss", "delete"
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("dismissed") << "dismiss";
        QTest::newRow("delete") << "delete";
    }
    // Deleting the active printer first asks for confirmation, naming the printer. Only the
    // confirm button removes it, disconnects it, closes its link and empties the active slot.
    void deleteAsksFirst()
    {
        QFETCH(QString, answer);
        PrinterWorld w;
        const PrinterConfig p = networkPrinter("10.0.0.5:9100", "Kasa 1");
        mirevo::test::awaitTask(w.printer.addPrinter(p));
        QVERIFY(mirevo::test::awaitTask(w.printer.connectToPrinter(*p.device)));
        PrinterSettingsScreen *screen = openScreen(w);
        screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"))->openMenu();
        w.settle();
        click(w.inSheet<QWidget>(QStringLiteral("menu_delete")));
        w.settle();
        auto *text = w.inSheet<QLabel>(QStringLiteral("deleteConfirmationText"));
        QVERIFY(text);
        // The confirmation text names the printer, so staff can see which one would go.
        QVERIFY(text->text().contains(QStringLiteral("Kasa 1")));
        if (answer == u"cancel")
            click(w.inSheet<QWidget>(QStringLiteral("cancelDelete")));
        else if (answer == u"dismiss")
            QTest::keyClick(w.topSheet(), Qt::Key_Escape);
        else
            click(w.inSheet<QWidget>(QStringLiteral("confirmDelete")));
        w.settle();
        const bool deleted = answer == u"delete";
        QCOMPARE(w.printer.savedPrinters().isEmpty(), deleted);
        // activeDevice is optional; bool() tests whether a device is present.
        QCOMPARE(bool(w.printer.activeDevice()), !deleted);
        // With the printer kept, the link stays open, so no close is recorded.
        QCOMPARE(w.links->closes, deleted ? 1 : 0);
        QCOMPARE(w.banners().contains(txt("printer.printer_deleted")), deleted);
        QCOMPARE(bool(screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"))), !deleted);
    }

    // The printers are on disk or not changed at all: on a full disk the form's save and the
    // menu's delete say the device did not save it, the list on screen stays as it was, and
    // so does the list read again from disk.
    void aChangeTheDiskRefusesIsReportedAndNotShown()
    {
        // On a full disk, neither an add nor a delete takes effect. The banner reports it, the
        // screen keeps its list, and a fresh read from disk shows the same list.
        PrinterWorld w;
        const PrinterConfig first = networkPrinter("10.0.0.5:9100", "Kasa 1");
        mirevo::test::awaitTask(w.printer.addPrinter(first));
        PrinterSettingsScreen *screen = openScreen(w);
        // The current size of the preferences file, with one printer saved. The limits below are
        // set from it.
        const qint64 size = QFileInfo(Preferences::filePath()).size();
        QVERIFY(size > 0);

        click(screen->findChild<QWidget *>(QStringLiteral("addPrinterButton")));
        w.settle();
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        QVERIFY(form);
        // A complete and valid network printer in the form, so only the disk can refuse the save.
        form->setInterface(PrinterInterface::wifi);
        form->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Kasa 2"));
        form->findChild<QLineEdit *>(QStringLiteral("ipField"))->setText(QStringLiteral("10.0.0.6"));
        form->findChild<QLineEdit *>(QStringLiteral("portField"))->setText(QStringLiteral("9100"));
        {
            // Leaves 16 bytes of room above the current file, which the test expects a second
            // printer's record to exceed. The limit applies only inside this block.
            FileSizeLimit full(size + 16);
            click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
            w.settle();
        }
        QCOMPARE(w.banners(), QStringList({txt("printer.not_saved_on_device")}));
        // After the refusal the form stays open, and nothing connects to the printer that was not
        // saved.
        QVERIFY(w.topSheet()); // the form stays open with what was typed
        QCOMPARE(w.printer.savedPrinters().size(), 1);
        QVERIFY(w.links->opened.isEmpty()); // nothing saved, nothing connected
        w.shot(w.host.get(), QStringLiteral("printer_not_saved_on_device_1280x800"));
        // Closes the form, so the next step works on the screen's list again.
        QTest::keyClick(w.topSheet(), Qt::Key_Escape);
        w.settle();

        QCOMPARE(cards(screen).size(), 1);
        cards(screen).front()->openMenu();
        w.settle();
        click(w.inSheet<QWidget>(QStringLiteral("menu_delete")));
        w.settle();
        {
            // The limit is far below the current file size. A rewrite after the delete cannot fit
            // however small the list becomes.
            FileSizeLimit full(16); // a smaller file, so below any size it could have
            click(w.inSheet<QWidget>(QStringLiteral("confirmDelete")));
            w.settle();
        }
        // The refused delete is reported, and the printer stays both in the service and on screen.
        QVERIFY(w.banners().contains(txt("printer.delete_not_saved")));
        QVERIFY(!w.banners().contains(txt("printer.printer_deleted")));
        QCOMPARE(w.printer.savedPrinters().size(), 1);
        QCOMPARE(cards(screen).size(), 1);

        Preferences::setFilePath(Preferences::filePath()); // read from disk, as after a restart
        // A new service, initialized from the preferences, sees only what reached the disk: the
        // first printer.
        PureBitmapPrinter again;
        mirevo::test::awaitTask(again.initialize());
        QCOMPARE(again.savedPrinters().size(), 1);
        QCOMPARE(again.savedPrinters().front().name, QStringLiteral("Kasa 1"));
    }

    // Three sheets, each in the dark and light themes: six rows in all.
    void closedSheetsLeaveNoImage_data()
    {
        QTest::addColumn<QString>("sheet"); // "discovery", "edit", "menu"
        QTest::addColumn<bool>("dark");
        for (bool dark : {true, false}) {
            const char *theme = dark ? "dark" : "light";
            QTest::newRow(qPrintable(QStringLiteral("discovery, %1").arg(theme))) << "discovery" << dark;
            QTest::newRow(qPrintable(QStringLiteral("edit form, %1").arg(theme))) << "edit" << dark;
            QTest::newRow(qPrintable(QStringLiteral("card menu, %1").arg(theme))) << "menu" << dark;
        }
    }
    // After a sheet is opened and closed, the window's backing store must be pixel for pixel as it
    // was before. Any leftover of the sheet or its backdrop fails the test.
    void closedSheetsLeaveNoImage()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, dark);
        PrinterWorld w;
        // PrinterWorld applied the light theme in its constructor. This applies the theme of the
        // row.
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.5:9100", "Kasa 1")));
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.6:9100", "Kasa 2")));
        PrinterSettingsScreen *screen = openScreen(w);
        // What the window shows: its backing store, not a fresh paint of the widgets.
        auto shown = [&w] {
            w.settle();
            // Grabbed from the screen by window id, so the picture is what the window last showed,
            // not a new render.
            return w.host->screen()->grabWindow(w.host->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage before = shown();
        if (sheet == u"discovery") {
            click(screen->findChild<QWidget *>(QStringLiteral("discoverPrintersButton")));
        } else {
            cards(screen).first()->openMenu();
            w.settle();
            if (sheet == u"edit")
                click(w.inSheet<QWidget>(QStringLiteral("menu_edit")));
        }
        w.settle();
        QVERIFY(w.topSheet());
        // Closed through AdaptiveSheet::close on its content, the same call the tests use for
        // other sheets.
        AdaptiveSheet::close(w.topSheet()->content());
        w.settle();
        QVERIFY(!w.topSheet());
        const QImage after = shown();
        QCOMPARE(after.size(), before.size());
        int differing = 0;
        QRect where;
        // Counts the differing pixels and grows a rect around them. The failure message gives both
        // the count and the bounding box.
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y)) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        // On a difference the after-image is saved to the screenshot folder, where it can be
        // looked at.
        if (differing) {
            QDir().mkpath(mirevo::test::screenshotDir());
            after.save(mirevo::test::screenshotDir() + QStringLiteral("/printers_after_closed_sheet.png"));
        }
        // The light theme is restored before the check. A failing QVERIFY2 returns from the test
        // and would otherwise leave the dark theme for later tests.
        AppTheme::apply(qApp, AppTheme::lightTheme());
        QVERIFY2(!differing, qPrintable(QStringLiteral("%1 pixels differ in (%2,%3 %4x%5)").arg(differing)
                                            .arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height())));
    }

    // Model labels: a custom model with an empty custom name shows "Custom Printer", and the
    // "other" model shows "Other Printer".
    void modelLabels()
    {
        PrinterWorld w;
        PrinterConfig custom = networkPrinter("1", "Custom");
        custom.model = PrinterModel::custom;
        // An empty custom name, so the label has to fall back to a generic text.
        custom.customModelName = QString();
        PrinterConfig other = networkPrinter("2", "Other");
        other.model = PrinterModel::other;
        mirevo::test::awaitTask(w.printer.addPrinter(custom));
        mirevo::test::awaitTask(w.printer.addPrinter(other));
        PrinterSettingsScreen *screen = openScreen(w);
        QStringList labels;
        for (PrinterCard *c : cards(screen))
            labels << c->findChild<QLabel *>(QStringLiteral("modelLabel"))->text();
        // Compared as a list, in the order cards() returns them.
        QCOMPARE(labels, QStringList({"Custom Printer", "Other Printer"}));
    }

    // The cards are built anew on every change of the printers: the keys stay on the same
    // button of the same printer, with the focus mark when the keyboard put them there.
    void keysStayOnTheSameControlAcrossARebuild()
    {
        // Two printers. The test focuses the second one's test button from the keyboard, then adds
        // a third printer so that every card is rebuilt.
        PrinterWorld w;
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.5:9100", "Kasa 1")));
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.6:9100", "Kasa 2")));
        PrinterSettingsScreen *screen = openScreen(w);
        // QPointer is cleared when the old card is deleted. This is how the test sees that the
        // cards were rebuilt.
        QPointer<PrinterCard> second;
        for (PrinterCard *c : cards(screen))
            if (c->property("printerId") == QStringLiteral("10.0.0.6:9100"))
                second = c;
        QVERIFY(second);
        // A Tab press first, so focus is in keyboard mode. The focus is then put straight on the
        // wanted button with a Tab reason.
        QTest::keyClick(screen, Qt::Key_Tab); // the person moves with the keyboard
        second->findChild<QWidget *>(QStringLiteral("testButton"))->setFocus(Qt::TabFocusReason);
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.7:9100", "Kasa 3")));
        w.settle();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && focus->objectName() == u"testButton");
        // The old card is deleted later, through deferred deletion, so it is polled.
        QTRY_VERIFY(!second); // built anew
        // printerId sits on the button's parent or on its grandparent. Whichever has it must name
        // the same printer as before.
        QCOMPARE(focus->parentWidget()->property("printerId").isValid() ? focus->parentWidget()->property("printerId")
                                                                         : focus->parentWidget()->parentWidget()->property("printerId"),
                 QVariant(QStringLiteral("10.0.0.6:9100")));
        // The focus mark is still shown, because focus came from the keyboard.
        QVERIFY(wt::showsFocusRing(focus));
    }
};

// Tests of the add/edit form: field validators, sheet layout, sliders, saving new and edited
// printers, double saves, device picking and the receipt switches.
class TestAddPrinterModal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // An empty key means the text is accepted. Otherwise it is the translation key of the error
    // shown.
    void validators_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("name empty") << "name" << "" << "printer.printer_name_required";
        // A name of spaces only is accepted by the validator; the name is trimmed only when saved.
        QTest::newRow("name of spaces passes") << "name" << "   " << "";
        QTest::newRow("ip empty") << "ip" << "" << "printer.ip_address_required";
        // Each group of an IP is checked for shape only, not for the 0–255 range, while three
        // groups or a trailing space fail.
        QTest::newRow("ip groups unlimited") << "ip" << "999.999.999.999" << "";
        QTest::newRow("ip three groups") << "ip" << "192.168.1" << "printer.invalid_ip_address";
        QTest::newRow("ip trailing space") << "ip" << "192.168.1.50 " << "printer.invalid_ip_address";
        QTest::newRow("port empty") << "port" << "" << "printer.port_required";
        // Ports are accepted from 1 to 65535 inclusive. 0, 65536 and non-digits fail with the same
        // key.
        QTest::newRow("port 0") << "port" << "0" << "printer.invalid_port";
        QTest::newRow("port 1") << "port" << "1" << "";
        QTest::newRow("port 65535") << "port" << "65535" << "";
        QTest::newRow("port 65536") << "port" << "65536" << "printer.invalid_port";
        QTest::newRow("port not a number") << "port" << "91a" << "printer.invalid_port";
    }
    void validators()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, key);
        // Picks the static validator for the row's field; any field other than name or ip goes to
        // the port check.
        const QString got = field == u"name" ? AddPrinterModal::validateName(text)
            : field == u"ip"                 ? AddPrinterModal::validateIp(text)
                                             : AddPrinterModal::validatePort(text);
        QCOMPARE(got, key);
    }

    // Opened from the printer screen: 90 % of the window's height, the four interface
    // chips on one row that wraps when narrow, the character sets without a caption.
    void formSheetLayout_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("minLines");
        QTest::newRow("1280x800") << QSize(1280, 800) << 1;
        QTest::newRow("360x760") << QSize(360, 760) << 2;
    }
    // The add form opened from the screen asks for 90 % of the window's height. Its four interface
    // chips keep their order, each lies wholly inside the row, and they wrap when narrow.
    void formSheetLayout()
    {
        QFETCH(QSize, window);
        QFETCH(int, minLines);
        PrinterWorld w(window);
        PrinterSettingsScreen *screen = openScreen(w);
        click(screen->findChild<QWidget *>(QStringLiteral("addPrinterButton")));
        w.settle();
        AdaptiveSheet *sheet = w.topSheet();
        QVERIFY(sheet && qobject_cast<AddPrinterModal *>(sheet->content()));
        // The form asks for 90 %; a dialog keeps its margins from the window's edges.
        QCOMPARE(sheet->content()->sizeHint().height(), window.height() * 9 / 10);
        QVERIFY(sheet->card()->height() >= window.height() * 8 / 10);
        // In their order, each whole inside the row, onto further lines when narrow.
        auto *row = sheet->content()->findChild<QWidget *>(QStringLiteral("interfaceChips"));
        QVERIFY(row);
        QSet<int> lines;
        // (-1,-1) comes before any chip, so the first chip always passes the reading-order check.
        QPoint previous(-1, -1);
        for (const char *name : {"interface_bluetooth", "interface_usb", "interface_wifi", "interface_ethernet"}) {
            auto *chip = sheet->content()->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY(chip && chip->isVisible());
            QVERIFY(row->rect().contains(chip->geometry()));
            const QPoint at = chip->pos();
            // Each chip comes later in reading order: either on a lower line, or on the same line
            // further right.
            QVERIFY(at.y() > previous.y() || (at.y() == previous.y() && at.x() > previous.x()));
            previous = at;
            lines.insert(at.y());
        }
        // Counts the distinct y positions, which is the number of lines the chips use.
        QVERIFY(lines.size() >= minLines);
        // No label carries the "character set" caption.
        for (QLabel *l : sheet->content()->findChildren<QLabel *>())
            QVERIFY(l->text() != txt("printer.character_set"));
        w.shot(w.host.get(), QStringLiteral("printer_form_%1x%2").arg(window.width()).arg(window.height()));
    }

    // Density runs from 0 to 15 and starts at 10. Speed runs from 1 to 9 and starts at 7. The
    // speed's value label follows the slider.
    void slidersHaveTheirRanges()
    {
        PrinterWorld w;
        AddPrinterModal form(w.printer);
        auto *density = form.findChild<QSlider *>(QStringLiteral("densitySlider"));
        auto *speed = form.findChild<QSlider *>(QStringLiteral("speedSlider"));
        QCOMPARE(std::pair(density->minimum(), density->maximum()), std::pair(0, 15));
        QCOMPARE(std::pair(speed->minimum(), speed->maximum()), std::pair(1, 9));
        QCOMPARE(std::pair(density->value(), speed->value()), std::pair(10, 7));
        speed->setValue(3);
        QCOMPARE(form.printSpeed(), 3);
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("speedSliderValue"))->text(), QStringLiteral("3"));
    }

    // Adding an Ethernet printer through the form saves it under ip:port, connects it at once to a
    // real loopback server, closes the sheet and shows it as the active card.
    void addingANetworkPrinterConnectsToTheListeningPort()
    {
        PrinterWorld w;
        w.printer.setLinkFactory(&makeSystemPrinterLink); // the real TCP link
        // A listening server is enough to make the TCP connection succeed. No printer protocol is
        // needed.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        PrinterSettingsScreen *screen = openScreen(w);
        click(screen->findChild<QWidget *>(QStringLiteral("addPrinterButton")));
        w.settle();
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        QVERIFY(form);
        click(form->findChild<QWidget *>(QStringLiteral("interface_ethernet")));
        // The padding around the name is trimmed on save, so "Kasa" is stored.
        form->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("  Kasa  "));
        form->findChild<QLineEdit *>(QStringLiteral("ipField"))->setText(QStringLiteral("127.0.0.1"));
        form->findChild<QLineEdit *>(QStringLiteral("portField"))->setText(QString::number(server.serverPort()));
        w.shot(w.host.get(), QStringLiteral("printer_add_form_1280x800"));
        click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        // Polled: the real TCP connect completes asynchronously after the save click.
        QTRY_VERIFY(w.printer.isConnected());
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("printer_added"), txt("printer.connected")}));
        QVERIFY(!w.topSheet());
        const PrinterConfig saved = w.printer.savedPrinters().first();
        QCOMPARE(saved.id, address);
        QCOMPARE(saved.name, QStringLiteral("Kasa"));
        QCOMPARE(saved.device->name, QStringLiteral("Network Printer"));
        QCOMPARE(saved.device->address, std::optional<QString>(address));
        // The saved record keeps the disconnected status even though the connection is live. The
        // live status shows only on the card.
        QCOMPARE(saved.status, PrinterStatus::disconnected);
        // The creation time comes from the world's fake clock, so it can be compared exactly.
        QCOMPARE(saved.createdAt.local, w.clock.now());
        auto *active = screen->findChild<PrinterCard *>(QStringLiteral("activePrinterCard"));
        QVERIFY(active);
        QCOMPARE(active->shownStatus(), PrinterStatus::connected);
        w.shot(screen, QStringLiteral("printers_network_connected_1280x800"));
    }

    // When the new printer cannot be connected, it is still saved. Only the "added" banner shows,
    // with no "connected" banner.
    void aNewPrinterThatCannotBeConnectedIsSavedOnly()
    {
        PrinterWorld w;
        w.links->opens = false;
        // The form is opened as a sheet straight on the host, without the settings screen.
        adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer));
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        form->setInterface(PrinterInterface::wifi);
        form->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Kasa"));
        form->findChild<QLineEdit *>(QStringLiteral("ipField"))->setText(QStringLiteral("10.0.0.5"));
        form->findChild<QLineEdit *>(QStringLiteral("portField"))->setText(QStringLiteral("9100"));
        click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("printer_added")}));
        QCOMPARE(w.printer.savedPrinters().size(), 1);
        QVERIFY(!w.printer.isConnected());
    }

    // A form editing a printer that was removed after the form opened reports a failed save. It
    // does not add the printer back, and it stays open.
    void editOfAPrinterDeletedMeanwhileFails()
    {
        PrinterWorld w;
        const PrinterConfig p = networkPrinter("10.0.0.5:9100", "Kasa");
        mirevo::test::awaitTask(w.printer.addPrinter(p));
        adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer, p));
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        // Removed through the service while the form is still open on it.
        mirevo::test::awaitTask(w.printer.removePrinter(p.id));
        click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("failed_to_save_printer")}));
        QVERIFY(w.printer.savedPrinters().isEmpty());
        QVERIFY(w.topSheet()); // the form stays open with what was typed
    }

    // A second save that arrives while the first is still waiting for its connection must not add
    // the printer twice.
    void doubleSaveAddsOnePrinter()
    {
        PrinterWorld w;
        w.printer.setLinkFactory(&makeSystemPrinterLink);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer));
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        form->setInterface(PrinterInterface::wifi);
        form->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Kasa"));
        form->findChild<QLineEdit *>(QStringLiteral("ipField"))->setText(QStringLiteral("127.0.0.1"));
        form->findChild<QLineEdit *>(QStringLiteral("portField"))->setText(QString::number(server.serverPort()));
        auto *save = form->findChild<QWidget *>(QStringLiteral("saveButton"));
        // The first save waits for the connection; the second press comes meanwhile.
        form->_savePrinter();
        QVERIFY(form->isSaving());
        // While saving, the form reports it and disables the save button.
        QVERIFY(!save->isEnabled());
        form->_savePrinter();
        QTRY_VERIFY(w.printer.isConnected());
        w.settle();
        QCOMPARE(w.printer.savedPrinters().size(), 1);
    }

    // A form with a name but no picked device refuses to save and asks for a device.
    void bluetoothWithoutADeviceSavesNothing()
    {
        PrinterWorld w;
        adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer));
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        form->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("BT"));
        click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("please_select_device")}));
        QVERIFY(w.printer.savedPrinters().isEmpty());
        QVERIFY(w.topSheet());

        // A picked device fills an empty name only; switching interface while adding drops it.
        form->findChild<QLineEdit *>(QStringLiteral("nameField"))->clear();
        form->selectDevice(makeDevice("AA:BB", PrinterInterface::bluetooth));
        QCOMPARE(form->nameText(), QStringLiteral("Device AA:BB"));
        // A second pick does not replace a name that is no longer empty, even one the first pick
        // filled in.
        form->selectDevice(makeDevice("CC:DD", PrinterInterface::bluetooth));
        QCOMPARE(form->nameText(), QStringLiteral("Device AA:BB"));
        w.shot(w.host.get(), QStringLiteral("printer_add_form_device_1280x800"));
        // When adding, a change of interface drops the picked device.
        click(form->findChild<QWidget *>(QStringLiteral("interface_usb")));
        QVERIFY(!form->selectedDevice());

        // With a USB device: saved, added, connected at once.
        form->selectDevice(makeDevice("/dev/usb/lp0", PrinterInterface::usb));
        click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
        w.settle();
        // mid(1) skips the earlier "select a device" banner. The USB device's path becomes the
        // saved printer's id.
        QCOMPARE(w.banners().mid(1), QStringList({txt("printer_added"), txt("printer.connected")}));
        QCOMPARE(w.printer.savedPrinters().first().id, QStringLiteral("/dev/usb/lp0"));
    }

    // Turning receipt printing off also turns auto-print off and disables its switch. Turning
    // printing back on does not restore auto-print.
    void printReceiptsOffTurnsAutoPrintOff()
    {
        PrinterWorld w;
        AddPrinterModal form(w.printer);
        form.setAutoPrintReceipts(true);
        QVERIFY(form.autoPrintReceipts());
        form.setPrintReceipts(false);
        QVERIFY(!form.autoPrintReceipts());
        QVERIFY(!form.findChild<QWidget *>(QStringLiteral("autoPrintSwitch"))->isEnabled());
        form.setPrintReceipts(true);
        QVERIFY(!form.autoPrintReceipts());
    }

    // How the saved address is split into the IP and port fields. Without exactly one colon, the
    // whole address goes into the IP field and the port shows 9100.
    void editKeepsIdentityAndResetsTheRest_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::newRow("address and port") << "10.0.0.5:9100" << "10.0.0.5" << "9100";
        QTest::newRow("no colon") << "10.0.0.5" << "10.0.0.5" << "9100";
        QTest::newRow("two colons") << "a:b:c" << "a:b:c" << "9100";
    }
    // An edit keeps the printer's id, creation time and custom model name. It stores the new
    // address and clears lastUsedAt and settings. Of the advanced settings it keeps density, speed
    // and character set, leaving the rest at their defaults, and it does not connect.
    void editKeepsIdentityAndResetsTheRest()
    {
        QFETCH(QString, address);
        QFETCH(QString, ip);
        QFETCH(QString, port);
        PrinterWorld w;
        PrinterConfig p = networkPrinter(address, "Kasa");
        p.id = QStringLiteral("saved-id");
        p.model = PrinterModel::custom;
        p.customModelName = QStringLiteral("XP-80");
        // A fixed creation time, so the test can check that the edit keeps it unchanged.
        p.createdAt = *PrinterTimestamp::parse(QStringLiteral("2025-03-01T14:05:09.120345"));
        p.lastUsedAt = p.createdAt;
        // Fields set on purpose so the edit can be seen to clear them or put them back to
        // defaults.
        p.settings = Json::object({{"k", 1}});
        PrinterAdvancedSettings a;
        a.printDensity = 3;
        a.printSpeed = 2;
        a.characterSet = QStringLiteral("CP852");
        a.enableDrawer = true;
        a.printWidth = 576;
        a.initialEscPosCommands = QStringLiteral("X");
        p.advancedSettings = a;
        mirevo::test::awaitTask(w.printer.addPrinter(p));

        adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer, p));
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        QVERIFY(form->_isEditing());
        QCOMPARE(form->ipText(), ip);
        QCOMPARE(form->portText(), port);
        QCOMPARE(form->printDensity(), 3);
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("charsetBox"))->currentData().toString(),
                 QStringLiteral("CP852"));
        if (address == u"10.0.0.5:9100")
            w.shot(w.host.get(), QStringLiteral("printer_edit_form_1280x800"));
        // Switching the interface while editing keeps the device.
        form->setInterface(PrinterInterface::bluetooth);
        QVERIFY(form->selectedDevice());
        form->setInterface(PrinterInterface::wifi);
        form->findChild<QLineEdit *>(QStringLiteral("ipField"))->setText(QStringLiteral("10.0.0.9"));
        form->findChild<QLineEdit *>(QStringLiteral("portField"))->setText(QStringLiteral("9101"));
        click(form->findChild<QWidget *>(QStringLiteral("saveButton")));
        w.settle();
        QCOMPARE(w.banners(), QStringList({txt("printer_updated")}));
        QCOMPARE(w.printer.savedPrinters().size(), 1);
        const PrinterConfig e = w.printer.savedPrinters().first();
        QCOMPARE(e.id, QStringLiteral("saved-id"));
        QVERIFY(e.createdAt == p.createdAt);
        QCOMPARE(e.customModelName, std::optional<QString>(QStringLiteral("XP-80")));
        QCOMPARE(e.device->address, std::optional<QString>(QStringLiteral("10.0.0.9:9101")));
        QVERIFY(!e.lastUsedAt && !e.settings);
        PrinterAdvancedSettings expected;
        expected.printDensity = 3;
        expected.printSpeed = 2;
        expected.characterSet = QStringLiteral("CP852");
        // Equal to a default PrinterAdvancedSettings with only density, speed and charset set. The
        // drawer, print width and initial commands from the saved record are gone.
        QVERIFY(*e.advancedSettings == expected);
        QVERIFY(!w.printer.activeDevice()); // an edit does not connect
    }
};

// Tests of the device search dialog: opened from the screen or the form, picking devices,
// refreshing, switching interface, failed searches, the empty state, signal colours and keyboard
// focus.
class TestPrinterDiscoveryModal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    // From the settings screen the dialog starts a Bluetooth search and shows the scanning state.
    // A picked device closes it but does not become active.
    void fromTheSettingsScreenPicksAndClosesWithTheDevice()
    {
        PrinterWorld w;
        PrinterSettingsScreen *screen = openScreen(w);
        click(screen->findChild<QWidget *>(QStringLiteral("discoverPrintersButton")));
        w.settle();
        auto *dialog = qobject_cast<PrinterDiscoveryModal *>(w.topSheet()->content());
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("interfaceButton_bluetooth")));
        // The fake search records each start with its interface. Exactly one start, for Bluetooth,
        // has happened so far.
        QCOMPARE(w.search->starts, QList<PrinterInterface>({PrinterInterface::bluetooth}));
        QCOMPARE(dialog->shownState(), QStringLiteral("scanning"));
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("stopScanButton")));

        PrinterDevice strong = makeDevice("AA:01", PrinterInterface::bluetooth);
        strong.signalStrength = 82;
        PrinterDevice linked = makeDevice("AA:02", PrinterInterface::bluetooth);
        linked.isConnected = true;
        // Ends the fake search with these two devices. The dialog switches to the device list.
        w.search->finish({strong, linked});
        w.settle();
        QCOMPARE(dialog->shownState(), QStringLiteral("devices"));
        w.shot(w.host.get(), QStringLiteral("printer_discovery_1280x800"));
        const QList<QWidget *> found = dialog->findChildren<QWidget *>(QStringLiteral("deviceCard"));
        QCOMPARE(found.size(), 2);
        // Only the device that reports isConnected gets the "connected" chip.
        QVERIFY(found[1]->findChild<QWidget *>(QStringLiteral("connectedChip")));
        QVERIFY(!found[0]->findChild<QWidget *>(QStringLiteral("connectedChip")));
        click(found[0]);
        w.settle();
        QVERIFY(!w.topSheet());
        QVERIFY(w.printer.activeDevice() == std::nullopt); // the screen does not use the pick

        // Switching to USB searches USB.
        click(screen->findChild<QWidget *>(QStringLiteral("discoverPrintersButton")));
        w.settle();
        click(w.inSheet<QWidget>(QStringLiteral("interfaceButton_usb")));
        w.settle();
        // Another open of the dialog: picking USB starts a new search for USB.
        QCOMPARE(w.search->starts.last(), PrinterInterface::usb);
    }

    // Opened from the form, the dialog searches only the form's interface and offers no other. The
    // pick goes back to the form, and the search stops.
    void fromTheFormSearchesItsInterfaceAndCallsBack()
    {
        PrinterWorld w;
        adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer));
        auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        form->setInterface(PrinterInterface::usb);
        click(form->findChild<QWidget *>(QStringLiteral("discoverButton")));
        w.settle();
        auto *dialog = qobject_cast<PrinterDiscoveryModal *>(w.topSheet()->content());
        QVERIFY(dialog);
        // No Bluetooth button, because the dialog is limited to the form's interface.
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("interfaceButton_bluetooth")));
        QCOMPARE(w.search->starts, QList<PrinterInterface>({PrinterInterface::usb}));
        w.search->finish({makeDevice("/dev/usb/lp0", PrinterInterface::usb)});
        w.settle();
        click(dialog->findChild<QWidget *>(QStringLiteral("deviceCard")));
        w.settle();
        QCOMPARE(form->selectedDevice()->id, QStringLiteral("/dev/usb/lp0"));
        // Only the discovery sheet closed. The form is on top again.
        QCOMPARE(qobject_cast<AddPrinterModal *>(w.topSheet()->content()), form); // discovery closed
        QVERIFY(!w.printer.isScanning());
    }

    // Without a pointer: a printer card's body is reached with Tab, shows the focus mark and
    // opens the printer's form with Enter; in the search, a found device is reached the same
    // way and chosen with Space.
    void printerCardAndDeviceCardByKeys()
    {
        // Keyboard-only use: Tab reaches the printer card, Enter opens its form and Escape closes
        // it. In the search dialog, Tab reaches a device card and Space picks it.
        PrinterWorld w;
        mirevo::test::awaitTask(w.printer.addPrinter(networkPrinter("10.0.0.5:9100", "Kasa 1")));
        PrinterSettingsScreen *screen = openScreen(w);
        // Key events go to the active window, so the host is activated and the test waits until it
        // is active.
        w.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.host.get()));
        QStringList stops;
        // tabUntil presses Tab at most 30 times until the predicate matches, recording each stop.
        // The stops are printed if the card is never reached.
        QWidget *card = tabUntil([](QWidget *f) { return qobject_cast<PrinterCard *>(f) != nullptr; }, &stops, 30);
        QVERIFY2(card, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(card));
        w.shot(w.host.get(), QStringLiteral("printer_card_focused"));
        pressKey(Qt::Key_Return);
        w.settle();
        auto *form = w.topSheet() ? qobject_cast<AddPrinterModal *>(w.topSheet()->content()) : nullptr;
        QVERIFY(form);
        // The sheet Enter opened is the form, showing its line edits.
        QVERIFY(form->findChild<QLineEdit *>() != nullptr);
        pressKey(Qt::Key_Escape);
        w.settle();
        QVERIFY(!w.topSheet());
        Q_UNUSED(screen)

        adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer));
        form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
        form->setInterface(PrinterInterface::usb);
        click(form->findChild<QWidget *>(QStringLiteral("discoverButton")));
        w.settle();
        auto *dialog = qobject_cast<PrinterDiscoveryModal *>(w.topSheet()->content());
        QVERIFY(dialog);
        // Two devices, so the focus has to move past the first card to reach the second.
        w.search->finish({makeDevice("/dev/usb/lp0", PrinterInterface::usb), makeDevice("/dev/usb/lp1", PrinterInterface::usb)});
        w.settle();
        QWidget *device = tabUntil([](QWidget *f) { return f->objectName() == u"deviceCard" && f->property("deviceId").toString() == u"/dev/usb/lp1"; },
                                   &stops, 30);
        QVERIFY2(device, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(device));
        w.shot(w.host.get(), QStringLiteral("printer_device_focused"));
        pressKey(Qt::Key_Space);
        w.settle();
        // Space picked the focused card, the second one, and the form is on top again.
        QCOMPARE(form->selectedDevice()->id, QStringLiteral("/dev/usb/lp1"));
        QCOMPARE(qobject_cast<AddPrinterModal *>(w.topSheet()->content()), form);
    }

    // Refresh stops the current search and starts a new one after a 500 ms timer. Closing the
    // dialog stops a running search, and a refresh still pending starts nothing.
    void refreshStopsThenStartsAfterTheDelay()
    {
        PrinterWorld w;
        auto *dialog = new PrinterDiscoveryModal(w.printer);
        adaptive_sheet::openAdaptiveSheet(w.host.get(), dialog);
        w.settle();
        QCOMPARE(w.search->starts.size(), 1);
        click(dialog->findChild<QWidget *>(QStringLiteral("refreshButton")));
        QVERIFY(!w.printer.isScanning());
        QCOMPARE(w.search->stops, 1);
        QVERIFY(dialog->refreshTimer().isActive());
        QCOMPARE(dialog->refreshTimer().interval(), 500);
        QCOMPARE(w.search->starts.size(), 1);
        // Restarting the timer with 0 ms fires it on the next event loop pass instead of waiting
        // 500 ms.
        dialog->refreshTimer().start(0); // the delay has passed
        w.settle();
        QCOMPARE(w.search->starts.size(), 2);
        QVERIFY(w.printer.isScanning());

        // Closing while a search runs stops it; a pending refresh starts nothing.
        dialog->_refreshDiscovery();
        dialog->_startDiscovery();
        QVERIFY(w.printer.isScanning());
        AdaptiveSheet::close(dialog);
        w.settle();
        QVERIFY(!w.printer.isScanning());
        // Still 3 starts after the close: the two by the timer and the one by _startDiscovery,
        // with none from the pending refresh.
        QCOMPARE(w.search->starts.size(), 3);
    }

    // Picking another interface during a search starts the new search in its place. The dialog
    // shows the new search's devices when it ends.
    void anotherInterfacePickedDuringASearchShowsItsDevices()
    {
        PrinterWorld w;
        auto *dialog = new PrinterDiscoveryModal(w.printer);
        adaptive_sheet::openAdaptiveSheet(w.host.get(), dialog);
        w.settle();
        QCOMPARE(dialog->shownState(), QStringLiteral("scanning"));
        // USB picked while the Bluetooth search runs: the new search ends the old one first.
        click(dialog->findChild<QWidget *>(QStringLiteral("interfaceButton_usb")));
        w.settle();
        QCOMPARE(w.search->starts, QList<PrinterInterface>({PrinterInterface::bluetooth, PrinterInterface::usb}));
        QVERIFY(w.printer.isScanning());
        QCOMPARE(dialog->shownState(), QStringLiteral("scanning"));
        w.search->finish({makeDevice("/dev/usb/lp0", PrinterInterface::usb)});
        w.settle();
        QCOMPARE(dialog->shownState(), QStringLiteral("devices"));
        QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("deviceCard")).size(), 1);
    }

    // Opened the ways staff open it: a search that cannot run says so, and the sheet stays.
    void aSearchThatCannotRunSaysSo_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("openedFrom");
        QTest::newRow("the search cannot start") << "throws" << "settings";
        QTest::newRow("Bluetooth agent fails inside its start, from the settings screen") << "agent" << "settings";
        QTest::newRow("Bluetooth agent fails inside its start, from the add form") << "agent" << "form";
    }
    // Whether the search throws from start() or reports an error during it, and whether the dialog
    // is opened from the screen or the form, the result is one "discovery failed" banner. The
    // dialog stays open, in the empty state, with no search running.
    void aSearchThatCannotRunSaysSo()
    {
        QFETCH(QString, search);
        QFETCH(QString, openedFrom);
        PrinterWorld w;
        // A search whose start always throws.
        class Broken final : public PrinterDeviceSearch
        {
        public:
            quint64 start(PrinterInterface) override { throw std::runtime_error("no radio"); }
            void stop() override {}
        };
        if (search == QLatin1String("throws"))
            w.printer.setDeviceSearch(std::make_unique<Broken>());
        else
            // The platform's own search; its agent reports the error from inside start(),
            // as it does on a machine without a Bluetooth service.
            w.printer.setDeviceSearch(makeSystemDeviceSearch([](QBluetoothDeviceDiscoveryAgent &agent) {
                emit agent.errorOccurred(QBluetoothDeviceDiscoveryAgent::PoweredOffError);
            }));
        if (openedFrom == QLatin1String("settings")) {
            PrinterSettingsScreen *screen = openScreen(w);
            click(screen->findChild<QWidget *>(QStringLiteral("discoverPrintersButton")));
        } else {
            adaptive_sheet::openAdaptiveSheet(w.host.get(), new AddPrinterModal(w.printer));
            auto *form = qobject_cast<AddPrinterModal *>(w.topSheet()->content());
            form->setInterface(PrinterInterface::bluetooth);
            click(form->findChild<QWidget *>(QStringLiteral("discoverButton")));
        }
        w.settle();
        // Exactly one banner, so an error seen both as a thrown exception and as an agent error is
        // reported once.
        QCOMPARE(w.banners(), QStringList({txt("printer.discovery_failed")}));
        auto *dialog = qobject_cast<PrinterDiscoveryModal *>(w.topSheet()->content());
        QVERIFY(dialog);
        QVERIFY(!w.printer.isScanning());
        QCOMPARE(dialog->shownState(), QStringLiteral("empty"));
    }

    // A search that ends with no devices shows the empty state, with start and scan-again buttons.
    // Scan again starts a second search.
    void emptyStateAfterASearchWithoutDevices()
    {
        PrinterWorld w;
        auto *dialog = new PrinterDiscoveryModal(w.printer, PrinterInterface::bluetooth);
        adaptive_sheet::openAdaptiveSheet(w.host.get(), dialog);
        w.settle();
        // finish with no list ends the search with no devices.
        w.search->finish();
        w.settle();
        QCOMPARE(dialog->shownState(), QStringLiteral("empty"));
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("startScanButton")));
        w.host->resize(800, 600);
        w.shot(w.host.get(), QStringLiteral("printer_discovery_empty_800x600"));
        click(dialog->findChild<QWidget *>(QStringLiteral("scanAgainButton")));
        QCOMPARE(w.search->starts.size(), 2);
    }

    // Colour thresholds: 70 and above is green, 40 to 69 is amber, below 40 is red.
    void signalColours_data()
    {
        QTest::addColumn<int>("strength");
        QTest::addColumn<QString>("colour");
        QTest::newRow("70 green") << 70 << "#65a949";
        QTest::newRow("69 amber") << 69 << "#f59e0b";
        QTest::newRow("40 amber") << 40 << "#f59e0b";
        QTest::newRow("39 red") << 39 << "#ef4444";
    }
    // The card shows the signal as a percentage with its colour. A device with no signal strength
    // shows no value at all.
    void signalColours()
    {
        QFETCH(int, strength);
        QFETCH(QString, colour);
        PrinterWorld w;
        auto *dialog = new PrinterDiscoveryModal(w.printer, PrinterInterface::bluetooth);
        adaptive_sheet::openAdaptiveSheet(w.host.get(), dialog);
        w.settle();
        PrinterDevice d = makeDevice("AA", PrinterInterface::bluetooth);
        d.signalStrength = strength;
        PrinterDevice none = makeDevice("BB", PrinterInterface::bluetooth);
        w.search->finish({d, none});
        w.settle();
        // Cards come in the order of the finished list, so found[0] is the device with a signal.
        const QList<QWidget *> found = dialog->findChildren<QWidget *>(QStringLiteral("deviceCard"));
        auto *value = found[0]->findChild<QLabel *>(QStringLiteral("signalValue"));
        QCOMPARE(value->text(), QString::number(strength) + u'%');
        QCOMPARE(value->property("signalColor").value<QColor>().name(), colour);
        QVERIFY(!found[1]->findChild<QLabel *>(QStringLiteral("signalValue")));
    }

    // Starting a search from the keyboard rebuilds the controls: the keys stay on the search
    // button (now "stop"), and a found device's card keeps them through the next change.
    void keysStayOnTheControlsAcrossRebuilds()
    {
        PrinterWorld w;
        auto *dialog = new PrinterDiscoveryModal(w.printer, PrinterInterface::bluetooth);
        // Shown as the host's page, not as a sheet, so only the dialog's own widgets take focus.
        w.host->setPage(dialog);
        w.settle();
        w.search->finish({makeDevice("AA:01", PrinterInterface::bluetooth), makeDevice("AA:02", PrinterInterface::bluetooth)});
        w.settle();
        QWidget *start = dialog->findChild<QWidget *>(QStringLiteral("startScanButton"));
        QVERIFY(start);
        start->setFocus(Qt::TabFocusReason);
        QTest::keyClick(start, Qt::Key_Space);
        w.settle();
        // Space on the start button starts a search, which rebuilds the controls. The focus must
        // move to the stop button that replaces it.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("stopScanButton"));
        w.search->finish({makeDevice("AA:01", PrinterInterface::bluetooth), makeDevice("AA:02", PrinterInterface::bluetooth)});
        w.settle();
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("startScanButton"));
        // Only the visible card of AA:02 takes the focus, since the search can leave hidden cards
        // among the children.
        for (QWidget *card : dialog->findChildren<QWidget *>(QStringLiteral("deviceCard")))
            if (card->property("deviceId") == QStringLiteral("AA:02") && card->isVisibleTo(dialog))
                card->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget()->property("deviceId"), QVariant(QStringLiteral("AA:02")));
        emit w.printer.changed(); // any change of the service rebuilds the list
        w.settle();
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("deviceCard"));
        QCOMPARE(QApplication::focusWidget()->property("deviceId"), QVariant(QStringLiteral("AA:02")));
    }
};

// Registers the three test classes with the test runner.
MIREVO_TEST(TestPrinterSettingsScreen)
MIREVO_TEST(TestAddPrinterModal)
MIREVO_TEST(TestPrinterDiscoveryModal)
#include "tst_printer_settings.moc"
