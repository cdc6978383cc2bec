#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

class QFile;
struct OstrelConfig;

// How much the logs may take. A peer can make the client log as fast as it sends, so a file
// that reaches its size is followed by a new one, and the oldest files go when the folder holds
// more than its total.
struct LogLimits
{
    qint64 fileBytes = 10 * 1024 * 1024;
    qint64 folderBytes = 50 * 1024 * 1024;
};

// Writes time-stamped lines to a file per start and, with "debug", to standard error.
// The level is read from the configuration on every line.
class Logger
{
public:
    Logger(const OstrelConfig &config, QString &error, LogLimits limits = {});
    ~Logger();

    void log(const QString &message, QtMsgType kind);
    // The client's own several-line entries: the heading, then each item on a line of its own
    // that starts with a tab; every part is made safe as a message is.
    void logBlock(const QString &heading, const QStringList &items, QtMsgType kind);

    // The open log file's path, empty when lines go to no file.
    QString filePath() const;

    static QString formatLine(const QDateTime &time, QtMsgType kind, const QString &message);
    static QString logsFolder();
    static QString fileNameFor(const QDateTime &time);
    // The message as the log writes it: cut to a sane length, with every line break, control,
    // invisible or direction character and backslash escaped, so that no text a server sends can
    // start a line or read as the client's own.
    static QString safeMessage(const QString &message);

private:
    void write(const QString &text, QtMsgType kind);
    bool openFile(QString &error);
    void keepFolderWithinLimit() const;

    std::unique_ptr<QFile> file;
    const OstrelConfig &config;
    const LogLimits limits;
    bool fileOutput = false;
};
