/*
 * Exercises the printer service, PureBitmapPrinter. It covers the saved-printer list kept in
 * preferences, connecting and holding a link for each interface, and how adding, editing or
 * removing printers affects the active device and its link. It also checks the exact ESC/POS bytes
 * of the test receipt, its code-page and ASCII text conversions, network address parsing, and
 * device discovery. Tests that touch preferences or links start from a TempEnv and drive each
 * coroutine task to its end with awaitTask. Most link tests swap in fake links with
 * installFakeLinks and read their counters back. Others use real endpoints: a pseudo-terminal as a
 * USB device file, or a local TCP server or FakeNetworkPrinter as a network printer, with
 * FakeClock driving time-outs.
 */
#include "test_registry.h"
#include "test_paths.h"
#include "async_test.h"
#include "fake_clock.h"
#include "fake_network_printer.h"
#include "fake_printer.h"
#include "temp_env.h"

#include "core/services/preferences.h"
#include "core/services/pure_bitmap_printer.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Preferences key under which the printer list is stored as one stored text per saved printer.
const QString kKey = QString::fromLatin1(PureBitmapPrinter::kStorageKey);
// Preferences key where entries from the stored list that could not be read are kept, verbatim, so
// a later write does not lose them.
const QString kAside = QString::fromLatin1(PureBitmapPrinter::kUnreadableKey);

// Reads the list back from preferences rather than from memory, so a test can tell whether a
// change was actually written.
QStringList storedIds()
{
    QStringList ids;
    // Each stored text is parsed again, and the order of the stored list is kept in the result.
    for (const QString &text : Preferences::getStringList(kKey))
        ids << printerConfigFromStoredText(text).id;
    return ids;
}

// In-memory counterpart of storedIds; order is kept, so comparisons also check the order of the
// saved list.
QStringList idsOf(const QList<PrinterConfig> &list)
{
    QStringList ids;
    for (const PrinterConfig &p : list)
        ids << p.id;
    return ids;
}

// The hand-written fixture: hex bytes, "XX*N" repeats, "#" comments.
QByteArray readHexFixture(const QString &path)
{
    QFile f(path);
    // A missing fixture aborts the whole test run through qFatal, not just this test.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("missing fixture %s", qPrintable(path));
    QByteArray out;
    // A token is two hex digits with an optional "*count" repeat; for example "0a*3" becomes three
    // 0x0a bytes and "1b" one byte.
    const QRegularExpression token(QStringLiteral("^([0-9A-Fa-f]{2})(?:\\*(\\d+))?$"));
    while (!f.atEnd()) {
        // Everything from the first '#' on is dropped, so a comment-only line contributes no
        // tokens.
        const QString line = QString::fromUtf8(f.readLine()).section(u'#', 0, 0);
        // simplified() folds tabs and runs of spaces into single spaces, and SkipEmptyParts
        // ignores blank lines.
        for (const QString &t : line.simplified().split(u' ', Qt::SkipEmptyParts)) {
            const auto m = token.match(t.trimmed());
            // Any token outside the two forms aborts the run, so a typo in the fixture cannot
            // silently shorten the expected bytes.
            if (!m.hasMatch())
                qFatal("bad fixture token %s", qPrintable(t));
            // Without a count the byte appears once; with "*N" it is repeated N times.
            const int n = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
            out.append(QByteArray(n, char(m.captured(1).toInt(nullptr, 16))));
        }
    }
    return out;
}

QString fixturePath()
{
    return mirevo::test::sourcePath(QStringLiteral("tests/core/services/fixtures/test_receipt_escpos.hex"));
}

// A pseudo-terminal: its far end (/dev/pts/N) is a real character device under /dev; the
// near end reads what reached it.
struct PseudoTerminal
{
    // Near end, opened non-blocking, so readAll returns as soon as nothing more is waiting.
    int master = -1;
    int slave = -1; // the test's own opening of the device, to stop and restart it
    // The far end's /dev/pts/N path, handed to the printer as a USB device address.
    QString path;

    PseudoTerminal()
    {
        // O_NOCTTY keeps the test process from taking the terminal as its controlling terminal;
        // O_NONBLOCK makes reads of an empty buffer fail at once instead of waiting.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // On any failure slave stays -1, so ok() is false and the tests that need a device skip.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        const char *name = ::ptsname(master);
        if (!name)
            return;
        path = QString::fromLocal8Bit(name);
        // Opening the far end here as well gives a descriptor for the terminal settings and for
        // tcflow in stop() and restart().
        slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Bytes pass unchanged, as to a printer.
        termios raw = {};
        // cfmakeraw turns off echo, line editing and newline translation, so the bytes the near
        // end reads match those written.
        if (slave >= 0 && ::tcgetattr(slave, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
        }
    }
    // Each descriptor is closed only if it was opened; copying is deleted below because two copies
    // would close the same descriptors twice.
    ~PseudoTerminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Success is judged by the far end alone, since a master without an open slave cannot stand
    // for a device file.
    bool ok() const { return slave >= 0; }
    // Drains what is buffered right now: the loop ends when read returns 0, or -1 because the
    // non-blocking master has nothing more, so the result may be empty.
    QByteArray readAll() const
    {
        QByteArray out;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            out.append(buf, qsizetype(n));
        return out;
    }
    // What reached the near end, once `size` bytes have (the system passes them on a moment
    // after they were written), or after a few seconds.
    QByteArray read(qsizetype size) const
    {
        QByteArray out;
        // A five-second bound; a short result means the bytes did not arrive in time, and the
        // caller's comparison then fails.
        QDeadlineTimer deadline(5000);
        // It may return more than size bytes if more had arrived; callers compare the whole
        // result.
        while (out.size() < size && !deadline.hasExpired()) {
            pollfd p = {master, POLLIN, 0};
            // Polling in 50 ms steps keeps the deadline checked often while waiting.
            if (::poll(&p, 1, 50) > 0)
                out += readAll();
        }
        return out;
    }
    // The device stops taking bytes, as a printer that is off or out of paper does; and
    // takes them again.
    void stop() const { ::tcflow(slave, TCOOFF); }
    void restart() const { ::tcflow(slave, TCOON); }
};

} // namespace

// Qt Test runs each private slot as a test in declaration order; a slot ending in _data supplies
// the rows for the slot of the same name.
class TestPrinterService : public QObject
{
    Q_OBJECT
private slots:
    // First load with an empty store emits changed exactly once, so views still refresh when there
    // is nothing to show.
    void firstLoadWithoutStoredPrintersNotifiesOnce()
    {
        TempEnv env;
        PureBitmapPrinter printer;
        QSignalSpy changed(&printer, &PureBitmapPrinter::changed);
        // awaitTask runs the coroutine until it completes and returns its result.
        mirevo::test::awaitTask(printer.initialize());
        QCOMPARE(changed.count(), 1);
        QVERIFY(printer.savedPrinters().isEmpty());
        QVERIFY(!Preferences::contains(kKey)); // loading writes nothing
    }

    // Entries that cannot be read are skipped on load, yet kept aside verbatim under kAside and
    // rewritten there on the next write, beside the readable list.
    void unreadableEntryIsKeptAsideAndSurvivesTheNextWrite()
    {
        TempEnv env;
        const QString broken = QStringLiteral(R"({"id":"bad","name":"x"})"); // no model, interface, date
        Preferences::setStringList(kKey, {printerConfigToStoredText(makePrinter("a", "A", PrinterInterface::usb)),
                                          broken, QStringLiteral("not json"),
                                          printerConfigToStoredText(makePrinter("b", "B", PrinterInterface::wifi))});
        PureBitmapPrinter printer;
        mirevo::test::awaitTask(printer.initialize());
        // Only the two readable entries load, in their stored order; the broken text and the
        // non-JSON string are left out.
        QCOMPARE(idsOf(printer.savedPrinters()), QStringList({"a", "b"}));

        // The add is the first write; it stores a, b, c under kKey and moves the two unreadable
        // texts, in their original order, to kAside.
        mirevo::test::awaitTask(printer.addPrinter(makePrinter("c", "C", PrinterInterface::usb)));
        QCOMPARE(storedIds(), QStringList({"a", "b", "c"}));
        QCOMPARE(Preferences::getStringList(kAside), QStringList({broken, QStringLiteral("not json")}));

        // A later run reads the same list and keeps the same entries aside, once each.
        PureBitmapPrinter again;
        mirevo::test::awaitTask(again.initialize());
        // The removal forces a second write after a fresh load; a size of 2 rather than 4 shows
        // that texts already aside are not appended to kAside again.
        mirevo::test::awaitTask(again.removePrinter(QStringLiteral("c")));
        QCOMPARE(Preferences::getStringList(kAside).size(), 2);
    }

    // Adding an id that is already saved keeps both entries, so the list is same, other, same; the
    // rules below are checked against that duplicate.
    void listRulesForDuplicateAndUnknownIds()
    {
        TempEnv env;
        PureBitmapPrinter printer;
        mirevo::test::awaitTask(printer.addPrinter(makePrinter("same", "First", PrinterInterface::wifi)));
        mirevo::test::awaitTask(printer.addPrinter(makePrinter("other", "Other", PrinterInterface::usb)));
        mirevo::test::awaitTask(printer.addPrinter(makePrinter("same", "Second", PrinterInterface::wifi)));

        // An update replaces only the first entry with a matching id: index 0 is renamed while
        // index 2 keeps "Second".
        mirevo::test::awaitTask(printer.updatePrinter(makePrinter("same", "Renamed", PrinterInterface::wifi)));
        QCOMPARE(printer.savedPrinters()[0].name, QStringLiteral("Renamed"));
        QCOMPARE(printer.savedPrinters()[2].name, QStringLiteral("Second"));

        // An update for an id nobody has changes, notifies and writes nothing.
        Preferences::setStringList(kKey, {});
        // The spy is created after the store is cleared, so it counts only the notifications that
        // follow.
        QSignalSpy changed(&printer, &PureBitmapPrinter::changed);
        mirevo::test::awaitTask(printer.updatePrinter(makePrinter("nobody", "N", PrinterInterface::usb)));
        QCOMPARE(changed.count(), 0);
        // The store was emptied just before; it is still empty, which shows that no write
        // happened.
        QVERIFY(Preferences::getStringList(kKey).isEmpty());

        // Removal drops every entry with the id, both "same" records, leaving only "other" in
        // memory and in the store.
        mirevo::test::awaitTask(printer.removePrinter(QStringLiteral("same")));
        QCOMPARE(idsOf(printer.savedPrinters()), QStringList({"other"}));
        QCOMPARE(storedIds(), QStringList({"other"}));

        // Removing an id that is not saved still notifies and writes.
        Preferences::setStringList(kKey, {});
        // The store was emptied just before, so "other" reappearing in it proves that this removal
        // of an unknown id wrote the list.
        mirevo::test::awaitTask(printer.removePrinter(QStringLiteral("ghost")));
        // Two notifications: one for removing "same", one for removing "ghost"; the update of
        // "nobody" added none.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(storedIds(), QStringList({"other"}));
    }

    void connectMatrix_data()
    {
        // Columns: interface; whether the device keeps its address; whether the fake link's open
        // succeeds; the connect result; whether a link is held afterwards; and how many opens were
        // tried.
        QTest::addColumn<int>("iface");
        QTest::addColumn<bool>("hasAddress");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("linkHeld");
        QTest::addColumn<int>("opensTried");
        // USB reports connected without opening any link, even though opens is false.
        QTest::newRow("usb at once") << int(PrinterInterface::usb) << true << false << true << false << 0;
        QTest::newRow("bluetooth opens") << int(PrinterInterface::bluetooth) << true << true << true << true << 1;
        // One open attempt is made and it fails, so the connect returns false and no link is held.
        QTest::newRow("bluetooth unreachable") << int(PrinterInterface::bluetooth) << true << false << false << false << 1;
        // Without an address no open is attempted, even though an open would succeed, and the
        // connect fails.
        QTest::newRow("bluetooth without address") << int(PrinterInterface::bluetooth) << false << true << false << false << 0;
        QTest::newRow("wifi opens") << int(PrinterInterface::wifi) << true << true << true << true << 1;
        // Ethernet follows the same path as wifi: one attempt, refused here.
        QTest::newRow("ethernet refused") << int(PrinterInterface::ethernet) << true << false << false << false << 1;
    }
    void connectMatrix()
    {
        QFETCH(int, iface);
        QFETCH(bool, hasAddress);
        QFETCH(bool, opens);
        QFETCH(bool, connected);
        QFETCH(bool, linkHeld);
        QFETCH(int, opensTried);
        TempEnv env;
        PureBitmapPrinter printer;
        // Replaces the printer's link factory with fakes whose counters (opened, closes, sent,
        // sentTo, alive) the test reads back.
        auto links = installFakeLinks(printer);
        links->opens = opens;
        PrinterDevice device = makeDevice("dev", PrinterInterface(iface));
        if (!hasAddress)
            device.address.reset();
        device.status = PrinterStatus::connecting; // kept as given
        QSignalSpy changed(&printer, &PureBitmapPrinter::changed);
        // The task's value is the connect outcome, and isConnected agrees with it in every row.
        QCOMPARE(mirevo::test::awaitTask(printer.connectToPrinter(device)), connected);
        QCOMPARE(printer.isConnected(), connected);
        // The device becomes the active one even when connecting fails, and it compares equal to
        // the device as passed in.
        QVERIFY(printer.activeDevice() && *printer.activeDevice() == device);
        QCOMPARE(printer.link() != nullptr, linkHeld);
        QCOMPARE(links->opened.size(), opensTried);
        // Exactly two change notifications per connect in every row, whatever the outcome.
        QCOMPARE(changed.count(), 2);

        mirevo::test::awaitTask(printer.disconnectPrinter());
        // Disconnecting clears the active device, the connected flag and the link together.
        QVERIFY(!printer.activeDevice() && !printer.isConnected() && !printer.link());
        // Only a link that was actually held is closed, once; USB and failed connects close
        // nothing.
        QCOMPARE(links->closes, linkHeld ? 1 : 0);
    }

    void aNewLinkOrAnotherActivePrinterClosesTheHeldLink()
    {
        TempEnv env;
        PureBitmapPrinter printer;
        auto links = installFakeLinks(printer);
        // First connect holds a bluetooth link; the second connect, to a wifi device, replaces it.
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice("one", PrinterInterface::bluetooth))));
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice("10.0.0.5:9100", PrinterInterface::wifi))));
        // Replacing the link closes the previous one exactly once.
        QCOMPARE(links->closes, 1);
        // alive counts fake links not yet destroyed; flushing deferred deletions lets the count
        // show the replaced link destroyed, leaving 1.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the replaced link goes
        QCOMPARE(links->alive, 1);

        // Making the same printer active keeps the connection; another one drops it.
        PrinterConfig same = makePrinter("10.0.0.5:9100", "Net", PrinterInterface::wifi,
                                         makeDevice("10.0.0.5:9100", PrinterInterface::wifi));
        // The config's device matches the connected one in id and address, so the link and
        // connection stay.
        mirevo::test::awaitTask(printer.setActivePrinter(same));
        QVERIFY(printer.isConnected() && printer.link());
        // A different printer becomes active: the link is dropped, giving the second close, and
        // nothing is connected.
        mirevo::test::awaitTask(printer.setActivePrinter(makePrinter("usb1", "USB", PrinterInterface::usb)));
        QVERIFY(!printer.isConnected() && !printer.link());
        QCOMPARE(links->closes, 2);
        QCOMPARE(printer.activeDevice()->id, QStringLiteral("usb1"));
        // The new active device reports ready even though no link is held.
        QCOMPARE(printer.activeDevice()->status, PrinterStatus::ready);
    }

    void activeDeviceTakesTheDeviceIdNotThePrinterId()
    {
        TempEnv env;
        PureBitmapPrinter printer;
        PrinterDevice device = makeDevice("AA:BB", PrinterInterface::bluetooth);
        // Discovery data on the saved device, checked below to be absent from the active device.
        device.signalStrength = 80;
        const PrinterConfig p = makePrinter("printer-id", "P", PrinterInterface::bluetooth, device);
        mirevo::test::awaitTask(printer.addPrinter(p));
        mirevo::test::awaitTask(printer.setActivePrinter(p));
        // The active device is identified by the device id "AA:BB", not by the printer id.
        QCOMPARE(printer.activeDevice()->id, QStringLiteral("AA:BB"));
        // The signal strength of 80 is not carried over into the active device.
        QVERIFY(!printer.activeDevice()->signalStrength);
        // The saved printer stays the active one through its device.
        QCOMPARE(printer._getActiveConfig()->id, QStringLiteral("printer-id"));

        // Removing the active printer clears it.
        mirevo::test::awaitTask(printer.addPrinter(makePrinter("AA:BB", "Q", PrinterInterface::bluetooth, device)));
        // With a second saved printer whose own id equals the active device id, the lookup now
        // resolves to "Q" instead of "printer-id".
        QCOMPARE(printer._getActiveConfig()->name, QStringLiteral("Q"));
        // Removing "AA:BB" clears the active device even though "printer-id", with the same
        // device, is still saved.
        mirevo::test::awaitTask(printer.removePrinter(QStringLiteral("AA:BB")));
        QVERIFY(!printer.activeDevice());
    }

    void removingTheActivePrinterDisconnectsIt_data()
    {
        // Columns: the saved printer's id, its device's address, which id is removed, and whether
        // the active printer should remain afterwards.
        QTest::addColumn<QString>("printerId");
        QTest::addColumn<QString>("deviceAddress");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<bool>("stillActive");
        QTest::newRow("saved id is the device's") << "10.0.0.5:9100" << "10.0.0.5:9100" << "10.0.0.5:9100" << false;
        // The active printer is still recognised by its saved id when that id differs from its
        // device's address, so removing it disconnects.
        QTest::newRow("saved id differs from the device's") << "10.0.0.5:9100" << "10.0.0.9:9100" << "10.0.0.5:9100" << false;
        QTest::newRow("another printer removed") << "10.0.0.5:9100" << "10.0.0.9:9100" << "other" << true;
    }
    void removingTheActivePrinterDisconnectsIt()
    {
        QFETCH(QString, printerId);
        QFETCH(QString, deviceAddress);
        QFETCH(QString, removed);
        QFETCH(bool, stillActive);
        TempEnv env;
        PureBitmapPrinter printer;
        auto links = installFakeLinks(printer);
        const PrinterConfig p = makePrinter(printerId, "Kasa", PrinterInterface::wifi,
                                            makeDevice(deviceAddress, PrinterInterface::wifi));
        mirevo::test::awaitTask(printer.addPrinter(p));
        mirevo::test::awaitTask(printer.addPrinter(makePrinter("other", "Kitas", PrinterInterface::usb)));
        mirevo::test::awaitTask(printer.setActivePrinter(p));
        // Connects to the active device, so a link is held before the removal.
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(*printer.activeDevice())));

        mirevo::test::awaitTask(printer.removePrinter(removed));
        QCOMPARE(bool(printer.activeDevice()), stillActive);
        QCOMPARE(printer.isConnected(), stillActive);
        // Removing the active printer closes its link exactly once; removing another printer
        // closes nothing.
        QCOMPARE(links->closes, stillActive ? 0 : 1);
        // A test print goes only to a printer still saved.
        QCOMPARE(bool(printer.link()), stillActive);
        if (stillActive) {
            QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
            // sentTo records the address each fake send went to; only the active device's address
            // appears.
            QCOMPARE(links->sentTo, QStringList({deviceAddress}));
        }
    }

    // Another saved printer whose device has the active device's id (an edited network
    // printer keeps its first address as its id, so two records can reach one address):
    // deleting or editing it leaves the active printer connected, saved and printing where it
    // did.
    void aPrinterSharingTheActiveDeviceLeavesItAlone_data()
    {
        // True deletes the other printer; false edits it to point at another address.
        QTest::addColumn<bool>("deleted");
        QTest::newRow("the other printer deleted") << true;
        QTest::newRow("the other printer edited to another address") << false;
    }
    void aPrinterSharingTheActiveDeviceLeavesItAlone()
    {
        QFETCH(bool, deleted);
        TempEnv env;
        PureBitmapPrinter printer;
        auto links = installFakeLinks(printer);
        const QString address = QStringLiteral("10.0.0.5:9100");
        const PrinterConfig active =
            makePrinter(address, "Kasa", PrinterInterface::wifi, makeDevice(address, PrinterInterface::wifi));
        // A different printer id, but the same device address as the active printer.
        const PrinterConfig other = makePrinter(QStringLiteral("10.0.0.7:9100"), "Sandėlis", PrinterInterface::wifi,
                                                makeDevice(address, PrinterInterface::wifi));
        mirevo::test::awaitTask(printer.addPrinter(active));
        mirevo::test::awaitTask(printer.addPrinter(other));
        mirevo::test::awaitTask(printer.setActivePrinter(active));
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(*printer.activeDevice())));

        if (deleted) {
            mirevo::test::awaitTask(printer.removePrinter(other.id));
        } else {
            PrinterConfig edited = other;
            edited.name = QStringLiteral("Sandėlis 2");
            // The edit moves only the other record's device; the active device keeps its address.
            edited.device = makeDevice(QStringLiteral("10.0.0.8:9100"), PrinterInterface::wifi);
            mirevo::test::awaitTask(printer.updatePrinter(edited));
        }
        QCOMPARE(printer.savedPrinters().size(), deleted ? 1 : 2);
        QVERIFY(printer.activeDevice());
        // The active device still has the original address after either change.
        QCOMPARE(printer.activeDevice()->address, std::optional<QString>(address));
        QVERIFY(printer.isConnected() && printer.link());
        // No close: the held link survived the change to the other record.
        QCOMPARE(links->closes, 0);
        // The active config is still "Kasa", not the record that shared its device.
        QCOMPARE(printer._getActiveConfig()->name, QStringLiteral("Kasa"));
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        QCOMPARE(links->sentTo, QStringList({address}));
    }

    void editingTheActivePrinter_data()
    {
        // Columns: the address the active printer is edited to, and whether the held link should
        // survive the edit.
        QTest::addColumn<QString>("newAddress");
        QTest::addColumn<bool>("linkKept");
        QTest::newRow("another address drops the link") << "10.0.0.9:9100" << false;
        // Same host but port 9101 instead of 9100 still counts as another address, so the link is
        // dropped.
        QTest::newRow("another port drops the link") << "10.0.0.5:9101" << false;
        // The address is unchanged and only the name differs, so the connection is kept.
        QTest::newRow("only the name changes: the link stays") << "10.0.0.5:9100" << true;
    }
    void editingTheActivePrinter()
    {
        QFETCH(QString, newAddress);
        QFETCH(bool, linkKept);
        TempEnv env;
        PureBitmapPrinter printer;
        auto links = installFakeLinks(printer);
        const QString old = QStringLiteral("10.0.0.5:9100");
        const PrinterConfig saved = makePrinter(old, "Kasa", PrinterInterface::wifi, makeDevice(old, PrinterInterface::wifi));
        mirevo::test::awaitTask(printer.addPrinter(saved));
        // Connecting to the saved device makes it active and holds a link before the edit.
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(*saved.device)));

        PrinterConfig edited = saved;
        edited.name = QStringLiteral("Kasa 2");
        edited.device = makeDevice(newAddress, PrinterInterface::wifi);
        // The update is to the active printer itself; the link stays only if the device address is
        // unchanged.
        mirevo::test::awaitTask(printer.updatePrinter(edited));
        QCOMPARE(printer.isConnected(), linkKept);
        QCOMPARE(bool(printer.link()), linkKept);
        QCOMPARE(links->closes, linkKept ? 0 : 1);
        // Still the active printer, now standing for the edited device.
        QCOMPARE(printer._getActiveConfig()->name, QStringLiteral("Kasa 2"));
        // The active device now carries the edited address.
        QCOMPARE(printer.activeDevice()->address, std::optional<QString>(newAddress));

        // The next receipt reaches the edited address and no other.
        if (!linkKept)
            QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(*edited.device)));
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        // Exactly one send, and it went to the new address; the old one received nothing.
        QCOMPARE(links->sentTo, QStringList({newAddress}));
    }

    void aLinkToAnotherDeviceIsNeverPrintedTo()
    {
        TempEnv env;
        PureBitmapPrinter printer;
        auto links = installFakeLinks(printer);
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice("10.0.0.5:9100", PrinterInterface::wifi))));
        // Another printer of the same device id but at another address becomes active.
        mirevo::test::awaitTask(printer.setActivePrinter(
            makePrinter("p", "P", PrinterInterface::wifi, makeDevice("10.0.0.5:9100", PrinterInterface::wifi, QStringLiteral("10.0.0.6:9100")))));
        // The link is dropped because the address differs, even though the device id matches the
        // held link's.
        QVERIFY(!printer.link());
        QVERIFY(!printer.isConnected());
        // The old link received nothing.
        QVERIFY(links->sent.isEmpty());
    }

    // A USB printer found under /dev gets the receipt's bytes straight through its device
    // file (here a pseudo-terminal, a real character device under /dev).
    void usbPrinterPrintsToItsDeviceFile()
    {
        TempEnv env;
        // The far end's /dev/pts path serves as the printer's device address.
        PseudoTerminal device;
        if (!device.ok())
            QSKIP("no pseudo-terminal to stand for a printer's device file");
        PureBitmapPrinter printer; // the system links
        bool printedBySystem = false;
        // The system print service is replaced by a stub that only records whether it ran; the
        // receipt must not take this path.
        printer.setSystemPrint([&](const TestReceiptPage &) -> QCoro::Task<PureBitmapPrinter::SystemPrintResult> {
            printedBySystem = true;
            co_return PureBitmapPrinter::SystemPrintResult{QStringLiteral("Default"), {}};
        });
        // A pseudo-terminal under /dev passes the device-file check, so a file link is used.
        QVERIFY(isPrinterDeviceFile(device.path));
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(device.path, PrinterInterface::usb))));
        QVERIFY(printer.link());
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        // The receipt is rebuilt here to know the expected bytes; the comparison relies on the
        // same printer producing the same bytes each time.
        const QByteArray receipt = printer._createUtf8EscPosReceipt();
        // Waits until that many bytes arrive at the near end, then compares them with the receipt.
        QCOMPARE(device.read(receipt.size()), receipt);
        // The device file took the receipt, so the system print service was never called.
        QVERIFY(!printedBySystem);
    }

    // A USB address that is no device file a link may write to: no link, and the printer
    // counts as connected, as a USB printer without a device file does (its receipt goes
    // through the system print service); no byte can reach that path. A device file that
    // opens but refuses the bytes fails the print, and it is not sent another way.
    void usbAddressesThatAreNoPrinterDevice_data()
    {
        // Columns: the USB address given, and whether it passes the device-file check and so gets
        // a link.
        QTest::addColumn<QString>("address"); // "{file}": an ordinary file in a temporary folder
        QTest::addColumn<bool>("linkHeld");
        QTest::newRow("a device file that is not there") << "/dev/usb/lp9" << false;
        // The placeholder is replaced by an absolute path, giving for example "/dev/../tmp/x/lp0",
        // a path under /dev in name only.
        QTest::newRow("\"..\" out of /dev to an ordinary file") << "/dev/..{file}" << false;
        // /dev/stdout is a symbolic link, so it is not accepted as a device file.
        QTest::newRow("a symbolic link under /dev") << "/dev/stdout" << false;
        // A bare port name with no path yields no link.
        QTest::newRow("a name that is no path") << "USB001" << false;
        // /dev/full accepts being opened but fails every write, so it holds a link whose print
        // must fail.
        QTest::newRow("a device that refuses every write") << "/dev/full" << true;
    }
    void usbAddressesThatAreNoPrinterDevice()
    {
        QFETCH(QString, address);
        QFETCH(bool, linkHeld);
        TempEnv env;
        QTemporaryDir dir;
        // An empty ordinary file; the ".." row points at it, and its size is checked at the end.
        const QString file = dir.filePath(QStringLiteral("lp0"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Only the ".." row contains the placeholder; the other addresses pass through unchanged.
        address.replace(QStringLiteral("{file}"), file);
        if (address == u"/dev/full" && !QFileInfo::exists(address))
            QSKIP("no /dev/full here");
        PureBitmapPrinter printer; // the system links
        int printedBySystem = 0;
        printer.setSystemPrint([&](const TestReceiptPage &) -> QCoro::Task<PureBitmapPrinter::SystemPrintResult> {
            ++printedBySystem;
            co_return PureBitmapPrinter::SystemPrintResult{QStringLiteral("Default"), {}};
        });
        // Only /dev/full passes the device-file check among these rows.
        QCOMPARE(isPrinterDeviceFile(address), linkHeld);
        // The connect succeeds in every row, with or without a link.
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(address, PrinterInterface::usb))));
        QVERIFY(printer.isConnected());
        QCOMPARE(bool(printer.link()), linkHeld);
        if (linkHeld) {
            // The write to /dev/full fails, so the print fails and the system print stub is not
            // tried instead.
            QVERIFY(!mirevo::test::awaitTask(printer.printTestReceipt()));
            QCOMPARE(printedBySystem, 0);
        }
        // The ordinary file is still empty in every row, the ".." row included.
        QCOMPARE(QFileInfo(file).size(), qint64(0));
    }

    // A printer whose device stops taking bytes (off, out of paper, unplugged): the wait is
    // bounded by the link's time-out on the app's clock, and the print fails without being
    // sent again; the link is then shown as not connected, and the next print opens it again.
    // One that takes them again within the time-out prints the whole receipt.
    void aDeviceThatStopsTakingBytes_data()
    {
        // False never resumes the device, so the print times out; true resumes it before the
        // time-out.
        QTest::addColumn<bool>("resumes");
        QTest::newRow("never again: the time-out") << false;
        QTest::newRow("again within the time-out") << true;
    }
    void aDeviceThatStopsTakingBytes()
    {
        QFETCH(bool, resumes);
        TempEnv env;
        // Created before the printer, so the link's time-out is measured on this clock and can be
        // driven without waiting in real time.
        FakeClock clock;
        PseudoTerminal device;
        if (!device.ok())
            QSKIP("no pseudo-terminal to stand for a printer's device file");
        PureBitmapPrinter printer;
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(device.path, PrinterInterface::usb))));
        // The device stops taking bytes only after the connect, so the link opened normally.
        device.stop();

        bool done = false;
        bool result = true;
        // Wraps the print in a coroutine so the test can advance the clock while the print is
        // still waiting.
        auto print = [&]() -> QCoro::Task<void> {
            result = co_await printer.printTestReceipt();
            done = true;
        };
        QCoro::Task<void> printing = print();
        // One millisecond short of the time-out, for example 4999 ms if the time-out were 5000;
        // the print must still be pending.
        clock.advanceMs(kPrinterLinkTimeoutMs - 1);
        // Lets the print react to the clock change before checking that it has not finished.
        QCoreApplication::processEvents();
        QVERIFY(!done);
        // Nothing got through while output was suspended.
        QVERIFY(device.readAll().isEmpty());
        if (resumes) {
            device.restart();
            // QTRY_VERIFY keeps the event loop running until the condition holds or its default
            // timeout passes.
            QTRY_VERIFY(done);
            QVERIFY(result);
            const QByteArray receipt = printer._createUtf8EscPosReceipt();
            QCOMPARE(device.read(receipt.size()), receipt);
        } else {
            // The last millisecond reaches the time-out, so the waiting print fails.
            clock.advanceMs(1);
            QTRY_VERIFY(done);
            QVERIFY(!result);
            QVERIFY(device.readAll().isEmpty());
            // The failed write closed the link, which says so; the printer back (plugged in,
            // switched on), the next print opens it again and prints.
            QVERIFY(!printer.isConnected());
            // The link object is still held but reports itself not connected, so the next print
            // reopens it.
            QVERIFY(!printer.link()->isConnected());
            device.restart();
            // With the device taking bytes again, this print reopens the link and the whole
            // receipt arrives.
            QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
            const QByteArray receipt = printer._createUtf8EscPosReceipt();
            QCOMPARE(device.read(receipt.size()), receipt);
            QVERIFY(printer.isConnected());
        }
        // The print task completed above in both rows; awaiting it here ends it while the locals
        // its lambda refers to are still alive.
        mirevo::test::awaitTask(std::move(printing));
    }

    void escPosStreamMatchesTheFixture()
    {
        PureBitmapPrinter printer;
        // The web address is part of the receipt's bytes, so it must match the value the fixture
        // was written for.
        printer.setReceiptWebAddress(QStringLiteral("www.mirevo.lt"));
        const QByteArray bytes = printer._createUtf8EscPosReceipt();
        const QByteArray golden = readHexFixture(fixturePath());
        // The size is checked first so that a damaged fixture fails on its length before the byte
        // comparison.
        QCOMPARE(golden.size(), 459 + 13);
        // Comparing spaced hex text makes a failure show exactly which bytes differ.
        QCOMPARE(bytes.toHex(' '), golden.toHex(' '));
        // The fixed opening and closing command bytes are checked directly, independent of the
        // fixture.
        QVERIFY(bytes.startsWith(QByteArray::fromHex("1b401b61011b4501")));
        QVERIFY(bytes.endsWith(QByteArray::fromHex("0a0a0a1d564110")));
        // The sequence 1b40 occurs exactly twice in the whole stream.
        QCOMPARE(bytes.count(QByteArray::fromHex("1b40")), 2);
    }

    void webAddressBytesAreTakenModulo256()
    {
        PureBitmapPrinter printer;
        // U+0105 is not Latin-1; its code is cut to its low byte rather than converted to a code
        // page.
        printer.setReceiptWebAddress(QStringLiteral("ą.lt"));
        const QByteArray bytes = printer._createUtf8EscPosReceipt();
        // The bytes after the address are unaffected by its non-ASCII letter.
        QVERIFY(bytes.contains(QByteArray::fromHex("2e6c740a0a0a0a1d")));
        QVERIFY(bytes.contains(QByteArray("!\n\x05" ".lt\n", 7))); // U+0105 -> 0x05
    }

    void codePageConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Lithuanian lower-case letters map to their code page 1257 byte values.
        QTest::newRow("lower") << QStringLiteral("ąčęėįšųūž") << QByteArray::fromHex("e0e8e6ebe1f0f8fbfe");
        QTest::newRow("upper") << QStringLiteral("ĄČĘĖĮŠŲŪŽ") << QByteArray::fromHex("c0c8c6cbc1d0d8dbde");
        // The euro sign becomes 0x80; ASCII and the newline pass through unchanged.
        QTest::newRow("euro and ascii") << QStringLiteral("12,50 €\n") << QByteArray("12,50 \x80\n");
        // Letters outside the table keep only their low seven bits: U+00E4 & 0x7F = 0x64, U+00FF &
        // 0x7F = 0x7F.
        QTest::newRow("other letters keep low seven bits") << QStringLiteral("äÿ") << QByteArray::fromHex("647f");
    }
    void codePageConversion()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(PureBitmapPrinter::_toCP1257(text).toHex(), bytes.toHex());
    }

    void asciiConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Lithuanian letters lose their diacritics, upper and lower case alike.
        QTest::newRow("letters") << QStringLiteral("ąčęėįšųūž ĄČĘĖĮŠŲŪŽ") << QByteArray("aceeisuuz ACEEISUUZ");
        // The euro sign is written out as the three letters EUR.
        QTest::newRow("euro") << QStringLiteral("12,50 €") << QByteArray("12,50 EUR");
        QTest::newRow("ascii unchanged") << QStringLiteral("Kaina: 12,50 EUR\n") << QByteArray("Kaina: 12,50 EUR\n");
        // Characters outside the table, including the arrow, become one '?' each.
        QTest::newRow("others become ?") << QStringLiteral("Ä→x") << QByteArray("??x");
    }
    void asciiConversion()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(PureBitmapPrinter::_toASCII(text), bytes);
    }

    void testReceiptGoesOverTheHeldLink()
    {
        TempEnv env;
        PureBitmapPrinter printer;
        auto links = installFakeLinks(printer);
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice("AA", PrinterInterface::bluetooth))));
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        // One print is one send, and it carries the whole receipt.
        QCOMPARE(links->sent.size(), 1);
        QCOMPARE(links->sent[0], printer._createUtf8EscPosReceipt());

        // Makes every later send on the fake link fail.
        links->sendFails = true;
        QVERIFY(!mirevo::test::awaitTask(printer.printTestReceipt()));
        QCOMPARE(links->sent.size(), 1); // not sent again
    }

    void networkPrinterReceivesExactlyTheStream()
    {
        TempEnv env;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray received;
        QTcpSocket *peer = nullptr;
        // Keeps the accepted socket and collects whatever it receives as it arrives.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
        });
        PureBitmapPrinter printer; // the real links
        const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(address, PrinterInterface::ethernet))));
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        const QByteArray expected = printer._createUtf8EscPosReceipt();
        // The bytes arrive through the event loop after the print task has returned, so the test
        // waits for the full size.
        QTRY_COMPARE(received.size(), expected.size());
        QCOMPARE(received, expected);

        // The printer hangs up: the next receipt fails instead of reporting success.
        mirevo::test::awaitTask(printer.disconnectPrinter());
        // Disconnecting closes the socket, which the server side sees as unconnected.
        QTRY_VERIFY(peer->state() == QAbstractSocket::UnconnectedState);
    }

    void theDevelopmentPrinterPrintsEachReceiptAsItArrives()
    {
        TempEnv env;
        FakeNetworkPrinter device;
        QVERIFY(device.listen(QHostAddress::LocalHost));
        int hangUps = 0;
        connect(&device, &FakeNetworkPrinter::tillDisconnected, this, [&] { ++hangUps; });
        PureBitmapPrinter printer;
        const QString address = QStringLiteral("127.0.0.1:%1").arg(device.serverPort());
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(address, PrinterInterface::wifi))));
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        // Both receipts are out while the till still holds the connection.
        QTRY_COMPARE(device.receipts().size(), 2);
        // No hang-up between the two prints: both went over the one connection.
        QCOMPARE(hangUps, 0);
        QVERIFY(printer.isConnected());
        QCOMPARE(device.receipts().first(), printer._createUtf8EscPosReceipt());
        // readable() renders a receipt as text; the test receipt's text starts with its heading.
        QVERIFY(FakeNetworkPrinter::readable(device.receipts().first()).startsWith(u"MIREVO TESTAS"));
        mirevo::test::awaitTask(printer.disconnectPrinter());
        QTRY_COMPARE(hangUps, 1);
        QCOMPARE(device.receipts().size(), 2); // nothing left over to print at the hang-up
    }

    void aNetworkPrinterThatHungUpWhileIdleIsReopenedForThePrint()
    {
        TempEnv env;
        FakeNetworkPrinter device;
        QVERIFY(device.listen(QHostAddress::LocalHost));
        PureBitmapPrinter printer; // the real TCP link
        const QString address = QStringLiteral("127.0.0.1:%1").arg(device.serverPort());
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(address, PrinterInterface::ethernet))));
        // The spy starts after the connect, so only changes caused by the hang-up and what follows
        // are counted.
        QSignalSpy changes(&printer, &PureBitmapPrinter::changed);

        device.hangUp(); // the printer drops the idle connection
        QTRY_VERIFY(!printer.isConnected()); // shown as it is
        // The dropped connection produced exactly one notification.
        QCOMPARE(changes.size(), 1);
        QVERIFY(printer.activeDevice()); // still the chosen printer

        // The print reopens the connection before sending.
        QVERIFY(mirevo::test::awaitTask(printer.printTestReceipt()));
        QTRY_COMPARE(device.receipts().size(), 1);
        QCOMPARE(device.receipts().first(), printer._createUtf8EscPosReceipt());
        // Two connections: the first connect and the reopening for the print.
        QCOMPARE(device.connectionsTaken(), 2);
        QVERIFY(printer.isConnected());

        // Gone for good: the one reopening fails, and so does the print.
        device.close();
        // close() stops listening and hangUp() drops the live connection, so the reopening attempt
        // has nowhere to connect.
        device.hangUp();
        QTRY_VERIFY(!printer.isConnected());
        // The one reopening attempt fails, so the print fails.
        QVERIFY(!mirevo::test::awaitTask(printer.printTestReceipt()));
        QVERIFY(!printer.isConnected());
        // No receipt was added by the failed print.
        QCOMPARE(device.receipts().size(), 1);
    }

    void aLinkThatWentAwayIsReopenedOnlyForANetworkPrinter_data()
    {
        // Columns: interface; whether the fake link's open succeeds after the hang-up; total
        // opens, counting the first connect; and whether the print succeeds.
        QTest::addColumn<PrinterInterface>("interface");
        QTest::addColumn<bool>("reopens");   // the printer answers again
        QTest::addColumn<int>("opens");      // opening attempts in all, the first connect included
        QTest::addColumn<bool>("printed");
        QTest::newRow("ethernet back") << PrinterInterface::ethernet << true << 2 << true;
        QTest::newRow("wifi back") << PrinterInterface::wifi << true << 2 << true;
        // The reopening is tried once and fails, so opens is 2 and nothing prints.
        QTest::newRow("ethernet still away") << PrinterInterface::ethernet << false << 2 << false;
        // Bluetooth is not reopened even though an open would succeed, so opens stays at 1 and the
        // print fails.
        QTest::newRow("bluetooth is not retried") << PrinterInterface::bluetooth << true << 1 << false;
    }
    void aLinkThatWentAwayIsReopenedOnlyForANetworkPrinter()
    {
        QFETCH(PrinterInterface, interface);
        QFETCH(bool, reopens);
        QFETCH(int, opens);
        QFETCH(bool, printed);
        TempEnv env;
        PureBitmapPrinter printer;
        auto links = installFakeLinks(printer);
        const QString address = interface == PrinterInterface::bluetooth ? QStringLiteral("AA:BB:CC:DD:EE:FF")
                                                                         : QStringLiteral("10.0.0.5:9100");
        QVERIFY(mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(address, interface))));
        // The cast holds only because installFakeLinks supplied the link; hangUp simulates the far
        // end going away.
        static_cast<FakePrinterLink *>(printer.link())->hangUp();
        QVERIFY(!printer.isConnected());

        // Controls whether the reopening attempted by the print succeeds.
        links->opens = reopens;
        QCOMPARE(mirevo::test::awaitTask(printer.printTestReceipt()), printed);
        QCOMPARE(links->opened.size(), opens);
        QCOMPARE(links->sent.size(), printed ? 1 : 0);
        // The connection is restored only when the print went through.
        QCOMPARE(printer.isConnected(), printed);
    }

    void networkPrinterThatRefusesGivesFalse()
    {
        TempEnv env;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // Closing the server frees the port, so the connect is refused.
        server.close(); // nothing listens there now
        PureBitmapPrinter printer;
        const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
        QVERIFY(!mirevo::test::awaitTask(printer.connectToPrinter(makeDevice(address, PrinterInterface::wifi))));
        QVERIFY(!printer.isConnected());
        // The refused device still becomes the active one.
        QCOMPARE(printer.activeDevice()->id, address);
    }

    void networkAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("with port") << "192.168.1.50:9100" << true << "192.168.1.50" << 9100;
        // Without a port the address gets 9100.
        QTest::newRow("bare host") << "10.0.0.5" << true << "10.0.0.5" << 9100;
        // Port 0 is rejected rather than treated as a default.
        QTest::newRow("port zero") << "10.0.0.5:0" << false << "" << 0;
        // 65536 does not fit the 16-bit port, so the address is rejected.
        QTest::newRow("port too big") << "10.0.0.5:65536" << false << "" << 0;
        // A port with no host is rejected.
        QTest::newRow("no host") << ":9100" << false << "" << 0;
    }
    void networkAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, ok);
        QString host;
        quint16 port = 0;
        // Host and port are compared only when the split succeeds; on failure nothing is checked
        // about them.
        QCOMPARE(splitNetworkAddress(address, &host, &port), ok);
        if (ok) {
            // QTEST compares the value against the column of the same name in the current row.
            QTEST(host, "host");
            QTEST(int(port), "port");
        }
    }

    void discoveryRunsUntilTheSearchEnds()
    {
        FakeClock clock;
        PureBitmapPrinter printer;
        // Replaces the platform search with a fake that records each start and stop and lets the
        // test decide when a search ends.
        FakeDeviceSearch *search = installFakeSearch(printer);
        // The task stays pending until the search ends; the scanning flag is set as soon as the
        // search starts.
        QCoro::Task<void> running = printer.startDiscovery(PrinterInterface::usb);
        QVERIFY(printer.isScanning());
        QVERIFY(printer.discoveredDevices().isEmpty());
        QCOMPARE(search->starts, QList<PrinterInterface>({PrinterInterface::usb}));

        // Ending the search hands over its devices, which completes the pending task.
        search->finish({makeDevice("/dev/usb/lp0", PrinterInterface::usb)});
        mirevo::test::awaitTask(std::move(running));
        QVERIFY(!printer.isScanning());
        const PrinterDiscoveryResult snapshot = printer.discoveryResult();
        QCOMPARE(snapshot.devices.size(), 1);
        // The snapshot's timestamp comes from the fake clock, so it equals the clock's current
        // time.
        QCOMPARE(snapshot.timestamp.local, clock.now());

        // A new search clears the list; stopping it clears the flag at once.
        QCoro::Task<void> second = printer.startDiscovery(PrinterInterface::bluetooth);
        // Starting a new search empties the list left by the previous one.
        QVERIFY(printer.discoveredDevices().isEmpty());
        // Stopping clears the flag at once and counts one stop; the task completes afterwards.
        printer.stopDiscovery();
        QVERIFY(!printer.isScanning());
        QCOMPARE(search->stops, 1);
        mirevo::test::awaitTask(std::move(second));
        QVERIFY(!printer.isScanning());
    }

    // The platform's own search, its Bluetooth agent reporting its error from inside its
    // start as it does on a machine without a Bluetooth service: the discovery fails (no
    // crash), the flag clears, and the next search starts afresh with a new agent.
    void bluetoothSearchThatFailsIsAFailedDiscovery()
    {
        FakeClock clock;
        PureBitmapPrinter printer;
        // QPointer becomes null if the agent is destroyed, so it can be compared with the next
        // agent safely.
        QPointer<QBluetoothDeviceDiscoveryAgent> agentSeen;
        int starts = 0;
        // The hook receives the platform agent at each start; on the first start it emits an error
        // from inside that start.
        std::unique_ptr<PrinterDeviceSearch> search = makeSystemDeviceSearch([&](QBluetoothDeviceDiscoveryAgent &agent) {
            agentSeen = &agent;
            if (++starts == 1)
                emit agent.errorOccurred(QBluetoothDeviceDiscoveryAgent::PoweredOffError);
        });
        // The spy is attached before the search is handed over, while it can still be reached
        // through search.
        QSignalSpy finished(search.get(), &PrinterDeviceSearch::finished);
        // The printer now owns the search.
        printer.setDeviceSearch(std::move(search));
        QCoro::Task<void> running = printer.startDiscovery(PrinterInterface::bluetooth);
        QVERIFY(printer.isScanning());
        QVERIFY(agentSeen);
        QCOMPARE(finished.count(), 0); // never from inside start()
        // The task ends with an error, which counts as a failed discovery.
        QVERIFY(!errorOf(std::move(running)).isEmpty());
        // finished arrives exactly once, after start returned.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!printer.isScanning());
        QVERIFY(printer.discoveredDevices().isEmpty());

        QPointer<QBluetoothDeviceDiscoveryAgent> failed = agentSeen;
        QCoro::Task<void> again = printer.startDiscovery(PrinterInterface::bluetooth);
        QVERIFY(printer.isScanning());
        // The new search uses a different agent: a destroyed one leaves failed null, and a live
        // one differs by address.
        QVERIFY(agentSeen != failed);
        printer.stopDiscovery();
        mirevo::test::awaitTask(std::move(again));
        QVERIFY(!printer.isScanning());
    }

    void aSearchStartedDuringASearchKeepsItsOwnEnd()
    {
        FakeClock clock;
        PureBitmapPrinter printer;
        FakeDeviceSearch *search = installFakeSearch(printer);
        QCoro::Task<void> first = printer.startDiscovery(PrinterInterface::bluetooth);
        // Each search run has its own id; the first one's is kept for the late report below.
        const quint64 firstSearch = search->current;
        QCoro::Task<void> second = printer.startDiscovery(PrinterInterface::usb);
        // The first search ended inside the second's start; the second runs on.
        QVERIFY(search->running() && search->current != firstSearch);
        QVERIFY(printer.isScanning());
        // The first search's task completes, but scanning continues for the second.
        mirevo::test::awaitTask(std::move(first));
        QVERIFY(printer.isScanning());
        // A late report of the ended search is not this search's device.
        search->lateReport(firstSearch, makeDevice("AA:BB", PrinterInterface::bluetooth));
        QVERIFY(printer.discoveredDevices().isEmpty());

        // Ending the current search delivers its single USB device.
        search->finish({makeDevice("/dev/usb/lp0", PrinterInterface::usb)});
        mirevo::test::awaitTask(std::move(second));
        QVERIFY(!printer.isScanning());
        // Only the device from the current search is listed; the late report left no trace.
        QCOMPARE(printer.discoveredDevices().size(), 1);
        QCOMPARE(printer.discoveredDevices().first().id, QStringLiteral("/dev/usb/lp0"));
    }
};

MIREVO_TEST(TestPrinterService)
#include "tst_printer_service.moc"
