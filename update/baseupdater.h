#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <memory>

class Logger;

// The platform step of an update: a script that swaps the executable once the client has exited.
// Both operations report failure through errorText (empty on success) and never throw.
class BaseUpdater
{
public:
    // The executable to replace and the process whose exit the script waits for; the running client by default.
    explicit BaseUpdater(QString executablePath = QCoreApplication::applicationFilePath(),
                         qint64 processId = QCoreApplication::applicationPid());
    virtual ~BaseUpdater();

    // Starts the script written by createRenamer, detached from the client.
    virtual void launchRenamer(QString scriptPath, QString &errorText, Logger *logger) = 0;
    // Writes the script that puts downloadedPath in the executable's place; returns its path, empty on failure.
    virtual QString createRenamer(const QString &downloadedPath, QString &errorText, Logger *logger) = 0;
    // Whether the download must first run here with --version and report the announced version.
    virtual bool needsTrialRun() const { return false; }

protected:
    // Writes the whole script beside the executable or nothing; returns its native path, empty on failure.
    QString writeScript(const QString &fileName, const QByteArray &content, QString &errorText, Logger *logger) const;
    // Logs the outcome of starting the script and sets errorText when it did not start.
    static void reportLaunch(bool started, const QString &scriptPath, QString &errorText, Logger *logger);
    QString executableFolder() const;

    const QString executablePath;
    const qint64 processId;
};

void logUpdateLine(Logger *logger, const QString &message, QtMsgType kind);

// The platform step of the platform the client is built for.
std::unique_ptr<BaseUpdater> createPlatformUpdater(const QString &executablePath, qint64 processId);
