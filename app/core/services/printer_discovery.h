#pragma once
// Device searches for receipt printers: Bluetooth devices nearby, and USB printers from the
// printer device files the platform lists. Network printers are typed in, never searched.
#include "core/models/printer_models.h"

#include <QObject>

#include <memory>

namespace mirevo {

class PrinterDeviceSearch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PrinterDeviceSearch() override = default;

    // Starts a search (ending any running one); reports devices, then finished() once.
    virtual void start(PrinterInterface interface) = 0;
    // Ends a running search; finished() follows when one was running.
    virtual void stop() = 0;

signals:
    void deviceFound(const mirevo::PrinterDevice &device);
    void finished();
};

// The platform's search: QtBluetooth device discovery for Bluetooth, the printer device
// files for USB, nothing for network interfaces.
std::unique_ptr<PrinterDeviceSearch> makeSystemDeviceSearch();

} // namespace mirevo
