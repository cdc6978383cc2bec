/*
 * Writes a shell script into the executable's folder and starts it as a separate process.
 * createRenamer() returns the path that launchRenamer() is then given, and both report failure
 * through errorText.
 */
#include "update/updater_linux.h"

#include <QProcess>

#include "update/renamerscript.h"

QString LinuxUpdater::createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger)
{
    const QString scriptName = QStringLiteral("updater.sh");
    const QString scriptPath = executableFolder() + QLatin1Char('/') + scriptName;
    return writeScript(scriptName, linuxRenamerScript(executablePath, downloadedPath, scriptPath, processId),
                       errorText, logger);
}

void LinuxUpdater::launchRenamer(QString scriptPath, QString &errorText, Logger *logger)
{
    // Its own session and no inherited output, so it outlives the client and whatever started it.
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    // The path is an argument of its own, so blanks in it need no quoting.
    process.setArguments({scriptPath});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // startDetached() tells whether /bin/sh was started, not whether the script succeeds.
    reportLaunch(process.startDetached(), scriptPath, errorText, logger);
}

std::unique_ptr<BaseUpdater> createPlatformUpdater(const QString &executablePath, qint64 processId)
{
    return std::make_unique<LinuxUpdater>(executablePath, processId);
}
