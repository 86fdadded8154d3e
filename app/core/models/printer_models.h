#pragma once
// Value records of receipt printing. A saved printer is stored as the compact JSON text of
// PrinterConfig::toJson in the preferences, so the JSON form here is a file format: keys in
// a fixed order, strict reading (a wrong type or an unknown enum text fails the record).
#include "core/utils/json.h"

#include <QDateTime>
#include <QMetaType>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace mirevo {

// A stored printer record that cannot be read; nothing is built from it.
class PrinterRecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class PrinterInterface { bluetooth, usb, wifi, ethernet };
// Wi-Fi and Ethernet printers are reached the same way: a raw TCP port.
inline bool isNetworkInterface(PrinterInterface v)
{
    return v == PrinterInterface::wifi || v == PrinterInterface::ethernet;
}
enum class PaperWidth { mm58, mm80 };
enum class PrintMode { graphic, text, hybrid };
enum class PrintResolution { dpi203, dpi300, dpi600 };
enum class PrinterStatus { disconnected, connecting, connected, ready, error };
enum class PrinterModel {
    epsonTmT20,
    epsonTmT82,
    epsonTmT88,
    starTsp143,
    starTsp650,
    citizenCtS310,
    bixolonSrp350,
    zebraZd220,
    zebraZd410,
    custom,
    other
};

// The JSON text of each value, and the reverse (none for a text that names no value).
QString toJsonText(PrinterInterface v);
QString toJsonText(PaperWidth v);
QString toJsonText(PrintMode v);
QString toJsonText(PrintResolution v);
QString toJsonText(PrinterStatus v);
QString toJsonText(PrinterModel v);
template<typename E> std::optional<E> enumFromJsonText(const QString &text);

// Every value in declared order (the form lists them so).
const QList<PrinterInterface> &allPrinterInterfaces();
const QList<PrinterModel> &allPrinterModels();

// Labels shown on the card and in the form; fixed, not translated.
QString interfaceLabel(PrinterInterface v);   // "Bluetooth", "USB", "WiFi", "Ethernet"
QString paperWidthLabel(PaperWidth v);        // "58mm", "80mm"
QString modelFormLabel(PrinterModel v);       // the form's model list ("Custom / Other")
QString statusTextKey(PrinterStatus v);       // "printer.connected", ...

// A local date-time to the microsecond. QDateTime stops at milliseconds, so the
// microseconds below the millisecond ride along; a stored "…09.120345" reads back whole.
struct PrinterTimestamp
{
    QDateTime local;   // local time, millisecond precision
    int subMillisMicros = 0; // 0..999

    static PrinterTimestamp fromDateTime(const QDateTime &dt) { return {dt.toLocalTime(), 0}; }
    // ISO 8601 local time without offset, milliseconds always, microseconds when non-zero.
    QString toIso() const;
    // ISO 8601; a text without an offset is local time. None when it is not a date-time.
    static std::optional<PrinterTimestamp> parse(const QString &text);
    bool operator==(const PrinterTimestamp &o) const
    {
        return local == o.local && subMillisMicros == o.subMillisMicros;
    }
};

struct PrinterDevice
{
    QString id;
    QString name;
    std::optional<QString> address;
    PrinterInterface interface = PrinterInterface::bluetooth;
    bool isConnected = false;
    PrinterModel model = PrinterModel::other;
    PrinterStatus status = PrinterStatus::ready;
    std::optional<qint64> signalStrength;
    std::optional<QString> vendorId;
    std::optional<QString> productId;

    static PrinterDevice fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const PrinterDevice &) const = default;
};

// ESC/POS command texts hold one byte per character (code points 0..255).
struct PrinterAdvancedSettings
{
    static QString defaultCutterCommands();  // GS V 0: full cut
    static QString defaultDrawerCommands();  // ESC p 0 25 25: drawer kick on pin 2

    PrintMode printMode = PrintMode::hybrid;
    qint64 printWidth = 384;
    PrintResolution printResolution = PrintResolution::dpi203;
    QString initialEscPosCommands;
    QString cutterEscPosCommands = defaultCutterCommands();
    QString drawerEscPosCommands = defaultDrawerCommands();
    bool enableCutter = true;
    bool enableDrawer = false;
    qint64 printDensity = 8;
    qint64 printSpeed = 5;
    bool enableDoubleHeight = false;
    bool enableDoubleWidth = false;
    bool enableBold = false;
    bool enableUnderline = false;
    QString characterSet = QStringLiteral("CP1257");
    QString codeTable = QStringLiteral("CP1257");

    static PrinterAdvancedSettings fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const PrinterAdvancedSettings &) const = default;
};

struct PrinterConfig
{
    QString id;
    QString name;
    PrinterModel model = PrinterModel::other;
    std::optional<QString> customModelName;
    PrinterInterface interface = PrinterInterface::bluetooth;
    std::optional<PrinterDevice> device;
    PaperWidth paperWidth = PaperWidth::mm80;
    bool printReceipts = true;
    bool autoPrintReceipts = false;
    PrinterStatus status = PrinterStatus::disconnected;
    PrinterTimestamp createdAt;
    std::optional<PrinterTimestamp> lastUsedAt;
    std::optional<Json> settings; // a JSON object, kept as it was read
    std::optional<PrinterAdvancedSettings> advancedSettings;

    static PrinterConfig fromJson(const Json &json);
    Json toJson() const;
    // The card's model label: the custom name for custom printers ("Custom Printer" when
    // it is none or blank), else the model's own label.
    QString modelLabel() const;
    bool operator==(const PrinterConfig &) const = default;
};

struct PrinterDiscoveryResult
{
    QList<PrinterDevice> devices;
    bool isScanning = false;
    std::optional<QString> error;
    PrinterTimestamp timestamp;

    Json toJson() const;
};

// The stored form of one saved printer: compact JSON, text beyond ASCII as itself,
// control characters escaped.
QString printerConfigToStoredText(const PrinterConfig &config);
// Throws PrinterRecordError when the text is not a JSON object or not a printer.
PrinterConfig printerConfigFromStoredText(const QString &text);

} // namespace mirevo

Q_DECLARE_METATYPE(mirevo::PrinterDevice)
Q_DECLARE_METATYPE(mirevo::PrinterConfig)
