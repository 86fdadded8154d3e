#include "core/services/printer_discovery.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace mirevo {

namespace {

// USB printers on Linux appear as /dev/usb/lp*; their sysfs entry names vendor and product.
QList<PrinterDevice> listUsbPrinters()
{
    QList<PrinterDevice> found;
    const QDir dir(QStringLiteral("/dev/usb"));
    const QStringList names = dir.entryList({QStringLiteral("lp*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString &name : names) {
        PrinterDevice d;
        d.id = dir.filePath(name);
        d.address = d.id;
        d.interface = PrinterInterface::usb;
        d.name = QStringLiteral("USB Printer (%1)").arg(name);
        const QString sys = QStringLiteral("/sys/class/usbmisc/%1/device/../").arg(name);
        auto readLine = [](const QString &path) -> std::optional<QString> {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return std::nullopt;
            const QString text = QString::fromUtf8(f.readLine()).trimmed();
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        };
        d.vendorId = readLine(sys + QStringLiteral("idVendor"));
        d.productId = readLine(sys + QStringLiteral("idProduct"));
        if (auto product = readLine(sys + QStringLiteral("product")))
            d.name = *product;
        found.append(d);
    }
    return found;
}

class SystemDeviceSearch final : public PrinterDeviceSearch
{
public:
    void start(PrinterInterface interface) override
    {
        stop();
        m_running = true;
        if (interface == PrinterInterface::bluetooth) {
            startBluetooth();
            return;
        }
        // The file listing answers at once; the results still arrive after start() returns,
        // like a radio search's, so listeners see one order of events.
        const QList<PrinterDevice> devices = interface == PrinterInterface::usb ? listUsbPrinters()
                                                                                 : QList<PrinterDevice>();
        QTimer::singleShot(0, this, [this, devices, gen = m_generation] {
            if (gen != m_generation)
                return;
            for (const PrinterDevice &d : devices)
                emit deviceFound(d);
            end();
        });
    }

    void stop() override
    {
        if (!m_running)
            return;
        if (m_agent)
            m_agent->stop();
        end();
    }

private:
    void startBluetooth()
    {
        if (!m_agent) {
            m_agent = new QBluetoothDeviceDiscoveryAgent(this);
            m_agent->setLowEnergyDiscoveryTimeout(8000);
            connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                    [this](const QBluetoothDeviceInfo &info) {
                        if (!m_running || !(info.coreConfigurations() & QBluetoothDeviceInfo::BaseRateCoreConfiguration))
                            return;
                        PrinterDevice d;
                        d.id = info.address().toString();
                        d.address = d.id;
                        d.name = info.name().isEmpty() ? d.id : info.name();
                        d.interface = PrinterInterface::bluetooth;
                        if (info.rssi() != 0)
                            d.signalStrength = signalPercent(info.rssi());
                        emit deviceFound(d);
                    });
            connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this, [this] { end(); });
            connect(m_agent, &QBluetoothDeviceDiscoveryAgent::canceled, this, [this] { end(); });
            connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, [this] { end(); });
        }
        // Classic Bluetooth only: receipt printers speak the serial port profile.
        m_agent->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
        if (!m_agent->isActive())
            QTimer::singleShot(0, this, [this, gen = m_generation] {
                if (gen == m_generation)
                    end();
            });
    }

    // RSSI of -100 dBm or less is 0 %, -50 dBm or more is 100 %.
    static qint64 signalPercent(qint16 rssi) { return qBound(0, 2 * (int(rssi) + 100), 100); }

    void end()
    {
        if (!m_running)
            return;
        m_running = false;
        ++m_generation;
        emit finished();
    }

    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    bool m_running = false;
    quint64 m_generation = 0;
};

} // namespace

std::unique_ptr<PrinterDeviceSearch> makeSystemDeviceSearch()
{
    return std::make_unique<SystemDeviceSearch>();
}

} // namespace mirevo
