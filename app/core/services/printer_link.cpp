#include "core/services/printer_link.h"

#include <QBluetoothAddress>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoroSignal>

namespace mirevo {

namespace {

// Waits for one of the device's progress signals, an error or the timeout; returns
// whether the wait ended by progress. Written once for both socket kinds.
template<typename Socket>
QCoro::Task<bool> waitForProgress(Socket *socket, auto progressSignal, int timeoutMs)
{
    QTimer timer;
    timer.setSingleShot(true);
    bool progressed = false;
    QObject waiter;
    // Any outcome restarts the timer at zero, so the one awaited timeout ends the wait.
    QObject::connect(socket, progressSignal, &waiter, [&] {
        progressed = true;
        timer.start(0);
    });
    QObject::connect(socket, &Socket::errorOccurred, &waiter, [&] { timer.start(0); });
    QObject::connect(socket, &Socket::disconnected, &waiter, [&] { timer.start(0); });
    QPointer<Socket> guard(socket);
    timer.start(timeoutMs);
    co_await qCoro(&timer, &QTimer::timeout);
    co_return progressed && guard;
}

// The sending and closing steps are the same for both socket kinds.
template<typename Socket>
QCoro::Task<void> sendAll(QPointer<Socket> socket, QByteArray bytes, bool connected)
{
    if (!socket || !connected)
        throw PrinterLinkError("the printer link is not open");
    if (socket->write(bytes) != bytes.size())
        throw PrinterLinkError("the printer link refused the bytes");
    // Hand the bytes to the system now rather than on a later turn of the loop.
    if constexpr (requires { socket->flush(); })
        socket->flush();
    while (socket && socket->bytesToWrite() > 0) {
        const bool progressed = co_await waitForProgress(socket.data(), &Socket::bytesWritten, kPrinterLinkTimeoutMs);
        if (!progressed)
            throw PrinterLinkError("writing to the printer failed");
    }
    if (!socket)
        throw PrinterLinkError("the printer link went away");
}

class TcpPrinterLink final : public PrinterLink
{
public:
    TcpPrinterLink(QString host, quint16 port)
        : m_host(std::move(host))
        , m_port(port)
    {
        QObject::connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
            if (!m_closing)
                emit lost();
        });
    }
    // A socket torn down with its link is no lost link either.
    ~TcpPrinterLink() override { QObject::disconnect(&m_socket, nullptr, this, nullptr); }

    QCoro::Task<bool> open() override
    {
        QPointer<QTcpSocket> socket(&m_socket);
        m_socket.connectToHost(m_host, m_port);
        // A socket back in the unconnected state has already failed (no wait for the timeout).
        if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.state() != QAbstractSocket::UnconnectedState)
            co_await waitForProgress(&m_socket, &QTcpSocket::connected, kPrinterLinkTimeoutMs);
        if (!socket || !isConnected())
            co_return false;
        // A receipt is a few small writes that the printer should get at once, not gathered.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        co_return true;
    }
    bool isConnected() const override { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QCoro::Task<void> send(QByteArray bytes) override
    {
        co_await sendAll(QPointer<QTcpSocket>(&m_socket), std::move(bytes), isConnected());
    }
    QCoro::Task<void> close() override
    {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            co_return;
        QPointer<QTcpSocket> socket(&m_socket);
        m_closing = true;
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            co_await waitForProgress(&m_socket, &QTcpSocket::disconnected, kPrinterLinkTimeoutMs);
        if (socket) {
            socket->abort();
            m_closing = false;
        }
    }

private:
    QString m_host;
    quint16 m_port;
    QTcpSocket m_socket;
    bool m_closing = false; // a close we asked for is no lost link
};

class BluetoothPrinterLink final : public PrinterLink
{
public:
    explicit BluetoothPrinterLink(QString address)
        : m_address(std::move(address))
        , m_socket(QBluetoothServiceInfo::RfcommProtocol)
    {
        QObject::connect(&m_socket, &QBluetoothSocket::disconnected, this, [this] {
            if (!m_closing)
                emit lost();
        });
    }
    ~BluetoothPrinterLink() override { QObject::disconnect(&m_socket, nullptr, this, nullptr); }

    QCoro::Task<bool> open() override
    {
        const QBluetoothAddress address(m_address);
        if (address.isNull())
            co_return false;
        QPointer<QBluetoothSocket> socket(&m_socket);
        // Receipt printers offer the serial port profile.
        m_socket.connectToService(address, QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
        if (m_socket.state() != QBluetoothSocket::SocketState::ConnectedState
            && m_socket.state() != QBluetoothSocket::SocketState::UnconnectedState
            && m_socket.error() == QBluetoothSocket::SocketError::NoSocketError)
            co_await waitForProgress(&m_socket, &QBluetoothSocket::connected, kPrinterLinkTimeoutMs);
        co_return socket && isConnected();
    }
    bool isConnected() const override
    {
        return m_socket.state() == QBluetoothSocket::SocketState::ConnectedState;
    }
    QCoro::Task<void> send(QByteArray bytes) override
    {
        co_await sendAll(QPointer<QBluetoothSocket>(&m_socket), std::move(bytes), isConnected());
    }
    QCoro::Task<void> close() override
    {
        if (m_socket.state() == QBluetoothSocket::SocketState::UnconnectedState)
            co_return;
        QPointer<QBluetoothSocket> socket(&m_socket);
        m_closing = true;
        m_socket.disconnectFromService();
        if (m_socket.state() != QBluetoothSocket::SocketState::UnconnectedState)
            co_await waitForProgress(&m_socket, &QBluetoothSocket::disconnected, kPrinterLinkTimeoutMs);
        if (socket) {
            socket->abort();
            m_closing = false;
        }
    }

private:
    QString m_address;
    QBluetoothSocket m_socket;
    bool m_closing = false; // a close we asked for is no lost link
};

// A USB printer through its device file (/dev/usb/lp0 on Linux): the bytes are written
// straight to the device, unbuffered, so the printer picked is the one that prints.
class DeviceFilePrinterLink final : public PrinterLink
{
public:
    explicit DeviceFilePrinterLink(const QString &path)
        : m_file(path)
    {
    }

    QCoro::Task<bool> open() override
    {
        // Append: a device file takes it as a write; an ordinary file keeps what it holds.
        co_return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }
    bool isConnected() const override { return m_file.isOpen(); }
    QCoro::Task<void> send(QByteArray bytes) override
    {
        if (!m_file.isOpen())
            throw PrinterLinkError("the printer link is not open");
        qint64 done = 0;
        while (done < bytes.size()) {
            const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                throw PrinterLinkError("writing to the printer failed: " + m_file.errorString().toStdString());
            done += n;
        }
        if (!m_file.flush())
            throw PrinterLinkError("the printer did not take the bytes");
        co_return;
    }
    QCoro::Task<void> close() override
    {
        m_file.close();
        co_return;
    }

private:
    QFile m_file;
};

} // namespace

bool isPrinterDeviceFile(const QString &address)
{
    // Only device files of printers, never any path a record happens to hold.
    return QDir::isAbsolutePath(address) && address.startsWith(QLatin1String("/dev/"));
}

bool splitNetworkAddress(const QString &address, QString *host, quint16 *port)
{
    const QString text = address.trimmed();
    const qsizetype colon = text.lastIndexOf(u':');
    QString h = colon < 0 ? text : text.left(colon);
    quint16 p = 9100;
    if (colon >= 0) {
        bool ok = false;
        const int value = text.mid(colon + 1).toInt(&ok);
        if (!ok || value < 1 || value > 65535)
            return false;
        p = quint16(value);
    }
    if (h.isEmpty())
        return false;
    if (host)
        *host = h;
    if (port)
        *port = p;
    return true;
}

std::unique_ptr<PrinterLink> makeSystemPrinterLink(const PrinterDevice &device)
{
    if (!device.address || device.address->isEmpty())
        return nullptr;
    switch (device.interface) {
    case PrinterInterface::bluetooth:
        return std::make_unique<BluetoothPrinterLink>(*device.address);
    case PrinterInterface::wifi:
    case PrinterInterface::ethernet: {
        QString host;
        quint16 port = 0;
        if (!splitNetworkAddress(*device.address, &host, &port))
            return nullptr;
        return std::make_unique<TcpPrinterLink>(host, port);
    }
    case PrinterInterface::usb:
        if (isPrinterDeviceFile(*device.address))
            return std::make_unique<DeviceFilePrinterLink>(*device.address);
        return nullptr;
    }
    return nullptr;
}

std::unique_ptr<PrinterLink> makeDeviceFilePrinterLink(const QString &path)
{
    return std::make_unique<DeviceFilePrinterLink>(path);
}

} // namespace mirevo
