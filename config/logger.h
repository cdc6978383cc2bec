#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <memory>

class QFile;
struct OstrelConfig;

// Writes time-stamped lines to a file per start and, with "debug", to standard error.
// The level is read from the configuration on every line.
class Logger
{
public:
    Logger(const OstrelConfig &config, QString &error);
    ~Logger();

    void log(const QString &message, QtMsgType kind);

    // The open log file's path, empty when lines go to no file.
    QString filePath() const;

    static QString formatLine(const QDateTime &time, QtMsgType kind, const QString &message);
    static QString logsFolder();
    static QString fileNameFor(const QDateTime &time);

private:
    std::unique_ptr<QFile> file;
    const OstrelConfig &config;
    bool fileOutput = false;
};
