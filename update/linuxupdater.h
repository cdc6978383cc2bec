#pragma once

#include "update/baseupdater.h"

// Writes "updater.sh" beside the executable and starts it with /bin/sh, detached.
class LinuxUpdater : public BaseUpdater
{
public:
    using BaseUpdater::BaseUpdater;

    void launchRenamer(QString scriptPath, QString &errorText, Logger *logger) override;
    QString createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger) override;
};
