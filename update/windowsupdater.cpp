#include "update/windowsupdater.h"

#include "update/renamerscript.h"
#include "win32/scriptlauncher.h"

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
    // cmd.exe /c "<path>" loses the quotes of a path with a blank and a "(" or "&", such as one
    // under "Program Files (x86)": the layer quotes it so that cmd keeps it whole.
    const bool started = win32::startScriptDetached(scriptPath.toStdWString());
    reportLaunch(started, scriptPath, errorText, logger);
}
