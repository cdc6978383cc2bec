// The test file server in a process of its own, for tests that need it to send as fast as the
// connection takes the bytes, which a server sharing the test's event loop cannot.
//   ostrel-test-file-server SCHEME ADDRESS CERTIFICATE KEY LENGTH [ANNOUNCED]
// Serves a made-up body of LENGTH bytes over SCHEME (https or http), announcing ANNOUNCED bytes
// (default: no length), and prints its address ("https://ADDRESS:PORT") once it listens.
#include <QCoreApplication>
#include <QTextStream>

#include "tlsfileserver.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 6)
        return 2;
    const QString scheme = arguments.at(1);
    TlsFileServer server(arguments.at(3), arguments.at(4));
    server.setEncrypted(scheme == QLatin1String("https"));
    TlsFileServer::Response response;
    response.generatedLength = arguments.at(5).toLongLong();
    response.announcedLength = arguments.size() > 6 ? arguments.at(6).toLongLong() : -1;
    server.setResponse(response);
    if (!server.listenOn(arguments.at(2)))
        return 1;
    QTextStream(stdout) << server.urlFor(scheme, QString()) << Qt::endl;
    return app.exec();
}
