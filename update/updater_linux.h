#pragma once

#include "update/baseupdater.h"

// Writes "updater.sh" beside the executable and starts it with /bin/sh, detached. A download must
// prove that it runs here first: a program that the loader or the C library refuses would leave
// the user without a client.
class LinuxUpdater : public BaseUpdater
{
public:
    using BaseUpdater::BaseUpdater;

    void launchRenamer(QString scriptPath, QString &errorText, Logger *logger) override;
    QString createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger) override;
    bool needsTrialRun() const override { return true; }
};
