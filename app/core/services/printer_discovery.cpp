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
    explicit SystemDeviceSearch(BluetoothAgentStart startAgent)
        : m_startAgent(std::move(startAgent))
    {
        if (!m_startAgent)
            m_startAgent = [](QBluetoothDeviceDiscoveryAgent &agent) {
                // Classic Bluetooth only: receipt printers speak the serial port profile.
                agent.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
            };
    }

    quint64 start(PrinterInterface interface) override
    {
        stop();
        const quint64 id = ++m_lastId;
        m_running = id;
        if (interface == PrinterInterface::bluetooth) {
            startBluetooth(id);
            return id;
        }
        // The file listing answers at once; the results still arrive after start() returns,
        // like a radio search's, so listeners see one order of events.
        const QList<PrinterDevice> devices = interface == PrinterInterface::usb ? listUsbPrinters()
                                                                                 : QList<PrinterDevice>();
        QTimer::singleShot(0, this, [this, devices, id] {
            if (m_running != id)
                return;
            for (const PrinterDevice &d : devices)
                emit deviceFound(id, d);
            end(id);
        });
        return id;
    }

    void stop() override
    {
        if (!m_running)
            return;
        dropAgent();
        end(m_running);
    }

private:
    void startBluetooth(quint64 id)
    {
        // A fresh agent per search: a stopped agent reports its cancel later, and that
        // report must not end the search that follows it.
        auto *agent = new QBluetoothDeviceDiscoveryAgent(this);
        m_agent = agent;
        agent->setLowEnergyDiscoveryTimeout(8000);
        connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                [this, id](const QBluetoothDeviceInfo &info) {
                    if (m_running != id || !(info.coreConfigurations() & QBluetoothDeviceInfo::BaseRateCoreConfiguration))
                        return;
                    PrinterDevice d;
                    d.id = info.address().toString();
                    d.address = d.id;
                    d.name = info.name().isEmpty() ? d.id : info.name();
                    d.interface = PrinterInterface::bluetooth;
                    if (info.rssi() != 0)
                        d.signalStrength = signalPercent(info.rssi());
                    emit deviceFound(id, d);
                });
        connect(agent, &QBluetoothDeviceDiscoveryAgent::finished, this, [this, id] { end(id); });
        connect(agent, &QBluetoothDeviceDiscoveryAgent::canceled, this, [this, id] { end(id); });
        // The platform reports some errors from inside start() (no Bluetooth service): the
        // end is queued, so it always comes after start() has returned, and the agent is
        // still there when start() looks at it.
        connect(agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, [this, id, agent] {
            const QString reason = errorText(*agent);
            QTimer::singleShot(0, this, [this, id, reason] { fail(id, reason); });
        });
        m_startAgent(*agent);
        if (!agent->isActive()) {
            // Not started, with or without a report (an unknown adapter refuses in silence).
            const QString reason = agent->error() == QBluetoothDeviceDiscoveryAgent::NoError ? QString() : errorText(*agent);
            QTimer::singleShot(0, this, [this, id, reason] {
                if (reason.isEmpty())
                    end(id);
                else
                    fail(id, reason);
            });
        }
    }

    static QString errorText(const QBluetoothDeviceDiscoveryAgent &agent)
    {
        return agent.errorString().isEmpty() ? QStringLiteral("the Bluetooth search failed") : agent.errorString();
    }

    void fail(quint64 id, const QString &reason)
    {
        if (m_running != id)
            return;
        emit failed(id, reason);
        end(id);
    }

    void dropAgent()
    {
        if (!m_agent)
            return;
        m_agent->disconnect(this);
        m_agent->stop();
        m_agent->deleteLater();
        m_agent = nullptr;
    }

    // RSSI of -100 dBm or less is 0 %, -50 dBm or more is 100 %.
    static qint64 signalPercent(qint16 rssi) { return qBound(0, 2 * (int(rssi) + 100), 100); }

    void end(quint64 id)
    {
        if (m_running != id)
            return;
        m_running = 0;
        if (m_agent && !m_agent->isActive())
            dropAgent();
        emit finished(id);
    }

    BluetoothAgentStart m_startAgent;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    quint64 m_running = 0; // the running search's number, 0 when none runs
    quint64 m_lastId = 0;
};

} // namespace

std::unique_ptr<PrinterDeviceSearch> makeSystemDeviceSearch(BluetoothAgentStart startAgent)
{
    return std::make_unique<SystemDeviceSearch>(std::move(startAgent));
}

} // namespace mirevo
