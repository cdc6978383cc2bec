#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <functional>

class SocketClient;

// Runs the gateway simulator on a loopback address for one test and reads its JSON event lines.
// The simulator always runs with --stdin-control, so a test can push messages or drop the
// connection at a moment of its choosing with command().
class GatewayProcess
{
public:
    GatewayProcess() = default;
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess &) = delete;
    GatewayProcess &operator=(const GatewayProcess &) = delete;

    // Folder with server.crt/.key (what the simulator presents by default) and other.crt/.key
    // (a different certificate with the same names), made once per test process.
    static QString certificateFolder();
    static QString trustedCertificate() { return certificateFolder() + QStringLiteral("/server.crt"); }

    // Starts the simulator and waits until it listens. scenario is the scenario's JSON text
    // (empty: the built-in demo). Returns an error text, empty on success.
    QString start(const QString &address, const QByteArray &scenario = QByteArray(),
                  const QStringList &extraArguments = QStringList(), const QString &certificateName = QStringLiteral("server"));
    void stop();

    // Connects the client, trusting the simulator's certificate, and waits until both ends see
    // the handshake completed.
    bool connectClient(SocketClient &client, const QString &address);

    // Writes one stdin command and waits for its acknowledgement; returns false when refused.
    // Lines printed meanwhile stay available to next().
    bool command(const QJsonObject &command, int timeoutMs = 5000);

    // The next line after the previous match that satisfies the predicate, waiting up to timeoutMs;
    // an empty object on timeout.
    QJsonObject next(const std::function<bool(const QJsonObject &)> &predicate, int timeoutMs = 5000);
    QJsonObject nextEvent(const QString &event, int timeoutMs = 5000);
    QJsonObject nextFrame(const QString &type = QString(), int timeoutMs = 5000);

    // Every line printed so far, and the received frames' texts in order.
    const QList<QJsonObject> &lines();
    QStringList frames();

    QString standardError() const { return errors; }
    // To stop and continue the simulator (SIGSTOP, SIGCONT), so that it reads nothing for a while.
    qint64 processId() const { return process.processId(); }

private:
    void readLines();

    QProcess process;
    QByteArray partial;
    QList<QJsonObject> received;
    int cursor = 0;
    QString errors;
    QString scenarioPath;
};
