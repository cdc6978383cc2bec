#pragma once

#include "update/baseupdater.h"

// Writes "updater.bat" beside the executable and starts it through the system's cmd.exe, detached.
class WindowsUpdater : public BaseUpdater
{
public:
    using BaseUpdater::BaseUpdater;

    void launchRenamer(QString scriptPath, QString &errorText, Logger *logger) override;
    QString createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger) override;
};
