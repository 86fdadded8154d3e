#include "core/services/printer_link.h"

#include "core/utils/clock.h"

#include <QBluetoothAddress>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <QCoroSignal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_UNIX
// A USB printer through its device file (/dev/usb/lp0 on Linux): the bytes are written
// straight to the device, so the printer picked is the one that prints. The file is opened
// without blocking: a printer that is off, out of paper or unplugged stops taking bytes, and
// the wait for it is bounded like the other links' instead of holding the till.
class DeviceFilePrinterLink final : public PrinterLink
{
public:
    explicit DeviceFilePrinterLink(QString path)
        : m_path(std::move(path))
    {
    }
    ~DeviceFilePrinterLink() override { closeDevice(); }

    QCoro::Task<bool> open() override
    {
        closeDevice();
        // Never created, never reached through a symbolic link, never a controlling
        // terminal, and only a character device: an ordinary file at that path is no printer.
        const int fd =
            ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0)
            co_return false;
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
            ::close(fd);
            co_return false;
        }
        m_fd = fd;
        co_return true;
    }
    bool isConnected() const override { return m_fd >= 0; }
    QCoro::Task<void> send(QByteArray bytes) override
    {
        QPointer<DeviceFilePrinterLink> self(this);
        try {
            co_await sendAll(std::move(bytes));
        } catch (const PrinterLinkError &) {
            // A printer unplugged, switched off or jammed keeps no open device file worth
            // holding: the link closes and says it is lost, and the next print opens it anew.
            if (self && m_fd >= 0) {
                closeDevice();
                emit lost();
            }
            throw;
        }
    }
    QCoro::Task<void> close() override
    {
        closeDevice();
        co_return;
    }

private:
    QCoro::Task<void> sendAll(QByteArray bytes)
    {
        QPointer<DeviceFilePrinterLink> self(this);
        qint64 done = 0;
        while (done < bytes.size()) {
            if (!self || self->m_fd < 0)
                throw PrinterLinkError("the printer link is not open");
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                throw PrinterLinkError(std::string("writing to the printer failed: ") + std::strerror(errno));
            const bool takesMore = co_await writable();
            if (!self || self->m_fd < 0)
                throw PrinterLinkError("the printer link closed while writing");
            if (!takesMore)
                throw PrinterLinkError("the printer stopped taking bytes");
        }
    }
    // Waits until the device takes bytes again, the link closes or the time-out passes on
    // the app's clock; true only in the first case.
    QCoro::Task<bool> writable()
    {
        QPointer<DeviceFilePrinterLink> self(this);
        QTimer wake;
        wake.setSingleShot(true);
        bool ready = false;
        QSocketNotifier notifier(qintptr(m_fd), QSocketNotifier::Write);
        // Any outcome restarts the timer at zero, so the one awaited timeout ends the wait.
        QObject::connect(&notifier, &QSocketNotifier::activated, &wake, [&] {
            ready = true;
            notifier.setEnabled(false);
            wake.start(0);
        });
        Clock::instance().callAfter(kPrinterLinkTimeoutMs, &wake, [&wake] { wake.start(0); });
        m_notifier = &notifier;
        m_wake = &wake;
        co_await qCoro(&wake, &QTimer::timeout);
        if (!self)
            co_return false;
        m_notifier = nullptr;
        m_wake = nullptr;
        co_return ready && m_fd >= 0;
    }
    void closeDevice()
    {
        // A send waiting on the device hears of the close before the descriptor goes.
        if (m_notifier)
            m_notifier->setEnabled(false);
        if (m_wake)
            m_wake->start(0);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr; // the notifier of a waiting send
    QTimer *m_wake = nullptr;              // and the timer that ends its wait
};
#endif

} // namespace

bool isPrinterDeviceFile(const QString &address)
{
#ifdef Q_OS_UNIX
    // Only a device file as the system names it: under /dev, without ".." or a symbolic link
    // leading elsewhere, and a character device, never an ordinary file a record names.
    if (!address.startsWith(QLatin1String("/dev/")) || QFileInfo(address).canonicalFilePath() != address)
        return false;
    struct stat st = {};
    return ::stat(QFile::encodeName(address).constData(), &st) == 0 && S_ISCHR(st.st_mode);
#else
    // No device files there: USB printers print through the system print service.
    Q_UNUSED(address);
    return false;
#endif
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
#ifdef Q_OS_UNIX
        if (isPrinterDeviceFile(*device.address))
            return std::make_unique<DeviceFilePrinterLink>(*device.address);
#endif
        return nullptr;
    }
    return nullptr;
}

} // namespace mirevo
