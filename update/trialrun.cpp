/*
 * Runs a program with --version and reduces the outcome to one finished() signal. Output, exit,
 * start failure and time-out each arrive as an event, and conclude() lets the first verdict win,
 * stops the timer and process, and emits it. The output and the concluded flag are not reset, so
 * one object serves one run.
 */
#include "update/trialrun.h"

#include <QFile>

namespace {

// The program's answer as a log can show it: one short line without control characters.
QString printable(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes.left(100));
    for (QChar &c : text) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return text;
}

} // namespace

TrialRun::TrialRun(QObject *parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] {
        conclude(QStringLiteral("The new version did not answer --version within ") + QString::number(timer.interval())
                 + QStringLiteral(" ms"));
    });
    connect(&process, &QProcess::readyReadStandardOutput, this, &TrialRun::onOutput);
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &TrialRun::onFinished);
    connect(&process, &QProcess::errorOccurred, this, &TrialRun::onErrorOccurred);
}

TrialRun::~TrialRun()
{
    // Ends a running program without emitting finished().
    stopProcess();
}

void TrialRun::start(const QString &program, const QString &expectedVersion, int timeoutMs)
{
    this->expectedVersion = expectedVersion;
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    process.setProgram(program);
    process.setArguments({QStringLiteral("--version")});
    // A program that reads input meets end of file instead of waiting, and its error output does
    // not count as part of the answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Started before the process because a start failure may be reported from within
    // process.start(), and conclude() must then have a running timer to stop.
    timer.start(timeoutMs);
    process.start();
}

void TrialRun::onOutput()
{
    // Asks for one byte beyond the limit so that excess is noticed without storing it all: with
    // 4096 bytes held, one more makes 4097 and ends the run.
    output += process.read(MaxOutput + 1 - output.size());
    if (output.size() > MaxOutput) {
        conclude(QStringLiteral("The new version wrote more than ") + QString::number(MaxOutput)
                 + QStringLiteral(" bytes for --version"));
    }
}

void TrialRun::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // Collects output still buffered at exit. This can itself exceed the limit and conclude, hence
    // the check that follows.
    onOutput();
    if (concluded)
        return;
    if (status != QProcess::NormalExit) {
        conclude(QStringLiteral("The new version crashed on --version"));
        return;
    }
    if (exitCode != 0) {
        conclude(QStringLiteral("The new version exited with code ") + QString::number(exitCode)
                 + QStringLiteral(" on --version"));
        return;
    }
    QByteArray answer = output;
    // Drops a single line feed; other surrounding whitespace makes the answer differ.
    if (answer.endsWith('\n'))
        answer.chop(1);
    if (answer != expectedVersion.toUtf8()) {
        conclude(QStringLiteral("The new version reports \"") + printable(answer) + QStringLiteral("\", not the announced ")
                 + expectedVersion);
        return;
    }
    conclude(QString());
}

void TrialRun::onErrorOccurred(QProcess::ProcessError error)
{
    // A crash or a kill is reported by finished(); only a program that never ran ends here.
    if (error == QProcess::FailedToStart)
        conclude(QStringLiteral("The new version did not start: ") + process.errorString());
}

void TrialRun::conclude(const QString &refusal)
{
    if (concluded)
        return;
    // Set before stopping and emitting, so that a later event cannot produce a second verdict.
    concluded = true;
    stopProcess();
    Q_EMIT finished(refusal);
}

void TrialRun::stopProcess()
{
    timer.stop();
    if (process.state() == QProcess::NotRunning)
        return;
    // Disconnected first, so that the kill is not reported back as a crash of the new version.
    process.disconnect(this);
    process.kill();
    // Blocks for up to five seconds while the killed program ends.
    process.waitForFinished(5000);
}
