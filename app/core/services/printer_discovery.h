#pragma once
// Device searches for receipt printers: Bluetooth devices nearby, and USB printers from the
// printer device files the platform lists. Network printers are typed in, never searched.
#include "core/models/printer_models.h"

#include <QObject>

#include <functional>
#include <memory>

class QBluetoothDeviceDiscoveryAgent;

namespace mirevo {

class PrinterDeviceSearch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PrinterDeviceSearch() override = default;

    // Starts a search and returns its number. A search still running is ended first, and
    // its finished() comes before this returns; the new one reports its devices, then its
    // own finished() once, always after start() has returned. A search that could not run
    // (no Bluetooth service, the radio off) says failed() just before its finished().
    virtual quint64 start(PrinterInterface interface) = 0;
    // Ends a running search; its finished() follows at once when one was running.
    virtual void stop() = 0;

signals:
    // Every report names its search, so a search started while another ends never takes
    // the other's end or devices for its own.
    void deviceFound(quint64 search, const mirevo::PrinterDevice &device);
    void failed(quint64 search, const QString &reason);
    void finished(quint64 search);
};

// Starts a Bluetooth discovery agent. The platform's agent may report its error from inside
// its start (no Bluetooth service answers); tests hand in one that does so on any machine.
using BluetoothAgentStart = std::function<void(QBluetoothDeviceDiscoveryAgent &agent)>;

// The platform's search: QtBluetooth device discovery for Bluetooth, the printer device
// files for USB, nothing for network interfaces.
std::unique_ptr<PrinterDeviceSearch> makeSystemDeviceSearch(BluetoothAgentStart startAgent = {});

} // namespace mirevo
