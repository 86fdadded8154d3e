#include "test_printer.h"

#include <QTcpSocket>
#include <QtDebug>

namespace {

// ESC/POS mixes commands and text: keep the printable text and the line breaks, so a
// person sees which receipt arrived without a decoder. Raster images come out as a count.
QString readable(const QByteArray &bytes)
{
    QString out;
    int hidden = 0;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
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

} // namespace

TestPrinterListener::TestPrinterListener(QObject *parent)
    : QTcpServer(parent)
{
}

void TestPrinterListener::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        socket->deleteLater();
        return;
    }
    qInfo("dev-backend: test printer: a till connected");
    auto *received = new QByteArray;
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
        // A receipt is a few kilobytes; a runaway sender is cut off.
        if (received->size() < 4 * 1024 * 1024)
            received->append(socket->readAll());
        else
            socket->readAll();
    });
    connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
        if (!received->isEmpty())
            qInfo("dev-backend: test printer received %lld bytes:\n    %s", qlonglong(received->size()),
                  qPrintable(readable(*received)));
        else
            qInfo("dev-backend: test printer: the till disconnected");
        delete received;
        socket->deleteLater();
    });
}
