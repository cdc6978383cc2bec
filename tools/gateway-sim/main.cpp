// ostrel-gateway-sim: a local TLS stand-in for the gateway's authorization server.
// Every event is printed as one JSON line on standard output; see docs/simulator.md.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <cstdio>

#include "eventlog.h"
#include "gatewayserver.h"
#include "stdincontrol.h"

namespace {

// Errors go to standard error, which leaves standard output to the JSON events. The result is the
// exit code, so main can return the call directly.
int fail(const QString &message)
{
    std::fprintf(stderr, "ostrel-gateway-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrel-gateway-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulates the gateway's authorization server on a local address."));
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"), QStringLiteral("Loopback address to listen on."),
                                           QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port."), QStringLiteral("port"),
                                        QStringLiteral("4888"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("PEM certificate to present."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("PEM private key of the certificate."),
                                       QStringLiteral("file"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("JSON scenario (the built-in demo when omitted)."),
                                            QStringLiteral("file"));
    const QCommandLineOption serveOption(QStringLiteral("serve-file"),
                                         QStringLiteral("File to send for any GET request, over HTTPS or plain HTTP."),
                                         QStringLiteral("file"));
    const QCommandLineOption stdinOption(QStringLiteral("stdin-control"),
                                         QStringLiteral("Read JSON commands from standard input, one per line."));
    parser.addOptions({addressOption, portOption, certOption, keyOption, scenarioOption, serveOption, stdinOption});
    // process() ends the program itself for --help and for unknown options.
    parser.process(app);

    const QHostAddress address(parser.value(addressOption));
    if (address.isNull() || !address.isLoopback())
        return fail(QStringLiteral("--address must be a loopback address, not ") + parser.value(addressOption));
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The upper bound makes the later casts to quint16 lossless; 65536 would wrap to 0. Port 0 is
    // refused too, as listen() would take it as a request to pick a free port.
    if (!portOk || port == 0 || port > 65535)
        return fail(QStringLiteral("--port must be a number from 1 to 65535"));
    if (!parser.isSet(certOption) || !parser.isSet(keyOption))
        return fail(QStringLiteral("--cert and --key are required (scripts/make-test-cert makes a pair)"));

    // The leading ":/" names a Qt resource built into the program, so the demo needs no file on
    // disk.
    const QString scenarioPath = parser.isSet(scenarioOption) ? parser.value(scenarioOption)
                                                              : QStringLiteral(":/demo-scenario.json");
    QFile scenarioFile(scenarioPath);
    if (!scenarioFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("can't read the scenario ") + scenarioPath);
    Scenario scenario;
    const QString scenarioError = Scenario::parse(scenarioFile.readAll(), scenario);
    if (!scenarioError.isEmpty())
        return fail(scenarioPath + QStringLiteral(": ") + scenarioError);

    // Created after the application object and so destroyed before it, along with the sessions,
    // which are its children.
    GatewayServer server;
    // Scenario and credentials are both checked before listening, so a bad file ends the program
    // without the port ever being opened.
    const QString credentialsError = server.loadCredentials(parser.value(certOption), parser.value(keyOption));
    if (!credentialsError.isEmpty())
        return fail(credentialsError);
    server.setScenario(scenario);
    // Without --serve-file this is an empty path: HTTP requests then get a 404, and servedDigest()
    // returns an empty text.
    server.setServedFile(parser.value(serveOption));

    if (!server.listen(address, quint16(port)))
        return fail(QStringLiteral("can't listen on ") + address.toString() + QLatin1Char(':') + QString::number(port)
                    + QStringLiteral(": ") + server.errorString());
    if (parser.isSet(stdinOption))
        new StdinControl(&server, address, quint16(port), &server);
    // Printed only once listen() has succeeded, so a test can wait for this line before it
    // connects.
    printEvent({{QStringLiteral("event"), QStringLiteral("listening")},
                {QStringLiteral("address"), address.toString()},
                {QStringLiteral("port"), int(port)}});
    return app.exec();
}
