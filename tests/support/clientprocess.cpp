/*
 * Runs the client as a separate process with its own configuration folder and lets a test watch it
 * from outside, through its log, its windows and its exit code. Settings and environment have to
 * be in place before start(). On Wayland, window titles are found in the protocol trace that the
 * client writes to its error output.
 */
#include "clientprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>
#include <csignal>

#include "desktopwindows.h"
#include "gatewayprocess.h"

QString settingsFile(const QString &configHome)
{
    return configHome + QStringLiteral("/ostrel/ostrel.json");
}

bool writeSettings(const QString &configHome, const QJsonObject &members)
{
    QFile settings(settingsFile(configHome));
    // The folder is made before the file is opened, and an existing file is overwritten. The file
    // is closed on return, so a client started afterwards reads it complete.
    return QDir().mkpath(configHome + "/ostrel") && settings.open(QIODevice::WriteOnly)
        && settings.write(QJsonDocument(members).toJson()) > 0;
}

QJsonObject gatewaySettings(const QString &address)
{
    return {{"logs", "1"}, {"address", address}, {"trustedCertificate", GatewayProcess::trustedCertificate()}};
}

int peakMemoryKiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmHWM: 51200 kB" loses its first six characters and its blanks, and the
        // part before the unit gives 51200.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toInt();
    }
    return -1;
}

ClientProcess::ClientProcess(const QString &configHome)
    : configHome(configHome)
    , program(QStringLiteral(OSTREL_EXECUTABLE))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", configHome);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (onWayland()) {
        setEnvironment("WAYLAND_DEBUG", "1");
        // The error output is collected instead of forwarded, since the trace arrives there.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [this] { waylandTrace += process.readAllStandardError(); });
    }
}

ClientProcess::~ClientProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void ClientProcess::setEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(name, value);
    process.setProcessEnvironment(environment);
}

void ClientProcess::start(const QStringList &arguments)
{
    // Otherwise a window from an earlier run would count as shown.
    waylandTrace.clear();
    process.start(program, arguments);
    process.waitForStarted(10000);
}

QString ClientProcess::log() const
{
    const QDir logs(configHome + "/ostrel/logs");
    // Sorting by time puts the newest log first.
    const QStringList files = logs.entryList({"*.txt"}, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return {};
    QFile file(logs.filePath(files.first()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ClientProcess::waitForLog(const QString &text, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (log().contains(text))
            return true;
        // Waiting this way keeps the event loop running, so the client's error output is still
        // read.
        QTest::qWait(100);
    }
    return false;
}

bool ClientProcess::waitForWindow(const QString &title, int timeoutMs) const
{
    if (onWayland())
        return QTest::qWaitFor([&] { return waylandWindowShown(waylandTrace, title); }, timeoutMs);
    // The leading colons pick the free function; without them this method would call itself.
    return ::waitForWindow(title, timeoutMs);
}

void ClientProcess::expectCleanExit(int timeoutMs)
{
    QVERIFY2(process.waitForFinished(timeoutMs), "the client ends in time");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// A client that doesn't handle the signal is ended by it, which counts as a crash and fails the
// check.
void ClientProcess::closeWithSigterm()
{
    ::kill(pid_t(process.processId()), SIGTERM);
    expectCleanExit();
}
