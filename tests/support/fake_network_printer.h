#pragma once
// A network receipt printer stand-in on loopback: it takes what a till sends to a raw
// printer port and prints the readable part of it to the terminal.
#include <QTcpServer>

class TestPrinterListener : public QTcpServer
{
public:
    explicit TestPrinterListener(QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
