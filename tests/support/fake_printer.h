#pragma once
// Fakes for the printer service's seams: a byte link that records what it was sent, a device
// search the test finishes by hand, and a print service that keeps the pages it was handed.
#include "core/services/pure_bitmap_printer.h"

#include <QList>

#include <memory>

namespace mirevo::test {

struct FakeLinkScript
{
    bool opens = true;          // open() connects
    bool sendFails = false;     // send() throws
    QList<QByteArray> sent;     // every send, in order
    QStringList sentTo;         // the address each send went to
    QStringList opened;         // device ids of the links opened
    QStringList openedAddresses; // addresses of the links opened
    int closes = 0;             // close() calls
    int alive = 0;              // links that exist now
};

class FakePrinterLink final : public PrinterLink
{
public:
    FakePrinterLink(std::shared_ptr<FakeLinkScript> script, QString deviceId, QString address)
        : m_script(std::move(script))
        , m_id(std::move(deviceId))
        , m_address(std::move(address))
    {
        ++m_script->alive;
    }
    ~FakePrinterLink() override { --m_script->alive; }

    QCoro::Task<bool> open() override
    {
        m_script->opened.append(m_id);
        m_script->openedAddresses.append(m_address);
        m_connected = m_script->opens;
        co_return m_connected;
    }
    bool isConnected() const override { return m_connected; }
    QCoro::Task<void> send(QByteArray bytes) override
    {
        if (!m_connected || m_script->sendFails)
            throw PrinterLinkError("fake link refuses");
        m_script->sent.append(bytes);
        m_script->sentTo.append(m_address);
        co_return;
    }
    QCoro::Task<void> close() override
    {
        ++m_script->closes;
        m_connected = false;
        co_return;
    }
    // The printer hangs up (or goes out of reach) on its own.
    void hangUp()
    {
        m_connected = false;
        emit lost();
    }

private:
    std::shared_ptr<FakeLinkScript> m_script;
    QString m_id;
    QString m_address;
    bool m_connected = false;
};

// Installs fake links on a service; every link the service makes reports to the script.
inline std::shared_ptr<FakeLinkScript> installFakeLinks(PureBitmapPrinter &printer)
{
    auto script = std::make_shared<FakeLinkScript>();
    printer.setLinkFactory([script](const PrinterDevice &device) -> std::unique_ptr<PrinterLink> {
        // The real factory's rule: a USB printer has a link only through its device file.
        if (!device.address || device.address->isEmpty())
            return nullptr;
        if (device.interface == PrinterInterface::usb && !isPrinterDeviceFile(*device.address))
            return nullptr;
        if (isNetworkInterface(device.interface) && !splitNetworkAddress(*device.address, nullptr, nullptr))
            return nullptr;
        return std::make_unique<FakePrinterLink>(script, device.id, *device.address);
    });
    return script;
}

// Mirrors the real search's contract: numbered searches; starting while one runs ends the
// running one first (its finished() comes during start()); the test ends a search by hand.
class FakeDeviceSearch final : public PrinterDeviceSearch
{
public:
    quint64 start(PrinterInterface interface) override
    {
        starts.append(interface);
        if (current)
            end();
        current = ++lastId;
        return current;
    }
    void stop() override
    {
        ++stops;
        if (current)
            end();
    }
    // Reports the devices and ends the running search, as a radio search does after a while.
    void finish(const QList<PrinterDevice> &devices = {})
    {
        if (!current)
            return;
        for (const PrinterDevice &d : devices)
            emit deviceFound(current, d);
        end();
    }
    // The running search could not go on (the radio went off): failed(), then finished().
    void fail(const QString &reason)
    {
        if (!current)
            return;
        emit failed(current, reason);
        end();
    }
    // A device reported by an earlier search that has ended (a late radio report).
    void lateReport(quint64 search, const PrinterDevice &device) { emit deviceFound(search, device); }
    bool running() const { return current != 0; }

    QList<PrinterInterface> starts;
    int stops = 0;
    quint64 current = 0; // the running search's number, 0 when none runs
    quint64 lastId = 0;

private:
    void end()
    {
        const quint64 id = current;
        current = 0;
        emit finished(id);
    }
};

inline FakeDeviceSearch *installFakeSearch(PureBitmapPrinter &printer)
{
    auto search = std::make_unique<FakeDeviceSearch>();
    FakeDeviceSearch *raw = search.get();
    printer.setDeviceSearch(std::move(search));
    return raw;
}

inline PrinterDevice makeDevice(const QString &id, PrinterInterface iface, std::optional<QString> address = {})
{
    PrinterDevice d;
    d.id = id;
    d.name = QStringLiteral("Device ") + id;
    d.address = address ? address : std::optional<QString>(id);
    d.interface = iface;
    return d;
}

inline PrinterConfig makePrinter(const QString &id, const QString &name, PrinterInterface iface,
                                 std::optional<PrinterDevice> device = std::nullopt)
{
    PrinterConfig c;
    c.id = id;
    c.name = name;
    c.model = PrinterModel::epsonTmT88;
    c.interface = iface;
    c.device = std::move(device);
    c.createdAt = PrinterTimestamp::fromDateTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
    return c;
}

} // namespace mirevo::test
