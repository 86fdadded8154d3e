#pragma once
// The till's one printer service: the saved printers (stored under "saved_printers"), the
// active device and whether it is connected, the one open byte link, the state of a device
// search, and the test receipt. An app-wide holder: every change emits changed().
#include "core/models/printer_models.h"
#include "core/services/printer_discovery.h"
#include "core/services/printer_link.h"
#include "core/services/test_receipt_page.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace mirevo {

class PureBitmapPrinter : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kStorageKey = "saved_printers";
    // Stored entries that could not be read, kept as they were so no write loses them.
    static constexpr const char *kUnreadableKey = "saved_printers_unreadable";

    // Where the system print service put a page: a printer's name, or the file it was
    // written to instead (no printer, or the person chose to print to a file).
    struct SystemPrintResult
    {
        QString printerName;
        QString filePath;
    };
    // Hands the page to the system print service; throws when the page reached neither a
    // printer nor a file (no print service, refused, cancelled).
    using SystemPrint = std::function<QCoro::Task<SystemPrintResult>(const TestReceiptPage &page)>;

    static PureBitmapPrinter &instance();

    explicit PureBitmapPrinter(QObject *parent = nullptr);
    ~PureBitmapPrinter() override;

    // What the screens read; the lists are the service's own.
    const QList<PrinterConfig> &savedPrinters() const { return m_savedPrinters; }
    const QList<PrinterDevice> &discoveredDevices() const { return m_discoveredDevices; }
    const std::optional<PrinterDevice> &activeDevice() const { return m_activeDevice; }
    bool isConnected() const { return m_isConnected; }
    bool isScanning() const { return m_isScanning; }
    PrinterDiscoveryResult discoveryResult() const;

    // The last line of the test receipt.
    QString receiptWebAddress() const { return m_receiptWebAddress; }
    void setReceiptWebAddress(const QString &address) { m_receiptWebAddress = address; }

    QCoro::Task<void> initialize();
    QCoro::Task<void> addPrinter(PrinterConfig printer);
    QCoro::Task<void> updatePrinter(PrinterConfig printer);
    QCoro::Task<void> removePrinter(QString id);
    QCoro::Task<void> setActivePrinter(PrinterConfig printer);
    QCoro::Task<bool> connectToPrinter(PrinterDevice device);
    QCoro::Task<void> disconnectPrinter();
    QCoro::Task<bool> printTestReceipt();
    QCoro::Task<void> printPdfPreview();
    // Where the last printed test receipt went when it went to a file rather than to a
    // printer; empty after one that reached a printer (or a byte link).
    QString lastTestReceiptFile() const { return m_lastReceiptFile; }
    QCoro::Task<void> startDiscovery(PrinterInterface interface);
    void stopDiscovery();

    // The receipt's parts, open for tests.
    QByteArray _createUtf8EscPosReceipt() const;
    static QByteArray _toCP1257(const QString &text);
    static QByteArray _toASCII(const QString &text);
    // The Noto Sans faces from the bundled resources; throws when they cannot be loaded.
    static ReceiptFonts _loadFonts();
    TestReceiptPage _buildReceiptContentWithFonts(const ReceiptFonts &fonts) const;
    std::optional<PrinterConfig> _getActiveConfig() const;

    // Seams: the links, the device search and the system print service.
    void setLinkFactory(PrinterLinkFactory factory) { m_linkFactory = std::move(factory); }
    void setDeviceSearch(std::unique_ptr<PrinterDeviceSearch> search);
    void setSystemPrint(SystemPrint print) { m_systemPrint = std::move(print); }
    PrinterLink *link() const { return m_link.get(); }

signals:
    void changed();

private:
    // Writes the list to the preferences; throws PreferencesWriteError when the device did
    // not take it.
    void store(const QList<PrinterConfig> &printers);
    // Closes and drops the held link; never throws.
    QCoro::Task<void> dropLink();
    // Whether the held link was opened to the active device's address.
    bool linkReachesActiveDevice() const;
    // Whether a saved printer is the active one: its id is the active device's, or it is
    // the record that was made active.
    bool isActiveRecord(const PrinterConfig &p) const;
    static bool sameDevice(const PrinterDevice &a, const PrinterDevice &b);
    // Whether two records print to the same device.
    static bool samePrintTarget(const PrinterConfig &a, const PrinterConfig &b);
    // The active device a printer's record stands for (not connected, ready).
    static PrinterDevice activeDeviceFor(const PrinterConfig &printer);

    QList<PrinterConfig> m_savedPrinters;
    QStringList m_unreadable;
    QList<PrinterDevice> m_discoveredDevices;
    std::optional<PrinterDevice> m_activeDevice;
    // The saved printer made active (set active, or edited while active); none when the
    // active device was connected on its own.
    std::optional<QString> m_activeRecordId;
    bool m_isConnected = false;
    bool m_isScanning = false;
    quint64 m_searchGeneration = 0;
    quint64 m_searchId = 0; // the device search's number for the current search
    QString m_lastReceiptFile;
    quint64 m_connectGeneration = 0;
    std::unique_ptr<PrinterLink> m_link;
    PrinterDevice m_linkDevice; // the device the held link was opened to
    PrinterLinkFactory m_linkFactory;
    std::unique_ptr<PrinterDeviceSearch> m_search;
    SystemPrint m_systemPrint;
    QString m_receiptWebAddress = QStringLiteral("www.mirevo.lt");
};

} // namespace mirevo
