#include "core/services/pure_bitmap_printer.h"

#include "core/services/preferences.h"
#include "core/utils/clock.h"

#include <QDebug>
#include <QFontDatabase>
#include <QHash>
#include <QPointer>

#include <QCoroSignal>

#include <stdexcept>

namespace mirevo {

namespace {

const QString kLithuanian = QStringLiteral("ąčęėįšųūž ĄČĘĖĮŠŲŪŽ\n");

void append(QByteArray &out, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        out.append(char(b & 0xFF));
}

// Texts that are ASCII by construction, one byte per character.
void appendAscii(QByteArray &out, const QString &text)
{
    for (QChar c : text)
        out.append(char(c.unicode() & 0xFF));
}

QString repeated(char c, int n)
{
    return QString(n, QLatin1Char(c)) + u'\n';
}

} // namespace

PureBitmapPrinter &PureBitmapPrinter::instance()
{
    static PureBitmapPrinter *service = new PureBitmapPrinter; // lives for the run
    return *service;
}

PureBitmapPrinter::PureBitmapPrinter(QObject *parent)
    : QObject(parent)
    , m_linkFactory(&makeSystemPrinterLink)
{
}

PureBitmapPrinter::~PureBitmapPrinter() = default;

void PureBitmapPrinter::setDeviceSearch(std::unique_ptr<PrinterDeviceSearch> search)
{
    m_search = std::move(search);
    m_searchId = 0;
    if (!m_search)
        return;
    connect(m_search.get(), &PrinterDeviceSearch::deviceFound, this, [this](quint64 id, const PrinterDevice &device) {
        // Only the current search's devices: an ended one's late reports are not this list's.
        if (!m_isScanning || id != m_searchId)
            return;
        m_discoveredDevices.append(device);
        emit changed();
    });
}

PrinterDiscoveryResult PureBitmapPrinter::discoveryResult() const
{
    PrinterDiscoveryResult r;
    r.devices = m_discoveredDevices;
    r.isScanning = m_isScanning;
    r.timestamp = PrinterTimestamp::fromDateTime(Clock::instance().now());
    return r;
}

// --- saved printers ---------------------------------------------------------------------

QCoro::Task<void> PureBitmapPrinter::initialize()
{
    const QStringList stored = Preferences::getStringList(QString::fromLatin1(kStorageKey));
    // Entries set aside by an earlier run stay aside until someone mends or removes them.
    QStringList unreadable = Preferences::getStringList(QString::fromLatin1(kUnreadableKey));
    m_savedPrinters.clear();
    for (const QString &text : stored) {
        try {
            m_savedPrinters.append(printerConfigFromStoredText(text));
        } catch (const std::exception &e) {
            // One damaged entry must not cost the others, nor itself at the next write.
            qWarning("A saved printer could not be read and is kept aside: %s", e.what());
            if (!unreadable.contains(text))
                unreadable.append(text);
        }
    }
    m_unreadable = unreadable;
    emit changed();
    co_return;
}

void PureBitmapPrinter::store(const QList<PrinterConfig> &printers)
{
    QStringList texts;
    texts.reserve(printers.size());
    for (const PrinterConfig &p : printers)
        texts.append(printerConfigToStoredText(p));
    Preferences::setStringList(QString::fromLatin1(kStorageKey), texts);
    if (m_unreadable.isEmpty())
        Preferences::remove(QString::fromLatin1(kUnreadableKey));
    else
        Preferences::setStringList(QString::fromLatin1(kUnreadableKey), m_unreadable);
}

// Each change is written first and only then shown: a list the device did not take
// (PreferencesWriteError, a full or read-only disk) leaves the printers as they were, and
// the caller says so, rather than showing a printer that is gone after a restart.
QCoro::Task<void> PureBitmapPrinter::addPrinter(PrinterConfig printer)
{
    QList<PrinterConfig> next = m_savedPrinters;
    next.append(std::move(printer));
    store(next);
    m_savedPrinters = std::move(next);
    emit changed();
    co_return;
}

QCoro::Task<void> PureBitmapPrinter::updatePrinter(PrinterConfig printer)
{
    for (qsizetype i = 0; i < m_savedPrinters.size(); ++i) {
        if (m_savedPrinters[i].id != printer.id)
            continue;
        // The active printer edited to another device: the held link still reaches the old
        // one, and the next test print would go there. Drop it and make the edited device
        // the active one, not connected.
        const bool retarget = isActiveRecord(m_savedPrinters[i]) && !samePrintTarget(m_savedPrinters[i], printer);
        QList<PrinterConfig> next = m_savedPrinters;
        next[i] = std::move(printer);
        store(next);
        m_savedPrinters = std::move(next);
        if (retarget) {
            ++m_connectGeneration;
            m_isConnected = false;
            m_activeDevice = activeDeviceFor(m_savedPrinters[i]);
            // The edited record stays the active one although its id may no longer be its
            // device's (a network printer keeps its first address as its id).
            m_activeRecordId = m_savedPrinters[i].id;
        }
        emit changed();
        if (retarget)
            co_await dropLink();
        co_return;
    }
}

QCoro::Task<void> PureBitmapPrinter::removePrinter(QString id)
{
    QList<PrinterConfig> next = m_savedPrinters;
    // The active printer goes with the record whose id is its device's, and with the record
    // made active whatever its device's id: a deleted printer must not stay printable. A
    // record that only shares the active device's id leaves it alone.
    const bool removesActive = m_activeDevice && (m_activeDevice->id == id || m_activeRecordId == id);
    next.removeIf([&](const PrinterConfig &p) { return p.id == id; });
    store(next);
    m_savedPrinters = std::move(next);
    if (removesActive) {
        try {
            co_await disconnectPrinter();
        } catch (...) {
            // The removal goes on whatever the printer did.
        }
    }
    emit changed();
}

bool PureBitmapPrinter::isActiveRecord(const PrinterConfig &p) const
{
    return m_activeDevice && (p.id == m_activeDevice->id || m_activeRecordId == p.id);
}

bool PureBitmapPrinter::sameDevice(const PrinterDevice &a, const PrinterDevice &b)
{
    return a.id == b.id && a.address == b.address && a.interface == b.interface;
}

bool PureBitmapPrinter::samePrintTarget(const PrinterConfig &a, const PrinterConfig &b)
{
    if (bool(a.device) != bool(b.device))
        return false;
    if (!a.device)
        return a.interface == b.interface;
    return a.device->id == b.device->id && a.device->address == b.device->address
        && a.device->interface == b.device->interface;
}

PrinterDevice PureBitmapPrinter::activeDeviceFor(const PrinterConfig &printer)
{
    PrinterDevice d;
    if (printer.device) {
        d.id = printer.device->id;
        d.name = printer.device->name;
        d.address = printer.device->address;
        d.interface = printer.device->interface;
        d.model = printer.device->model;
    } else {
        d.id = printer.id;
        d.name = printer.name;
        d.interface = printer.interface;
        d.model = printer.model;
    }
    d.isConnected = false;
    d.status = PrinterStatus::ready;
    return d;
}

std::optional<PrinterConfig> PureBitmapPrinter::_getActiveConfig() const
{
    if (!m_activeDevice)
        return std::nullopt;
    for (const PrinterConfig &p : m_savedPrinters)
        if (p.id == m_activeDevice->id)
            return p;
    // The record made active stays so while saved, also when its device's id is not its
    // own (an edited network printer keeps its first address as its id).
    if (m_activeRecordId)
        for (const PrinterConfig &p : m_savedPrinters)
            if (p.id == *m_activeRecordId)
                return p;
    return std::nullopt;
}

// --- active device and link -------------------------------------------------------------

QCoro::Task<void> PureBitmapPrinter::dropLink()
{
    std::unique_ptr<PrinterLink> link = std::move(m_link);
    if (!link)
        co_return;
    QPointer<PrinterLink> guard(link.get());
    try {
        if (link->isConnected())
            co_await link->close();
    } catch (...) {
    }
    // Deleted on the loop, after any wait of its own has returned.
    if (guard)
        link.release()->deleteLater();
}

QCoro::Task<void> PureBitmapPrinter::setActivePrinter(PrinterConfig printer)
{
    const PrinterDevice d = activeDeviceFor(printer);
    // A different printer does not inherit the connection of the one before it: the
    // test print would otherwise send its bytes to the wrong printer.
    const bool samePrinter = m_activeDevice && sameDevice(*m_activeDevice, d);
    m_activeDevice = d;
    m_activeRecordId = printer.id;
    if (!samePrinter) {
        ++m_connectGeneration;
        m_isConnected = false;
    }
    emit changed();
    if (!samePrinter)
        co_await dropLink();
}

QCoro::Task<bool> PureBitmapPrinter::connectToPrinter(PrinterDevice device)
{
    const quint64 generation = ++m_connectGeneration;
    // Connecting the active printer's own device keeps its saved record the active one; any
    // other device stands for no record but its own id.
    if (!m_activeDevice || !sameDevice(*m_activeDevice, device))
        m_activeRecordId.reset();
    m_activeDevice = device;
    m_isConnected = false;
    emit changed();
    co_await dropLink();
    if (generation != m_connectGeneration)
        co_return false;

    std::unique_ptr<PrinterLink> link = m_linkFactory ? m_linkFactory(device) : nullptr;
    if (!link) {
        // A USB printer without a device file prints through the system print service:
        // nothing to open. Other devices without a link cannot be reached.
        m_isConnected = device.interface == PrinterInterface::usb;
    } else {
        QPointer<PureBitmapPrinter> self(this);
        PrinterLink *raw = link.get();
        bool opened = false;
        try {
            opened = co_await raw->open();
        } catch (...) {
            opened = false;
        }
        if (!self)
            co_return false;
        if (generation != m_connectGeneration) {
            // A later connect or disconnect took over while this one waited.
            if (opened)
                co_await raw->close();
            link.release()->deleteLater();
            co_return false;
        }
        if (opened && raw->isConnected()) {
            m_link = std::move(link);
            m_linkDevice = device;
            m_isConnected = true;
            // A link that goes away is shown as it is, not as still connected.
            connect(raw, &PrinterLink::lost, this, [this, raw] {
                if (m_link.get() != raw || !m_isConnected)
                    return;
                m_isConnected = false;
                emit changed();
            });
        } else {
            link.release()->deleteLater();
            // A USB printer whose device file does not open prints as any USB printer does,
            // through the system print service.
            m_isConnected = device.interface == PrinterInterface::usb;
        }
    }
    emit changed();
    co_return m_isConnected;
}

QCoro::Task<void> PureBitmapPrinter::disconnectPrinter()
{
    ++m_connectGeneration;
    co_await dropLink();
    m_isConnected = false;
    m_activeDevice.reset();
    m_activeRecordId.reset();
    emit changed();
}

// --- discovery --------------------------------------------------------------------------

QCoro::Task<void> PureBitmapPrinter::startDiscovery(PrinterInterface interface)
{
    if (!m_search)
        setDeviceSearch(makeSystemDeviceSearch());
    const quint64 generation = ++m_searchGeneration;
    m_isScanning = true;
    m_discoveredDevices.clear();
    emit changed();
    QPointer<PureBitmapPrinter> self(this);
    QPointer<PrinterDeviceSearch> search(m_search.get());
    // Starting ends a search still running, whose end is reported during start(): only the
    // end that carries this search's own number ends the wait.
    QList<quint64> ended;
    QHash<quint64, QString> failures;
    QObject watch;
    connect(search.data(), &PrinterDeviceSearch::finished, &watch, [&ended](quint64 id) { ended.append(id); });
    connect(search.data(), &PrinterDeviceSearch::failed, &watch,
            [&failures](quint64 id, const QString &reason) { failures.insert(id, reason); });
    m_searchId = 0;
    quint64 mine = 0;
    try {
        mine = search->start(interface);
    } catch (...) {
        // A search that cannot start is no search: the flag clears before the caller hears.
        if (generation == m_searchGeneration) {
            m_isScanning = false;
            emit changed();
        }
        throw;
    }
    if (generation == m_searchGeneration)
        m_searchId = mine;
    // Awaited only while this search is the current one; stop() or a newer start ends it.
    while (!ended.contains(mine) && self && search && m_isScanning && generation == m_searchGeneration) {
        const quint64 id = co_await qCoro(search.data(), &PrinterDeviceSearch::finished);
        ended.append(id);
    }
    if (!self || generation != m_searchGeneration)
        co_return;
    m_isScanning = false;
    emit changed();
    // A search that could not run is the caller's failure to show, not an empty result.
    if (const auto it = failures.constFind(mine); it != failures.cend())
        throw std::runtime_error("the printer search failed: " + it->toStdString());
}

void PureBitmapPrinter::stopDiscovery()
{
    ++m_searchGeneration;
    m_isScanning = false;
    if (m_search)
        m_search->stop();
    emit changed();
}

// --- test receipt -----------------------------------------------------------------------

QByteArray PureBitmapPrinter::_toCP1257(const QString &text)
{
    static const QHash<char16_t, char> table = {
        {u'ą', char(0xE0)}, {u'č', char(0xE8)}, {u'ę', char(0xE6)}, {u'ė', char(0xEB)}, {u'į', char(0xE1)},
        {u'š', char(0xF0)}, {u'ų', char(0xF8)}, {u'ū', char(0xFB)}, {u'ž', char(0xFE)}, {u'Ą', char(0xC0)},
        {u'Č', char(0xC8)}, {u'Ę', char(0xC6)}, {u'Ė', char(0xCB)}, {u'Į', char(0xC1)}, {u'Š', char(0xD0)},
        {u'Ų', char(0xD8)}, {u'Ū', char(0xDB)}, {u'Ž', char(0xDE)}, {u'€', char(0x80)},
    };
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (const auto it = table.constFind(code); it != table.cend())
            out.append(*it);
        else
            out.append(char(code <= 127 ? code : (code & 0x7F)));
    }
    return out;
}

QByteArray PureBitmapPrinter::_toASCII(const QString &text)
{
    static const std::pair<const char16_t *, const char *> replacements[] = {
        {u"ą", "a"}, {u"č", "c"}, {u"ę", "e"}, {u"ė", "e"}, {u"į", "i"}, {u"š", "s"}, {u"ų", "u"},
        {u"ū", "u"}, {u"ž", "z"}, {u"Ą", "A"}, {u"Č", "C"}, {u"Ę", "E"}, {u"Ė", "E"}, {u"Į", "I"},
        {u"Š", "S"}, {u"Ų", "U"}, {u"Ū", "U"}, {u"Ž", "Z"}, {u"€", "EUR"},
    };
    QString s = text;
    for (const auto &[from, to] : replacements)
        s.replace(QString::fromUtf16(from), QString::fromLatin1(to));
    QByteArray out;
    out.reserve(s.size());
    for (QChar c : s)
        out.append(c.unicode() > 127 ? '?' : char(c.unicode()));
    return out;
}

QByteArray PureBitmapPrinter::_createUtf8EscPosReceipt() const
{
    QByteArray b;
    append(b, {0x1B, 0x40});
    append(b, {0x1B, 0x61, 0x01});
    append(b, {0x1B, 0x45, 0x01});
    appendAscii(b, QStringLiteral("MIREVO TESTAS\n"));
    append(b, {0x1B, 0x45, 0x00});
    appendAscii(b, repeated('=', 32));
    append(b, {0x1B, 0x61, 0x00});

    appendAscii(b, QStringLiteral("TESTAS 1 - UTF8:\n"));
    b.append(kLithuanian.toUtf8());
    b.append(QStringLiteral("Kaina: 12,50 €\n").toUtf8());
    appendAscii(b, QStringLiteral("\n"));

    append(b, {0x1B, 0x74, 0x06});
    appendAscii(b, QStringLiteral("TESTAS 2 - CP1257:\n"));
    b.append(_toCP1257(kLithuanian));
    b.append(_toCP1257(QStringLiteral("Kaina: 12,50 €\n")));
    appendAscii(b, QStringLiteral("\n"));

    append(b, {0x1B, 0x40});
    appendAscii(b, QStringLiteral("TESTAS 3 - ASCII:\n"));
    b.append(_toASCII(QStringLiteral("aceeisuu ACEEISUU\n")));
    b.append(_toASCII(QStringLiteral("Kaina: 12,50 EUR\n")));
    appendAscii(b, repeated('-', 32));
    appendAscii(b, QStringLiteral("Preke 1") + QString(14, u' ') + QStringLiteral("5,00 EUR\n"));
    appendAscii(b, QStringLiteral("Preke 2") + QString(14, u' ') + QStringLiteral("7,50 EUR\n"));
    appendAscii(b, repeated('-', 32));
    append(b, {0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01});
    appendAscii(b, QStringLiteral("VISO: 12,50 EUR\n"));
    append(b, {0x1B, 0x45, 0x00, 0x1B, 0x61, 0x00});
    appendAscii(b, repeated('-', 32));
    appendAscii(b, QStringLiteral("Aciu uz pirkima!\n"));
    // The address is a setting: each character code is taken modulo 256.
    appendAscii(b, m_receiptWebAddress + u'\n');
    appendAscii(b, QStringLiteral("\n\n\n"));
    append(b, {0x1D, 0x56, 0x41, 0x10});
    return b;
}

ReceiptFonts PureBitmapPrinter::_loadFonts()
{
    // Registered once per run; the faces come from the resources, never from the network.
    static std::optional<ReceiptFonts> loaded;
    if (loaded)
        return *loaded;
    auto family = [](const QString &file) {
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            throw std::runtime_error("the receipt font " + file.toStdString() + " could not be loaded");
        return families.first();
    };
    ReceiptFonts fonts;
    fonts.regularFamily = family(QStringLiteral(":/assets/fonts/NotoSans-Regular.ttf"));
    fonts.boldFamily = family(QStringLiteral(":/assets/fonts/NotoSans-Bold.ttf"));
    loaded = fonts;
    return fonts;
}

TestReceiptPage PureBitmapPrinter::_buildReceiptContentWithFonts(const ReceiptFonts &fonts) const
{
    const std::optional<PrinterConfig> active = _getActiveConfig();
    const double width = active && active->paperWidth == PaperWidth::mm58 ? TestReceiptPage::kWidth58mm
                                                                          : TestReceiptPage::kWidth80mm;
    QList<ReceiptBlock> blocks;
    auto rule = [&blocks] {
        blocks << ReceiptBlock::gap(10) << ReceiptBlock::divider() << ReceiptBlock::gap(10);
    };
    blocks << ReceiptBlock::line(QStringLiteral("MIREVO TESTAS"), 18, true, Qt::AlignHCenter);
    rule();
    blocks << ReceiptBlock::line(QStringLiteral("Lietuviški simboliai:"), 12, true)
           << ReceiptBlock::line(QStringLiteral("ąčęėįšųūž ĄČĘĖĮŠŲŪŽ"), 14) << ReceiptBlock::gap(5)
           << ReceiptBlock::line(QStringLiteral("Kaina: 12,50 €"), 12)
           << ReceiptBlock::line(QStringLiteral("PVM: 21%"), 12);
    rule();
    blocks << ReceiptBlock::row(QStringLiteral("Prekė 1"), QStringLiteral("5,00 €"), 12)
           << ReceiptBlock::row(QStringLiteral("Prekė 2"), QStringLiteral("7,50 €"), 12);
    rule();
    blocks << ReceiptBlock::line(QStringLiteral("VISO: 12,50 €"), 16, true, Qt::AlignHCenter) << ReceiptBlock::gap(15)
           << ReceiptBlock::line(QStringLiteral("Ačiū už pirkimą!"), 12, false, Qt::AlignHCenter);
    ReceiptBlock web = ReceiptBlock::line(m_receiptWebAddress, 10, false, Qt::AlignHCenter);
    web.color = QColor::fromRgbF(0.5, 0.5, 0.5);
    web.opacity = 0.5;
    blocks << web << ReceiptBlock::gap(20);
    return TestReceiptPage(width, fonts, blocks);
}

QCoro::Task<void> PureBitmapPrinter::printPdfPreview()
{
    const ReceiptFonts fonts = _loadFonts();
    const TestReceiptPage page = _buildReceiptContentWithFonts(fonts);
    if (!m_systemPrint)
        throw std::runtime_error("no print service is available");
    QPointer<PureBitmapPrinter> self(this);
    const SystemPrintResult result = co_await m_systemPrint(page);
    if (self)
        m_lastReceiptFile = result.printerName.isEmpty() ? result.filePath : QString();
}

namespace {
// Links opened again by the next print once they went away: a network printer hangs up an
// idle connection, and a USB printer's device file is closed by a failed write. A Bluetooth
// pairing that went away is not.
bool reopensToPrint(PrinterInterface interface)
{
    return isNetworkInterface(interface) || interface == PrinterInterface::usb;
}
} // namespace

bool PureBitmapPrinter::linkReachesActiveDevice() const
{
    return m_link && m_activeDevice && m_linkDevice.interface == m_activeDevice->interface
        && m_linkDevice.address == m_activeDevice->address;
}

QCoro::Task<bool> PureBitmapPrinter::printTestReceipt()
{
    m_lastReceiptFile.clear();
    try {
        if (m_link && !linkReachesActiveDevice()) {
            // Never print over a link to another device than the one staff chose.
            qWarning("The held printer link reaches another device; the test receipt is not sent");
            co_return false;
        }
        if (m_link && !m_link->isConnected() && reopensToPrint(m_linkDevice.interface)) {
            // Open it again, once; a Bluetooth link that went away is not reopened: its send
            // below fails.
            QPointer<PureBitmapPrinter> self(this);
            QPointer<PrinterLink> link(m_link.get());
            const quint64 generation = m_connectGeneration;
            const bool reopened = co_await link->open();
            if (!self || !link || link.data() != m_link.get() || generation != m_connectGeneration)
                co_return false;
            if (reopened && link->isConnected()) {
                m_isConnected = true;
                emit changed();
            }
        }
        if (m_link) {
            QPointer<PrinterLink> link(m_link.get());
            // Done only once every byte has been written out to the device.
            co_await link->send(_createUtf8EscPosReceipt());
            co_return true;
        }
        co_await printPdfPreview();
        co_return true;
    } catch (const std::exception &e) {
        qWarning("The test receipt was not printed: %s", e.what());
    } catch (...) {
    }
    co_return false;
}

} // namespace mirevo
