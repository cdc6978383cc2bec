/*
 * Runs the simulator as a child process and turns its standard output into a list of JSON objects.
 * start() returns only after the "listening" line has come; from then on readLines() appends
 * whatever has arrived, and the waiting methods poll it. next() and its two wrappers share one
 * cursor and so consume lines in order, while command() scans with an index of its own. All of
 * this happens in the caller's thread, with Qt events handled between polls.
 */
#include "gatewayprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QThread>

#include "net/socketclient.h"

namespace {

QTemporaryDir &workFolder()
{
    // Shared by the certificates and the scenario files of every GatewayProcess in this test
    // process, and removed when the process exits.
    static QTemporaryDir folder;
    return folder;
}

} // namespace

GatewayProcess::~GatewayProcess()
{
    stop();
}

QString GatewayProcess::certificateFolder()
{
    // The static's initializer runs the script on the first call only; later calls return the
    // stored path. qFatal ends the test process, so no caller sees a folder from a failed run.
    static const QString folder = [] {
        const QString path = workFolder().path() + QStringLiteral("/certificates");
        QProcess script;
        script.start(QStringLiteral(OSTREL_SOURCE_DIR "/scripts/make-test-cert"), {path});
        if (!script.waitForFinished(60000) || script.exitCode() != 0)
            qFatal("make-test-cert failed: %s", script.readAllStandardError().constData());
        return path;
    }();
    return folder;
}

QString GatewayProcess::start(const QString &address, const QByteArray &scenario, const QStringList &extraArguments,
                              const QString &certificateName)
{
    const QString certificates = certificateFolder();
    QStringList arguments{QStringLiteral("--address"), address,
                          QStringLiteral("--cert"), certificates + QLatin1Char('/') + certificateName + QStringLiteral(".crt"),
                          QStringLiteral("--key"), certificates + QLatin1Char('/') + certificateName + QStringLiteral(".key"),
                          QStringLiteral("--stdin-control")};
    if (!scenario.isEmpty()) {
        // Counts across all objects, so that two simulators in one process get scenario-1.json and
        // scenario-2.json instead of overwriting each other's file.
        static int count = 0;
        scenarioPath = workFolder().path() + QStringLiteral("/scenario-%1.json").arg(++count);
        QFile file(scenarioPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(scenario) != scenario.size())
            return QStringLiteral("can't write ") + scenarioPath;
        // Closing flushes the text to disk before the simulator is started and opens the file.
        file.close();
        arguments << QStringLiteral("--scenario") << scenarioPath;
    }
    arguments << extraArguments;

    process.start(QStringLiteral(GATEWAY_SIM_PATH), arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("the simulator did not start: ") + process.errorString();
    // A started process need not accept connections yet, so the event is awaited too. It also
    // moves the cursor past this line, and a test's first next() begins after it.
    const QJsonObject listening = nextEvent(QStringLiteral("listening"), 10000);
    if (listening.isEmpty())
        return QStringLiteral("the simulator does not listen: ") + errors;
    return QString();
}

void GatewayProcess::stop()
{
    // Makes stop() harmless when the simulator was never started or has already ended, as when the
    // destructor follows an explicit stop().
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // SIGTERM gets five seconds to work before the process is killed; the second wait collects the
    // killed process.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool GatewayProcess::connectClient(SocketClient &client, const QString &address)
{
    client.setTrustedCertificate(trustedCertificate());
    // Made before connecting, so that the signal can't be missed.
    QSignalSpy connected(&client, &SocketClient::connected);
    client.connectToServer(address);
    // The client's side is awaited first. If the simulator has printed its event by then,
    // nextEvent() finds it among the stored lines, so the order of the two doesn't matter.
    return connected.wait(10000) && !nextEvent(QStringLiteral("connected")).isEmpty();
}

bool GatewayProcess::command(const QJsonObject &command, int timeoutMs)
{
    // The answer is looked for among the lines that follow the command, without moving the
    // cursor of next(): what the command caused can still be waited for afterwards.
    readLines();
    // Lines received before the command is written are left out, so an earlier "ack" isn't taken
    // for this command's answer.
    int from = received.size();
    process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        readLines();
        for (; from < received.size(); ++from) {
            const QJsonObject &line = received.at(from);
            const QString event = line.value(QStringLiteral("event")).toString();
            if (event == QLatin1String("ack"))
                return true;
            // An error that carries a "connection" member isn't taken as the answer, and the scan
            // goes on to the following lines.
            if (event == QLatin1String("error") && !line.contains(QStringLiteral("connection")))
                return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns as soon as nothing is pending; the short sleep keeps the loop
        // from using a whole core.
        QThread::msleep(5);
    }
    return false;
}

QJsonObject GatewayProcess::next(const std::function<bool(const QJsonObject &)> &predicate, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        for (int i = cursor; i < received.size(); ++i) {
            if (predicate(received.at(i))) {
                cursor = i + 1;
                return received.at(i);
            }
        }
        // Checked after the scan, so the stored lines are looked at once even with a timeout of 0
        // or after the simulator has ended.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return QJsonObject();
        // The client under test lives in this thread, so its events must go on being handled.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QJsonObject GatewayProcess::nextEvent(const QString &event, int timeoutMs)
{
    return next([&event](const QJsonObject &line) { return line.value(QStringLiteral("event")).toString() == event; },
                timeoutMs);
}

QJsonObject GatewayProcess::nextFrame(const QString &type, int timeoutMs)
{
    return next(
        [&type](const QJsonObject &line) {
            // Lines without a "frame" member are skipped; an empty type accepts a frame of any
            // type.
            return line.contains(QStringLiteral("frame"))
                && (type.isEmpty() || line.value(QStringLiteral("type")).toString() == type);
        },
        timeoutMs);
}

const QList<QJsonObject> &GatewayProcess::lines()
{
    // The result refers to the live list, which grows with later reads; a caller that compares two
    // moments needs a copy or the size.
    readLines();
    return received;
}

QStringList GatewayProcess::frames()
{
    QStringList texts;
    for (const QJsonObject &line : lines()) {
        if (line.contains(QStringLiteral("frame")))
            texts.append(line.value(QStringLiteral("frame")).toString());
    }
    return texts;
}

void GatewayProcess::readLines()
{
    // Takes in what the pipes hold without blocking, so output arrives even if no event loop has
    // run since the last call.
    process.waitForReadyRead(0);
    partial.append(process.readAllStandardOutput());
    errors += QString::fromUtf8(process.readAllStandardError());
    int end;
    // A read may end in the middle of a line. From {"event":"ack"}, a line feed and {"ev, one
    // object is taken and {"ev stays in partial until the rest comes.
    while ((end = partial.indexOf('\n')) >= 0) {
        const QJsonDocument line = QJsonDocument::fromJson(partial.left(end));
        partial.remove(0, end + 1);
        // Output that isn't a JSON object, such as a blank line, is dropped.
        if (line.isObject())
            received.append(line.object());
    }
}
