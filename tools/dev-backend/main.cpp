// Local development backend: the test fake with sample data, on loopback, so the app
// can be started and used end to end without the programme's servers.
#include "fake_auth.h"
#include "fake_backend.h"
#include "fake_realtime.h"
#include "sample_data.h"
#include "fake_network_printer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QtDebug>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Production API port"), QStringLiteral("port"), QStringLiteral("8787"));
    QCommandLineOption stagingOpt(QStringLiteral("staging-port"), QStringLiteral("Staging API port"), QStringLiteral("port"), QStringLiteral("8789"));
    parser.addOption(portOpt);
    QCommandLineOption realtimeOpt(QStringLiteral("realtime-port"), QStringLiteral("Realtime channel port"), QStringLiteral("port"), QStringLiteral("8788"));
    parser.addOption(stagingOpt);
    parser.addOption(realtimeOpt);
    QCommandLineOption printerOpt(QStringLiteral("printer-port"), QStringLiteral("Test network printer port"), QStringLiteral("port"), QStringLiteral("9100"));
    parser.addOption(printerOpt);
    QCommandLineOption productsOpt(QStringLiteral("products"), QStringLiteral("Generated products added to the sample catalogue"),
                                   QStringLiteral("count"), QStringLiteral("0"));
    parser.addOption(productsOpt);
    parser.process(app);
    const int generated = std::max(0, parser.value(productsOpt).toInt());

    mirevo::test::FakeBackend production;
    mirevo::test::FakeBackend staging;
    for (auto *b : {&production, &staging}) {
        b->installContractRoutes();
        loadSampleData(*b);
        installHelpPages(*b);
        if (generated > 0)
            addGeneratedProducts(*b, generated);
    }
    if (!production.start(quint16(parser.value(portOpt).toUInt())) || !staging.start(quint16(parser.value(stagingOpt).toUInt()))) {
        qCritical("dev-backend: cannot listen on the requested ports");
        return 1;
    }
    // The one-time code of the agreement page goes where an SMS or e-mail would: here.
    for (auto *b : {&production, &staging}) {
        QObject::connect(b, &mirevo::test::FakeBackend::requestReceived, b, [b](int index) {
            using namespace mirevo;
            if (index < 0 || std::size_t(index) >= b->requests().size())
                return;
            const test::RecordedRequest &r = b->requests()[std::size_t(index)];
            if (r.method != "POST" || !r.path.endsWith(QLatin1String("/partner-staff/agreement/otp")))
                return;
            const Json &section = test::fakeauth::agreementSection(*b, r);
            qInfo("dev-backend: agreement code (%s): %s", qPrintable(jsonText(jsonAt(r.json(), "channel"))),
                  qPrintable(jsonText(jsonAt(jsonAt(section, "otp"), "code"))));
        });
    }
    // Product pictures are served by the backend itself; their addresses in the sample data
    // are paths, completed here once the port is known.
    for (auto *b : {&production, &staging})
        aimPictureAddresses(*b);
    mirevo::test::FakeRealtime realtime;
    if (!realtime.start(quint16(parser.value(realtimeOpt).toUInt()))) {
        qCritical("dev-backend: cannot listen on the realtime port");
        return 1;
    }
    // What the till publishes on the realtime channel (the shopping session: created,
    // updates, transaction completed, ended), so a person can follow it in the terminal.
    QObject::connect(&realtime, &mirevo::test::FakeRealtime::frameReceived, &realtime, [&realtime] {
        using namespace mirevo;
        const Json &frame = realtime.frames().back().json;
        const QString event = jsonString(jsonAt(frame, "event")).value_or(QString());
        if (event.startsWith(QLatin1String("client-"))) {
            qInfo("dev-backend: realtime %s on %s: %s", qPrintable(event.mid(7)),
                  qPrintable(jsonString(jsonAt(frame, "channel")).value_or(QString())),
                  qPrintable(toQString(jsonAt(frame, "data"))));
        }
        realtime.clear(); // nothing reads the frames later; a long run must not keep them all
    });
    // A network printer to add in the printer settings (address 127.0.0.1, the port above).
    // Not being able to listen there does not stop the backend: the till works without it.
    mirevo::test::FakeNetworkPrinter printer;
    QObject::connect(&printer, &mirevo::test::FakeNetworkPrinter::tillConnected, &printer,
                     [] { qInfo("dev-backend: test printer: a till connected"); });
    QObject::connect(&printer, &mirevo::test::FakeNetworkPrinter::tillDisconnected, &printer,
                     [] { qInfo("dev-backend: test printer: the till disconnected"); });
    QObject::connect(&printer, &mirevo::test::FakeNetworkPrinter::receiptReceived, &printer, [](const QByteArray &bytes) {
        qInfo("dev-backend: test printer received %lld bytes:\n    %s", qlonglong(bytes.size()),
              qPrintable(mirevo::test::FakeNetworkPrinter::readable(bytes)));
    });
    // As many network printers do, it hangs up a connection that stays idle for a minute.
    printer.setIdleHangUp(60'000);
    if (printer.listen(QHostAddress::LocalHost, quint16(parser.value(printerOpt).toUInt())))
        qInfo("dev-backend: test network printer on 127.0.0.1:%u", unsigned(printer.serverPort()));
    else
        qWarning("dev-backend: no test network printer (port %s is taken)", qPrintable(parser.value(printerOpt)));
    qInfo("dev-backend: production %s, staging %s, realtime ws://%s", qPrintable(production.baseUrl()),
          qPrintable(staging.baseUrl()), qPrintable(realtime.hostAndPort()));
    return app.exec();
}
