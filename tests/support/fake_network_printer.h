#pragma once
// A network receipt printer on loopback, as the development backend runs it and as tests
// use it: it takes what a till sends to a raw printer port and reports each receipt as it
// arrives, that is when its cut command comes, or whatever is left when the till hangs up.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

namespace mirevo::test {

class FakeNetworkPrinter : public QTcpServer
{
    Q_OBJECT
public:
    explicit FakeNetworkPrinter(QObject *parent = nullptr);

    // Every receipt received, in order.
    const QList<QByteArray> &receipts() const { return m_receipts; }
    int connectionsTaken() const { return m_connections; }

    // Hangs up every connection, as a printer does with one left idle for a while.
    void hangUp();
    // Hangs up a connection by itself once nothing came over it for this long (0: never).
    void setIdleHangUp(int ms) { m_idleHangUpMs = ms; }

    // The printable text of ESC/POS bytes, for a person reading the terminal.
    static QString readable(const QByteArray &bytes);

signals:
    void receiptReceived(const QByteArray &bytes);
    void tillConnected();
    void tillDisconnected();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void take(QByteArray bytes);

    QList<QByteArray> m_receipts;
    int m_connections = 0;
    int m_idleHangUpMs = 0;
};

} // namespace mirevo::test
