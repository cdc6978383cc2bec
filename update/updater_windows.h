#pragma once

#include "update/baseupdater.h"

// Writes "updater.bat" beside the executable and starts it through the system's cmd.exe, detached,
// with the executable, the download and the client's process id in its environment.
class WindowsUpdater : public BaseUpdater
{
public:
    using BaseUpdater::BaseUpdater;

    void launchRenamer(QString scriptPath, QString &errorText, Logger *logger) override;
    QString createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger) override;

private:
    QString downloaded; // the path that createRenamer was given
};
