#include "update/windowsupdater.h"

#include <QProcess>

#include "update/renamerscript.h"

QString WindowsUpdater::createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger)
{
    const QByteArray script = windowsRenamerScript(executablePath, downloadedPath);
    if (script.isEmpty())
        logUpdateLine(logger, QStringLiteral("A path can't be written in code page 1251: ") + downloadedPath,
                      QtWarningMsg);
    return writeScript(QStringLiteral("updater.bat"), script, errorText, logger);
}

void WindowsUpdater::launchRenamer(QString scriptPath, QString &errorText, Logger *logger)
{
    const bool started = QProcess::startDetached(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), scriptPath});
    reportLaunch(started, scriptPath, errorText, logger);
}
