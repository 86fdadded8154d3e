#pragma once
// The byte links to receipt printers: a Bluetooth serial (RFCOMM) link, a raw TCP link to
// a network printer (port 9100 unless the address names another), and in tests a fake.
// The printer service holds at most one open link at a time.
#include "core/models/printer_models.h"

#include <QByteArray>
#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

namespace mirevo {

class PrinterLinkError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PrinterLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PrinterLink() override = default;

    // Opens the link; true when it is connected afterwards. Never throws.
    virtual QCoro::Task<bool> open() = 0;
    virtual bool isConnected() const = 0;
    // Queues the bytes and waits until all of them have left. Throws PrinterLinkError when
    // the link is closed or writing fails.
    virtual QCoro::Task<void> send(QByteArray bytes) = 0;
    // Closes the link and waits for the close. Never throws.
    virtual QCoro::Task<void> close() = 0;

signals:
    // The link closed without close() being asked: the printer hung up (many network
    // printers drop a connection that stays idle) or went out of reach.
    void lost();
};

// Makes the link for a device; nullptr when the device cannot be reached over a byte link
// (a device without an address, and USB printers without a device file, which print
// through the system print service).
using PrinterLinkFactory = std::function<std::unique_ptr<PrinterLink>(const PrinterDevice &)>;

// The real links: RFCOMM for Bluetooth, raw TCP for Wi-Fi and Ethernet, the device file
// for a USB printer the search found under /dev.
std::unique_ptr<PrinterLink> makeSystemPrinterLink(const PrinterDevice &device);
// Whether a USB printer's address is a device file a link may write to: the canonical path
// of a character device under /dev (never on a system without device files).
bool isPrinterDeviceFile(const QString &address);

// "host:port" (or a bare host) into its parts; the port is 9100 when none is given. False
// when the port is not a number from 1 to 65535 or the host is empty.
bool splitNetworkAddress(const QString &address, QString *host, quint16 *port);

// How long a link may take to open or to pass its bytes on before it counts as failed.
inline constexpr int kPrinterLinkTimeoutMs = 10'000;

} // namespace mirevo
