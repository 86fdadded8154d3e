#include "fake_network_printer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace mirevo::test {

namespace {
// GS V: the cut that ends every receipt the till sends (function A is 3 bytes, B is 4).
constexpr char kCut[] = "\x1d\x56";
} // namespace

FakeNetworkPrinter::FakeNetworkPrinter(QObject *parent)
    : QTcpServer(parent)
{
}

QString FakeNetworkPrinter::readable(const QByteArray &bytes)
{
    // ESC/POS mixes commands and text: keep the printable text and the line breaks, so a
    // person sees which receipt arrived without a decoder. Raster images come out as a count.
    QString out;
    int hidden = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const auto u = static_cast<unsigned char>(c);
        // ESC and GS commands with their parameters: ESC @ has none, the others here one,
        // and GS V with function B two.
        if ((u == 0x1b || u == 0x1d) && i + 1 < bytes.size()) {
            const char command = bytes.at(i + 1);
            qsizetype skip = 1 + (command == '@' ? 0 : 1);
            if (u == 0x1d && command == 'V' && i + 2 < bytes.size() && uchar(bytes.at(i + 2)) >= 65)
                skip = 3;
            hidden += int(skip) + 1;
            i += skip;
            continue;
        }
        if (u == '\n') {
            out += QLatin1Char('\n');
        } else if (u >= 0x20 && u < 0x7f) {
            out += QLatin1Char(c);
        } else {
            ++hidden;
        }
    }
    // Lines of command noise shorter than a few letters say nothing.
    QStringList lines;
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.trimmed().size() >= 3)
            lines << line.trimmed();
    return lines.join(QLatin1String("\n    ")) + QStringLiteral("\n    (%1 command and image bytes)").arg(hidden);
}

void FakeNetworkPrinter::hangUp()
{
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->disconnectFromHost();
}

void FakeNetworkPrinter::take(QByteArray bytes)
{
    m_receipts.append(bytes);
    emit receiptReceived(bytes);
}

void FakeNetworkPrinter::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        socket->deleteLater();
        return;
    }
    ++m_connections;
    emit tillConnected();
    QTimer *idle = nullptr;
    if (m_idleHangUpMs > 0) {
        idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_idleHangUpMs);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->disconnectFromHost(); });
        idle->start();
    }
    auto *pending = new QByteArray;
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending, idle] {
        if (idle)
            idle->start();
        // A receipt is a few kilobytes; a runaway sender is cut off.
        if (pending->size() < 4 * 1024 * 1024)
            pending->append(socket->readAll());
        else
            socket->readAll();
        // A receipt is printed as soon as its cut arrives, as a printer does, not when the
        // till hangs up. The cut's parameter bytes belong to it.
        for (qsizetype at = pending->indexOf(kCut); at >= 0; at = pending->indexOf(kCut)) {
            const bool functionB = at + 2 < pending->size() && (uchar(pending->at(at + 2)) == 65 || uchar(pending->at(at + 2)) == 66);
            const qsizetype end = at + 2 + (functionB ? 2 : 1);
            if (end > pending->size())
                break; // the rest of the cut is still on its way
            take(pending->left(end));
            pending->remove(0, end);
        }
    });
    // A server being destroyed hangs up its sockets after its own part is gone: the guard
    // is cleared by then, so only the buffer is freed.
    QPointer<FakeNetworkPrinter> self(this);
    connect(socket, &QTcpSocket::disconnected, socket, [self, socket, pending] {
        if (self && !pending->isEmpty())
            self->take(*pending);
        delete pending;
        if (self)
            emit self->tillDisconnected();
        socket->deleteLater();
    });
}

} // namespace mirevo::test
