#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>

// Runs a downloaded client once with --version before it may replace the installed one: it must
// start here, exit with 0 and print exactly the announced version within the time-out.
class TrialRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 10000;
    // More than a version line: a program that writes this much is not the client.
    static constexpr int MaxOutput = 4096;

    explicit TrialRun(QObject *parent = nullptr);
    ~TrialRun() override;

    // Makes program executable and starts it; finished() follows once, unless this is destroyed first,
    // which ends the program.
    void start(const QString &program, const QString &expectedVersion, int timeoutMs);

Q_SIGNALS:
    // Empty when the program passed; otherwise why it did not.
    void finished(const QString &refusal);

private:
    void onOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onErrorOccurred(QProcess::ProcessError error);
    void conclude(const QString &refusal);
    void stopProcess();

    QProcess process;
    QTimer timer;
    QByteArray output;
    QString expectedVersion;
    bool concluded = false;
};
