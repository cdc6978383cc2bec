#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The file a client started on this configuration folder reads its settings from.
QString settingsFile(const QString &configHome);
// Writes that file, creating its folder; false when it cannot be written.
bool writeSettings(const QString &configHome, const QJsonObject &members);
// Settings of a client that logs at level DEBUG and logs in to the gateway simulator at this address.
QJsonObject gatewaySettings(const QString &address);

// Peak resident memory of a process in KiB, from /proc; -1 when unknown.
int peakMemoryKiB(qint64 pid);

// Runs the real client executable with its own configuration folder. Tests registered with the
// CLIENT flag have the executable built and its path in OSTREL_EXECUTABLE.
class ClientProcess
{
public:
    explicit ClientProcess(const QString &configHome);
    ~ClientProcess();
    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;

    void setEnvironment(const QString &name, const QString &value);
    void start(const QStringList &arguments = {});

    // The newest log file's text.
    QString log() const;
    bool waitForLog(const QString &text, int timeoutMs = 15000) const;

    // Whether a window with this title is shown within the time: on X11 it is mapped, on Wayland
    // the compositor put it on an output (read from the client's protocol trace).
    bool waitForWindow(const QString &title, int timeoutMs = 15000) const;

    // Waits for the client to end by itself with exit code 0.
    void expectCleanExit(int timeoutMs = CloseMs);
    // Sends SIGTERM and expects a clean exit.
    void closeWithSigterm();

    // How long a client may take to close: saving its settings and logging out of the server.
    static constexpr int CloseMs = 15000;

    QString configHome;
    QString program;
    QProcess process;

private:
    QString waylandTrace; // the client's standard error when the tests run on Wayland
};
