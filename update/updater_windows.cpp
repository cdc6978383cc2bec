#include "update/updater_windows.h"

#include <QDir>
#include <QFileInfo>

#include "update/renamerscript.h"
#include "win32/scriptlauncher.h"

QString WindowsUpdater::createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger)
{
    downloaded = downloadedPath;
    return writeScript(QStringLiteral("updater.bat"), windowsRenamerScript(), errorText, logger);
}

void WindowsUpdater::launchRenamer(QString scriptPath, QString &errorText, Logger *logger)
{
    // The script runs in its folder under its bare name, and the paths reach it through its
    // environment: none passes through cmd's parser or the console's code page.
    win32::Environment environment;
    for (const auto &[name, value] : windowsRenamerEnvironment(executablePath, downloaded, processId))
        environment.emplace_back(name.toStdWString(), value.toStdWString());
    const QFileInfo script(scriptPath);
    const bool started = !downloaded.isEmpty()
        && win32::startScriptDetached(QDir::toNativeSeparators(script.absolutePath()).toStdWString(),
                                      script.fileName().toStdWString(), environment);
    reportLaunch(started, scriptPath, errorText, logger);
}

std::unique_ptr<BaseUpdater> createPlatformUpdater(const QString &executablePath, qint64 processId)
{
    return std::make_unique<WindowsUpdater>(executablePath, processId);
}
